// scale-sim as the real program: a client on its pseudo-terminal and one on
// its TCP port see the frames of each terminal profile byte for byte. The
// expected bytes are written out here from the wire formats of the
// profiles, not taken from the simulator.

#include "DeviceSimulator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int WaitMs = 3000;

// One end of a line to the terminal: its pseudo-terminal or a TCP client.
class Client
{
public:
    virtual ~Client() = default;
    virtual bool write(const QByteArray& bytes) = 0;
    // What arrives within ms.
    virtual QByteArray readSome(int ms) = 0;

    // Reads until done(all read so far) or WaitMs pass.
    QByteArray readUntil(const std::function<bool(const QByteArray&)>& done, int waitMs = WaitMs)
    {
        QByteArray all;
        QElapsedTimer clock;
        clock.start();
        while (!done(all) && clock.elapsed() < waitMs)
            all += readSome(int(qMax<qint64>(1, waitMs - clock.elapsed())));
        return all;
    }
    // Everything that arrives within ms; at least one look, even for ms = 0.
    QByteArray readFor(int ms)
    {
        QByteArray all;
        QElapsedTimer clock;
        clock.start();
        do
            all += readSome(int(qMax<qint64>(1, ms - clock.elapsed())));
        while (clock.elapsed() < ms);
        return all;
    }
    // The answer to request: as many bytes as expected has, or what came.
    QByteArray ask(const QByteArray& request, qsizetype expectedSize)
    {
        readSome(0); // nothing old in the way
        if (!write(request))
            return "(write failed)";
        return readUntil([&](const QByteArray& all) { return all.size() >= expectedSize; });
    }
};

class PtyClient : public Client
{
public:
    explicit PtyClient(const QString& device)
        : m_fd(::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
    }
    ~PtyClient() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    bool write(const QByteArray& bytes) override
    {
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    QByteArray readSome(int ms) override
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return {};
        char chunk[4096];
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        return n > 0 ? QByteArray(chunk, n) : QByteArray();
    }

private:
    int m_fd;
};

class TcpClient : public Client
{
public:
    explicit TcpClient(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(WaitMs);
    }
    bool isOpen() const { return socket.state() == QAbstractSocket::ConnectedState; }
    bool write(const QByteArray& bytes) override
    {
        const bool ok = socket.write(bytes) == bytes.size();
        socket.waitForBytesWritten(WaitMs);
        return ok;
    }
    QByteArray readSome(int ms) override
    {
        if (socket.bytesAvailable() == 0)
            socket.waitForReadyRead(ms);
        return socket.readAll();
    }
    // True once the simulator has closed this connection.
    bool closedByPeer(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < ms) {
            socket.waitForReadyRead(50);
            socket.readAll();
        }
        return socket.state() != QAbstractSocket::ConnectedState;
    }
    QTcpSocket socket;
};

// A scale-sim on a pseudo-terminal and on a free TCP port.
class Sim : public DeviceSimulator
{
public:
    Sim()
        : DeviceSimulator(QStringLiteral("scale-sim"))
    {
    }
    // The device line, then "tcp 127.0.0.1:N" (after "control ..." when asked).
    bool startTcp(const QStringList& args, bool control = false)
    {
        QStringList all = args;
        if (control)
            all << QStringLiteral("--control") << QStringLiteral("0");
        all << QStringLiteral("--tcp") << QStringLiteral("0");
        if (!start(all))
            return false;
        if (control) {
            controlLine = readLine();
            if (!controlLine.startsWith(QLatin1String("control 127.0.0.1:")))
                return false;
        }
        const QString tcp = readLine();
        static const QRegularExpression line(QStringLiteral("^tcp 127\\.0\\.0\\.1:(\\d+)$"));
        const QRegularExpressionMatch m = line.match(tcp);
        port = m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
        return port != 0;
    }
    // Runs commands, each must answer "ok ...".
    QString setUp(const QStringList& commands)
    {
        for (const QString& c : commands) {
            const QString reply = command(c);
            if (!reply.startsWith(QLatin1String("ok")))
                return c + QStringLiteral(" -> ") + reply;
        }
        return QString();
    }
    QString controlLine;
    quint16 port = 0;
};

// A Toledo frame STX SWA SWB SWC weight tare CR CHK, its checksum the two's
// complement of the 7-bit sum of STX to CR.
QByteArray toledo(char swa, char swb, const QByteArray& weight, const QByteArray& tare)
{
    QByteArray frame = QByteArray(1, '\x02') + swa + swb + ' ' + weight + tare + '\r';
    int sum = 0;
    for (const char c : frame)
        sum += uchar(c);
    return frame + char(-sum & 0x7F);
}

// The state file of one test, so alibi numbers start where the test says.
QString stateFile(const QTemporaryDir& dir, const char* name)
{
    return dir.filePath(QString::fromLatin1(name) + QStringLiteral(".state"));
}

} // namespace

class TestScaleSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startupLines();
    void polledFrames_data();
    void polledFrames();
    void streamedFrames_data();
    void streamedFrames();
    void toledoWrongChecksum();
    void streamRate();
    void alibiNumbering();
    void profileAtRunTime();
    void tcpReconnect();
    void secondTcpClientReplacesFirst();
    void faultsOnTcp();

private:
    QTemporaryDir m_dir;
};

void TestScaleSim::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QFile::exists(qEnvironmentVariable("PONDRA_BUILD_DIR") + "/tools/scale-sim/scale-sim"));
}

void TestScaleSim::startupLines()
{
    Sim sim;
    QVERIFY(sim.startTcp({"--state", stateFile(m_dir, "startup")}, true));
    QVERIFY(sim.device.startsWith("/dev/pts/"));
    QVERIFY(sim.controlLine.startsWith("control 127.0.0.1:"));
    QVERIFY(sim.port != 0);
    // The control port takes the same commands as standard input.
    QTcpSocket control;
    control.connectToHost(QHostAddress::LocalHost, quint16(sim.controlLine.section(':', 1).toUInt()));
    QVERIFY(control.waitForConnected(WaitMs));
    control.write("profile sics\n");
    QVERIFY(control.waitForReadyRead(WaitMs));
    QCOMPARE(control.readLine(), QByteArray("ok profile sics\n"));
    TcpClient tcp(sim.port);
    QVERIFY(tcp.isOpen());
    QCOMPARE(tcp.ask("SI\r\n", 19), QByteArray("S S          0 kg\r\n"));

    // Both ways of naming a dialect, and both together refused.
    Sim both;
    QVERIFY(!both.start({"--dialect", "2", "--profile", "dialect2", "--state", stateFile(m_dir, "startup")}));
    Sim unknown;
    QVERIFY(!unknown.start({"--profile", "nonesuch", "--state", stateFile(m_dir, "startup")}));
}

// Every polled profile: the request on the pseudo-terminal and on TCP, the
// same answer on both, byte for byte.
void TestScaleSim::polledFrames_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");

    const QStringList w12340{"w 12340"};
    // The two dialects of old, now also on TCP.
    QTest::newRow("dialect1 G") << "dialect1" << w12340 << QByteArray("G") << QByteArray("G,12340\r\n");
    QTest::newRow("dialect2 READ") << "dialect2" << w12340 << QByteArray("READ\r\n")
                                   << QByteArray("ST,GS,   12.340kg\r\n");

    // SMA: LF, status, range, gross/net, motion, reserved, weight in 10, unit in 3, CR.
    const QByteArray sma("\nW\r");
    QTest::newRow("sma kg") << "sma" << w12340 << sma << QByteArray("\n 1G       12340kg \r");
    QTest::newRow("sma centre of zero") << "sma" << QStringList{"w 0"} << sma << QByteArray("\nZ1G           0kg \r");
    QTest::newRow("sma tonnes") << "sma" << QStringList{"w 12340", "unit t"} << sma
                                << QByteArray("\n 1G      12.340t  \r");
    QTest::newRow("sma negative") << "sma" << QStringList{"w -12340", "unit t"} << sma
                                  << QByteArray("\n 1G     -12.340t  \r");
    QTest::newRow("sma motion") << "sma" << QStringList{"w 12340", "motion on"} << sma
                                << QByteArray("\n 1GM      12340kg \r");
    QTest::newRow("sma over") << "sma" << QStringList{"w 12340", "over on"} << sma
                              << QByteArray("\nO1G       12340kg \r");
    QTest::newRow("sma under") << "sma" << QStringList{"w -20", "under on"} << sma
                               << QByteArray("\nU1G         -20kg \r");
    QTest::newRow("sma error") << "sma" << QStringList{"w 12340", "error on"} << sma
                               << QByteArray("\nE1G       12340kg \r");
    QTest::newRow("sma net") << "sma" << QStringList{"w 12340", "tare 2340", "net on"} << sma
                             << QByteArray("\nT1N       10000kg \r");
    // 1000 kg = 2204.62 lb
    QTest::newRow("sma pounds") << "sma" << QStringList{"w 1000", "unit lb"} << sma
                                << QByteArray("\n 1G        2205lb \r");
    QTest::newRow("sma pounds one decimal") << "sma" << QStringList{"w 1000", "unit lb", "decimals 1"} << sma
                                            << QByteArray("\n 1G      2204.6lb \r");
    QTest::newRow("sma grams") << "sma" << QStringList{"w 12", "unit g"} << sma
                               << QByteArray("\n 1G       12000g  \r");
    QTest::newRow("sma kg two decimals") << "sma" << QStringList{"w 7", "decimals 2"} << sma
                                         << QByteArray("\n 1G        7.00kg \r");
    QTest::newRow("sma unknown command") << "sma" << w12340 << QByteArray("\nX\r") << QByteArray("\n?\r");
    // The first 9 of the 18 characters between LF and CR.
    QTest::newRow("sma damaged") << "sma" << QStringList{"w 12340", "badsum on"} << sma
                                 << QByteArray("\n 1G      \r");

    // MT-SICS: S, status S/D, weight in 10 after a blank, blank, unit.
    const QByteArray si("SI\r\n");
    QTest::newRow("sics stable") << "sics" << QStringList{"w 100", "decimals 2"} << si
                                 << QByteArray("S S     100.00 kg\r\n");
    QTest::newRow("sics dynamic") << "sics" << QStringList{"w 12340", "motion on"} << si
                                  << QByteArray("S D      12340 kg\r\n");
    QTest::newRow("sics negative tonnes") << "sics" << QStringList{"w -120", "unit t"} << si
                                          << QByteArray("S S     -0.120 t\r\n");
    QTest::newRow("sics net") << "sics" << QStringList{"w 12340", "tare 340", "net on"} << si
                              << QByteArray("S S      12000 kg\r\n");
    QTest::newRow("sics over") << "sics" << QStringList{"w 12340", "over on"} << si << QByteArray("S +\r\n");
    QTest::newRow("sics under") << "sics" << QStringList{"under on"} << si << QByteArray("S -\r\n");
    QTest::newRow("sics busy") << "sics" << QStringList{"busy on"} << si << QByteArray("S I\r\n");
    QTest::newRow("sics error") << "sics" << QStringList{"error on"} << si << QByteArray("ES\r\n");
    QTest::newRow("sics unknown command") << "sics" << w12340 << QByteArray("XY\r\n") << QByteArray("ES\r\n");
    QTest::newRow("sics damaged") << "sics" << QStringList{"w 12340", "badsum on"} << si
                                  << QByteArray("S S     \r\n");

    // Alibi store: the live weight as an ST,GS line; storing below.
    const QByteArray rw("RW\r\n");
    QTest::newRow("alibi live") << "alibi" << w12340 << rw << QByteArray("ST,GS,+0012340,kg\r\n");
    QTest::newRow("alibi live motion") << "alibi" << QStringList{"w 12340", "motion on"} << rw
                                       << QByteArray("US,GS,+0012340,kg\r\n");
    QTest::newRow("alibi live tonnes") << "alibi" << QStringList{"w 12340", "unit t"} << rw
                                       << QByteArray("ST,GS,+012.340,t \r\n");
    QTest::newRow("alibi store") << "alibi" << QStringList{"w 12340", "alibi 16"} << QByteArray("PID\r\n")
                                 << QByteArray("ST,GS,     12340kg,PT         0kg,00001-000017\r\n");
    QTest::newRow("alibi store net") << "alibi" << QStringList{"w 12340", "tare 2340", "net on", "alibi 4"}
                                     << QByteArray("PID\r\n")
                                     << QByteArray("ST,NT,     10000kg,PT      2340kg,00001-000005\r\n");
    QTest::newRow("alibi store negative") << "alibi" << QStringList{"w -120", "alibi 0"} << QByteArray("PID\r\n")
                                          << QByteArray("ST,GS,      -120kg,PT         0kg,00001-000001\r\n");
    QTest::newRow("alibi refused unstable") << "alibi" << QStringList{"motion on"} << QByteArray("PID\r\n")
                                            << QByteArray("US,GS,NO\r\n");
    QTest::newRow("alibi refused over") << "alibi" << QStringList{"over on", "motion on"} << QByteArray("PID\r\n")
                                        << QByteArray("OL,GS,NO\r\n");
    QTest::newRow("alibi refused under") << "alibi" << QStringList{"under on"} << QByteArray("PID\r\n")
                                         << QByteArray("UL,GS,NO\r\n");
    QTest::newRow("alibi damaged") << "alibi" << QStringList{"w 12340", "badsum on"} << rw
                                   << QByteArray("ST,GS,+0\r\n");
}

void TestScaleSim::polledFrames()
{
    QFETCH(QString, profile);
    QFETCH(QStringList, commands);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);

    Sim sim;
    QVERIFY(sim.startTcp({"--profile", profile, "--state", stateFile(m_dir, "polled")}));
    const QString failed = sim.setUp(commands);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // Storage takes a number each time: both lines start from the same one.
    const bool stores = request == "PID\r\n" && expected.startsWith("ST,");
    PtyClient pty(sim.device);
    QVERIFY(pty.isOpen());
    QCOMPARE(pty.ask(request, expected.size()), expected);
    TcpClient tcp(sim.port);
    QVERIFY(tcp.isOpen());
    if (stores) {
        const QString alibi = commands.filter(QRegularExpression("^alibi ")).value(0);
        QVERIFY(sim.command(alibi).startsWith("ok"));
    }
    QCOMPARE(tcp.ask(request, expected.size()), expected);
    // Nothing more than the one answer came on either line.
    QCOMPARE(pty.readFor(100), QByteArray());
    QCOMPARE(tcp.readFor(0), QByteArray());
}

// The streaming profiles send on their own, to both lines.
void TestScaleSim::streamedFrames_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QByteArray>("expected");

    // Hand-computed once: the sum of STX to CR is 723, -723 & 0x7F = 45 ('-').
    QTest::newRow("toledo kg") << "toledo" << QStringList{"w 12340"} << QByteArray("\x02*0 012340000000\r-");
    // SWA: bit 5, increment x1 (bit 3), decimal point code; SWB: bit 5, kg (bit 4), ...
    QTest::newRow("toledo motion") << "toledo" << QStringList{"w 12340", "motion on"}
                                   << toledo(0x2A, 0x38, "012340", "000000");
    QTest::newRow("toledo negative") << "toledo" << QStringList{"w -120"} << toledo(0x2A, 0x32, "000120", "000000");
    QTest::newRow("toledo over") << "toledo" << QStringList{"w 12340", "over on"}
                                 << toledo(0x2A, 0x34, "012340", "000000");
    QTest::newRow("toledo under") << "toledo" << QStringList{"w -5", "under on"}
                                  << toledo(0x2A, 0x36, "000005", "000000");
    QTest::newRow("toledo net") << "toledo" << QStringList{"w 12340", "tare 2340", "net on"}
                                << toledo(0x2A, 0x31, "010000", "002340");
    QTest::newRow("toledo one decimal") << "toledo" << QStringList{"w 12340", "decimals 1"}
                                        << toledo(0x2B, 0x30, "123400", "000000");
    QTest::newRow("toledo tens") << "toledo" << QStringList{"w 12340", "decimals -1"}
                                 << toledo(0x29, 0x30, "001234", "000000");
    QTest::newRow("toledo pounds") << "toledo" << QStringList{"w 1000", "unit lb"}
                                   << toledo(0x2A, 0x20, "002205", "000000");

    QTest::newRow("stgs kg") << "stgs" << QStringList{"w 12340"} << QByteArray("ST,GS,+0012340,kg\r\n");
    QTest::newRow("stgs tonnes") << "stgs" << QStringList{"w 12340", "unit t"} << QByteArray("ST,GS,+012.340,t \r\n");
    QTest::newRow("stgs grams") << "stgs" << QStringList{"w 12", "unit g"} << QByteArray("ST,GS,+0012000,g \r\n");
    QTest::newRow("stgs negative") << "stgs" << QStringList{"w -120"} << QByteArray("ST,GS,-0000120,kg\r\n");
    QTest::newRow("stgs motion") << "stgs" << QStringList{"w 12340", "motion on"}
                                 << QByteArray("US,GS,+0012340,kg\r\n");
    QTest::newRow("stgs over") << "stgs" << QStringList{"w 12340", "over on"} << QByteArray("OL,GS,+0012340,kg\r\n");
    QTest::newRow("stgs under") << "stgs" << QStringList{"w -20", "under on"} << QByteArray("UL,GS,-0000020,kg\r\n");
    QTest::newRow("stgs net") << "stgs" << QStringList{"w 12340", "tare 2340", "net on"}
                              << QByteArray("ST,NT,+0010000,kg\r\n");
    QTest::newRow("stgs damaged") << "stgs" << QStringList{"w 12340", "badsum on"} << QByteArray("ST,GS,+0\r\n");
}

void TestScaleSim::streamedFrames()
{
    QFETCH(QString, profile);
    QFETCH(QStringList, commands);
    QFETCH(QByteArray, expected);

    Sim sim;
    QVERIFY(sim.startTcp({"--profile", profile, "--state", stateFile(m_dir, "streamed")}));
    const QString failed = sim.setUp(commands);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    PtyClient pty(sim.device);
    QVERIFY(pty.isOpen());
    TcpClient tcp(sim.port);
    QVERIFY(tcp.isOpen());
    // Frames from before the commands may still be on their way: wait for
    // three in a row that are all the expected one.
    const QByteArray three = expected + expected + expected;
    for (Client* line : {static_cast<Client*>(&pty), static_cast<Client*>(&tcp)}) {
        const QByteArray seen = line->readUntil([&](const QByteArray& all) { return all.endsWith(three); });
        QVERIFY2(seen.endsWith(three), seen.right(3 * expected.size()).toPercentEncoding().constData());
    }
}

// badsum on Toledo: the frame as ever, only its checksum wrong.
void TestScaleSim::toledoWrongChecksum()
{
    Sim sim;
    QVERIFY(sim.startTcp({"--profile", "toledo", "--weight", "12340", "--state", stateFile(m_dir, "badsum")}));
    QCOMPARE(sim.command("badsum on"), QStringLiteral("ok badsum on"));
    const QByteArray good = toledo(0x2A, 0x30, "012340", "000000");
    const QByteArray head = good.left(good.size() - 1);
    TcpClient tcp(sim.port);
    QVERIFY(tcp.isOpen());
    // Three whole frames after the switch: each with the head and a wrong last byte.
    const QByteArray seen = tcp.readUntil([&](const QByteArray& all) { return all.count(head) >= 4; });
    QVERIFY(seen.count(head) >= 4);
    for (qsizetype at = seen.indexOf(head); at >= 0 && at + good.size() <= seen.size();
         at = seen.indexOf(head, at + 1)) {
        QCOMPARE(seen.mid(at, head.size()), head);
        QVERIFY(seen.at(at + head.size()) != good.back());
    }
    QCOMPARE(sim.command("badsum off"), QStringLiteral("ok badsum off"));
    QVERIFY(tcp.readUntil([&](const QByteArray& all) { return all.endsWith(good + good); }).endsWith(good + good));
}

void TestScaleSim::streamRate()
{
    Sim sim;
    QVERIFY(sim.startTcp({"--profile", "stgs", "--weight", "500", "--state", stateFile(m_dir, "rate")}));
    PtyClient pty(sim.device);
    QVERIFY(pty.isOpen());
    TcpClient tcp(sim.port);
    QVERIFY(tcp.isOpen());
    const QByteArray frame("ST,GS,+0000500,kg\r\n");
    // Loose bounds: the rate is right in kind, not to the millisecond.
    struct Case
    {
        const char* command;
        int least;
        int most;
    };
    for (const Case& c : {Case{nullptr, 6, 14}, Case{"rate 20", 13, 27}, Case{"rate 2", 1, 4}}) {
        if (c.command)
            QCOMPARE(sim.command(c.command), QStringLiteral("ok ") + c.command);
        pty.readFor(600); // frames of the rate before
        tcp.readFor(0);
        const QByteArray onPty = pty.readFor(1000);
        const QByteArray onTcp = tcp.readFor(0);
        const int frames = int(onPty.count(frame));
        QVERIFY2(frames >= c.least && frames <= c.most, qPrintable(QString::number(frames)));
        QCOMPARE(onPty.size(), frames * frame.size()); // whole frames only
        QVERIFY2(qAbs(int(onTcp.count(frame)) - frames) <= 2, qPrintable(QString::number(onTcp.count(frame))));
    }
    QCOMPARE(sim.command("rate 0"), QStringLiteral("ok rate 0"));
    pty.readFor(300);
    tcp.readFor(0);
    QCOMPARE(pty.readFor(700), QByteArray());
    QCOMPARE(tcp.readFor(0), QByteArray());

    // Switched off it streams nothing, and starts again when on.
    QCOMPARE(sim.command("rate 10"), QStringLiteral("ok rate 10"));
    QCOMPARE(sim.command("off"), QStringLiteral("ok off"));
    pty.readFor(300);
    QCOMPARE(pty.readFor(500), QByteArray());
    QCOMPARE(sim.command("on"), QStringLiteral("ok on"));
    QVERIFY(pty.readUntil([&](const QByteArray& all) { return all.contains(frame); }).contains(frame));

    // A frame nobody reads is gone: a client that has not read for seconds
    // gets the present weight at once, not seconds of old frames.
    QCOMPARE(sim.command("w 800"), QStringLiteral("ok w 800"));
    pty.readFor(200);
    QTest::qWait(3000); // 30 frames nobody reads
    const QByteArray backlog = pty.readFor(50);
    QVERIFY2(backlog.count(frame.right(2)) <= 5, qPrintable(QString::number(backlog.count(frame.right(2)))));
    QVERIFY(backlog.endsWith("ST,GS,+0000800,kg\r\n"));
}

// Every stored weighing takes the next number, a refusal none, and the
// numbers go on after a restart (state file).
void TestScaleSim::alibiNumbering()
{
    const QString state = stateFile(m_dir, "alibi");
    const QByteArray stored16("ST,GS,     12340kg,PT         0kg,00001-000016\r\n");
    {
        Sim sim;
        QVERIFY(sim.startTcp({"--profile", "alibi", "--weight", "12340", "--state", state}));
        QCOMPARE(sim.command("alibi 15"), QStringLiteral("ok alibi 15"));
        PtyClient pty(sim.device);
        TcpClient tcp(sim.port);
        QCOMPARE(pty.ask("PID\r\n", stored16.size()), stored16);
        QCOMPARE(sim.command("motion on"), QStringLiteral("ok motion on"));
        QCOMPARE(tcp.ask("PID\r\n", 10), QByteArray("US,GS,NO\r\n"));
        QCOMPARE(sim.command("motion off"), QStringLiteral("ok motion off"));
        QCOMPARE(sim.command("w 8000"), QStringLiteral("ok w 8000"));
        QCOMPARE(tcp.ask("PID\r\n", stored16.size()), QByteArray("ST,GS,      8000kg,PT         0kg,00001-000017\r\n"));
        QVERIFY(sim.command("status").contains(" alibi=17 "));
        // The pseudo-terminal and TCP each keep their own half line.
        QVERIFY(pty.write("PI"));
        QVERIFY(tcp.write("R"));
        QTest::qWait(100);
        QVERIFY(tcp.write("W\r\n"));
        QCOMPARE(tcp.readUntil([](const QByteArray& a) { return a.endsWith("\r\n"); }),
                 QByteArray("ST,GS,+0008000,kg\r\n"));
        QCOMPARE(pty.ask("D\r\n", stored16.size()), QByteArray("ST,GS,      8000kg,PT         0kg,00001-000018\r\n"));
        QCOMPARE(sim.command("quit"), QStringLiteral("ok quit"));
    }
    Sim again;
    QVERIFY(again.startTcp({"--profile", "alibi", "--weight", "8000", "--state", state}));
    PtyClient pty(again.device);
    QCOMPARE(pty.ask("PID\r\n", stored16.size()), QByteArray("ST,GS,      8000kg,PT         0kg,00001-000019\r\n"));
    // The old faults work on the new store: truncate keeps the head, answer is sent once.
    QCOMPARE(again.command("truncate on"), QStringLiteral("ok truncate on"));
    QCOMPARE(pty.ask("PID\r\n", 4), QByteArray("ST\r\n"));
    QCOMPARE(again.command("truncate off"), QStringLiteral("ok truncate off"));
    QCOMPARE(again.command("answer ST,GS,broken"), QStringLiteral("ok answer ST,GS,broken"));
    QCOMPARE(pty.ask("PID\r\n", 14), QByteArray("ST,GS,broken\r\n"));
    QVERIFY(again.command("status").contains(" alibi=20 "));
}

// "profile NAME" switches at run time; what a profile cannot show is refused.
void TestScaleSim::profileAtRunTime()
{
    Sim sim;
    QVERIFY(sim.startTcp({"--dialect", "2", "--weight", "12340", "--state", stateFile(m_dir, "switch")}));
    PtyClient pty(sim.device);
    QVERIFY(pty.isOpen());
    QCOMPARE(pty.ask("READ\r\n", 19), QByteArray("ST,GS,   12.340kg\r\n"));
    QVERIFY(sim.command("status").contains(" dialect=2 "));

    QCOMPARE(sim.command("profile sma"), QStringLiteral("ok profile sma"));
    QCOMPARE(pty.ask("\nW\r", 20), QByteArray("\n 1G       12340kg \r"));
    QCOMPARE(pty.ask("READ\r\n", 3), QByteArray("\n?\r")); // an SMA terminal does not know READ
    QCOMPARE(sim.command("unit t"), QStringLiteral("ok unit t"));

    // Toledo shows kg or lb only: the tonnes fall back to kilograms.
    QCOMPARE(sim.command("profile toledo"), QStringLiteral("ok profile toledo"));
    QVERIFY(sim.command("unit t").startsWith("error"));
    QVERIFY(sim.command("decimals 6").startsWith("error"));
    const QByteArray frame = toledo(0x2A, 0x30, "012340", "000000");
    QVERIFY(pty.readUntil([&](const QByteArray& a) { return a.endsWith(frame + frame); }).endsWith(frame + frame));

    QCOMPARE(sim.command("profile stgs"), QStringLiteral("ok profile stgs"));
    QVERIFY(sim.command("unit lb").startsWith("error"));
    QVERIFY(sim.command("decimals -1").startsWith("error"));
    QCOMPARE(sim.command("profile dialect1"), QStringLiteral("ok profile dialect1"));
    pty.readFor(200); // the stream has stopped
    QCOMPARE(pty.readFor(300), QByteArray());
    QCOMPARE(pty.ask("G", 9), QByteArray("G,12340\r\n"));
    QVERIFY(sim.command("decimals 2").startsWith("error"));
    QVERIFY(sim.command("profile nonesuch").startsWith("error"));
    QVERIFY(sim.command("motion maybe").startsWith("error"));
    QVERIFY(sim.command("rate -1").startsWith("error"));
    QVERIFY(sim.command("status").contains(" dialect=1 "));
}

// A client that goes and comes back is served again; the pseudo-terminal
// works all along.
void TestScaleSim::tcpReconnect()
{
    Sim sim;
    QVERIFY(sim.startTcp({"--profile", "sics", "--weight", "300", "--state", stateFile(m_dir, "reconnect")}));
    const QByteArray answer("S S        300 kg\r\n");
    PtyClient pty(sim.device);
    for (int round = 0; round < 3; ++round) {
        auto tcp = std::make_unique<TcpClient>(sim.port);
        QVERIFY(tcp->isOpen());
        QVERIFY(tcp->write("S")); // half a request, lost with the connection
        QCOMPARE(pty.ask("SI\r\n", answer.size()), answer);
        if (round == 1) {
            // Gone in the middle of a delayed answer: nothing is sent to the next one.
            QCOMPARE(sim.command("delay 300"), QStringLiteral("ok delay 300"));
            QVERIFY(tcp->write("I\r\n"));
            QTest::qWait(50);
            tcp.reset();
            auto next = std::make_unique<TcpClient>(sim.port);
            QCOMPARE(next->readFor(500), QByteArray());
            QCOMPARE(sim.command("delay 0"), QStringLiteral("ok delay 0"));
            continue;
        }
        tcp->socket.disconnectFromHost();
        tcp.reset();
        TcpClient again(sim.port);
        QVERIFY(again.isOpen());
        QCOMPARE(again.ask("SI\r\n", answer.size()), answer); // no "S" left from before
    }
    QVERIFY(sim.command("status").contains(" connections="));
}

// One client at a time: a second one takes the line, the first is closed.
void TestScaleSim::secondTcpClientReplacesFirst()
{
    Sim sim;
    QVERIFY(sim.startTcp({"--profile", "stgs", "--weight", "40", "--state", stateFile(m_dir, "second")}));
    const QByteArray frame("ST,GS,+0000040,kg\r\n");
    TcpClient first(sim.port);
    QVERIFY(first.isOpen());
    QVERIFY(first.readUntil([&](const QByteArray& a) { return a.contains(frame); }).contains(frame));
    TcpClient second(sim.port);
    QVERIFY(second.isOpen());
    QVERIFY(first.closedByPeer(WaitMs));
    QVERIFY(second.readUntil([&](const QByteArray& a) { return a.contains(frame); }).contains(frame));
    QVERIFY(sim.command("status").contains(" tcp=connected connections=2"));
    // hangup closes the client as a lost network would.
    QCOMPARE(sim.command("hangup"), QStringLiteral("ok hangup"));
    QVERIFY(second.closedByPeer(WaitMs));
    QCOMPARE(sim.command("hangup"), QStringLiteral("error no tcp client"));
    QVERIFY(sim.command("status").contains(" tcp=none "));
}

// The faults of old on a TCP line: drop, garble, off, unplug (the pseudo-
// terminal only).
void TestScaleSim::faultsOnTcp()
{
    Sim sim;
    QVERIFY(sim.startTcp({"--profile", "sma", "--weight", "5", "--state", stateFile(m_dir, "faults")}));
    TcpClient tcp(sim.port);
    QVERIFY(tcp.isOpen());
    const QByteArray frame("\n 1G           5kg \r");
    QCOMPARE(sim.command("drop 2"), QStringLiteral("ok drop 2"));
    QCOMPARE(tcp.ask("\nW\r", frame.size()), frame);
    QCOMPARE(tcp.ask("\nW\r", frame.size()), QByteArray()); // the second is lost
    QCOMPARE(tcp.ask("\nW\r", frame.size()), frame);
    QCOMPARE(sim.command("drop 0"), QStringLiteral("ok drop 0"));

    QCOMPARE(sim.command("garble on"), QStringLiteral("ok garble on"));
    const QByteArray garbled = tcp.ask("\nW\r", frame.size());
    QCOMPARE(garbled.size(), frame.size());
    for (qsizetype i = 0; i < frame.size(); ++i) {
        const char want = frame.at(i) == '\n' || frame.at(i) == '\r' ? frame.at(i) : char(uchar(frame.at(i)) | 0x80);
        QCOMPARE(garbled.at(i), want);
    }
    QCOMPARE(sim.command("garble off"), QStringLiteral("ok garble off"));

    QCOMPARE(sim.command("off"), QStringLiteral("ok off"));
    QCOMPARE(tcp.ask("\nW\r", frame.size()), QByteArray());
    QCOMPARE(sim.command("on"), QStringLiteral("ok on"));

    QCOMPARE(sim.command("unplug"), QStringLiteral("ok unplug"));
    QCOMPARE(tcp.ask("\nW\r", frame.size()), frame);
    const QString plugged = sim.command("plug");
    QVERIFY(plugged.startsWith("device /dev/pts/"));
    QVERIFY(sim.readLine().startsWith("ok plug /dev/pts/"));
    PtyClient pty(plugged.mid(7));
    QVERIFY(pty.isOpen());
    QCOMPARE(pty.ask("\nW\r", frame.size()), frame);
    QCOMPARE(tcp.ask("\nW\r", frame.size()), frame);
}

QTEST_GUILESS_MAIN(TestScaleSim)
#include "tst_scalesim.moc"
