// The weighing chain in the field, with the shipped programs only: a demo
// installation by pondra-admin, configured through its Pondra.ini; the scale
// terminal is scale-sim on a pseudo-terminal, the unattended station's card
// reader reader-sim on loopback TCP; pondra-server --headless drives the
// terminal for WTerminal 2; pondra runs its weighing window from a script
// (--script). The test acts between the script's steps: the script says where
// it is ("echo MARK") and waits for the test's go ("exists FILE").
// Each case checks the weighings (WIE) and self-weighings (TRANS) in the
// SQLite files and what the operator sees: live weight, link state, the weigh
// button and the messages (on pondra's standard error in script mode).
#include "Database.h"
#include "DatabaseFiles.h"
#include "DisplayRows.h"
#include "IniFile.h"
#include "ServerProcess.h"
#include "Texts.h"
#include "WeighingInstallation.h"
#include "WorkstationConfig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace pondra;
using namespace pondra::test;

namespace {

constexpr int WeighTimeoutS = 4;
constexpr int LiveWeight = 30000;
constexpr int ScriptStepMs = 50; // how often a script checks its condition

// A text as a pattern for the script's "text" and "message": literal, with
// its place holders (%1, %2) standing for anything.
QString patternOf(const QString& text)
{
    const QStringList parts = text.split(QRegularExpression(QStringLiteral("%\\d")));
    QStringList escaped;
    for (const QString& part : parts)
        escaped.append(QRegularExpression::escape(part));
    return escaped.join(QStringLiteral(".+"));
}

// The damaged line as the operator reads it under the message.
QString shownLine(const QString& raw)
{
    return raw.isEmpty() ? tx(5634) : raw;
}

qint64 number(db::Database& database, const QString& sql)
{
    auto rs = database.openRecordset(sql, db::RecordsetType::Snapshot);
    return rs && !rs->eof() ? rs->value(0).toLongLong() : -1;
}

// Every row of a table as one line of its values, by number.
using Rows = QMap<qint64, QString>;

Rows tableRows(db::Database& database, const QString& table)
{
    Rows rows;
    auto rs = database.openRecordset(QStringLiteral("select * from %1 order by Nr").arg(table),
                                     db::RecordsetType::Snapshot);
    for (; rs && !rs->eof(); rs->moveNext()) {
        QStringList values;
        for (int i = 0; i < rs->fieldCount(); ++i)
            values.append(rs->fieldName(i) + u'=' + rs->value(i).toString());
        rows.insert(rs->number(QStringLiteral("Nr")), values.join(u'|'));
    }
    return rows;
}

// The rows that were added, removed or changed, for a failure message.
QByteArray differences(const Rows& before, const Rows& after)
{
    QStringList lines;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            lines.append(QStringLiteral("removed %1").arg(it.key()));
        else if (after.value(it.key()) != it.value())
            lines.append(QStringLiteral("was %1\nnow %2").arg(it.value(), after.value(it.key())));
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()))
            lines.append(QStringLiteral("added %1").arg(it.value()));
    }
    return lines.join(u'\n').toUtf8();
}

QList<qint64> changedKeys(const Rows& before, const Rows& after)
{
    QList<qint64> keys;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (before.value(it.key()) != it.value())
            keys.append(it.key());
    }
    return keys;
}

// pondra --script on the installation, with what it prints gathered as it comes.
class Office
{
public:
    explicit Office(const QString& home) : m_home(home)
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { takeOutput(); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
                         [this] { m_err += m_process.readAllStandardError(); });
    }
    ~Office()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    bool start(const QString& script)
    {
        QFile file(QDir(m_home).filePath(QStringLiteral("office.script")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
            return false;
        file.write(script.toUtf8());
        file.close();
        m_process.setProcessEnvironment(officeEnvironment(m_home));
        m_clock.start();
        m_process.start(buildPath(QStringLiteral("src/apps/pondra")),
                        {QStringLiteral("--script"), file.fileName()});
        return m_process.waitForStarted(5000);
    }
    // The path of the go file the script waits for with "exists".
    QString goFile(const QString& name) const { return QDir(m_home).filePath(QStringLiteral("go-") + name); }
    void go(const QString& name)
    {
        QFile file(goFile(name));
        (void)file.open(QIODevice::WriteOnly);
    }
    // Milliseconds on the clock of the output's times.
    qint64 now() const { return m_clock.elapsed(); }
    // When the script printed that line, the first time after a moment; -1: not yet.
    qint64 lineTime(const QByteArray& line, qint64 after)
    {
        takeOutput();
        for (const auto& [text, at] : m_lineTimes) {
            if (text == line && at >= after)
                return at;
        }
        return -1;
    }
    // The script has run "echo MARK" (false when it failed or ended first).
    bool reached(const QString& mark, int timeoutMs = 60000)
    {
        return waitFor([&] { return m_out.contains("ok: echo " + mark.toUtf8() + '\n'); }, timeoutMs);
    }
    // The program wrote text to standard error (a message, in script mode).
    bool said(const QString& text, int timeoutMs)
    {
        return waitFor([&] { return m_err.contains(text.toUtf8()); }, timeoutMs);
    }
    bool saidSoFar(const QString& text) const { return m_err.contains(text.toUtf8()); }
    // The script ran to its "quit" and the program ended with 0.
    bool finished()
    {
        if (!m_process.waitForFinished(60000))
            return false;
        takeOutput();
        m_err += m_process.readAllStandardError();
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0 &&
               m_out.contains("ok: quit");
    }
    // Where the script stands and what went wrong, short enough for a failure message.
    QByteArray summary() const
    {
        const QList<QByteArray> done = m_out.trimmed().split('\n');
        QByteArray errors;
        for (const QByteArray& line : m_err.split('\n')) {
            if (!line.startsWith("QStandardPaths:") && !line.startsWith("This plugin"))
                errors += line + '\n';
        }
        return "pondra's last step: " + done.last() + "\npondra stderr:\n" + errors.right(500);
    }
    QByteArray transcript() const { return "pondra stdout:\n" + m_out + "\npondra stderr:\n" + m_err; }

private:
    template <typename Predicate> bool waitFor(Predicate done, int timeoutMs)
    {
        (void)QTest::qWaitFor([&] { return done() || m_process.state() == QProcess::NotRunning; }, timeoutMs);
        takeOutput();
        m_err += m_process.readAllStandardError();
        return done();
    }

    // Standard output, each completed line with the time it came.
    void takeOutput()
    {
        m_out += m_process.readAllStandardOutput();
        const qsizetype end = m_out.lastIndexOf('\n') + 1;
        for (const QByteArray& line : m_out.mid(m_timedUpTo, end - m_timedUpTo).split('\n')) {
            if (!line.isEmpty())
                m_lineTimes.append({line, m_clock.elapsed()});
        }
        m_timedUpTo = qMax(m_timedUpTo, end);
    }

    QString m_home;
    QProcess m_process;
    QElapsedTimer m_clock;
    QList<QPair<QByteArray, qint64>> m_lineTimes;
    qsizetype m_timedUpTo = 0;
    QByteArray m_out;
    QByteArray m_err;
};

// The first lines of every office script: from the navigator (AutoLoad) to the
// weighing window, with a live weight and the weigh button enabled.
QString scriptStart()
{
    return QStringLiteral("timeout 30000\nclick waage\ntext liveWeight %1\nenabled weigh\n").arg(LiveWeight);
}

} // namespace

class TestWeighChainE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cardWeighingStaysOutOfTheOffice();
    void officeAndCardAtTheSameMoment();
    void requestWithTerminalOff_data();
    void requestWithTerminalOff();
    void damagedStorageLines_data();
    void damagedStorageLines();
    void secondDialectThroughServer();
    void terminalUnpluggedAndReplugged();
    void serverKilledAndStartedAgain();

private:
    // Pondra.ini of the demo workstation: the scale on COM1 behind the
    // simulator's link; with a reader, the station's reader on loopback.
    bool configure(int wTerminal, int terminalType, bool withReader = false);
    // pondra-server --headless, until its heartbeat says the terminal answers.
    bool startServer();
    bool serverSays(TerminalState state, int timeoutMs);
    QString plateOfCard(const QString& table, const QString& cardId);
    QByteArray transcript() const;
    QByteArray fullTranscript() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home;
    std::unique_ptr<db::Database> m_documents;
    std::unique_ptr<db::Database> m_master;
    std::unique_ptr<db::Database> m_system;
    std::unique_ptr<Simulator> m_scale;
    std::unique_ptr<Simulator> m_reader;
    std::unique_ptr<QProcess> m_server;
    QByteArray m_serverOut;
    std::unique_ptr<Office> m_office;
    qint64 m_open = 0; // open weighings of the demo
    qint64 m_next = 0; // number of the next new weighing
};

void TestWeighChainE2e::initTestCase()
{
    TextLookup::instance().setUp(1, 0);
}

void TestWeighChainE2e::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_home = m_dir->path();
    qputenv("PONDRA_HOME", m_home.toLocal8Bit());
    QProcess admin;
    admin.setProcessEnvironment(officeEnvironment(m_home));
    admin.setProcessChannelMode(QProcess::MergedChannels);
    admin.start(buildPath(QStringLiteral("src/apps/pondra-admin")),
                {QStringLiteral("init"), m_home, QStringLiteral("--workstation"), QStringLiteral("--home"),
                 m_home, QStringLiteral("--demo")});
    QVERIFY(admin.waitForFinished(60000));
    QVERIFY2(admin.exitCode() == 0, admin.readAll().constData());

    db::Error e;
    const QDir home(m_home);
    m_documents = db::Database::open(home.filePath(dbFileName(DbRole::Documents)), QString(), &e);
    m_master = db::Database::open(home.filePath(dbFileName(DbRole::MasterData)), QString(), &e);
    m_system = db::Database::open(home.filePath(dbFileName(DbRole::System)), QString(), &e);
    QVERIFY2(m_documents && m_master && m_system, qPrintable(e.description));
    m_open = number(*m_documents, QStringLiteral("select count(*) from WIE where gewicht=0 and storniert=0"));
    m_next = number(*m_documents, QStringLiteral("select max(Nr) from WIE")) + 1;
    QVERIFY(m_open > 1 && m_next > 8000001);

    m_scale = std::make_unique<Simulator>();
    m_reader = std::make_unique<Simulator>();
    m_server = std::make_unique<QProcess>();
    m_serverOut.clear();
    connect(m_server.get(), &QProcess::readyRead, this, [this] { m_serverOut += m_server->readAll(); });
    m_office = std::make_unique<Office>(m_home);
}

void TestWeighChainE2e::cleanup()
{
    if (QTest::currentTestFailed()) {
        if (m_server)
            m_serverOut += m_server->readAll();
        qInfo().noquote() << fullTranscript();
    }
    m_office.reset();
    if (m_server && m_server->state() != QProcess::NotRunning) {
        m_server->terminate();
        if (!m_server->waitForFinished(5000)) {
            m_server->kill();
            m_server->waitForFinished(3000);
        }
    }
    m_server.reset();
    m_reader.reset();
    m_scale.reset();
    m_documents.reset();
    m_master.reset();
    m_system.reset();
    m_dir.reset();
}

bool TestWeighChainE2e::configure(int wTerminal, int terminalType, bool withReader)
{
    QList<IniFile::Entry> entries = {
        {"General", "WTerminal", QString::number(wTerminal)},
        {"General", "COMPort", "1"},
        {"General", "ComPortSetting", "1"},
        {"General", "TerminalType", QString::number(terminalType)},
        {"General", "TIntervall", "1"},
        {"General", "WeighTimeout", QString::number(WeighTimeoutS)},
        {"SerialPorts", "COM1", QDir(m_home).filePath(QStringLiteral("scale"))},
    };
    if (withReader) {
        if (!m_reader->start(QStringLiteral("tools/reader-sim/reader-sim"), {QStringLiteral("--tcp"), "0"}) ||
            m_reader->firstLine.toInt() <= 0)
            return false;
        entries.append({"Server", "IP", "127.0.0.1"});
        entries.append({"Server", "Port", m_reader->firstLine});
    }
    return IniFile(WorkstationConfig().filePath()).setValues(entries);
}

bool TestWeighChainE2e::serverSays(TerminalState state, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            auto rs = m_system->openRecordset(QStringLiteral("select * from ANZEIGE where Nr = 4"),
                                              db::RecordsetType::Snapshot);
            ServerStateRow row;
            return rs && !rs->eof() && decodeServerState(rs->value(1).toString(), &row) && row.state == state;
        },
        timeoutMs);
}

bool TestWeighChainE2e::startServer()
{
    // "ok connected 0 connections N ...": the reader counts the server's connections.
    const int connections = m_reader->process ? m_reader->command("status").split(' ').value(4).toInt() : 0;
    if (!pondra::test::startServer(*m_server, m_home))
        return false;
    return serverSays(TerminalState::Answering, 20000) &&
           (!m_reader->process || waitForReader(*m_reader, connections + 1));
}

QString TestWeighChainE2e::plateOfCard(const QString& table, const QString& cardId)
{
    auto rs =
        m_master->openRecordset(QStringLiteral("select Kennzeichen from %1 where CardID = ?").arg(table),
                                {cardId}, db::RecordsetType::Snapshot);
    return rs && !rs->eof() ? rs->value(0).toString() : QString();
}

// What went wrong, for a failure message (which is cut at about 1000 characters).
QByteArray TestWeighChainE2e::transcript() const
{
    return (m_office ? m_office->summary() : QByteArray()) + "\n(the whole output follows the failure)";
}

// Everything that tells what happened: the office, the server, the office's scale log.
QByteArray TestWeighChainE2e::fullTranscript() const
{
    QByteArray all = m_office ? m_office->transcript() : QByteArray();
    // Without the polls and the reader's status answers.
    QByteArray server;
    for (const QByteArray& line : m_serverOut.split('\n')) {
        if (!line.startsWith("W:G,") && !line.startsWith("W:ST,") && !line.startsWith("R:ROM"))
            server += line + '\n';
    }
    all += "\nserver (last lines):\n" + server.right(4000);
    const QDir folder(WorkstationConfig().workstationFolder());
    for (const QString& name : folder.entryList({QStringLiteral("Waage-*.log")})) {
        QFile log(folder.filePath(name));
        if (log.open(QIODevice::ReadOnly))
            all += "\n" + name.toUtf8() + ":\n" + log.readAll().right(2000);
    }
    return all;
}

// WTerminal 2: a card at the station goes to TRANS only. On the empty form no
// weighing appears; with the office's open weighing loaded, that record (and
// every other) stays as it was, and the form still shows its one weighing.
void TestWeighChainE2e::cardWeighingStaysOutOfTheOffice()
{
    QVERIFY(m_scale->startScale(m_home, LiveWeight));
    QVERIFY(configure(2, 1, true));
    QVERIFY2(startServer(), transcript().constData());
    const QString cardId = QStringLiteral("12;3456");
    const QString plate = plateOfCard(QStringLiteral("FZG"), cardId);
    QVERIFY(!plate.isEmpty());

    // A new record has no number yet, its weights show 0.
    QVERIFY(m_office->start(scriptStart() + QStringLiteral("text number \\D*\n"
                                                           "echo empty-form\n"
                                                           "exists %1\n"
                                                           "text number \\D*\n"
                                                           "text weight1 0\n"
                                                           "text alibi1 \n"
                                                           "click weigh\n"
                                                           "rows yardList %3\n"
                                                           "dclick yardList %4\n"
                                                           "text number %5\n"
                                                           "text weight1 %6\n"
                                                           "echo loaded\n"
                                                           "exists %2\n"
                                                           "text number %5\n"
                                                           "text weight1 %6\n"
                                                           "text weight2 0\n"
                                                           "text alibi2 0?\n"
                                                           "quit\n")
                                                .arg(m_office->goFile("empty"), m_office->goFile("loaded"))
                                                .arg(m_open + 1)
                                                .arg(m_open)
                                                .arg(m_next)
                                                .arg(LiveWeight)));

    // The card on the empty form.
    QVERIFY2(m_office->reached("empty-form"), transcript().constData());
    Rows wie = tableRows(*m_documents, "WIE");
    qint64 trans = number(*m_documents, "select count(*) from TRANS");
    QCOMPARE(m_reader->command("card 12 3456"), QByteArray("ok card 12 3456"));
    QVERIFY2(QTest::qWaitFor([&] { return number(*m_documents, "select count(*) from TRANS") == trans + 1; },
                             15000),
             transcript().constData());
    int alibi = m_scale->lastAlibi();
    QTest::qWait(2500); // a booking in the office would have come by now
    Rows now = tableRows(*m_documents, "WIE");
    QVERIFY2(now == wie, differences(wie, now) + '\n' + transcript());
    auto rs = m_documents->openRecordset("select * from TRANS order by Nr desc", db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->text("CardID"), cardId);
    QCOMPARE(rs->text("Kennzeichen"), plate);
    QCOMPARE(rs->number("Gewicht"), LiveWeight);
    QCOMPARE(rs->number("Alibi"), alibi);
    rs.reset();
    m_office->go("empty");

    // The office has weighed once and has that weighing on screen; the next
    // truck, lighter, weighs by card.
    QVERIFY2(m_office->reached("loaded"), transcript().constData());
    wie = tableRows(*m_documents, "WIE");
    QVERIFY2(wie.contains(m_next), transcript().constData());
    trans = number(*m_documents, "select count(*) from TRANS");
    QVERIFY(m_scale->command("w 21000").startsWith("ok"));
    QTest::qWait(1500); // the server has read the new weight
    QCOMPARE(m_reader->command("card 12 3456"), QByteArray("ok card 12 3456"));
    QVERIFY2(QTest::qWaitFor([&] { return number(*m_documents, "select count(*) from TRANS") == trans + 1; },
                             15000),
             transcript().constData());
    alibi = m_scale->lastAlibi();
    QTest::qWait(2500);
    now = tableRows(*m_documents, "WIE");
    QVERIFY2(now == wie, differences(wie, now) + '\n' + transcript());
    rs = m_documents->openRecordset("select * from TRANS order by Nr desc", db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->text("CardID"), cardId);
    QCOMPARE(rs->text("Kennzeichen"), plate);
    QCOMPARE(rs->number("Gewicht"), 21000);
    QCOMPARE(rs->number("Alibi"), alibi);
    rs.reset();
    m_office->go("loaded");
    QVERIFY2(m_office->finished(), transcript().constData());
    QVERIFY2(!m_office->saidSoFar(tx(5622)) && !m_office->saidSoFar(tx(5620)), transcript().constData());
}

// The office's second weighing and a card weighing at the same moment, the
// terminal answering slowly: each record gets its own storage answer.
void TestWeighChainE2e::officeAndCardAtTheSameMoment()
{
    QVERIFY(m_scale->startScale(m_home, LiveWeight));
    QVERIFY(configure(2, 1, true));
    QVERIFY2(startServer(), transcript().constData());
    const QString cardId = QStringLiteral("12;2001"); // a weighing card
    const QString cardPlate = plateOfCard(QStringLiteral("WKA"), cardId);
    QVERIFY(!cardPlate.isEmpty());

    QVERIFY(m_office->start(scriptStart() + QStringLiteral("dclick yardList 0\n"
                                                           "text number \\d+\n"
                                                           "text weight1 \\d+\n"
                                                           "text weight2 0\n"
                                                           "enabled weigh\n"
                                                           "echo loaded\n"
                                                           "exists %1\n"
                                                           "click weigh\n"
                                                           "rows yardList %2\n"
                                                           "quit\n")
                                                .arg(m_office->goFile("weigh"))
                                                .arg(m_open - 1)));
    QVERIFY2(m_office->reached("loaded"), transcript().constData());
    const Rows wie = tableRows(*m_documents, "WIE");
    const Rows trans = tableRows(*m_documents, "TRANS");
    QMap<qint64, QString> plates;
    auto before = m_documents->openRecordset("select Nr, KENNZEICHEN from WIE", db::RecordsetType::Snapshot);
    for (; before && !before->eof(); before->moveNext())
        plates.insert(before->value(0).toLongLong(), before->value(1).toString());
    before.reset();
    QVERIFY(m_scale->command("delay 500").startsWith("ok"));
    const int alibi = m_scale->lastAlibi();
    QCOMPARE(m_reader->command("card 12 2001"), QByteArray("ok card 12 2001"));
    m_office->go("weigh");

    QVERIFY2(m_office->finished(), transcript().constData());
    QVERIFY2(
        QTest::qWaitFor([&] { return tableRows(*m_documents, "TRANS").size() == trans.size() + 1; }, 15000),
        transcript().constData());
    QCOMPARE(m_scale->lastAlibi(), alibi + 2);
    // Both requests reached the server before the terminal's first answer.
    (void)m_server->waitForReadyRead(1000);
    m_serverOut += m_server->readAll();
    const qsizetype cardAt = m_serverOut.indexOf("R:FC12ID2001");
    const qsizetype officeAt = m_serverOut.indexOf("CMD: A ");
    const qsizetype firstAnswerAt = m_serverOut.indexOf("W:A,", qMin(cardAt, officeAt));
    QVERIFY2(cardAt >= 0 && officeAt >= 0 && qMax(cardAt, officeAt) < firstAnswerAt,
             m_serverOut.mid(qMin(cardAt, officeAt), 600).constData());
    const Rows wieNow = tableRows(*m_documents, "WIE");
    const QList<qint64> changed = changedKeys(wie, wieNow);
    QVERIFY2(changed.size() == 1, differences(wie, wieNow) + '\n' + transcript());

    auto office = m_documents->openRecordset(
        QStringLiteral("select * from WIE where Nr = %1").arg(changed.first()), db::RecordsetType::Snapshot);
    QVERIFY(office && !office->eof());
    const int officeAlibi = int(office->number("w2alibi"));
    QCOMPARE(office->number("w2wert"), LiveWeight);
    QCOMPARE(office->text("w2hand"), QString("G"));
    // Still the truck that was loaded, not the card's.
    QCOMPARE(office->text("KENNZEICHEN"), plates.value(changed.first()));
    QVERIFY(office->text("KENNZEICHEN") != cardPlate);
    office.reset();
    auto card =
        m_documents->openRecordset("select * from TRANS order by Nr desc", db::RecordsetType::Snapshot);
    QVERIFY(card && !card->eof());
    QCOMPARE(card->text("CardID"), cardId);
    QCOMPARE(card->text("Kennzeichen"), cardPlate);
    const int cardAlibi = int(card->number("Alibi"));
    card.reset();
    QVERIFY2(officeAlibi != cardAlibi, qPrintable(QStringLiteral("both got alibi %1").arg(cardAlibi)));
    QVERIFY2((QList<int>{officeAlibi, cardAlibi} == QList<int>{alibi + 1, alibi + 2} ||
              QList<int>{officeAlibi, cardAlibi} == QList<int>{alibi + 2, alibi + 1}),
             qPrintable(QStringLiteral("office %1, card %2, terminal gave %3 and %4")
                            .arg(officeAlibi)
                            .arg(cardAlibi)
                            .arg(alibi + 1)
                            .arg(alibi + 2)));
}

// The two ways an office reaches its terminal.
static void bothLinks()
{
    QTest::addColumn<int>("wTerminal");
    QTest::newRow("terminal on this workstation") << 1;
    QTest::newRow("through pondra-server") << 2;
}

void TestWeighChainE2e::requestWithTerminalOff_data()
{
    bothLinks();
}

// The weigh request goes out while the terminal is off: after the time limit
// the operator reads why nothing was booked; the display blanks and the
// button is disabled while the terminal is silent. An open weighing is on
// screen when the terminal comes back 30 s later: nothing is booked into it,
// then or in the next 30 s.
void TestWeighChainE2e::requestWithTerminalOff()
{
    QFETCH(int, wTerminal);
    QVERIFY(m_scale->startScale(m_home, LiveWeight));
    QVERIFY(configure(wTerminal, 1));
    if (wTerminal == 2)
        QVERIFY2(startServer(), transcript().constData());

    QVERIFY(m_office->start(scriptStart() + QStringLiteral("echo live\n"
                                                           "exists %1\n"
                                                           "click weigh\n"
                                                           "message ^%3$\n"
                                                           "echo refused\n"
                                                           "text liveWeight \n"
                                                           "disabled weigh\n"
                                                           "text linkState %4\n"
                                                           "dclick yardList 0\n"
                                                           "text number \\d+\n"
                                                           "text weight2 0\n"
                                                           "echo loaded\n"
                                                           "timeout 60000\n"
                                                           "exists %2\n"
                                                           "text liveWeight %5\n"
                                                           "enabled weigh\n"
                                                           "text weight2 0\n"
                                                           "echo live-again\n"
                                                           "exists %6\n"
                                                           "text weight2 0\n"
                                                           "quit\n")
                                                .arg(m_office->goFile("off"), m_office->goFile("on"),
                                                     patternOf(tx(5620)), patternOf(tx(5626)))
                                                .arg(LiveWeight)
                                                .arg(m_office->goFile("end"))));
    QVERIFY2(m_office->reached("live"), transcript().constData());
    const Rows wie = tableRows(*m_documents, "WIE");
    const Rows trans = tableRows(*m_documents, "TRANS");
    QCOMPARE(m_scale->command("off"), QByteArray("ok off"));
    QElapsedTimer sinceOff;
    sinceOff.start();
    m_office->go("off");

    QVERIFY2(m_office->said(tx(5620), 15000), transcript().constData());
    const qint64 messageMs = sinceOff.elapsed();
    qInfo("the message came %lld ms after the request", messageMs);
    QVERIFY2(messageMs <= WeighTimeoutS * 1000 + 2000,
             qPrintable(QStringLiteral("the message came after %1 ms\n").arg(messageMs) + transcript()));
    QVERIFY2(
        messageMs >= WeighTimeoutS * 1000 - 500,
        qPrintable(QStringLiteral("the request gave up after %1 ms, before its time limit\n").arg(messageMs) +
                   transcript()));
    QVERIFY2(m_office->reached("loaded", 30000), transcript().constData());

    QTest::qWait(int(qMax<qint64>(0, 30000 - sinceOff.elapsed())));
    QCOMPARE(m_scale->command("on"), QByteArray("ok on"));
    QElapsedTimer sinceOn;
    sinceOn.start();
    m_office->go("on");
    QVERIFY2(m_office->reached("live-again", 20000), transcript().constData());
    QTest::qWait(int(qMax<qint64>(0, 30000 - sinceOn.elapsed())));
    m_office->go("end");
    QVERIFY2(m_office->finished(), transcript().constData());

    const Rows wieNow = tableRows(*m_documents, "WIE");
    QVERIFY2(wieNow == wie, differences(wie, wieNow) + '\n' + transcript());
    const Rows transNow = tableRows(*m_documents, "TRANS");
    QVERIFY2(transNow == trans, differences(trans, transNow) + '\n' + transcript());
}

void TestWeighChainE2e::damagedStorageLines_data()
{
    bothLinks();
}

// Storage lines that lost a field, or carry an unreadable one, are refused by
// the office at once with the line as received; nothing is booked.
void TestWeighChainE2e::damagedStorageLines()
{
    QFETCH(int, wTerminal);
    const QStringList lines = {
        QStringLiteral("A,17,1234,,10:15:30"),          // no date
        QStringLiteral("A,,1234,05/03/24,10:15:30"),    // no alibi number
        QStringLiteral("A,19,1234,05/03/24,"),          // no time
        QStringLiteral("A,18,1234,5 03 2024,10:15:30"), // a date of another form
        QString(),                                      // an empty line
    };
    QVERIFY(m_scale->startScale(m_home, LiveWeight));
    QVERIFY(configure(wTerminal, 1));
    if (wTerminal == 2)
        QVERIFY2(startServer(), transcript().constData());
    QString script = scriptStart();
    for (int i = 0; i < lines.size(); ++i) {
        script += QStringLiteral("echo ready-%1\nexists %2\nclick weigh\nmessage ^%3\\n%4$\nenabled weigh\n")
                      .arg(i)
                      .arg(m_office->goFile(QString::number(i)), patternOf(tx(5622)),
                           QRegularExpression::escape(shownLine(lines.at(i))));
    }
    QVERIFY(m_office->start(script + QStringLiteral("quit\n")));

    const Rows wie = tableRows(*m_documents, "WIE");
    const Rows trans = tableRows(*m_documents, "TRANS");
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        QVERIFY2(m_office->reached(QStringLiteral("ready-%1").arg(i)), transcript().constData());
        QVERIFY(m_scale->command(("answer " + line).trimmed().toUtf8()).startsWith("ok answer"));
        QElapsedTimer clock;
        clock.start();
        m_office->go(QString::number(i));
        const QString message = tx(5622) + u'\n' + shownLine(line) + u'\n';
        QVERIFY2(m_office->said(message, 15000),
                 qPrintable(QStringLiteral("line '%1': no message %2\n").arg(line, message) + transcript()));
        QVERIFY2(
            clock.elapsed() < WeighTimeoutS * 1000,
            qPrintable(QStringLiteral("line '%1' was named after %2 ms\n").arg(line).arg(clock.elapsed()) +
                       transcript()));
    }
    QVERIFY2(m_office->finished(), transcript().constData());
    QVERIFY2(!m_office->saidSoFar(tx(5620)), transcript().constData());
    const Rows wieNow = tableRows(*m_documents, "WIE");
    QVERIFY2(wieNow == wie, differences(wie, wieNow) + '\n' + transcript());
    const Rows transNow = tableRows(*m_documents, "TRANS");
    QVERIFY2(transNow == trans, differences(trans, transNow) + '\n' + transcript());
}

// WTerminal 2 with TerminalType 2: the server speaks the second dialect and
// both weighings of a new record come from the terminal.
void TestWeighChainE2e::secondDialectThroughServer()
{
    QVERIFY(m_scale->startScale(m_home, LiveWeight, 2));
    QVERIFY(configure(2, 2));
    QVERIFY2(startServer(), transcript().constData());
    const Rows trans = tableRows(*m_documents, "TRANS");
    QVERIFY(m_office->start(scriptStart() + QStringLiteral("click weigh\n"
                                                           "rows yardList %1\n"
                                                           "dclick yardList %2\n"
                                                           "text number %3\n"
                                                           "text weight1 %4\n"
                                                           "echo first\n"
                                                           "text liveWeight 12000\n"
                                                           "enabled weigh\n"
                                                           "click weigh\n"
                                                           "text weight2 12000\n"
                                                           "rows yardList %2\n"
                                                           "quit\n")
                                                .arg(m_open + 1)
                                                .arg(m_open)
                                                .arg(m_next)
                                                .arg(LiveWeight)));
    QVERIFY2(m_office->reached("first"), transcript().constData());
    QVERIFY(m_scale->command("w 12000").startsWith("ok"));
    QVERIFY2(m_office->finished(), transcript().constData());

    auto rs = m_documents->openRecordset(QStringLiteral("select * from WIE where Nr = %1").arg(m_next),
                                         db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    verifyTerminalWeighing(*rs);
    QCOMPARE(rs->number("w2alibi"), m_scale->lastAlibi());
    rs.reset();
    QCOMPARE(tableRows(*m_documents, "TRANS"), trans);
}

// WTerminal 1: the adapter is pulled out and put back; the weighing window
// says so, polls again within 10 s and weighs, without a restart.
void TestWeighChainE2e::terminalUnpluggedAndReplugged()
{
    QVERIFY(m_scale->startScale(m_home, LiveWeight));
    QVERIFY(configure(1, 1));
    QVERIFY(m_office->start(scriptStart() + QStringLiteral("echo live\n"
                                                           "exists %1\n"
                                                           "text liveWeight \n"
                                                           "disabled weigh\n"
                                                           "text linkState %3\n"
                                                           "echo gone\n"
                                                           "exists %2\n"
                                                           "text liveWeight %4\n"
                                                           "enabled weigh\n"
                                                           "echo back\n"
                                                           "click weigh\n"
                                                           "rows yardList %5\n"
                                                           "quit\n")
                                                .arg(m_office->goFile("unplugged"),
                                                     m_office->goFile("plugged"), patternOf(tx(5752)))
                                                .arg(LiveWeight)
                                                .arg(m_open + 1)));
    QVERIFY2(m_office->reached("live"), transcript().constData());
    QCOMPARE(m_scale->command("unplug"), QByteArray("ok unplug"));
    m_office->go("unplugged");
    QVERIFY2(m_office->reached("gone", 20000), transcript().constData());
    QTest::qWait(4000); // the window has tried the vanished device again at least once
    QVERIFY(m_scale->command("plug").startsWith("device /dev/"));
    const qint64 plugged = m_office->now();
    m_office->go("plugged");
    QVERIFY2(m_office->reached("back", 20000), transcript().constData());
    const qint64 liveMs = m_office->lineTime("ok: enabled weigh", plugged) - plugged;
    qInfo("live weight and weigh button back %lld ms after the plug", liveMs);
    QVERIFY2(liveMs <= 10000,
             qPrintable(QStringLiteral("live again after %1 ms\n").arg(liveMs) + transcript()));
    QVERIFY2(m_office->finished(), transcript().constData());

    auto rs = m_documents->openRecordset(QStringLiteral("select * from WIE where Nr = %1").arg(m_next),
                                         db::RecordsetType::Snapshot);
    QVERIFY2(rs && !rs->eof(), transcript().constData());
    QCOMPARE(rs->number("w1wert"), LiveWeight);
    QCOMPARE(rs->number("w1alibi"), m_scale->lastAlibi());
    QCOMPARE(rs->text("w1hand"), QString("G"));
}

// WTerminal 2: the server dies (SIGKILL). Within 3 s the display is blank
// and the weigh button disabled; once a server runs again the weight is live
// and a weighing goes through it.
void TestWeighChainE2e::serverKilledAndStartedAgain()
{
    QVERIFY(m_scale->startScale(m_home, LiveWeight));
    QVERIFY(configure(2, 1));
    QVERIFY2(startServer(), transcript().constData());
    QVERIFY(m_office->start(
        scriptStart() + QStringLiteral("echo live\n"
                                       "exists %1\n"
                                       "text liveWeight \n"
                                       "disabled weigh\n"
                                       "echo blank\n"
                                       "text linkState %3\n"
                                       "exists %2\n"
                                       "text liveWeight %4\n"
                                       "enabled weigh\n"
                                       "echo live-again\n"
                                       "click weigh\n"
                                       "rows yardList %5\n"
                                       "quit\n")
                            .arg(m_office->goFile("killed"), m_office->goFile("started"), patternOf(tx(5627)))
                            .arg(LiveWeight)
                            .arg(m_open + 1)));
    QVERIFY2(m_office->reached("live"), transcript().constData());
    m_server->kill();
    const qint64 killed = m_office->now();
    m_office->go("killed");
    QVERIFY(m_server->waitForFinished(3000));
    QVERIFY2(m_office->reached("blank", 10000), transcript().constData());
    // Each moment is its script line's, a little after the fact: the script
    // checks a condition every 50 ms and starts the next line 50 ms after the
    // last, so the button's line comes a step after the display's.
    const qint64 blankMs = m_office->lineTime("ok: text liveWeight", killed) - killed;
    const qint64 disabledMs = m_office->lineTime("ok: disabled weigh", killed) - killed;
    qInfo("display blank %lld ms, weigh disabled %lld ms after the server was killed", blankMs, disabledMs);
    QVERIFY2(blankMs <= 3000, qPrintable(QStringLiteral("blank after %1 ms\n").arg(blankMs) + transcript()));
    QVERIFY2(disabledMs <= 3000 + ScriptStepMs,
             qPrintable(QStringLiteral("disabled after %1 ms\n").arg(disabledMs) + transcript()));

    QTest::qWait(1000);
    QVERIFY2(startServer(), transcript().constData());
    m_office->go("started");
    QVERIFY2(m_office->reached("live-again", 10000), transcript().constData());
    QVERIFY2(m_office->finished(), transcript().constData());
    auto rs = m_documents->openRecordset(QStringLiteral("select * from WIE where Nr = %1").arg(m_next),
                                         db::RecordsetType::Snapshot);
    QVERIFY2(rs && !rs->eof(), transcript().constData());
    QCOMPARE(rs->number("w1wert"), LiveWeight);
    QCOMPARE(rs->number("w1alibi"), m_scale->lastAlibi());
}

QTEST_GUILESS_MAIN(TestWeighChainE2e)
#include "tst_weighchain_e2e.moc"
