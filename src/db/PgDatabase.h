#pragma once

#include "Database.h"

#include <functional>
#include <memory>

namespace pondra::db {

class PgConnection;

// The PostgreSQL side of Database::open/create: location is
// "postgresql://user@host:port/dbname#schema"; connect may carry ";pwd=...",
// else the password comes from PONDRA_DB_PASSWORD (or none: trust, .pgpass).
std::unique_ptr<Database> openPgDatabase(const QString& location, const QString& connect, Error* error);
// Makes the schema; an error when it already holds tables.
std::unique_ptr<Database> createPgDatabase(const QString& location, const QString& connect, Error* error);

// One schema of a server database. Tables carry a hidden row key
// (_pondra_rowid) that dynasets address rows by; names, order and Jet
// properties of the fields live in the catalogue tables as on SQLite.
class PgDatabase : public Database
{
public:
    explicit PgDatabase(std::shared_ptr<PgConnection> conn);
    ~PgDatabase() override;

    QString path() const override;
    void close() override;
    bool isOpen() const override;

    Error execute(const QString& jetSql) override;
    Error execute(const QString& jetSql, const QVariantList& params) override;
    int rowsAffected() const override { return m_rowsAffected; }

    std::unique_ptr<Recordset> openRecordset(const QString& tableOrSql, RecordsetType type,
                                             Error* error = nullptr) override;
    std::unique_ptr<Recordset> openRecordset(const QString& jetSql, const QVariantList& params,
                                             RecordsetType type, Error* error = nullptr) override;

    Error beginTransaction() override;
    Error commit() override;
    Error rollback() override;

    QStringList tableNames() const override;
    Error refreshStatistics() override;
    bool hasTable(const QString& name) const override;
    Error tableDef(const QString& name, TableDef* out) const override;
    Error createTable(const TableDef& def) override;
    Error deleteTable(const QString& name) override;
    Error appendField(const QString& table, const FieldDef& field) override;
    Error setFieldOrdinal(const QString& table, const QString& field, int position) override;
    Error renameField(const QString& table, const QString& from, const QString& to) override;
    Error deleteField(const QString& table, const QString& field) override;
    Error setFieldProperties(const QString& table, const QString& field, const FieldDef& props) override;
    Error createIndex(const QString& table, const IndexDef& index) override;
    Error setTableAttributes(const QString& table, qint64 attributes) override;
    Error createQueryDef(const QString& name, const QString& jetSql) override;
    Error queryDef(const QString& name, QueryDef* out) const override;
    QStringList queryDefNames() const override;

    Error lastError() const override { return m_lastError; }
    sqlite3* sqliteHandle() const override { return nullptr; }
    // Makes again the indexes whose Null order differs from the statements'.
    void alignIndexOrder();

private:
    Error run(const QString& sql, const QVariantList& params);
    Error alterTable(const QString& jetSql);
    Error inSchemaTransaction(const std::function<Error()>& work);
    Error writeCatalogue(const TableDef& def);
    Error createSqlIndex(const QString& table, const IndexDef& index);
    Error autoNumberTrigger(const QString& table, const FieldDef& field);
    Error findField(const QString& table, const QString& field, TableDef* def, int* index) const;
    Error notFound(const QString& what) const;
    Error remember(const Error& e) const;

    std::shared_ptr<PgConnection> m_conn;
    mutable Error m_lastError;
    int m_rowsAffected = 0;
};

// Column definition in CREATE TABLE / ADD COLUMN for a field.
QString pgColumnSql(const FieldDef& f);
// "SELECT ..." over the table's fields in catalogue order.
QString pgColumnList(const TableDef& def);

std::unique_ptr<Recordset> openPgRecordset(const std::shared_ptr<PgConnection>& conn, const QString& tableOrSql,
                                           const QVariantList& params, RecordsetType type, Error* error);

} // namespace pondra::db
