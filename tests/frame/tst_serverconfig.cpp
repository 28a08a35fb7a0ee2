// [Database] Server in the workstation file: where each database is then,
// what the settings dialog's save keeps, that the password shows up nowhere,
// and the file-only commands of pondra-admin refusing with the server's tools named.
#include "DatabaseFiles.h"
#include "IniFile.h"
#include "Session.h"
#include "WorkstationConfig.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace pondra;

namespace {

// Writes a small workstation file into a new temporary folder for each test and checks what the
// configuration code and the pondra-admin program make of it. One group of tests reads the file
// back in this process, through WorkstationConfig or through the Session and DatabaseFiles
// singletons; the other starts pondra-admin on the same folder and judges its exit code and error
// text. The singletons outlive a test, so those that point them at a folder close the connections
// again at their end. No database is created and no server needs to run.
const QString Server = QStringLiteral("postgresql://wiegen@127.0.0.1:1/pondra");
const QString Password = QStringLiteral("Geheim-4711");

// Global because a Qt message handler is a plain function pointer and cannot carry a list of its
// own.
QStringList g_messages;

void recordMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_messages.append(text);
}

// Path of a built program below PONDRA_BUILD_DIR. With the variable unset the path begins at
// /src/apps, the start fails and waitForFinished returns false.
QString program(const QString& name)
{
    return qEnvironmentVariable("PONDRA_BUILD_DIR") + QStringLiteral("/src/apps/") + name;
}

} // namespace

class TestServerConfig : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void locations_data();
    void locations();
    void sessionPointsEveryRoleThere();
    void settingsSaveKeepsTheServer();
    void passwordShowsNowhere();
    void fileCommandsNameTheServerTools_data();
    void fileCommandsNameTheServerTools();
    void copyRefusals_data();
    void copyRefusals();

private:
    // A workstation file with the four file keys, and the Server key when given.
    void writeWorkstation(const QString& server);

    std::unique_ptr<QTemporaryDir> m_home;
    WorkstationConfig m_config{QStringLiteral("Pondra"), QStringLiteral("WAAGE1")};
};

void TestServerConfig::init()
{
    // Programs started by the tests inherit this environment, so a password set by the caller
    // would otherwise reach them too.
    qunsetenv("PONDRA_DB_PASSWORD");
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    // Runs before every data row; reading changes m_config, so each row begins with a new one. The
    // program folder is set after the assignment, which would replace it.
    m_config = WorkstationConfig(QStringLiteral("Pondra"), QStringLiteral("WAAGE1"));
    m_config.programFolder = m_home->path();
}

void TestServerConfig::writeWorkstation(const QString& server)
{
    // Only the paths are written; neither this folder nor the databases named in it are made.
    const QString data = m_home->filePath(QStringLiteral("data"));
    QDir().mkpath(m_config.workstationFolder());
    QVERIFY(IniFile(m_config.filePath())
                .setValues({{"Database", "Data", data + "/PondraSta.db"},
                            {"Database", "System", data + "/PondraSys.db"},
                            {"Database", "Belege", data + "/PondraBel.db"},
                            {"Database", "Form", data + "/PondraForm.db"},
                            {"Database", "Password", Password},
                            {"General", "Reportpath", data}}));
    // Without a server the key is left out altogether rather than written empty; copyRefusals
    // looks for exactly that absence.
    if (!server.isEmpty())
        QVERIFY(IniFile(m_config.filePath()).setValue("Database", "Server", server));
}

void TestServerConfig::locations_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("expected"); // "~" stands for the temporary folder
    const QString data = QStringLiteral("~/data/");
    const QString ws = QStringLiteral("~/WS/WAAGE1/PondraTemp.db");
    // No key of the workstation file names the resource database, yet it is expected beside the
    // others, or as a schema on the server.
    const QList<std::tuple<DbRole, QString, QString>> roles = {
        {DbRole::MasterData, "PondraSta.db", "pondrasta"}, {DbRole::System, "PondraSys.db", "pondrasys"},
        {DbRole::Documents, "PondraBel.db", "pondrabel"},  {DbRole::PrintForms, "PondraForm.db", "pondraform"},
        {DbRole::Resource, "pondrares1.db", "pondrares1"},
    };
    for (const auto& [role, file, schema] : roles) {
        QTest::addRow("files %s", qPrintable(file)) << QString() << int(role) << data + file;
        QTest::addRow("server %s", qPrintable(file)) << Server << int(role) << Server + u'#' + schema;
    }
    // The temporary database stays this workstation's file either way.
    QTest::newRow("files temporary") << QString() << int(DbRole::Temporary) << ws;
    QTest::newRow("server temporary") << Server << int(DbRole::Temporary) << ws;
}

void TestServerConfig::locations()
{
    QFETCH(QString, server);
    QFETCH(int, role);
    QFETCH(QString, expected);
    writeWorkstation(server);
    QVERIFY(m_config.read());
    QVERIFY(m_config.complete);
    QCOMPARE(m_config.onServer(), !server.isEmpty());
    // The folder is put in here because the data function runs before init has made one for the
    // row.
    QCOMPARE(m_config.location(DbRole(role)), expected.replace(u'~', m_home->path()));
}

void TestServerConfig::sessionPointsEveryRoleThere()
{
    writeWorkstation(Server);
    Session& session = Session::instance();
    // m_config knows only its program folder at this point, so the session has to read the
    // workstation file itself. Nothing is connected; only the paths are compared.
    session.readConfiguration(m_config);
    DatabaseFiles& files = DatabaseFiles::instance();
    for (int i = 0; i < DbRoleCount; ++i)
        QCOMPARE(files.path(DbRole(i)), session.config.location(DbRole(i)));
    QVERIFY(db::isServerLocation(files.path(DbRole::MasterData)));
    QVERIFY(!db::isServerLocation(files.path(DbRole::Temporary)));
    // The list of users working with the master data is kept in the shared installation folder.
    QCOMPARE(session.config.masterLockPath(), m_home->filePath(QStringLiteral("PondraSta.ldb")));
    files.closeAll();
}

// The settings dialog writes the file keys; the server stays where it was.
void TestServerConfig::settingsSaveKeepsTheServer()
{
    writeWorkstation(Server);
    QVERIFY(m_config.read());
    m_config.data = m_home->filePath(QStringLiteral("other/PondraSta.db"));
    QVERIFY(m_config.write());
    // The copy is read from the file again, so the checks see what was written. The new path shows
    // up in data, while location still leads to the server.
    WorkstationConfig again = m_config;
    QVERIFY(again.read());
    QVERIFY(again.onServer());
    QCOMPARE(again.location(DbRole::MasterData), Server + QStringLiteral("#pondrasta"));
    QCOMPARE(again.data, m_home->filePath(QStringLiteral("other/PondraSta.db")));
}

// Nothing answers on port 1: the failure's texts and the program's messages
// name the server but never the password.
void TestServerConfig::passwordShowsNowhere()
{
    writeWorkstation(Server);
    Session& session = Session::instance();
    session.readConfiguration(m_config);
    // Shows that the password was really loaded; without it, texts free of the password would
    // prove nothing.
    QCOMPARE(session.config.databasePassword, Password);
    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    db::Error err;
    db::Database* master = DatabaseFiles::instance().connection(DbRole::MasterData, &err);
    db::Error systemErr;
    DatabaseFiles::instance().connection(DbRole::System, &systemErr);
    // Put back before the checks, since a failing one leaves the function and would keep the
    // recorder installed for later tests.
    qInstallMessageHandler(previous);
    QVERIFY(!master);
    QVERIFY(!err.ok() && !systemErr.ok());
    for (const QString& text : g_messages + QStringList{err.description, systemErr.description, session.config.serverDisplayName()})
        QVERIFY2(!text.contains(Password), qPrintable(text));
    DatabaseFiles::instance().closeAll();
}

void TestServerConfig::fileCommandsNameTheServerTools_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("backup") << QStringList{"backup"};
    QTest::newRow("backup --to") << QStringList{"backup", "--to", "elsewhere"};
    QTest::newRow("compact") << QStringList{"compact"};
    QTest::newRow("check") << QStringList{"check"};
    QTest::newRow("restore") << QStringList{"restore", "Backup/20260101-120000"};
}

void TestServerConfig::fileCommandsNameTheServerTools()
{
    QFETCH(QStringList, arguments);
    // A password written into the URI is not shown either.
    writeWorkstation(QStringLiteral("postgresql://wiegen:%1@127.0.0.1:5433/pondra").arg(Password));
    QProcess admin;
    // The relative names among the arguments, elsewhere and Backup, then lie in the temporary
    // folder, where the last two checks look for them.
    admin.setWorkingDirectory(m_home->path());
    admin.start(program("pondra-admin"),
                arguments + QStringList{"--home", m_home->path(), "--computer", "WAAGE1"});
    QVERIFY(admin.waitForFinished(30000));
    const QString err = QString::fromUtf8(admin.readAllStandardError());
    QCOMPARE(admin.exitCode(), 1);
    QVERIFY2(err.contains(QStringLiteral("pg_dump")), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("127.0.0.1:5433/pondra")), qPrintable(err));
    QVERIFY2(!err.contains(Password) && !err.contains(QStringLiteral("wiegen")), qPrintable(err));
    QVERIFY(!QDir(m_home->filePath(QStringLiteral("Backup"))).exists());
    QVERIFY(!QDir(m_home->filePath(QStringLiteral("elsewhere"))).exists());
}

void TestServerConfig::copyRefusals_data()
{
    QTest::addColumn<QString>("server"); // of the workstation file; "-": no file
    QTest::addColumn<QString>("target");
    // 2 goes with arguments that are refused as such, 1 with a copy that the state of the
    // workstation forbids.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("no server named") << QString() << QString() << 2 << "usage";
    QTest::newRow("not a server") << QString() << "/var/lib/pondra" << 2 << "usage";
    QTest::newRow("no database named") << QString() << "postgresql://wiegen@127.0.0.1:5433" << 2 << "usage";
    QTest::newRow("password in the URI") << QString() << "postgresql://wiegen:pw@127.0.0.1:5433/pondra" << 2
                                         << "PONDRA_DB_PASSWORD";
    QTest::newRow("no workstation file") << "-" << Server << 1 << "no complete workstation file";
    QTest::newRow("on a server already") << Server << Server << 1 << "already";
}

void TestServerConfig::copyRefusals()
{
    QFETCH(QString, server);
    QFETCH(QString, target);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    if (server != QLatin1String("-"))
        writeWorkstation(server);
    QProcess admin;
    QStringList arguments{"copy", "--home", m_home->path(), "--computer", "WAAGE1"};
    if (!target.isEmpty())
        arguments << "--to" << target;
    admin.start(program("pondra-admin"), arguments);
    QVERIFY(admin.waitForFinished(30000));
    const QString err = QString::fromUtf8(admin.readAllStandardError());
    QCOMPARE(admin.exitCode(), exitCode);
    QVERIFY2(err.contains(message), qPrintable(err));
    // A refused copy must leave the workstation on its files: the Server key, absent before, is
    // still absent. The other rows have no file or named a server from the start.
    if (server != QLatin1String("-") && server.isEmpty())
        QCOMPARE(IniFile(m_config.filePath()).value("Database", "Server", "<none>"), QStringLiteral("<none>"));
}

// Needs no widgets, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestServerConfig)
#include "tst_serverconfig.moc"
