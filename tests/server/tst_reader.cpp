// The card-reader link against a reader on loopback TCP (a plain socket in
// this test plays the device), pass by pass: telegrams, acknowledgements,
// status requests, supervision, tiles.
#include "ReaderLink.h"
#include "ReaderTiles.h"
#include "TerminalProtocol.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWidget>
#include <QtTest>

using namespace pondra;

namespace {

const QByteArray Stx(1, '\x02');
const QByteArray Cr(1, '\r');
// Built from the two constants above, so it must stay below them: globals in one source file are
// initialized in the order they are written.
const QByteArray Gr = Stx + "GR" + Cr;

// The reader device: accepts one connection and records what arrives.
struct Device
{
    QTcpServer server;
    // Owned by the server, which deletes its accepted sockets with itself. A test may therefore
    // set this to null to await another connection without leaking the old socket.
    QTcpSocket* peer = nullptr;
    QByteArray received;

    // Port 0 lets the system choose a free port, so parallel runs do not collide; the tests read
    // the number back with serverPort().
    bool listen() { return server.listen(QHostAddress::LocalHost, 0); }
    // Link and device live in the same thread, so waiting has to keep the event loop running for
    // both. With a peer already present this returns at once; to accept a new connection, peer has
    // to be null beforehand.
    bool waitForPeer()
    {
        if (!QTest::qWaitFor([&] { return server.hasPendingConnections() || peer; }, 5000))
            return false;
        if (!peer) {
            peer = server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, [this] { received += peer->readAll(); });
        }
        return true;
    }
    void send(const QByteArray& bytes)
    {
        peer->write(bytes);
        // Hands the bytes to the system straight away instead of on the next turn of the event
        // loop.
        peer->flush();
    }
    // Waits until bytes arrived (or the time is up) and takes them.
    QByteArray take(int ms = 2000, const QByteArray& until = QByteArray())
    {
        // With an empty until the condition never holds and the full time passes, which is how the
        // tests show that nothing was sent. With a pattern it ends as soon as that has arrived,
        // and surplus bytes received by then are returned too, so an exact comparison notices
        // them.
        const bool arrived = QTest::qWaitFor([&] { return !until.isEmpty() && received.contains(until); }, ms);
        Q_UNUSED(arrived) // the caller compares what came
        const QByteArray r = received;
        received.clear();
        return r;
    }
};

} // namespace

// Each test builds its own link, and its own device where it needs one, so no connection or
// request state carries over from one to the next.
class TestReader : public QObject
{
    Q_OBJECT

private slots:
    void tilePlacement_data();
    void tilePlacement();
    void telegrams_data();
    void telegrams();
    void silentReaderIsDroppedAndReconnected();
    void refusedConnectionStaysYellow();
    void connectTimeOut();
    void confirmationAndClosing();
    void tileClick();

private:
    bool connectLink(ReaderLink& link, Device& device);
};

// Leaves slot 1 connected and the device's buffer empty. The device listens first because
// loadTerminal() starts connecting at once, as the tile status right after it shows.
bool TestReader::connectLink(ReaderLink& link, Device& device)
{
    if (!device.listen())
        return false;
    link.loadTerminal(1, "Reader 1", "127.0.0.1", device.server.serverPort(), true);
    if (link.tileStatus(1) != ReaderStatus::Connecting || !device.waitForPeer())
        return false;
    // The device can accept before the link has handled its own connected signal, so the link's
    // side is awaited separately.
    if (!QTest::qWaitFor([&] { return link.isConnected(1); }, 5000))
        return false;
    return device.take(2000, Gr) == Gr; // the status request right after connecting
}

void TestReader::tilePlacement_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<QPoint>("twips");
    // Five tiles to a row, 1100 twips apart: slot 5 lies at 100 + 4 * 1100 = 4500. Slot 12 is
    // second in the third row, hence 1200. The rows start at 700, 1400 and 1900, so their spacing
    // is not even. Slots 0 and 16 lie outside the grid and fall back to (0, 700).
    QTest::newRow("1") << 1 << QPoint(100, 700);
    QTest::newRow("5") << 5 << QPoint(4500, 700);
    QTest::newRow("6") << 6 << QPoint(100, 1400);
    QTest::newRow("12") << 12 << QPoint(1200, 1900);
    QTest::newRow("15") << 15 << QPoint(4500, 1900);
    QTest::newRow("16") << 16 << QPoint(0, 700);
    QTest::newRow("0") << 0 << QPoint(0, 700);
}

void TestReader::tilePlacement()
{
    QFETCH(int, slot);
    QFETCH(QPoint, twips);
    QCOMPARE(ReaderLink::tilePosition(slot), twips);
}

void TestReader::telegrams_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QStringList>("handed");   // telegrams handed to the card acceptance, per pass
    QTest::addColumn<QStringList>("messages"); // message lines
    QTest::addColumn<int>("acks");
    QTest::addColumn<int>("stermAfter");       // with one status request outstanding before

    // Handed telegrams keep their STX and CR, while the message line drops both and puts R: in
    // front. An answer beginning with ROM settles the outstanding status request, so the count
    // goes from 1 to 0.
    QTest::newRow("ROM answer") << Stx + "ROM01" + Cr << QStringList{Stx + "ROM01\r"} << QStringList{"R:ROM01"}
                                << 1 << 0;
    // A bare N is shown but neither handed on nor acknowledged, and it leaves the status request
    // open.
    QTest::newRow("nothing to report") << Stx + "N" + Cr << QStringList{} << QStringList{"R:N"} << 0 << 1;
    QTest::newRow("card") << Stx + "FC12ID3456" + Cr << QStringList{Stx + "FC12ID3456\r"}
                          << QStringList{"R:FC12ID3456"} << 1 << 1;
    QTest::newRow("two in one receive")
        << Stx + "FC1ID2" + Cr + Stx + "FC3ID4" + Cr << QStringList{Stx + "FC1ID2\r", Stx + "FC3ID4\r"}
        << QStringList{"R:FC1ID2", "R:FC3ID4"} << 2 << 1;
    QTest::newRow("ROM with fields") << Stx + "ROM,1,2" + Cr << QStringList{Stx + "ROM,1,2\r"}
                                     << QStringList{"R:ROM,1,2"} << 1 << 0;
    // Only the bare N is special; with a field behind it, it is treated like a card telegram.
    QTest::newRow("N with fields is a telegram") << Stx + "N,1" + Cr << QStringList{Stx + "N,1\r"}
                                                 << QStringList{"R:N,1"} << 1 << 1;
}

void TestReader::telegrams()
{
    QFETCH(QByteArray, sent);
    QFETCH(QStringList, handed);
    QFETCH(QStringList, messages);
    QFETCH(int, acks);
    QFETCH(int, stermAfter);

    ReaderLink link;
    Device device;
    QVERIFY(connectLink(link, device));
    // The request sent on connecting is not counted. This tick sends the one that is, so each row
    // starts from the state Sent.
    link.supervise(false); // status request outstanding
    QCOMPARE(device.take(2000, Gr), Gr);
    QCOMPARE(link.statusRequest(1), StatusRequest::Sent);

    // Attached only now, so that messages from connecting do not enter the counts.
    QSignalSpy telegrams(&link, &CardLink::telegramReceived);
    QSignalSpy shown(&link, &CardLink::message);
    device.send(sent);
    // TCP may deliver the bytes in pieces. Waiting for the whole input in the buffer makes the
    // number of passes below predictable, above all for the row with two telegrams.
    QVERIFY(QTest::qWaitFor([&] { return link.receiveBuffer(1) == sent; }, 3000));

    // A telegram per pass; the rest waits for the next pass.
    const int lines = int(messages.size());
    for (int pass = 1; pass <= lines; ++pass) {
        link.takeTelegrams();
        QCOMPARE(shown.size(), pass);
    }
    // A pass over an empty buffer must produce no further message.
    link.takeTelegrams(); // nothing left
    QCOMPARE(shown.size(), lines);
    QVERIFY(link.receiveBuffer(1).isEmpty());

    QStringList gotHanded;
    for (const auto& args : telegrams) {
        QCOMPARE(args.at(0).toInt(), 1);
        gotHanded << args.at(1).toString();
    }
    QCOMPARE(gotHanded, handed);
    QStringList gotShown;
    for (const auto& args : shown)
        gotShown << args.at(0).toString();
    QCOMPARE(gotShown, messages);
    // One CR per acknowledged telegram. Two acks wait for two CRs in a row; with none, the pattern
    // is empty, so take() listens for the full 300 ms and must come back with nothing.
    QCOMPARE(device.take(acks ? 2000 : 300, QByteArray(acks, '\r')), QByteArray(acks, '\r'));
    QCOMPARE(link.statusRequest(1), stermAfter);
}

void TestReader::silentReaderIsDroppedAndReconnected()
{
    ReaderLink link;
    Device device;
    QVERIFY(connectLink(link, device));
    // Kept because device.peer is replaced further down, while this test still has to see the old
    // connection end.
    QTcpSocket* first = device.peer;

    // The reader never answers. The first tick sends a request, the second only marks it as
    // outstanding and leaves the tile connected, and the third gives up, dropping the connection
    // together with its socket.
    link.supervise(false);
    QCOMPARE(device.take(2000, Gr), Gr);
    QCOMPARE(link.statusRequest(1), StatusRequest::Sent);
    link.supervise(false);
    QCOMPARE(link.statusRequest(1), StatusRequest::Outstanding);
    QCOMPARE(link.tileStatus(1), ReaderStatus::Connected);
    link.supervise(false);
    QCOMPARE(link.statusRequest(1), StatusRequest::Dropped);
    QCOMPARE(link.tileStatus(1), ReaderStatus::Disconnected);
    QVERIFY(!link.isConnected(1));
    QVERIFY(!link.hasSocket(1));
    // The drop must also reach the device, not just change the link's own state.
    QVERIFY(QTest::qWaitFor([&] { return first->state() == QAbstractSocket::UnconnectedState; }, 3000));

    // The next tick connects anew; the reader answers this time.
    device.peer = nullptr;
    link.supervise(false);
    QCOMPARE(link.tileStatus(1), ReaderStatus::Connecting);
    QVERIFY(device.waitForPeer());
    QVERIFY(QTest::qWaitFor([&] { return link.isConnected(1); }, 5000));
    QCOMPARE(link.tileStatus(1), ReaderStatus::Connected);
    // The new connection starts with a fresh count; a leftover Dropped would spoil the supervision
    // of the reconnected reader.
    QCOMPARE(link.statusRequest(1), StatusRequest::None);
    // Exactly one request may be there. The buffer was not emptied since the first tick, so a
    // request sent by the second or third tick would show up here as well.
    QCOMPARE(device.take(2000, Gr), Gr);

    // Once a stop is requested, no status requests are sent.
    link.supervise(true);
    QCOMPARE(link.statusRequest(1), StatusRequest::None);
    QCOMPARE(device.take(300), QByteArray());
}

void TestReader::refusedConnectionStaysYellow()
{
    quint16 port = 0;
    {
        QTcpServer probe; // a port nobody listens on afterwards
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    ReaderLink link;
    QSignalSpy traces(&link, &CardLink::trace);
    link.loadTerminal(1, "Reader 1", "127.0.0.1", port, true);
    QCOMPARE(link.loadedCount(), 1);
    // The short prefix accepts any error code starting with 1, so a wrong one ends the wait and is
    // then shown by the comparison below. 10061 is the Winsock number for a refused connection.
    QVERIFY(QTest::qWaitFor(
        [&] { return traces.count() > 0 && traces.last().at(0).toString().startsWith("OnConnect for 1 : 1"); },
        3000));
    QCOMPARE(traces.last().at(0).toString(), QString("OnConnect for 1 : 10061"));
    // A refusal is not a disconnection: the tile stays in the connecting state and the socket is
    // kept for another attempt.
    QCOMPARE(link.tileStatus(1), ReaderStatus::Connecting);
    QVERIFY(link.hasSocket(1));
    // The next tick tries the same socket again.
    link.supervise(false);
    QCOMPARE(link.tileStatus(1), ReaderStatus::Connecting);
    QVERIFY(!link.isConnected(1));
    // A stop request ends the attempts.
    link.supervise(true);
    QVERIFY(link.hasSocket(1));
}

void TestReader::connectTimeOut()
{
    // An address nothing answers on; the time-out shortened to 21 ms.
    ReaderLink link(0.001);
    // The factor given to the constructor scales the time-out; unscaled it would be 21 seconds.
    QCOMPARE(link.connectTimeoutMs(), 21);
    QSignalSpy traces(&link, &CardLink::trace);
    link.loadTerminal(1, "Reader 1", "10.255.255.1", 9, true);
    // Searches all traces instead of the last one, because closing the port after the time-out
    // writes a line of its own.
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const auto& t : traces) {
                if (t.at(0).toString().startsWith("OnConnect"))
                    return true;
            }
            return false;
        },
        3000));
    QStringList lines;
    for (const auto& t : traces)
        lines << t.at(0).toString();
    // 10060 is the Winsock number for a time-out. Where the network refuses the address right away
    // another code arrives, and the checks below would not apply.
    if (!lines.contains("OnConnect for 1 : 10060"))
        QSKIP("this machine rejects the address at once; no time-out to observe");
    // Unlike a refused connection, a time-out closes the port: the socket is gone and the tile
    // shows disconnected.
    QCOMPARE(link.tileStatus(1), ReaderStatus::Disconnected);
    QVERIFY(!link.hasSocket(1));
    QVERIFY(lines.contains("ClosePort for 1"));
}

void TestReader::confirmationAndClosing()
{
    ReaderLink link;
    Device device;
    QVERIFY(connectLink(link, device));
    link.showConfirm();
    QCOMPARE(device.take(2000, Stx + "SD " + Cr), Stx + "SD " + Cr);
    QSignalSpy status(&link, &CardLink::statusChanged);
    link.closeAll();
    // The link's state changes within closeAll() itself, whereas the device learns of it only once
    // events run, hence the wait further down.
    QCOMPARE(link.tileStatus(1), ReaderStatus::Disconnected);
    QVERIFY(!link.isConnected(1));
    QVERIFY(status.count() >= 1);
    QVERIFY(QTest::qWaitFor([&] { return device.peer->state() == QAbstractSocket::UnconnectedState; }, 3000));
    link.showConfirm(); // no socket: ignored
}

void TestReader::tileClick()
{
    QWidget area;
    ReaderLink link;
    ReaderTiles tiles(&link, &area);
    area.resize(600, 100);
    area.show();

    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    // A yellow tile: a click sends nothing (and cannot, there is no connection).
    link.loadTerminal(1, "Reader 1", "127.0.0.1", port, true);
    // The tile is there as soon as the terminal is loaded, with no turn of the event loop in
    // between.
    QLabel* tile = tiles.tile(1);
    QVERIFY(tile);
    QCOMPARE(tile->text(), QString("Reader 1"));
    QCOMPARE(tile->palette().color(QPalette::Window), QColor(Qt::yellow));
    // Twips become pixels at 15 to one with the fraction cut off: 100 / 15 is 6, and the width
    // 1000 / 15 is 66. The first row sits at the top of the area, although tilePosition() gives
    // 700 for it.
    QCOMPARE(tile->geometry().topLeft(), QPoint(100 / 15, 0));
    QCOMPARE(tile->width(), 1000 / 15);
    QSignalSpy traces(&link, &CardLink::trace);
    QTest::mouseClick(tile, Qt::LeftButton);
    // Other traces are allowed, since the refused connection may report in the meantime; only a
    // read request would show that the click had an effect.
    for (const auto& t : traces)
        QVERIFY(!t.at(0).toString().startsWith("READ for"));

    // Slot 2 on a real device: green and bold; a click asks for the status.
    Device device;
    QVERIFY(device.listen());
    link.loadTerminal(2, "Reader 2", "127.0.0.1", device.server.serverPort(), true);
    QVERIFY(device.waitForPeer());
    QVERIFY(QTest::qWaitFor([&] { return link.isConnected(2); }, 5000));
    // Takes the request sent on connecting, so that the one expected after the click can only come
    // from the click.
    QCOMPARE(device.take(2000, Gr), Gr);
    QLabel* green = tiles.tile(2);
    QCOMPARE(green->palette().color(QPalette::Window), QColor(Qt::green));
    QVERIFY(green->font().bold());
    QCOMPARE(green->geometry().left(), 1200 / 15);
    QTest::mouseClick(green, Qt::LeftButton);
    QCOMPARE(device.take(2000, Gr), Gr);

    // White after closing: a click sends nothing.
    link.ClosePort(2);
    // The same label is recoloured, not replaced, so the pointer taken earlier still shows the
    // current state.
    QCOMPARE(green->palette().color(QPalette::Window), QColor(Qt::white));
    QVERIFY(!green->font().bold());
    QTest::mouseClick(green, Qt::LeftButton);
    QCOMPARE(device.take(300), QByteArray());
}

QTEST_MAIN(TestReader)
#include "tst_reader.moc"
