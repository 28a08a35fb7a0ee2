// The terminal server driven pass by pass: terminal lines of both dialects,
// card acceptance, bookings, commands and the stop file, on a real
// installation in a temporary folder.
#include "CommPort.h"
#include "CommandWire.h"
#include "Database.h"
#include "DisplayRows.h"
#include "IniFile.h"
#include "Installation.h"
#include "Recordset.h"
#include "ServerCommand.h"
#include "ServerData.h"
#include "ServerLog.h"
#include "ServerSettings.h"
#include "TerminalProtocol.h"
#include "TerminalServer.h"
#include "Texts.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace pondra;

namespace {

// Names the workstation folder in make() and is handed to the server through options(). Both sides
// need the same text, or the server would look for its settings in another folder than WS/TESTPC.
const QString Computer = QStringLiteral("TESTPC");
// Character code 2, the first character of the card telegrams given to SaveID. As a QChar it can
// stand on the left of + with a QString and give a string.
const QChar Stx(2);

// A temporary installation with a workstation file and a few cards:
// 12;3456 on a weighing card and a vehicle, 5;77 on a vehicle, 5;78 on a
// vehicle whose customer does not exist.
struct Fixture
{
    // The folder is deleted with the fixture. The tests declare the Fixture before the simulator
    // and the server, so those two are destroyed first, while their files still exist.
    QTemporaryDir dir;
    // Empty until make() has run. Tests write to this file afterwards to change a setting, either
    // before the server starts or followed by ReadServerSettings on a running one.
    QString ini;

    // Builds the installation in the order its parts depend on each other: databases, then the
    // workstation file that holds their paths, then the card rows. It returns false at the first
    // step that fails. With the default arguments the file gets COM port 0 and no device, which
    // suits tests that hand in lines themselves.
    bool make(int terminalType, int comPort = 0, const QString& device = QString())
    {
        Installation::Result result;
        // The result converts to true on an error, so the condition stands without a negation;
        // execute() further down reports the same way.
        if (Installation::createDatabases(dir.path(), &result))
            return false;
        const QString ws = dir.path() + QStringLiteral("/WS/") + Computer;
        // mkpath creates the missing parents too, so WS and WS/TESTPC appear in one call before
        // the file is written into them.
        QDir().mkpath(ws);
        ini = ws + QStringLiteral("/Pondra.ini");
        IniFile file(ini);
        // The paths come from dbPath(), which open() uses as well. That is what makes the tests
        // read the very databases the server writes.
        QList<IniFile::Entry> entries = {
            {QStringLiteral("Database"), QStringLiteral("Data"), dbPath(DbRole::MasterData)},
            {QStringLiteral("Database"), QStringLiteral("System"), dbPath(DbRole::System)},
            {QStringLiteral("Database"), QStringLiteral("Belege"), dbPath(DbRole::Documents)},
            {QStringLiteral("General"), QStringLiteral("COMPort"), QString::number(comPort)},
            {QStringLiteral("General"), QStringLiteral("ComPortSetting"), QStringLiteral("1")},
            {QStringLiteral("General"), QStringLiteral("TerminalType"), QString::number(terminalType)},
        };
        // The device is filed under COM1, so a caller that passes one also passes comPort 1. An
        // empty device leaves the SerialPorts section out.
        if (!device.isEmpty())
            entries.append({QStringLiteral("SerialPorts"), QStringLiteral("COM1"), device});
        if (!file.setValues(entries))
            return false;
        // Comes last because the inserts need the tables that createDatabases has made.
        return addCards();
    }

    QString dbPath(DbRole role) const { return QDir(dir.path()).filePath(dbFileName(role)); }

    // Opens a new connection at each call, apart from the server's own, and gives null when that
    // fails. The error details are dropped, as the callers just need to know whether it worked.
    std::unique_ptr<db::Database> open(DbRole role) const
    {
        db::Error e;
        return db::Database::open(dbPath(role), QString(), &e);
    }

    bool addCards()
    {
        auto sta = open(DbRole::MasterData);
        if (!sta)
            return false;
        // The rows are chosen so that a wrong lookup shows. Card 12;3456 is on WKA-1 and FZG-1, so
        // the plate in a booking tells which table won; FZG-3 points to customer 999, for whom
        // there is no KUN row. The semicolon in the customer's name shows that the separator used
        // in card numbers and dialect 2 lines does no harm inside a text.
        const QStringList sql = {
            QStringLiteral("insert into KUN (Nr, Name1) values (100, 'Kies; Sand GmbH')"),
            QStringLiteral("insert into WKA (Nr, AdrNr, Kennzeichen, SortenNr, Sorte, CardID) "
                           "values (1, 100, 'WKA-1', 7, 'Sand', '12;3456')"),
            QStringLiteral("insert into FZG (Nr, SRC_Nr, Kennzeichen, CardID) values (1, 100, 'FZG-1', '12;3456')"),
            QStringLiteral("insert into FZG (Nr, SRC_Nr, Kennzeichen, CardID) values (2, 100, 'FZG-2', '5;77')"),
            QStringLiteral("insert into FZG (Nr, SRC_Nr, Kennzeichen, CardID) values (3, 999, 'FZG-3', '5;78')"),
        };
        for (const QString& s : sql) {
            // True means the statement failed; the remaining inserts are then skipped and make()
            // reports the failure.
            if (sta->execute(s))
                return false;
        }
        return true;
    }

    ServerOptions options() const
    {
        ServerOptions o;
        o.programFolder = dir.path();
        o.computerName = Computer;
        // The command socket's name lies in the temporary folder, so servers of different fixtures
        // do not meet. Two servers built from one fixture share it.
        o.commandName = dir.filePath(QStringLiteral("cmd.sock"));
        o.timerScale = 1000; // the tests run the passes themselves
        return o;
    }

    // Reads a display row through a fresh connection, so the tests see what has reached the
    // database and not what the server holds in memory. "<missing>" stands for a row that is not
    // there or cannot be read, which keeps it apart from a row that exists and is empty.
    QString display(int row) const
    {
        auto sys = open(DbRole::System);
        QString value;
        // readDisplayRow also delivers the mark; the tests compare the text alone.
        int mark = -1;
        if (!sys || !readDisplayRow(*sys, row, &value, &mark))
            return QStringLiteral("<missing>");
        return value;
    }

    // Gives -1 when the query fails, so that a broken table is not taken for one without bookings.
    int transferCount() const
    {
        auto bel = open(DbRole::Documents);
        auto rs = bel->openRecordset(QStringLiteral("select * from TRANS"), db::RecordsetType::Snapshot);
        return rs ? rs->recordCount() : -1;
    }

    // Gives a recordset that stands on the newest record, the one with the highest Nr; it is at
    // eof when nothing was booked.
    std::unique_ptr<db::Recordset> lastTransfer() const
    {
        // The connection is kept in a static so that it outlives this call while the caller reads
        // the recordset. The next call replaces it, so values of an earlier recordset have to be
        // read before calling again.
        static std::unique_ptr<db::Database> keep;
        keep = open(DbRole::Documents);
        auto rs = keep->openRecordset(QStringLiteral("select * from TRANS order by Nr desc"),
                                      db::RecordsetType::Snapshot);
        return rs;
    }
};

// A scale simulator on a pseudo-terminal, for the tests that need a port.
struct ScaleSim
{
    QProcess process;
    // The path of the pseudo-terminal, which the simulator prints as its first output line. Empty
    // until start() has succeeded, so the fixture that needs it is made afterwards.
    QString device;

    // Starts the simulator with a weight of 4321, the number the tests later expect in polls and
    // records, and waits for it to name its device. False means it did not start, said nothing
    // within five seconds or printed an empty line.
    bool start(const QString& stateFile, int dialect)
    {
        // The build folder comes from the environment. Without PONDRA_BUILD_DIR the path begins at
        // /tools, the program is normally not found there and start() returns false.
        const QString exe = qEnvironmentVariable("PONDRA_BUILD_DIR") + QStringLiteral("/tools/scale-sim/scale-sim");
        process.start(exe, {QStringLiteral("--dialect"), QString::number(dialect), QStringLiteral("--state"),
                            stateFile, QStringLiteral("--weight"), QStringLiteral("4321")});
        if (!process.waitForStarted() || !process.waitForReadyRead(5000))
            return false;
        device = QString::fromLocal8Bit(process.readLine()).trimmed();
        return !device.isEmpty();
    }
    // A command on the simulator's standard input; its reply line.
    QByteArray command(const QByteArray& line)
    {
        // Throws away output left from before, so that the line read below is the reply to this
        // command.
        process.readAll();
        process.write(line + '\n');
        // No reply within three seconds gives an empty array. The callers compare with a text such
        // as "ok drop 1", so a simulator that hangs makes the test fail instead of blocking it.
        if (!process.waitForReadyRead(3000))
            return {};
        return process.readLine().trimmed();
    }
    // Asks the simulator to end and kills it after three seconds without success, so that no
    // process is left behind when a test stops early at a failed check.
    ~ScaleSim()
    {
        process.write("quit\n");
        if (!process.waitForFinished(3000))
            process.kill();
    }
};

// The server on a line whose terminal hears every request and answers none:
// the tests hand it the terminal's lines themselves, as answers to requests
// that really went out.
bool makeOnSilentLine(Fixture& f, ScaleSim& sim, int dialect)
{
    // Dialect 0 exists for the server alone, so the simulator then runs as dialect 1 while make()
    // below still gets 0. Dialects 1 and 2 pass through unchanged.
    if (!sim.start(f.dir.filePath(QStringLiteral("scale.state")), qMax(1, dialect)))
        return false;
    // Silence is set before the server has the port. Otherwise the first request could be answered
    // by the simulator, and that answer would mix with the lines the test hands in.
    if (!sim.command("drop 1").startsWith("ok"))
        return false;
    return f.make(dialect, 1, sim.device);
}

// The same with a terminal that answers, speaking simDialect.
bool makeOnLine(Fixture& f, ScaleSim& sim, int terminalType, int simDialect)
{
    // The order in the && matters: sim.device is filled by start(), and make() writes it into the
    // workstation file.
    return sim.start(f.dir.filePath(QStringLiteral("scale.state")), simDialect)
        && f.make(terminalType, 1, sim.device);
}

// Runs the pass that opens the port and tells whether it is open. It has to come after start(),
// and before SaveID where a test needs the storage request to go out at once.
bool openLine(TerminalServer& server)
{
    server.timer3Pass();
    return server.isPortOpen();
}

} // namespace

// Tests that need a server build their own fixture, start the server and call its timer passes by
// hand, because the scaled timers would come far too late. The usual path is SaveID or
// handleCommand, which puts a request on the line; the answer collects in receiveBuffer(), and
// timer1Pass() takes it from there into the display rows and TRANS. Where real input has to
// arrive, QTest::qWaitFor keeps the event loop running; a plain sleep would stop the port and the
// sockets too.
class TestServer : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order declared here. A slot whose name ends in _data
    // is no test of its own: it fills the table, and the slot of the same name without the ending
    // runs once for each row.
    void numberRule_data();
    void numberRule();
    void terminalLines_data();
    void terminalLines();
    void outOfRangeKeepsServing();
    void twoLinesTwoPasses();
    void cards_data();
    void cards();
    void unknownCardKeepsAcceptedCard();
    void garbledStorage_data();
    void garbledStorage();
    void twoCardsBookedInTurn();
    void unansweredRequestServesNextCard();
    void failedBookingIsNotConfirmed();
    void officeAndCardInTurn();
    void officeRequestInDialect_data();
    void officeRequestInDialect();
    void expiredCommandNeverSent();
    void missingPortLoggedOnce();
    void heartbeatTellsTerminalState();
    void commands();
    void kindFourIgnored();
    void stopFile_data();
    void stopFile();
    void stopFileStopsAfterTick();
    void commandWaitsForClosedPort();
    void terminalTypeZeroPollsNothing();
    void messageWindowDropsOldestLine();
    void logAndTraceFiles();
    void traceArgument_data();
    void traceArgument();
    void settings();
    void secondInstanceRefused();
};

void TestServer::numberRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "1234" << true << 1234;
    QTest::newRow("blanks and unit") << "   12340kg" << true << 12340;
    // A half goes to the even neighbour: 2.5 lies between 2 and 3 and becomes 2, while 3.5 becomes
    // 4. Rounding halves upwards would give 3 for the first and fail here.
    QTest::newRow("half down to even") << "2.5" << true << 2;
    QTest::newRow("half up to even") << "3.5" << true << 4;
    QTest::newRow("negative half") << "-2.5" << true << -2;
    QTest::newRow("above half") << "2.51" << true << 3;
    // A text without a number counts as 0 and as success. Callers therefore cannot tell it from a
    // real 0 by the return value.
    QTest::newRow("none") << "kg" << true << 0;
    QTest::newRow("max") << "2147483647" << true << 2147483647;
    // One above the largest 32-bit value. The conversion has to report failure; the value column
    // is not used in such rows.
    QTest::newRow("above max") << "2147483648" << false << 0;
    QTest::newRow("below min") << "-2147483649" << false << 0;
}

void TestServer::numberRule()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    // A mark that none of the rows yields as a result. If it is still there after a failed
    // conversion, serverNumber has left the output untouched.
    qint32 out = -77;
    QCOMPARE(serverNumber(text, &out), ok);
    QCOMPARE(out, ok ? value : -77);
}

// Each row gives a line, the two display rows expected after it and the booking, if there is one.
// A row1 of "0" means the line was not understood, and the test then expects no message either.
void TestServer::terminalLines_data()
{
    QTest::addColumn<int>("dialect");
    QTest::addColumn<bool>("withCard");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("row1");
    QTest::addColumn<QString>("row2");
    QTest::addColumn<QString>("date"); // ISO; "-" no booking
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("alibi");

    QTest::newRow("1 weight") << 1 << false << "G,1234\r" << "1234" << "" << "-" << "" << 0;
    QTest::newRow("1 weight half to even") << 1 << false << "G,2.5\r" << "2" << "" << "-" << "" << 0;
    // The date is read day first and a two-digit year gets 2000 added: 05/03/24 becomes
    // 2024-03-05. Read month first, it would be the third of May. The 17 is the alibi number and
    // 1234 the weight.
    QTest::newRow("1 storage with card") << 1 << true << "A,17,1234,05/03/24,10:15:30\r" << "1234"
                                         << "A,17,1234,05/03/24,10:15:30" << "2024-03-05" << "10:15:30" << 17;
    QTest::newRow("1 four-digit year") << 1 << true << "A,17,1234,05/03/2024,10:15:30\r" << "1234"
                                       << "A,17,1234,05/03/2024,10:15:30" << "2024-03-05" << "10:15:30" << 17;
    // The same record without a card still fills rows 1 and 2 but leaves TRANS empty, since there
    // is nobody to book it on.
    QTest::newRow("1 storage without card") << 1 << false << "A,17,1234,05/03/24,10:15:30\r" << "1234"
                                            << "A,17,1234,05/03/24,10:15:30" << "-" << "" << 0;
    QTest::newRow("1 other line") << 1 << true << "X,17\r" << "0" << "" << "-" << "" << 0;
    QTest::newRow("1 ignores dialect 2") << 1 << true << "ST,GS,   12.340kg\r" << "0" << "" << "-" << "" << 0;
    // The dot is taken out and not read as a decimal point: 12.340 becomes 12340. As a fraction it
    // would round to 12.
    QTest::newRow("2 weight") << 2 << false << "ST,GS,   12.340kg\r" << "12340" << "" << "-" << "" << 0;
    // The time has no seconds in this dialect, so 10:15 is booked as 10:15:00.
    QTest::newRow("2 storage with card") << 2 << true << "P;17;12.340;05/03/24;10:15\r" << "12340"
                                         << "P;17;12.340;05/03/24;10:15" << "2024-03-05" << "10:15:00" << 17;
    QTest::newRow("2 storage without card") << 2 << false << "P;17;12.340;05/03/24;10:15\r" << "12340"
                                            << "P;17;12.340;05/03/24;10:15" << "-" << "" << 0;
    QTest::newRow("2 ignores dialect 1") << 2 << true << "G,1234\r" << "0" << "" << "-" << "" << 0;
    // With dialect 0 even a line that is valid in dialect 1 changes nothing.
    QTest::newRow("0 interprets nothing") << 0 << true << "G,1234\r" << "0" << "" << "-" << "" << 0;
}

void TestServer::terminalLines()
{
    QFETCH(int, dialect);
    QFETCH(bool, withCard);
    QFETCH(QString, line);
    QFETCH(QString, row1);
    QFETCH(QString, row2);
    QFETCH(QString, date);
    QFETCH(QString, time);
    QFETCH(int, alibi);

    Fixture f;
    ScaleSim sim;
    QVERIFY(makeOnSilentLine(f, sim, dialect));
    TerminalServer server(f.options());
    QCOMPARE(server.start(), TerminalServer::StartResult::Started);
    QVERIFY(openLine(server));
    // The starting value. The rows for ignored lines expect "0" again, which proves something
    // because it was checked before the line came.
    QCOMPARE(f.display(1), QStringLiteral("0"));
    if (withCard) {
        // The port is open by now, so the card's storage request really goes out and the line
        // below can count as its answer.
        server.SaveID(Stx + QStringLiteral("FC12ID3456\r"));
        QVERIFY(server.cardAccepted());
    }
    // The spies are created after the card was accepted, so that messages about the card are not
    // counted with those about the line.
    QSignalSpy booked(&server, &TerminalServer::transferBooked);
    QSignalSpy messages(&server, &TerminalServer::messageAdded);
    server.processTerminalLine(line);

    QCOMPARE(f.display(1), row1);
    QCOMPARE(f.display(2), row2);
    // value(0) gives an empty entry when there was no message, so the comparison fails cleanly
    // where at(0) would stop the program. chopped(1) removes the carriage return, which the
    // message does not carry.
    if (row1 != QStringLiteral("0"))
        QCOMPARE(messages.value(0).value(0).toString(), QStringLiteral("W:") + line.chopped(1));
    else
        QCOMPARE(messages.count(), 0);
    // No booking expected: neither a record nor a signal may be there, and the checks of the
    // record below are left out.
    if (date == QStringLiteral("-")) {
        QCOMPARE(f.transferCount(), 0);
        QCOMPARE(booked.count(), 0);
        return;
    }
    QCOMPARE(f.transferCount(), 1);
    QCOMPARE(booked.count(), 1);
    auto rs = f.lastTransfer();
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->value(QStringLiteral("Datum")).toDate(), QDate::fromString(date, Qt::ISODate));
    QCOMPARE(rs->value(QStringLiteral("Zeit")).toTime(), QTime::fromString(time, QStringLiteral("HH:mm:ss")));
    QCOMPARE(rs->number(QStringLiteral("Alibi")), alibi);
    // Row 1 holds the same weight as text, so a booking that differs from the display would be
    // noticed here.
    QCOMPARE(rs->number(QStringLiteral("Gewicht")), row1.toLongLong());
    QCOMPARE(rs->text(QStringLiteral("CardID")), QStringLiteral("12;3456"));
    // A fresh booking is not yet processed and has no WieNr; both fields start at 0.
    QCOMPARE(rs->number(QStringLiteral("Verarbeitet")), 0);
    QCOMPARE(rs->number(QStringLiteral("WieNr")), 0);
}

// Numbers that do not fit must cost no more than the line they stand in. The three lines break the
// weight, the alibi number and the year in turn; display and TRANS stay as they were.
void TestServer::outOfRangeKeepsServing()
{
    Fixture f;
    ScaleSim sim;
    QVERIFY(makeOnSilentLine(f, sim, 1));
    TerminalServer server(f.options());
    QCOMPARE(server.start(), TerminalServer::StartResult::Started);
    QVERIFY(openLine(server));
    // With a card waiting, a booking would be possible. Without it, the empty TRANS below would
    // prove nothing about the bad numbers.
    server.SaveID(Stx + QStringLiteral("FC12ID3456\r"));
    QSignalSpy messages(&server, &TerminalServer::messageAdded);
    // 3000000000 is above 2147483647, the largest value the server's 32-bit numbers can hold.
    server.processTerminalLine(QStringLiteral("G,3000000000\r"));
    server.processTerminalLine(QStringLiteral("A,99999999999,1234,05/03/24,10:15:30\r"));
    server.processTerminalLine(QStringLiteral("A,17,1234,05/03/99999,10:15:30\r"));
    QCOMPARE(f.display(1), QStringLiteral("0"));
    QCOMPARE(f.transferCount(), 0);
    // The seven are the sum over the three lines. Indexes 1 and 3 hold text 4905, so a change in
    // how many messages a line causes moves the positions checked below as well.
    QCOMPARE(messages.count(), 7);
    QVERIFY(messages.at(1).at(0).toString().startsWith(tx(4905)));
    QVERIFY(messages.at(3).at(0).toString().startsWith(tx(4905)));
    // The next good line is served as usual.
    server.processTerminalLine(QStringLiteral("G,55\r"));
    QCOMPARE(f.display(1), QStringLiteral("55"));
}

// The buffer is worked off one complete line per pass, and a piece without a line end waits for
// the rest. No port is needed, as the text is put in directly.
void TestServer::twoLinesTwoPasses()
{
    Fixture f;
    QVERIFY(f.make(1));
    TerminalServer server(f.options());
    QCOMPARE(server.start(), TerminalServer::StartResult::Started);
    // Two complete lines and the beginning of a third, as a read from a serial port may well cut
    // it.
    server.receiveTerminalText(QStringLiteral("G,100\r\nG,200\r\nG,3"));
    QVERIFY(server.isTimerActive(1));
    server.timer1Pass();
    QCOMPARE(f.display(1), QStringLiteral("100"));
    QVERIFY(server.isTimerActive(5)); // no command: the poll pass follows
    server.timer1Pass();
    QCOMPARE(f.display(1), QStringLiteral("200"));
    // The buffer now holds "G,3" without a line end. The pass must neither show a 3 nor throw the
    // piece away, because the next characters may make it 300.
    server.timer1Pass();
    QCOMPARE(f.display(1), QStringLiteral("200"));
    QCOMPARE(server.receiveBuffer(), QStringLiteral("G,3"));
}

void TestServer::cards_data()
{
    QTest::addColumn<QString>("telegram");
    QTest::addColumn<QString>("cardId");
    QTest::addColumn<bool>("fromWka");
    QTest::addColumn<QString>("plate");
    QTest::addColumn<int>("kunNr");
    QTest::addColumn<QString>("kunName");
    QTest::addColumn<int>("sortenNr");
    QTest::addColumn<QString>("sorte");

    // The card is on WKA-1 and FZG-1. The weighing card wins, and it alone can supply the
    // material.
    QTest::newRow("weighing card beats vehicle") << Stx + QStringLiteral("FC12ID3456\r") << "12;3456" << true
                                                 << "WKA-1" << 100 << "Kies; Sand GmbH" << 7 << "Sand";
    // Leading zeros do not count, so 012 and 03456 give 12;3456, and what follows the carriage
    // return is ignored. Kept zeros would miss the row in the table.
    QTest::newRow("leading zeros and tail") << Stx + QStringLiteral("FC012ID03456\r\tmore") << "12;3456" << true
                                            << "WKA-1" << 100 << "Kies; Sand GmbH" << 7 << "Sand";
    // A vehicle row carries no material, so the booking gets number 0 and an empty name.
    QTest::newRow("vehicle has no material") << Stx + QStringLiteral("FC5ID77\r") << "5;77" << false << "FZG-2"
                                             << 100 << "Kies; Sand GmbH" << 0 << "";
    // The vehicle names customer 999, who does not exist. The card is accepted all the same, and
    // the booking gets customer number 0 and not 999.
    QTest::newRow("customer missing") << Stx + QStringLiteral("FC5ID78\r") << "5;78" << false << "FZG-3" << 0
                                      << "" << 0 << "";
}

void TestServer::cards()
{
    QFETCH(QString, telegram);
    QFETCH(QString, cardId);
    QFETCH(bool, fromWka);
    QFETCH(QString, plate);
    QFETCH(int, kunNr);
    QFETCH(QString, kunName);
    QFETCH(int, sortenNr);
    QFETCH(QString, sorte);

    Fixture f;
    ScaleSim sim;
    QVERIFY(makeOnSilentLine(f, sim, 1));
    TerminalServer server(f.options());
    QCOMPARE(server.start(), TerminalServer::StartResult::Started);
    QVERIFY(openLine(server));
    server.SaveID(telegram);
    // Row 3 shows the card number in the form the tables use, with a semicolon between its two
    // parts.
    QCOMPARE(f.display(3), cardId);
    QVERIFY(server.cardAccepted());
    QCOMPARE(server.acceptedCardId(), cardId);
    QCOMPARE(server.cardFromWka(), fromWka);

    // Books the card with a fixed weight of 800. What the card lookup found can be seen from
    // outside only in the record this leaves.
    server.processTerminalLine(QStringLiteral("A,5,800,01/02/24,08:00:00\r"));
    QCOMPARE(f.transferCount(), 1);
    auto rs = f.lastTransfer();
    QCOMPARE(rs->text(QStringLiteral("CardID")), cardId);
    QCOMPARE(rs->text(QStringLiteral("Kennzeichen")), plate);
    QCOMPARE(rs->number(QStringLiteral("KunNr")), kunNr);
    QCOMPARE(rs->text(QStringLiteral("KunName")), kunName);
    QCOMPARE(rs->number(QStringLiteral("SortenNr")), sortenNr);
    QCOMPARE(rs->text(QStringLiteral("Sorte")), sorte);
    QCOMPARE(rs->number(QStringLiteral("Gewicht")), 800);
}

// A card found in no table is shown but changes nothing for the card accepted before it, whose
// storage request is still on its way.
void TestServer::unknownCardKeepsAcceptedCard()
{
    Fixture f;
    ScaleSim sim;
    QVERIFY(makeOnSilentLine(f, sim, 1));
    TerminalServer server(f.options());
    QCOMPARE(server.start(), TerminalServer::StartResult::Started);
    QVERIFY(openLine(server));
    server.SaveID(Stx + QStringLiteral("FC5ID77\r"));
    // 9;9 stands in neither WKA nor FZG. Row 3 shows it, while the accepted card and the waiting
    // list stay with 5;77.
    server.SaveID(Stx + QStringLiteral("FC9ID9\r"));
    server.SaveID(Stx + QStringLiteral("ROM1.0\r")); // no card: nothing changes
    QCOMPARE(f.display(3), QStringLiteral("9;9"));
    QCOMPARE(server.acceptedCardId(), QStringLiteral("5;77"));
    // A card stays in the waiting list after its request has gone out and leaves it when the
    // answer comes or its time is over.
    QCOMPARE(server.waitingCards(), QStringList{QStringLiteral("5;77")});
    // The accepted card gets one record; a later one (the office program's
    // own request) is not booked on it again.
    server.processTerminalLine(QStringLiteral("A,1,100,01/02/24,08:00:00\r"));
    // By now no card is waiting. The record goes to row 2 for the office but not into TRANS, so
    // the alibi number checked below is still 1.
    server.processTerminalLine(QStringLiteral("A,2,200,01/02/24,08:05:00\r"));
    QCOMPARE(f.transferCount(), 1);
    QCOMPARE(f.lastTransfer()->text(QStringLiteral("CardID")), QStringLiteral("5;77"));
    QCOMPARE(f.lastTransfer()->number(QStringLiteral("Alibi")), 1);
    QCOMPARE(f.display(2), QStringLiteral("A,2,200,01/02/24,08:05:00"));
}

// In each row one field or more is missing or impossible, while the head of the line still marks
// it as a storage record. That is the difference from a line the dialect does not know, which
// would not end the card's turn.
void TestServer::garbledStorage_data()
{
    QTest::addColumn<int>("dialect");
    QTest::addColumn<QString>("line");
    QTest::newRow("1 head only") << 1 << "A,\r";
    QTest::newRow("1 alibi only") << 1 << "A,17\r";
    QTest::newRow("1 no alibi") << 1 << "A,,1234,05/03/24,10:15:30\r";
    QTest::newRow("1 weight not a number") << 1 << "A,17,kg,05/03/24,10:15:30\r";
    QTest::newRow("1 no date") << 1 << "A,17,1234,,10:15:30\r";
    // The fields are all there and are numbers, but February has no 31st. The date has to be
    // checked as a whole and not field by field.
    QTest::newRow("1 no such day") << 1 << "A,17,1234,31/02/24,10:15:30\r";
    QTest::newRow("1 no time") << 1 << "A,17,1234,05/03/24\r";
    QTest::newRow("1 no such time") << 1 << "A,17,1234,05/03/24,25:61:00\r";
    QTest::newRow("2 head only") << 2 << "P;\r";
    QTest::newRow("2 no weight") << 2 << "P;17;;05/03/24;10:15\r";
    // The dots of the date go with the others: 050324 + 2000 is no date.
    QTest::newRow("2 dotted date") << 2 << "P;17;12.340;05.03.24;10:15\r";
    QTest::newRow("2 no time") << 2 << "P;17;12.340;05/03/24\r";
}

// A record that lost its fields answers the card's request but books
// nothing: no weight 0 on the card, no confirmation, a message with the line.
void TestServer::garbledStorage()
{
    QFETCH(int, dialect);
    QFETCH(QString, line);
    Fixture f;
    ScaleSim sim;
    QVERIFY(makeOnSilentLine(f, sim, dialect));
    TerminalServer server(f.options());
    QCOMPARE(server.start(), TerminalServer::StartResult::Started);
    QVERIFY(openLine(server));
    server.SaveID(Stx + QStringLiteral("FC12ID3456\r"));
    QSignalSpy booked(&server, &TerminalServer::transferBooked);
    QSignalSpy messages(&server, &TerminalServer::messageAdded);
    server.processTerminalLine(line);
    QCOMPARE(f.transferCount(), 0);
    QCOMPARE(booked.count(), 0);
    // The weight of an unusable record is not shown either, even in rows such as this dialect's
    // missing time, where the weight itself is readable.
    QCOMPARE(f.display(1), QStringLiteral("0"));
    QCOMPARE(f.display(2), line.chopped(1)); // the office program gets what came
    // The second message is text 5440 with the line as it came, so that somebody can look up what
    // the terminal has sent.
    QCOMPARE(messages.count(), 2);
    QCOMPARE(messages.at(1).at(0).toString(), tx(5440) + u' ' + line.chopped(1));
    QVERIFY(server.waitingCards().isEmpty()); // the card's turn is over
    // The terminal is still served: the next card is booked normally.
    server.SaveID(Stx + QStringLiteral("FC5ID77\r"));
    // Each dialect gets its own good record. In dialect 2 the weight 0.900 loses its dot and is
    // read as 900, the same as in the other line.
    server.processTerminalLine(dialect == 1 ? QStringLiteral("A,18,900,05/03/24,10:16:00\r")
                                            : QStringLiteral("P;18;0.900;05/03/24;10:16\r"));
    QCOMPARE(f.transferCount(), 1);
    QCOMPARE(f.lastTransfer()->text(QStringLiteral("CardID")), QStringLiteral("5;77"));
    QCOMPARE(f.lastTransfer()->number(QStringLiteral("Gewicht")), 900);
}

// Two cards in quick succession against the real terminal simulator: one
// storage request at a time, each record booked on the card that asked for it.
void TestServer::twoCardsBookedInTurn()
{
    Fixture f;
    ScaleSim sim;
    QVERIFY(sim.start(f.dir.filePath(QStringLiteral("scale.state")), 1));
    QVERIFY(f.make(1, 1, sim.device));
    TerminalServer server(f.options());
    QCOMPARE(server.start(), TerminalServer::StartResult::Started);
    // Opens the port without a timer3Pass before it. This is also the pass that later tests use to
    // try again after a failed opening.
    server.timer4Pass();
    QVERIFY(server.isPortOpen());
    QSignalSpy booked(&server, &TerminalServer::transferBooked);

    server.SaveID(Stx + QStringLiteral("FC12ID3456\r"));
    server.SaveID(Stx + QStringLiteral("FC5ID77\r"));
    server.SaveID(Stx + QStringLiteral("FC12ID3456\r")); // held twice: weighed once
    // The third telegram names a card that is already waiting and adds no entry. The first card
    // keeps its place although its request has gone out.
    QCOMPARE(server.waitingCards(), (QStringList{QStringLiteral("12;3456"), QStringLiteral("5;77")}));
    QVERIFY(QTest::qWaitFor([&] { return server.receiveBuffer().contains(u'\n'); }, 3000));
    // Time for a second answer to come in, in case the second card had been asked as well. Without
    // the wait, the count of 1 below could be just luck.
    QTest::qWait(300);
    QCOMPARE(server.receiveBuffer().count(u'\n'), 1); // only the first card asked yet
    // The weight is changed after the first answer has arrived. The records must then carry 4321
    // and 2222, and a mix-up of the two cards would show in the weights.
    QCOMPARE(sim.command("w 2222"), QByteArray("ok w 2222"));

    server.timer1Pass(); // books the first card, asks for the second
    QCOMPARE(server.waitingCards(), QStringList{QStringLiteral("5;77")});
    QVERIFY(QTest::qWaitFor([&] { return server.receiveBuffer().contains(u'\n'); }, 3000));
    server.timer1Pass();
    QVERIFY(server.waitingCards().isEmpty());

    QCOMPARE(booked.count(), 2);
    auto bel = f.open(DbRole::Documents);
    auto rs = bel->openRecordset(QStringLiteral("select * from TRANS order by Nr"), db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->text(QStringLiteral("CardID")), QStringLiteral("12;3456"));
    QCOMPARE(rs->text(QStringLiteral("Kennzeichen")), QStringLiteral("WKA-1"));
    QCOMPARE(rs->text(QStringLiteral("Sorte")), QStringLiteral("Sand"));
    QCOMPARE(rs->number(QStringLiteral("Gewicht")), 4321);
    // The simulator numbers its records itself. The second alibi being one higher shows that no
    // third request went out in between, such as one for the repeated card.
    const qint64 firstAlibi = rs->number(QStringLiteral("Alibi"));
    rs->moveNext();
    QVERIFY(!rs->eof());
    QCOMPARE(rs->text(QStringLiteral("CardID")), QStringLiteral("5;77"));
    QCOMPARE(rs->text(QStringLiteral("Kennzeichen")), QStringLiteral("FZG-2"));
    QCOMPARE(rs->text(QStringLiteral("Sorte")), QString()); // a vehicle card has no material
    QCOMPARE(rs->number(QStringLiteral("Gewicht")), 2222);
    QCOMPARE(rs->number(QStringLiteral("Alibi")), firstAlibi + 1);
    rs->moveNext();
    QVERIFY(rs->eof());
}

// A terminal that does not answer: the card gives up its turn after the
// time-out with a message; the next card is asked once the lost answer has
// come (and was not booked on it) or a second time-out has passed.
void TestServer::unansweredRequestServesNextCard()
{
    Fixture f;
    ScaleSim sim;
    QVERIFY(sim.start(f.dir.filePath(QStringLiteral("scale.state")), 1));
    QVERIFY(f.make(1, 1, sim.device));
    TerminalServer server(f.options());
    QCOMPARE(server.start(), TerminalServer::StartResult::Started);
    server.timer4Pass();
    // From here on the simulator takes requests and does not answer them, like a terminal that has
    // lost its reply.
    QCOMPARE(sim.command("drop 1"), QByteArray("ok drop 1"));
    server.SaveID(Stx + QStringLiteral("FC12ID3456\r"));
    server.SaveID(Stx + QStringLiteral("FC5ID77\r"));
    // Gives the simulator time to take the request while it is still silent. If "drop 0" overtook
    // the request, the card would get its answer after all.
    QTest::qWait(300);
    QCOMPARE(server.receiveBuffer(), QString());
    QCOMPARE(sim.command("drop 0"), QByteArray("ok drop 0"));

    QSignalSpy messages(&server, &TerminalServer::messageAdded);
    // Called directly, so the test does not have to sit through the real time limit.
    server.storageRequestTimedOut();
    QCOMPARE(messages.value(0).value(0).toString(), tx(5441) + QStringLiteral(" 12;3456"));
    QCOMPARE(server.waitingCards(), QStringList{QStringLiteral("5;77")});
    // The given-up answer may still come: the next card waits for it, and
    // when it comes it is not booked on the next card.
    QTest::qWait(300);
    QCOMPARE(server.receiveBuffer(), QString());
    // The late answer to the first card's request, handed in by the test. It frees the line for
    // 5;77 but belongs to a card that has given up, so nothing is booked.
    server.processTerminalLine(QStringLiteral("A,7,4321,05/03/24,10:15:30\r"));
    QCOMPARE(f.transferCount(), 0);
    QVERIFY(QTest::qWaitFor([&] { return server.receiveBuffer().contains(u'\n'); }, 3000));
    server.timer1Pass();
    QCOMPARE(f.transferCount(), 1);
    QCOMPARE(f.lastTransfer()->text(QStringLiteral("CardID")), QStringLiteral("5;77"));

    // A late answer that never comes: one more time-out and the next card is asked.
    QCOMPARE(sim.command("drop 1"), QByteArray("ok drop 1"));
    server.SaveID(Stx + QStringLiteral("FC12ID3456\r"));
    server.SaveID(Stx + QStringLiteral("FC5ID78\r"));
    QTest::qWait(300); // the simulator has taken the request before it answers again
    QCOMPARE(sim.command("drop 0"), QByteArray("ok drop 0"));
    server.storageRequestTimedOut();
    QTest::qWait(300);
    QCOMPARE(server.receiveBuffer(), QString());
    // The first time-out ended the card's turn, this one ends the wait for its late answer. Only
    // then is 5;78 asked; the buffer checked just before was still empty.
    server.storageRequestTimedOut();
    QVERIFY(QTest::qWaitFor([&] { return server.receiveBuffer().contains(u'\n'); }, 3000));
    server.timer1Pass();
    // One more than before: 5;78 is booked, while 12;3456 has again gone without a record.
    QCOMPARE(f.transferCount(), 2);
    QCOMPARE(f.lastTransfer()->text(QStringLiteral("CardID")), QStringLiteral("5;78"));
}

void TestServer::failedBookingIsNotConfirmed()
{
    Fixture f;
    ScaleSim sim;
    QVERIFY(makeOnSilentLine(f, sim, 1));
    TerminalServer server(f.options());
    QCOMPARE(server.start(), TerminalServer::StartResult::Started);
    QVERIFY(openLine(server));
    server.SaveID(Stx + QStringLiteral("FC12ID3456\r"));
    {
        // The block closes the test's own connection before the server uses the database again.
        auto bel = f.open(DbRole::Documents);
        // Without the table the insert has to fail. The line handed in below is a good one, so the
        // missing confirmation can come from the database alone.
        QVERIFY(!bel->execute(QStringLiteral("drop table [TRANS]")));
    }
    QSignalSpy booked(&server, &TerminalServer::transferBooked);
    QSignalSpy messages(&server, &TerminalServer::messageAdded);
    server.processTerminalLine(QStringLiteral("A,17,1234,05/03/24,10:15:30\r"));
    QCOMPARE(booked.count(), 0);
    QVERIFY(messages.last().at(0).toString().startsWith(tx(4906)));
    // A failed booking must not stop the service: the next weight is shown as usual.
    server.processTerminalLine(QStringLiteral("G,77\r"));
    QCOMPARE(f.display(1), QStringLiteral("77"));
}

// The office's request and a card's at the same moment: one storage request
// on the line at a time, each answer to its own request: the card's in TRANS,
// the office's under its token in row 5, with their own alibi numbers.
void TestServer::officeAndCardInTurn()
{
    Fixture f;
    ScaleSim sim;
    QVERIFY(makeOnLine(f, sim, 1, 1));
    TerminalServer server(f.options());
    QCOMPARE(server.start(), TerminalServer::StartResult::Started);
    QVERIFY(openLine(server));
    // Sets the simulator's counter, so that the next records get 101 and 102. With known numbers
    // each answer can be matched to its request.
    QCOMPARE(sim.command("alibi 100"), QByteArray("ok alibi 100"));

    server.SaveID(Stx + QStringLiteral("FC5ID77\r"));
    // The text after "A " is the office's token. It comes back in row 5, where the office can tell
    // its own answer from that to another request.
    server.handleCommand(QStringLiteral("A 4711.1"));
    QVERIFY(QTest::qWaitFor([&] { return server.receiveBuffer().contains(u'\n'); }, 3000));
    QTest::qWait(300);
    QCOMPARE(server.receiveBuffer().count(u'\n'), 1); // the office waits its turn
    server.timer1Pass(); // the card's answer; the office's request goes out
    QCOMPARE(f.transferCount(), 1);
    QVERIFY(QTest::qWaitFor([&] { return server.receiveBuffer().contains(u'\n'); }, 3000));
    server.timer1Pass();
    QCOMPARE(f.transferCount(), 1); // the office's record is no self-weighing

    auto rs = f.lastTransfer();
    QCOMPARE(rs->text(QStringLiteral("Kennzeichen")), QStringLiteral("FZG-2"));
    QCOMPARE(rs->number(QStringLiteral("Alibi")), 101);
    OfficeAnswerRow answer;
    // On failure the raw row is printed, because a failed decode alone would not show what was in
    // it.
    QVERIFY2(decodeOfficeAnswer(f.display(5), &answer), qPrintable(f.display(5)));
    QCOMPARE(answer.token, QStringLiteral("4711.1"));
    QVERIFY(answer.answered);
    // Row 5 carries the terminal's line whole, so it can be parsed like a line from the port. The
    // number 102 shows that the office got the second record and not the card's.
    QCOMPARE(parseTerminalLine(answer.line, 1).alibi, 102);
    QVERIFY(parseTerminalLine(answer.line, 1).usableStorage());
}

void TestServer::officeRequestInDialect_data()
{
    QTest::addColumn<int>("terminalType");
    QTest::addColumn<int>("wTerminal");
    QTest::addColumn<int>("simDialect");
    QTest::addColumn<QString>("answerStart"); // empty: no request sent, "no answer" at once
    QTest::newRow("type 1") << 1 << 2 << 1 << "A,";
    QTest::newRow("type 2 asks with P") << 2 << 2 << 2 << "P;";
    // The type alone would mean no requests. The WTerminal setting of 2 makes the server ask in
    // dialect 1 for the office, and the next row shows that it is this setting that decides.
    QTest::newRow("type 0 for an office through the server") << 0 << 2 << 1 << "A,";
    QTest::newRow("type 0 without such an office") << 0 << 0 << 1 << "";
}

// The office's "A" goes to the terminal as the dialect's own storage request.
void TestServer::officeRequestInDialect()
{
    QFETCH(int, terminalType);
    QFETCH(int, wTerminal);
    QFETCH(int, simDialect);
    QFETCH(QString, answerStart);
    Fixture f;
    ScaleSim sim;
    QVERIFY(makeOnLine(f, sim, terminalType, simDialect));
    // Written before the server is started, so that its start already reads the value.
    QVERIFY(IniFile(f.ini).setValue(QStringLiteral("General"), QStringLiteral("WTerminal"), QString::number(wTerminal)));
    TerminalServer server(f.options());
    QCOMPARE(server.start(), TerminalServer::StartResult::Started);
    QVERIFY(openLine(server));
    server.handleCommand(QStringLiteral("A 9.9"));
    if (answerStart.isEmpty()) {
        // The token, then N for no answer and an empty line field. The office gets this at once
        // and need not wait for its time to run out.
        QCOMPARE(f.display(5), QStringLiteral("9.9;N;"));
        return;
    }
    QVERIFY(QTest::qWaitFor([&] { return server.receiveBuffer().contains(u'\n'); }, 3000));
    server.timer1Pass();
    // R marks a real answer; the terminal's line follows the token and begins the way its dialect
    // writes a storage record.
    QVERIFY2(f.display(5).startsWith(QStringLiteral("9.9;R;") + answerStart), qPrintable(f.display(5)));
}

// A command that could not go out within the time limit is dropped and said
// so, never written to the terminal later.
void TestServer::expiredCommandNeverSent()
{
    Fixture f;
    ScaleSim sim;
    QVERIFY(makeOnLine(f, sim, 1, 1));
    // One second, so that the wait of 1300 ms below is surely past the limit.
    QVERIFY(IniFile(f.ini).setValue(QStringLiteral("General"), QStringLiteral("WeighTimeout"), QStringLiteral("1")));
    TerminalServer server(f.options());
    QCOMPARE(server.start(), TerminalServer::StartResult::Started);
    QVERIFY(!server.isPortOpen());
    QSignalSpy messages(&server, &TerminalServer::messageAdded);
    // Three kinds of request are held back by the closed port: the office's, a card's and a raw
    // command. They are kept in different ways, so each has to be seen to expire.
    server.handleCommand(QStringLiteral("A 3.1"));
    server.SaveID(Stx + QStringLiteral("FC5ID77\r"));
    server.handleCommand(QStringLiteral("T"));
    QTest::qWait(1300);
    server.timer4Pass(); // the port opens after the limit
    QVERIFY(server.isPortOpen());
    // These passes would send what is still waiting. Running them after the port has opened shows
    // that the requests are gone and not just late.
    server.timer1Pass();
    server.timer5Pass();
    QTest::qWait(500);
    // Only the poll after the port opened went out: no storage request, no "T".
    QCOMPARE(server.receiveBuffer(), QStringLiteral("G,4321\r\n"));
    QCOMPARE(f.display(5), QStringLiteral("3.1;N;"));
    QVERIFY(server.waitingCards().isEmpty());
    // The messages are collected first and then searched, so the order in which the three requests
    // expire does not matter.
    QStringList said;
    for (const auto& m : messages)
        said << m.at(0).toString();
    QVERIFY2(said.contains(tx(5628) + QStringLiteral(" Pondra 3.1")), qPrintable(said.join(u'|')));
    QVERIFY2(said.contains(tx(5628) + QStringLiteral(" 5;77")), qPrintable(said.join(u'|')));
    QVERIFY2(said.contains(tx(5628) + QStringLiteral(" T")), qPrintable(said.join(u'|')));
    QCOMPARE(f.transferCount(), 0);
}

// A port that does not open is logged once, in the program's words with the
// path and the device on it; the tries every few seconds repeat it only when
// the reason changes, and again after the port was open.
void TestServer::missingPortLoggedOnce()
{
    Fixture f;
    ScaleSim sim;
    QVERIFY(sim.start(f.dir.filePath(QStringLiteral("scale.state")), 1));
    // A name in the test's own folder, which cannot exist by chance as a fixed device name might.
    const QString missing = f.dir.filePath(QStringLiteral("no-such-device"));
    QVERIFY(f.make(1, 1, missing));
    TerminalServer server(f.options());
    QCOMPARE(server.start(), TerminalServer::StartResult::Started);
    QSignalSpy messages(&server, &TerminalServer::messageAdded);
    // Counts the messages that end with the given text; what stands in front of it is left open.
    const auto said = [&](const QString& line) {
        int count = 0;
        for (const QList<QVariant>& m : messages)
            count += m.at(0).toString().endsWith(line) ? 1 : 0;
        return count;
    };
    // Four tries in all, one here and three in the loop, and just one message is expected from
    // them.
    server.timer3Pass();
    for (int i = 0; i < 3; ++i)
        server.timer4Pass();
    const QString absent = QStringLiteral("W:") + tx(5752).arg(missing, tx(3136), tx(5630));
    QCOMPARE(said(absent), 1);

    // Opened, then gone again: said anew.
    QVERIFY(IniFile(f.ini).setValue(QStringLiteral("SerialPorts"), QStringLiteral("COM1"), sim.device));
    // A change in the file does not reach the running server by itself. The settings have to be
    // read again and then handed to the port, in this order, or the next try would still use the
    // old device.
    server.settings().ReadServerSettings(QStringLiteral("Pondra"));
    server.commPort()->setWorkstationConfig(server.settings().config);
    server.timer4Pass();
    QVERIFY(server.isPortOpen());
    // Closes the port so that the next pass opens the device again, now with the missing name.
    // Having been open in between, the same text has to be logged a second time.
    server.commPort()->setPortOpen(false);
    QVERIFY(IniFile(f.ini).setValue(QStringLiteral("SerialPorts"), QStringLiteral("COM1"), missing));
    server.settings().ReadServerSettings(QStringLiteral("Pondra"));
    server.commPort()->setWorkstationConfig(server.settings().config);
    server.timer4Pass();
    server.timer4Pass();
    // Counted from the beginning of the test: one message from the first series of tries and one
    // after the port was open.
    QCOMPARE(said(absent), 2);
}

// Row 4 beats twice a second and says whether row 1 is the bridge's weight.
void TestServer::heartbeatTellsTerminalState()
{
    Fixture f;
    ScaleSim sim;
    QVERIFY(sim.start(f.dir.filePath(QStringLiteral("scale.state")), 1));
    QVERIFY(f.make(1, 1, f.dir.filePath(QStringLiteral("no-such-device"))));
    TerminalServer server(f.options());
    QCOMPARE(server.start(), TerminalServer::StartResult::Started);
    server.timer3Pass();
    ServerStateRow first;
    // The beat runs by itself while qWaitFor handles events; the test calls no pass for it.
    // Waiting for more than 1 shows that the row is written again and again and not just once at
    // the start.
    QVERIFY(QTest::qWaitFor([&] { return decodeServerState(f.display(4), &first) && first.beat > 1; }, 3000));
    QCOMPARE(first.state, TerminalState::PortClosed);
    QCOMPARE(first.detail,
             tx(5752).arg(f.dir.filePath(QStringLiteral("no-such-device")), tx(3136), tx(5630)));
    ServerStateRow later;
    // The rising number is what tells a reader that the server still lives, since state and detail
    // may stay the same for hours.
    QVERIFY(QTest::qWaitFor([&] { return decodeServerState(f.display(4), &later) && later.beat > first.beat; }, 3000));

    // The right device: answering once a poll came back.
    QVERIFY(IniFile(f.ini).setValue(QStringLiteral("SerialPorts"), QStringLiteral("COM1"), sim.device));
    server.settings().ReadServerSettings(QStringLiteral("Pondra"));
    server.commPort()->setWorkstationConfig(server.settings().config);
    server.timer4Pass();
    QVERIFY(server.isPortOpen());
    server.timer5Pass(); // a poll at once after the port opened
    QVERIFY(QTest::qWaitFor([&] { return server.receiveBuffer().contains(u'\n'); }, 3000));
    server.timer1Pass();
    ServerStateRow row;
    QVERIFY(QTest::qWaitFor([&] { return decodeServerState(f.display(4), &row) && row.state == TerminalState::Answering; },
                            3000));

    // A poll that finds the last one unanswered: the terminal is silent.
    QCOMPARE(sim.command("drop 1"), QByteArray("ok drop 1"));
    // Several passes, because a poll first has to go out and stay unanswered before a following
    // one can find it so.
    server.timer5Pass();
    server.timer5Pass();
    server.timer5Pass();
    server.timer5Pass();
    QVERIFY(QTest::qWaitFor([&] { return decodeServerState(f.display(4), &row) && row.state == TerminalState::NoAnswer; },
                            3000));
}

// Sends a command from another thread: the server answers on this one.
static int sendFromThread(const QString& command, const QString& name)
{
    // -1 means not finished yet. The value is written by the sender's thread and read by this one,
    // hence the atomic.
    std::atomic<int> result{-1};
    std::thread sender([&] { result = SendServerCommand(command, name, 5000); });
    // Waiting here keeps the event loop going, in which the server takes the command and replies.
    // Calling SendServerCommand directly on this thread would block the very loop it waits for.
    // The 6000 ms exceed the sender's own 5000, so the sender gives up first.
    const bool done = QTest::qWaitFor([&] { return result != -1; }, 6000);
    // Must come before the return: the lambda refers to local variables, and destroying a thread
    // that was not joined ends the program.
    sender.join();
    return done ? int(result) : -1;
}

void TestServer::commands()
{
    Fixture f;
    QVERIFY(f.make(1));
    QVERIFY(IniFile(f.ini).setValue(QStringLiteral("General"), QStringLiteral("WeighTimeout"), QStringLiteral("1")));
    TerminalServer server(f.options());
    QCOMPARE(server.start(), TerminalServer::StartResult::Started);
    // Fills rows 1 and 2, so that the commands below have something to clear or to leave alone.
    // Without a waiting card nothing is booked.
    server.processTerminalLine(QStringLiteral("G,1234\r"));
    server.processTerminalLine(QStringLiteral("A,17,1234,05/03/24,10:15:30\r"));
    QCOMPARE(f.display(2), QStringLiteral("A,17,1234,05/03/24,10:15:30"));

    QSignalSpy messages(&server, &TerminalServer::messageAdded);
    // The blanks around the command are removed; the message checked below shows "A 7.1" without
    // them.
    QVERIFY(sendFromThread(QStringLiteral(" A 7.1 "), f.options().commandName) > 0);
    // The old record disappears when the request comes in, so the office cannot take it for the
    // answer to its new request.
    QCOMPARE(f.display(2), QString());
    // The office's weigh request is no raw command: it waits its turn for
    // the terminal, and without a port its time runs out unsent.
    QVERIFY(server.pendingCommand().isEmpty());
    QCOMPARE(messages.last().at(0).toString(), QStringLiteral("CMD: A 7.1"));
    QVERIFY(QTest::qWaitFor([&] { return f.display(5) == QStringLiteral("7.1;N;"); }, 5000));
    QCOMPARE(messages.last().at(0).toString(), tx(5628) + QStringLiteral(" Pondra 7.1"));

    // "G" asks for a poll at the next pass; the last reading stays meanwhile
    // (a 0 would be shown as the bridge's weight).
    QVERIFY(sendFromThread(QStringLiteral("G"), f.options().commandName) > 0);
    QCOMPARE(f.display(1), QStringLiteral("1234"));
    QVERIFY(server.pendingCommand().isEmpty());

    QVERIFY(sendFromThread(QStringLiteral("hello"), f.options().commandName) > 0);
    // Text that is no known command is kept to be passed on to the terminal. Without a port it
    // stays pending, which makes it visible here.
    QCOMPARE(server.pendingCommand(), QStringLiteral("hello"));
    QVERIFY(!server.isTimerActive(6));

    QSignalSpy finished(&server, &TerminalServer::finished);
    QVERIFY(sendFromThread(QStringLiteral("X"), f.options().commandName) > 0);
    // The command starts timer 6 and does not close the server at once. The sender has its reply
    // by now, and the end comes with timer6Pass below.
    QVERIFY(server.isTimerActive(6));
    QVERIFY(!server.isClosed());
    server.timer6Pass();
    QCOMPARE(finished.count(), 1);
    QVERIFY(server.isClosed());
    QVERIFY(!server.isTimerActive(1) && !server.isTimerActive(5));
}

void TestServer::kindFourIgnored()
{
    Fixture f;
    QVERIFY(f.make(1));
    TerminalServer server(f.options());
    QCOMPARE(server.start(), TerminalServer::StartResult::Started);
    QLocalSocket socket;
    // Connects to the socket directly, because the test has to choose the kind of the record
    // itself.
    socket.connectToServer(serverCommandSocketPath(f.options().commandName));
    QVERIFY(QTest::qWaitFor([&] { return socket.state() == QLocalSocket::ConnectedState; }, 3000));
    // The length 2 includes the zero byte that ends the string. The text is "X", which stops the
    // server as an ordinary command, so a record of kind 4 that was obeyed by mistake would show
    // in timer 6.
    socket.write(command::encodeRecord(4, QByteArray("X", 2)));
    // The reply may come in pieces, so the test waits until as many bytes as a whole reply has are
    // there.
    QVERIFY(QTest::qWaitFor([&] { return socket.bytesAvailable() >= command::ReplySize; }, 3000));
    QCOMPARE(command::readUInt32(socket.readAll().constData()), quint32(command::ReplyIgnored));
    QVERIFY(server.pendingCommand().isEmpty());
    QVERIFY(!server.isTimerActive(6));
}

// The first line has to be STOP exactly; lines after it do not matter. Other letter case, a
// trailing blank or an empty first line make it something else.
void TestServer::stopFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("stop");
    QTest::newRow("STOP") << QByteArray("STOP") << true;
    QTest::newRow("STOP CRLF more") << QByteArray("STOP\r\nnext") << true;
    QTest::newRow("lower case") << QByteArray("stop") << false;
    QTest::newRow("trailing blank") << QByteArray("STOP ") << false;
    QTest::newRow("second line") << QByteArray("\nSTOP") << false;
    // Empty content stands for no file at all; the test removes the file in that case.
    QTest::newRow("missing") << QByteArray() << false;
}

void TestServer::stopFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, stop);
    Fixture f;
    QVERIFY(f.make(1));
    // start() is not called here on purpose of the check: it empties the stop file, and the
    // content under test would be lost.
    TerminalServer server(f.options());
    QFile file(server.stopFilePath());
    if (content.isEmpty()) {
        QFile::remove(server.stopFilePath());
    } else {
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
    }
    QCOMPARE(server.CheckForStop(), stop);
}

void TestServer::stopFileStopsAfterTick()
{
    Fixture f;
    QVERIFY(f.make(1));
    QFile file(f.dir.filePath(QStringLiteral("CTRL.TXT")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("STOP\r\n");
    file.close();
    ServerOptions options = f.options();
    options.traceOn = true;
    TerminalServer server(options);
    QCOMPARE(server.start(), TerminalServer::StartResult::Started);
    // A STOP left over from an earlier run must not end the new server right after its start, so
    // the file is emptied.
    QCOMPARE(QFileInfo(file).size(), 0); // emptied at start
    server.timer2Pass();
    QVERIFY(!server.stopRequested());
    // The file object was closed above and is opened again, which replaces the content with a new
    // STOP while the server is running.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("STOP\r\n");
    file.close();
    server.timer2Pass();
    QVERIFY(server.stopRequested());
    // As with the "X" command, the stop is carried out by timer 6 and not inside the pass that
    // found the file.
    QVERIFY(server.isTimerActive(6));
    QFile trace(f.dir.filePath(QStringLiteral("Serverlog.txt")));
    QVERIFY(trace.open(QIODevice::ReadOnly));
    QVERIFY(trace.readAll().contains("STOP-Message received"));
}

void TestServer::commandWaitsForClosedPort()
{
    Fixture f;
    ScaleSim sim;
    QVERIFY(sim.start(f.dir.filePath(QStringLiteral("scale.state")), 1));
    QVERIFY(f.make(1, 1, sim.device));
    TerminalServer server(f.options());
    QCOMPARE(server.start(), TerminalServer::StartResult::Started);
    QVERIFY(!server.isPortOpen());
    server.handleCommand(QStringLiteral("A 7.1"));
    server.timer1Pass();
    server.timer5Pass();
    // The row has not been written yet: the request is neither answered nor given up. "9.9;N;" and
    // the like would mean that its time had run out.
    QCOMPARE(f.display(5), QStringLiteral("<missing>")); // nothing could go out

    server.timer4Pass(); // opens the port; the request waiting in its time goes out
    QVERIFY(server.isPortOpen());
    QVERIFY(QTest::qWaitFor([&] { return server.receiveBuffer().contains(u'\n'); }, 3000));
    server.timer1Pass();
    // The state file is new, so the simulator's first record has alibi number 1. Its weight is the
    // 4321 given in ScaleSim::start.
    QVERIFY(f.display(2).startsWith(QStringLiteral("A,1,4321,")));
    QVERIFY2(f.display(5).startsWith(QStringLiteral("7.1;R;A,1,4321,")), qPrintable(f.display(5)));
    QCOMPARE(f.display(1), QStringLiteral("4321"));
    QCOMPARE(f.transferCount(), 0); // the office's weighing is no self-weighing
}

void TestServer::terminalTypeZeroPollsNothing()
{
    Fixture f;
    ScaleSim sim;
    QVERIFY(sim.start(f.dir.filePath(QStringLiteral("scale.state")), 1));
    QVERIFY(f.make(0, 1, sim.device));
    TerminalServer server(f.options());
    QCOMPARE(server.start(), TerminalServer::StartResult::Started);
    server.timer3Pass();
    QVERIFY(server.isPortOpen());
    // More passes than the two that bring a poll in dialect 1 further down, so the silence is not
    // just a matter of too few tries.
    for (int i = 0; i < 4; ++i)
        server.timer5Pass();
    server.SaveID(Stx + QStringLiteral("FC5ID77\r")); // looked up, nothing requested
    QVERIFY(server.cardAccepted());
    QTest::qWait(500);
    QCOMPARE(server.receiveBuffer(), QString());
    QCOMPARE(server.statusIcon(), 0);

    // The same passes in dialect 1 do poll: the simulator answers.
    server.settings().terminalType = 1;
    server.timer5Pass();
    server.timer5Pass();
    QVERIFY(QTest::qWaitFor([&] { return server.receiveBuffer().contains(u'\n'); }, 3000));
    server.timer1Pass();
    QVERIFY(server.terminalAnswered());
    // The status icon goes from 0 to 2 once the terminal has answered.
    QCOMPARE(server.statusIcon(), 2);
}

void TestServer::messageWindowDropsOldestLine()
{
    ServerLog log;
    const QString first = QStringLiteral("first line");
    // Ten characters and CR LF, 12 in all. A length different from the filler's makes it visible
    // which line was dropped.
    log.WriteMSG(first);
    const QString filler(98, u'x'); // 100 characters with CR LF
    // Stops while the text still fits but one more filler would not. With a limit of 10,000 that
    // is 12 + 99 * 100 = 9912 characters.
    while (log.windowText().size() + 100 <= ServerLog::WindowLimit)
        log.WriteMSG(filler);
    const int before = int(log.windowText().size());
    QVERIFY(log.windowText().startsWith(first));
    log.WriteMSG(filler); // reaches 10,001 or more: exactly the first line goes
    // With those numbers, 9912 + 100 - 12 = 10,000: the oldest line goes with its line end, and no
    // more than that.
    QCOMPARE(log.windowText().size(), before + 100 - (first.size() + 2));
    QVERIFY(log.windowText().startsWith(filler));
}

void TestServer::logAndTraceFiles()
{
    Fixture f;
    QVERIFY(f.make(1));
    {
        // The server lives in a block of its own, so it has ended before a second one starts on
        // the same folder, which would otherwise be refused.
        TerminalServer server(f.options()); // trace off, Logging 0
        QCOMPARE(server.start(), TerminalServer::StartResult::Started);
        server.WriteMSG(QStringLiteral("hello"));
        QVERIFY(server.log().logFileName().isEmpty());
        QCOMPARE(server.log().windowText(), QStringLiteral("hello\r\n"));
    }
    QVERIFY(!QFile::exists(f.dir.filePath(QStringLiteral("Serverlog.txt"))));
    // Log files are named by date and so begin with the 2 of the year; the pattern leaves
    // Serverlog.txt out.
    QCOMPARE(QDir(f.dir.path()).entryList({QStringLiteral("2*.txt")}).size(), 0);

    IniFile(f.ini).setValue(QStringLiteral("Server"), QStringLiteral("Logging"), QStringLiteral("1"));
    ServerOptions options = f.options();
    options.traceOn = true;
    TerminalServer server(options);
    QCOMPARE(server.start(), TerminalServer::StartResult::Started);
    server.WriteMSG(QStringLiteral("hello"));
    const QString name = server.log().logFileName();
    // The name is made of eight digits for the date and six for the time, such as
    // 20240305-101530.txt.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{8}-\\d{6}\\.txt$")).match(name).hasMatch());
    QFile logFile(f.dir.filePath(name));
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = logFile.readAll().split('\n');
    // start() writes the first line by itself, so "hello" is the second. The lines have something
    // in front of the text, hence the check of their ends.
    QVERIFY(lines.at(0).trimmed().endsWith("-Start Server"));
    QVERIFY(lines.at(1).trimmed().endsWith("-hello"));
    server.timer4Pass();
    QFile trace(f.dir.filePath(QStringLiteral("Serverlog.txt")));
    QVERIFY(trace.open(QIODevice::ReadOnly));
    // Splitting at the line feed leaves the carriage return on each line, which is why the
    // expected ends below contain \r.
    const QList<QByteArray> traceLines = trace.readAll().split('\n');
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d-.+ \\d\\d:\\d\\d:\\d\\d\\r$"))
                .match(QString::fromUtf8(traceLines.at(0)))
                .hasMatch());
    QVERIFY(trace.size() > 0);
    // Directly after the opening line comes the pass called above. A timer that fired by itself in
    // between would take this place.
    QVERIFY(traceLines.at(1).endsWith("-Timer4\r"));
}

void TestServer::traceArgument_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("trace");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("zero") << "0" << false;
    QTest::newRow("text") << "abc" << false;
    QTest::newRow("one") << "1" << true;
    // Blanks in front are skipped and reading stops at the first character that is no digit, so "
    // 2x" counts as 2. A text without a leading number counts as 0 and leaves the trace off.
    QTest::newRow("blank and number") << " 2x" << true;
}

void TestServer::traceArgument()
{
    QFETCH(QString, argument);
    QFETCH(bool, trace);
    QCOMPARE(ServerOptions::traceFromArgument(argument), trace);
    // The same argument once more as part of a whole command line, after an option that must not
    // be taken for it.
    QCOMPARE(ServerOptions::fromArguments({QStringLiteral("pondra-server"), QStringLiteral("--headless"), argument})
                 .traceOn,
             trace);
}

void TestServer::settings()
{
    QTemporaryDir dir;
    ServerSettings s(dir.path(), Computer);
    // Without a file, reading reports false and leaves usable defaults, among them type 0 and "?"
    // as the path of the data.
    QVERIFY(!s.ReadServerSettings(QStringLiteral("Pondra")));
    QCOMPARE(s.terminalType, 0);
    QCOMPARE(s.data, QStringLiteral("?"));
    QDir().mkpath(dir.path() + QStringLiteral("/WS/") + Computer);
    IniFile ini(s.iniPath(QStringLiteral("Pondra")));
    // Values that do not fit: an address of 120 characters is cut to 99, and a port that is no
    // number becomes 0. Neither makes the reading fail.
    QVERIFY(ini.setValues({{QStringLiteral("General"), QStringLiteral("TIntervall"), QStringLiteral("3")},
                           {QStringLiteral("Server"), QStringLiteral("IP"), QString(120, u'1')},
                           {QStringLiteral("Server"), QStringLiteral("Port"), QStringLiteral("abc")}}));
    QVERIFY(s.ReadServerSettings(QStringLiteral("Pondra")));
    QCOMPARE(s.ip, QString(99, u'1'));
    QCOMPARE(s.port, 0);
    QCOMPARE(s.terminalType, 0);

    s.ip = QStringLiteral("10.0.0.5");
    s.port = 4001;
    s.logging = 1;
    QVERIFY(s.WriteServerSettings(QStringLiteral("Pondra")));
    // A new object, so that the values are taken from the file just written.
    IniFile after(s.iniPath(QStringLiteral("Pondra")));
    QCOMPARE(after.value(QStringLiteral("Server"), QStringLiteral("Port")), QStringLiteral("4001"));
    QCOMPARE(after.value(QStringLiteral("Server"), QStringLiteral("Logging")), QStringLiteral("1"));
    QCOMPARE(after.value(QStringLiteral("Server"), QStringLiteral("IP")), QStringLiteral("10.0.0.5"));
    // An entry from another section that the test did not change has to survive the writing.
    QCOMPARE(after.value(QStringLiteral("General"), QStringLiteral("TIntervall")), QStringLiteral("3"));
}

void TestServer::secondInstanceRefused()
{
    Fixture f;
    QVERIFY(f.make(1));
    TerminalServer first(f.options());
    QCOMPARE(first.start(), TerminalServer::StartResult::Started);
    // The same options mean the same folder and the same command name, which is how the second
    // server finds the first.
    TerminalServer second(f.options());
    QCOMPARE(second.start(), TerminalServer::StartResult::AlreadyRunning);
    // The refused start has not disturbed the first server: its timer 3 still runs.
    QVERIFY(first.isTimerActive(3));

    // A database that cannot be opened ends the start with its error.
    Fixture g;
    QVERIFY(g.make(1));
    // Removed after make(), which needs the databases to be complete.
    QFile::remove(g.dbPath(DbRole::Documents));
    TerminalServer broken(g.options());
    QString error;
    QCOMPARE(broken.start(&error), TerminalServer::StartResult::DatabaseFailed);
    // The text begins with the number of the database error, which the caller can show as it is.
    QVERIFY(error.startsWith(QStringLiteral("3024")));
}

// Runs the tests with a QCoreApplication: there is an event loop for timers, sockets and the port,
// but no display is needed. The moc file is included below because the class with Q_OBJECT is
// declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
