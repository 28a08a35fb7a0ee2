// Unattended weighing from end to end with the real programs: pondra-server
// --headless (timers shortened) against scale-sim on a pseudo-terminal and
// reader-sim on loopback TCP. A card held to the reader books a TRANS row and
// is confirmed; the reader going away and coming back is survived; haltor
// stops the server; the offscreen weighing window takes the rows over as
// first and second weighing of one WIE record.
// In the _pg run the installation is on the test server ([Database] Server).
#include "Database.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "ListModel.h"
#include "Messages.h"
#include "ServerProcess.h"
#include "WeighingInstallation.h"
#include "Texts.h"
#include "WeighingWindow.h"

#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace pondra;
using namespace pondra::test;

class TestSelfWeighingE2E : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cardToWeighingRecord();
    void twoCardsEachOnItsOwn();
    void damagedOrMissingStorageRecord();
    void cleanupTestCase();

private:
    int transCount();
    bool startServerWithReader(QProcess& server, Simulator& reader, const QList<IniFile::Entry>& extra = {});

    // The Server key of the workstation file in the _pg run, else nothing.
    QList<IniFile::Entry> serverEntries() const;

    QTemporaryDir m_dir;
    QString m_server; // the installation's database on the test server, empty for files
    std::unique_ptr<db::Database> m_documents;
};

QList<IniFile::Entry> TestSelfWeighingE2E::serverEntries() const
{
    if (m_server.isEmpty())
        return {};
    return {{QStringLiteral("Database"), QStringLiteral("Server"), m_server}};
}

void TestSelfWeighingE2E::initTestCase()
{
    TextLookup::instance().setUp(1, 0);
    Installation::Result result;
    auto where = [this](DbRole role) {
        return m_server.isEmpty() ? m_dir.filePath(dbFileName(role)) : db::serverLocation(m_server, dbFileName(role));
    };
    if (testOnServer()) {
        QString why;
        m_server = freshTestServerDatabase(&why);
        QVERIFY2(!m_server.isEmpty(), qPrintable(why));
        const db::Error err = Installation::createServerDatabases(m_server, &result);
        QVERIFY2(err.ok(), qPrintable(err.description));
    } else {
        QVERIFY(Installation::createDatabases(m_dir.path(), &result).ok());
    }
    qputenv("PONDRA_HOME", m_dir.path().toLocal8Bit());
    qputenv("TMPDIR", m_dir.path().toLocal8Bit());
    db::Error e;
    auto master = db::Database::open(where(DbRole::MasterData), QString(), &e);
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
    m_documents = db::Database::open(where(DbRole::Documents), QString(), &e);
    QVERIFY(m_documents);
}

void TestSelfWeighingE2E::cleanupTestCase()
{
    DatabaseFiles::instance().closeAll();
    m_documents.reset();
}

int TestSelfWeighingE2E::transCount()
{
    auto rs = m_documents->openRecordset("select count(*) as N from TRANS", db::RecordsetType::Snapshot);
    return rs ? int(rs->number("N")) : -1;
}

// Starts reader-sim on loopback and pondra-server against it and the scale
// at the workstation's link; true once the server is connected.
bool TestSelfWeighingE2E::startServerWithReader(QProcess& server, Simulator& reader,
                                                const QList<IniFile::Entry>& extra)
{
    if (!reader.start("tools/reader-sim/reader-sim", {"--tcp", "0"}) || reader.firstLine.toInt() <= 0)
        return false;
    QList<IniFile::Entry> entries = {{"Server", "IP", "127.0.0.1"}, {"Server", "Port", reader.firstLine}};
    entries.append(extra);
    return writeScaleWorkstation(m_dir.path(), entries + serverEntries()) && startServer(server, m_dir.path())
        && waitForReader(reader, 1);
}

static void stopProcess(QProcess& server)
{
    if (server.state() == QProcess::NotRunning)
        return;
    server.terminate();
    if (!server.waitForFinished(5000)) {
        server.kill();
        server.waitForFinished(3000);
    }
}

// Two trucks' cards 100 ms apart: the second card waits until the terminal
// has answered the first card's storage request, and each record is booked
// on its own card. The scale's answers come 0.4 s late and the weight
// changes in between, so each row must carry its own truck's weight.
void TestSelfWeighingE2E::twoCardsEachOnItsOwn()
{
    Simulator scale;
    QVERIFY(scale.startScale(m_dir.path(), 11000));
    QVERIFY(scale.command("delay 400").startsWith("ok")); // within the shortened 0.9 s time-out
    Simulator reader;
    QProcess server;
    QByteArray output;
    connect(&server, &QProcess::readyRead, this, [&] { output += server.readAll(); });
    auto stop = qScopeGuard([&server] { stopProcess(server); });
    QVERIFY2(startServerWithReader(server, reader), "the server did not connect to the reader");

    const int rowsBefore = transCount();
    const int alibiBefore = scale.lastAlibi();
    QVERIFY(alibiBefore >= 0);
    QCOMPARE(reader.command("card 7 77"), QByteArray("ok card 7 77"));
    QTest::qWait(100);
    QCOMPARE(reader.command("card 8 88"), QByteArray("ok card 8 88"));
    QVERIFY(QTest::qWaitFor([&] { return scale.lastAlibi() > alibiBefore; }, 5000));
    QVERIFY(scale.command("w 22000").startsWith("ok"));

    QVERIFY2(QTest::qWaitFor([&] { return transCount() == rowsBefore + 2; }, 15000), output.constData());
    QVERIFY(QTest::qWaitFor([&] { return reader.command("status").contains(" sd 2 "); }, 5000));
    QTest::qWait(1500); // nothing more is booked
    QCOMPARE(transCount(), rowsBefore + 2);
    QCOMPARE(scale.lastAlibi(), alibiBefore + 2);

    auto rs = m_documents->openRecordset("select * from TRANS order by Nr desc", db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->text("CardID"), QString("8;88"));
    QCOMPARE(rs->text("Kennzeichen"), QString("AB-C 1"));
    QCOMPARE(rs->number("Gewicht"), 22000);
    QCOMPARE(rs->number("Alibi"), alibiBefore + 2);
    rs->moveNext();
    QVERIFY(!rs->eof());
    QCOMPARE(rs->text("CardID"), QString("7;77"));
    QCOMPARE(rs->text("Kennzeichen"), QString("XY-Z 9"));
    QCOMPARE(rs->text("Sorte"), QString("Sand"));
    QCOMPARE(rs->number("Gewicht"), 11000);
    QCOMPARE(rs->number("Alibi"), alibiBefore + 1);
}

// A storage answer that lost its fields books nothing, sends no "SD " and
// is written to the log file with the line; a request the terminal never
// answers gives the card's turn up after the time-out. The server serves
// the next card normally after both.
void TestSelfWeighingE2E::damagedOrMissingStorageRecord()
{
    Simulator scale;
    QVERIFY(scale.startScale(m_dir.path(), 15000));
    QVERIFY(scale.command("truncate on").startsWith("ok"));
    Simulator reader;
    QProcess server;
    QByteArray output;
    connect(&server, &QProcess::readyRead, this, [&] { output += server.readAll(); });
    auto stop = qScopeGuard([&server] { stopProcess(server); });
    const QStringList logPattern{"20*-*.txt"}; // the dated log files
    const QStringList logsBefore = QDir(m_dir.path()).entryList(logPattern);
    QVERIFY2(startServerWithReader(server, reader, {{"Server", "Logging", "1"}, {"General", "WeighTimeout", "2"}}),
             "the server did not connect to the reader");
    const int rowsBefore = transCount();

    const QByteArray damaged = (tx(5440) + " A,").toUtf8();
    QCOMPARE(reader.command("card 7 77"), QByteArray("ok card 7 77"));
    QVERIFY2(QTest::qWaitFor([&] { return output.contains(damaged); }, 10000), output.constData());
    QTest::qWait(500);
    QCOMPARE(transCount(), rowsBefore);
    QVERIFY(reader.command("status").contains(" sd 0 "));
    QStringList logs = QDir(m_dir.path()).entryList(logPattern);
    for (const QString& old : logsBefore)
        logs.removeAll(old);
    QCOMPARE(logs.size(), 1);
    QFile log(m_dir.filePath(logs.first()));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains(damaged));

    // The terminal drops the request: after the time-out the card is given up.
    QVERIFY(scale.command("truncate off").startsWith("ok"));
    QVERIFY(scale.command("drop 1").startsWith("ok"));
    QCOMPARE(reader.command("card 7 77"), QByteArray("ok card 7 77"));
    const QByteArray gaveUp = (tx(5441) + " 7;77").toUtf8();
    QVERIFY2(QTest::qWaitFor([&] { return output.contains(gaveUp); }, 10000), output.constData());
    QCOMPARE(transCount(), rowsBefore);
    QVERIFY(reader.command("status").contains(" sd 0 "));

    QVERIFY(scale.command("drop 0").startsWith("ok"));
    QCOMPARE(reader.command("card 7 77"), QByteArray("ok card 7 77"));
    QVERIFY2(QTest::qWaitFor([&] { return transCount() == rowsBefore + 1; }, 10000), output.constData());
    QVERIFY(QTest::qWaitFor([&] { return reader.command("status").contains(" sd 1 "); }, 5000));
    auto rs = m_documents->openRecordset("select * from TRANS order by Nr desc", db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->text("CardID"), QString("7;77"));
    QCOMPARE(rs->number("Gewicht"), 15000);
}

void TestSelfWeighingE2E::cardToWeighingRecord()
{
    Simulator scale;
    QVERIFY(scale.startScale(m_dir.path(), 32000));
    Simulator reader;
    QVERIFY(reader.start("tools/reader-sim/reader-sim", {"--tcp", "0"}));
    const QString port = reader.firstLine;
    QVERIFY(port.toInt() > 0);

    QVERIFY(writeScaleWorkstation(m_dir.path(),
                                  QList<IniFile::Entry>{{"Server", "IP", "127.0.0.1"}, {"Server", "Port", port}}
                                      + serverEntries()));

    QProcess server;
    QByteArray output; // the server's message lines
    connect(&server, &QProcess::readyRead, this, [&] { output += server.readAll(); });
    QVERIFY(startServer(server, m_dir.path()));
    auto stopServer = qScopeGuard([&server] {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(3000);
        }
    });
    QVERIFY2(waitForReader(reader, 1), "the server did not connect to the reader");

    // A card: storage request, TRANS row, confirmation.
    QCOMPARE(reader.command("card 7 77"), QByteArray("ok card 7 77"));
    QVERIFY2(QTest::qWaitFor([&] { return transCount() == 1; }, 15000), output.constData());
    QVERIFY(QTest::qWaitFor([&] { return reader.command("status").contains(" sd 1 "); }, 5000));
    // Telegrams (the card and the status answers) are acknowledged.
    QVERIFY(QRegularExpression(" ack [1-9]").match(QString::fromLatin1(reader.command("status"))).hasMatch());
    {
        auto rs = m_documents->openRecordset("select * from TRANS order by Nr", db::RecordsetType::Snapshot);
        QVERIFY(rs && !rs->eof());
        QCOMPARE(rs->text("CardID"), QString("7;77"));
        QCOMPARE(rs->number("Gewicht"), 32000);
        QCOMPARE(rs->text("Kennzeichen"), QString("XY-Z 9"));
        QCOMPARE(rs->number("KunNr"), 100005);
        QCOMPARE(rs->text("KunName"), QString("Kies Müller"));
        QCOMPARE(rs->number("SortenNr"), 3);
        QCOMPARE(rs->text("Sorte"), QString("Sand"));
        QCOMPARE(rs->number("Verarbeitet"), 0);
    }

    // The reader dies and comes back on the same port: the server notices the
    // unanswered status requests, reconnects and books the next card.
    reader.kill();
    QVERIFY(scale.command("w 14000").startsWith("ok"));
    QVERIFY(reader.start("tools/reader-sim/reader-sim", {"--tcp", port}));
    QCOMPARE(reader.firstLine, port);
    QVERIFY2(waitForReader(reader, 1), "the server did not reconnect to the reader");
    QCOMPARE(reader.command("card 7 77"), QByteArray("ok card 7 77"));
    QVERIFY2(QTest::qWaitFor([&] { return transCount() == 2; }, 15000), output.constData());
    QVERIFY(QTest::qWaitFor([&] { return reader.command("status").contains(" sd 1 "); }, 5000));

    // haltor stops the server.
    const HaltorRun haltor = runHaltor(m_dir.path());
    QVERIFY(haltor.finished);
    QCOMPARE(haltor.exitCode, 0);
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitCode(), 0);
    output += server.readAll();
    QVERIFY(output.contains("R:FC7ID77"));
    QVERIFY(QTest::qWaitFor([&] { return reader.command("status").startsWith("ok connected 0"); }, 5000));

    // The weighing window takes the two rows over.
    DatabaseFiles& files = DatabaseFiles::instance();
    if (m_server.isEmpty())
        useInstallation(files, m_dir.path());
    else
        useServerInstallation(files, m_server);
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
    const qint32 first = window.listNumber(0);
    const qint32 second = window.listNumber(1);
    window.selfWeighingCommand(first, WeighingWindow::SelfWeighingCommand::TakeFirst);
    window.selfWeighingCommand(second, WeighingWindow::SelfWeighingCommand::TakeSecond);
    QVERIFY2(messages.messages().isEmpty(),
             messages.messages().isEmpty() ? "" : qPrintable(messages.messages().first().text));
    QCOMPARE(window.listModel()->rowCount(), 0);
    QCOMPARE(window.findChild<QLineEdit*>("net")->text(), QString("18000"));

    auto rs = m_documents->openRecordset("select * from WIE", db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->number("Nr"), 8000001);
    QCOMPARE(rs->number("w1wert"), 32000);
    QCOMPARE(rs->number("w2wert"), 14000);
    QCOMPARE(rs->number("Gewicht"), 18000);
    QCOMPARE(rs->text("KENNZEICHEN"), QString("XY-Z 9"));
    QCOMPARE(rs->number("KunNr"), 100005);
    QCOMPARE(rs->text("Sorte"), QString("Sand"));
    QCOMPARE(rs->text("absnr"), QString("170504"));
    QVERIFY(rs->text("notizen").startsWith(QString("[W2=%1] [W1=%2]").arg(second).arg(first)));
    rs->moveNext();
    QVERIFY(rs->eof());
}

QTEST_MAIN(TestSelfWeighingE2E)
#include "tst_selfweighing_e2e.moc"
