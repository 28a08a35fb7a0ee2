// The office's link to a terminal of a profile other than the two dialects:
// frames on a real pseudo-terminal or a loopback TCP server, read by the
// profile's family; what the display shows, what a weigh request books and
// what it refuses, a stream that stops, a TCP terminal that goes and comes.
#include "RawPty.h"
#include "ScaleLink.h"

#include "Database.h"
#include "Installation.h"
#include "Texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace pondra;

namespace {

constexpr int WaitMs = 8000;

using Overrides = QList<QPair<QString, QString>>;

// A Toledo frame with its checksum: STX SWA SWB SWC weight(6) tare(6) CR CHK.
QByteArray toledo(char swa, char swb, const QByteArray& weight, const QByteArray& tare = "000000", bool badSum = false)
{
    QByteArray frame = QByteArray("\x02") + swa + swb + ' ' + weight + tare + '\r';
    int sum = 0;
    for (char c : frame)
        sum += uchar(c);
    const char check = char((-sum) & 0x7F);
    return frame + char(badSum ? (check ^ 0x01) : check);
}

// An SMA answer: LF status range kind motion reserved weight(10) unit(3) CR.
QByteArray sma(char status, char kind, bool motion, const QByteArray& weight, const QByteArray& unit = "kg")
{
    return QByteArray("\n") + status + '1' + kind + (motion ? 'M' : ' ') + ' ' + weight.rightJustified(10)
        + unit.leftJustified(3) + '\r';
}

// An MT-SICS answer: "S", status, the weight right-aligned in 10, unit.
QByteArray sics(char status, const QByteArray& weight, const QByteArray& unit = "kg")
{
    return QByteArray("S ") + status + ' ' + weight.rightJustified(10) + ' ' + unit + "\r\n";
}

// The alibi store's stored record: weight and tare right-aligned in 10 with a two-letter unit.
QByteArray stored(const QByteArray& weight, const QByteArray& tare, const QByteArray& unit, const QByteArray& id)
{
    const QByteArray uu = unit.leftJustified(2);
    return "ST,GS," + weight.rightJustified(10) + uu + ",PT " + tare.rightJustified(10) + uu + ',' + id + "\r\n";
}

// What the device side of the pseudo-terminal receives, once at least n bytes came.
QByteArray received(RawPty& pty, qsizetype n)
{
    QByteArray bytes;
    (void)QTest::qWaitFor([&] { bytes += pty.read(); return bytes.size() >= n; }, WaitMs);
    return bytes;
}

// What the link handed to the weighing window.
struct Taken
{
    StorageRecord record;
    int pass = 0;
};

} // namespace

class TestScaleLinkProfiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void display_data();
    void display();
    void streamThatStopsBlanks();
    void weighWithoutAlibiStore_data();
    void weighWithoutAlibiStore();
    void withdrawnRequestBooksNothing();
    void weighWithAlibiStore_data();
    void weighWithAlibiStore();
    void unrequestedStoredRecordIsBookedNowhere();
    void profileChoice_data();
    void profileChoice();
    void tcpTerminalGoesAndComesBack();

private:
    WorkstationConfig config(const QString& profile, const Overrides& overrides = {}) const;
    std::unique_ptr<ScaleLink> makeLink(const WorkstationConfig& config, double scale);
    // A link on a bare pseudo-terminal, port open, for frames fed by the test.
    std::unique_ptr<ScaleLink> makePtyLink(const QString& profile, RawPty& pty, double scale = 0.05);

    QTemporaryDir m_dir;
    std::unique_ptr<db::Database> m_system;
    int m_run = 0;
    const QDateTime m_now = QDateTime(QDate(2027, 1, 4), QTime(10, 15, 30));
};

void TestScaleLinkProfiles::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qRegisterMetaType<StorageRecord>();
}

void TestScaleLinkProfiles::init()
{
    const QString path = m_dir.filePath(QStringLiteral("sys%1.db").arg(++m_run));
    const db::Error created = Installation::createDatabase(path, QStringLiteral("PondraSys"));
    QVERIFY2(created.ok(), qPrintable(created.description));
    db::Error error;
    m_system = db::Database::open(path, QString(), &error);
    QVERIFY2(m_system, qPrintable(error.description));
}

void TestScaleLinkProfiles::cleanup()
{
    if (m_system)
        m_system->close();
    m_system.reset();
}

WorkstationConfig TestScaleLinkProfiles::config(const QString& profile, const Overrides& overrides) const
{
    WorkstationConfig c(QStringLiteral("Pondra"), QStringLiteral("test"));
    c.programFolder = m_dir.path();
    c.wTerminal = 1;
    c.terminalType = 1;
    c.comPort = 1;
    c.comPortSetting = 1;
    c.tIntervall = 2;
    c.weighTimeout = 10;
    c.terminalProfile = profile;
    c.terminalOverrides = overrides;
    return c;
}

std::unique_ptr<ScaleLink> TestScaleLinkProfiles::makeLink(const WorkstationConfig& c, double scale)
{
    auto link = std::make_unique<ScaleLink>();
    link->setConfig(c);
    link->setSystemDatabase(m_system.get());
    link->setServerName(QStringLiteral("ScaleLinkProfilesTest-%1-%2").arg(QCoreApplication::applicationPid()).arg(m_run));
    link->setServerProgram(QStringLiteral("/nonexistent/pondra-server"));
    link->setDateFormat(QStringLiteral("dd.MM.yyyy"), QStringLiteral("."));
    link->setIntervalScale(scale);
    link->setClock([this] { return m_now; });
    return link;
}

std::unique_ptr<ScaleLink> TestScaleLinkProfiles::makePtyLink(const QString& profile, RawPty& pty, double scale)
{
    WorkstationConfig c = config(profile);
    c.serialPorts[1] = pty.slave;
    auto link = makeLink(c, scale);
    link->startLink();
    if (!QTest::qWaitFor([&] { return link->portReady(); }, WaitMs))
        return nullptr;
    return link;
}

// Frames of each family as the display shows them: the weight in whole
// kilograms with its sign (never one over or under the range, in an error
// state or from a damaged frame), and the rest in words on the state line.
void TestScaleLinkProfiles::display_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("weight");
    QTest::addColumn<QList<int>>("words"); // text numbers the state line names

    using L = QList<int>;
    QTest::newRow("sma gross at standstill") << "sma" << sma(' ', 'G', false, "12340") << "12340" << L{};
    QTest::newRow("sma net in motion") << "sma" << sma(' ', 'N', true, "12340") << "12340" << L{5950, 5951};
    QTest::newRow("sma negative tonnes") << "sma" << sma(' ', 'G', false, "-12.345", "t") << "-12345" << L{};
    QTest::newRow("sma overload") << "sma" << sma('O', 'G', false, "12340") << "" << L{5952};
    QTest::newRow("sma error state") << "sma" << sma('E', 'G', false, "12340") << "" << L{5954};
    QTest::newRow("sma unknown command") << "sma" << QByteArray("\n?\r") << "" << L{5954};
    QTest::newRow("toledo kg") << "toledo" << toledo('*', '0', "012340") << "12340" << L{};
    QTest::newRow("toledo net negative in motion") << "toledo" << toledo('*', char(0x30 | 0x01 | 0x02 | 0x08), "000120")
                                                   << "-120" << L{5950, 5951};
    QTest::newRow("toledo checksum wrong") << "toledo" << toledo('*', '0', "012340", "000000", true) << ""
                                           << L{5955};
    QTest::newRow("stgs net unstable") << "stgs" << QByteArray("US,NT,+0012340,kg\r\n") << "12340" << L{5950, 5951};
    QTest::newRow("stgs grams round to kilograms") << "stgs" << QByteArray("ST,GS,+0012500,g \r\n") << "13" << L{};
    QTest::newRow("stgs underload") << "stgs" << QByteArray("UL,GS,-0000120,kg\r\n") << "" << L{5953};
    QTest::newRow("stgs field cut") << "stgs" << QByteArray("ST,GS\r\n") << "" << L{5955};
    QTest::newRow("sics dynamic") << "sics" << sics('D', "100.40") << "100" << L{5951};
    QTest::newRow("sics error answer") << "sics" << QByteArray("ES\r\n") << "" << L{5954};
    QTest::newRow("alibi live line") << "alibi" << QByteArray("ST,GS,+0012340,kg\r\n") << "12340" << L{};
}

void TestScaleLinkProfiles::display()
{
    QFETCH(QString, profile);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, weight);
    QFETCH(QList<int>, words);
    RawPty pty;
    auto link = makePtyLink(profile, pty);
    QVERIFY(link);
    QVERIFY2(link->readsFrames(), qPrintable(link->profileError()));
    QVERIFY(!link->weighEnabled()); // nothing heard yet

    // Split in two: the framer joins what arrives in pieces.
    const qsizetype half = bytes.size() / 2;
    link->receive(QString::fromLatin1(bytes.left(half)));
    link->receive(QString::fromLatin1(bytes.mid(half)));

    QCOMPARE(link->liveWeightText(), weight);
    QCOMPARE(link->linkState(), ScaleLink::LinkState::Connected);
    QStringList expected;
    for (int n : words)
        expected.append(tx(n));
    for (const QString& w : expected)
        QVERIFY2(link->readingWords().contains(w), qPrintable(link->readingWords() + " lacks " + w));
    if (expected.isEmpty())
        QCOMPARE(link->linkStateDescription(), tx(5402));
    else
        QVERIFY2(link->linkStateDescription().startsWith(tx(5402)) && link->linkStateDescription().endsWith(link->readingWords()),
                 qPrintable(link->linkStateDescription()));
    // Even over the range or with a damaged frame the button asks: the
    // request then says why it books nothing.
    QVERIFY(link->weighEnabled());
}

// A streaming terminal that stops: within the silence limit no weight is on
// display and weighing is off; the stream's return brings both back.
void TestScaleLinkProfiles::streamThatStopsBlanks()
{
    RawPty pty;
    auto link = makePtyLink(QStringLiteral("stgs"), pty, 0.1); // silence limit 200 ms
    QVERIFY(link);
    QSignalSpy live(link.get(), &ScaleLink::liveWeightChanged);
    link->receive(QStringLiteral("ST,GS,+0012340,kg\r\n"));
    QCOMPARE(link->liveWeightText(), QStringLiteral("12340"));
    QVERIFY(link->weighEnabled());
    // Frames keep it current longer than the limit.
    for (int i = 0; i < 5; ++i) {
        QTest::qWait(100);
        link->receive(QStringLiteral("ST,GS,+0012340,kg\r\n"));
    }
    QCOMPARE(link->liveWeightText(), QStringLiteral("12340"));
    QCOMPARE(live.count(), 1);
    // The stream stops.
    QVERIFY(QTest::qWaitFor([&] { return link->linkState() == ScaleLink::LinkState::NoAnswer; }, WaitMs));
    QVERIFY(link->liveWeightText().isEmpty());
    QVERIFY(!link->weighEnabled());
    QVERIFY(pty.read().isEmpty()); // a streaming terminal is never polled
    link->receive(QStringLiteral("ST,GS,+0001000,kg\r\n"));
    QCOMPARE(link->liveWeightText(), QStringLiteral("1000"));
    QVERIFY(link->weighEnabled());
}

// Without an alibi memory the request takes the first reading at standstill
// and in range that arrives within the time limit, as mark "W" with alibi 0
// and the workstation's date and time. When none comes, the refusal says why.
void TestScaleLinkProfiles::weighWithoutAlibiStore_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QByteArrayList>("frames"); // after the request, in order
    QTest::addColumn<int>("booked");            // the weight; -1: nothing booked
    QTest::addColumn<int>("why");               // text number of the refusal's reason

    QTest::newRow("sma: motion, then standstill")
        << "sma" << QByteArrayList{sma(' ', 'G', true, "12340"), sma(' ', 'G', false, "12360")} << 12360 << 0;
    QTest::newRow("sma: tonnes with decimals") << "sma" << QByteArrayList{sma(' ', 'G', false, "12.345", "t")} << 12345 << 0;
    QTest::newRow("sma: net") << "sma" << QByteArrayList{sma(' ', 'N', false, "8000")} << 8000 << 0;
    QTest::newRow("sma: only motion") << "sma" << QByteArrayList{sma(' ', 'G', true, "12340")} << -1 << 5951;
    QTest::newRow("sma: net in motion") << "sma" << QByteArrayList{sma(' ', 'N', true, "12340")} << -1 << 5951;
    QTest::newRow("sma: overload") << "sma" << QByteArrayList{sma('O', 'G', false, "12340")} << -1 << 5952;
    QTest::newRow("sma: negative") << "sma" << QByteArrayList{sma(' ', 'G', false, "-120")} << -1 << 5958;
    QTest::newRow("toledo: checksum wrong") << "toledo" << QByteArrayList{toledo('*', '0', "012340", "000000", true)}
                                            << -1 << 5955;
    QTest::newRow("toledo: standstill") << "toledo" << QByteArrayList{toledo('*', '8', "012340"), toledo('*', '0', "012300")}
                                        << 12300 << 0;
    QTest::newRow("stgs: grams") << "stgs" << QByteArrayList{"ST,GS,+1234567,g \r\n"} << 1235 << 0;
    QTest::newRow("sics: dynamic then stable")
        << "sics" << QByteArrayList{sics('D', "100.00"), sics('S', "100.00")} << 100 << 0;
    QTest::newRow("sics: overload") << "sics" << QByteArrayList{"S +\r\n"} << -1 << 5952;
}

void TestScaleLinkProfiles::weighWithoutAlibiStore()
{
    QFETCH(QString, profile);
    QFETCH(QByteArrayList, frames);
    QFETCH(int, booked);
    QFETCH(int, why);
    RawPty pty;
    auto link = makePtyLink(profile, pty, 0.05); // time limit 500 ms
    QVERIFY(link);
    QList<Taken> taken;
    connect(link.get(), &ScaleLink::storageRecordReceived, this,
            [&](const StorageRecord& r, int p) { taken.append({r, p}); });
    QSignalSpy failed(link.get(), &ScaleLink::weighingFailed);
    // A reading at standstill before the request: not the answer.
    const QByteArray before = profile == QLatin1String("toledo") ? toledo('*', '0', "011111")
        : profile == QLatin1String("sics")                       ? sics('S', "11111")
        : profile == QLatin1String("stgs")                       ? QByteArray("ST,GS,+0011111,kg\r\n")
                                                                 : sma(' ', 'G', false, "11111");
    link->receive(QString::fromLatin1(before));
    QVERIFY(link->weighEnabled());
    pty.read();
    QVERIFY(link->requestWeighing());
    QVERIFY(link->isWaiting());
    QVERIFY(taken.isEmpty());
    if (profile != QLatin1String("toledo") && profile != QLatin1String("stgs"))
        QCOMPARE(received(pty, link->profile().poll.size()), link->profile().poll); // asked at once
    for (const QByteArray& f : frames)
        link->receive(QString::fromLatin1(f));
    if (booked >= 0) {
        QCOMPARE(taken.size(), 1);
        QCOMPARE(taken[0].pass, 1);
        QCOMPARE(taken[0].record.weight, booked);
        QCOMPARE(taken[0].record.source, QStringLiteral("W"));
        QCOMPARE(taken[0].record.alibi, 0);
        QCOMPARE(taken[0].record.dateText, QStringLiteral("04.01.2027"));
        QCOMPARE(taken[0].record.timeText, QStringLiteral("10:15:30"));
        QVERIFY(!link->isWaiting());
        QCOMPARE(failed.count(), 0);
        return;
    }
    QVERIFY(taken.isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return failed.count() == 1; }, WaitMs));
    QCOMPARE(failed[0][0].value<ScaleLink::WeighFailure>(), ScaleLink::WeighFailure::Refused);
    const QString message = failed[0][1].toString();
    QVERIFY2(message.contains(tx(why)), qPrintable(message));
    QVERIFY2(!message.contains(tx(5950)), qPrintable(message)); // net keeps no weighing back
    QCOMPARE(link->statusText(), message); // on the status line too
    QVERIFY(taken.isEmpty());
    QVERIFY(!link->isWaiting());
}

// The request belongs to the form that asked: withdrawn, a reading fit to
// weigh is booked nowhere.
void TestScaleLinkProfiles::withdrawnRequestBooksNothing()
{
    RawPty pty;
    auto link = makePtyLink(QStringLiteral("sma"), pty);
    QVERIFY(link);
    QSignalSpy taken(link.get(), &ScaleLink::storageRecordReceived);
    link->receive(QString::fromLatin1(sma(' ', 'G', false, "12340")));
    QVERIFY(link->requestWeighing());
    link->withdrawRequest();
    link->receive(QString::fromLatin1(sma(' ', 'G', false, "12340")));
    QCOMPARE(taken.count(), 0);
    QCOMPARE(link->liveWeightText(), QStringLiteral("12340"));
    QVERIFY(link->weighEnabled());
}

// With an alibi memory the storage request goes out and no poll crosses it;
// the stored record is booked with its alibi number (mark "G"), a refusal is
// shown with its reason, a damaged answer books nothing.
void TestScaleLinkProfiles::weighWithAlibiStore_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("alibi"); // booked; -1: refused
    QTest::addColumn<int>("weight");
    QTest::addColumn<int>("why");

    QTest::newRow("stored") << stored("12340", "0", "kg", "00001-000017") << 17 << 12340 << 0;
    QTest::newRow("stored in tonnes") << stored("12.340", "0.000", "t", "00001-000018") << 18
                                      << 12340 << 0;
    QTest::newRow("refused: unstable") << QByteArray("US,GS,NO\r\n") << -1 << 0 << 5951;
    QTest::newRow("refused: overload") << QByteArray("OL,GS,NO\r\n") << -1 << 0 << 5952;
    QTest::newRow("refused: underload") << QByteArray("UL,GS,NO\r\n") << -1 << 0 << 5953;
}

void TestScaleLinkProfiles::weighWithAlibiStore()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, alibi);
    QFETCH(int, weight);
    QFETCH(int, why);
    RawPty pty;
    auto link = makePtyLink(QStringLiteral("alibi"), pty, 0.05);
    QVERIFY(link);
    QList<Taken> taken;
    connect(link.get(), &ScaleLink::storageRecordReceived, this,
            [&](const StorageRecord& r, int p) { taken.append({r, p}); });
    QSignalSpy failed(link.get(), &ScaleLink::weighingFailed);
    link->setFormWeights(30000, 0);
    link->receive(QStringLiteral("ST,GS,+0012340,kg\r\n"));
    QVERIFY(link->weighEnabled());
    pty.read();
    QVERIFY(link->requestWeighing());
    QCOMPARE(received(pty, 5), QByteArray("PID\r\n"));
    // Several poll intervals: no poll while the answer is due.
    link->poll();
    link->poll();
    QTest::qWait(50);
    QVERIFY(pty.read().isEmpty());
    link->receive(QString::fromLatin1(answer));
    if (alibi >= 0) {
        QCOMPARE(taken.size(), 1);
        QCOMPARE(taken[0].pass, 2);
        QCOMPARE(taken[0].record.alibi, alibi);
        QCOMPARE(taken[0].record.weight, weight);
        QCOMPARE(taken[0].record.source, QStringLiteral("G"));
        QCOMPARE(taken[0].record.timeText, QStringLiteral("10:15:30"));
        QCOMPARE(failed.count(), 0);
        return;
    }
    QVERIFY(taken.isEmpty());
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed[0][0].value<ScaleLink::WeighFailure>(), ScaleLink::WeighFailure::Refused);
    const QString message = failed[0][1].toString();
    QVERIFY2(message.contains(tx(why)), qPrintable(message));
    QCOMPARE(link->statusText(), message);
    QVERIFY(!link->isWaiting());
}

// A stored record nobody here asked for (the terminal's own key, a late
// answer) is written down and booked nowhere.
void TestScaleLinkProfiles::unrequestedStoredRecordIsBookedNowhere()
{
    RawPty pty;
    auto link = makePtyLink(QStringLiteral("alibi"), pty);
    QVERIFY(link);
    QSignalSpy taken(link.get(), &ScaleLink::storageRecordReceived);
    QFile::remove(link->logFilePath());
    link->receive(QString::fromLatin1(stored("12340", "0", "kg", "00001-000019")));
    QCOMPARE(taken.count(), 0);
    QFile log(link->logFilePath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("00001-000019"));
}

// Which profile is in force: a dialect profile keeps the dialect's own paths,
// the profile's line setting wins over the workstation's, a profile that does
// not load opens nothing and says why.
void TestScaleLinkProfiles::profileChoice_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<Overrides>("overrides");
    QTest::addColumn<bool>("readsFrames");
    QTest::addColumn<QByteArray>("poll"); // what the first poll sends; empty: no port
    QTest::addColumn<QString>("lineSetting");

    QTest::newRow("dialect2 by profile") << "dialect2" << Overrides{} << false << QByteArray("READ\r\n")
                                         << "9600,n,8,1";
    QTest::newRow("sma with its own line setting")
        << "sma" << Overrides{{"LineSetting", "4800,n,8,2"}} << true << QByteArray("\nW\r") << "4800,n,8,2";
    QTest::newRow("profile that does not exist") << "nosuchterminal" << Overrides{} << false << QByteArray() << "";
    QTest::newRow("bad override") << "sma" << Overrides{{"Mode", "sometimes"}} << false << QByteArray() << "";
}

void TestScaleLinkProfiles::profileChoice()
{
    QFETCH(QString, profile);
    QFETCH(Overrides, overrides);
    QFETCH(bool, readsFrames);
    QFETCH(QByteArray, poll);
    QFETCH(QString, lineSetting);
    RawPty pty;
    WorkstationConfig c = config(profile, overrides);
    c.serialPorts[1] = pty.slave;
    auto link = makeLink(c, 0.01);
    QSignalSpy errors(link.get(), &ScaleLink::errorOccurred);
    QCOMPARE(link->readsFrames(), readsFrames);
    link->startLink();
    if (poll.isEmpty()) {
        QVERIFY(QTest::qWaitFor([&] { return link->linkState() == ScaleLink::LinkState::PortFailed; }, WaitMs));
        QVERIFY(!link->port().isPortOpen());
        QVERIFY(!link->profileError().isEmpty());
        QVERIFY2(link->linkStateDescription().startsWith(tx(5965).section(u'%', 0, 0)),
                 qPrintable(link->linkStateDescription()));
        QVERIFY2(link->linkStateDescription().contains(profile == QLatin1String("sma") ? "sometimes" : profile),
                 qPrintable(link->linkStateDescription()));
        QCOMPARE(errors.count(), 1);
        // Tried again every few seconds, said once.
        QTest::qWait(100);
        QCOMPARE(errors.count(), 1);
        return;
    }
    QVERIFY2(QTest::qWaitFor([&] { return link->portReady(); }, WaitMs), qPrintable(link->linkStateDescription()));
    QCOMPARE(link->port().settings(), lineSetting);
    link->poll();
    QCOMPARE(received(pty, poll.size()), poll);
}

// A terminal on TCP: polled over the connection; when it closes, the display
// blanks and the state line names host and port; when it listens again the
// link connects by itself and the weight comes back.
void TestScaleLinkProfiles::tcpTerminalGoesAndComesBack()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    auto link = makeLink(config(QStringLiteral("sma"), {{"Transport", "tcp"},
                                                        {"Host", "127.0.0.1"},
                                                        {"Port", QString::number(port)}}),
                         0.1);
    QVERIFY2(link->readsFrames(), qPrintable(link->profileError()));
    link->start();
    QVERIFY(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, WaitMs));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    QByteArray asked;
    QVERIFY(QTest::qWaitFor([&] { asked += peer->readAll(); return asked.contains("\nW\r"); }, WaitMs));
    peer->write(sma(' ', 'G', false, "23450"));
    QVERIFY(QTest::qWaitFor([&] { return link->liveWeightText() == QLatin1String("23450"); }, WaitMs));
    QVERIFY(link->weighEnabled());

    // The terminal goes away.
    peer->close();
    server.close();
    QVERIFY(QTest::qWaitFor([&] { return link->linkState() == ScaleLink::LinkState::PortFailed; }, WaitMs));
    QVERIFY(link->liveWeightText().isEmpty());
    QVERIFY(!link->weighEnabled());
    QVERIFY2(link->linkStateDescription().contains(QStringLiteral("127.0.0.1:%1").arg(port)),
             qPrintable(link->linkStateDescription()));

    // It comes back on the same port.
    QVERIFY(server.listen(QHostAddress::LocalHost, port));
    QVERIFY(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, WaitMs));
    peer.reset(server.nextPendingConnection());
    asked.clear();
    QVERIFY(QTest::qWaitFor([&] { asked += peer->readAll(); return asked.contains("\nW\r"); }, WaitMs));
    peer->write(sma(' ', 'G', false, "23460"));
    QVERIFY(QTest::qWaitFor([&] { return link->liveWeightText() == QLatin1String("23460"); }, WaitMs));
    QVERIFY(link->weighEnabled());
}

QTEST_GUILESS_MAIN(TestScaleLinkProfiles)
#include "tst_scalelink_profiles.moc"
