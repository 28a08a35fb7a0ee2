// CommPort on a TCP target: a terminal with Ethernet, here a loopback server.
#include "CommPort.h"
#include "Texts.h"
#include "TrafficLog.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

using namespace pondra;

namespace {

constexpr int WaitMs = 5000;

QByteArray allByteValues()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

// The terminal's side: a loopback server holding the one connection.
class Terminal
{
public:
    bool listen(quint16 port = 0) { return server.listen(QHostAddress::LocalHost, port); }
    quint16 port() const { return server.serverPort(); }
    QTcpSocket* waitForClient()
    {
        if (!client && !QTest::qWaitFor([&] { return server.hasPendingConnections(); }, WaitMs))
            return nullptr;
        if (!client)
            client = server.nextPendingConnection();
        return client;
    }
    QByteArray readAtLeast(qsizetype count)
    {
        (void)QTest::qWaitFor([&] {
            received += client->readAll();
            return received.size() >= count;
        }, WaitMs);
        return std::exchange(received, QByteArray());
    }

    QTcpServer server;
    QTcpSocket* client = nullptr;
    QByteArray received;
};

// A port whose received() handler collects everything that arrives.
class Link
{
public:
    Link()
        : events(&port, &CommPort::commEvent)
    {
        QObject::connect(&port, &CommPort::received, [this] { buffer += port.input().toLatin1(); });
    }
    bool open(quint16 tcpPort)
    {
        port.setTcpTarget(QStringLiteral("127.0.0.1"), tcpPort);
        return port.setPortOpen(true);
    }
    bool waitVanished()
    {
        return QTest::qWaitFor([&] { return !port.isPortOpen(); }, WaitMs) && events.contains({CommPort::EventDcb});
    }

    CommPort port;
    QSignalSpy events;
    QByteArray buffer;
};

// A port on loopback that never answers a connection: a listener whose
// backlog is full, so the system drops further connection requests.
class DeafListener
{
public:
    bool start()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_listener, 0) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        port = ntohs(address.sin_port);
        // Fill the backlog with connections nobody accepts.
        for (int i = 0; i < 4; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
            (void)::connect(fd, reinterpret_cast<sockaddr*>(&address), length);
            m_fillers.push_back(fd);
        }
        QTest::qWait(200);
        return true;
    }
    ~DeafListener()
    {
        for (int fd : m_fillers)
            ::close(fd);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    quint16 port = 0;

private:
    int m_listener = -1;
    std::vector<int> m_fillers;
};

} // namespace

class TestCommPortTcp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyByteBothWays();
    void peerClosesAndComesBack();
    void refused();
    void connectionThatNeverAnswers();
    void badTarget();
    void floodIsBounded();
    void peerThatTakesNothing();
    void emptyHostIsSerialAgain();
};

void TestCommPortTcp::initTestCase()
{
    TextLookup::instance().setUp(1, 0);
}

void TestCommPortTcp::everyByteBothWays()
{
    Terminal terminal;
    QVERIFY(terminal.listen());
    Link link;
    TrafficLog traffic;
    link.port.setTrafficLog(&traffic);
    QSignalSpy made(&link.port, &CommPort::connectionMade);
    QVERIFY2(link.open(terminal.port()), qPrintable(link.port.errorString()));
    QVERIFY(link.port.isPortOpen());
    QTcpSocket* client = terminal.waitForClient();
    QVERIFY(client);
    QTRY_VERIFY_WITH_TIMEOUT(!link.port.isConnecting(), WaitMs);
    QCOMPARE(made.size(), 1);

    const QByteArray all = allByteValues();
    QVERIFY(link.port.output(QString::fromLatin1(all)));
    QCOMPARE(terminal.readAtLeast(all.size()), all);

    client->write(all);
    QTRY_COMPARE_WITH_TIMEOUT(link.buffer.size(), all.size(), WaitMs);
    QCOMPARE(link.buffer, all);

    // The record holds the same bytes, each way.
    QByteArray sent;
    QByteArray received;
    for (const TrafficLog::Entry& e : traffic.entries())
        (e.direction == TrafficLog::Direction::ToDevice ? sent : received) += e.bytes;
    QCOMPARE(sent, all);
    QCOMPARE(received, all);
    QVERIFY(!link.events.contains({CommPort::EventDcb}));
}

void TestCommPortTcp::peerClosesAndComesBack()
{
    auto terminal = std::make_unique<Terminal>();
    QVERIFY(terminal->listen());
    const quint16 port = terminal->port();
    Link link;
    QVERIFY(link.open(port));
    QVERIFY(terminal->waitForClient());
    // Its last words before it hangs up still arrive.
    terminal->client->write("G,  12340\r\n");
    terminal->client->flush();
    terminal->client->disconnectFromHost();
    QVERIFY(link.waitVanished());
    QCOMPARE(link.events.count({CommPort::EventDcb}), 1); // said once, though the socket tells twice
    QCOMPARE(link.buffer, QByteArray("G,  12340\r\n"));
    const QString closed = link.port.failureText("Waage", tx(5633));
    QVERIFY2(closed.contains(QString("127.0.0.1:%1").arg(port)) && closed.contains(tx(5845)), qPrintable(closed));

    // The terminal is off: reopening fails as refused, as a vanished device again.
    terminal.reset();
    link.events.clear();
    if (link.port.setPortOpen(true))
        QVERIFY(link.waitVanished());
    QCOMPARE(link.port.errorString(), tx(5841));

    // Back on the same port: the same call opens it, and it carries bytes.
    terminal = std::make_unique<Terminal>();
    QVERIFY(terminal->listen(port));
    QVERIFY2(link.port.setPortOpen(true), qPrintable(link.port.errorString()));
    QVERIFY(terminal->waitForClient());
    QVERIFY(link.port.output("G"));
    QCOMPARE(terminal->readAtLeast(1), QByteArray("G"));
    link.buffer.clear();
    terminal->client->write("G,    500\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(link.buffer, QByteArray("G,    500\r\n"), WaitMs);
    QVERIFY(link.port.isPortOpen());
}

void TestCommPortTcp::refused()
{
    quint16 port = 0;
    {
        QTcpServer probe; // a port that was free a moment ago, nobody listening now
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    Link link;
    if (link.open(port))
        QVERIFY(link.waitVanished());
    QVERIFY(!link.port.isPortOpen());
    QCOMPARE(link.port.errorString(), tx(5841));
    const QString text = link.port.failureText("Waage");
    QCOMPARE(text, tx(5840).arg(QString("127.0.0.1:%1").arg(port), "Waage", tx(5841)));
    // Writing to it fails; nothing hangs.
    QVERIFY(!link.port.output("G"));
}

void TestCommPortTcp::connectionThatNeverAnswers()
{
    DeafListener deaf;
    QVERIFY(deaf.start());
    Link link;
    link.port.setConnectTimeout(700);
    // Opening returns at once: the connection is still on its way.
    QVERIFY(link.open(deaf.port));
    QVERIFY(link.port.isConnecting());
    QVERIFY(link.port.isPortOpen());
    QVERIFY(link.port.output("G")); // waits for the connection
    QVERIFY(link.waitVanished());
    QCOMPARE(link.port.errorString(), tx(5842).arg("0.7"));
    QVERIFY(link.port.failureText("Waage").contains(QString("127.0.0.1:%1").arg(deaf.port)));
    QVERIFY(!link.port.isConnecting());
}

void TestCommPortTcp::badTarget()
{
    Link link;
    link.port.setTcpTarget("127.0.0.1", 0);
    QVERIFY(!link.port.setPortOpen(true));
    QCOMPARE(link.port.errorString(), tx(5846).arg(0));
    // A name that no resolver knows: named as such, never a hang.
    link.port.setTcpTarget("no-such-terminal.invalid", 4001);
    if (link.port.setPortOpen(true))
        QVERIFY(link.waitVanished());
    QCOMPARE(link.port.errorString(), tx(5844));
    QVERIFY(link.port.failureText("Waage").contains("no-such-terminal.invalid:4001"));
}

void TestCommPortTcp::floodIsBounded()
{
    Terminal terminal;
    QVERIFY(terminal.listen());
    Link link;
    QVERIFY(link.open(terminal.port()));
    QTcpSocket* client = terminal.waitForClient();
    QVERIFY(client);
    // The peer keeps its send queue full, far beyond any terminal's rate.
    const QByteArray chunk(64 * 1024, 'F');
    qint64 sent = 0;
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        while (client->bytesToWrite() < 4 * chunk.size()) {
            client->write(chunk);
            sent += chunk.size();
        }
    });
    feeder.start(0);
    // Other events keep their turn while the flood comes in.
    int ticks = 0;
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&] { ++ticks; });
    other.start(20);
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(2500);
    feeder.stop();
    const qint64 seconds = clock.elapsed() / 1000 + 1;
    QVERIFY2(sent > 8 * CommPort::MaxTcpBytesPerSecond, qPrintable(QString::number(sent)));
    QVERIFY2(link.buffer.size() <= seconds * CommPort::MaxTcpBytesPerSecond,
             qPrintable(QString("%1 bytes taken in %2 s").arg(link.buffer.size()).arg(seconds)));
    QVERIFY(link.buffer.size() >= CommPort::MaxTcpBytesPerSecond); // it does take its share
    QVERIFY(link.events.contains({CommPort::EventRxOver}));
    QVERIFY2(ticks >= 25, qPrintable(QString::number(ticks)));
    QVERIFY(link.port.isPortOpen());
}

void TestCommPortTcp::peerThatTakesNothing()
{
    Terminal terminal;
    QVERIFY(terminal.listen());
    Link link;
    QVERIFY(link.open(terminal.port()));
    QVERIFY(terminal.waitForClient());
    QTRY_VERIFY_WITH_TIMEOUT(!link.port.isConnecting(), WaitMs);
    // The terminal reads nothing: writes are refused once the queue is full,
    // instead of piling up without end.
    const QString chunk(1024, u'P');
    bool refused = false;
    for (int i = 0; i < 100000 && !refused; ++i) {
        refused = !link.port.output(chunk);
        if (i % 64 == 0)
            QCoreApplication::processEvents();
    }
    QVERIFY(refused);
    QCOMPARE(link.port.errorString(), tx(4735));
}

void TestCommPortTcp::emptyHostIsSerialAgain()
{
    CommPort port;
    port.setTcpTarget("127.0.0.1", 4001);
    QVERIFY(port.isTcp());
    port.setTcpTarget(QString(), 0);
    QVERIFY(!port.isTcp());
    // Serial again: no port number is the serial port's own failure.
    QVERIFY(!port.setPortOpen(true));
    QCOMPARE(port.errorString(), tx(4749));
}

QTEST_GUILESS_MAIN(TestCommPortTcp)
#include "tst_commport_tcp.moc"
