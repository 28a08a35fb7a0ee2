#include "DrumaApp.h"

#include "CatalogueWindow.h"
#include "DatabaseFiles.h"
#include "FormTranslator.h"
#include "HelpWindow.h"
#include "Messages.h"
#include "Platform.h"
#include "QtTranslations.h"
#include "Session.h"
#include "StartUp.h"
#include "Texts.h"
#include "UiScript.h"
#include "WidgetMessages.h"
#include "WorkstationConfig.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>

namespace pondra {

namespace {

// The product name: the first argument that is no option (nor an option's value).
QString productName(const QStringList& args)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--script")) {
            ++i;
            continue;
        }
        if (!a.startsWith(QLatin1String("--")))
            return a;
    }
    return {};
}

} // namespace

int runDruma(QApplication& app)
{
    installWidgetMessageHandler();
    // The help buttons open the program's help pages ("uebersicht", "layout").
    installHelpWindow();
    const QStringList args = app.arguments();
    const bool exitWhenShown = args.contains(QStringLiteral("--exit-when-shown"));
    const qsizetype scriptAt = args.indexOf(QStringLiteral("--script"));
    UiScript script;
    if (scriptAt >= 0 && !script.load(args.value(scriptAt + 1))) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(script.errorText()));
        return 2;
    }
    // For scripted checks messages go to standard error, answered with their first button.
    bool errorShown = false;
    if (exitWhenShown || scriptAt >= 0 || args.contains(QStringLiteral("--print-messages"))) {
        setMessageHandler([&errorShown](const Message& m) {
            std::fprintf(stderr, "%s: %s\n", qUtf8Printable(m.title), qUtf8Printable(m.text));
            std::fflush(stderr);
            errorShown = errorShown || m.icon == MsgIcon::Critical;
            return m.buttons == MsgButtons::Ok || m.buttons == MsgButtons::OkCancel ? MsgAnswer::Ok
                                                                                    : MsgAnswer::Yes;
        });
    }

    TextLookup::instance().setUp(languageFromSystem(), 0);
    const QString product = productName(args);
    if (product.isEmpty()) {
        showMessage({tx(1001), QStringLiteral("Programm kann nicht direkt gestartet werden!"),
                     MsgIcon::Information, MsgButtons::Ok});
        return 0;
    }
    const WorkstationConfig where(product);
    InstanceLock lock(where.workstationFolder(), QStringLiteral("Druma"));
    if (!lock.acquire()) {
        const QString file = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        showMessage({tx(1001), file + QStringLiteral(" Anwendung bereits geladen"), MsgIcon::Warning,
                     MsgButtons::Ok});
        return 0;
    }

    Session& session = Session::instance();
    session.readConfiguration(where);
    installQtTranslations(session.config.language);
    // The company settings shape the slip of the layout editor's preview.
    if (session.configurationComplete()) {
        if (const db::Error err = session.openDatabases())
            showDatabaseError(err, QStringLiteral("OpenDatabase"));
    }

    CatalogueWindow catalogue;
    translateForm(&catalogue);
    catalogue.show();
    QTimer::singleShot(100, &catalogue, [&] {
        catalogue.fillTree();
        if (exitWhenShown)
            QTimer::singleShot(0, &app, [&] { app.exit(errorShown ? 1 : 0); });
        if (scriptAt >= 0)
            script.start();
    });
    if (scriptAt >= 0)
        QObject::connect(&script, &UiScript::finished, &app, [&app](int code) { app.exit(code); });
    const int rc = app.exec();
    DatabaseFiles::instance().closeAll();
    return rc;
}

} // namespace pondra
