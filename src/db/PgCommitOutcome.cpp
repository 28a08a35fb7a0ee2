// Commits whose answer may be lost. When the connection breaks while COMMIT
// is on its way, the server may or may not have committed; reporting "not
// saved" then makes an operator save a weighing twice. So every top-level
// commit writes a token of its own in the same transaction, and after a lost
// answer the program connects again and looks for it.
#include "PgConnection.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>
#include <libpq-fe.h>

#include <atomic>

namespace pondra::db {

namespace {

// How long a lost commit answer is looked for: long enough for a server to
// restart (crash recovery included), short enough for someone at the window.
constexpr int kOutcomeWaitMs = 15000;
constexpr int kReconnectPauseMs = 250;
constexpr qint64 kPruneEveryMs = 3600 * 1000;

// 128 random bits and a counter: unique among all workstations and commits.
QByteArray newCommitToken()
{
    static std::atomic<quint64> counter{0};
    quint32 r[4];
    QRandomGenerator::system()->fillRange(r);
    QByteArray t;
    for (quint32 part : r)
        t += QByteArray::number(part, 16).rightJustified(8, '0');
    return t + '-' + QByteArray::number(++counter);
}

bool commandOk(const PgResult& r)
{
    const int st = PQresultStatus(r.get());
    return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
}

Error outcomeUnknown()
{
    return {
        ErrorCode::OutcomeUnknown,
        QStringLiteral("The connection to the database server was lost while the changes were being saved, "
                       "and the server could not be reached again to find out whether they were saved. "
                       "Check whether they are there before entering them again.")};
}

} // namespace

Error PgConnection::commit()
{
    if (m_depth == 0)
        return {ErrorCode::General, QStringLiteral("Commit without a transaction.")};
    if (m_depth > 1) {
        const Error e = exec(QStringLiteral("RELEASE SAVEPOINT pondra_%1").arg(m_depth - 1));
        if (e.ok())
            --m_depth;
        return e;
    }
    m_depth = 0; // a failed COMMIT has ended the transaction all the same
    if (!m_conn)
        return closedError();
    if (PQstatus(m_conn) != CONNECTION_OK)
        return errorOf(nullptr); // broken before COMMIT was sent: rolled back
    const QByteArray token = newCommitToken();
    const QString sql = QStringLiteral("INSERT INTO pondra_jet.pondra_commits(token) VALUES ('%1'); COMMIT")
                            .arg(QString::fromLatin1(token));
    PgResult r(PQexec(m_conn, sql.toUtf8().constData()));
    if (commandOk(r)) {
        pruneCommitTokens();
        return {};
    }
    const Error e = errorOf(r.get());
    if (PQstatus(m_conn) != CONNECTION_OK)
        return commitOutcome(token, e);
    // The server refused the commit (or the transaction had failed before):
    // it waits for its ROLLBACK.
    exec(QStringLiteral("ROLLBACK"));
    return e;
}

// Connects again until the token's fate is known or the time is up.
Error PgConnection::commitOutcome(const QByteArray& token, const Error& lost)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (PQstatus(m_conn) == CONNECTION_OK || reconnected()) {
            bool committed = false;
            if (claimToken(token, &committed))
                return committed ? Error{} : lost;
        }
        if (clock.elapsed() + kReconnectPauseMs > kOutcomeWaitMs)
            return outcomeUnknown();
        QThread::msleep(kReconnectPauseMs);
    }
}

// Writes the token itself. A row already there means the lost commit went
// through. Otherwise our row now holds the token, so the lost transaction,
// should its COMMIT still arrive, fails on it: "not saved" stays true. A
// transaction still committing with the token makes the insert wait for it.
// False when the answer did not come (the connection broke again).
bool PgConnection::claimToken(const QByteArray& token, bool* committed)
{
    PgResult begin(PQexec(m_conn, "BEGIN; SET LOCAL lock_timeout TO '10s'"));
    if (!commandOk(begin))
        return false;
    const QByteArray insert = "INSERT INTO pondra_jet.pondra_commits(token) VALUES ('" + token +
                              "') ON CONFLICT (token) DO NOTHING";
    PgResult claim(PQexec(m_conn, insert.constData()));
    const bool claimed = commandOk(claim) && claim.affected() == 1;
    if (!commandOk(claim)) {
        PgResult rollback(PQexec(m_conn, "ROLLBACK"));
        return false;
    }
    PgResult end(PQexec(m_conn, "COMMIT"));
    if (!commandOk(end))
        return false;
    *committed = !claimed;
    return true;
}

// Tokens are needed only for the minutes after their commit; a day is plenty.
void PgConnection::pruneCommitTokens()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - m_prunedAt < kPruneEveryMs)
        return;
    m_prunedAt = now;
    PgResult r(PQexec(m_conn, "DELETE FROM pondra_jet.pondra_commits WHERE at < now() - interval '1 day'"));
}

// A plain BEGIN: the schema's write lock stays with begin(). A connection that
// has died since its last use is made again first, as a statement outside a
// transaction is (nothing of ours is lost with it).
Error PgConnection::beginWrite()
{
    if (PQstatus(m_conn) == CONNECTION_OK)
        PQconsumeInput(m_conn); // notices a server that has closed the connection
    Error e = exec(QStringLiteral("BEGIN"));
    if (e && PQstatus(m_conn) != CONNECTION_OK && reconnected())
        e = exec(QStringLiteral("BEGIN"));
    if (e.ok())
        m_depth = 1;
    return e;
}

Error PgConnection::write(const QString& sql, const QVariantList& params, PgResult* out)
{
    if (!m_conn)
        return closedError();
    if (m_depth > 0)
        return query(sql, params, out);
    if (const Error e = beginWrite())
        return e;
    const Error e = query(sql, params, out);
    if (e) {
        m_depth = 0;
        if (PQstatus(m_conn) == CONNECTION_OK)
            exec(QStringLiteral("ROLLBACK"));
        return e;
    }
    return commit();
}

} // namespace pondra::db
