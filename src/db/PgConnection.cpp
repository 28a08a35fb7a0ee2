/*
 * Talks to PostgreSQL through libpq: opens the session, sends statements, turns results into Qt
 * values and SQLSTATEs into Jet's error codes. Statements with parameters go through query(),
 * which hands them to run() and repeats them once when a prepared statement went stale or the
 * connection was made again. m_depth counts the open transaction levels: above zero, run() puts a
 * savepoint around the statement and reconnected() refuses to connect. Table definitions, plans
 * and translations are cached per connection and dropped together by forgetSchema(), after a
 * notice from another session, a rollback or a reconnect.
 */
#include "PgConnection.h"

#include "CheckedNumber.h"
#include "FieldTypes.h"
#include "JetSql.h"
#include "PgDialect.h"
#include "PgJetTypes.h"
#include "SqliteConnection.h"

#include <QDateTime>
#include <QUrl>
#include <QUrlQuery>
#include <libpq-fe.h>

#include <vector>

namespace pondra::db {

namespace {

// Type OIDs of the built-in types we read.
constexpr unsigned kBool = 16;
constexpr unsigned kBytea = 17;
constexpr unsigned kInt8 = 20;
constexpr unsigned kInt2 = 21;
constexpr unsigned kInt4 = 23;
constexpr unsigned kOid = 26;
constexpr unsigned kFloat4 = 700;
constexpr unsigned kFloat8 = 701;
constexpr unsigned kDate = 1082;
constexpr unsigned kTime = 1083;
constexpr unsigned kTimestamp = 1114;
constexpr unsigned kTimestampTz = 1184;
constexpr unsigned kNumeric = 1700;

// Tested before a statement runs, so the cache can reach 201 entries before query() empties it.
constexpr int kMaxStatements = 200;

// The date Jet gives a time without a date.
const QString kTimeOnlyDate = QStringLiteral("1899-12-30");

// Needed where the text goes through exec(), which takes no parameters: O'Neil becomes 'O''Neil'.
QString quoteLiteral(const QString& s)
{
    QString t = s;
    t.replace(u'\'', QLatin1String("''"));
    return u'\'' + t + u'\'';
}

// Timestamps as the SQLite backend keeps dates: a date alone when the time
// is midnight, a time alone on Jet's day zero.
QString dateText(const QString& pg)
{
    // 19 characters are "YYYY-MM-DD HH:MM:SS"; fractions of a second and a time zone offset fall
    // off here.
    QString s = pg.left(19);
    if (s.startsWith(kTimeOnlyDate) && s.size() == 19)
        return s.mid(11); // midnight too: Jet's day zero is a time
    // "2024-03-05 00:00:00" becomes "2024-03-05", while "2024-03-05 06:30:00" stays whole.
    if (s.size() == 19 && s.endsWith(QLatin1String(" 00:00:00")))
        return s.left(10);
    return s;
}

} // namespace

PgResult::~PgResult()
{
    // PQclear accepts null, so an empty or moved-from result needs no test.
    PQclear(m_res);
}

PgResult& PgResult::operator=(PgResult&& o) noexcept
{
    // Without this test a self-assignment would clear the very result it is about to keep.
    if (this != &o) {
        PQclear(m_res);
        m_res = o.m_res;
        o.m_res = nullptr;
    }
    return *this;
}

int PgResult::rows() const
{
    return m_res ? PQntuples(m_res) : 0;
}

int PgResult::columns() const
{
    return m_res ? PQnfields(m_res) : 0;
}

QString PgResult::columnName(int col) const
{
    return QString::fromUtf8(PQfname(m_res, col));
}

unsigned PgResult::columnType(int col) const
{
    return PQftype(m_res, col);
}

unsigned PgResult::columnTable(int col) const
{
    // The server reports 0 for a column that is computed and not read straight from a table.
    return PQftable(m_res, col);
}

int PgResult::columnTableAttr(int col) const
{
    return PQftablecol(m_res, col);
}

int PgResult::affected() const
{
    // libpq gives the count as text, and an empty text for commands that touch no rows, which
    // toInt() turns into 0.
    return m_res ? QByteArray(PQcmdTuples(m_res)).toInt() : 0;
}

qint64 PgResult::number(int row, int col) const
{
    // A NULL arrives as an empty text and so reads as 0; use value() where NULL and 0 must be told
    // apart.
    return QByteArray(PQgetvalue(m_res, row, col)).toLongLong();
}

QVariant PgResult::value(int row, int col) const
{
    // Has to come first: libpq hands out an empty text for NULL too, so further down it would look
    // like an empty string or a 0.
    if (PQgetisnull(m_res, row, col))
        return {};
    const char* p = PQgetvalue(m_res, row, col);
    const int len = PQgetlength(m_res, row, col);
    switch (PQftype(m_res, col)) {
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
        return QVariant(QByteArray::fromRawData(p, len).toLongLong());
    case kBool:
        // Jet's True is -1, so comparisons and sums over yes/no fields come out as they do in Jet.
        return QVariant(qint64(p[0] == 't' ? -1 : 0));
    case kFloat4:
    case kFloat8:
        return QVariant(QByteArray::fromRawData(p, len).toDouble());
    case kNumeric: {
        // Whole numbers stay exact: "12" becomes the integer 12. "12.50" or a number beyond 64
        // bits fails this conversion and is returned as a double.
        const QByteArray b = QByteArray::fromRawData(p, len);
        bool ok = false;
        const qint64 n = b.toLongLong(&ok);
        return ok ? QVariant(n) : QVariant(b.toDouble());
    }
    case kBytea: {
        size_t n = 0;
        // Results come in text format, so the bytes are escaped. libpq allocates the decoded
        // buffer; the QByteArray copies it before PQfreemem gives it back.
        unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(p), &n);
        QByteArray b(reinterpret_cast<const char*>(raw), qsizetype(n));
        PQfreemem(raw);
        return b;
    }
    case kTimestamp:
    case kTimestampTz:
        return dateText(QString::fromUtf8(p, len));
    case kTime:
        return QString::fromUtf8(p, len).left(8);
    default:
        return QString::fromUtf8(p, len);
    }
}

int fieldTypeOfOid(unsigned oid)
{
    // Describes the declared type, not the value: a numeric column is Double here even though
    // value() returns its whole numbers as integers. Types not listed, text among them, give 0.
    switch (oid) {
    case kInt2:
    case kInt4:
        return FieldType::Long;
    case kInt8:
        return FieldType::BigInt;
    case kBool:
        return FieldType::Boolean;
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return FieldType::Double;
    case kBytea:
        return FieldType::LongBinary;
    case kDate:
    case kTime:
    case kTimestamp:
    case kTimestampTz:
        return FieldType::Date;
    default:
        return 0;
    }
}

QString pgName(const QString& jetName)
{
    return pgIdent(jetName);
}

QByteArray pgParamText(const QVariant& s)
{
    switch (s.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // 17 significant digits are enough for a double to come back from its text unchanged.
        return QByteArray::number(s.toDouble(), 'g', 17);
    case QMetaType::QTime:
        // A time alone is put on Jet's day zero: 08:15 is sent as "1899-12-30 08:15:00", and
        // dateText() takes the day off again on reading.
        return (kTimeOnlyDate + u' ' + s.toTime().toString(QStringLiteral("HH:mm:ss"))).toUtf8();
    default:
        return paramToStorage(s).toString().toUtf8();
    }
}

// ---- connection ---------------------------------------------------------------

PgConnection::PgConnection(pg_conn* conn, const QString& location, const QString& schema)
    : m_conn(conn), m_location(location), m_schema(schema)
{
}

PgConnection::~PgConnection()
{
    close();
}

void PgConnection::close()
{
    // Makes a second close() harmless, which matters because the destructor calls it as well.
    if (!m_conn)
        return;
    PQfinish(m_conn); // an open transaction ends with the connection, rolled back
    m_conn = nullptr;
    m_depth = 0;
    // Prepared statements belong to the server session that has just ended.
    m_statements.clear();
}

Error PgConnection::connect(const QString& location, const QString& password, std::shared_ptr<PgConnection>* out)
{
    // The location is a URL: host, port and user as usual, the path is the database, the fragment
    // the schema, and the query holds further libpq parameters.
    const QUrl url(location);
    const QString schema = url.fragment();
    if (!url.isValid() || url.host().isEmpty() || schema.isEmpty())
        return {ErrorCode::General, QStringLiteral("Not a server location: '%1'.")
                                        .arg(url.toString(QUrl::RemovePassword | QUrl::RemoveQuery))};
    // These lists own the bytes that the pointer arrays below refer to, so they must be complete
    // before the first pointer is taken and must outlive the connect call.
    QList<QByteArray> keys;
    QList<QByteArray> values;
    auto add = [&](const char* k, const QString& v) {
        // An empty value is left out, so that libpq falls back to its own default for it.
        if (!v.isEmpty()) {
            keys << QByteArray(k);
            values << v.toUtf8();
        }
    };
    add("host", url.host());
    add("port", url.port() > 0 ? QString::number(url.port()) : QString());
    add("user", url.userName());
    // Drops the leading slash: "/plant" names the database "plant".
    add("dbname", url.path().mid(1));
    add("password", password.isEmpty() ? url.password() : password);
    add("application_name", QStringLiteral("pondra"));
    add("connect_timeout", QStringLiteral("15"));
    // Added last on purpose: libpq takes the last value of a repeated keyword, so a
    // connect_timeout in the location replaces the 15 seconds above.
    for (const auto& item : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        keys << item.first.toUtf8();
        values << item.second.toUtf8();
    }
    std::vector<const char*> k;
    std::vector<const char*> v;
    for (int i = 0; i < keys.size(); ++i) {
        k.push_back(keys.at(i).constData());
        v.push_back(values.at(i).constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    // The 0 keeps dbname a plain name; otherwise libpq would also accept a whole connection string
    // there.
    pg_conn* c = PQconnectdbParams(k.data(), v.data(), 0);
    // The message names host and user, never a password: given, in the user
    // info or as a parameter (then without the parameters).
    QStringList secrets{password, url.password()};
    // The fragment is left out because the schema is appended again below for the connection's own
    // location.
    QUrl::FormattingOptions shown = QUrl::RemovePassword | QUrl::RemoveFragment;
    for (const auto& item : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (item.first.trimmed().compare(QLatin1String("password"), Qt::CaseInsensitive) == 0) {
            secrets << item.second;
            shown |= QUrl::RemoveQuery;
        }
    }
    const QString where = url.toString(shown);
    if (!c || PQstatus(c) != CONNECTION_OK) {
        // Without a connection the message says why the client library could not be loaded.
        QString msg = QString::fromUtf8(PQerrorMessage(c)).trimmed();
        for (const QString& secret : std::as_const(secrets)) {
            if (!secret.isEmpty())
                msg.replace(secret, QStringLiteral("***"));
        }
        // A failed connection still has to be freed, and only after its message was copied, since
        // the message lives inside it.
        PQfinish(c);
        return {ErrorCode::General, QStringLiteral("Cannot connect to the database server %1: %2").arg(where, msg)};
    }
    PQsetClientEncoding(c, "UTF8");
    // From here the object owns the libpq connection, so a failure in setUpSession() closes it
    // through the destructor.
    auto conn = std::make_shared<PgConnection>(c, where + u'#' + schema, schema);
    if (const Error e = conn->setUpSession())
        return e;
    *out = conn;
    return {};
}

Error PgConnection::setUpSession()
{
    // All of this belongs to the server session and is lost with it, hence the call in
    // reconnected() too. dateText() cuts dates by position and needs the ISO style;
    // extra_float_digits lets doubles survive their text form; LISTEN is what brings the notices
    // takeNotices() reads.
    return exec(QStringLiteral("SET search_path TO %1, pondra_jet; SET datestyle TO ISO, YMD; "
                               "SET intervalstyle TO postgres; SET extra_float_digits TO 3; "
                               "SET client_min_messages TO warning; LISTEN pondra_schema")
                    .arg(pgName(m_schema)));
}

// After the server restarted or the network dropped the connection, the next
// statement outside a transaction connects again (inside one, the
// transaction's work is gone and the caller must hear of it).
bool PgConnection::reconnected()
{
    // The result means "was just made again", not "is usable": a healthy connection gives false as
    // well, so callers that only want to know whether it works test PQstatus themselves.
    if (PQstatus(m_conn) == CONNECTION_OK || m_depth > 0)
        return false;
    PQreset(m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK)
        return false;
    // The new session knows none of the prepared names, and schema notices sent while the
    // connection was down never arrived, so both kinds of cache start empty.
    m_statements.clear();
    invalidateSchema();
    ++m_writes;
    return setUpSession().ok();
}

Error PgConnection::closedError() const
{
    return {ErrorCode::ObjectInvalid, QStringLiteral("Object invalid or no longer set.")};
}

Error PgConnection::errorOf(pg_result* res) const
{
    const QString msg = QString::fromUtf8(res ? PQresultErrorMessage(res) : PQerrorMessage(m_conn)).trimmed();
    // The choice rests on the SQLSTATE because message texts depend on the server's language.
    // Errors that libpq raises itself carry no state and fall through to the connection test near
    // the end.
    const QByteArray state = res ? QByteArray(PQresultErrorField(res, PG_DIAG_SQLSTATE)) : QByteArray();
    if (state == "23505")
        return {ErrorCode::DuplicateKey,
                QStringLiteral("The changes you requested to the table were not successful because they would "
                               "create duplicate values in the index, primary key, or relationship. (%1)")
                    .arg(msg)};
    if (state == "23502")
        return {ErrorCode::RequiredMissing, msg};
    if (state == "42P01")
        return {ErrorCode::TableNotFound,
                QStringLiteral("The database engine cannot find the input table or query. (%1)").arg(msg)};
    if (state == "42703")
        return {ErrorCode::UnknownName, QStringLiteral("Too few parameters. Expected 1. (%1)").arg(msg)};
    if (state == "42601")
        return {ErrorCode::SyntaxError, QStringLiteral("Syntax error in query expression. (%1)").arg(msg)};
    if (state == "22003")
        return {ErrorCode::NumericOverflow, msg};
    if (state == "22P02" || state == "22007" || state == "22008" || state == "42883" || state == "42804")
        return {ErrorCode::TypeMismatch, QStringLiteral("Data type mismatch in criteria expression. (%1)").arg(msg)};
    if (state == "40P01" || state == "55P03" || state == "40001")
        return {ErrorCode::Locked,
                QStringLiteral("Could not update; currently locked by another session. (%1)").arg(msg)};
    // Comes after the states, so a specific reason from the server wins over the general one.
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK)
        return {ErrorCode::ObjectNotAvailable, QStringLiteral("The connection to the database server is lost. (%1)").arg(msg)};
    return {ErrorCode::General, msg};
}

Error PgConnection::exec(const QString& sql)
{
    if (!m_conn)
        return closedError();
    // Inside a transaction this does nothing, so the statement below fails and the caller learns
    // that the connection is gone.
    if (PQstatus(m_conn) != CONNECTION_OK)
        reconnected();
    // PQexec takes several statements separated by semicolons, which begin() and setUpSession()
    // rely on; the result is that of the last one run, or of the one that failed.
    PgResult r(PQexec(m_conn, sql.toUtf8().constData()));
    const int st = PQresultStatus(r.get());
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK)
        return {};
    return errorOf(r.get());
}

// Sends the statement, with its preparation on first use and, in a
// transaction, between SAVEPOINT and RELEASE, all in one pipeline: one round
// trip however many steps. On a failure the savepoint is rolled back, so the
// transaction stays usable.
Error PgConnection::run(const QString& sql, const QVariantList& params, PgResult* out)
{
    // A failed statement makes PostgreSQL refuse everything else in the transaction; the savepoint
    // limits the damage to this one statement.
    const bool guard = m_depth > 0;
    // A pattern decides a search's plan: '%wagner%' takes the trigram index,
    // '%' or a common word reads in the list's order. Such a statement is
    // sent unnamed, so that it is planned for its values every time; a
    // prepared one goes over to a generic plan after five runs, planned for
    // no pattern at all.
    const bool planPerValues = !params.isEmpty() && sql.contains(QLatin1String("~~~"));
    // The cache is keyed by the exact SQL text, so values belong in the parameters; written into
    // the text, they would make a new prepared statement each time.
    QString name = planPerValues ? QString() : m_statements.value(sql);
    const bool prepare = name.isEmpty() && !planPerValues;
    if (prepare)
        name = QStringLiteral("p%1").arg(++m_nextStatement);
    const QByteArray nameUtf8 = name.toUtf8();
    const QByteArray sqlUtf8 = planPerValues ? sql.toUtf8() : QByteArray();
    const auto n = size_t(params.size());
    // Parameter types are left to the server (unknown); binary values are bytea.
    std::vector<unsigned> types(n, 0);
    // Sized in advance and never grown, because values keeps pointers into its elements.
    std::vector<QByteArray> data(n);
    std::vector<const char*> values(n, nullptr);
    std::vector<int> lengths(n, 0);
    std::vector<int> formats(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const QVariant& p = params.at(qsizetype(i));
        if (p.typeId() == QMetaType::QByteArray) {
            types[i] = kBytea;
            formats[i] = 1;
        }
        // The null pointer left in values is how libpq sends NULL; a typed empty QByteArray still
        // keeps its bytea type.
        if (p.isNull() || !p.isValid())
            continue;
        data[i] = formats[i] ? p.toByteArray() : pgParamText(p);
        lengths[i] = int(data[i].size());
        values[i] = data[i].constData();
    }
    PgResult result;
    // Outside a transaction, a statement that needs no preparing is a single message, so the
    // pipeline would gain nothing.
    if (!guard && planPerValues) {
        result = PgResult(PQexecParams(m_conn, sqlUtf8.constData(), int(n), types.data(), values.data(), lengths.data(),
                                       formats.data(), 0));
    } else if (!guard && !prepare) {
        result = PgResult(PQexecPrepared(m_conn, nameUtf8.constData(), int(n), values.data(), lengths.data(),
                                         formats.data(), 0));
    } else {
        if (!PQenterPipelineMode(m_conn))
            return errorOf(nullptr);
        // Once one send fails, the rest are skipped, and so is the reading loop, which would
        // otherwise wait for answers that never come.
        bool sent = true;
        if (guard)
            sent = sent && PQsendQueryParams(m_conn, "SAVEPOINT pondra_stmt", 0, nullptr, nullptr, nullptr, nullptr, 0);
        if (prepare)
            sent = sent && PQsendPrepare(m_conn, nameUtf8.constData(), sql.toUtf8().constData(), int(n), types.data());
        if (planPerValues)
            sent = sent && PQsendQueryParams(m_conn, sqlUtf8.constData(), int(n), types.data(), values.data(),
                                             lengths.data(), formats.data(), 0);
        else
            sent = sent && PQsendQueryPrepared(m_conn, nameUtf8.constData(), int(n), values.data(), lengths.data(),
                                               formats.data(), 0);
        if (guard)
            sent = sent && PQsendQueryParams(m_conn, "RELEASE SAVEPOINT pondra_stmt", 0, nullptr, nullptr, nullptr, nullptr, 0);
        // After an error the server skips everything up to this sync, so the RELEASE is not
        // carried out and the savepoint is still there to roll back to.
        sent = sent && PQpipelineSync(m_conn);
        // Results in order: [savepoint] [prepare] statement [release], then the sync.
        const int statementStep = (guard ? 1 : 0) + (prepare ? 1 : 0);
        // In a pipeline, a null from PQgetResult ends the results of one command, so it moves the
        // step on. With savepoint and preparation the statement is step 2 of 0 to 3; already
        // prepared, it is step 1.
        int step = 0;
        bool prepared = false;
        PgResult failure;
        while (sent) {
            PGresult* r = PQgetResult(m_conn);
            if (!r) {
                // On a broken connection nulls would come without end and the sync never.
                if (PQstatus(m_conn) != CONNECTION_OK)
                    break;
                ++step;
                continue;
            }
            const int st = PQresultStatus(r);
            if (st == PGRES_PIPELINE_SYNC) {
                PQclear(r);
                break;
            }
            if (prepare && step == statementStep - 1 && st == PGRES_COMMAND_OK)
                prepared = true; // statements outlive a rolled back savepoint
            if (step == statementStep)
                result = PgResult(r);
            else if (st == PGRES_FATAL_ERROR && !failure.get())
                failure = PgResult(r);
            else
                PQclear(r);
        }
        // PQexec is refused in pipeline mode, so this has to happen before the exec() of the
        // rollback below.
        PQexitPipelineMode(m_conn);
        if (prepared)
            m_statements.insert(sql, name);
        if (!sent)
            return errorOf(nullptr);
        if (failure.get() && !result.get())
            result = std::move(failure);
    }
    const int st = PQresultStatus(result.get());
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
        if (prepare)
            m_statements.insert(sql, name);
        if (out)
            *out = std::move(result);
        return {};
    }
    // Read before the rollback below; the outcome of that rollback is ignored, so the caller gets
    // the statement's own error.
    const Error e = errorOf(result.get());
    const QByteArray state(result.get() ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr);
    if (state == "0A000" || state == "26000") { // the table changed shape since it was prepared
        m_statements.remove(sql);
        m_stale = true;
    }
    // ROLLBACK TO leaves the savepoint in place; without the RELEASE, one would pile up per failed
    // statement until the transaction ends.
    if (guard)
        exec(QStringLiteral("ROLLBACK TO SAVEPOINT pondra_stmt; RELEASE SAVEPOINT pondra_stmt"));
    return e;
}

Error PgConnection::query(const QString& sql, const QVariantList& params, PgResult* out)
{
    if (!m_conn)
        return closedError();
    // Prepared statements live on the server: a program running for weeks
    // keeps the ones it uses, not every statement it ever ran.
    if (m_statements.size() > kMaxStatements) {
        // Both sides must be emptied together: a name still cached here but gone on the server
        // would fail with 26000.
        exec(QStringLiteral("DEALLOCATE ALL"));
        m_statements.clear();
    }
    m_stale = false;
    Error e = run(sql, params, out);
    // At most one repetition. In a transaction reconnected() gives false, so only a stale
    // statement is run again there, on the savepoint run() has restored.
    if (e && (m_stale || reconnected())) // prepared again after the table changed shape
        e = run(sql, params, out);
    return e;
}

// The outermost transaction takes the schema's write lock at once, as SQLite's
// BEGIN IMMEDIATE does: writers of one database follow each other, so a number
// read as "largest + 1" inside a transaction is still free when it is written.
Error PgConnection::begin()
{
    // The savepoint's number is the depth before the call: the first begin() sends BEGIN and makes
    // the depth 1, the second sends SAVEPOINT pondra_1 and makes it 2. rollback() and commit()
    // therefore name depth minus one. The advisory lock has no release of its own; the server
    // drops it when the transaction ends.
    const Error e = exec(m_depth == 0 ? QStringLiteral("BEGIN; SELECT pg_advisory_xact_lock(hashtext(%1))")
                                            .arg(quoteLiteral(QStringLiteral("pondra:") + m_schema))
                                      : QStringLiteral("SAVEPOINT pondra_%1").arg(m_depth));
    // At depth 0 BEGIN may have succeeded and only the lock failed; the ROLLBACK ends that
    // half-opened transaction.
    if (e.ok())
        ++m_depth;
    else if (m_depth == 0)
        exec(QStringLiteral("ROLLBACK"));
    return e;
}

// commit() and write(): PgCommitOutcome.cpp

Error PgConnection::rollback()
{
    if (m_depth == 0)
        return {ErrorCode::General, QStringLiteral("Rollback without a transaction.")};
    const Error e = exec(m_depth == 1 ? QStringLiteral("ROLLBACK")
                                      : QStringLiteral("ROLLBACK TO SAVEPOINT pondra_%1; RELEASE SAVEPOINT pondra_%1")
                                            .arg(m_depth - 1));
    // Goes down even when the statement failed: after a lost connection the transaction is gone
    // anyway, and a depth above zero would keep reconnected() from ever connecting.
    --m_depth;
    // Definitions read inside the transaction may describe tables or columns that the rollback has
    // just undone.
    invalidateSchema();
    ++m_writes;
    return e;
}

QString PgConnection::translate(const QString& jetSql, const std::function<int(const QString& name)>& columnType)
{
    return translateJetSql(pgTypedJetSql(jetSql, columnType), SqlDialect::PostgreSql);
}

bool PgConnection::isTable(const QString& name)
{
    // The names are read once and kept in lower case until forgetSchema(). If the query fails the
    // flag stays false, so the next call tries again.
    if (!m_tableNamesLoaded) {
        PgResult r;
        if (query(QStringLiteral("SELECT lower(name) FROM _pondra_tables"), {}, &r))
            return false;
        m_tableNames.clear();
        for (int i = 0; i < r.rows(); ++i)
            m_tableNames.insert(r.value(i, 0).toString());
        m_tableNamesLoaded = true;
    }
    return m_tableNames.contains(name.toLower());
}

QString PgConnection::translate(const QString& jetSql)
{
    // Has to precede the lookup, or a translation made for a column's former type could be
    // returned.
    takeNotices();
    auto it = m_translations.constFind(jetSql);
    if (it != m_translations.constEnd())
        return it.value();
    // A column's type by its name in the tables the statement names; 0 when they disagree.
    QHash<QString, int> types;
    for (const QString& table : pgJetTablesOf(jetSql, [this](const QString& n) { return isTable(n); })) {
        TableDef def;
        if (!tableDef(table, &def))
            continue;
        for (const FieldDef& f : std::as_const(def.fields)) {
            const QString key = f.name.toLower();
            // An autonumber holds a Long, so an AutoLong key and a Long column of the same name in
            // another table count as agreeing.
            const int type = f.type == FieldType::AutoLong ? FieldType::Long : f.type;
            // The first table sets the type. If "code" is Long there and Double in the next, it
            // becomes 0, and a third table with Long does not bring it back, since 0 differs from
            // Long.
            types.insert(key, types.value(key, type) == type ? type : 0);
        }
    }
    const QString sql = translate(jetSql, [&types](const QString& n) { return types.value(n.toLower()); });
    if (m_translations.size() > 512)
        m_translations.clear();
    m_translations.insert(jetSql, sql);
    return sql;
}

// ---- catalogue ------------------------------------------------------------------

std::shared_ptr<const void> PgConnection::plan(const QString& key)
{
    // Null for an unknown key. The shared pointer keeps a plan alive for its user even when the
    // cache is cleared meanwhile; the pointer is untyped, so whoever stores under a key must also
    // be the one who knows its type.
    takeNotices();
    return m_plans.value(key);
}

void PgConnection::setPlan(const QString& key, std::shared_ptr<const void> plan)
{
    if (m_plans.size() > 256)
        m_plans.clear();
    m_plans.insert(key, std::move(plan));
}

void PgConnection::invalidateSchema()
{
    forgetSchema();
}

void PgConnection::forgetSchema()
{
    m_defs.clear();
    m_infos.clear();
    m_plans.clear();
    m_translations.clear(); // they depend on the columns' types
    m_tableNames.clear();
    m_tableNamesLoaded = false;
}

// A schema change is announced to every connection of the server database;
// the notice arrives with the commit, and reading it costs no round trip.
void PgConnection::takeNotices()
{
    if (!m_conn || !PQconsumeInput(m_conn))
        return;
    while (PGnotify* n = PQnotifies(m_conn)) {
        // All schemas of one database share the channel; the payload says which one changed, and
        // notices for others are only freed.
        if (QString::fromUtf8(n->extra) == m_schema)
            forgetSchema();
        PQfreemem(n);
    }
}

Error PgConnection::bumpSchemaVersion()
{
    // Our own caches go at once, because the notice is delivered only when the transaction
    // commits. pg_notify() is used as the NOTIFY command cannot take its payload as a parameter.
    invalidateSchema();
    return query(QStringLiteral("SELECT pg_notify('pondra_schema', $1)"), {m_schema});
}

bool PgConnection::tableDef(const QString& name, TableDef* out)
{
    if (!m_conn)
        return false;
    takeNotices();
    const QString key = name.toLower();
    if (auto it = m_defs.constFind(key); it != m_defs.constEnd()) {
        *out = it.value();
        return true;
    }
    TableDef def;
    if (!loadTableDef(name, &def))
        return false;
    // Only found tables are remembered, so a table created later is not hidden by an earlier miss.
    m_defs.insert(key, def);
    *out = def;
    return true;
}

bool PgConnection::loadTableDef(const QString& name, TableDef* out)
{
    PgResult t;
    // An Error counts as true when something failed, so this covers both a failed query and an
    // unknown table.
    if (query(QStringLiteral("SELECT name, attributes FROM _pondra_tables WHERE name = $1"), {name}, &t) || t.rows() == 0)
        return false;
    // Filled locally and copied out at the end, so a failure in a later query leaves the caller's
    // definition untouched.
    TableDef def;
    def.name = t.value(0, 0).toString();
    def.attributes = t.value(0, 1).toLongLong();
    PgResult f;
    if (query(QStringLiteral("SELECT name, type, size, required, zerolen, defval, vrule, vtext "
                             "FROM _pondra_fields WHERE tbl = $1 ORDER BY ord"),
              {def.name}, &f))
        return false;
    for (int i = 0; i < f.rows(); ++i) {
        FieldDef fd;
        fd.name = f.value(i, 0).toString();
        fd.type = int(f.number(i, 1));
        fd.size = int(f.number(i, 2));
        fd.required = f.number(i, 3) != 0;
        fd.allowZeroLength = f.number(i, 4) != 0;
        fd.defaultValue = f.value(i, 5).toString();
        fd.validationRule = f.value(i, 6).toString();
        fd.validationText = f.value(i, 7).toString();
        // This and fixedLength are not stored; they follow from the type alone.
        fd.autoIncrement = fd.type == FieldType::AutoLong;
        fd.fixedLength = fd.type == FieldType::FixedText;
        fd.ordinalPosition = i;
        def.fields.append(fd);
    }
    PgResult x;
    if (query(QStringLiteral("SELECT name, fields, primarykey, isunique, required, ignorenulls "
                             "FROM _pondra_indexes WHERE tbl = $1 ORDER BY seq"),
              {def.name}, &x))
        return false;
    for (int i = 0; i < x.rows(); ++i) {
        IndexDef ix;
        ix.name = x.value(i, 0).toString();
        // "a,b" gives two fields; an empty text gives none instead of one field without a name.
        ix.fields = x.value(i, 1).toString().split(u',', Qt::SkipEmptyParts);
        ix.primary = x.number(i, 2) != 0;
        ix.unique = x.number(i, 3) != 0;
        ix.required = x.number(i, 4) != 0;
        ix.ignoreNulls = x.number(i, 5) != 0;
        def.indexes.append(ix);
    }
    *out = def;
    return true;
}

// The pointer leads into m_infos and dies with forgetSchema(), so use it at once and don't keep it
// across statements that may clear the cache.
const PgTableInfo* PgConnection::tableInfo(const QString& name)
{
    const QString key = name.toLower();
    if (auto it = m_infos.constFind(key); it != m_infos.constEnd())
        return &it.value();
    PgResult r;
    // Numbers below 1 are system columns, and dropped columns stay in pg_attribute, so both are
    // filtered out. The regnamespace cast reads its text as an SQL identifier, which is why the
    // schema goes through pgName().
    if (query(QStringLiteral("SELECT a.attrelid::oid, a.attnum, a.attname FROM pg_attribute a "
                             "JOIN pg_class c ON c.oid = a.attrelid "
                             "WHERE c.relname = $1 AND c.relnamespace = $2::regnamespace "
                             "AND a.attnum > 0 AND NOT a.attisdropped"),
              {key, pgName(m_schema)}, &r)
        || r.rows() == 0)
        return nullptr;
    PgTableInfo info;
    info.oid = unsigned(r.number(0, 0));
    // Keyed by attribute number, not position, since dropped columns leave gaps: after dropping
    // the second of three, 1 and 3 remain. It is the number columnTableAttr() reports.
    for (int i = 0; i < r.rows(); ++i)
        info.columns.insert(int(r.number(i, 1)), r.value(i, 2).toString());
    return &m_infos.insert(key, info).value();
}

QString PgConnection::tableNameOfOid(unsigned oid)
{
    // Tables already met are answered from the cache without a round trip; an oid of 0 finds no
    // row below and gives an empty name.
    for (auto it = m_infos.constBegin(); it != m_infos.constEnd(); ++it) {
        if (it.value().oid == oid)
            return it.key();
    }
    PgResult r;
    if (query(QStringLiteral("SELECT relname FROM pg_class WHERE oid = $1"), {qint64(oid)}, &r) || r.rows() == 0)
        return {};
    const QString name = r.value(0, 0).toString();
    // Called only to fill the cache, so that the next lookup of this oid ends in the loop above.
    tableInfo(name);
    return name;
}

} // namespace pondra::db
