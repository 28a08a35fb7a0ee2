#include "Database.h"

#include "PgDatabase.h"
#include "SqliteDatabase.h"

#include <QFileInfo>

namespace pondra::db {

bool isServerLocation(const QString& location)
{
    return location.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive);
}

QString serverLocation(const QString& serverUri, const QString& fileName)
{
    // completeBaseName drops the folder and the last suffix, so data/Pondra.Sta.db gives the
    // schema pondra.sta.
    return serverUri + u'#' + QFileInfo(fileName).completeBaseName().toLower();
}

std::unique_ptr<Database> Database::open(const QString& location, const QString& connect, Error* error)
{
    Error dummy;
    // The backends receive a valid pointer even when the caller passes null; the error is then
    // dropped with the local.
    Error* err = error ? error : &dummy;
    if (isServerLocation(location))
        return openPgDatabase(location, connect, err);
    // SQLite files carry no password
    return openSqliteDatabase(location, err);
}

std::unique_ptr<Database> Database::create(const QString& location, const QString& locale, Error* error)
{
    Q_UNUSED(locale); // text is UTF-8 and ordered by our own collation whatever the locale
    Error dummy;
    Error* err = error ? error : &dummy;
    if (isServerLocation(location))
        return createPgDatabase(location, QString(), err);
    return createSqliteDatabase(location, err);
}

Error Database::compact(const QString& source, const QString& target, const QString& connect)
{
    Q_UNUSED(connect);
    if (isServerLocation(source) || isServerLocation(target))
        return {ErrorCode::General,
                QStringLiteral("A database on a server is compacted by the server itself, not copied into a file.")};
    return compactSqliteDatabase(source, target);
}

} // namespace pondra::db
