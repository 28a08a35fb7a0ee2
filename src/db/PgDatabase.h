#pragma once

#include "Database.h"

#include <memory>

namespace pondra::db {

// The PostgreSQL side of Database::open/create: location is
// "postgresql://user@host:port/dbname#schema"; connect may carry ";pwd=...".
std::unique_ptr<Database> openPgDatabase(const QString& location, const QString& connect, Error* error);
// Makes the schema; an error when it already holds tables.
std::unique_ptr<Database> createPgDatabase(const QString& location, const QString& connect, Error* error);

} // namespace pondra::db
