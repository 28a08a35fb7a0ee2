// scale-sim: a weighing terminal on a pseudo-terminal. The first line on
// standard output is the device to open; see README.md for the rest.

#include "Pty.h"
#include "SimMain.h"
#include "Terminal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <climits>
#include <cstdio>
#include <unistd.h>

using pondra::sim::die;
using pondra::sim::LineReader;
using pondra::sim::say;
using pondra::sim::Terminal;

// Sets up the terminal from the options, opens the pseudo-terminal, then connects the line,
// standard input and the optional control port to one Terminal. Everything runs in a single event
// loop, so requests and commands never overlap and need no locking. The handlers hold references
// to local variables of main(), which stay alive until exec() has returned.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    pondra::sim::describe(parser, QStringLiteral("scale-sim"),
                          QStringLiteral("Weighing terminal simulator on a pseudo-terminal."));
    const pondra::sim::DeviceOptions device;
    const QCommandLineOption dialectOpt(QStringLiteral("dialect"), QStringLiteral("Terminal dialect 1 or 2."),
                                        QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption weightOpt(QStringLiteral("weight"), QStringLiteral("Initial weight in kg."),
                                       QStringLiteral("KG"), QStringLiteral("0"));
    const QCommandLineOption stateOpt(QStringLiteral("state"), QStringLiteral("File keeping the alibi number."),
                                      QStringLiteral("FILE"), QStringLiteral("scale-sim.state"));
    const QCommandLineOption controlOpt(QStringLiteral("control"),
                                        QStringLiteral("TCP control port on 127.0.0.1 (0 = any free port)."),
                                        QStringLiteral("PORT"));
    const QCommandLineOption dropOpt(QStringLiteral("drop"), QStringLiteral("Ignore every Nth request."),
                                     QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption delayOpt(QStringLiteral("delay"), QStringLiteral("Answer after MS milliseconds."),
                                      QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption garbleOpt(QStringLiteral("garble"), QStringLiteral("Send damaged answers."));
    parser.addOptions({dialectOpt, weightOpt, stateOpt, controlOpt, dropOpt, delayOpt, garbleOpt, device.link,
                       device.verbose});
    // Ends the program itself on --help or an unknown option, so the code below sees only options
    // that parsed.
    parser.process(app);

    // Reads an option, or its default text, as a whole number. "--delay 5s" or a value below the
    // minimum ends the program with a message naming the option.
    auto number = [&](const QCommandLineOption& option, int minimum) {
        bool ok = false;
        const int value = parser.value(option).toInt(&ok);
        if (!ok || value < minimum)
            die(QStringLiteral("bad value for --%1: %2").arg(option.names().first(), parser.value(option)));
        return value;
    };

    // The path is made absolute, so the state file stays the same one whatever the working
    // directory is later.
    Terminal terminal(QFileInfo(parser.value(stateOpt)).absoluteFilePath());
    // number() refuses negative values and setDialect() those above 2.
    if (!terminal.setDialect(number(dialectOpt, 0)))
        die(QStringLiteral("--dialect must be 0, 1 or 2"));
    // Any value that fits an int is accepted, negative weights included.
    terminal.setWeight(number(weightOpt, INT_MIN));
    terminal.setDrop(number(dropOpt, 0));
    terminal.setDelayMs(number(delayOpt, 0));
    terminal.setGarble(parser.isSet(garbleOpt));
    // Done before the device is announced, so even the first storage request continues the saved
    // numbering.
    terminal.loadState();
    const bool verbose = parser.isSet(device.verbose);

    pondra::sim::Pty pty("scale-sim");
    // The printed name is the client's cue to open the device, which exists by now. Requests that
    // arrive before the event loop starts wait in the pseudo-terminal.
    const auto link = device.announce(pty, parser); // removed again when main() returns

    // The log format has no line end of its own, because each answer already ends in CR LF.
    auto send = [&](const QByteArray& answer) {
        if (verbose)
            std::fprintf(stderr, "< %s", answer.constData());
        pty.write(answer);
    };
    QSocketNotifier lineNotifier(pty.master(), QSocketNotifier::Read);
    QObject::connect(&lineNotifier, &QSocketNotifier::activated, [&] {
        const QByteArray bytes = pty.readAvailable();
        if (verbose)
            std::fprintf(stderr, "> %s\n", bytes.toPercentEncoding(" ").constData());
        // All requests found in one read get the same time stamp.
        for (const QByteArray& answer : terminal.feed(bytes, QDateTime::currentDateTime())) {
            // The delay is looked up for each answer, so a "delay" command acts from the next
            // request on. Timers already running keep their old delay: after a change from 500 to
            // 0, a new answer can overtake a waiting one. The answer is copied into the timer
            // because the loop variable is gone when it fires.
            if (terminal.delayMs() > 0)
                QTimer::singleShot(terminal.delayMs(), &app, [&send, answer] { send(answer); });
            else
                send(answer);
        }
    });

    // Shared by standard input and the control port, so both know the same commands. "quit" is
    // caught here because Terminal does not carry it out.
    auto handle = [&](const QString& line) -> QString {
        if (line.compare(QLatin1String("quit"), Qt::CaseInsensitive) == 0) {
            // Only asks the event loop to stop; the reply is still returned, and lines left in the
            // same batch are still handled.
            QCoreApplication::quit();
            return QStringLiteral("ok quit");
        }
        return terminal.command(line);
    };

    // Commands from standard input; its end leaves the terminal running.
    QSocketNotifier stdinNotifier(STDIN_FILENO, QSocketNotifier::Read);
    pondra::sim::watchStdin(&stdinNotifier, [&](const QStringList& lines) {
        for (const QString& line : lines) {
            const QString reply = handle(line);
            // A blank line has an empty reply and prints nothing.
            if (!reply.isEmpty())
                say(reply);
        }
    });

    // The same commands on a loopback TCP port, one reply line per command.
    QTcpServer control;
    if (parser.isSet(controlOpt)) {
        const int port = number(controlOpt, 0);
        // The range is checked before the conversion to 16 bits, where 65536 would turn into 0 and
        // mean any free port.
        if (port > 65535 || !control.listen(QHostAddress::LocalHost, quint16(port)))
            die(QStringLiteral("cannot listen on 127.0.0.1:") + parser.value(controlOpt));
        // Comes after the device name on standard output and gives the port really taken, which
        // matters when 0 was asked for.
        say(QStringLiteral("control 127.0.0.1:%1").arg(control.serverPort()));
        QObject::connect(&control, &QTcpServer::newConnection, [&] {
            while (QTcpSocket* socket = control.nextPendingConnection()) {
                // Each connection has its own reader, so half a line from one client is not mixed
                // with another's.
                auto* reader = new LineReader;
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                // The reader is not a QObject and has no parent, so it is freed with its socket,
                // whether the client disconnects or the server is destroyed at the end.
                QObject::connect(socket, &QObject::destroyed, [reader] { delete reader; });
                // socket and reader are captured by value because they are local to the loop; a
                // reference would outlive them.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket, reader] {
                    for (const QString& line : reader->feed(socket->readAll())) {
                        // Every connection acts on the same terminal, so a change made by one
                        // client holds for the others and for standard input.
                        const QString reply = handle(line);
                        if (!reply.isEmpty())
                            socket->write(reply.toLocal8Bit() + '\n');
                    }
                });
            }
        });
    }

    // A signal that arrives between this call and exec() is not lost: its byte waits in the socket
    // and ends the loop once it starts.
    pondra::sim::quitOnSignals(&app);
    // After the loop the locals go in reverse order: the control server first, later the link, and
    // then the pseudo-terminal it points to.
    return app.exec();
}
