#include "DeviceSimulator.h"
#include "DisplayRows.h"
#include "RawPty.h"
#include "ScaleLink.h"

#include "Database.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "ServerCommandReceiver.h"
#include "Texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

using namespace pondra;

namespace {

// Upper limit for one wait, in milliseconds. A wait ends as soon as its condition holds, so a
// large value costs time only when a test fails.
constexpr int WaitMs = 8000;

// A running scale-sim.
class Simulator : public DeviceSimulator
{
public:
    Simulator()
        : DeviceSimulator(QStringLiteral("scale-sim"))
    {
    }
};

// A command receiver on its own thread: the sender blocks until the server
// confirms, so the server cannot share the sender's thread.
class ThreadedReceiver
{
public:
    ~ThreadedReceiver()
    {
        // The receiver lives on m_thread and is deleted there. The call blocks, so the object is
        // gone before quit() ends the event loop that has to run this lambda.
        QMetaObject::invokeMethod(
            m_receiver, [this] { delete m_receiver; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        // A QThread must not be destroyed while it still runs, so the destructor waits for it to
        // finish.
        m_thread.wait();
    }

    // Brings the server up under the given name and returns whether it listens. Meant for one call
    // per object, since m_receiver is overwritten without deleting an earlier one.
    bool listen(const QString& name)
    {
        m_thread.start();
        m_receiver = new ServerCommandReceiver;
        // Only the thread an object lives in may push it to another one, so this happens right
        // after construction, before anything else uses the receiver.
        m_receiver->moveToThread(&m_thread);
        // Direct connection: the lambda runs inside the emit, on the emitting thread, and the
        // command is in the list before the emitter goes on.
        QObject::connect(
            m_receiver, &ServerCommandReceiver::commandReceived, m_receiver,
            [this](const QString& c) {
                QMutexLocker lock(&m_mutex);
                m_commands.append(c);
            },
            Qt::DirectConnection);
        bool ok = false;
        // Listening has to start on the receiver's own thread. Capturing ok by reference works
        // because the call returns only after the lambda has finished.
        QMetaObject::invokeMethod(
            m_receiver, [&] { ok = m_receiver->listen(name); }, Qt::BlockingQueuedConnection);
        return ok;
    }

    // Returns a copy made under the lock, so the test can compare it while the receiver thread
    // goes on appending.
    QStringList commands()
    {
        QMutexLocker lock(&m_mutex);
        return m_commands;
    }

private:
    QThread m_thread;
    ServerCommandReceiver* m_receiver = nullptr;
    QMutex m_mutex;
    QStringList m_commands;
};

// What the link handed to the weighing window.
struct Taken
{
    StorageRecord record;
    // 1 for the first weighing, 2 for the second.
    int pass = 0;
};

} // namespace

class TestScaleLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void linesOnePerRun();
    void storageTarget_data();
    void storageTarget();
    void provisionalNet_data();
    void provisionalNet();
    void displayRowOne();
    void startFailures_data();
    void startFailures();
    void serialErrorEvent();
    void serverCommands();
    void serverProgramStartedWithoutServer();
    void serverProgramThatCannotStart();
    void throughServer();
    void againstSimulator_data();
    void againstSimulator();
    void damagedAnswer_data();
    void damagedAnswer();
    void unansweredRequest();
    void withdrawnRequest();
    void silentTerminalBlanks();
    void unplugAndReplug();

private:
    // A link on this workstation's scale settings, wired to the fixture.
    std::unique_ptr<ScaleLink> makeLink(int wTerminal, int terminalType, double scale = 1.0);
    // A link on a bare pseudo-terminal that has answered one poll: ready to weigh.
    std::unique_ptr<ScaleLink> makeConnectedLink(int terminalType, RawPty& pty);
    // One heartbeat of a server whose terminal is in this state.
    void beat(TerminalState state);
    QString displayValue(int row, int* mark = nullptr);
    void setDisplay(int row, const QString& value, int mark);

    QTemporaryDir m_dir;
    std::unique_ptr<db::Database> m_system;
    QString m_serverName;
    int m_run = 0;
    qint64 m_beat = 0;
};

void TestScaleLink::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qRegisterMetaType<StorageRecord>();
}

void TestScaleLink::init()
{
    // A fresh system database per test: ANZEIGE rows 1-3 and the PortSettings rows.
    const QString path = m_dir.filePath(QStringLiteral("sys%1.db").arg(++m_run));
    // The path is new for each run (sys1.db, sys2.db and so on), so no rows or marks carry over
    // from an earlier test.
    const db::Error created = Installation::createDatabase(path, QStringLiteral("PondraSys"));
    QVERIFY2(created.ok(), qPrintable(created.description));
    db::Error error;
    m_system = db::Database::open(path, QString(), &error);
    QVERIFY2(m_system, qPrintable(error.description));
    // No server of this name exists unless a test starts a receiver for it.
    m_serverName = QStringLiteral("ScaleLinkTest-%1-%2").arg(QCoreApplication::applicationPid()).arg(m_run);
}

// The links are local to the test functions and gone by now, so the database can be closed without
// one of them still using it.
void TestScaleLink::cleanup()
{
    if (m_system)
        m_system->close();
    m_system.reset();
}

// Returns a link that is configured but not started. wTerminal 1 means the terminal is on this
// workstation, 2 that the weights come through the server; terminalType picks the dialect of the
// answers. No serial device is set here: a test that opens the port changes a copy of config() and
// hands it back before the start.
std::unique_ptr<ScaleLink> TestScaleLink::makeLink(int wTerminal, int terminalType, double scale)
{
    WorkstationConfig config(QStringLiteral("Pondra"), QStringLiteral("test"));
    config.programFolder = m_dir.path();
    config.wTerminal = qint16(wTerminal);
    config.terminalType = qint16(terminalType);
    config.comPort = 1;
    config.comPortSetting = 1;
    // In seconds, before scaling: throughServer() sets 3 and with a scale of 0.05 sees a first
    // interval of 150 ms.
    config.tIntervall = 1;
    auto link = std::make_unique<ScaleLink>();
    link->setConfig(config);
    link->setSystemDatabase(m_system.get());
    link->setServerName(m_serverName);
    // A path that does not exist, so a link that finds no server cannot launch a real one during
    // the tests.
    link->setServerProgram(QStringLiteral("/nonexistent/pondra-server"));
    link->setDateFormat(QStringLiteral("dd.MM.yyyy"), QStringLiteral("."));
    // Shortens the link's intervals for tests that wait on timers. The default 1.0 keeps the full
    // 400 ms and 1000 ms that other tests compare with.
    link->setIntervalScale(scale);
    return link;
}

std::unique_ptr<ScaleLink> TestScaleLink::makeConnectedLink(int terminalType, RawPty& pty)
{
    auto link = makeLink(1, terminalType, 0.01);
    WorkstationConfig config = link->config();
    config.serialPorts[1] = pty.slave;
    link->setConfig(config);
    link->startLink();
    if (!QTest::qWaitFor([&] { return link->portReady(); }, WaitMs))
        return nullptr;
    link->receive(terminalType == 2 ? QStringLiteral("ST,GS,    0.500kg\r\n") : QStringLiteral("G,500\r\n"));
    link->evaluateLine();
    pty.read(); // the poll
    return link->weighEnabled() ? std::move(link) : nullptr;
}

void TestScaleLink::beat(TerminalState state)
{
    ServerStateRow row;
    row.beat = ++m_beat;
    row.state = state;
    setDisplay(4, encodeServerState(row), 1);
}

QString TestScaleLink::displayValue(int row, int* mark)
{
    QString value;
    int m = -1;
    if (!readDisplayRow(*m_system, row, &value, &m))
        return QStringLiteral("<missing>");
    if (mark)
        *mark = m;
    return value;
}

void TestScaleLink::setDisplay(int row, const QString& value, int mark)
{
    const db::Error e = writeDisplayRow(*m_system, row, value, mark, true);
    QVERIFY2(e.ok(), qPrintable(e.description));
}

// Two lines of one receive event: one is taken per line-timer run, and the
// timer runs again after 400 ms.
void TestScaleLink::linesOnePerRun()
{
    auto link = makeLink(1, 1);
    QSignalSpy live(link.get(), &ScaleLink::liveWeightChanged);
    link->receive(QStringLiteral("G,1234\r\nG,5678\r\nG,9"));

    link->evaluateLine();
    QCOMPARE(link->liveWeightText(), QStringLiteral("1234"));
    QCOMPARE(link->receiveBuffer(), QStringLiteral("G,5678\r\nG,9"));
    QVERIFY(link->lineTimerActive());
    QCOMPARE(link->lineIntervalMs(), 400);
    QCOMPARE(displayValue(1), QStringLiteral("1234"));

    link->evaluateLine();
    QCOMPARE(link->liveWeightText(), QStringLiteral("5678"));
    int mark = 0;
    QCOMPARE(displayValue(1, &mark), QStringLiteral("5678"));
    QCOMPARE(mark, 1);

    // The unfinished line waits for its LF.
    link->evaluateLine();
    QCOMPARE(link->liveWeightText(), QStringLiteral("5678"));
    QCOMPARE(link->receiveBuffer(), QStringLiteral("G,9"));
    link->receive(QStringLiteral("0\r\nST,GS\r\n"));
    link->evaluateLine();
    QCOMPARE(link->liveWeightText(), QStringLiteral("90"));
    // A line that is no answer leaves the display alone: a 0 there would be
    // read as the bridge's weight.
    link->evaluateLine();
    QCOMPARE(link->liveWeightText(), QStringLiteral("90"));
    QCOMPARE(live.count(), 3);
}

void TestScaleLink::storageTarget_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<bool>("clock");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("pass");     // 0: nothing taken
    QTest::addColumn<bool>("refused"); // both weighings set: beep
    QTest::addColumn<int>("alibi");
    QTest::addColumn<int>("weight");
    QTest::addColumn<QString>("dateText");
    QTest::addColumn<QString>("timeText");

    // Day, month and two-digit year: 05/03/24 is 5 March 2024. The line ends in CR alone, and
    // storageTarget() adds the LF.
    const QString a = QStringLiteral("A,17,1234,05/03/24,10:15:30\r");
    const QString de = QStringLiteral("dd.MM.yyyy");
    QTest::newRow("empty form") << 1 << 0 << 0 << false << de << a << 1 << false << 17 << 1234 << "05.03.2024"
                                << "10:15:30";
    QTest::newRow("iso date") << 1 << 0 << 0 << false << "yyyy-MM-dd" << a << 1 << false << 17 << 1234
                              << "2024-03-05"
                              << "10:15:30";
    QTest::newRow("first set") << 1 << 20000 << 0 << false << de << a << 2 << false << 17 << 1234
                               << "05.03.2024"
                               << "10:15:30";
    // The first weighing is the free one here, so the record goes to pass 1 although a second
    // weight exists.
    QTest::newRow("only second set") << 1 << 0 << 20000 << false << de << a << 1 << false << 17 << 1234
                                     << "05.03.2024"
                                     << "10:15:30";
    QTest::newRow("both set") << 1 << 20000 << 8000 << false << de << a << 0 << true << 0 << 0 << ""
                              << "";
    // A weight of 0 is dropped quietly: nothing is taken, but it does not count as refused either.
    QTest::newRow("weight 0") << 1 << 0 << 0 << false << de << "A,18,0,05/03/24,10:15:30\r" << 0 << false << 0
                              << 0 << ""
                              << "";
    // The dot groups thousands, so "12.340" is 12340. This dialect sends no seconds, and the time
    // text is filled up with ":00".
    QTest::newRow("dialect 2") << 2 << 0 << 0 << false << de << "P;17;12.340;05/03/24;10:15\r\n"
                               << 1 << false << 17 << 12340 << "05.03.2024"
                               << "10:15:00";
    // Only date and time come from the clock; alibi number and weight are still those of the line.
    QTest::newRow("workstation clock")
        << 1 << 0 << 0 << true << de << a << 1 << false << 17 << 1234 << "29.02.2028"
        << "07:08:09";
}

void TestScaleLink::storageTarget()
{
    QFETCH(int, type);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(bool, clock);
    QFETCH(QString, format);
    QFETCH(QString, line);
    QFETCH(int, pass);

    RawPty pty;
    auto link = makeConnectedLink(type, pty);
    QVERIFY(link);
    link->setDateFormat(format, format.contains(u'-') ? QStringLiteral("-") : QStringLiteral("."));
    link->setUseWorkstationClock(clock);
    link->setClock([] { return QDateTime(QDate(2028, 2, 29), QTime(7, 8, 9)); });
    link->setFormWeights(first, second);
    QList<Taken> taken;
    connect(link.get(), &ScaleLink::storageRecordReceived, this, [&](const StorageRecord& r, int p) {
        taken.append({r, p});
    });
    QSignalSpy refused(link.get(), &ScaleLink::storageRefused);

    QVERIFY(link->requestWeighing());
    const QByteArray request = type == 2 ? QByteArray("P\r\n") : QByteArray("A");
    QByteArray sent;
    QVERIFY(QTest::qWaitFor([&] { return (sent += pty.read()) == request; }, WaitMs));
    link->receive(line.endsWith(u'\n') ? line : line + u'\n');
    link->evaluateLine();

    QTEST(!refused.isEmpty(), "refused");
    QCOMPARE(taken.size(), pass ? 1 : 0);
    // Polling goes on after every storage answer, taken or not.
    QVERIFY(link->isPolling());
    QVERIFY(!link->isWaiting());
    if (!pass)
        return;
    QCOMPARE(taken[0].pass, pass);
    QTEST(int(taken[0].record.alibi), "alibi");
    QTEST(int(taken[0].record.weight), "weight");
    QTEST(taken[0].record.dateText, "dateText");
    QTEST(taken[0].record.timeText, "timeText");
    QVERIFY(taken[0].record.date.isValid());
    QCOMPARE(taken[0].record.source, QStringLiteral("G"));
    QCOMPARE(displayValue(1), QString::number(taken[0].record.weight));

    // The taken weighing counts as set: the next record goes to the other
    // pass, and one more is refused.
    QVERIFY(link->requestWeighing());
    link->receive(type == 2 ? QStringLiteral("P;30;0.999;06/03/24;11:00\r\n")
                            : QStringLiteral("A,30,999,06/03/24,11:00:00\r\n"));
    link->evaluateLine();
    if (first == 0 && second == 0) {
        QCOMPARE(taken.size(), 2);
        QCOMPARE(taken[1].pass, 2);
        QCOMPARE(taken[1].record.weight, 999);
        QCOMPARE(taken[1].record.alibi, 30);
    } else {
        QCOMPARE(taken.size(), 1);
        QCOMPARE(refused.count(), 1);
    }
}

void TestScaleLink::provisionalNet_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("net"); // -1: no provisional net weight

    // The net is the difference between the one weighing set and the live weight, whichever is
    // larger: 20000 - 7000 = 13000 here, 7000 - 5000 = 2000 in the next row.
    QTest::newRow("first loaded") << 20000 << 0 << "G,7000" << 13000;
    QTest::newRow("second only") << 0 << 5000 << "G,7000" << 2000;
    // A live weight of 0 still counts: 20000 - 0 = 20000.
    QTest::newRow("live weight 0") << 20000 << 0 << "G,0" << 20000;
    QTest::newRow("empty form") << 0 << 0 << "G,7000" << -1;
    QTest::newRow("both set") << 20000 << 7000 << "G,7000" << -1;
}

void TestScaleLink::provisionalNet()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(QString, line);
    QFETCH(int, net);

    auto link = makeLink(1, 1);
    link->setFormWeights(first, second);
    QSignalSpy spy(link.get(), &ScaleLink::provisionalNetChanged);
    link->receive(line + QStringLiteral("\r\n"));
    link->evaluateLine();
    // With no weighing or both set there is nothing provisional, and the signal must not come at
    // all.
    QCOMPARE(spy.count(), net < 0 ? 0 : 1);
    if (net >= 0)
        QCOMPARE(spy.at(0).at(0).toInt(), net);
}

// Row 1 of ANZEIGE: with the terminal on this workstation it is reset at
// start (only when it exists) and written, added when missing, by weight
// answers. Through the server the row is the server's: never reset, never
// written (a 0 there would be shown as the bridge's weight).
void TestScaleLink::displayRowOne()
{
    setDisplay(1, QStringLiteral("4711"), 1);
    {
        auto link = makeLink(2, 1);
        link->startLink();
        int mark = -1;
        QCOMPARE(displayValue(1, &mark), QStringLiteral("4711"));
        QCOMPARE(mark, 1);
        link->receive(QStringLiteral("G,1234\r\n"));
        link->evaluateLine();
        QCOMPARE(displayValue(1), QStringLiteral("4711"));
        link->stop();
    }
    {
        auto link = makeLink(1, 1);
        link->startLink();
        int mark = -1;
        QCOMPARE(displayValue(1, &mark), QStringLiteral("0"));
        QCOMPARE(mark, 0);
        link->stop();
    }

    QVERIFY(!m_system->execute(QStringLiteral("delete * from ANZEIGE where Nr = 1")));
    auto direct = makeLink(1, 1);
    direct->startLink();
    QCOMPARE(displayValue(1), QStringLiteral("<missing>"));
    direct->receive(QStringLiteral("G,1234\r\n"));
    direct->evaluateLine();
    int mark = -1;
    QCOMPARE(displayValue(1, &mark), QStringLiteral("1234"));
    QCOMPARE(mark, 1);
}

void TestScaleLink::startFailures_data()
{
    QTest::addColumn<int>("comPort");
    QTest::addColumn<int>("setting");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("text"); // 0: the system's description

    QTest::newRow("no port") << 0 << 1 << "" << 4748;
    QTest::newRow("negative port") << -1 << 1 << "" << 4748;
    QTest::newRow("setting missing") << 1 << 99 << "/dev/null" << 4749;
    // The text comes from the operating system and varies, so 0 makes the test check only that the
    // status line is not empty.
    QTest::newRow("device missing") << 1 << 1 << "/nonexistent/tty" << 0;
}

void TestScaleLink::startFailures()
{
    QFETCH(int, comPort);
    QFETCH(int, setting);
    QFETCH(QString, device);
    QFETCH(int, text);

    auto link = makeLink(1, 1, 0.01);
    WorkstationConfig config = link->config();
    config.comPort = qint16(comPort);
    config.comPortSetting = qint16(setting);
    config.serialPorts[1] = device;
    link->setConfig(config);
    QSignalSpy errors(link.get(), &ScaleLink::errorOccurred);
    QSignalSpy enabled(link.get(), &ScaleLink::weighEnabledChanged);

    link->start();
    QVERIFY(errors.wait(WaitMs));
    // The port is tried again every few seconds; the message is not repeated.
    QTest::qWait(200);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(enabled.count(), 0);
    QVERIFY(!link->weighEnabled());
    QVERIFY(!link->portReady());
    QVERIFY(!link->isPolling());
    QVERIFY(link->liveWeightText().isEmpty());
    QCOMPARE(errors.at(0).at(0).toInt(), text);
    // Said once, on the state line; the status line below does not repeat it.
    QVERIFY(link->statusText().isEmpty());
    if (text) {
        QCOMPARE(link->linkStateDescription(), tx(text));
    } else {
        // The state line names the path, the device on it and the reason in plain words.
        QCOMPARE(link->linkState(), ScaleLink::LinkState::PortFailed);
        QCOMPARE(link->linkStateDescription(), tx(5752).arg(device, tx(3136), tx(5630)));
    }
}

void TestScaleLink::serialErrorEvent()
{
    auto link = makeLink(1, 1);
    QSignalSpy errors(link.get(), &ScaleLink::errorOccurred);
    // The event is raised by hand on the link's port object, so no device has to be open.
    emit link->port().commEvent(CommPort::EventRxParity);
    QCOMPARE(link->statusText(), tx(4734));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toInt(), 4734);
    // A receive event clears the status line again.
    link->receive(QStringLiteral("G"));
    // The single "G" is no complete line: receiving is enough to clear the text, no evaluation is
    // needed.
    QVERIFY(link->statusText().isEmpty());
}

// The commands reach a server listening under the link's name: "X" before the
// port is opened, "G" at start and "A <token>" for a weighing through the
// server, once the server's heartbeat says its terminal answers.
void TestScaleLink::serverCommands()
{
    ThreadedReceiver receiver;
    QVERIFY(receiver.listen(m_serverName));

    auto direct = makeLink(1, 1, 0.01);
    WorkstationConfig config = direct->config();
    config.serialPorts[1] = QStringLiteral("/dev/null");
    direct->setConfig(config);
    direct->startLink();
    QCOMPARE(receiver.commands(), QStringList{QStringLiteral("X")});
    QCOMPARE(direct->linkStateDescription(), tx(4747));
    direct->stop();

    auto served = makeLink(2, 1, 0.01);
    served->startLink();
    QVERIFY(!served->weighEnabled()); // no word from the server yet
    QVERIFY(!served->requestWeighing());
    setDisplay(1, QStringLiteral("8000"), 1);
    beat(TerminalState::Answering);
    served->poll();
    QVERIFY(served->weighEnabled());
    QCOMPARE(served->liveWeightText(), QStringLiteral("8000"));
    QVERIFY(served->requestWeighing());
    const QStringList commands = receiver.commands();
    QCOMPARE(commands.size(), 3);
    QCOMPARE(commands.mid(0, 2), (QStringList{"X", "G"}));
    QVERIFY2(commands.at(2).startsWith(QStringLiteral("A ")), qPrintable(commands.at(2)));
    QVERIFY(served->statusText().isEmpty());
    QVERIFY(served->isWaiting());
    QVERIFY(!served->weighEnabled()); // one request at a time
    QVERIFY(!served->requestWeighing());
}

// WTerminal 2 without a server: the server program is started once, and a
// weigh request reports that the server is not running and waits for nothing.
void TestScaleLink::serverProgramStartedWithoutServer()
{
    const QString marker = m_dir.filePath(QStringLiteral("server-started-%1").arg(m_run));
    const QString script = m_dir.filePath(QStringLiteral("fake-server-%1.sh").arg(m_run));
    QFile f(script);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\necho started >> \"$1\"\n");
    f.close();
    QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    auto link = makeLink(2, 1, 0.01);
    link->setServerProgram(script, {marker});
    QSignalSpy errors(link.get(), &ScaleLink::errorOccurred);
    QSignalSpy failed(link.get(), &ScaleLink::weighingFailed);
    link->startLink();
    const auto markerText = [&] {
        QFile m(marker);
        return m.open(QIODevice::ReadOnly) ? m.readAll() : QByteArray();
    };
    QVERIFY(QTest::qWaitFor([&] { return !markerText().isEmpty(); }, WaitMs));

    // A heartbeat left by a server that ended a moment ago.
    beat(TerminalState::Answering);
    link->poll();
    QVERIFY(link->weighEnabled());
    QVERIFY(!link->requestWeighing());
    QCOMPARE(link->statusText(), tx(1973));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toInt(), 1973);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).value<ScaleLink::WeighFailure>(), ScaleLink::WeighFailure::ServerDown);
    QVERIFY(!link->isWaiting());
    // Started once, at link start only.
    QCOMPARE(markerText(), QByteArray("started\n"));
}

// No server answers and none can be started: the operator is told which
// program failed and why, instead of a scale that silently shows nothing.
void TestScaleLink::serverProgramThatCannotStart()
{
    auto link = makeLink(2, 1, 0.01);
    link->setServerProgram(QString());
    // Not beside this test program: the installation folder's copy is tried.
    QCOMPARE(link->serverProgram(), QDir(m_dir.path()).filePath(QStringLiteral("pondra-server")));
    QSignalSpy failed(link.get(), &ScaleLink::serverStartFailed);
    link->startLink();
    // Checked without running the event loop, so the failure has to be reported before startLink()
    // returns.
    QCOMPARE(failed.count(), 1);
    const QString message = failed.at(0).at(0).toString();
    QVERIFY2(message.startsWith(tx(5400)), qPrintable(message));
    QVERIFY2(message.contains(link->serverProgram()), qPrintable(message));
    // The status line carries the short text only; the program's path is in the signal's message.
    QCOMPARE(link->statusText(), tx(5400));
}

// WTerminal 2 on its timers: the live weight comes from ANZEIGE row 1 while
// the server's heartbeat (row 4) goes on and says its terminal answers; the
// answer to this workstation's request comes from row 5 under the request's
// token. A record for another request is booked nowhere.
void TestScaleLink::throughServer()
{
    ThreadedReceiver receiver;
    QVERIFY(receiver.listen(m_serverName));
    auto link = makeLink(2, 1, 0.05);
    WorkstationConfig config = link->config();
    config.tIntervall = 3;
    config.weighTimeout = 100; // 5 s at the test's scale: the waits below fit in it
    link->setConfig(config);
    QList<Taken> taken;
    connect(link.get(), &ScaleLink::storageRecordReceived, this, [&](const StorageRecord& r, int p) {
        taken.append({r, p});
    });
    QSignalSpy waiting(link.get(), &ScaleLink::waitingChanged);
    QTimer heart;
    connect(&heart, &QTimer::timeout, this, [this] { beat(TerminalState::Answering); });
    heart.start(100);

    link->start();
    QVERIFY(QTest::qWaitFor([&] { return link->isPolling(); }, WaitMs));
    setDisplay(1, QStringLiteral("15320"), 1);
    QVERIFY(QTest::qWaitFor([&] { return link->liveWeightText() == QLatin1String("15320"); }, WaitMs));
    QCOMPARE(link->linkState(), ScaleLink::LinkState::ThroughServer);
    QCOMPARE(link->pollIntervalMs(), 25); // 500 ms from now on
    int mark = -1;
    QCOMPARE(displayValue(1, &mark), QStringLiteral("15320"));
    QCOMPARE(mark, 1); // only read, never reset by the weighing window

    // An answer left by an earlier run whose process had this one's id, and
    // another workstation's: neither is this request's.
    setDisplay(5, QStringLiteral("%1.1;R;A,39,30020,05/03/24,10:15:00").arg(QCoreApplication::applicationPid()), 1);
    QVERIFY(link->requestWeighing());
    const QString token = receiver.commands().last().mid(2);
    QTest::qWait(300);
    QVERIFY(taken.isEmpty());
    setDisplay(5, QStringLiteral("99.1;R;A,40,30020,05/03/24,10:15:00"), 1);
    QTest::qWait(300);
    QVERIFY(taken.isEmpty());
    QVERIFY(link->isWaiting());
    setDisplay(5, token + QStringLiteral(";R;A,41,15320,05/03/24,10:15:30"), 1);
    QVERIFY(QTest::qWaitFor([&] { return !taken.isEmpty(); }, WaitMs));
    QCOMPARE(taken[0].pass, 1);
    QCOMPARE(taken[0].record.alibi, 41);
    QCOMPARE(taken[0].record.weight, 15320);
    QCOMPARE(taken[0].record.dateText, QStringLiteral("05.03.2024"));
    QCOMPARE(taken[0].record.timeText, QStringLiteral("10:15:30"));
    QVERIFY(!link->isWaiting());
    QCOMPARE(waiting.count(), 2);

    // Taken once; a second request's "no answer" ends it with the message.
    QSignalSpy failed(link.get(), &ScaleLink::weighingFailed);
    QVERIFY(link->requestWeighing());
    const QString second = receiver.commands().last().mid(2);
    QVERIFY(second != token);
    setDisplay(5, second + QStringLiteral(";N;"), 1);
    QVERIFY(failed.wait(WaitMs));
    QCOMPARE(failed.at(0).at(0).value<ScaleLink::WeighFailure>(), ScaleLink::WeighFailure::NoAnswer);
    QCOMPARE(failed.at(0).at(1).toString(), tx(5620));
    QCOMPARE(taken.size(), 1);

    // The server's terminal stops answering: blank, disabled, said so.
    heart.stop();
    connect(&heart, &QTimer::timeout, this, [this] { beat(TerminalState::NoAnswer); });
    heart.start(100);
    QVERIFY(QTest::qWaitFor([&] { return link->linkState() == ScaleLink::LinkState::NoAnswer; }, WaitMs));
    QVERIFY(link->liveWeightText().isEmpty());
    QVERIFY(!link->weighEnabled());
    QCOMPARE(link->linkStateDescription(), tx(5626));

    // The server itself stops: no heartbeat, blank within two seconds.
    heart.stop();
    QElapsedTimer since;
    since.start();
    QVERIFY(QTest::qWaitFor([&] { return link->linkState() == ScaleLink::LinkState::ServerDown; }, WaitMs));
    QVERIFY2(since.elapsed() < 2500, qPrintable(QString::number(since.elapsed())));
    QCOMPARE(link->linkStateDescription(), tx(5627));
    QVERIFY(!link->weighEnabled());
}

void TestScaleLink::againstSimulator_data()
{
    QTest::addColumn<int>("dialect");
    QTest::newRow("dialect 1") << 1;
    QTest::newRow("dialect 2") << 2;
}

// The terminal on this workstation: polls bring the live weight, the weigh
// requests bring the first and then the second weighing with alibi numbers
// counting up.
void TestScaleLink::againstSimulator()
{
    QFETCH(int, dialect);
    Simulator sim;
    const QString state = m_dir.filePath(QStringLiteral("scale-%1.state").arg(m_run));
    QVERIFY(sim.start({"--dialect", QString::number(dialect), "--weight", "12340", "--state", state}));
    // Sets the counter the simulator goes on from, so the two weighings below carry 101 and 102.
    QVERIFY(sim.command("alibi 100").startsWith("ok"));

    auto link = makeLink(1, dialect, 0.2);
    WorkstationConfig config = link->config();
    config.serialPorts[1] = sim.device;
    link->setConfig(config);
    link->setClock([] { return QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5)); }); // not used: bit clear
    QList<Taken> taken;
    connect(link.get(), &ScaleLink::storageRecordReceived, this, [&](const StorageRecord& r, int p) {
        taken.append({r, p});
        // Writes the weights back as a form would: 12340 and 0 after the first record, 12340 and
        // 4560 after the second. That leaves both set for the refusal at the end.
        link->setFormWeights(p == 1 ? r.weight : taken[0].record.weight, p == 2 ? r.weight : 0);
    });

    link->start();
    QVERIFY(QTest::qWaitFor([&] { return link->weighEnabled(); }, WaitMs));
    QVERIFY(link->portReady());
    QVERIFY(link->statusText().isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return link->liveWeightText() == QLatin1String("12340"); }, WaitMs));
    int mark = -1;
    QCOMPARE(displayValue(1, &mark), QStringLiteral("12340"));
    QCOMPARE(mark, 1);

    // Read before the request; if midnight passes before the record is made, its date is one day
    // later, which the check below allows.
    const QDate today = QDate::currentDate();
    QVERIFY(link->requestWeighing());
    QVERIFY(link->isWaiting());
    QVERIFY(QTest::qWaitFor([&] { return taken.size() == 1; }, WaitMs));
    QCOMPARE(taken[0].pass, 1);
    QCOMPARE(taken[0].record.weight, 12340);
    QCOMPARE(taken[0].record.alibi, 101);
    QCOMPARE(taken[0].record.source, QStringLiteral("G"));
    QVERIFY(taken[0].record.date == today || taken[0].record.date == today.addDays(1));
    QCOMPARE(taken[0].record.dateText, taken[0].record.date.toString(QStringLiteral("dd.MM.yyyy")));
    QVERIFY(taken[0].record.time.isValid());
    if (dialect == 2)
        QVERIFY(taken[0].record.timeText.endsWith(QLatin1String(":00")));
    QVERIFY(QTest::qWaitFor([&] { return link->isPolling(); }, WaitMs));

    QVERIFY(sim.command("w 4560").startsWith("ok"));
    // The request must not go out before the link has shown the new weight; only then is it clear
    // that the scale stands at 4560.
    QVERIFY(QTest::qWaitFor([&] { return link->liveWeightText() == QLatin1String("4560"); }, WaitMs));
    QVERIFY(link->requestWeighing());
    QVERIFY(QTest::qWaitFor([&] { return taken.size() == 2; }, WaitMs));
    QCOMPARE(taken[1].pass, 2);
    QCOMPARE(taken[1].record.weight, 4560);
    QCOMPARE(taken[1].record.alibi, 102);
    QCOMPARE(displayValue(1), QStringLiteral("4560"));

    // A third record finds both weighings set and is refused.
    QSignalSpy refused(link.get(), &ScaleLink::storageRefused);
    QVERIFY(link->requestWeighing());
    QVERIFY(refused.wait(WaitMs));
    QCOMPARE(taken.size(), 2);
    // A refused record ends the waiting just as a taken one does.
    QVERIFY(QTest::qWaitFor([&] { return !link->isWaiting(); }, WaitMs));
    link->stop();
    QVERIFY(!link->port().isPortOpen());
}

void TestScaleLink::damagedAnswer_data()
{
    QTest::addColumn<int>("wTerminal");
    QTest::addColumn<QString>("line");
    const QStringList lines = {QStringLiteral("A,17,1234,,10:15:30"), QStringLiteral("A,,1234,05/03/24,10:15:30"),
                               QStringLiteral("A,19,1234,05/03/24,"), QStringLiteral("A,18,1234,5 03 2024,10:15:30"),
                               QString()};
    for (int wTerminal : {1, 2}) {
        for (const QString& line : lines)
            QTest::addRow("WTerminal %d '%s'", wTerminal, qPrintable(line)) << wTerminal << line;
    }
}

// A storage answer that fails the check stores nothing: the request ends with
// the message and the raw line, on this workstation's port and through the
// server alike.
void TestScaleLink::damagedAnswer()
{
    QFETCH(int, wTerminal);
    QFETCH(QString, line);
    RawPty pty;
    ThreadedReceiver receiver;
    std::unique_ptr<ScaleLink> link;
    if (wTerminal == 1) {
        link = makeConnectedLink(1, pty);
        QVERIFY(link);
    } else {
        QVERIFY(receiver.listen(m_serverName));
        link = makeLink(2, 1, 0.01);
        link->startLink();
        beat(TerminalState::Answering);
        link->poll();
        QVERIFY(link->weighEnabled());
    }
    QSignalSpy taken(link.get(), &ScaleLink::storageRecordReceived);
    QSignalSpy failed(link.get(), &ScaleLink::weighingFailed);
    QVERIFY(link->requestWeighing());
    if (wTerminal == 1) {
        link->receive(line + QStringLiteral("\r\n"));
        link->evaluateLine();
    } else {
        setDisplay(5, receiver.commands().last().mid(2) + QStringLiteral(";R;") + line, 1);
        link->evaluateLine();
    }
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).value<ScaleLink::WeighFailure>(), ScaleLink::WeighFailure::DamagedLine);
    QCOMPARE(failed.at(0).at(1).toString(), tx(5622) + u'\n' + (line.isEmpty() ? tx(5634) : line));
    QCOMPARE(taken.count(), 0);
    QVERIFY(!link->isWaiting());
}

// No answer within the time limit: the request ends with the message, and the
// answer that comes later is written down and booked nowhere.
void TestScaleLink::unansweredRequest()
{
    RawPty pty;
    auto link = makeConnectedLink(1, pty);
    QVERIFY(link);
    WorkstationConfig config = link->config();
    config.weighTimeout = 20; // 200 ms at the test's scale
    link->setConfig(config);
    QSignalSpy taken(link.get(), &ScaleLink::storageRecordReceived);
    QSignalSpy failed(link.get(), &ScaleLink::weighingFailed);
    QElapsedTimer since;
    since.start();
    QVERIFY(link->requestWeighing());
    QVERIFY(link->isWaiting());
    QVERIFY(failed.wait(WaitMs));
    QVERIFY2(since.elapsed() >= 190, qPrintable(QString::number(since.elapsed())));
    QCOMPARE(failed.at(0).at(0).value<ScaleLink::WeighFailure>(), ScaleLink::WeighFailure::NoAnswer);
    QCOMPARE(failed.at(0).at(1).toString(), tx(5620));
    QVERIFY(!link->isWaiting());
    QVERIFY(QTest::qWaitFor([&] { return link->isPolling(); }, WaitMs)); // polling resumes

    QFile::remove(link->logFilePath());
    pty.write("A,55,7000,05/03/24,10:15:30\r\n");
    QVERIFY(QTest::qWaitFor([&] { return !link->receiveBuffer().contains(u'\n') && QFile::exists(link->logFilePath()); },
                            WaitMs));
    QCOMPARE(taken.count(), 0);
    QFile log(link->logFilePath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    QVERIFY2(logged.contains(tx(5624) + QStringLiteral(" A,55,7000,05/03/24,10:15:30\n")), qPrintable(logged));
}

// The form changed while the request was out: its answer belongs to the
// record that asked, which is no longer on screen.
void TestScaleLink::withdrawnRequest()
{
    RawPty pty;
    auto link = makeConnectedLink(1, pty);
    QVERIFY(link);
    QSignalSpy taken(link.get(), &ScaleLink::storageRecordReceived);
    QVERIFY(link->requestWeighing());
    link->withdrawRequest();
    QVERIFY(!link->isWaiting());
    link->receive(QStringLiteral("A,56,7000,05/03/24,10:15:30\r\n"));
    link->evaluateLine();
    QCOMPARE(taken.count(), 0);
    QVERIFY(link->weighEnabled());
}

// A terminal that stops answering: after one unanswered poll the display is
// blank, the weigh button disabled and the state line says why; its next
// answer makes it live again.
void TestScaleLink::silentTerminalBlanks()
{
    Simulator sim;
    const QString state = m_dir.filePath(QStringLiteral("scale-%1.state").arg(m_run));
    QVERIFY(sim.start({"--weight", "25000", "--state", state}));
    auto link = makeLink(1, 1, 0.1);
    WorkstationConfig config = link->config();
    config.serialPorts[1] = sim.device;
    link->setConfig(config);
    link->start();
    QVERIFY(QTest::qWaitFor([&] { return link->liveWeightText() == QLatin1String("25000"); }, WaitMs));
    QVERIFY(link->weighEnabled());
    QCOMPARE(link->linkStateDescription(), tx(5402));

    QVERIFY(sim.command("off").startsWith("ok"));
    QVERIFY(QTest::qWaitFor([&] { return link->linkState() == ScaleLink::LinkState::NoAnswer; }, WaitMs));
    QVERIFY(link->liveWeightText().isEmpty());
    QVERIFY(!link->weighEnabled());
    QCOMPARE(link->linkStateDescription(), tx(5626));

    QVERIFY(sim.command("w 5000").startsWith("ok"));
    QVERIFY(sim.command("on").startsWith("ok"));
    QVERIFY(QTest::qWaitFor([&] { return link->liveWeightText() == QLatin1String("5000"); }, WaitMs));
    QVERIFY(link->weighEnabled());
}

// The adapter is unplugged and plugged in again: the link says which device
// is gone, tries it every few seconds and polls again without a restart.
void TestScaleLink::unplugAndReplug()
{
    Simulator sim;
    const QString state = m_dir.filePath(QStringLiteral("scale-%1.state").arg(m_run));
    const QString path = m_dir.filePath(QStringLiteral("scale-link-%1").arg(m_run));
    QVERIFY(sim.start({"--weight", "12000", "--state", state, "--link", path}));
    auto link = makeLink(1, 1, 0.1);
    WorkstationConfig config = link->config();
    config.serialPorts[1] = path;
    link->setConfig(config);
    QList<Taken> taken;
    connect(link.get(), &ScaleLink::storageRecordReceived, this,
            [&](const StorageRecord& r, int p) { taken.append({r, p}); });
    link->start();
    QVERIFY(QTest::qWaitFor([&] { return link->weighEnabled(); }, WaitMs));

    for (int round = 0; round < 2; ++round) {
        QVERIFY(sim.command("unplug").startsWith("ok"));
        QVERIFY(QTest::qWaitFor([&] { return link->linkState() == ScaleLink::LinkState::PortFailed; }, WaitMs));
        QVERIFY(link->liveWeightText().isEmpty());
        QVERIFY(!link->weighEnabled());
        QVERIFY2(link->linkStateDescription().startsWith(tx(5752).arg(path, tx(3136), QString())),
                 qPrintable(link->linkStateDescription()));
        QVERIFY2(!link->statusText().contains(tx(4736)), qPrintable(link->statusText()));
        QTest::qWait(400); // several tries on the missing device
        QVERIFY(sim.command(QStringLiteral("w %1").arg(13000 + round)).startsWith("ok"));
        const QString plugged = sim.command("plug");
        QVERIFY2(plugged.startsWith("device"), qPrintable(plugged));
        QVERIFY(sim.readLine().startsWith("ok plug"));
        QVERIFY(QTest::qWaitFor([&] { return link->liveWeightText() == QString::number(13000 + round); }, WaitMs));
        QVERIFY(link->weighEnabled());
    }
    link->setFormWeights(0, 0);
    QVERIFY(link->requestWeighing());
    QVERIFY(QTest::qWaitFor([&] { return taken.size() == 1; }, WaitMs));
    QCOMPARE(taken[0].record.weight, 13001);
}

// Runs the tests under a QCoreApplication: the timers, sockets and processes need an event loop,
// but no display.
QTEST_GUILESS_MAIN(TestScaleLink)
#include "tst_scalelink.moc"
