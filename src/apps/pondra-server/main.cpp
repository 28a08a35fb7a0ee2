// pondra-server: the terminal server. With --headless it runs without any
// display (as a service): messages go to the log file and standard output.
// A leading number above 0 on the command line switches the trace file on.
// PONDRA_TIMER_SCALE (a factor such as 0.1) shortens every timer; for tests.
#include "Messages.h"
#include "Platform.h"
#include "ReaderLink.h"
#include "ReaderTiles.h"
#include "ServerSettings.h"
#include "ServerWindow.h"
#include "TerminalServer.h"
#include "Texts.h"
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
int readCommandLine(const QCoreApplication& app, bool* headless)
{
    TextLookup::instance().setUp(languageFromSystem(), 0);
    QCommandLineParser parser;
    parser.setApplicationDescription(tx(5442));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, tx(5446));
    const QCommandLineOption headlessOption(QStringLiteral("headless"), tx(5443));
    parser.addOption(help);
    parser.addOption(headlessOption);
    parser.addPositionalArgument(QStringLiteral("trace"), tx(5444), QStringLiteral("[trace]"));
    // Options it does not know (Qt's own, such as -platform) do not stop it.
    if (!parser.parse(app.arguments()))
        std::fprintf(stderr, "%s\n", qUtf8Printable(parser.errorText()));
    if (parser.isSet(help)) {
        std::fputs(qUtf8Printable(parser.helpText()), stdout);
        return 0;
    }
    *headless = parser.isSet(headlessOption);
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

int runHeadless(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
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

int runWithWindow(int argc, char** argv)
{
    QApplication app(argc, argv);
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
    {
        QCoreApplication commandLine(argc, argv);
        if (const int exitCode = readCommandLine(commandLine, &headless); exitCode >= 0)
            return exitCode;
    }
    return headless ? runHeadless(argc, argv) : runWithWindow(argc, argv);
}
