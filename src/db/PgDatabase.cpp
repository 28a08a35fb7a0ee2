#include "PgDatabase.h"

namespace pondra::db {

std::unique_ptr<Database> openPgDatabase(const QString& location, const QString&, Error* error)
{
    *error = {ErrorCode::General, QStringLiteral("PostgreSQL databases are not available yet (%1).").arg(location)};
    return nullptr;
}

std::unique_ptr<Database> createPgDatabase(const QString& location, const QString& connect, Error* error)
{
    return openPgDatabase(location, connect, error);
}

} // namespace pondra::db
