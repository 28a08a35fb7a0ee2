#pragma once

#include "DbError.h"
#include "Recordset.h"
#include "Schema.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>

struct sqlite3;

namespace pondra::db {

// One open database file (or server database). Opened shared and read/write;
// several processes may hold the same file.
class Database
{
public:
    virtual ~Database() = default;

    // location: a file path, or a server location (see isServerLocation).
    // connect: "", ";pwd=..." or "MS Access" as the callers pass it.
    // A missing file gives ErrorCode::FileNotFound (3024) and nullptr.
    static std::unique_ptr<Database> open(const QString& path, const QString& connect, Error* error);
    // An empty database file; an existing file is an error.
    static std::unique_ptr<Database> create(const QString& path, const QString& locale, Error* error);
    // Copies source into a compacted target (target must not exist).
    static Error compact(const QString& source, const QString& target, const QString& connect);

    virtual QString path() const = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Jet SQL: DELETE, UPDATE, INSERT, DROP TABLE [x]; translated for the backend.
    virtual Error execute(const QString& jetSql) = 0;
    // Same with bound parameters ("?" placeholders): for values from users, files and devices.
    virtual Error execute(const QString& jetSql, const QVariantList& params) = 0;
    virtual int rowsAffected() const = 0;

    // A table name or a Jet SELECT. nullptr with *error set on failure.
    virtual std::unique_ptr<Recordset> openRecordset(const QString& tableOrSql, RecordsetType type,
                                                     Error* error = nullptr) = 0;
    virtual std::unique_ptr<Recordset> openRecordset(const QString& jetSql, const QVariantList& params,
                                                     RecordsetType type, Error* error = nullptr) = 0;

    // Transactions (writes that belong together).
    virtual Error beginTransaction() = 0;
    virtual Error commit() = 0;
    virtual Error rollback() = 0;

    // Schema.
    virtual QStringList tableNames() const = 0;            // user tables, in creation order
    virtual bool hasTable(const QString& name) const = 0;  // case-insensitive
    virtual Error tableDef(const QString& name, TableDef* out) const = 0;
    virtual Error createTable(const TableDef& def) = 0;
    virtual Error deleteTable(const QString& name) = 0;
    virtual Error appendField(const QString& table, const FieldDef& field) = 0;     // honours ordinalPosition
    virtual Error setFieldOrdinal(const QString& table, const QString& field, int position) = 0;
    virtual Error renameField(const QString& table, const QString& from, const QString& to) = 0;
    // Removes a column with its values; indexes on it go with it.
    virtual Error deleteField(const QString& table, const QString& field) = 0;
    // Sets required, allowZeroLength, default, validation rule/text and size of
    // an existing field; its name, type and position stay.
    virtual Error setFieldProperties(const QString& table, const QString& field, const FieldDef& props) = 0;
    virtual Error createIndex(const QString& table, const IndexDef& index) = 0;
    virtual Error setTableAttributes(const QString& table, qint64 attributes) = 0;
    virtual Error createQueryDef(const QString& name, const QString& jetSql) = 0;
    virtual Error queryDef(const QString& name, QueryDef* out) const = 0;
    virtual QStringList queryDefNames() const = 0;

    // Brings the planner's figures of every table up to date after a bulk load
    // (a copy onto a server), so the first searches are planned on the rows
    // there and not on an empty table; nothing to do for a file.
    virtual Error refreshStatistics() { return {}; }

    virtual Error lastError() const = 0;
    virtual sqlite3* sqliteHandle() const = 0; // nullptr for non-SQLite backends
    // The schema version of the file as the connection's last statement saw
    // it, without reading the file; -1 when unknown (and on a server).
    virtual qint64 schemaVersionSeen() const { return -1; }
};

// A database on a server is named "postgresql://user@host:port/dbname#schema".
bool isServerLocation(const QString& location);
// serverUri + "#" + the lower-case base name of fileName ("PondraSta.db" -> "pondrasta").
QString serverLocation(const QString& serverUri, const QString& fileName);

// Jet SQL to the SQLite dialect; exposed for tests and for bench comparisons.
QString translateJetSql(const QString& jetSql);

} // namespace pondra::db
