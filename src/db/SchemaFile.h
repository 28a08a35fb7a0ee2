#pragma once

#include "Database.h"
#include "DbError.h"
#include "Schema.h"

#include <QList>
#include <QString>

namespace pondra::db {

// Reads a schema file (UTF-8, TAB-separated; "#" lines and blank lines ignored):
//   table <Name> [attributes]
//   field <Name> <type> <size> <flags: required,zerolen> <default> <rule> <rule text>
//   index <Name> <fields, "-" = descending> <flags: primary,unique,required,ignorenulls>
//   query <Name> <Jet SQL>
Error loadSchemaFile(const QString& path, QList<TableDef>* tables, QList<QueryDef>* queries);

// Creates the tables and queries that the database does not have yet.
Error applySchema(Database& db, const QList<TableDef>& tables, const QList<QueryDef>& queries);

} // namespace pondra::db
