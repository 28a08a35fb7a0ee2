// The real pondra-server --headless (timers shortened), configured only by its
// Pondra.ini ([Server] TerminalProfile, [ServerTerminal]), against scale-sim
// speaking each terminal profile on a pseudo-terminal or on loopback TCP, and
// reader-sim for the cards. A card books a self-weighing with the terminal's
// weight and the source mark of its profile ("G" alibi memory, "W" without);
// readings unfit to weigh, a damaged frame, a terminal that vanishes, falls
// silent or hangs up book nothing; the office weighs through the server; the
// weighing window takes a "W" row over as "W" with alibi 0.
#include "Database.h"
#include "DatabaseFiles.h"
#include "DisplayRows.h"
#include "Installation.h"
#include "ListModel.h"
#include "Messages.h"
#include "Recordset.h"
#include "ScaleLink.h"
#include "Schema.h"
#include "ServerCommand.h"
#include "ServerProcess.h"
#include "Texts.h"
#include "Upgrade.h"
#include "WeighingInstallation.h"
#include "WeighingWindow.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace pondra;
using namespace pondra::test;

namespace {

void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// The part of a text-table message before its first placeholder: what the
// server's line begins with whatever it names.
QByteArray head(int number)
{
    return tx(number).section(QStringLiteral("%1"), 0, 0).toUtf8();
}

} // namespace

class TestServerProfilesE2E : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyProfileBooksItsWeighing_data();
    void everyProfileBooksItsWeighing();
    void streamTakesFirstStandstill();
    void unfitReadingsBookNothing_data();
    void unfitReadingsBookNothing();
    void deviceVanishesAndComesBack();
    void tcpTerminalHangsUpAndFallsSilent();
    void trafficLogShowsTheExchange();
    void officeWeighsThroughServer_data();
    void officeWeighsThroughServer();
    void takeoverKeepsTheSourceMark();
    void unusableProfileDrivesNoTerminal_data();
    void unusableProfileDrivesNoTerminal();
    void notUpgradedTransferTable();

private:
    // One run: scale-sim with the profile, reader-sim, pondra-server.
    struct Run
    {
        Simulator scale;
        Simulator reader;
        QProcess server;
        QByteArray output; // the server's message lines
        QString tcpPort;   // the simulator's TCP line, when asked for
        ~Run() { stopProcess(server); }
    };
    bool startScale(Run& run, const QString& profile, int weight, bool tcp);
    // Writes a fresh Pondra.ini for the profile and starts reader and server;
    // true once the server has connected to the reader.
    bool startServer(Run& run, const QString& profile, bool tcp, const QList<IniFile::Entry>& extra = {},
                     const QStringList& arguments = {});
    bool start(Run& run, const QString& profile, int weight, bool tcp, const QList<IniFile::Entry>& extra = {},
               const QStringList& arguments = {})
    {
        return startScale(run, profile, weight, tcp) && startServer(run, profile, tcp, extra, arguments);
    }
    ServerStateRow state();
    QString display(int row);
    // The server says its terminal answers and row 1 holds this weight.
    bool waitForWeight(const QString& weight, int ms = 15000);
    bool waitForState(TerminalState wanted, int ms = 15000);
    int transCount();
    bool waitForOutput(Run& run, const QByteArray& text, int ms = 15000);

    QTemporaryDir m_dir;
    std::unique_ptr<db::Database> m_system;
    std::unique_ptr<db::Database> m_documents;
};

void TestServerProfilesE2E::initTestCase()
{
    TextLookup::instance().setUp(1, 0);
    Installation::Result result;
    QVERIFY(Installation::createDatabases(m_dir.path(), &result).ok());
    qputenv("PONDRA_HOME", m_dir.path().toLocal8Bit());
    qputenv("TMPDIR", m_dir.path().toLocal8Bit()); // as the server's, for its command socket
    db::Error e;
    auto master = db::Database::open(m_dir.filePath(dbFileName(DbRole::MasterData)), QString(), &e);
    QVERIFY2(master, qPrintable(e.description));
    // Weighing card 7;77: customer 100005, plate XY-Z 9, material 3 "Sand".
    QVERIFY(!master->execute("insert into KUN (Nr, Name1, Name2, str, Plz, Ort, Land, vart, gesperrt, Status, "
                             "Version) values (100005, 'Kies Müller', '', '', '', '', 'D', 1, 0, 0, 1)"));
    QVERIFY(!master->execute("insert into WKA (Nr, AdrNr, Name, Kennzeichen, Leergewicht, SortenNr, Sorte, CardID, "
                             "Inaktiv, Version) values (1, 100005, 'Kies Müller', 'XY-Z 9', 0, 3, 'Sand', '7;77', 0, 1)"));
    // Vehicle card 8;88 of the same customer.
    QVERIFY(!master->execute("insert into FZG (Nr, SRC_Nr, Kennzeichen, CardID) values (1, 100005, 'AB-C 1', '8;88')"));
    QVERIFY(!master->execute("insert into ART (Nr, Bezeichnung, ABSNr, ABSBez, Gesperrt) values "
                             "(3, 'Sand', '170504', 'Boden und Steine', 0)"));
    master.reset();
    m_system = db::Database::open(m_dir.filePath(dbFileName(DbRole::System)), QString(), &e);
    QVERIFY2(m_system, qPrintable(e.description));
    m_documents = db::Database::open(m_dir.filePath(dbFileName(DbRole::Documents)), QString(), &e);
    QVERIFY2(m_documents, qPrintable(e.description));
}

void TestServerProfilesE2E::cleanupTestCase()
{
    DatabaseFiles::instance().closeAll();
    m_documents.reset();
    m_system.reset();
}

bool TestServerProfilesE2E::startScale(Run& run, const QString& profile, int weight, bool tcp)
{
    QStringList arguments{"--profile", profile, "--weight", QString::number(weight), "--state",
                          m_dir.filePath("scale.state"), "--link", m_dir.filePath("scale")};
    if (tcp)
        arguments << "--tcp" << "0";
    if (!run.scale.start("tools/scale-sim/scale-sim", arguments)) {
        run.output += "scale-sim did not start\n";
        return false;
    }
    if (!tcp)
        return true;
    QProcess& p = *run.scale.process;
    if (!p.canReadLine() && !p.waitForReadyRead(5000))
        return false;
    const QString line = QString::fromLocal8Bit(p.readLine()).trimmed(); // "tcp 127.0.0.1:PORT"
    run.tcpPort = line.section(u':', -1);
    return line.startsWith("tcp ") && run.tcpPort.toInt() > 0;
}

bool TestServerProfilesE2E::startServer(Run& run, const QString& profile, bool tcp, const QList<IniFile::Entry>& extra,
                                        const QStringList& arguments)
{
    if (!run.reader.start("tools/reader-sim/reader-sim", {"--tcp", "0"}) || run.reader.firstLine.toInt() <= 0) {
        run.output += "reader-sim did not start\n";
        return false;
    }
    // Every run its own file: no override of an earlier run stays behind.
    QFile::remove(WorkstationConfig().filePath());
    QList<IniFile::Entry> entries = {{"Server", "IP", "127.0.0.1"},
                                     {"Server", "Port", run.reader.firstLine},
                                     {"Server", "TerminalProfile", profile},
                                     {"General", "WeighTimeout", "2"}};
    if (tcp)
        entries << IniFile::Entry{"ServerTerminal", "Transport", "tcp"}
                << IniFile::Entry{"ServerTerminal", "Host", "127.0.0.1"}
                << IniFile::Entry{"ServerTerminal", "Port", run.tcpPort};
    entries.append(extra);
    if (!writeScaleWorkstation(m_dir.path(), entries))
        return false;
    connect(&run.server, &QProcess::readyRead, this, [&run] { run.output += run.server.readAll(); });
    run.server.setProcessEnvironment(serverEnvironment(m_dir.path()));
    run.server.setProcessChannelMode(QProcess::MergedChannels);
    run.server.start(buildPath("src/apps/pondra-server"), QStringList{"--headless"} + arguments);
    return run.server.waitForStarted() && waitForReader(run.reader, 1);
}

ServerStateRow TestServerProfilesE2E::state()
{
    ServerStateRow row;
    row.state = TerminalState::Starting;
    row.beat = -1;
    decodeServerState(display(DisplayRow::ServerState), &row);
    return row;
}

QString TestServerProfilesE2E::display(int row)
{
    QString value;
    int mark = 0;
    if (!readDisplayRow(*m_system, row, &value, &mark))
        return QStringLiteral("<missing>");
    return value;
}

bool TestServerProfilesE2E::waitForWeight(const QString& weight, int ms)
{
    return QTest::qWaitFor(
        [&] { return state().state == TerminalState::Answering && display(DisplayRow::LiveWeight) == weight; }, ms);
}

bool TestServerProfilesE2E::waitForState(TerminalState wanted, int ms)
{
    return QTest::qWaitFor([&] { return state().state == wanted; }, ms);
}

int TestServerProfilesE2E::transCount()
{
    auto rs = m_documents->openRecordset("select count(*) as N from TRANS", db::RecordsetType::Snapshot);
    return rs ? int(rs->number("N")) : -1;
}

bool TestServerProfilesE2E::waitForOutput(Run& run, const QByteArray& text, int ms)
{
    return QTest::qWaitFor([&] { return run.output.contains(text); }, ms);
}

void TestServerProfilesE2E::everyProfileBooksItsWeighing_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QByteArray>("display"); // the terminal shows the weight so (scale-sim command)
    QTest::newRow("dialect1 on the pty") << "dialect1" << false << "G" << QByteArray();
    QTest::newRow("dialect1 over tcp") << "dialect1" << true << "G" << QByteArray();
    QTest::newRow("dialect2 on the pty") << "dialect2" << false << "G" << QByteArray();
    QTest::newRow("dialect2 over tcp") << "dialect2" << true << "G" << QByteArray();
    QTest::newRow("sma on the pty") << "sma" << false << "W" << QByteArray();
    QTest::newRow("sma over tcp") << "sma" << true << "W" << QByteArray("unit t");
    QTest::newRow("toledo on the pty") << "toledo" << false << "W" << QByteArray();
    QTest::newRow("toledo over tcp") << "toledo" << true << "W" << QByteArray();
    QTest::newRow("stgs on the pty") << "stgs" << false << "W" << QByteArray();
    QTest::newRow("stgs over tcp") << "stgs" << true << "W" << QByteArray("unit t");
    QTest::newRow("sics on the pty") << "sics" << false << "W" << QByteArray("unit t");
    QTest::newRow("sics over tcp") << "sics" << true << "W" << QByteArray();
    QTest::newRow("alibi on the pty") << "alibi" << false << "G" << QByteArray();
    QTest::newRow("alibi over tcp") << "alibi" << true << "G" << QByteArray("unit t");
}

// The weight the terminal shows, the card's holder, the profile's mark; the
// alibi number of the terminal's memory, or 0 without one; the reader is told.
void TestServerProfilesE2E::everyProfileBooksItsWeighing()
{
    QFETCH(QString, profile);
    QFETCH(bool, tcp);
    QFETCH(QString, mark);
    QFETCH(QByteArray, display);
    Run run;
    QVERIFY2(start(run, profile, 12340, tcp), run.output.constData());
    if (!display.isEmpty()) // tonnes with three decimals: still 12340 kg
        QVERIFY(run.scale.command(display).startsWith("ok"));
    QVERIFY2(waitForWeight("12340"), run.output.constData());

    const int rows = transCount();
    const int alibiBefore = run.scale.lastAlibi();
    QCOMPARE(run.reader.command("card 7 77"), QByteArray("ok card 7 77"));
    QVERIFY2(QTest::qWaitFor([&] { return transCount() == rows + 1; }, 10000), run.output.constData());
    QVERIFY(QTest::qWaitFor([&] { return run.reader.command("status").contains(" sd 1 "); }, 5000));

    auto rs = m_documents->openRecordset("select * from TRANS order by Nr desc", db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->text("CardID"), QString("7;77"));
    QCOMPARE(rs->number("Gewicht"), 12340);
    QCOMPARE(rs->text("Kennzeichen"), QString("XY-Z 9"));
    QCOMPARE(rs->text("Sorte"), QString("Sand"));
    QCOMPARE(rs->text("Quelle"), mark);
    QCOMPARE(rs->number("Verarbeitet"), 0);
    if (mark == QLatin1String("G")) {
        QCOMPARE(run.scale.lastAlibi(), alibiBefore + 1);
        QCOMPARE(rs->number("Alibi"), alibiBefore + 1);
    } else {
        QCOMPARE(run.scale.lastAlibi(), alibiBefore); // nothing was stored in the terminal
        QCOMPARE(rs->number("Alibi"), 0);
        QCOMPARE(rs->value("Datum").toDate(), QDate::currentDate()); // the workstation's clock
        QVERIFY(run.output.contains(head(5972)));
    }
    if (profile != QLatin1String("dialect1") && profile != QLatin1String("dialect2"))
        QVERIFY2(run.output.contains(tx(5971).arg(profile).section(u'(', 0, 0).toUtf8()), run.output.constData());
}

// A stream in motion books nothing until the first standstill reading, which
// is the weight then on the bridge; motion to the end of the time limit books
// nothing and says why. Two cards at once are each booked on their own.
void TestServerProfilesE2E::streamTakesFirstStandstill()
{
    Run run;
    QVERIFY2(start(run, "stgs", 9000, false), run.output.constData());
    QVERIFY2(waitForWeight("9000"), run.output.constData());
    QVERIFY(run.scale.command("motion on").startsWith("ok"));
    // In motion the weight is current all the same: shown, not taken.
    QTest::qWait(300);
    QCOMPARE(state().state, TerminalState::Answering);

    const int rows = transCount();
    QCOMPARE(run.reader.command("card 7 77"), QByteArray("ok card 7 77"));
    QTest::qWait(800);
    QCOMPARE(transCount(), rows);
    QVERIFY(run.scale.command("w 15000").startsWith("ok"));
    QVERIFY(run.scale.command("motion off").startsWith("ok"));
    QVERIFY2(QTest::qWaitFor([&] { return transCount() == rows + 1; }, 5000), run.output.constData());
    auto rs = m_documents->openRecordset("select * from TRANS order by Nr desc", db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->number("Gewicht"), 15000);
    QCOMPARE(rs->text("Quelle"), QString("W"));
    rs.reset();

    // Motion to the end of the time limit (2 s).
    QVERIFY(run.scale.command("motion on").startsWith("ok"));
    QTest::qWait(300);
    QCOMPARE(run.reader.command("card 7 77"), QByteArray("ok card 7 77"));
    const QByteArray refused = head(5974) + tx(5951).toUtf8();
    QVERIFY2(waitForOutput(run, refused, 6000), run.output.constData());
    QCOMPARE(transCount(), rows + 1);
    QVERIFY(run.reader.command("status").contains(" sd 1 "));

    // Two trucks' cards 100 ms apart at standstill: one row each.
    QVERIFY(run.scale.command("motion off").startsWith("ok"));
    QCOMPARE(run.reader.command("card 7 77"), QByteArray("ok card 7 77"));
    QTest::qWait(100);
    QCOMPARE(run.reader.command("card 8 88"), QByteArray("ok card 8 88"));
    QVERIFY2(QTest::qWaitFor([&] { return transCount() == rows + 3; }, 8000), run.output.constData());
    QTest::qWait(500);
    QCOMPARE(transCount(), rows + 3);
    rs = m_documents->openRecordset("select * from TRANS order by Nr desc", db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->text("CardID"), QString("8;88"));
    QCOMPARE(rs->text("Kennzeichen"), QString("AB-C 1"));
    QCOMPARE(rs->number("Gewicht"), 15000);
    rs->moveNext();
    QCOMPARE(rs->text("CardID"), QString("7;77"));
    QCOMPARE(rs->number("Gewicht"), 15000);
}

void TestServerProfilesE2E::unfitReadingsBookNothing_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QByteArray>("cure");
    QTest::addColumn<int>("words");    // text number of the meaning the log must name
    QTest::addColumn<int>("refusal");  // text number of the refusal line
    QTest::addColumn<bool>("weighs");  // the live weight stays published meanwhile
    QTest::newRow("sma overload") << "sma" << false << QByteArray("over on") << QByteArray("over off") << 5952 << 5974
                                  << false;
    QTest::newRow("sma error") << "sma" << true << QByteArray("error on") << QByteArray("error off") << 5954 << 5974
                               << false;
    QTest::newRow("sics underload") << "sics" << false << QByteArray("under on") << QByteArray("under off") << 5953
                                    << 5974 << false;
    QTest::newRow("sics in motion") << "sics" << true << QByteArray("motion on") << QByteArray("motion off") << 5951
                                    << 5974 << true;
    QTest::newRow("toledo checksum") << "toledo" << false << QByteArray("badsum on") << QByteArray("badsum off")
                                     << 5955 << 5974 << false;
    QTest::newRow("stgs cut lines") << "stgs" << true << QByteArray("badsum on") << QByteArray("badsum off") << 5955
                                    << 5974 << false;
    QTest::newRow("alibi store refuses in motion") << "alibi" << false << QByteArray("motion on")
                                                   << QByteArray("motion off") << 5951 << 5973 << true;
    QTest::newRow("alibi store refuses overload") << "alibi" << true << QByteArray("over on") << QByteArray("over off")
                                                  << 5952 << 5973 << false;
    QTest::newRow("alibi store answer cut") << "alibi" << false << QByteArray("truncate on")
                                            << QByteArray("truncate off") << 5955 << 5976 << true;
}

// A reading unfit to weigh (motion, over- or underload, the terminal's error,
// a damaged frame) or the alibi store's refusal: logged with its meaning,
// nothing booked, the reader not told; no weight published while there is
// none. Once cured, the next card is booked.
void TestServerProfilesE2E::unfitReadingsBookNothing()
{
    QFETCH(QString, profile);
    QFETCH(bool, tcp);
    QFETCH(QByteArray, fault);
    QFETCH(QByteArray, cure);
    QFETCH(int, words);
    QFETCH(int, refusal);
    QFETCH(bool, weighs);
    Run run;
    QVERIFY2(start(run, profile, 12340, tcp), run.output.constData());
    QVERIFY2(waitForWeight("12340"), run.output.constData());
    const int rows = transCount();
    const int alibiBefore = run.scale.lastAlibi();

    QVERIFY(run.scale.command(fault).startsWith("ok"));
    if (!weighs) {
        QVERIFY2(QTest::qWaitFor([&] { return state().state != TerminalState::Answering; }, 5000),
                 run.output.constData());
    } else {
        QTest::qWait(500);
        QCOMPARE(state().state, TerminalState::Answering);
    }
    QCOMPARE(run.reader.command("card 7 77"), QByteArray("ok card 7 77"));
    QVERIFY2(waitForOutput(run, head(refusal), 8000), run.output.constData());
    const QByteArray line = run.output.mid(run.output.indexOf(head(refusal))).split('\n').first();
    QVERIFY2(line.contains(tx(words).toUtf8()), line.constData());
    QVERIFY2(line.contains("7;77"), line.constData());
    QTest::qWait(300);
    QCOMPARE(transCount(), rows);
    QVERIFY(run.reader.command("status").contains(" sd 0 "));
    // The frames themselves are logged with what they mean.
    QVERIFY2(run.output.contains("W:") && run.output.contains(" (" + tx(words).toUtf8()), run.output.constData());

    QVERIFY(run.scale.command(cure).startsWith("ok"));
    QVERIFY2(waitForWeight("12340"), run.output.constData());
    QCOMPARE(run.reader.command("card 7 77"), QByteArray("ok card 7 77"));
    QVERIFY2(QTest::qWaitFor([&] { return transCount() == rows + 1; }, 8000), run.output.constData());
    QVERIFY(QTest::qWaitFor([&] { return run.reader.command("status").contains(" sd 1 "); }, 5000));
    if (profile == QLatin1String("alibi") && fault != "truncate on")
        QCOMPARE(run.scale.lastAlibi(), alibiBefore + 1); // a refusal takes no number
}

// The pseudo-terminal goes away like a pulled adapter: the server publishes no
// weight and books nothing, opens the device again once it is back, and books
// the next card. A stream that stops is no weight either.
void TestServerProfilesE2E::deviceVanishesAndComesBack()
{
    Run run;
    QVERIFY2(start(run, "stgs", 8000, false), run.output.constData());
    QVERIFY2(waitForWeight("8000"), run.output.constData());
    const int rows = transCount();

    QVERIFY(run.scale.command("unplug").startsWith("ok"));
    QVERIFY2(waitForState(TerminalState::PortClosed, 5000), run.output.constData());
    QCOMPARE(run.reader.command("card 7 77"), QByteArray("ok card 7 77"));
    QVERIFY(run.scale.command("w 8500").startsWith("ok"));
    QTest::qWait(2500); // beyond the time limit
    QCOMPARE(transCount(), rows);
    QVERIFY(run.output.contains(head(5628)) || run.output.contains(head(5974)));

    // The new device is said first ("device /dev/pts/N"), then "ok plug ...".
    QVERIFY(run.scale.command("plug").startsWith("device "));
    QVERIFY2(waitForWeight("8500"), run.output.constData());
    QCOMPARE(run.output.count("W:Open Port"), 2);
    QCOMPARE(run.reader.command("card 7 77"), QByteArray("ok card 7 77"));
    QVERIFY2(QTest::qWaitFor([&] { return transCount() == rows + 1; }, 8000), run.output.constData());

    // The stream stops: no current weight, said once, and a card books nothing.
    QVERIFY(run.scale.command("rate 0").startsWith("ok"));
    QVERIFY2(waitForState(TerminalState::NoAnswer, 5000), run.output.constData());
    QVERIFY(waitForOutput(run, tx(5977).toUtf8(), 2000));
    QCOMPARE(run.reader.command("card 7 77"), QByteArray("ok card 7 77"));
    QVERIFY2(waitForOutput(run, head(5974) + tx(5626).toUtf8(), 6000), run.output.constData());
    QCOMPARE(transCount(), rows + 1);
    QCOMPARE(run.output.count(tx(5977).toUtf8()), 1);
    QVERIFY(run.scale.command("rate 10").startsWith("ok"));
    QVERIFY2(waitForWeight("8500"), run.output.constData());
}

// Over TCP: the terminal hangs up, the server connects again; the terminal
// loses its power (no answers) and nothing is booked until it is back.
void TestServerProfilesE2E::tcpTerminalHangsUpAndFallsSilent()
{
    Run run;
    QVERIFY2(start(run, "sics", 6000, true), run.output.constData());
    QVERIFY2(waitForWeight("6000"), run.output.constData());
    const QByteArray opened = "W:Open Port 127.0.0.1:" + run.tcpPort.toLatin1();
    QVERIFY2(run.output.count(opened) == 1, run.output.constData());
    const int rows = transCount();

    QVERIFY(run.scale.command("hangup").startsWith("ok"));
    QVERIFY2(QTest::qWaitFor([&] { return run.output.count(opened) == 2; }, 8000), run.output.constData());
    QVERIFY(run.scale.command("w 6100").startsWith("ok"));
    QVERIFY2(waitForWeight("6100"), run.output.constData());

    QVERIFY(run.scale.command("off").startsWith("ok"));
    QVERIFY2(waitForState(TerminalState::NoAnswer, 8000), run.output.constData());
    QCOMPARE(run.reader.command("card 7 77"), QByteArray("ok card 7 77"));
    QVERIFY2(waitForOutput(run, head(5974) + tx(5626).toUtf8(), 6000), run.output.constData());
    QCOMPARE(transCount(), rows);

    QVERIFY(run.scale.command("on").startsWith("ok"));
    QVERIFY2(waitForWeight("6100"), run.output.constData());
    QCOMPARE(run.reader.command("card 7 77"), QByteArray("ok card 7 77"));
    QVERIFY2(QTest::qWaitFor([&] { return transCount() == rows + 1; }, 8000), run.output.constData());
}

// --traffic-log: what went to the terminal and what came back, byte for byte.
void TestServerProfilesE2E::trafficLogShowsTheExchange()
{
    const QString file = m_dir.filePath("traffic.txt");
    QFile::remove(file);
    Run run;
    QVERIFY2(start(run, "sma", 4321, true, {}, {"--traffic-log", file}), run.output.constData());
    QVERIFY2(waitForWeight("4321"), run.output.constData());
    const int rows = transCount();
    QCOMPARE(run.reader.command("card 7 77"), QByteArray("ok card 7 77"));
    QVERIFY2(QTest::qWaitFor([&] { return transCount() == rows + 1; }, 8000), run.output.constData());
    stopProcess(run.server);

    QFile log(file);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    QByteArray sent, received;
    for (const QByteArray& line : lines) {
        // "yyyy-MM-dd HH:mm:ss.zzz > bytes"
        const QByteArray direction = line.mid(24, 1);
        (direction == ">" ? sent : received) += line.mid(26);
    }
    QVERIFY2(sent.contains("<LF>W<CR>"), sent.constData());
    // LF, status blank, range 1, gross, no motion, reserved blank, the weight in 10, the unit in 3, CR.
    QVERIFY2(received.contains("<LF> 1G  " + QByteArray(6, ' ') + "4321kg <CR>"), received.constData());
}

void TestServerProfilesE2E::officeWeighsThroughServer_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QString>("mark"); // empty: refused
    QTest::addColumn<bool>("card");    // a card at the reader at the same moment
    QTest::newRow("sma without alibi memory") << "sma" << false << QByteArray() << "W" << false;
    QTest::newRow("stgs stream over tcp") << "stgs" << true << QByteArray() << "W" << false;
    QTest::newRow("stgs and a card at once") << "stgs" << false << QByteArray() << "W" << true;
    QTest::newRow("alibi store") << "alibi" << true << QByteArray() << "G" << false;
    QTest::newRow("alibi store and a card at once") << "alibi" << false << QByteArray() << "G" << true;
    QTest::newRow("alibi store refuses") << "alibi" << false << QByteArray("motion on") << "" << false;
}

// The office with WTerminal 2 asks the server; the server takes the weighing
// from its terminal and answers with the source mark, which the office books.
void TestServerProfilesE2E::officeWeighsThroughServer()
{
    QFETCH(QString, profile);
    QFETCH(bool, tcp);
    QFETCH(QByteArray, fault);
    QFETCH(QString, mark);
    QFETCH(bool, card);
    Run run;
    QVERIFY2(start(run, profile, 23450, tcp, {{"General", "WTerminal", "2"}}), run.output.constData());
    QVERIFY2(waitForWeight("23450"), run.output.constData());
    if (!fault.isEmpty())
        QVERIFY(run.scale.command(fault).startsWith("ok"));

    WorkstationConfig config;
    config.read();
    QCOMPARE(config.wTerminal, qint16(2));
    ScaleLink link;
    link.setConfig(config);
    link.setSystemDatabase(m_system.get());
    link.setServerName(serverCommandName(m_dir.path()));
    link.setServerProgram(QStringLiteral("/nonexistent/pondra-server"));
    link.setDateFormat(QStringLiteral("dd.MM.yyyy"), QStringLiteral("."));
    std::optional<StorageRecord> record;
    QString failure;
    connect(&link, &ScaleLink::storageRecordReceived, this, [&](const StorageRecord& r, int) { record = r; });
    connect(&link, &ScaleLink::weighingFailed, this, [&](ScaleLink::WeighFailure, const QString& m) { failure = m; });
    link.start();
    QVERIFY2(QTest::qWaitFor([&] { return link.weighEnabled(); }, 10000), run.output.constData());
    link.setFormWeights(0, 0);
    const int alibiBefore = run.scale.lastAlibi();
    const int rows = transCount();
    if (card)
        QCOMPARE(run.reader.command("card 7 77"), QByteArray("ok card 7 77"));
    QVERIFY(link.requestWeighing());
    QVERIFY2(QTest::qWaitFor([&] { return record || !failure.isEmpty(); }, 10000), run.output.constData());
    link.stop();
    if (card) {
        // Served in turn: the card's weighing is booked on its own, with its own alibi number.
        QVERIFY2(QTest::qWaitFor([&] { return transCount() == rows + 1; }, 8000), run.output.constData());
        auto rs = m_documents->openRecordset("select * from TRANS order by Nr desc", db::RecordsetType::Snapshot);
        QVERIFY(rs && !rs->eof());
        QCOMPARE(rs->text("Quelle"), mark);
        QCOMPARE(rs->number("Gewicht"), 23450);
        QCOMPARE(run.scale.lastAlibi(), mark == QLatin1String("G") ? alibiBefore + 2 : alibiBefore);
        if (mark == QLatin1String("G")) {
            QVERIFY(rs->number("Alibi") == alibiBefore + 1 || rs->number("Alibi") == alibiBefore + 2);
            QVERIFY(rs->number("Alibi") != record->alibi);
        }
        QVERIFY(record);
        QCOMPARE(record->source, mark);
        return;
    }
    if (mark.isEmpty()) {
        QVERIFY(!record);
        QVERIFY2(failure.contains(tx(5951)), qPrintable(failure));
        return;
    }
    QVERIFY2(record, qPrintable(failure));
    QCOMPARE(record->source, mark);
    QCOMPARE(record->weight, 23450);
    QCOMPARE(record->date, QDate::currentDate());
    QCOMPARE(record->alibi, mark == QLatin1String("G") ? alibiBefore + 1 : 0);
}

// The weighing window takes a "W" row over as a "W" weighing with alibi 0 and
// a "G" row as "G" with its alibi number.
void TestServerProfilesE2E::takeoverKeepsTheSourceMark()
{
    int alibi = 0;
    {
        Run run;
        QVERIFY2(start(run, "toledo", 31000, false), run.output.constData());
        QVERIFY2(waitForWeight("31000"), run.output.constData());
        const int rows = transCount();
        QCOMPARE(run.reader.command("card 7 77"), QByteArray("ok card 7 77"));
        QVERIFY2(QTest::qWaitFor([&] { return transCount() == rows + 1; }, 8000), run.output.constData());
    }
    {
        Run run;
        QVERIFY2(start(run, "alibi", 12000, false), run.output.constData());
        QVERIFY2(waitForWeight("12000"), run.output.constData());
        const int rows = transCount();
        QCOMPARE(run.reader.command("card 7 77"), QByteArray("ok card 7 77"));
        QVERIFY2(QTest::qWaitFor([&] { return transCount() == rows + 1; }, 8000), run.output.constData());
        alibi = run.scale.lastAlibi();
    }
    qint32 first = 0, second = 0;
    {
        auto rs = m_documents->openRecordset("select Nr from TRANS order by Nr desc", db::RecordsetType::Snapshot);
        QVERIFY(rs && !rs->eof());
        second = qint32(rs->number("Nr"));
        rs->moveNext();
        first = qint32(rs->number("Nr"));
        // Earlier tests left other rows pending: they are taken out of the way.
        QVERIFY(!m_documents->execute("update TRANS set Verarbeitet = 1 where Nr <> ? and Nr <> ?", {first, second}));
        QVERIFY(!m_documents->execute("delete from WIE"));
    }

    DatabaseFiles& files = DatabaseFiles::instance();
    useInstallation(files, m_dir.path());
    MessageRecorder messages;
    WeighingContext context = weighingContext(files);
    context.wTerminal = 1;
    QVERIFY(context.documents && context.masterData);
    WeighingWindow window(context, files);
    window.setSaveWaitMs(0);
    window.resize(1200, 900);
    window.show();
    window.clearForm(true);
    window.showSelfWeighings(true);
    QCOMPARE(window.listModel()->rowCount(), 2);
    window.selfWeighingCommand(first, WeighingWindow::SelfWeighingCommand::TakeFirst);
    window.selfWeighingCommand(second, WeighingWindow::SelfWeighingCommand::TakeSecond);
    QVERIFY2(messages.messages().isEmpty(),
             messages.messages().isEmpty() ? "" : qPrintable(messages.messages().first().text));
    QCOMPARE(window.listModel()->rowCount(), 0);

    auto rs = m_documents->openRecordset("select * from WIE", db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->number("w1wert"), 31000);
    QCOMPARE(rs->text("w1hand"), QString("W"));
    QCOMPARE(rs->number("w1alibi"), 0);
    QCOMPARE(rs->number("w2wert"), 12000);
    QCOMPARE(rs->text("w2hand"), QString("G"));
    QCOMPARE(rs->number("w2alibi"), alibi);
    QCOMPARE(rs->number("Gewicht"), 19000);
    const qint32 weighing = qint32(rs->number("Nr"));
    rs.reset();

    // For the developer to look at (PONDRA_SHOT_DIR): the weighing with its
    // marks, in German and in Dutch.
    if (const QString shots = qEnvironmentVariable("PONDRA_SHOT_DIR"); !shots.isEmpty()) {
        QDir().mkpath(shots);
        window.grab().save(QDir(shots).filePath("takeover-marks-de.png"));
        TextLookup::instance().setUp(2, 0);
        WeighingWindow dutch(context, files);
        dutch.setSaveWaitMs(0);
        dutch.resize(1200, 900);
        dutch.show();
        QVERIFY(dutch.openWeighing(weighing));
        QTest::qWait(200);
        dutch.grab().save(QDir(shots).filePath("takeover-marks-nl.png"));
        TextLookup::instance().setUp(1, 0);
    }
    files.closeAll();
}

void TestServerProfilesE2E::unusableProfileDrivesNoTerminal_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("named"); // what the message must name
    QTest::newRow("no such profile") << "nosuch" << "" << "" << "nosuch";
    QTest::newRow("bad override") << "sma" << "Mode" << "sometimes" << "sometimes";
}

// A profile that cannot be loaded: said at the start, the status row names it,
// no terminal is driven and a card books nothing.
void TestServerProfilesE2E::unusableProfileDrivesNoTerminal()
{
    QFETCH(QString, profile);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, named);
    Run run;
    QVERIFY(startScale(run, "sma", 5000, false));
    QList<IniFile::Entry> extra;
    if (!key.isEmpty())
        extra << IniFile::Entry{"ServerTerminal", key, value};
    QVERIFY2(startServer(run, profile, false, extra), run.output.constData());
    QVERIFY2(waitForOutput(run, head(5965)), run.output.constData());
    QVERIFY2(QTest::qWaitFor([&] {
                 const ServerStateRow row = state();
                 return row.state == TerminalState::PortClosed && row.detail.contains(named);
             }, 5000),
             qPrintable(display(DisplayRow::ServerState)));
    const int rows = transCount();
    QCOMPARE(run.reader.command("card 7 77"), QByteArray("ok card 7 77"));
    QTest::qWait(1500);
    QCOMPARE(transCount(), rows);
    QVERIFY(!run.output.contains("W:Open Port"));
    QVERIFY(!run.output.contains("W:\n"));
}

// A documents file not yet upgraded has no Quelle: a weighing without alibi
// memory is not booked there (it would be taken over as "G"), and is said so;
// the upgrade adds the column and the next card is booked with its mark.
void TestServerProfilesE2E::notUpgradedTransferTable()
{
    db::TableDef def;
    QVERIFY(!m_documents->tableDef("TRANS", &def));
    QVERIFY(def.fieldIndex("Quelle") >= 0);
    QVERIFY(!m_documents->execute("delete from TRANS"));
    QVERIFY(!m_documents->execute("alter table TRANS drop column Quelle"));
    QVERIFY(!m_documents->tableDef("TRANS", &def));
    QCOMPARE(def.fieldIndex("Quelle"), -1);
    QVERIFY(laterColumnsMissing(*m_documents, "PondraBel"));

    Run run;
    QVERIFY2(start(run, "sics", 7000, false), run.output.constData());
    QVERIFY2(waitForWeight("7000"), run.output.constData());
    QCOMPARE(run.reader.command("card 7 77"), QByteArray("ok card 7 77"));
    QVERIFY2(waitForOutput(run, head(5970).left(20), 8000), run.output.constData());
    QCOMPARE(transCount(), 0);
    QVERIFY(run.reader.command("status").contains(" sd 0 "));

    const QList<UpgradeAddition> added = addLaterColumns(*m_documents, "PondraBel", "test");
    QCOMPARE(added.size(), 1);
    QVERIFY2(added.first().error.ok(), qPrintable(added.first().error.description));
    QCOMPARE(added.first().index, QString("Quelle"));
    QVERIFY(!laterColumnsMissing(*m_documents, "PondraBel"));
    QCOMPARE(run.reader.command("card 7 77"), QByteArray("ok card 7 77"));
    QVERIFY2(QTest::qWaitFor([&] { return transCount() == 1; }, 8000), run.output.constData());
    auto rs = m_documents->openRecordset("select * from TRANS", db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->text("Quelle"), QString("W"));
    QCOMPARE(rs->number("Gewicht"), 7000);
}

QTEST_MAIN(TestServerProfilesE2E)
#include "tst_server_profiles_e2e.moc"
