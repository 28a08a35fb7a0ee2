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
#include "TrafficWindow.h"
#include "UiScript.h"
#include "UpgradeWindow.h"
#include "SlipPrintWindows.h"
#include "SoftwareIdentity.h"
#include "Texts.h"
#include "WeighingPrint.h"
#include "WeighingStation.h"
#include "WidgetMessages.h"

#include <QApplication>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdio>

using namespace pondra;

namespace {

// Runs then once the window system shows the window (at once when it does
// already): before that a repaint paints nothing.
class ExposeWatch : public QObject
{
public:
    ExposeWatch(QWindow* window, std::function<void()> then) : QObject(window), m_then(std::move(then))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            QTimer::singleShot(0, parent(), std::move(m_then));
            deleteLater();
            watched->removeEventFilter(this);
        }
        return false;
    }

private:
    std::function<void()> m_then;
};

void whenExposed(QWidget* widget, std::function<void()> then)
{
    QWindow* window = widget->windowHandle();
    if (!window || window->isExposed())
        QTimer::singleShot(0, widget, std::move(then));
    else
        new ExposeWatch(window, std::move(then));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The seal of this executable is checked while the program starts.
    startSoftwareIdentityCheck();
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
    // The scale's raw traffic behind its entry in "Extras".
    installTrafficWindow();
    // "Formulareditor" starts the form designer beside this program, not waited for.
    MainWindow::setMenuHandler(1937, [](MainWindow&) { startFormDesigner(QStringLiteral("Pondra")); });
    // The weighing window reaches the print engine through this handler.
    setPrintEngineHandler([](const QString& request, bool preview) {
        return runSlipRequest(request, preview, QApplication::activeWindow());
    });

    // For scripted checks: messages go to stderr (answered with their first
    // button); --exit-when-shown ends as soon as the main window stands, with
    // exit code 1 when an error was shown on the way.
    ScriptedChecks checks;
    if (!setUpScriptedChecks(app.arguments(), &checks))
        return 2;

    StartWindow start;
    QObject::connect(&start, &StartWindow::alreadyRunning, &app, [&app] { app.exit(0); });
    // The weighing window is the working window the program opens with; the
    // navigator comes with AutoLoad or the windows' switch buttons.
    // While the start window waits: the upgrade check, and when no upgrade is
    // pending the weighing window's widgets. It then opens (yard list, scale
    // link) as the main window starts, with no upgrade window shown;
    // otherwise after the upgrade.
    QObject::connect(&start, &StartWindow::mainWindowPrepared, &app, [](MainWindow* window) {
        if (UpgradeWindow::checkAhead([window] { openWeighingWindow(*window); }))
            prepareWeighingWindow(*window);
    });
    QObject::connect(&start, &StartWindow::mainWindowStarted, &app, [](MainWindow* window) {
        connectWorkingWindows(*window);
        connectPrinterChoice(*window);
        openWeighingWindow(*window);
        // A changed executable still opens (the office must be able to work
        // and call for service), but says so at once and in "Info".
        if (const QString problem = softwareIdentityProblem(); !problem.isEmpty()) {
            window->showStatusMessage(problem);
            showMessage({tx(5900), problem, MsgIcon::Critical, MsgButtons::Ok});
        }
    });
    if (checks.exitWhenShown)
        QObject::connect(&start, &StartWindow::mainWindowStarted, &app, [&](MainWindow* window) {
            whenExposed(window, [&, window] {
                // The moment the window stands painted, on the steady clock
                // (shared by every process), for the start-up benchmark.
                window->repaint();
                const auto shown = std::chrono::steady_clock::now().time_since_epoch();
                std::printf("main window shown at %lld ns\n",
                            static_cast<long long>(std::chrono::nanoseconds(shown).count()));
                std::fflush(stdout);
                app.exit(checks.errorShown ? 1 : 0);
            });
        });
    if (checks.scripted) {
        QObject::connect(&checks.script, &UiScript::finished, &app, [&app](int code) { app.exit(code); });
        QObject::connect(&start, &StartWindow::mainWindowStarted, &checks.script, &UiScript::start);
    }
    start.show();
    const int rc = app.exec();
    DatabaseFiles::instance().closeAll();
    return rc;
}
