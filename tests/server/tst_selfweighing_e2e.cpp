// Unattended weighing from end to end with the real programs: pondra-server
// --headless (timers shortened) against scale-sim on a pseudo-terminal and
// reader-sim on loopback TCP. A card held to the reader books a TRANS row and
// is confirmed; the reader going away and coming back is survived; haltor
// stops the server; the offscreen weighing window takes the rows over as
// first and second weighing of one WIE record.
#include "Database.h"
#include "DatabaseFiles.h"
#include "IniFile.h"
#include "Installation.h"
#include "ListModel.h"
#include "Messages.h"
#include "Texts.h"
#include "WeighingWindow.h"
#include "WorkstationConfig.h"

#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace pondra;

namespace {

QString buildPath(const QString& relative)
{
    return qEnvironmentVariable("PONDRA_BUILD_DIR") + u'/' + relative;
}

// A simulator process with its command line on stdin and "ok ..." replies.
struct Sim
{
    std::unique_ptr<QProcess> process;
    QString firstLine;

    bool start(const QString& program, const QStringList& arguments)
    {
        process = std::make_unique<QProcess>();
        process->start(buildPath(program), arguments);
        if (!process->waitForStarted() || !process->waitForReadyRead(5000))
            return false;
        firstLine = QString::fromLocal8Bit(process->readLine()).trimmed();
        return !firstLine.isEmpty();
    }
    QByteArray command(const QByteArray& line)
    {
        process->readAll();
        process->write(line + '\n');
        if (!process->waitForReadyRead(3000))
            return {};
        return process->readLine().trimmed();
    }
    void kill()
    {
        if (!process)
            return;
        process->kill();
        process->waitForFinished(3000);
        process.reset();
    }
    ~Sim() { kill(); }
};

} // namespace

class TestSelfWeighingE2E : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cardToWeighingRecord();
    void cleanupTestCase();

private:
    int transCount();
    bool waitForReader(Sim& reader, int connections);
    QProcessEnvironment environment() const;

    QTemporaryDir m_dir;
    std::unique_ptr<db::Database> m_documents;
};

QProcessEnvironment TestSelfWeighingE2E::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PONDRA_HOME"), m_dir.path());
    env.insert(QStringLiteral("PONDRA_TIMER_SCALE"), QStringLiteral("0.1"));
    env.insert(QStringLiteral("TMPDIR"), m_dir.path()); // the command socket lives here
    return env;
}

void TestSelfWeighingE2E::initTestCase()
{
    TextLookup::instance().setUp(1, 0);
    Installation::Result result;
    QVERIFY(Installation::createDatabases(m_dir.path(), &result).ok());
    qputenv("PONDRA_HOME", m_dir.path().toLocal8Bit());
    qputenv("TMPDIR", m_dir.path().toLocal8Bit());
    db::Error e;
    auto master = db::Database::open(m_dir.filePath("PondraSta.db"), QString(), &e);
    QVERIFY(master);
    // Weighing card 7;77: customer 100005, plate XY-Z 9, material 3 "Sand".
    QVERIFY(!master->execute("insert into KUN (Nr, Name1, Name2, str, Plz, Ort, Land, vart, gesperrt, Status, "
                             "Version) values (100005, 'Kies Müller', '', '', '', '', 'D', 1, 0, 0, 1)"));
    QVERIFY(!master->execute("insert into WKA (Nr, AdrNr, Name, Kennzeichen, Leergewicht, SortenNr, Sorte, CardID, "
                             "Inaktiv, Version) values (1, 100005, 'Kies Müller', 'XY-Z 9', 0, 3, 'Sand', '7;77', 0, 1)"));
    QVERIFY(!master->execute("insert into ART (Nr, Bezeichnung, ABSNr, ABSBez, Gesperrt) values "
                             "(3, 'Sand', '170504', 'Boden und Steine', 0)"));
    master.reset();
    m_documents = db::Database::open(m_dir.filePath("PondraBel.db"), QString(), &e);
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

bool TestSelfWeighingE2E::waitForReader(Sim& reader, int connections)
{
    const QByteArray expected = "ok connected 1 connections " + QByteArray::number(connections);
    return QTest::qWaitFor([&] { return reader.command("status").startsWith(expected); }, 20000);
}

void TestSelfWeighingE2E::cardToWeighingRecord()
{
    Sim scale;
    QVERIFY(scale.start("tools/scale-sim/scale-sim",
                        {"--dialect", "1", "--weight", "32000", "--state", m_dir.filePath("scale.state"), "--link",
                         m_dir.filePath("scale")}));
    Sim reader;
    QVERIFY(reader.start("tools/reader-sim/reader-sim", {"--tcp", "0"}));
    const QString port = reader.firstLine;
    QVERIFY(port.toInt() > 0);

    WorkstationConfig config;
    QDir().mkpath(config.workstationFolder());
    IniFile ini(config.filePath());
    QVERIFY(ini.setValues({
        {"Database", "Data", m_dir.filePath("PondraSta.db")},
        {"Database", "System", m_dir.filePath("PondraSys.db")},
        {"Database", "Belege", m_dir.filePath("PondraBel.db")},
        {"General", "COMPort", "1"},
        {"General", "ComPortSetting", "1"},
        {"General", "TerminalType", "1"},
        {"SerialPorts", "COM1", m_dir.filePath("scale")},
        {"Server", "IP", "127.0.0.1"},
        {"Server", "Port", port},
    }));

    QProcess server;
    server.setProcessEnvironment(environment());
    server.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output; // the server's message lines
    connect(&server, &QProcess::readyRead, this, [&] { output += server.readAll(); });
    server.start(buildPath("src/apps/pondra-server"), {"--headless"});
    QVERIFY(server.waitForStarted());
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
    QProcess haltor;
    haltor.setProcessEnvironment(environment());
    haltor.start(buildPath("src/apps/haltor"), {});
    QVERIFY(haltor.waitForFinished(10000));
    QCOMPARE(haltor.exitCode(), 0);
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitCode(), 0);
    output += server.readAll();
    QVERIFY(output.contains("R:FC7ID77"));
    QVERIFY(QTest::qWaitFor([&] { return reader.command("status").startsWith("ok connected 0"); }, 5000));

    // The weighing window takes the two rows over.
    DatabaseFiles& files = DatabaseFiles::instance();
    files.closeAll();
    files.setPath(DbRole::MasterData, m_dir.filePath("PondraSta.db"));
    files.setPath(DbRole::System, m_dir.filePath("PondraSys.db"));
    files.setPath(DbRole::Documents, m_dir.filePath("PondraBel.db"));
    MessageRecorder messages;
    WeighingContext context;
    context.documents = files.connection(DbRole::Documents);
    context.masterData = files.connection(DbRole::MasterData);
    context.wTerminal = 1;
    context.dateFormat = "dd.MM.yyyy";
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
