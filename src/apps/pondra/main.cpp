// pondra: the program of the weighbridge office.
#include "DatabaseFiles.h"
#include "DrumaLauncher.h"
#include "HelpWindow.h"
#include "ResourceEditorWindow.h"
#include "MainWindow.h"
#include "MaintenanceMenus.h"
#include "Messages.h"
#include "StartUp.h"
#include "StartWindow.h"
#include "UiScript.h"
#include "UpgradeWindow.h"
#include "SlipPrintWindows.h"
#include "WeighingPrint.h"
#include "WeighingStation.h"
#include "WidgetMessages.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

using namespace pondra;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // PONDRA_TIMER_SCALE (a factor such as 0.1, or 0) shortens the start
    // window's waits; for tests and the start-up benchmark.
    bool scaled = false;
    const double timerScale = qEnvironmentVariable("PONDRA_TIMER_SCALE").toDouble(&scaled);
    if (scaled)
        setStartupTimerScale(timerScale);
    // The main window ends the program itself, after its closing order.
    app.setQuitOnLastWindowClosed(false);
    installWidgetMessageHandler();
    // The database upgrade window at start, once the databases are open.
    MainWindow::setUpgradeDialog(&UpgradeWindow::run);
    // The help window and the resource editor behind their menu entries and buttons.
    installHelpWindow();
    installResourceEditor();
    // The backups and the compaction behind their menu entries.
    installMaintenanceMenus();
    // "Formulareditor" starts the form designer beside this program, not waited for.
    MainWindow::setMenuHandler(1937, [](MainWindow&) { startFormDesigner(QStringLiteral("Pondra")); });
    // The weighing window reaches the print engine through this handler.
    setPrintEngineHandler([](const QString& request, bool preview) {
        return runSlipRequest(request, preview, QApplication::activeWindow());
    });

    // For scripted checks: messages go to stderr (answered with their first
    // button); --exit-when-shown ends as soon as the main window stands, with
    // exit code 1 when an error was shown on the way.
    const QStringList args = app.arguments();
    const bool exitWhenShown = args.contains(QStringLiteral("--exit-when-shown"));
    // --script FILE runs scripted checks on the program's windows (UiScript.h).
    const qsizetype scriptAt = args.indexOf(QStringLiteral("--script"));
    UiScript script;
    if (scriptAt >= 0 && !script.load(args.value(scriptAt + 1))) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(script.errorText()));
        return 2;
    }
    bool errorShown = false;
    if (exitWhenShown || scriptAt >= 0 || args.contains(QStringLiteral("--print-messages"))) {
        setMessageHandler([&errorShown](const Message& m) {
            std::fprintf(stderr, "%s: %s\n", qUtf8Printable(m.title), qUtf8Printable(m.text));
            std::fflush(stderr);
            errorShown = errorShown || m.icon == MsgIcon::Critical;
            return m.buttons == MsgButtons::Ok || m.buttons == MsgButtons::OkCancel ? MsgAnswer::Ok : MsgAnswer::Yes;
        });
    }

    StartWindow start;
    QObject::connect(&start, &StartWindow::alreadyRunning, &app, [&app] { app.exit(0); });
    // The weighing window is the working window the program opens with; the
    // navigator comes with AutoLoad or the windows' switch buttons.
    QObject::connect(&start, &StartWindow::mainWindowStarted, &app, [](MainWindow* window) {
        connectWorkingWindows(*window);
        connectPrinterChoice(*window);
        openWeighingWindow(*window);
    });
    if (exitWhenShown)
        QObject::connect(&start, &StartWindow::mainWindowStarted, &app,
                         [&] { QTimer::singleShot(0, &app, [&] { app.exit(errorShown ? 1 : 0); }); });
    if (scriptAt >= 0) {
        QObject::connect(&script, &UiScript::finished, &app, [&app](int code) { app.exit(code); });
        QObject::connect(&start, &StartWindow::mainWindowStarted, &script, &UiScript::start);
    }
    start.show();
    const int rc = app.exec();
    DatabaseFiles::instance().closeAll();
    return rc;
}
