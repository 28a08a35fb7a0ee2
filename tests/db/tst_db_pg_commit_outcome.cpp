// A save whose COMMIT answer is lost with the connection is reported as it
// turned out on the server: saved, not saved, or "outcome unknown" while the
// server cannot be reached, never "not saved" for a row that is there. Runs
// against a PostgreSQL cluster of its own, which it stops and starts again;
// skipped where PostgreSQL 15 is not installed.
#include "Database.h"
#include "SchemaBuilders.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace pondra::db;
using namespace pondra::db::testing;

namespace {

QString pgBin()
{
    const QString bin = qEnvironmentVariable("PONDRA_PG_BIN");
    return bin.isEmpty() ? QStringLiteral("/usr/lib/postgresql/15/bin") : bin;
}

bool run(const QString& program, const QStringList& args, QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll()).trimmed();
    return ok;
}

// The cluster of scripts/pg-test-cluster in a folder of this test, stopped
// the hard way (as a power cut or a killed server would) and started again.
class Cluster
{
public:
    bool start(QString* why)
    {
        m_script = qEnvironmentVariable("PONDRA_SOURCE_DIR") + QStringLiteral("/scripts/pg-test-cluster");
        m_dir = m_tmp.path() + QStringLiteral("/cluster");
        if (!run(m_script, {QStringLiteral("start"), m_dir}, &m_uri)) {
            *why = m_uri;
            return false;
        }
        m_uri = m_uri.section(u'\n', -1);
        QFile datadir(m_dir + QStringLiteral("/datadir"));
        if (!datadir.open(QIODevice::ReadOnly))
            return false;
        m_data = QString::fromUtf8(datadir.readAll()).trimmed();
        // The script's server confirms commits before their WAL is written;
        // a crash then loses confirmed commits, which an office server (with
        // the default setting) never does.
        QFile conf(m_data + QStringLiteral("/postgresql.conf"));
        if (!conf.open(QIODevice::Append) || conf.write("synchronous_commit = on\n") < 0)
            return false;
        conf.close();
        return pgCtl({QStringLiteral("reload")});
    }
    ~Cluster()
    {
        if (!m_uri.isEmpty())
            run(m_script, {QStringLiteral("stop"), m_dir});
    }
    QString uri() const { return m_uri; }
    quint16 port() const { return quint16(QUrl(m_uri).port()); }
    bool stopImmediately()
    {
        return pgCtl({QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"),
                      QStringLiteral("stop")});
    }
    bool startAgain()
    {
        return pgCtl({QStringLiteral("-l"), m_data + QStringLiteral("/server.log"), QStringLiteral("-w"),
                      QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")});
    }

private:
    // As the script does: as root the server runs as "nobody".
    bool pgCtl(const QStringList& args)
    {
        const QStringList ctl =
            QStringList{pgBin() + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_data} + args;
        if (::geteuid() == 0)
            return run(QStringLiteral("runuser"),
                       QStringList{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--")} +
                           ctl);
        return run(ctl.first(), ctl.mid(1));
    }

    QTemporaryDir m_tmp;
    QString m_script;
    QString m_dir;
    QString m_data;
    QString m_uri;
};

// A loopback TCP relay between the program and the server that can lose a
// COMMIT on its way there, or the server's answer to it on the way back, and
// can refuse new connections (the server out of reach).
class CommitCutter
{
public:
    enum Cut { None, LoseCommit, LoseAnswer };

    explicit CommitCutter(quint16 upstream) : m_upstream(upstream)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = address(0);
        socklen_t len = sizeof a;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 16);
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~CommitCutter()
    {
        m_stop = true;
        m_acceptor.join(); // no relay starts after this
        for (std::thread& t : m_relays)
            t.join();
        ::close(m_listen);
    }
    quint16 port() const { return m_port; }
    // The next COMMIT (a simple query ending in COMMIT) meets the cut.
    void arm(Cut cut) { m_cut = cut; }
    bool fired() const { return m_fired; }
    void setRefusing(bool refusing) { m_refusing = refusing; }

private:
    static sockaddr_in address(quint16 port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }

    void acceptLoop()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client < 0)
                continue;
            if (m_refusing) {
                ::close(client);
                continue;
            }
            m_relays.emplace_back([this, client] { relay(client); });
        }
    }

    static bool isCommit(const QByteArray& chunk)
    {
        return chunk.startsWith('Q') && chunk.endsWith(QByteArray("COMMIT", 7));
    }

    void relay(int client)
    {
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in a = address(m_upstream);
        if (::connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            bool open = true;
            while (open && !m_stop) {
                if (::poll(p, 2, 50) <= 0)
                    continue;
                if (p[0].revents)
                    open = fromClient(client, server);
                if (open && p[1].revents)
                    open = pass(server, client).size() > 0;
            }
        }
        ::close(server);
        ::close(client);
    }

    static QByteArray pass(int from, int to)
    {
        char buf[65536];
        const ssize_t n = ::read(from, buf, sizeof buf);
        if (n <= 0)
            return {};
        if (to >= 0 && ::write(to, buf, size_t(n)) != n)
            return {};
        return QByteArray(buf, int(n));
    }

    // False when the connection is to end.
    bool fromClient(int client, int server)
    {
        char buf[65536];
        const ssize_t n = ::read(client, buf, sizeof buf);
        if (n <= 0)
            return false;
        const QByteArray chunk(buf, int(n));
        const int cut = isCommit(chunk) ? m_cut.exchange(None) : None;
        if (cut == LoseCommit) {
            m_fired = true;
            return false;
        }
        if (::write(server, buf, size_t(n)) != n)
            return false;
        if (cut == LoseAnswer) {
            // The server has committed when it answers; the answer goes nowhere.
            pollfd p{server, POLLIN, 0};
            if (::poll(&p, 1, 10000) > 0)
                pass(server, -1);
            m_fired = true;
            return false;
        }
        return true;
    }

    quint16 m_upstream;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<int> m_cut{None};
    std::atomic<bool> m_fired{false};
    std::atomic<bool> m_refusing{false};
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_relays; // touched by the acceptor only, until it ends
};

enum Outcome { Saved, NotSaved, Unknown };

Outcome outcomeOf(const Error& e)
{
    if (e.ok())
        return Saved;
    return e.number == ErrorCode::OutcomeUnknown ? Unknown : NotSaved;
}

// One row as the weighing store saves a new weighing: in a transaction, or
// (as an edit is) with the statement alone.
Error saveRow(Database& db, int nr, bool inTransaction)
{
    if (inTransaction) {
        if (Error e = db.beginTransaction())
            return e;
    }
    Error e;
    auto rs = db.openRecordset(QStringLiteral("select * from Saves where 1 = 0"), RecordsetType::Dynaset, &e);
    if (rs)
        e = rs->addNew();
    if (e.ok())
        e = rs->setValue(QStringLiteral("Nr"), nr);
    if (e.ok())
        e = rs->update();
    rs.reset();
    if (inTransaction) {
        if (e.ok())
            e = db.commit();
        else
            db.rollback();
    }
    return e;
}

// Rows per number, read over a connection of its own.
QHash<int, int> rowsPerNumber(const QString& location)
{
    Error e;
    auto db = Database::open(location, QString(), &e);
    if (!db) {
        qWarning() << "open:" << e.description;
        return {};
    }
    QHash<int, int> out;
    auto rs = db->openRecordset(QStringLiteral("select Nr, count(*) as n from Saves group by Nr"),
                                RecordsetType::Snapshot, &e);
    for (; rs && !rs->eof(); rs->moveNext())
        out.insert(rs->value(0).toInt(), rs->value(1).toInt());
    return out;
}

} // namespace

class TestPgCommitOutcome : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lostCommitAnswer_data();
    void lostCommitAnswer();
    void serverStoppedDuringSaves();
    void tokensOlderThanADayGo();

private:
    QString location(quint16 port) const
    {
        QUrl u(m_cluster.uri());
        u.setPort(port);
        return u.toString() + QStringLiteral("#commits");
    }

    Cluster m_cluster;
    int m_nextNumber = 1;
};

void TestPgCommitOutcome::initTestCase()
{
    if (!QFile::exists(pgBin() + QStringLiteral("/pg_ctl")))
        QSKIP("PostgreSQL 15 is not installed");
    QString why;
    QVERIFY2(m_cluster.start(&why), qPrintable(why));
    Error e;
    auto db = Database::create(location(m_cluster.port()), QString(), &e);
    QVERIFY2(db, qPrintable(e.description));
    TableDef t;
    t.name = QStringLiteral("Saves");
    t.fields << field(QStringLiteral("Nr"), FieldType::Long); // no unique index: a second save would show
    QVERIFY2(db->createTable(t).ok(), qPrintable(db->lastError().description));
}

void TestPgCommitOutcome::lostCommitAnswer_data()
{
    QTest::addColumn<int>("cut");
    QTest::addColumn<bool>("inTransaction");
    QTest::addColumn<bool>("unreachable");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("rows");
    QTest::newRow("answer lost: saved") << int(CommitCutter::LoseAnswer) << true << false << int(Saved) << 1;
    QTest::newRow("answer lost, single statement: saved")
        << int(CommitCutter::LoseAnswer) << false << false << int(Saved) << 1;
    QTest::newRow("commit lost: not saved")
        << int(CommitCutter::LoseCommit) << true << false << int(NotSaved) << 0;
    QTest::newRow("commit lost, single statement: not saved")
        << int(CommitCutter::LoseCommit) << false << false << int(NotSaved) << 0;
    QTest::newRow("answer lost, server out of reach: unknown")
        << int(CommitCutter::LoseAnswer) << true << true << int(Unknown) << 1;
}

void TestPgCommitOutcome::lostCommitAnswer()
{
    QFETCH(int, cut);
    QFETCH(bool, inTransaction);
    QFETCH(bool, unreachable);
    QFETCH(int, expected);
    QFETCH(int, rows);
    CommitCutter cutter(m_cluster.port());
    Error e;
    auto db = Database::open(location(cutter.port()), QString(), &e);
    QVERIFY2(db, qPrintable(e.description));
    const int nr = m_nextNumber++;
    cutter.setRefusing(unreachable);
    cutter.arm(CommitCutter::Cut(cut));
    e = saveRow(*db, nr, inTransaction);
    QVERIFY(cutter.fired());
    QCOMPARE(int(outcomeOf(e)), expected);
    if (!e.ok())
        QVERIFY2(e.number ==
                     (expected == Unknown ? ErrorCode::OutcomeUnknown : ErrorCode::ObjectNotAvailable),
                 qPrintable(QString::number(e.number) + u' ' + e.description));
    QCOMPARE(rowsPerNumber(location(m_cluster.port())).value(nr), rows);
    // The same database object saves again once the server is back.
    cutter.setRefusing(false);
    const int next = m_nextNumber++;
    QCOMPARE(saveRow(*db, next, inTransaction).description, QString());
    QCOMPARE(rowsPerNumber(location(m_cluster.port())).value(next), 1);
}

// Saves in a loop while the server is stopped immediately and started again:
// each save reported saved is there once, each reported not saved is absent.
void TestPgCommitOutcome::serverStoppedDuringSaves()
{
    Error e;
    auto db = Database::open(location(m_cluster.port()), QString(), &e);
    QVERIFY2(db, qPrintable(e.description));
    constexpr int kStops = 12;
    std::atomic<bool> done{false};
    std::atomic<bool> serverOk{true};
    std::thread stopper([&] {
        auto* random = QRandomGenerator::global();
        for (int i = 0; i < kStops && serverOk; ++i) {
            QThread::msleep(150 + random->bounded(400));
            serverOk = m_cluster.stopImmediately();
            QThread::msleep(50 + random->bounded(300));
            serverOk = serverOk && m_cluster.startAgain();
        }
        done = true;
    });
    QHash<int, Outcome> told;
    int counts[3] = {0, 0, 0};
    while (!done) {
        const int nr = m_nextNumber++;
        const Outcome o = outcomeOf(saveRow(*db, nr, nr % 2 == 0));
        told.insert(nr, o);
        ++counts[o];
        if (o != Saved)
            QThread::msleep(10); // the server is away: do not spin
    }
    stopper.join();
    QVERIFY(serverOk);
    const QHash<int, int> rows = rowsPerNumber(location(m_cluster.port()));
    int unknownSaved = 0;
    for (auto it = told.cbegin(); it != told.cend(); ++it) {
        const int n = rows.value(it.key());
        QVERIFY2(n <= 1, qPrintable(QStringLiteral("number %1 saved %2 times").arg(it.key()).arg(n)));
        if (it.value() == Saved)
            QVERIFY2(n == 1, qPrintable(QStringLiteral("number %1 reported saved is missing").arg(it.key())));
        else if (it.value() == NotSaved)
            QVERIFY2(n == 0,
                     qPrintable(QStringLiteral("number %1 reported not saved is there").arg(it.key())));
        else
            unknownSaved += n;
    }
    qInfo("%d saves: %d saved, %d not saved, %d unknown (%d of them there)", int(told.size()), counts[Saved],
          counts[NotSaved], counts[Unknown], unknownSaved);
    QVERIFY(counts[Saved] > 0);
    QVERIFY(counts[NotSaved] > 0); // the stops did hit saves
}

// The commit tokens are kept for a day; a connection's first commit clears older ones.
void TestPgCommitOutcome::tokensOlderThanADayGo()
{
    const QString psql = pgBin() + QStringLiteral("/psql");
    auto sql = [&](const QString& statement, QString* out = nullptr) {
        return run(
            psql,
            {QStringLiteral("-X"), QStringLiteral("-qAt"), m_cluster.uri(), QStringLiteral("-c"), statement},
            out);
    };
    QVERIFY(
        sql(QStringLiteral("INSERT INTO pondra_jet.pondra_commits VALUES "
                           "('old', now() - interval '25 hours'), ('recent', now() - interval '23 hours')")));
    Error e;
    auto db = Database::open(location(m_cluster.port()), QString(), &e);
    QVERIFY2(db, qPrintable(e.description));
    QCOMPARE(saveRow(*db, m_nextNumber++, true).description, QString());
    QString left;
    QVERIFY(sql(QStringLiteral("SELECT string_agg(token, ',' ORDER BY token) FROM pondra_jet.pondra_commits "
                               "WHERE token IN ('old', 'recent')"),
                &left));
    QCOMPARE(left, QStringLiteral("recent"));
}

QTEST_GUILESS_MAIN(TestPgCommitOutcome)
#include "tst_db_pg_commit_outcome.moc"
