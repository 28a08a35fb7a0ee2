// The shipped office program weighs through every shipped terminal profile:
// the real pondra on a demo installation made by pondra-admin, configured
// only by its Pondra.ini ([General] TerminalProfile, [Terminal] overrides),
// driven through its own windows by a script; the terminal is scale-sim
// speaking that profile on a pseudo-terminal or on loopback TCP. Both
// weighings of a record are booked with the terminal's weight and the right
// mark; motion, overload, a damaged frame and a negative weight are refused
// with their message; the raw traffic window shows the exchange. The field:
// the terminal unplugged or its TCP server restarted, switched off, a garbled
// line; and a second workstation weighing at the same moment.
#include "Database.h"
#include "DatabaseFiles.h"
#include "IniFile.h"
#include "ServerProcess.h"
#include "TestDatabase.h"
#include "Texts.h"
#include "WeighingInstallation.h"
#include "WorkstationConfig.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace pondra;
using pondra::test::buildPath;

namespace {

// scale-sim with its device (first line) and, with --tcp, its TCP port.
class Sim
{
public:
    // A failed QVERIFY returns from the test function at once, so the destructor is what ends the
    // simulator on such an early exit.
    ~Sim() { stop(); }

    // The simulator speaks first: the device on one line, then, if --tcp was among the arguments,
    // the port on a second line. Both are read here in that order, so that the later readLine
    // calls find only replies to commands.
    bool start(const QStringList& args)
    {
        // Standard error goes straight to the test's own output. Only replies arrive on the
        // channel readLine reads, so a diagnostic cannot be taken for an answer.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(buildPath(QStringLiteral("tools/scale-sim/scale-sim")), args);
        if (!m_process.waitForStarted(5000))
            return false;
        device = readLine();
        if (args.contains(QStringLiteral("--tcp"))) {
            const QString line = readLine(); // "tcp 127.0.0.1:N"
            tcpPort = quint16(line.section(u':', -1).toUInt());
            if (!line.startsWith(QLatin1String("tcp ")) || tcpPort == 0)
                return false;
        }
        return device.startsWith(QLatin1String("/dev/"));
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // The wait matters as much as the kill: terminalInTheField starts a new simulator on the
        // same port directly after the old one is destroyed.
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    // The wait runs the event loop, which also sends what command() has only buffered. When
    // nothing arrives within 8 seconds the result is an empty string, and the callers notice it
    // because it does not start with the word they expect.
    QString readLine()
    {
        (void)QTest::qWaitFor([&] { return m_process.canReadLine(); }, 8000);
        return QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }
    // A command and its reply ("ok ..."); plug prints the new device first.
    QString command(const QString& line)
    {
        m_process.write(line.toLocal8Bit() + '\n');
        QString reply = readLine();
        // The new path is dropped here and the member device keeps the one from the start. A test
        // that replugs therefore needs a path that stays the same, see --link in
        // terminalInTheField.
        if (reply.startsWith(QLatin1String("device ")))
            reply = readLine();
        return reply;
    }

    QString device;
    // Stays 0 without --tcp, and pointAtTerminal takes 0 to mean the serial port.
    quint16 tcpPort = 0;

private:
    QProcess m_process;
};

// A running office program and what it printed.
class Office
{
public:
    // Ends a program that is still running when a failed check leaves the test early, before the
    // temporary folder declared ahead of it is removed.
    ~Office()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    bool start(const QProcessEnvironment& env, const QString& script)
    {
        m_process.setProcessEnvironment(env);
        m_process.start(buildPath(QStringLiteral("src/apps/pondra")), {QStringLiteral("--script"), script});
        return m_process.waitForStarted(5000);
    }
    // Waits until the script said "ok: echo MARK".
    bool reached(const QString& mark, int timeoutMs = 60000)
    {
        // The search covers everything printed since the start, so a mark that came before the
        // call is found at once. A mark must therefore be used once per script, and must not be
        // the beginning of another one printed earlier.
        const QByteArray line = "ok: echo " + mark.toUtf8();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            out += m_process.readAllStandardOutput();
            if (out.contains(line))
                return true;
            // A program that has ended prints no more marks, so the loop stops here instead of
            // using up the timeout.
            if (m_process.state() == QProcess::NotRunning)
                break;
            m_process.waitForReadyRead(100);
        }
        // Output may have arrived between the last read in the loop and the end of the program or
        // of the time, so it is read and searched once more.
        out += m_process.readAllStandardOutput();
        return out.contains(line);
    }
    // Success takes three things: the program ended in time, its exit code is 0, and the script
    // got as far as its quit command. Both channels are collected before the verdict, so said()
    // can show them after a failure.
    bool finished(int timeoutMs = 90000)
    {
        const bool done = m_process.waitForFinished(timeoutMs);
        out += m_process.readAllStandardOutput();
        errors += m_process.readAllStandardError();
        return done && m_process.exitCode() == 0 && out.contains("ok: quit");
    }
    // Text for failure messages. errors is filled only by finished(), so what is still unread on
    // standard error is added here for failures that happen earlier, in reached().
    QByteArray said() { return out + "\n--- stderr ---\n" + errors + m_process.readAllStandardError(); }

    QByteArray out;
    QByteArray errors;

private:
    QProcess m_process;
};

// Returns the first column of the first row, or -1 when the query fails or has no row. A count
// gives a row even for an empty table, so -1 from a count means that the query failed, and the
// tests' check for open > 0 catches it.
qint64 number(db::Database& database, const QString& sql)
{
    auto rs = database.openRecordset(sql, db::RecordsetType::Snapshot);
    return rs && !rs->eof() ? rs->value(0).toLongLong() : -1;
}

bool writeScript(const QString& path, const QString& text)
{
    QFile file(path);
    // The file is closed and flushed when it goes out of scope on return, so the script is
    // complete before the office program is started with it. An empty text counts as a failure,
    // because nothing is written.
    return file.open(QIODevice::WriteOnly | QIODevice::Text) && file.write(text.toUtf8()) > 0;
}

// A demo installation in home, made by pondra-admin.
bool makeInstallation(const QString& home, QByteArray* said)
{
    QProcess admin;
    admin.setProcessEnvironment(test::officeEnvironment(home));
    // With the channels merged, said also holds the error messages, which the callers print when
    // the installation fails.
    admin.setProcessChannelMode(QProcess::MergedChannels);
    admin.start(buildPath(QStringLiteral("src/apps/pondra-admin")),
                {"init", home, "--workstation", "--home", home, "--demo"});
    // The exit code means something only after the process has ended, so the wait has to come
    // first.
    const bool ok = admin.waitForFinished(60000) && admin.exitCode() == 0;
    *said = admin.readAll();
    return ok;
}

// The workstation file of home: the scale through the profile, on COM1 (the
// simulator's device) or on TCP (the simulator's port; no serial port at all).
bool pointAtTerminal(const QString& home, const QString& profile, const QString& device, quint16 tcpPort,
                     const QList<IniFile::Entry>& extra = {})
{
    // WorkstationConfig finds its file through this variable, so it must be set before the object
    // is built. The setting stays in the test process afterwards; the office programs get their
    // own environment from officeEnvironment.
    qputenv("PONDRA_HOME", home.toLocal8Bit());
    const WorkstationConfig where;
    QDir().mkpath(where.workstationFolder());
    QList<IniFile::Entry> entries = {
        {"General", "WTerminal", "1"},
        {"General", "TerminalProfile", profile},
        {"General", "ComPortSetting", "1"},
        {"General", "TIntervall", "2"},
        {"General", "WeighTimeout", "2"},
    };
    // The port decides the transport. With TCP, COMPort is 0 and the device is ignored; without
    // it, COMPort 1 refers to the COM1 entry, which holds the device path.
    if (tcpPort) {
        entries += {{"General", "COMPort", "0"},
                    {"Terminal", "Transport", "tcp"},
                    {"Terminal", "Host", "127.0.0.1"},
                    {"Terminal", "Port", QString::number(tcpPort)}};
    } else {
        entries += {{"General", "COMPort", "1"}, {"SerialPorts", "COM1", device}};
    }
    entries += extra;
    return IniFile(where.filePath()).setValues(entries);
}

// A UiScript pattern matching a text of the table anywhere in a widget's text.
QString containing(int number)
{
    // The text is escaped because a dot or a bracket in it would otherwise act as part of the
    // pattern. The language comes from TextLookup, so initTestCase must have set it up before the
    // first call.
    return QStringLiteral(".*") + QRegularExpression::escape(tx(number)) + QStringLiteral(".*");
}

// Saving the traffic window's lines into file, then quitting.
QString saveTrafficAndQuit(const QString& file)
{
    // The exists line holds the script back until the file is there, so the program does not quit
    // before the traffic is saved. The file name fills both places marked %1.
    return QStringLiteral("menu 5849\n"
                          "visible trafficWindow\n"
                          "click trafficSave\n"
                          "visible fileNameEdit\n"
                          "keys fileNameEdit %1\n"
                          "key fileNameEdit Return\n"
                          "exists %1\n"
                          "quit\n")
        .arg(file);
}

// The traffic file's lines: "hh:mm:ss.zzz > bytes" sent, "... < bytes" received.
void readTraffic(const QString& path, QString* sent, QString* received)
{
    QFile file(path);
    // Both strings stay empty when the file cannot be opened. A row that expects no request ("^$")
    // would still match then, but its pattern for the received bytes would not.
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The first group is the direction and the second the bytes: "10:15:30.250 > READ<CR><LF>"
    // adds "READ<CR><LF>" to sent. Lines of another form are skipped.
    static const QRegularExpression line(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ([<>]) (.*)$"));
    for (const QString& l : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(l);
        // The pieces are joined without a separator. A frame that was logged in two parts is whole
        // again, and a pattern such as "READ<CR><LF>.*P<CR><LF>" can reach across several
        // exchanges.
        if (m.hasMatch())
            (m.captured(1) == QLatin1String(">") ? *sent : *received) += m.captured(2);
    }
}

} // namespace

// Each test makes its own installation, simulator and office program in temporary folders. What
// they share is the DatabaseFiles instance and the PONDRA_HOME variable, so each test points both
// at its own folder and closes the databases at its end.
class TestProfilesE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void weighsThroughEveryProfile_data();
    void weighsThroughEveryProfile();
    void terminalInTheField_data();
    void terminalInTheField();
    void secondWorkstationAtTheSameMoment();
};

void TestProfilesE2e::initTestCase()
{
    // Qt Test calls this once before the other tests. The scripts compare window texts with the
    // ones looked up here, so the language must be the one the office program uses.
    TextLookup::instance().setUp(1, 0); // the demo workstation speaks German
}

void TestProfilesE2e::weighsThroughEveryProfile_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<QStringList>("secondState"); // simulator commands for the empty truck
    QTest::addColumn<int>("second");              // its weight as booked
    QTest::addColumn<QString>("mark");            // "G" alibi store, "W" without
    QTest::addColumn<bool>("refusals");           // motion, overload, damaged and negative tried first
    QTest::addColumn<QString>("sentShows");       // in the traffic window: a request as sent
    QTest::addColumn<QString>("receivedShows");   // and an answer as received (regular expressions)

    // QTest stores a const char* in a row as a QString, so these plain literals fit the QString
    // columns.
    struct Row
    {
        const char* profile;
        QStringList second;
        int weight;
        const char* mark;
        bool refusals;
        const char* sent;
        const char* received;
    };
    // The simulator starts at 30000 kg, and the commands set up the second weighing. Weights are
    // booked in kg whatever the terminal sends: 1234000 g become 1234, and 12.345 t become 12345.
    // With net on and a tare of 18000 the terminal reports 30000 - 18000 = 12000. The pattern "^$"
    // for the sent bytes demands that the program asks nothing and just listens.
    const QList<Row> rows = {
        {"dialect1", {"w 12000"}, 12000, "G", false, "^(G)+A", "G,\\s*30000<CR><LF>"},
        {"dialect2", {"w 12000"}, 12000, "G", false, "READ<CR><LF>.*P<CR><LF>", "ST,GS,\\s*30\\.000kg<CR><LF>"},
        // t with three decimals
        {"sma", {"unit t", "w 12345"}, 12345, "W", true, "<LF>W<CR>", "<LF> 1G\\s+12\\.345t  <CR>"},
        // the terminal's net weight
        {"toledo", {"net on", "tare 18000"}, 12000, "W", true, "^$", "<STX>"},
        // grams
        {"stgs", {"unit g", "w 1234"}, 1234, "W", true, "^$", "ST,GS,\\+1234000,g <CR><LF>"},
        {"sics", {"unit t", "w 12340"}, 12340, "W", true, "SI<CR><LF>", "S S\\s+12\\.340 t<CR><LF>"},
        // stored net in the alibi memory
        {"alibi", {"net on", "tare 18000"}, 12000, "G", true, "RW<CR><LF>.*PID<CR><LF>", "ST,NT,\\s+12000kg,PT\\s+18000kg,00001-\\d{6}<CR><LF>"},
    };
    // Seven profiles over two transports give fourteen rows, named like "sma pty" and "sma tcp".
    for (const Row& r : rows)
        for (bool tcp : {false, true})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(r.profile, tcp ? "tcp" : "pty")))
                << r.profile << tcp << r.second << r.weight << r.mark << r.refusals << r.sent << r.received;
}

// Test and script run in step. The script echoes a mark and then waits for a text in the window;
// the test waits for the mark and then changes the simulator, which brings that text about. An
// echo in the script and the matching reached() here must therefore stay in the same order, or
// both sides wait until a timeout.
void TestProfilesE2e::weighsThroughEveryProfile()
{
    QFETCH(QString, profile);
    QFETCH(bool, tcp);
    QFETCH(QStringList, secondState);
    QFETCH(int, second);
    QFETCH(QString, mark);
    QFETCH(bool, refusals);
    QFETCH(QString, sentShows);
    QFETCH(QString, receivedShows);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString home = dir.path();
    QByteArray said;
    QVERIFY2(makeInstallation(home, &said), said.constData());

    Sim sim;
    QStringList args = {"--profile", profile, "--weight", "30000", "--state", QDir(home).filePath("scale.state")};
    // Port 0 asks for any free port, and Sim::start reads the one actually taken.
    if (tcp)
        args += {"--tcp", "0"};
    QVERIFY(sim.start(args));
    QVERIFY(pointAtTerminal(home, profile, sim.device, tcp ? sim.tcpPort : 0));

    DatabaseFiles& files = DatabaseFiles::instance();
    test::useInstallation(files, home);
    db::Database* documents = files.connection(DbRole::Documents);
    QVERIFY(documents);
    // Records that are not cancelled and still lack their second weighing, which are the rows of
    // the yard list. The count is taken before the office program starts, since the script's row
    // counts build on it.
    const qint64 open = number(*documents, "select count(*) from WIE where gewicht=0 and storniert=0");
    // Nobody else writes to this installation, so the next record gets the highest number plus
    // one.
    const qint64 expected = number(*documents, "select max(Nr) from WIE") + 1;
    QVERIFY(open > 0);

    const QString traffic = QDir(home).filePath("traffic.txt");
    QString script = QStringLiteral("timeout 30000\n"
                                    "click waage\n"
                                    "text liveWeight 30000\n"
                                    "enabled weigh\n");
    // Before each click the script waits until the window shows the new state, so the click cannot
    // meet the previous one. Under overload the weight display must be empty; the negative weight
    // is displayed as -120 and refused all the same. The last line waits for 30000, so that the
    // ordinary weighing starts from a good state.
    if (refusals) {
        // Each refused with its reason on the status line and in a message;
        // the simulator changes between the marks.
        script += QStringLiteral("echo ready\n"
                                 "text linkState %1\n"
                                 "click weigh\n"
                                 "message %1\n"
                                 "text status %1\n"
                                 "echo motion-refused\n"
                                 "text linkState %2\n"
                                 "text liveWeight \n"
                                 "click weigh\n"
                                 "message %2\n"
                                 "echo overload-refused\n"
                                 "text linkState %3\n"
                                 "click weigh\n"
                                 "message %3\n"
                                 "echo damaged-refused\n"
                                 "text liveWeight -120\n"
                                 "click weigh\n"
                                 "message %4\n"
                                 "text status %4\n"
                                 "echo negative-refused\n"
                                 "text liveWeight 30000\n")
                      .arg(containing(5951), containing(5952), containing(5955), containing(5958));
    }
    // Rows count from zero: with 4 open records the list grows to 5 and the new one is row 4,
    // which is why %2 serves both as the row to open and as the final count. Each arg() fills the
    // lowest number left, in all its places, so the order of the calls must follow the numbers.
    script += QStringLiteral("click weigh\n"
                             "rows yardList %1\n"
                             "echo first-weighing-saved\n"
                             "dclick yardList %2\n"
                             "text number %3\n"
                             "text weight1 30000\n"
                             "text source1 %4\n"
                             "text liveWeight %5\n"
                             "click weigh\n"
                             "text weight2 %5\n"
                             "text source2 %4\n"
                             "rows yardList %2\n"
                             "screenshot %6\n")
                  .arg(open + 1)
                  .arg(open)
                  .arg(expected)
                  .arg(mark)
                  .arg(second)
                  .arg(QDir(home).filePath("weighing.png"));
    script += saveTrafficAndQuit(traffic);
    const QString scriptFile = QDir(home).filePath("weigh.script");
    QVERIFY(writeScript(scriptFile, script));

    Office office;
    QVERIFY(office.start(test::officeEnvironment(home), scriptFile));
    if (refusals) {
        QVERIFY2(office.reached("ready"), office.said().constData());
        QVERIFY(sim.command("motion on").startsWith("ok"));
        QVERIFY2(office.reached("motion-refused"), office.said().constData());
        // Each condition is switched off before the next is switched on, so that every refusal has
        // a single cause.
        QVERIFY(sim.command("motion off").startsWith("ok"));
        QVERIFY(sim.command("over on").startsWith("ok"));
        QVERIFY2(office.reached("overload-refused"), office.said().constData());
        QVERIFY(sim.command("over off").startsWith("ok"));
        QVERIFY(sim.command("badsum on").startsWith("ok"));
        QVERIFY2(office.reached("damaged-refused"), office.said().constData());
        QVERIFY(sim.command("badsum off").startsWith("ok"));
        QVERIFY(sim.command("w -120").startsWith("ok"));
        QVERIFY2(office.reached("negative-refused"), office.said().constData());
        QVERIFY(sim.command("w 30000").startsWith("ok"));
    }
    QVERIFY2(office.reached("first-weighing-saved"), office.said().constData());
    // The script now waits for the second weight, and the commands run in the order of the row.
    // Each reply is awaited before the next command goes out.
    for (const QString& c : secondState)
        QVERIFY(sim.command(c).startsWith("ok"));
    // The record and the traffic file are checked only after the program has quit, when both are
    // complete.
    QVERIFY2(office.finished(), office.said().constData());

    auto rs = documents->openRecordset(QStringLiteral("select * from WIE where Nr = %1").arg(expected),
                                       db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->number("w1wert"), 30000);
    QCOMPARE(rs->number("w2wert"), second);
    QCOMPARE(rs->text("w1hand"), mark);
    QCOMPARE(rs->text("w2hand"), mark);
    // A stored weighing carries the number of its entry in the alibi store. The second must follow
    // the first directly, so one more stored weighing between them would fail the test. Without a
    // store both numbers are 0.
    if (mark == QLatin1String("G")) {
        QVERIFY(rs->number("w1alibi") > 0);
        QCOMPARE(rs->number("w2alibi"), rs->number("w1alibi") + 1);
    } else {
        QCOMPARE(rs->number("w1alibi"), 0);
        QCOMPARE(rs->number("w2alibi"), 0);
    }
    QCOMPARE(rs->value("w1datum").toDate(), QDate::currentDate());
    QCOMPARE(rs->value("w2datum").toDate(), QDate::currentDate());
    // For the stgs rows this is 30000 - 1234 = 28766.
    QCOMPARE(rs->number("Gewicht"), 30000 - second);
    // The recordset reads through a connection that closeAll() ends, so it is released first.
    rs.reset();
    // Nothing else was booked: the refusals left no weighing behind.
    QCOMPARE(number(*documents, "select count(*) from WIE where gewicht=0 and storniert=0"), open);
    files.closeAll();

    QString sent;
    QString received;
    readTraffic(traffic, &sent, &received);
    // A failure shows the beginning of the sent bytes, but the end of the received ones, where the
    // second weighing is.
    QVERIFY2(QRegularExpression(sentShows).match(sent).hasMatch(), qPrintable(sent.left(2000)));
    QVERIFY2(QRegularExpression(receivedShows).match(received).hasMatch(), qPrintable(received.right(2000)));
}

void TestProfilesE2e::terminalInTheField_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<int>("garbledSays"); // what the state line says of a garbled line
    // Garbled SMA frames still end with CR: read and found damaged. A garbled
    // Toledo start byte is no STX: no frame begins, the terminal is silent.
    QTest::newRow("sma pty") << "sma" << false << 5955;
    QTest::newRow("sma tcp") << "sma" << true << 5955;
    QTest::newRow("toledo pty") << "toledo" << false << 5626;
    QTest::newRow("stgs tcp") << "stgs" << true << 5955;
}

// Unplugged (or its TCP server restarted), switched off, a garbled line: no
// weight is shown and none can be weighed while it lasts; afterwards the link
// is back by itself and books.
void TestProfilesE2e::terminalInTheField()
{
    QFETCH(QString, profile);
    QFETCH(bool, tcp);
    QFETCH(int, garbledSays);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString home = dir.path();
    QByteArray said;
    QVERIFY2(makeInstallation(home, &said), said.constData());
    // The workstation file names this link and not the device, because plugging in again produces
    // a new device path while the settings stay as they are.
    const QString link = QDir(home).filePath("scale");
    const QStringList args = {"--profile", profile, "--weight", "30000", "--state", QDir(home).filePath("scale.state"),
                              "--link", link};
    // Held by pointer because the TCP rows destroy the simulator and create another while the
    // office program keeps running.
    auto sim = std::make_unique<Sim>();
    QVERIFY(sim->start(tcp ? args + QStringList{"--tcp", "0"} : args));
    // Copied because the first simulator is gone by the time the second needs the number. For the
    // pty rows it is 0, which selects the serial port.
    const quint16 port = sim->tcpPort;
    QVERIFY(pointAtTerminal(home, profile, link, port));

    DatabaseFiles& files = DatabaseFiles::instance();
    test::useInstallation(files, home);
    db::Database* documents = files.connection(DbRole::Documents);
    QVERIFY(documents);
    const qint64 open = number(*documents, "select count(*) from WIE where gewicht=0 and storniert=0");

    // Every disturbance is followed by a wait for 30000 before the next begins. The Toledo row
    // needs this most: its silent and its garbled step wait for the same state text, and without
    // the recovery between them the second wait could be met by the first state. The two texts are
    // filled in by one call, which leaves %3 for the row count.
    const QString script = QStringLiteral("timeout 30000\n"
                                          "click waage\n"
                                          "text liveWeight 30000\n"
                                          "enabled weigh\n"
                                          "echo ready\n"
                                          "text liveWeight \n"
                                          "disabled weigh\n"
                                          "echo gone\n"
                                          "text liveWeight 30000\n"
                                          "enabled weigh\n"
                                          "echo back\n"
                                          "text linkState %1\n"
                                          "text liveWeight \n"
                                          "disabled weigh\n"
                                          "echo silent\n"
                                          "text liveWeight 30000\n"
                                          "echo on-again\n"
                                          "text linkState %2\n"
                                          "text liveWeight \n"
                                          "echo garbled\n"
                                          "text liveWeight 30000\n"
                                          "enabled weigh\n"
                                          "click weigh\n"
                                          "rows yardList %3\n"
                                          "quit\n")
                               .arg(containing(5626), containing(garbledSays))
                               .arg(open + 1);
    const QString scriptFile = QDir(home).filePath("field.script");
    QVERIFY(writeScript(scriptFile, script));

    Office office;
    QVERIFY(office.start(test::officeEnvironment(home), scriptFile));
    QVERIFY2(office.reached("ready"), office.said().constData());
    if (tcp) {
        // The destructor kills the process and waits for its end, so the port is given up before
        // the restart below.
        sim.reset(); // the terminal's TCP server goes away ...
    } else {
        QVERIFY(sim->command("unplug").startsWith("ok"));
    }
    QVERIFY2(office.reached("gone"), office.said().constData());
    if (tcp) {
        // ... and comes back on the same port.
        sim = std::make_unique<Sim>();
        // The same port is requested because the settings are not written again; the running
        // program has to find the terminal where it was.
        QVERIFY(sim->start(args + QStringList{"--tcp", QString::number(port)}));
        QCOMPARE(sim->tcpPort, port);
    } else {
        QVERIFY(sim->command("plug").startsWith("ok"));
    }
    QVERIFY2(office.reached("back"), office.said().constData());
    QVERIFY(sim->command("off").startsWith("ok"));
    QVERIFY2(office.reached("silent"), office.said().constData());
    QVERIFY(sim->command("on").startsWith("ok"));
    QVERIFY2(office.reached("on-again"), office.said().constData());
    QVERIFY(sim->command("garble on").startsWith("ok"));
    QVERIFY2(office.reached("garbled"), office.said().constData());
    QVERIFY(sim->command("garble off").startsWith("ok"));
    QVERIFY2(office.finished(), office.said().constData());

    // The highest number comes first, so the first row is the record that was just booked.
    auto rs = documents->openRecordset("select w1wert, w1hand, w1alibi from WIE order by Nr desc", db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->number("w1wert"), 30000);
    // The profiles in this test's rows book without an alibi number. A row for one that stores its
    // weighings would need "G" here.
    QCOMPARE(rs->text("w1hand"), QStringLiteral("W"));
    rs.reset();
    files.closeAll();
}

// Two workstations of one installation, each with its own terminal, weigh at
// the same moment: each books its own terminal's weight, under its own number.
void TestProfilesE2e::secondWorkstationAtTheSameMoment()
{
    QTemporaryDir dir;
    // Holds the settings of the second workstation and its simulator's state, but no databases of
    // its own.
    QTemporaryDir otherDir;
    QVERIFY(dir.isValid() && otherDir.isValid());
    const QString home = dir.path();
    const QString other = otherDir.path();
    QByteArray said;
    QVERIFY2(makeInstallation(home, &said), said.constData());

    // The second workstation's own settings, on the first one's databases.
    Sim simA;
    // The two differ in profile, transport and weight, so a booked 31000 or 27000 shows which
    // terminal it came from.
    Sim simB;
    QVERIFY(simA.start({"--profile", "stgs", "--weight", "31000", "--tcp", "0"}));
    QVERIFY(simB.start({"--profile", "sma", "--weight", "27000", "--state", QDir(other).filePath("scale.state")}));
    // The demo workstation's settings (its databases included) for both.
    qputenv("PONDRA_HOME", home.toLocal8Bit());
    // The path is taken while the variable still names the first folder; the next line switches it
    // to the second.
    const QString firstFile = WorkstationConfig().filePath();
    qputenv("PONDRA_HOME", other.toLocal8Bit());
    const WorkstationConfig second;
    QVERIFY(QDir().mkpath(second.workstationFolder()));
    // QFile::copy does not replace an existing file, and the copy must come before
    // pointAtTerminal, which then puts the second terminal's entries into it.
    QVERIFY(QFile::copy(firstFile, second.filePath()));
    QVERIFY(pointAtTerminal(home, "stgs", simA.device, simA.tcpPort));
    QVERIFY(pointAtTerminal(other, "sma", simB.device, 0));

    DatabaseFiles& files = DatabaseFiles::instance();
    test::useInstallation(files, home);
    db::Database* documents = files.connection(DbRole::Documents);
    QVERIFY(documents);
    const qint64 open = number(*documents, "select count(*) from WIE where gewicht=0 and storniert=0");
    // Everything above this number was booked by the two programs, and the query at the end
    // selects by it.
    const qint64 before = number(*documents, "select max(Nr) from WIE");

    // Both wait for the other's mark file, then press the weigh button.
    const QString goFile = QDir(home).filePath("go");
    // Both programs run the same script with their own weight. The ready mark comes before the
    // wait for the file, so the test knows that both have a live weight and an enabled button
    // before it lets them go.
    auto scriptFor = [&](const QString& folder, int weight) {
        const QString path = QDir(folder).filePath("both.script");
        writeScript(path, QStringLiteral("timeout 30000\n"
                                         "click waage\n"
                                         "text liveWeight %1\n"
                                         "enabled weigh\n"
                                         "echo ready\n"
                                         "exists %2\n"
                                         "click weigh\n"
                                         "text weight1 %1\n"
                                         "text source1 W\n"
                                         "quit\n")
                              .arg(weight)
                              .arg(goFile));
        return path;
    };
    Office a;
    Office b;
    QVERIFY(a.start(test::officeEnvironment(home), scriptFor(home, 31000)));
    QVERIFY(b.start(test::officeEnvironment(other), scriptFor(other, 27000)));
    QVERIFY2(a.reached("ready"), a.said().constData());
    QVERIFY2(b.reached("ready"), b.said().constData());
    QFile go(goFile);
    // Opening for writing creates the file. It stays empty, since its existence alone is the
    // signal.
    QVERIFY(go.open(QIODevice::WriteOnly));
    go.close();
    QVERIFY2(a.finished(), a.said().constData());
    QVERIFY2(b.finished(), b.said().constData());

    // Sorting by weight puts 27000 first whichever program was quicker, so the checks do not
    // depend on who got the lower number.
    auto rs = documents->openRecordset(QStringLiteral("select Nr, w1wert, w1hand from WIE where Nr > %1 order by w1wert")
                                           .arg(before),
                                       db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->number("w1wert"), 27000);
    QCOMPARE(rs->text("w1hand"), QStringLiteral("W"));
    const qint64 firstNr = rs->number("Nr");
    rs->moveNext();
    QVERIFY(!rs->eof());
    QCOMPARE(rs->number("w1wert"), 31000);
    QCOMPARE(rs->text("w1hand"), QStringLiteral("W"));
    QVERIFY(rs->number("Nr") != firstNr);
    rs->moveNext();
    // No third row may follow: each click has booked exactly one record.
    QVERIFY(rs->eof());
    rs.reset();
    // Both records have only their first weighing, so both still count as open.
    QCOMPARE(number(*documents, "select count(*) from WIE where gewicht=0 and storniert=0"), open + 2);
    files.closeAll();
}

// The test itself opens no window, so it needs no GUI application object; the windows belong to
// the office programs it starts.
QTEST_GUILESS_MAIN(TestProfilesE2e)
#include "tst_profiles_e2e.moc"
