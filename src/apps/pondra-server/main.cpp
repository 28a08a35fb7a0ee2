// pondra-server: the terminal server. With --headless it runs without any
// display (as a service): messages go to the log file and standard output.
// A leading number above 0 on the command line switches the trace file on.
// PONDRA_TIMER_SCALE (a factor such as 0.1) shortens every timer; for tests.
// --traffic-log FILE appends what goes to the terminal and comes from it to FILE.
#include "Messages.h"
#include "Platform.h"
#include "ReaderLink.h"
#include "ReaderTiles.h"
#include "ServerSettings.h"
#include "ServerWindow.h"
#include "SoftwareIdentity.h"
#include "TerminalServer.h"
#include "Texts.h"
#include "TrafficLog.h"
#include "WidgetMessages.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

using namespace pondra;

namespace {

// Reads the command line before any window system is touched. Returns the
// exit code when the program ends here (--help), -1 to go on.
int readCommandLine(const QCoreApplication& app, bool* headless, QString* trafficFile)
{
    TextLookup::instance().setUp(languageFromSystem(), 0);
    QCommandLineParser parser;
    parser.setApplicationDescription(tx(5442) + u'\n' + softwareIdentityLine());
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, tx(5446));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, tx(5902));
    parser.addOption(version);
    const QCommandLineOption headlessOption(QStringLiteral("headless"), tx(5443));
    parser.addOption(help);
    parser.addOption(headlessOption);
    const QCommandLineOption trafficOption(QStringLiteral("traffic-log"), tx(5857), QStringLiteral("FILE"));
    parser.addOption(trafficOption);
    parser.addPositionalArgument(QStringLiteral("trace"), tx(5444), QStringLiteral("[trace]"));
    // Options it does not know (Qt's own, such as -platform) do not stop it.
    if (!parser.parse(app.arguments()))
        std::fprintf(stderr, "%s\n", qUtf8Printable(parser.errorText()));
    // A changed executable still serves the scale, but says so at every start.
    const QString problem = softwareIdentityProblem();
    if (!problem.isEmpty())
        std::fprintf(stderr, "pondra-server: %s\n", qUtf8Printable(problem));
    if (parser.isSet(help)) {
        std::fputs(qUtf8Printable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("pondra-server %s\n%s\n", qUtf8Printable(versionText()), qUtf8Printable(softwareIdentityLine()));
        if (problem.isEmpty())
            std::printf("%s\n", qUtf8Printable(tx(5901)));
        return problem.isEmpty() ? 0 : 1;
    }
    *headless = parser.isSet(headlessOption);
    *trafficFile = parser.value(trafficOption);
    return -1;
}

void beep()
{
    std::fputc('\a', stderr);
}

// SIGTERM (systemctl stop) and SIGINT reach the event loop through a socket
// pair: a signal handler may only write a byte.
int signalPair[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPair[1], &byte, 1);
}

void stopOnSignals(TerminalServer& server)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPair) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPair[0], QSocketNotifier::Read, &server);
    QObject::connect(notifier, &QSocketNotifier::activated, &server, [&server] {
        static bool stopping = false; // a second signal must not put the end off
        char byte = 0;
        if (::read(signalPair[0], &byte, 1) == 1 && !stopping) {
            stopping = true;
            server.requestStop();
        }
    });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// The database error, after the settings file and the keys it lacks when
// that is the cause (a bare "Could not find file '?'" says neither).
QString startFailure(const ServerOptions& options, const QString& error)
{
    ServerSettings settings(options.programFolder, options.computerName);
    settings.ReadServerSettings(QStringLiteral("Pondra"));
    const QString missing = settings.missingDatabaseSettings(QStringLiteral("Pondra"));
    return missing.isEmpty() ? error : missing + u'\n' + error;
}

// --traffic-log FILE: the terminal's raw traffic is appended to the file.
// False when it cannot be written; a later write failure is said once.
bool startTrafficFile(const QString& path)
{
    if (path.isEmpty())
        return true;
    TrafficLog& log = TrafficLog::forRole(QStringLiteral("scale"));
    QString error;
    if (!log.startFile(path, &error)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(error));
        return false;
    }
    QObject::connect(&log, &TrafficLog::fileFailed,
                     [](const QString& why) { std::fprintf(stderr, "%s\n", qUtf8Printable(why)); });
    return true;
}

int runHeadless(int argc, char** argv, const QString& trafficFile)
{
    QCoreApplication app(argc, argv);
    if (!startTrafficFile(trafficFile))
        return 3;
    ServerOptions options = ServerOptions::fromArguments(app.arguments());
    options.echoMessages = true;
    TerminalServer server(options);
    ReaderLink readers(options.timerScale);
    server.setCardLink(&readers);
    QString error;
    switch (server.start(&error)) {
    case TerminalServer::StartResult::AlreadyRunning:
        beep();
        std::fprintf(stderr, "%s\n", qUtf8Printable(tx(4911)));
        return 1;
    case TerminalServer::StartResult::DatabaseFailed:
        std::fprintf(stderr, "%s\n", qUtf8Printable(startFailure(options, error)));
        return 2;
    case TerminalServer::StartResult::Started:
        break;
    }
    QObject::connect(&server, &TerminalServer::finished, &app, &QCoreApplication::quit);
    stopOnSignals(server);
    return app.exec();
}

int runWithWindow(int argc, char** argv, const QString& trafficFile)
{
    QApplication app(argc, argv);
    if (!startTrafficFile(trafficFile))
        return 3;
    app.setQuitOnLastWindowClosed(false);
    installWidgetMessageHandler();
    ServerOptions options = ServerOptions::fromArguments(app.arguments());
    TerminalServer server(options);
    ReaderLink readers(options.timerScale);
    server.setCardLink(&readers);
    QString error;
    switch (server.start(&error)) {
    case TerminalServer::StartResult::AlreadyRunning:
        QApplication::beep();
        return 1;
    case TerminalServer::StartResult::DatabaseFailed:
        showNotice(startFailure(options, error), MsgIcon::Critical);
        return 2;
    case TerminalServer::StartResult::Started:
        break;
    }
    // Built after start so the settings frame shows the values read.
    ServerWindow window(&server);
    ReaderTiles tiles(&readers, window.tileArea());
    QObject::connect(&server, &TerminalServer::finished, &app, &QCoreApplication::quit);
    stopOnSignals(server);
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    bool headless = false;
    QString trafficFile;
    {
        QCoreApplication commandLine(argc, argv);
        if (const int exitCode = readCommandLine(commandLine, &headless, &trafficFile); exitCode >= 0)
            return exitCode;
    }
    return headless ? runHeadless(argc, argv, trafficFile) : runWithWindow(argc, argv, trafficFile);
}
