// scale-sim: a weighing terminal on a pseudo-terminal, and with --tcp also
// on loopback TCP. The first line on standard output is the device to open;
// see README.md for the rest.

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
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>
#include <utility>

using pondra::sim::die;
using pondra::sim::LineReader;
using pondra::sim::say;
using pondra::sim::Terminal;

namespace {

// The terminal's end of the line, which can be pulled out and put back like
// a USB serial adapter: every plug is a new pseudo-terminal, and unplugging
// closes the master, so a client holding the old device gets a hang-up.
class Adapter
{
public:
    explicit Adapter(const QString& linkPath)
        : m_linkPath(linkPath)
    {
    }

    // Gets what arrives on the line; set before the first plug().
    void setOnBytes(std::function<void(const QByteArray&)> onBytes) { m_onBytes = std::move(onBytes); }

    bool isPlugged() const { return m_pty.has_value(); }
    QString device() const { return m_pty ? m_pty->slaveName() : QString(); }

    // Empty on success, else why not.
    QString plug()
    {
        if (!m_linkPath.isEmpty()) {
            const QFileInfo info(m_linkPath);
            if (info.exists() && !info.isSymLink())
                return m_linkPath + QStringLiteral(" exists and is not a symbolic link");
        }
        m_pty.emplace("scale-sim");
        if (!m_linkPath.isEmpty())
            m_link.emplace(m_pty->slaveName(), m_linkPath);
        m_notifier = std::make_unique<QSocketNotifier>(m_pty->master(), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated,
                         [this] { m_onBytes(m_pty->readAvailable()); });
        return QString();
    }

    void unplug()
    {
        m_notifier.reset(); // before its descriptor goes
        m_link.reset();
        m_pty.reset();
    }

    void write(const QByteArray& bytes)
    {
        if (m_pty)
            m_pty->write(bytes);
    }

    // A frame of a stream: what no client has read for a while is dropped
    // first (three frames' worth stay for a client that reads slowly).
    void stream(const QByteArray& frame)
    {
        if (!m_pty)
            return;
        m_pty->discardUnreadAbove(3 * int(frame.size()));
        m_pty->write(frame);
    }

private:
    QString m_linkPath;
    std::function<void(const QByteArray&)> m_onBytes;
    std::optional<pondra::sim::Pty> m_pty;
    std::optional<pondra::sim::DeviceLink> m_link;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    pondra::sim::describe(parser, QStringLiteral("scale-sim"),
                          QStringLiteral("Weighing terminal simulator on a pseudo-terminal."));
    const pondra::sim::DeviceOptions device;
    const QCommandLineOption dialectOpt(QStringLiteral("dialect"), QStringLiteral("Terminal dialect 1 or 2."),
                                        QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption profileOpt(
        QStringLiteral("profile"),
        QStringLiteral("Terminal profile: ") + Terminal::profiles().join(QStringLiteral(", ")) + QLatin1Char('.'),
        QStringLiteral("NAME"));
    const QCommandLineOption tcpOpt(QStringLiteral("tcp"),
                                    QStringLiteral("Also serve the terminal on TCP 127.0.0.1 (0 = any free port)."),
                                    QStringLiteral("PORT"));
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
    parser.addOptions({dialectOpt, profileOpt, tcpOpt, weightOpt, stateOpt, controlOpt, dropOpt, delayOpt, garbleOpt,
                       device.link, device.verbose});
    parser.process(app);

    auto number = [&](const QCommandLineOption& option, int minimum) {
        bool ok = false;
        const int value = parser.value(option).toInt(&ok);
        if (!ok || value < minimum)
            die(QStringLiteral("bad value for --%1: %2").arg(option.names().first(), parser.value(option)));
        return value;
    };

    Terminal terminal(QFileInfo(parser.value(stateOpt)).absoluteFilePath());
    if (parser.isSet(profileOpt) && parser.isSet(dialectOpt))
        die(QStringLiteral("give --profile or --dialect, not both"));
    if (!terminal.setDialect(number(dialectOpt, 0)))
        die(QStringLiteral("--dialect must be 0, 1 or 2"));
    if (parser.isSet(profileOpt) && !terminal.setProfile(parser.value(profileOpt).toLower()))
        die(QStringLiteral("--profile must be one of ") + Terminal::profiles().join(QStringLiteral(", ")));
    terminal.setWeight(number(weightOpt, INT_MIN));
    terminal.setDrop(number(dropOpt, 0));
    terminal.setDelayMs(number(delayOpt, 0));
    terminal.setGarble(parser.isSet(garbleOpt));
    terminal.loadState();
    const bool verbose = parser.isSet(device.verbose);

    // The two lines: the pseudo-terminal (channel 0) and the TCP client
    // (channel 1). Delayed answers still on their way die when their line
    // goes (unplugged, client gone) or the terminal is switched off: each
    // starts a new session of that line.
    constexpr int PtyLine = 0;
    constexpr int TcpLine = 1;
    quint64 session[Terminal::Channels] = {0, 0};
    Adapter adapter(parser.value(device.link)); // its link goes when main() returns
    QTcpSocket* client = nullptr;               // the one TCP client
    auto writeTo = [&](int line, const QByteArray& bytes, bool stream) {
        if (line == TcpLine && !client)
            return;
        if (verbose)
            std::fprintf(stderr, "%s %s\n", line == PtyLine ? "<" : "<tcp",
                         bytes.toPercentEncoding(" ,.;:+-").constData());
        if (line == TcpLine) {
            // A client that stops reading a stream loses frames rather than
            // making the simulator keep them all.
            if (!(stream && client->bytesToWrite() > 4096))
                client->write(bytes);
        } else if (stream) {
            adapter.stream(bytes);
        } else {
            adapter.write(bytes);
        }
    };
    auto send = [&](int line, const QByteArray& bytes, bool stream) {
        if (terminal.delayMs() > 0) {
            QTimer::singleShot(terminal.delayMs(), &app, [&, line, bytes, stream, sent = session[line]] {
                if (sent == session[line])
                    writeTo(line, bytes, stream);
            });
        } else {
            writeTo(line, bytes, stream);
        }
    };
    auto received = [&](int line, const QByteArray& bytes) {
        if (verbose)
            std::fprintf(stderr, "%s %s\n", line == PtyLine ? ">" : ">tcp", bytes.toPercentEncoding(" ").constData());
        for (const QByteArray& answer : terminal.feed(bytes, QDateTime::currentDateTime(), line))
            send(line, answer, false);
    };
    adapter.setOnBytes([&](const QByteArray& bytes) { received(PtyLine, bytes); });
    // The first line is the bare device, which is what the clients wait for.
    const QString failed = adapter.plug();
    if (!failed.isEmpty())
        die(failed);
    say(adapter.device());

    auto unplug = [&] {
        if (!adapter.isPlugged())
            return QStringLiteral("error already unplugged");
        adapter.unplug();
        terminal.forgetLine(PtyLine);
        ++session[PtyLine];
        return QStringLiteral("ok unplug");
    };
    auto plug = [&] {
        if (adapter.isPlugged())
            return QStringLiteral("error already plugged in: ") + adapter.device();
        const QString error = adapter.plug();
        if (!error.isEmpty())
            return QStringLiteral("error ") + error;
        say(QStringLiteral("device ") + adapter.device());
        return QStringLiteral("ok plug ") + adapter.device();
    };
    // A continuous profile streams at its rate to both lines.
    QTimer streamTimer;
    streamTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&streamTimer, &QTimer::timeout, [&] {
        if (const std::optional<QByteArray> frame = terminal.streamFrame()) {
            send(PtyLine, *frame, true);
            send(TcpLine, *frame, true);
        }
    });
    auto followRate = [&] {
        if (!terminal.continuous() || terminal.rateHz() <= 0) {
            streamTimer.stop();
            return;
        }
        const int interval = qMax(1, qRound(1000.0 / terminal.rateHz()));
        if (!streamTimer.isActive() || streamTimer.interval() != interval)
            streamTimer.start(interval);
    };
    followRate();

    QTcpServer terminalServer;
    quint64 tcpConnections = 0;
    auto dropClient = [&] {
        if (!client)
            return;
        QTcpSocket* gone = std::exchange(client, nullptr);
        gone->disconnect(); // no signals from a client already forgotten
        gone->abort();
        gone->deleteLater();
        terminal.forgetLine(TcpLine);
        ++session[TcpLine];
    };

    auto handle = [&](const QString& line) -> QString {
        const QString word = line.trimmed().toLower();
        if (word == QLatin1String("quit")) {
            QCoreApplication::quit();
            return QStringLiteral("ok quit");
        }
        if (word == QLatin1String("unplug"))
            return unplug();
        if (word == QLatin1String("plug"))
            return plug();
        if (word == QLatin1String("hangup")) {
            if (!client)
                return QStringLiteral("error no tcp client");
            dropClient();
            return QStringLiteral("ok hangup");
        }
        QString reply = terminal.command(line);
        if (!terminal.isOn()) {
            for (quint64& s : session)
                ++s;
        }
        followRate();
        if (word == QLatin1String("status") && terminalServer.isListening())
            reply += QStringLiteral(" tcp=%1 connections=%2")
                         .arg(client ? QStringLiteral("connected") : QStringLiteral("none"))
                         .arg(tcpConnections);
        return reply;
    };

    // Commands from standard input; its end leaves the terminal running.
    QSocketNotifier stdinNotifier(STDIN_FILENO, QSocketNotifier::Read);
    pondra::sim::watchStdin(&stdinNotifier, [&](const QStringList& lines) {
        for (const QString& line : lines) {
            const QString reply = handle(line);
            if (!reply.isEmpty())
                say(reply);
        }
    });

    // The same commands on a loopback TCP port, one reply line per command.
    QTcpServer control;
    if (parser.isSet(controlOpt)) {
        const int port = number(controlOpt, 0);
        if (port > 65535 || !control.listen(QHostAddress::LocalHost, quint16(port)))
            die(QStringLiteral("cannot listen on 127.0.0.1:") + parser.value(controlOpt));
        say(QStringLiteral("control 127.0.0.1:%1").arg(control.serverPort()));
        QObject::connect(&control, &QTcpServer::newConnection, [&] {
            while (QTcpSocket* socket = control.nextPendingConnection()) {
                auto* reader = new LineReader;
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QObject::destroyed, [reader] { delete reader; });
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket, reader] {
                    for (const QString& line : reader->feed(socket->readAll())) {
                        const QString reply = handle(line);
                        if (!reply.isEmpty())
                            socket->write(reply.toLocal8Bit() + '\n');
                    }
                });
            }
        });
    }

    // The terminal itself on a loopback TCP port, as behind a serial-to-
    // Ethernet converter. One client at a time: a new one replaces the one
    // before, whose connection is closed.
    if (parser.isSet(tcpOpt)) {
        const int port = number(tcpOpt, 0);
        if (port > 65535 || !terminalServer.listen(QHostAddress::LocalHost, quint16(port)))
            die(QStringLiteral("cannot listen on 127.0.0.1:") + parser.value(tcpOpt));
        say(QStringLiteral("tcp 127.0.0.1:%1").arg(terminalServer.serverPort()));
        QObject::connect(&terminalServer, &QTcpServer::newConnection, [&] {
            while (QTcpSocket* socket = terminalServer.nextPendingConnection()) {
                dropClient();
                client = socket;
                ++tcpConnections;
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [&, socket] { received(TcpLine, socket->readAll()); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [&, socket] {
                    if (client == socket)
                        dropClient();
                });
            }
        });
    }

    pondra::sim::quitOnSignals(&app);
    return app.exec();
}
