// scale-sim: a weighing terminal on a pseudo-terminal. The first line on
// standard output is the device to open; see README.md for the rest.

#include "Pty.h"
#include "Terminal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

using pondra::sim::Terminal;

namespace {

void say(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

[[noreturn]] void die(const QString& what)
{
    std::fprintf(stderr, "scale-sim: %s\n", qPrintable(what));
    std::exit(1);
}

// Splits a byte stream into command lines.
class LineReader
{
public:
    QStringList feed(const QByteArray& bytes)
    {
        m_buffer += bytes;
        QStringList lines;
        qsizetype lf;
        while ((lf = m_buffer.indexOf('\n')) >= 0) {
            lines += QString::fromLocal8Bit(m_buffer.left(lf)).trimmed();
            m_buffer.remove(0, lf + 1);
        }
        if (m_buffer.size() > 4096)
            m_buffer.clear();
        return lines;
    }

private:
    QByteArray m_buffer;
};

int g_signalFds[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalFds[0], &c, 1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("scale-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Weighing terminal simulator on a pseudo-terminal."));
    parser.addHelpOption();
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
    const QCommandLineOption linkOpt(QStringLiteral("link"),
                                     QStringLiteral("Also make PATH a symbolic link to the device."),
                                     QStringLiteral("PATH"));
    const QCommandLineOption verboseOpt(QStringLiteral("verbose"),
                                        QStringLiteral("Log requests and answers on standard error."));
    parser.addOptions({dialectOpt, weightOpt, stateOpt, controlOpt, dropOpt, delayOpt, garbleOpt, linkOpt,
                       verboseOpt});
    parser.process(app);

    auto number = [&](const QCommandLineOption& option, int minimum) {
        bool ok = false;
        const int value = parser.value(option).toInt(&ok);
        if (!ok || value < minimum)
            die(QStringLiteral("bad value for --%1: %2").arg(option.names().first(), parser.value(option)));
        return value;
    };

    Terminal terminal(QFileInfo(parser.value(stateOpt)).absoluteFilePath());
    if (!terminal.setDialect(number(dialectOpt, 0)))
        die(QStringLiteral("--dialect must be 0, 1 or 2"));
    terminal.setWeight(number(weightOpt, INT_MIN));
    terminal.setDrop(number(dropOpt, 0));
    terminal.setDelayMs(number(delayOpt, 0));
    terminal.setGarble(parser.isSet(garbleOpt));
    terminal.loadState();
    const bool verbose = parser.isSet(verboseOpt);

    pondra::sim::Pty pty("scale-sim");
    QString link;
    if (parser.isSet(linkOpt)) {
        link = parser.value(linkOpt);
        const QFileInfo info(link);
        if (info.exists() && !info.isSymLink())
            die(link + QStringLiteral(" exists and is not a symbolic link"));
        QFile::remove(link);
        if (!QFile::link(pty.slaveName(), link))
            die(QStringLiteral("cannot make the link ") + link);
    }
    say(pty.slaveName());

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
        for (const QByteArray& answer : terminal.feed(bytes, QDateTime::currentDateTime())) {
            if (terminal.delayMs() > 0)
                QTimer::singleShot(terminal.delayMs(), &app, [&send, answer] { send(answer); });
            else
                send(answer);
        }
    });

    auto handle = [&](const QString& line) -> QString {
        if (line.compare(QLatin1String("quit"), Qt::CaseInsensitive) == 0) {
            QCoreApplication::quit();
            return QStringLiteral("ok quit");
        }
        return terminal.command(line);
    };

    // Commands from standard input; its end leaves the terminal running.
    LineReader stdinLines;
    QSocketNotifier stdinNotifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinNotifier, &QSocketNotifier::activated, [&] {
        char chunk[512];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            if (n == 0 || errno != EINTR)
                stdinNotifier.setEnabled(false);
            return;
        }
        for (const QString& line : stdinLines.feed(QByteArray(chunk, n))) {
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

    // SIGTERM and SIGINT end the event loop, so the link is removed.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFds) != 0)
        die(QStringLiteral("socketpair failed"));
    QSocketNotifier signalNotifier(g_signalFds[1], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    const int rc = app.exec();
    if (!link.isEmpty())
        QFile::remove(link);
    return rc;
}
