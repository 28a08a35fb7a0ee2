// reader-sim: the office card reader on a pseudo-terminal (the first line on
// standard output is the device to open), or with --tcp PORT the card reader
// of the unattended weighbridge on loopback TCP (the first line is the port).
// See README.md for the rest.
#include "Pty.h"
#include "SimMain.h"
#include "TcpReader.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <cstdio>
#include <functional>
#include <unistd.h>

using pondra::sim::die;
using pondra::sim::say;

namespace {

constexpr char Stx = 2;
constexpr char Bel = 7;
constexpr char Esc = 27;
constexpr char Cr = 13;

// The reader: a card lies on it or not; a read request ("R") is answered with
// the card's telegram at once, or as soon as a card is laid on.
class Reader
{
public:
    // Hex card numbers shorter than ten digits are padded with leading zeros,
    // as the reader always sends ten; any other text goes out as given.
    static QByteArray cardText(const QString& given)
    {
        static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{1,10}$"));
        if (hex.match(given).hasMatch())
            return given.rightJustified(10, QLatin1Char('0')).toLatin1();
        return given.toLatin1();
    }

    // Answers to what arrived on the line.
    QByteArray feed(const QByteArray& bytes)
    {
        QByteArray out;
        for (char c : bytes) {
            if (c != 'R' && c != 'r')
                continue;
            ++m_requests;
            if (m_card.isEmpty())
                m_pending = true;
            else
                out += telegram();
        }
        return out;
    }

    // A stdin command; *send receives bytes to write to the line now.
    QString command(const QString& line, QByteArray* send)
    {
        const QString verb = line.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty).toLower();
        const QString arg = line.section(QLatin1Char(' '), 1, -1, QString::SectionSkipEmpty);
        if (verb == QLatin1String("card")) {
            if (arg.isEmpty())
                return QStringLiteral("error card needs a number");
            m_card = cardText(arg);
            if (m_pending) {
                *send = telegram();
                return QStringLiteral("ok card %1 sent").arg(QString::fromLatin1(m_card));
            }
            return QStringLiteral("ok card %1").arg(QString::fromLatin1(m_card));
        }
        if (verb == QLatin1String("none")) {
            m_card.clear();
            return QStringLiteral("ok none");
        }
        if (verb == QLatin1String("esc") || verb == QLatin1String("bel")) {
            *send = QByteArray(1, verb == QLatin1String("esc") ? Esc : Bel);
            m_pending = false;
            return QStringLiteral("ok ") + verb;
        }
        if (verb == QLatin1String("raw")) {
            // Bytes as written, with \xNN escapes for control characters.
            *send = QByteArray::fromPercentEncoding(arg.toLatin1(), '\\');
            return QStringLiteral("ok raw %1").arg(send->size());
        }
        if (verb == QLatin1String("status"))
            return QStringLiteral("ok card %1 pending %2 requests %3")
                .arg(m_card.isEmpty() ? QStringLiteral("none") : QString::fromLatin1(m_card))
                .arg(m_pending ? 1 : 0)
                .arg(m_requests);
        return QStringLiteral("error unknown command ") + verb;
    }

private:
    QByteArray telegram()
    {
        m_pending = false;
        return Stx + m_card + Cr;
    }

    QByteArray m_card;
    qint64 m_requests = 0;
    bool m_pending = false;
};

// Reads command lines from standard input; "quit" ends the program, every
// other line gets the reply of handle().
void watchCommands(QSocketNotifier* notifier, std::function<QString(const QString&)> handle)
{
    pondra::sim::watchStdin(notifier, [handle](const QStringList& lines) {
        for (const QString& line : lines) {
            if (line.isEmpty())
                continue;
            if (line.compare(QLatin1String("quit"), Qt::CaseInsensitive) == 0) {
                say(QStringLiteral("ok quit"));
                QCoreApplication::quit();
                return;
            }
            say(handle(line));
        }
    });
}

int runTcp(QCoreApplication& app, const QString& portText, bool verbose)
{
    bool ok = false;
    const uint port = portText.toUInt(&ok);
    if (!ok || port > 65535)
        die(QStringLiteral("--tcp needs a port number (0 for any free port)"));
    TcpReader reader(verbose);
    QString error;
    if (!reader.listen(quint16(port), &error))
        die(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(error));
    say(QString::number(reader.port()));
    QSocketNotifier stdinNotifier(STDIN_FILENO, QSocketNotifier::Read);
    watchCommands(&stdinNotifier, [&](const QString& line) { return reader.command(line); });
    pondra::sim::quitOnSignals(&app);
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    pondra::sim::describe(parser, QStringLiteral("reader-sim"),
                          QStringLiteral("Office card reader simulator on a pseudo-terminal."));
    const pondra::sim::DeviceOptions device;
    const QCommandLineOption cardOpt(QStringLiteral("card"), QStringLiteral("Card lying on the reader at start."),
                                     QStringLiteral("HEX"));
    const QCommandLineOption tcpOpt(QStringLiteral("tcp"),
                                    QStringLiteral("Be the TCP card reader on 127.0.0.1:PORT instead (0: any port)."),
                                    QStringLiteral("PORT"));
    parser.addOptions({cardOpt, device.link, device.verbose, tcpOpt});
    parser.process(app);
    if (parser.isSet(tcpOpt))
        return runTcp(app, parser.value(tcpOpt), parser.isSet(device.verbose));

    Reader reader;
    QByteArray ignored;
    if (parser.isSet(cardOpt))
        reader.command(QStringLiteral("card ") + parser.value(cardOpt), &ignored);
    const bool verbose = parser.isSet(device.verbose);

    pondra::sim::Pty pty("reader-sim");
    const auto link = device.announce(pty, parser); // removed again when main() returns

    auto send = [&](const QByteArray& bytes) {
        if (bytes.isEmpty())
            return;
        if (verbose)
            std::fprintf(stderr, "< %s\n", bytes.toPercentEncoding().constData());
        pty.write(bytes);
    };

    QSocketNotifier lineNotifier(pty.master(), QSocketNotifier::Read);
    QObject::connect(&lineNotifier, &QSocketNotifier::activated, [&] {
        const QByteArray bytes = pty.readAvailable();
        if (verbose)
            std::fprintf(stderr, "> %s\n", bytes.toPercentEncoding().constData());
        send(reader.feed(bytes));
    });

    // Commands from standard input, one a line; its end leaves the reader running.
    QSocketNotifier stdinNotifier(STDIN_FILENO, QSocketNotifier::Read);
    watchCommands(&stdinNotifier, [&](const QString& line) {
        QByteArray bytes;
        const QString reply = reader.command(line, &bytes);
        send(bytes);
        return reply;
    });

    pondra::sim::quitOnSignals(&app);
    return app.exec();
}
