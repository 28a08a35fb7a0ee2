#pragma once
// Moving an installation's databases from files onto a database server.
#include "DbError.h"

#include <QString>
#include <QStringList>

namespace pondra {

namespace db {
class Database;
}

struct DatabaseCopyResult
{
    int tables = 0;
    qint64 rows = 0;
    int queries = 0;
};

// Every table of source (definition with its column order, indexes and field
// properties, then every row), the table attributes and the stored queries
// into target, which must hold no tables. Each table's rows are counted on
// both sides afterwards; a difference is an error naming the table. The
// source is only read. databaseName names the database in messages.
db::Error copyDatabase(db::Database& source, db::Database& target, const QString& databaseName,
                       DatabaseCopyResult* result);

// The tables of a database, without the engine's own.
QStringList userTables(const db::Database& database);

// Rows of a table, or -1 with *error set.
qint64 tableRowCount(db::Database& database, const QString& table, db::Error* error);

} // namespace pondra
