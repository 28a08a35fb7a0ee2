/*
 * Starts the designer, runs its event loop and returns the exit code. The order matters: message
 * handling and the text lookup are set up first so that the early refusals can be shown, then the
 * product name picks the configuration, the lock keeps a second copy out, and only after that are
 * the databases opened and the catalogue window built. The tree is filled from a timer inside the
 * event loop, and scripted checks start after it.
 */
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
    // Index 0 is the program itself. With "--script FILE Pondra" the loop skips FILE as the
    // option's value and returns "Pondra".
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
    // For scripted checks messages go to standard error, answered with their first button.
    ScriptedChecks checks;
    if (!setUpScriptedChecks(args, &checks))
        return 2;

    TextLookup::instance().setUp(languageFromSystem(), 0);
    const QString product = productName(args);
    if (product.isEmpty()) {
        showMessage({tx(1001), QStringLiteral("Programm kann nicht direkt gestartet werden!"),
                     MsgIcon::Information, MsgButtons::Ok});
        return 0;
    }
    const WorkstationConfig where(product);
    // The lock is a local variable, so it lives as long as this function runs, event loop
    // included.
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
    // The lambdas refer to locals of this function, which works because they run inside app.exec()
    // below. The exit is queued after fillTree(), so an error shown while filling counts in the
    // exit code.
    QTimer::singleShot(100, &catalogue, [&] {
        catalogue.fillTree();
        if (checks.exitWhenShown)
            QTimer::singleShot(0, &app, [&] { app.exit(checks.errorShown ? 1 : 0); });
        if (checks.scripted)
            checks.script.start();
    });
    if (checks.scripted)
        QObject::connect(&checks.script, &UiScript::finished, &app, [&app](int code) { app.exit(code); });
    const int rc = app.exec();
    DatabaseFiles::instance().closeAll();
    return rc;
}

} // namespace pondra
