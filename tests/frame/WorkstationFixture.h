#pragma once
// A program folder in a temporary directory with a workstation file, the
// installation's databases in its "data" folder, and the main window started
// on it.
#include "Database.h"
#include "IniFile.h"
#include "Installation.h"
#include "MainWindow.h"
#include "WorkstationConfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace pondra::test {

struct Workstation
{
    QTemporaryDir home;
    WorkstationConfig config{QStringLiteral("Pondra"), QStringLiteral("WAAGE1")};

    Workstation() { config.programFolder = home.path(); }

    QString dataDir() const { return home.filePath(QStringLiteral("data")); }
    QString dataPath(const char* file) const { return QDir(dataDir()).filePath(QLatin1String(file)); }

    // Creates the databases and a workstation file that points at them.
    bool install()
    {
        Installation::Result result;
        if (Installation::createDatabases(dataDir(), &result))
            return false;
        config.system = dataPath("PondraSys.db");
        config.data = dataPath("PondraSta.db");
        config.belege = dataPath("PondraBel.db");
        config.form = dataPath("PondraForm.db");
        config.reportPath = dataDir();
        return config.write();
    }

    std::unique_ptr<db::Database> master() const { return db::Database::open(dataPath("PondraSta.db"), {}, nullptr); }
    std::unique_ptr<db::Database> system() const { return db::Database::open(dataPath("PondraSys.db"), {}, nullptr); }

    bool set(const char* section, const char* key, const QString& value)
    {
        return IniFile(config.filePath()).setValue(QLatin1String(section), QLatin1String(key), value);
    }

    // The file as it was written.
    QString key(const char* section, const char* key) const
    {
        return IniFile(config.filePath()).value(QLatin1String(section), QLatin1String(key), QStringLiteral("<none>"));
    }

    // Takes a key out of the file (the first line that names it).
    bool dropKey(const char* key)
    {
        QFile file(config.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        file.close();
        const int before = lines.size();
        lines.removeIf([key](const QString& l) { return l.startsWith(QLatin1String(key) + u'=', Qt::CaseInsensitive); });
        if (lines.size() == before || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        return file.write(lines.join(u'\n').toUtf8()) > 0;
    }
};

inline std::unique_ptr<MainWindow> startMainWindow(Workstation& ws)
{
    auto window = std::make_unique<MainWindow>();
    window->startUp(ws.config);
    // Keys reach the dialog's shortcuts only in the active window.
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("main window not active");
    return window;
}

} // namespace pondra::test
