#pragma once

#include "DbError.h"
#include "Schema.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

struct pg_conn;
struct pg_result;

namespace pondra::db {

// One statement result; values come as storage (null, qint64, double,
// QString, QByteArray) like SQLite's, dates as ISO text.
class PgResult
{
public:
    PgResult() = default;
    explicit PgResult(pg_result* r) : m_res(r) {}
    ~PgResult();
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    PgResult(PgResult&& o) noexcept : m_res(o.m_res) { o.m_res = nullptr; }
    PgResult& operator=(PgResult&& o) noexcept;

    pg_result* get() const { return m_res; }
    int rows() const;
    int columns() const;
    QVariant value(int row, int col) const;
    qint64 number(int row, int col) const;
    QString columnName(int col) const;
    unsigned columnType(int col) const;    // type OID
    unsigned columnTable(int col) const;   // table OID, 0 for an expression
    int columnTableAttr(int col) const;    // column number in that table
    int affected() const;

private:
    pg_result* m_res = nullptr;
};

// FieldType of a result column by its type OID (0 when unknown).
int fieldTypeOfOid(unsigned oid);

// A table's place on the server: its OID and its columns by number.
struct PgTableInfo
{
    unsigned oid = 0;
    QHash<int, QString> columns; // attnum -> physical (lower-case) name
};

// One server connection, shared by a database object and its recordsets so a
// recordset outliving its database fails cleanly (3420).
class PgConnection
{
public:
    PgConnection(pg_conn* conn, const QString& location, const QString& schema);
    ~PgConnection();

    // conninfo from the location; password as given (may be empty).
    static Error connect(const QString& location, const QString& password, std::shared_ptr<PgConnection>* out);

    bool isOpen() const { return m_conn != nullptr; }
    const QString& location() const { return m_location; }
    const QString& schema() const { return m_schema; }
    pg_conn* handle() const { return m_conn; }
    void close();

    // Statements without parameters, run as they stand (several allowed).
    Error exec(const QString& sql);
    // A statement with $1.. parameters (storage values), prepared once per
    // connection and kept. In a transaction it runs under a savepoint so a
    // failure (a duplicate number) leaves the transaction usable.
    Error query(const QString& sql, const QVariantList& params, PgResult* out = nullptr);
    Error closedError() const;
    Error errorOf(pg_result* res) const;

    Error begin();
    // A commit whose answer is lost with the connection is found out after
    // connecting again: saved (success), not saved (the connection error), or
    // OutcomeUnknown when the server cannot be reached in time.
    Error commit();
    Error rollback();
    // A statement that changes data: outside a transaction it runs in one of
    // its own, so its outcome is known even when the connection breaks.
    Error write(const QString& sql, const QVariantList& params, PgResult* out = nullptr);
    int transactionDepth() const { return m_depth; }

    // Table definitions from the catalogue, cached until the schema changes
    // (here or in another program, which announces it).
    bool tableDef(const QString& name, TableDef* out);
    const PgTableInfo* tableInfo(const QString& name);
    QString tableNameOfOid(unsigned oid);
    void invalidateSchema();
    // Announces a schema change to every connection to this schema (with the commit).
    Error bumpSchemaVersion();
    // Jet SQL in the server's dialect, typed by the tables it names
    // (pgTypedJetSql); the translations of this connection are kept until the schema changes.
    QString translate(const QString& jetSql);
    // The same for a criterion over columns whose types the caller knows.
    static QString translate(const QString& jetSql, const std::function<int(const QString& name)>& columnType);
    // What recordsets work out once about a statement (its server SQL, its
    // columns), kept by a key until the schema changes.
    std::shared_ptr<const void> plan(const QString& key);
    void setPlan(const QString& key, std::shared_ptr<const void> plan);
    // Counts the writes made through this connection: cached rows older than
    // the last write are read again.
    quint64 writeCount() const { return m_writes; }
    void noteWrite() { ++m_writes; }

private:
    Error run(const QString& sql, const QVariantList& params, PgResult* out);
    Error setUpSession();
    bool reconnected();
    Error beginWrite();
    Error commitOutcome(const QByteArray& token, const Error& lost);
    bool claimToken(const QByteArray& token, bool* committed);
    void pruneCommitTokens();
    bool loadTableDef(const QString& name, TableDef* out);
    void takeNotices();
    void forgetSchema();
    bool isTable(const QString& name);

    pg_conn* m_conn = nullptr;
    QString m_location;
    QString m_schema;
    int m_depth = 0;
    int m_nextStatement = 0;
    bool m_stale = false; // the last statement failed because its table changed shape
    QHash<QString, QString> m_statements; // sql -> prepared statement name
    QHash<QString, QString> m_translations; // Jet SQL -> server SQL
    QHash<QString, std::shared_ptr<const void>> m_plans;
    QHash<QString, TableDef> m_defs;        // key: lower-case name
    QHash<QString, PgTableInfo> m_infos;    // key: lower-case name
    QSet<QString> m_tableNames;             // lower case; loaded with the first translation
    bool m_tableNamesLoaded = false;
    quint64 m_writes = 0;
    qint64 m_prunedAt = 0; // ms since the epoch
};

// Identifier rules on the server: a Jet name in lower case, double-quoted.
QString pgName(const QString& jetName);
// Text of a storage value for a parameter; dates and times as the server reads them.
QByteArray pgParamText(const QVariant& storage);

} // namespace pondra::db
