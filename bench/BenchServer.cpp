/*
 * Reads the server option, turns values into text a PostgreSQL server accepts, and runs statements
 * over libpq. RawServer needs a successful connect() first; parameters then pass through
 * paramText() and pointers(), and Result frees what libpq returns. RowWriter collects rows and
 * hands them in batches to insertRows(), which keeps a prepared insert for each table and batch
 * size. A last, partly filled batch is written only by finish(), and transactions are left to the
 * caller.
 */
#include "BenchServer.h"

#include "PgDialect.h"

#include <QCoreApplication>
#include <QDate>
#include <QTime>
#include <QUrl>
#include <cstdio>
#include <libpq-fe.h>
#include <vector>

namespace bench {

namespace {

// The server takes at most 65535 parameters a statement.
constexpr int MaxParams = 30000;
constexpr int MaxBatchRows = 1000;

// The array only borrows: its pointers hold while params is alive and unchanged. A null QByteArray
// becomes a null pointer, which libpq sends as SQL NULL; an empty one stays an empty text.
std::vector<const char*> pointers(const QList<QByteArray>& params)
{
    std::vector<const char*> v;
    v.reserve(params.size());
    for (const QByteArray& p : params)
        v.push_back(p.isNull() ? nullptr : p.constData());
    return v;
}

// Keeps rows times columns within MaxParams: 6 columns would allow 5000 rows and are cut to 1000,
// 60 columns give 500. The inner qMax prevents a division by zero, the outer one leaves at least
// one row for a very wide table.
int batchRows(int columns)
{
    return qMax(1, qMin(MaxBatchRows, MaxParams / qMax(1, int(columns))));
}

} // namespace

Arguments parseArguments(int argc, char** argv)
{
    Arguments a;
    // The environment gives the default; an option on the command line is read later and replaces
    // it.
    a.server = qEnvironmentVariable("PONDRA_BENCH_SERVER");
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--server") && i + 1 < argc)
            a.server = QString::fromLocal8Bit(argv[++i]);
        else if (arg.startsWith(QLatin1String("--server=")))
            a.server = arg.mid(9);
        else
            a.positional << arg;
    }
    return a;
}

QString runSchema(const QString& stem)
{
    return QStringLiteral("bench_%1_%2").arg(QCoreApplication::applicationPid()).arg(stem.toLower());
}

QString shownServer(const QString& uri)
{
    return QUrl(uri).toString(QUrl::RemovePassword | QUrl::RemoveFragment);
}

QByteArray paramText(const QVariant& v)
{
    if (v.isNull())
        return QByteArray();
    switch (v.typeId()) {
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate).toUtf8();
    case QMetaType::QTime:
        // 07:30 becomes 1899-12-30 07:30:00, a full timestamp.
        return "1899-12-30 " + v.toTime().toString(QStringLiteral("HH:mm:ss")).toUtf8();
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
    case QMetaType::Bool:
        return v.toBool() ? "-1" : "0";
    default:
        return v.toString().toUtf8();
    }
}

// ---- Result -------------------------------------------------------------------

Result::~Result()
{
    PQclear(m_res);
}

bool Result::ok() const
{
    // PQresultStatus accepts null and reports a fatal error for it, so it may be asked before the
    // null check.
    const ExecStatusType s = PQresultStatus(m_res);
    return m_res && (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK);
}

QString Result::error() const
{
    return m_res ? QString::fromUtf8(PQresultErrorMessage(m_res)).trimmed() : QStringLiteral("no result");
}

int Result::rows() const
{
    return m_res ? PQntuples(m_res) : 0;
}

int Result::touch(int n) const
{
    const int rows = qMin(n, this->rows());
    const int cols = m_res ? PQnfields(m_res) : 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c)
            PQgetvalue(m_res, r, c);
    }
    return rows;
}

QByteArray Result::value(int row, int col) const
{
    return row < rows() ? QByteArray(PQgetvalue(m_res, row, col)) : QByteArray();
}

// ---- RawServer ----------------------------------------------------------------

RawServer::~RawServer()
{
    if (m_conn)
        PQfinish(m_conn);
}

bool RawServer::connect(const QString& uri, const QString& schema, QString* error)
{
    const QUrl url(uri);
    // The byte arrays are named because the lists below hold bare pointers into them until the
    // connect call returns. Path "/pondra" gives database "pondra", and a URI without a port gets
    // 5432.
    const QByteArray host = url.host().toUtf8(), port = QByteArray::number(url.port(5432)),
                     user = url.userName().toUtf8(), dbname = url.path().mid(1).toUtf8(),
                     password = qEnvironmentVariable("PONDRA_DB_PASSWORD").toUtf8();
    std::vector<const char*> keys{"host", "port", "user", "dbname", "application_name"};
    std::vector<const char*> values{host.constData(), port.constData(), user.constData(), dbname.constData(),
                                    "pondra-bench"};
    // With no password key libpq falls back on its own sources, such as PGPASSWORD or a password
    // file.
    if (!password.isEmpty()) {
        keys.push_back("password");
        values.push_back(password.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    m_conn = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        *error = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        // libpq hands out a connection object even when connecting failed, so it is finished here,
        // after its message was read; the null pointer then makes isOpen() false.
        PQfinish(m_conn);
        m_conn = nullptr;
        return false;
    }
    PQsetClientEncoding(m_conn, "UTF8");
    // The session of the layer's connections, so both read the same way.
    if (!exec(QStringLiteral("SET search_path TO %1, pondra_jet; SET datestyle TO ISO, YMD; "
                             "SET intervalstyle TO postgres; SET extra_float_digits TO 3; "
                             "SET client_min_messages TO warning")
                  .arg(pondra::db::pgIdent(schema)))) {
        *error = QStringLiteral("the session could not be set up");
        return false;
    }
    return true;
}

bool RawServer::exec(const QString& sql)
{
    Result r(PQexec(m_conn, sql.toUtf8().constData()));
    if (!r.ok())
        std::fprintf(stderr, "server: %s\n", qPrintable(r.error()));
    return r.ok();
}

pg_result* RawServer::run(const QByteArray& sql, const QList<QByteArray>& params) const
{
    const std::vector<const char*> v = pointers(params);
    // No parameter types are given, so the server infers them, and the last 0 asks for results as
    // text. The caller owns the returned result.
    return PQexecParams(m_conn, sql.constData(), int(v.size()), nullptr, v.data(), nullptr, nullptr, 0);
}

bool RawServer::prepare(const QByteArray& name, const QByteArray& sql)
{
    Result r(PQprepare(m_conn, name.constData(), sql.constData(), 0, nullptr));
    if (!r.ok())
        std::fprintf(stderr, "server: prepare %s: %s\n", name.constData(), qPrintable(r.error()));
    return r.ok();
}

pg_result* RawServer::runPrepared(const QByteArray& name, const QList<QByteArray>& params) const
{
    const std::vector<const char*> v = pointers(params);
    return PQexecPrepared(m_conn, name.constData(), int(v.size()), v.data(), nullptr, nullptr, 0);
}

bool RawServer::insertRows(const QString& table, const QStringList& columns, const QList<QVariantList>& rows)
{
    if (rows.isEmpty())
        return true;
    QStringList names;
    for (const QString& c : columns)
        names << pondra::db::pgIdent(c);
    QStringList tuples;
    // Markers are numbered on through all rows: two rows of two columns give ($1,$2),($3,$4). Each
    // row must therefore hold one value per column, in column order.
    int n = 0;
    for (int r = 0; r < rows.size(); ++r) {
        QStringList marks;
        for (int c = 0; c < columns.size(); ++c)
            marks << QStringLiteral("$%1").arg(++n);
        tuples << u'(' + marks.join(u',') + u')';
    }
    // The row count is in the name because the statement text has one tuple per row: 99999 rows in
    // batches of 1000 need fill_kun_1000 and fill_kun_999. The columns are not in it, so a table
    // must keep one column list per connection.
    const QByteArray name = QStringLiteral("fill_%1_%2").arg(table.toLower()).arg(rows.size()).toUtf8();
    if (!m_prepared.contains(name)) {
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                                .arg(pondra::db::pgIdent(table), names.join(u','), tuples.join(u','));
        if (!prepare(name, sql.toUtf8()))
            return false;
        m_prepared.insert(name);
    }
    QList<QByteArray> params;
    params.reserve(n);
    for (const QVariantList& row : rows) {
        for (const QVariant& v : row)
            params << paramText(v);
    }
    Result r(runPrepared(name, params));
    if (!r.ok())
        std::fprintf(stderr, "server: insert into %s: %s\n", qPrintable(table), qPrintable(r.error()));
    return r.ok();
}

QString RawServer::durability() const
{
    Result r(run("SELECT current_setting('fsync'), current_setting('synchronous_commit')", {}));
    if (!r.ok())
        return r.error();
    return QStringLiteral("fsync %1, synchronous_commit %2").arg(QString::fromUtf8(r.value(0, 0)), QString::fromUtf8(r.value(0, 1)));
}

void RawServer::dropSchema(const QString& schema)
{
    if (m_conn)
        exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(pondra::db::pgIdent(schema)));
}

// ---- RowWriter ------------------------------------------------------------------

bool RowWriter::add(const QVariantList& row)
{
    m_rows << row;
    if (m_rows.size() >= batchRows(int(m_columns.size())))
        return finish();
    return m_ok;
}

bool RowWriter::finish()
{
    // After a failed insert nothing more is written, yet the rows are still dropped, so further
    // add() calls cannot grow the buffer beyond one batch.
    if (m_ok && !m_rows.isEmpty())
        m_ok = m_server.insertRows(m_table, m_columns, m_rows);
    m_rows.clear();
    return m_ok;
}

} // namespace bench
