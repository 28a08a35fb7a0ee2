#pragma once

#include "DbError.h"
#include "Schema.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace pondra::db {

class SqliteConnection;

// Owns a prepared statement and finalizes it on every way out of a scope; a
// statement taken from the connection's cache goes back to it instead.
class Statement
{
public:
    Statement() = default;
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt** ptr() { return &m_st; }
    sqlite3_stmt* get() const { return m_st; }

private:
    friend class SqliteConnection;
    sqlite3_stmt* m_st = nullptr;
    SqliteConnection* m_cache = nullptr; // set by prepareCached
    QString m_sql;
};

// One SQLite connection, shared by a database object and its recordsets so a
// recordset outliving its database fails cleanly (3420) instead of crashing.
class SqliteConnection
{
public:
    explicit SqliteConnection(sqlite3* db, const QString& path);
    ~SqliteConnection();

    sqlite3* handle() const { return m_db; }
    bool isOpen() const { return m_db != nullptr; }
    const QString& path() const { return m_path; }
    void close();

    Error exec(const QString& sql);
    Error prepare(const QString& sql, sqlite3_stmt** stmt);
    // The same, reusing a statement prepared before for the same text: the
    // statements a program runs again and again are compiled once.
    // checkSchema false: the caller checks with syncSchema() itself, after its
    // first step, when the check runs inside the statement's own read.
    Error prepareCached(const QString& sql, Statement* statement, bool checkSchema = true);
    // Forgets the prepared statements and what is known about them when
    // another connection changed the schema.
    void syncSchema();
    // The schema version the last statement saw (-1 before the first).
    qint64 schemaVersionSeen() const { return m_idleSchemaVersion; }
    Error errorFromRc(int rc) const;
    // The error of the statement step that just failed.
    Error stepError() const;
    Error closedError() const;

    // Table definitions, cached until the schema changes.
    bool tableDef(const QString& name, TableDef* out);
    QString sqlTableName(const QString& name); // exact stored spelling, empty when absent
    void invalidateSchema() { m_defs.clear(); m_statementInfo.clear(); m_schemaVersion = -1; }

    // Transactions nest: the outermost takes the write lock at once (BEGIN
    // IMMEDIATE) so two writers never dead-lock on a lock upgrade.
    Error begin();
    Error commit();
    Error rollback();
    int transactionDepth() const { return m_depth; }

    int changes = 0;

    // What a recordset works out once about a statement's columns, kept by the
    // statement's text and forgotten with the prepared statements when the
    // schema changes.
    std::shared_ptr<const void> statementInfo(const QString& key) const { return m_statementInfo.value(key); }
    void setStatementInfo(const QString& key, std::shared_ptr<const void> info);

    // Recordsets with rows left to read register here. Before a schema
    // change, a rollback or closing they let go of their statements, to take
    // them up again when read on; a list over the table a schema change
    // alters or drops (table) reads its remaining rows first and keeps them.
    void addReader(const void* owner, std::function<void(const QString& table)> drain)
    {
        m_readers.insert(owner, std::move(drain));
    }
    void removeReader(const void* owner) { m_readers.remove(owner); }
    void drainReaders(const QString& table = {});

private:
    friend class Statement;
    void giveBack(Statement& statement);
    void clearStatementCache();
    qint64 schemaVersion();
    bool loadTableDef(const QString& name, TableDef* out);
    QHash<QString, FieldDef> catalogueFields(const QString& sqlName);
    QList<IndexDef> catalogueIndexes(const QString& sqlName);

    sqlite3* m_db = nullptr;
    QString m_path;
    int m_depth = 0;
    qint64 m_schemaVersion = -1;
    QHash<QString, TableDef> m_defs; // key: lower-case name
    QHash<const void*, std::function<void(const QString&)>> m_readers;
    // Idle prepared statements by text, and the order they were last used in.
    QMultiHash<QString, sqlite3_stmt*> m_idle;
    QList<QString> m_idleOrder;
    qint64 m_idleSchemaVersion = -1; // the schema the idle statements were compiled for
    sqlite3_stmt* m_versionStatement = nullptr;
    QHash<QString, std::shared_ptr<const void>> m_statementInfo;
};

// Values as SQLite stores them: null, qint64, double, QString, QByteArray.
QVariant readColumn(sqlite3_stmt* stmt, int col);
[[nodiscard]] int bindStorage(sqlite3_stmt* stmt, int index, const QVariant& storage);
// Binds the values to parameters 1..n: storage as it is, caller values converted first.
[[nodiscard]] int bindStorage(sqlite3_stmt* stmt, const QVariantList& storage);
[[nodiscard]] int bindParams(sqlite3_stmt* stmt, const QVariantList& params);
// Caller values (QDate, bool, ...) to storage, the way a parameter is bound.
QVariant paramToStorage(const QVariant& v);
// Storage to the value a caller reads for a column of the given FieldType (0 = expression).
QVariant fromStorage(const QVariant& storage, int fieldType);
// A value assigned to a field, checked against the field type.
Error toStorage(const QVariant& v, const FieldDef& field, QVariant* out);

QString quoteIdentifier(const QString& name);
QString sqlIndexName(const QString& table, const QString& index);
// Field of an index entry ("Nr", "-Datum" descending, "+Nr"), sign and blanks removed.
QString indexFieldName(QString entry, bool* descending = nullptr);
// Index entries as a column list for CREATE INDEX or ORDER BY.
QString indexColumnsSql(const QStringList& entries);
// Error for a name that is not in a collection (fields, indexes, query definitions).
Error itemNotFound(const QString& name);

} // namespace pondra::db
