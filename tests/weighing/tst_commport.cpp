#include "DeviceSimulator.h"
#include "RawPty.h"
#include "CommPort.h"
#include "TextRules.h"
#include "Texts.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

using namespace pondra;

namespace {

// Upper limit in milliseconds for waits that end as soon as their condition holds, so a passing
// test rarely spends it.
constexpr int WaitMs = 5000;

// A running scale-sim.
class Simulator : public DeviceSimulator
{
public:
    Simulator()
        : DeviceSimulator(QStringLiteral("scale-sim"))
    {
    }
};

// A CommPort whose received() handler collects everything that arrives.
class Link
{
public:
    // The spies attach to port in the initialiser list, so port has to stay declared before them:
    // members are built in declaration order.
    Link()
        : received(&port, &CommPort::received)
        , events(&port, &CommPort::commEvent)
    {
        // Taking the input at once empties the port's own buffer, so tests using Link read from
        // m_buffer and not from port.input().
        QObject::connect(&port, &CommPort::received, [this] { m_buffer += port.input(); });
    }

    // The number 1 only has to be non-zero, as port 0 is refused. setDevice() follows
    // setCommPort() because choosing a number can change the device, as deviceFromPortNumber()
    // shows. May be called again on the same Link, which vanishedDeviceClosesPort() does.
    bool open(const QString& device, const QString& settings = QStringLiteral("9600,n,8,1"))
    {
        port.setCommPort(1);
        port.setDevice(device);
        port.setSettings(settings);
        return port.setPortOpen(true);
    }

    // The next line including its CR LF; empty when none came.
    QString takeLine()
    {
        (void)QTest::qWaitFor([&] { return m_buffer.contains('\n'); }, WaitMs);
        // The wait's result is ignored because this search decides: after a timeout there is no
        // LF, and a partial line stays buffered for the next call.
        const qsizetype lf = m_buffer.indexOf('\n');
        if (lf < 0)
            return QString();
        // Cuts after the first LF only. With "G,1\r\nG,3\r\n" buffered this call returns "G,1\r\n"
        // and the next one "G,3\r\n" without waiting.
        const QString line = m_buffer.left(lf + 1);
        m_buffer.remove(0, lf + 1);
        return line;
    }

    // What has arrived but was not taken. It does not wait, so an empty result only says that
    // nothing has come so far.
    QString pending() const { return m_buffer; }

    CommPort port;
    QSignalSpy received;
    QSignalSpy events;

private:
    QString m_buffer;
};

// The number rule applied the way the weighing window reads dialect-2 lines.
qint32 dialect2Weight(const QString& line)
{
    // Fields count from 1. From "ST,GS,    1.234kg" the third is "    1.234kg", which without its
    // dot becomes "    1234kg" and reads as 1234; the unit ends the number.
    return leadingInt32(NthField(line, ',', 3).remove('.'));
}

// Removing "P;" first shifts the fields, so the weight moves from third to second place:
// "P;1;12.340;..." becomes "1;12340;..." and gives 12340.
qint32 dialect2StorageWeight(QString line)
{
    line.remove("P;");
    line.remove('.');
    return leadingInt32(NthField(line, ';', 2));
}

} // namespace

// Qt Test runs the slots in the order declared and calls a test once for each row of its _data
// partner. A failed check returns from the function it stands in.
class TestCommPort : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void parseLineSettings_data();
    void parseLineSettings();
    void openFailures_data();
    void openFailures();
    void deviceFromPortNumber();
    void eventText_data();
    void eventText();

    void bytesPassUnchanged();
    void inputLenLimitsRead();

    void weightPoll();
    void reopenAfterClose();
    void storageCountsAlibiAcrossRestart_data();
    void storageCountsAlibiAcrossRestart();
    void dialect2Lines_data();
    void dialect2Lines();
    void faults();
    void controlPort();
    void vanishedDeviceClosesPort();
    void portHeldByAnotherProgram();
    void unplugAndPlug();
    void storageAnswerGiven_data();
    void storageAnswerGiven();
    void switchedOff();

private:
    // Shared by the whole run, so a test that depends on a fresh alibi count needs a state file
    // name of its own.
    QTemporaryDir m_dir;
};

void TestCommPort::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Qt Test runs initTestCase() before the _data functions, so this set-up precedes the tx()
    // calls they make.
    TextLookup::instance().setUp(1, 0);
    // A missing simulator fails here once, and Qt Test then skips the tests instead of letting
    // each one fail by itself.
    QVERIFY(QFile::exists(qEnvironmentVariable("PONDRA_BUILD_DIR") + "/tools/scale-sim/scale-sim"));
}

void TestCommPort::parseLineSettings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<QString>("errorNames"); // part of the error text

    // The enums are stored as int because the columns are declared int; parseLineSettings()
    // converts its results the same way before comparing.
    const auto ok = [](const char* name, const char* text, int baud, QSerialPort::Parity parity, int data,
                       QSerialPort::StopBits stop) {
        QTest::newRow(name) << text << true << baud << int(parity) << data << int(stop) << QString();
    };
    ok("9600,n,8,1", "9600,n,8,1", 9600, QSerialPort::NoParity, 8, QSerialPort::OneStop);
    ok("9600,e,7,1", "9600,e,7,1", 9600, QSerialPort::EvenParity, 7, QSerialPort::OneStop);
    ok("2400,E,7,2", "2400,E,7,2", 2400, QSerialPort::EvenParity, 7, QSerialPort::TwoStop);
    ok("19200,o,8,1.5", "19200,o,8,1.5", 19200, QSerialPort::OddParity, 8, QSerialPort::OneAndHalfStop);
    // Blanks around the fields are accepted, and the rows with "E" and "S" show that the parity
    // letter may be upper case.
    ok("mark, blanks", " 1200 , m , 5 , 1 ", 1200, QSerialPort::MarkParity, 5, QSerialPort::OneStop);
    ok("space", "4800,S,6,2", 4800, QSerialPort::SpaceParity, 6, QSerialPort::TwoStop);

    // The four zeros only fill the row, since the test returns before fetching those columns when
    // valid is false.
    const auto bad = [](const char* text, const QString& names) {
        QTest::newRow(qPrintable("bad " + QString::fromLatin1(text))) << text << false << 0 << 0 << 0 << 0
                                                                    << names;
    };
    // An empty setting and "*" share one fixed text, while the malformed rows below must name the
    // offending field or the number of fields found.
    bad("", tx(4749));
    bad("*", tx(4749));
    bad("9600", "found 1 field");
    bad("9600,x,8,1", "parity \"x\"");
    bad("9600,n,9,1", "data bits \"9\"");
    bad("abc,n,8,1", "baud rate \"abc\"");
    bad("9600,n,8,3", "stop bits \"3\"");
    // Zero is a readable number but still refused as a baud rate.
    bad("0,n,8,1", "baud rate \"0\"");
    bad("9600,n,8,1,x", "found 5 field");
}

void TestCommPort::parseLineSettings()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    LineSettings settings;
    // A marker value no valid row uses: after a failed parse it must still be there, which shows
    // that the parser left the caller's settings alone.
    settings.baudRate = -1;
    QString error;
    // The qualifier is needed because the test slot of the same name hides the free function
    // inside this class.
    QCOMPARE(pondra::parseLineSettings(text, &settings, &error), valid);
    if (!valid) {
        QFETCH(QString, errorNames);
        QVERIFY2(error.contains(errorNames), qPrintable(error));
        QCOMPARE(settings.baudRate, -1);
        return;
    }
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, dataBits);
    QFETCH(int, stopBits);
    QCOMPARE(settings.baudRate, baud);
    QCOMPARE(int(settings.parity), parity);
    QCOMPARE(int(settings.dataBits), dataBits);
    QCOMPARE(int(settings.stopBits), stopBits);
}

void TestCommPort::openFailures_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("exact");

    // Devices in the test's own folder: Qt locks a port by its name, so a
    // shared name would collide with a test running beside this one.
    const QString missing = tx(4749);
    const QString noDevice = tx(5630);
    const QString absent = m_dir.filePath("does-not-exist");
    const QString plainFile = m_dir.filePath("plain-file");
    // Opening for writing creates the file. It stays in the folder after this function returns, so
    // the rows can use it as a device that exists but is no terminal.
    QFile file(plainFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // This row and the three after it name a file that exists but cannot serve as a port, yet
    // expect the settings error: number and settings are judged before the device is tried.
    QTest::newRow("port 0") << 0 << "9600,n,8,1" << plainFile << missing << true;
    QTest::newRow("setting *") << 1 << "*" << plainFile << missing << true;
    QTest::newRow("setting empty") << 1 << "" << plainFile << missing << true;
    // Compared as a part of the message only, hence exact is false.
    QTest::newRow("malformed setting") << 1 << "9600,x,8,1" << plainFile << "parity \"x\"" << false;
    QTest::newRow("missing device") << 1 << "9600,n,8,1" << absent << noDevice << true;
    QTest::newRow("not a tty") << 1 << "9600,n,8,1" << plainFile << tx(5754) << true;
}

void TestCommPort::openFailures()
{
    QFETCH(int, port);
    QFETCH(QString, settings);
    QFETCH(QString, device);
    QFETCH(QString, error);
    QFETCH(bool, exact);

    CommPort comm;
    comm.setCommPort(port);
    comm.setDevice(device);
    comm.setSettings(settings);
    QVERIFY(!comm.setPortOpen(true));
    QVERIFY(!comm.isPortOpen());
    QVERIFY(!comm.errorString().isEmpty());
    if (exact)
        QCOMPARE(comm.errorString(), error);
    else
        QVERIFY2(comm.errorString().contains(error), qPrintable(comm.errorString()));
    // Sending on a port that failed to open must report false.
    QVERIFY(!comm.output("G"));
}

void TestCommPort::deviceFromPortNumber()
{
    WorkstationConfig config(QStringLiteral("Pondra"), QStringLiteral("TEST"));
    // Only port 3 is mapped. Port 2 has no entry, so its name must come from serialDevice().
    config.serialPorts.insert(3, m_dir.filePath("no-such-com3"));
    CommPort comm;
    comm.setWorkstationConfig(config);
    comm.setSettings("9600,n,8,1");
    comm.setCommPort(2);
    QCOMPARE(comm.device(), config.serialDevice(2));
    comm.setCommPort(3);
    QCOMPARE(comm.device(), m_dir.filePath("no-such-com3"));
    // The mapped device is the one opened.
    QVERIFY(!comm.setPortOpen(true));
    // The mapped path does not exist, so the missing-device text shows that the open went to it.
    QCOMPARE(comm.errorString(), tx(5630));
}

void TestCommPort::eventText_data()
{
    QTest::addColumn<int>("event");
    QTest::addColumn<int>("text");
    // Pairs of event number and text number, where 0 means no text. The mapping is no fixed
    // offset: 1006 goes with 4732 but 1007 with 4728, so each pair is checked.
    const int table[][2] = {{1001, 4727}, {1002, 4729}, {1003, 4730}, {1004, 4731}, {1006, 4732},
                            {1007, 4728}, {1008, 4733}, {1009, 4734}, {1010, 4735}, {1011, 4736},
                            {1005, 0},    {2, 0},       {1012, 0}};
    for (const auto& row : table)
        QTest::addRow("%d", row[0]) << row[0] << row[1];
}

void TestCommPort::eventText()
{
    QFETCH(int, event);
    QFETCH(int, text);
    QCOMPARE(CommPort::eventText(event), text ? tx(text) : QString());
    // Without this, a text number unknown to the table could pass as two equal empty strings.
    if (text)
        QVERIFY(!tx(text).isEmpty());
}


void TestCommPort::bytesPassUnchanged()
{
    RawPty pty;
    QVERIFY(!pty.slave.isEmpty());
    Link link;
    QVERIFY2(link.open(pty.slave), qPrintable(link.port.errorString()));

    // Every byte value except LF, with one LF at the end, from the device.
    QByteArray all;
    // LF is held back because takeLine() stops at the first one. The 255 other values plus the
    // final LF make 256 bytes in one line, including control characters that a terminal in its
    // usual line mode would act on.
    for (int b = 0; b < 256; ++b) {
        if (b != '\n')
            all += char(b);
    }
    all += '\n';
    QVERIFY(pty.write(all));
    const QString line = link.takeLine();
    QCOMPARE(line, QString::fromLatin1(all));
    // The bytes may arrive in several pieces, so only a lower limit on the number of signals
    // holds.
    QVERIFY(link.received.count() >= 1);
    QVERIFY(link.events.count() >= 1);
    for (const auto& args : link.events)
        QCOMPARE(args.at(0).toInt(), 2);

    // And the same characters to the device, byte for byte.
    QVERIFY(link.port.output(QString::fromLatin1(all)));
    QByteArray got;
    // The macro evaluates its expression again on each try, so each try adds newly read bytes to
    // got until the full length is there.
    QTRY_VERIFY((got += pty.read()).size() >= all.size());
    QCOMPARE(got, all);
}

void TestCommPort::inputLenLimitsRead()
{
    RawPty pty;
    CommPort comm;
    comm.setCommPort(1);
    comm.setDevice(pty.slave);
    comm.setSettings("9600,n,8,1");
    // With threshold 0 bytes only collect in the port and received() stays silent, so the test has
    // to watch inBufferCount().
    comm.setRThreshold(0); // polled, as after a weigh request
    QSignalSpy received(&comm, &CommPort::received);
    QVERIFY2(comm.setPortOpen(true), qPrintable(comm.errorString()));
    QVERIFY(comm.setPortOpen(true)); // already open: nothing changes

    QVERIFY(pty.write("A,17,1234\r\n"));
    QTRY_COMPARE(comm.inBufferCount(), 11);
    QCOMPARE(received.count(), 0);
    // A length of 4 takes "A,17" from the 11 waiting characters and leaves 7; a length of 0 then
    // takes all the rest.
    comm.setInputLen(4);
    QCOMPARE(comm.input(), QStringLiteral("A,17"));
    QCOMPARE(comm.inBufferCount(), 7);
    comm.setInputLen(0);
    QCOMPARE(comm.input(), QStringLiteral(",1234\r\n"));
    QCOMPARE(comm.inBufferCount(), 0);

    QVERIFY(comm.setPortOpen(false));
    QVERIFY(!comm.isPortOpen());
    // Closing a port that is already closed counts as success.
    QVERIFY(comm.setPortOpen(false));
}

void TestCommPort::weightPoll()
{
    Simulator sim;
    QVERIFY(sim.start({"--state", m_dir.filePath("weight.state")}));
    Link link;
    QVERIFY2(link.open(sim.device), qPrintable(link.port.errorString()));

    QVERIFY(link.port.output("G"));
    QCOMPARE(link.takeLine(), QStringLiteral("G,0\r\n"));
    // Waiting for the reply before polling puts the new weight in place ahead of the request.
    QCOMPARE(sim.command("w 12340"), QStringLiteral("ok w 12340"));
    QVERIFY(link.port.output("G"));
    QCOMPARE(link.takeLine(), QStringLiteral("G,12340\r\n"));
    QCOMPARE(sim.command("w 555"), QStringLiteral("ok w 555"));
    QVERIFY(link.port.output("G"));
    QCOMPARE(link.takeLine(), QStringLiteral("G,555\r\n"));
    // Each answer was taken before the next request went out, so the three answers need at least
    // three signals.
    QVERIFY(link.received.count() >= 3);
    QCOMPARE(link.events.first().at(0).toInt(), int(CommPort::EventReceive));
    QVERIFY(sim.command("bogus").startsWith("error"));
}

void TestCommPort::reopenAfterClose()
{
    Simulator sim;
    QVERIFY(sim.start({"--state", m_dir.filePath("reopen.state"), "--weight", "800"}));
    // One simulator serves all three rounds while each round has a new Link, so both the device
    // and the simulator must survive the line being closed.
    for (int round = 0; round < 3; ++round) {
        Link link;
        QVERIFY2(link.open(sim.device), qPrintable(link.port.errorString()));
        QVERIFY(link.port.output("G"));
        QCOMPARE(link.takeLine(), QStringLiteral("G,800\r\n"));
        QVERIFY(link.port.setPortOpen(false));
    }
}

void TestCommPort::storageCountsAlibiAcrossRestart_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("pattern"); // %1 alibi
    QTest::newRow("dialect 1") << "1" << "A"
                               << R"(^A,%1,12340,\d\d/\d\d/\d\d,\d\d:\d\d:\d\d\r\n$)";
    // Dialect 2 writes the weight with a dot and the time without seconds, unlike dialect 1.
    QTest::newRow("dialect 2") << "2" << "P\r\n" << R"(^P;%1;12\.340;\d\d/\d\d/\d\d;\d\d:\d\d\r\n$)";
}

void TestCommPort::storageCountsAlibiAcrossRestart()
{
    QFETCH(QString, dialect);
    QFETCH(QString, request);
    QFETCH(QString, pattern);
    // One file per dialect, so that each row counts from alibi number 1.
    const QString state = m_dir.filePath("alibi-" + dialect + ".state");
    const QStringList args = {"--dialect", dialect, "--state", state, "--weight", "12340"};

    // A failed check in here leaves only this lambda; the test goes on but is still reported as
    // failed.
    auto storage = [&](Simulator& sim, int alibi) {
        Link link;
        QVERIFY2(link.open(sim.device), qPrintable(link.port.errorString()));
        QVERIFY(link.port.output(request));
        const QString line = link.takeLine();
        QVERIFY2(QRegularExpression(pattern.arg(alibi)).match(line).hasMatch(), qPrintable(line));
    };
    {
        // This simulator lives only in the inner block, so it is gone before the next one opens
        // the same state file. The numbers 1 and 2 handed out here must make the next one 3.
        Simulator sim;
        QVERIFY(sim.start(args));
        storage(sim, 1);
        storage(sim, 2);
    }
    Simulator sim;
    QVERIFY(sim.start(args));
    storage(sim, 3);
}

void TestCommPort::dialect2Lines_data()
{
    // The dotted text is the weight divided by 1000 with three decimals: 500 gives "0.500" and -20
    // gives "-0.020". Small and negative values check that leading zeros and the sign survive
    // reading back.
    QTest::addColumn<int>("weight");
    QTest::addColumn<QString>("dotted");
    QTest::newRow("12340") << 12340 << "12.340";
    QTest::newRow("1234") << 1234 << "1.234";
    QTest::newRow("500") << 500 << "0.500";
    QTest::newRow("0") << 0 << "0.000";
    QTest::newRow("-20") << -20 << "-0.020";
    QTest::newRow("1234567") << 1234567 << "1234.567";
}

// The lines must read back to the weight under the rules the weighing window
// and the server apply to dialect 2.
void TestCommPort::dialect2Lines()
{
    QFETCH(int, weight);
    QFETCH(QString, dotted);
    Simulator sim;
    QVERIFY(sim.start({"--dialect", "2", "--state", m_dir.filePath("d2.state"), "--weight",
                       QString::number(weight)}));
    Link link;
    QVERIFY2(link.open(sim.device), qPrintable(link.port.errorString()));

    QVERIFY(link.port.output("READ\r\n"));
    const QString line = link.takeLine();
    QVERIFY2(line.endsWith("\r\n"), qPrintable(line));
    QCOMPARE(line.mid(3, 2), QStringLiteral("GS"));
    // Trimming removes both the padding before the number and the CR LF after the unit.
    QCOMPARE(NthField(line, ',', 3).trimmed(), dotted + "kg");
    QCOMPARE(dialect2Weight(line), weight);

    QVERIFY(link.port.output("P\r\n"));
    const QString storage = link.takeLine();
    QCOMPARE(NthField(storage, ';', 3), dotted);
    QCOMPARE(dialect2StorageWeight(storage), weight);

    // A dialect-1 poll on a line of its own means nothing to this terminal.
    QVERIFY(link.port.output("G\r\n"));
    QVERIFY(link.port.output("READ\r\n"));
    // An answer to the foreign poll would have come first and been taken here in place of the
    // weight line.
    QCOMPARE(link.takeLine(), line);
    QCOMPARE(link.pending(), QString());
}

void TestCommPort::faults()
{
    Simulator sim;
    QVERIFY(sim.start({"--state", m_dir.filePath("faults.state"), "--drop", "2"}));
    Link link;
    QVERIFY2(link.open(sim.device), qPrintable(link.port.errorString()));

    // Requests 2 and 4 are ignored: answers arrive in order, so the answer
    // after a dropped request carries the later weight.
    for (int w = 1; w <= 4; ++w) {
        QCOMPARE(sim.command(QStringLiteral("w %1").arg(w)), QStringLiteral("ok w %1").arg(w));
        QVERIFY(link.port.output("G"));
    }
    QCOMPARE(link.takeLine(), QStringLiteral("G,1\r\n"));
    QCOMPARE(link.takeLine(), QStringLiteral("G,3\r\n"));
    // Ends the dropping, so the polls below can each count on an answer.
    QCOMPARE(sim.command("drop 0"), QStringLiteral("ok drop 0"));

    QCOMPARE(sim.command("garble on"), QStringLiteral("ok garble on"));
    QVERIFY(link.port.output("G"));
    const QString garbled = link.takeLine();
    // The weight is still 4, so the proper answer "G,4\r\n" has 5 characters. Garbling keeps the
    // length and the CR LF, which is why takeLine() still finds the end, and moves the other
    // characters to 0x80 or above.
    QCOMPARE(garbled.size(), 5);
    QVERIFY(garbled.endsWith("\r\n"));
    QVERIFY(!garbled.startsWith('G'));
    for (qsizetype i = 0; i < garbled.size() - 2; ++i)
        QVERIFY(garbled.at(i).unicode() >= 0x80);

    QCOMPARE(sim.command("garble off"), QStringLiteral("ok garble off"));
    QCOMPARE(sim.command("delay 100"), QStringLiteral("ok delay 100"));
    QVERIFY(link.port.output("G"));
    QCOMPARE(link.takeLine(), QStringLiteral("G,4\r\n"));
}

void TestCommPort::controlPort()
{
    Simulator sim;
    // Port 0 lets the system pick a free port; the simulator then announces the one it got on a
    // line of its own.
    QVERIFY(sim.start({"--state", m_dir.filePath("control.state"), "--control", "0"}));
    const QString control = sim.readLine();
    QVERIFY2(control.startsWith("control 127.0.0.1:"), qPrintable(control));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(control.section(':', 1).toInt()));
    QVERIFY(socket.waitForConnected(WaitMs));
    socket.write("w 777\n");
    QTRY_VERIFY(socket.canReadLine());
    QCOMPARE(socket.readLine(), QByteArray("ok w 777\n"));

    Link link;
    QVERIFY2(link.open(sim.device), qPrintable(link.port.errorString()));
    QVERIFY(link.port.output("G"));
    QCOMPARE(link.takeLine(), QStringLiteral("G,777\r\n"));
}

// When the device goes away under an open port the caller hears of it and
// the port reads as closed, so it can be opened again.
void TestCommPort::vanishedDeviceClosesPort()
{
    // Held by pointer so the test can destroy it midway. The second pty exists at the same time
    // and so must have a different device name.
    auto pty = std::make_unique<RawPty>();
    RawPty next;
    Link link;
    QVERIFY2(link.open(pty->slave), qPrintable(link.port.errorString()));
    // A caller may reopen straight from the event, before the dead line's
    // close has run; that close must not hit the new line.
    bool reopened = false;
    // This handler runs inside the port's own signal, so open() is called again while the port is
    // still reporting the loss.
    QObject::connect(&link.port, &CommPort::commEvent, [&](int event) {
        if (event == CommPort::EventDcb) {
            QVERIFY(!link.port.isPortOpen());
            reopened = link.open(next.slave);
        }
    });
    // Destroying the pty takes the device away from under the open port.
    pty.reset();
    QTRY_VERIFY(reopened);
    // One event, not a stream of read errors.
    QCOMPARE(link.events.count(), 1);
    QCOMPARE(link.events.first().at(0).toInt(), int(CommPort::EventDcb));

    // A late close of the first line would show up here, since takeLine() runs the event loop
    // before the last check that the port is open.
    QVERIFY(next.write("G,5\r\n"));
    QCOMPARE(link.takeLine(), QStringLiteral("G,5\r\n"));
    QVERIFY(link.port.isPortOpen());
}

// The scale's USB adapter pulled out and put back, again and again: the old
// device hangs up and goes with its link, the new one answers as before.
// A second program on the same device is refused in plain words, not with
// the system's "permission denied".
void TestCommPort::portHeldByAnotherProgram()
{
    RawPty pty;
    CommPort first;
    first.setCommPort(1);
    first.setDevice(pty.slave);
    first.setSettings("9600,n,8,1");
    QVERIFY2(first.setPortOpen(true), qPrintable(first.errorString()));
    // A second CommPort in this process plays the other program; the first one has to stay open
    // while it tries.
    CommPort second;
    second.setCommPort(1);
    second.setDevice(pty.slave);
    second.setSettings("9600,n,8,1");
    QVERIFY(!second.setPortOpen(true));
    QCOMPARE(second.errorString(), tx(5632));
}

// Three rounds of unplugging and plugging. A bare descriptor watches the old device hang up, then
// a Link opens the symbolic link, whose path stays the same while the device behind it is
// replaced.
void TestCommPort::unplugAndPlug()
{
    Simulator sim;
    const QString linkPath = m_dir.filePath("plugged-scale");
    QVERIFY(sim.start({"--state", m_dir.filePath("plug.state"), "--weight", "4321", "--link", linkPath}));
    QCOMPARE(QFileInfo(linkPath).symLinkTarget(), sim.device);
    // Modes that must outlive the adapter.
    QCOMPARE(sim.command("alibi 40"), QStringLiteral("ok alibi 40"));
    QCOMPARE(sim.command("delay 20"), QStringLiteral("ok delay 20"));
    QCOMPARE(sim.command("plug"), QStringLiteral("error already plugged in: ") + sim.device);

    for (int round = 1; round <= 3; ++round) {
        // Compared again after plugging in, to show that the modes set above carried over.
        const QString before = sim.command("status");
        const QString old = QFileInfo(linkPath).symLinkTarget();
        // O_NOCTTY keeps the device from becoming the test's controlling terminal, and O_NONBLOCK
        // keeps the read below from hanging should the line still be live.
        const int fd = ::open(qPrintable(linkPath), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        // A failed check returns at once, so the guard is what closes the descriptor on those
        // paths.
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });

        QCOMPARE(sim.command("unplug"), QStringLiteral("ok unplug"));
        pollfd hangUp{fd, POLLIN, 0};
        QCOMPARE(::poll(&hangUp, 1, WaitMs), 1);
        // poll() reports POLLHUP without being asked for it; a wake-up for mere input would not
        // pass.
        QVERIFY(hangUp.revents & POLLHUP);
        char byte = 0;
        const ssize_t n = ::read(fd, &byte, 1);
        // End of file or a real error both mean a dead line. EAGAIN would mean a live line with
        // nothing to read.
        QVERIFY2(n == 0 || (n < 0 && errno != EAGAIN), "the old device still reads as a live line");
        QCOMPARE(::write(fd, "G", 1), ssize_t(-1));
        QCOMPARE(errno, EIO);
        // The path must be gone although this test still holds the old device open.
        QVERIFY(!QFileInfo::exists(old));
        QVERIFY(!QFileInfo(linkPath).isSymLink());
        QCOMPARE(sim.command("unplug"), QStringLiteral("error already unplugged"));

        // Plugging in yields two lines: the device announcement, taken here as the reply, and then
        // the "ok", read separately.
        const QString announced = sim.command("plug");
        QVERIFY2(announced.startsWith("device /dev/"), qPrintable(announced));
        // Skips the 7 characters of "device ".
        const QString device = announced.mid(7);
        QCOMPARE(sim.readLine(), QStringLiteral("ok plug ") + device);
        QCOMPARE(QFileInfo(linkPath).symLinkTarget(), device);
        QCOMPARE(sim.command("status"), before);

        Link link;
        QVERIFY2(link.open(linkPath), qPrintable(link.port.errorString()));
        QVERIFY(link.port.output("G"));
        QCOMPARE(link.takeLine(), QStringLiteral("G,4321\r\n"));
        QVERIFY(link.port.output("A"));
        const QString storage = link.takeLine();
        // The count was set to 40 and one storage is made per round, so the rounds expect 41, 42
        // and 43: unplugging neither resets nor skips a number.
        QVERIFY2(storage.startsWith(QStringLiteral("A,%1,4321,").arg(40 + round)), qPrintable(storage));
    }
}

void TestCommPort::storageAnswerGiven_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("poll");
    QTest::addColumn<QString>("pollAnswer");
    QTest::addColumn<QString>("storage");
    QTest::addColumn<QString>("normal"); // the storage answer after it, alibi 1

    // Expects alibi number 1 from the second storage request, which holds only if the given answer
    // used none.
    const QString a = R"(^A,1,1234,\d\d/\d\d/\d\d,\d\d:\d\d:\d\d\r\n$)";
    QTest::newRow("damaged A") << "1" << "answer A,17,1234,,10:15:30" << "A,17,1234,,10:15:30\r\n" << "G"
                               << "G,1234\r\n" << "A" << a;
    // The bare command, with no text after it, makes the simulator answer with an empty line.
    QTest::newRow("empty line") << "1" << "answer" << "\r\n" << "G" << "G,1234\r\n" << "A" << a;
    QTest::newRow("blanks kept") << "1" << "answer A, 17 ,  1234" << "A, 17 ,  1234\r\n" << "G" << "G,1234\r\n"
                                 << "A" << a;
    QTest::newRow("damaged P") << "2" << "answer P;5;;01/02/24;" << "P;5;;01/02/24;\r\n" << "READ\r\n"
                               << "ST,GS,    1.234kg\r\n" << "P\r\n"
                               << R"(^P;1;1\.234;\d\d/\d\d/\d\d;\d\d:\d\d\r\n$)";
}

// The given line answers the next storage request only, takes no alibi
// number, and leaves weight polls alone.
void TestCommPort::storageAnswerGiven()
{
    QFETCH(QString, dialect);
    QFETCH(QString, command);
    QFETCH(QString, given);
    QFETCH(QString, poll);
    QFETCH(QString, pollAnswer);
    QFETCH(QString, storage);
    QFETCH(QString, normal);
    // The row name goes into the file name, so each row starts with an unused alibi count.
    const QString state = m_dir.filePath(QStringLiteral("given %1.state").arg(QTest::currentDataTag()));
    Simulator sim;
    QVERIFY(sim.start({"--dialect", dialect, "--state", state, "--weight", "1234"}));
    QCOMPARE(sim.command(command), "ok " + command);
    Link link;
    QVERIFY2(link.open(sim.device), qPrintable(link.port.errorString()));

    // The poll goes first, while the given answer is still waiting, to show that it does not use
    // it up.
    QVERIFY(link.port.output(poll));
    QCOMPARE(link.takeLine(), pollAnswer);
    QVERIFY(link.port.output(storage));
    QCOMPARE(link.takeLine(), given);
    QVERIFY(link.port.output(storage));
    const QString line = link.takeLine();
    QVERIFY2(QRegularExpression(normal).match(line).hasMatch(), qPrintable(line));
    QCOMPARE(link.pending(), QString());
}

// Switched off, the terminal is silent but its device stays; what was asked
// meanwhile, or was still on its way, is never answered.
void TestCommPort::switchedOff()
{
    Simulator sim;
    QVERIFY(sim.start({"--state", m_dir.filePath("off.state"), "--weight", "900"}));
    Link link;
    QVERIFY2(link.open(sim.device), qPrintable(link.port.errorString()));

    QCOMPARE(sim.command("delay 800"), QStringLiteral("ok delay 800"));
    QVERIFY(link.port.output("G"));
    QTest::qWait(200); // the request is in, its answer not yet out
    QCOMPARE(sim.command("off"), QStringLiteral("ok off"));
    // With no delay left, a reply to the next two requests would come at once if the terminal
    // still answered.
    QCOMPARE(sim.command("delay 0"), QStringLiteral("ok delay 0"));
    QVERIFY(link.port.output("G"));
    QVERIFY(link.port.output("A"));
    // The delayed answer was due about 800 ms after its request. With the 200 ms before, this wait
    // reaches 1400 ms, so an answer that had not been cancelled would be in pending() by now.
    QTest::qWait(1200);
    QCOMPARE(link.pending(), QString());
    QVERIFY(link.port.isPortOpen());
    QVERIFY(QFileInfo::exists(sim.device));

    QCOMPARE(sim.command("on"), QStringLiteral("ok on"));
    QVERIFY(link.port.output("G"));
    QCOMPARE(link.takeLine(), QStringLiteral("G,900\r\n"));
    QVERIFY(link.port.output("A"));
    const QString storage = link.takeLine();
    // Number 1 shows that the storage request made while switched off used up no alibi number.
    QVERIFY2(storage.startsWith("A,1,900,"), qPrintable(storage));
    // The blanks on both sides keep a value such as alibi=10 from matching.
    QVERIFY(sim.command("status").contains(" alibi=1 "));
    QCOMPARE(link.pending(), QString());
}

// Runs with a core application only, so the tests need no display. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCommPort)
#include "tst_commport.moc"
