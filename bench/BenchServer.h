#pragma once
// What the benches share to run their figures on a PostgreSQL server too:
// the server option, a schema of their own, and a raw libpq connection that
// gives the "raw statement" side of the server figures.
#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

struct pg_conn;
struct pg_result;

namespace bench {

struct Arguments
{
    QString server;         // "--server URI" or PONDRA_BENCH_SERVER; empty: SQLite only
    QStringList positional; // the other arguments, in order
};
Arguments parseArguments(int argc, char** argv);

// A schema name of this run alone: "bench_<pid>_<stem>".
QString runSchema(const QString& stem);
// The server as it may be printed (no password).
QString shownServer(const QString& uri);

// Text of a value as the server reads it: dates ISO, a time alone on Jet's
// day zero (as the layer stores it), a null QByteArray for Null.
QByteArray paramText(const QVariant& value);

// One result; cleared when it goes.
class Result
{
public:
    explicit Result(pg_result* r = nullptr) : m_res(r) {}
    ~Result();
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    bool ok() const;
    QString error() const;
    int rows() const;
    // Reads up to n rows the way a caller uses them (every column's text); rows read.
    int touch(int n) const;
    QByteArray value(int row, int col) const;

private:
    pg_result* m_res;
};

// A plain libpq connection on a schema, with the session the layer sets up.
class RawServer
{
public:
    RawServer() = default;
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    // Password from PONDRA_DB_PASSWORD as the layer takes it.
    bool connect(const QString& uri, const QString& schema, QString* error);
    bool isOpen() const { return m_conn != nullptr; }

    // Statements without parameters; false with the server's message printed.
    bool exec(const QString& sql);
    // One statement with $n parameters: parse, bind and execute in one round
    // trip (the unnamed statement), as a statement prepared for the call.
    pg_result* run(const QByteArray& sql, const QList<QByteArray>& params) const;
    // A named statement prepared once, then executed with bound parameters.
    bool prepare(const QByteArray& name, const QByteArray& sql);
    pg_result* runPrepared(const QByteArray& name, const QList<QByteArray>& params) const;

    // Rows into table by multi-row inserts (many rows a statement); values as
    // paramText. Call inside a transaction for speed.
    bool insertRows(const QString& table, const QStringList& columns, const QList<QVariantList>& rows);

    // How the server writes a commit (fsync, synchronous_commit): saves
    // compare with SQLite's only when both wait for the disk alike.
    QString durability() const;

    // Drops the schema with everything in it.
    void dropSchema(const QString& schema);

private:
    pg_conn* m_conn = nullptr;
    QSet<QByteArray> m_prepared; // the insert statements by name
};

// Buffers rows and writes them a batch at a time.
class RowWriter
{
public:
    RowWriter(RawServer& server, const QString& table, const QStringList& columns)
        : m_server(server), m_table(table), m_columns(columns)
    {
    }
    bool add(const QVariantList& row);
    bool finish();

private:
    RawServer& m_server;
    QString m_table;
    QStringList m_columns;
    QList<QVariantList> m_rows;
    bool m_ok = true;
};

} // namespace bench
