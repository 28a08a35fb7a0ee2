/*
 * Declares the SQLite backend of the database interface: a Database subclass working through a
 * shared connection, with free functions for the catalogue, field rules and database files. Public
 * calls take Jet SQL, while the private run() takes SQLite text. openSqliteRecordset() gives its
 * recordsets the same connection, so open lists, transactions and schema changes affect one
 * another.
 */
#pragma once

#include "Database.h"
#include "SqliteConnection.h"

#include <functional>
#include <memory>

namespace pondra::db {

class SqliteDatabase : public Database
{
public:
    explicit SqliteDatabase(std::shared_ptr<SqliteConnection> conn);
    ~SqliteDatabase() override;

    QString path() const override;
    void close() override;
    bool isOpen() const override;

    Error execute(const QString& jetSql) override;
    Error execute(const QString& jetSql, const QVariantList& params) override;
    int rowsAffected() const override;

    std::unique_ptr<Recordset> openRecordset(const QString& tableOrSql, RecordsetType type,
                                             Error* error = nullptr) override;
    std::unique_ptr<Recordset> openRecordset(const QString& jetSql, const QVariantList& params,
                                             RecordsetType type, Error* error = nullptr) override;

    Error beginTransaction() override;
    Error commit() override;
    // A snapshot with unread rows can give up its statement first and resume later: after 40 rows
    // it steps to row 40 again and compares it with the last one given.
    Error rollback() override;

    QStringList tableNames() const override;
    bool hasTable(const QString& name) const override;
    Error tableDef(const QString& name, TableDef* out) const override;
    Error createTable(const TableDef& def) override;
    Error deleteTable(const QString& name) override;
    Error appendField(const QString& table, const FieldDef& field) override;
    Error setFieldOrdinal(const QString& table, const QString& field, int position) override;
    Error renameField(const QString& table, const QString& from, const QString& to) override;
    // A table recordset copies the definition when it opens, so its setIndex() finds only indexes
    // that existed then.
    Error createIndex(const QString& table, const IndexDef& index) override;
    Error setTableAttributes(const QString& table, qint64 attributes) override;
    // Tables win over stored queries of the same name, because openSqliteRecordset() looks for a
    // table first.
    Error createQueryDef(const QString& name, const QString& jetSql) override;
    Error queryDef(const QString& name, QueryDef* out) const override;
    QStringList queryDefNames() const override;

    Error lastError() const override { return m_lastError; }
    sqlite3* sqliteHandle() const override;
    qint64 schemaVersionSeen() const override;

    Error deleteField(const QString& table, const QString& field) override;
    Error setFieldProperties(const QString& table, const QString& field, const FieldDef& props) override;

private:
    Error run(const QString& sqliteSql, const QVariantList& params);
    Error alterTable(const QString& jetSql);
    // changedTable: the table whose rows or columns the work changes.
    Error inSchemaTransaction(const std::function<Error()>& work, const QString& changedTable = {});
    Error rebuild(const TableDef& oldDef, TableDef newDef);
    Error writeCatalogue(const TableDef& def);
    Error createSqlIndex(const QString& table, const IndexDef& index);
    Error notFound(const QString& what) const;
    // The table's definition and the field's position in it, or the error (remembered).
    Error findField(const QString& table, const QString& field, TableDef* def, int* index) const;
    Error remember(const Error& e) const;

    // Recordsets hold their own reference, so the connection object can outlive this one; once it
    // is closed, their checkOpen() returns its closed error.
    std::shared_ptr<SqliteConnection> m_conn;
    // Mutable so that const look-ups such as findField() can record their failure.
    mutable Error m_lastError;
    int m_rowsAffected = 0;
};

// Creates the catalogue tables when missing.
Error ensureCatalogue(SqliteConnection& conn);
// Column definition in CREATE TABLE for a field.
QString columnSql(const FieldDef& f, bool rowidAlias);

// Field and index rules both backends follow.
QString jetLiteralDefault(const QString& def);  // a literal default as SQL, "" for expressions
FieldDef normalisedField(const FieldDef& f);    // -1/-2 types and default sizes settled
bool isValidFieldType(int type);
bool indexFieldsExist(const IndexDef& index, const TableDef& def);

// The SQLite side of Database::open/create/compact (file paths).
std::unique_ptr<Database> openSqliteDatabase(const QString& path, Error* error);
std::unique_ptr<Database> createSqliteDatabase(const QString& path, Error* error);
Error compactSqliteDatabase(const QString& source, const QString& target);

// Text that is not a select, a transform or parenthesised is looked up as a table, then as a
// stored query; "[Orders]" becomes Orders. A dynaset is keyed by rowid only if its SELECT has a
// keyed shape over a known table, otherwise it opens as a snapshot. Table type with SQL fails. On
// failure the result is null; error may be null, and is cleared at the start.
std::unique_ptr<Recordset> openSqliteRecordset(const std::shared_ptr<SqliteConnection>& conn,
                                               const QString& tableOrSql, const QVariantList& params,
                                               RecordsetType type, Error* error);

} // namespace pondra::db
