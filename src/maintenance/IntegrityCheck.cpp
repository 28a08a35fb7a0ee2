/*
 * Decides whether a file is a usable SQLite database of the program and lists the workstation's
 * files worth asking about. databaseFileProblems works in stages: header bytes, read-only open,
 * the engine's own check, then the role's tables and structure level. The first stage that finds
 * something ends the check, and its texts become the result, so a later stage can rely on the
 * earlier ones. An empty list means that no stage objected, and nothing is kept between calls.
 */
#include "IntegrityCheck.h"

#include "BackupSqlite.h"
#include "DatabaseFiles.h"
#include "WorkstationConfig.h"

#include <QFile>
#include <QFileInfo>

namespace pondra {

namespace {

// Whether a role keeps a structure level in XUP, as the upgrade reads it.
enum class Level {
    None,
    Required,
    // A file from before the level table counts as level 1 (the upgrade gives it the table).
    TableMayBeMissing,
};

// What a database of a role holds from its first structure level on: tables
// no upgrade step makes, and its level.
struct ProgramTables
{
    QStringList tables;
    Level level = Level::None;
};

ProgramTables programTables(DbRole role)
{
    switch (role) {
    case DbRole::System:
        return {{QStringLiteral("reports"), QStringLiteral("reportfelder"), QStringLiteral("FL"),
                 QStringLiteral("FF")},
                Level::None};
    case DbRole::MasterData:
        return {{QStringLiteral("KUN"), QStringLiteral("usr"), QStringLiteral("man"), QStringLiteral("SYS")},
                Level::Required};
    case DbRole::Documents:
        return {{QStringLiteral("WIE")}, Level::TableMayBeMissing};
    case DbRole::PrintForms:
        return {{QStringLiteral("formulare"), QStringLiteral("formularfelder")}, Level::TableMayBeMissing};
    case DbRole::Resource:
        return {{QStringLiteral("STRINGS")}, Level::None};
    case DbRole::Temporary:
        break;
    }
    // Reached for DbRole::Temporary: with no tables and Level::None, contentProblems asks no more
    // of such a file than a readable sqlite_master.
    return {};
}

// Joins size bytes, at most 4 for a quint32, with the highest first: 0x10 0x00 gives 16 * 256 =
// 4096. The quint8 cast keeps bytes from 0x80 up from being sign-extended into the higher bits.
// The caller makes sure that offset + size lies within bytes.
quint32 bigEndian(const QByteArray& bytes, int offset, int size)
{
    quint32 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(bytes[offset + i]);
    return value;
}

// The header of a SQLite file, read before the engine opens it: the engine
// takes an empty file for an empty database.
QString headerProblem(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile())
        return QStringLiteral("file not found");
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the file: ") + file.errorString();
    const qint64 size = file.size();
    if (size == 0)
        return QStringLiteral("the file is empty");
    const QByteArray header = file.read(100);
    // The length 16 is given so that the closing NUL counts as part of the signature. The size
    // test also covers the fixed offsets read below, the last of which ends at byte 95.
    if (header.size() < 100 || !header.startsWith(QByteArray("SQLite format 3\0", 16)))
        return QStringLiteral("not a database file");
    const quint32 pageField = bigEndian(header, 16, 2);
    // Two bytes cannot hold 65536, so the format stores that page size as 1. The 64-bit types keep
    // pages * pageSize from overflowing for large files.
    const qint64 pageSize = pageField == 1 ? 65536 : pageField;
    const qint64 pages = bigEndian(header, 28, 4);
    // The page count is valid when written with the change counter.
    const bool countValid = bigEndian(header, 24, 4) == bigEndian(header, 92, 4);
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 1000 & 999 is
    // 992 and is refused.
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        return QStringLiteral("not a database file (page size %1)").arg(pageSize);
    // Only a shortfall counts: 10 pages of 4096 bytes need 40960, so a file of 36864 bytes is
    // reported, while a longer one passes.
    if (countValid && pages > 0 && size < pages * pageSize)
        return QStringLiteral("the file is cut short: %1 of %2 bytes").arg(size).arg(pages * pageSize);
    return {};
}

QStringList contentProblems(sqlitefile::Handle& db, DbRole role)
{
    const ProgramTables wanted = programTables(role);
    QStringList names;
    QString reason;
    if (!db.rows(QStringLiteral("select name from sqlite_master where type = 'table'"), &names, &reason))
        return {reason};
    QStringList missing;
    // SQLite ignores case in table names, so the comparison does too. The missing ones are
    // collected first so that one message names them together.
    for (const QString& table : wanted.tables)
        if (!names.contains(table, Qt::CaseInsensitive))
            missing << table;
    if (!missing.isEmpty())
        return {QStringLiteral("not a %1 file: program tables missing: %2")
                    .arg(dbFileName(role), missing.join(QStringLiteral(", ")))};
    const bool levelTable = names.contains(QStringLiteral("XUP"), Qt::CaseInsensitive);
    if (wanted.level == Level::None || (!levelTable && wanted.level == Level::TableMayBeMissing))
        return {};
    QStringList level;
    // The order of the tests matters, since first() needs a list that is not empty. toInt gives 0
    // for text that is no number, so such a level fails just as 0 does.
    if (!levelTable || !db.rows(QStringLiteral("select Version from XUP"), &level, &reason) ||
        level.isEmpty() || level.first().toInt() < 1)
        return {QStringLiteral("no structure level (XUP) of at least 1")};
    return {};
}

} // namespace

QStringList databaseFileProblems(const QString& path, std::optional<DbRole> role, bool full)
{
    if (const QString problem = headerProblem(path); !problem.isEmpty())
        return {problem};
    sqlitefile::Handle db;
    QString reason;
    if (!db.openReadOnly(path, 10000, &reason))
        return {reason};
    QStringList problems = sqlitefile::checkProblems(db, full, &reason);
    // The contents are read only after the engine's check found nothing, so a damaged file is
    // reported as damaged and not as one with missing tables.
    if (problems.isEmpty() && role)
        problems = contentProblems(db, *role);
    return problems;
}

IntegrityReport checkDatabaseIntegrity(const QString& path, std::optional<DbRole> role)
{
    IntegrityReport report;
    report.path = path;
    report.problems = databaseFileProblems(path, role, true);
    report.ok = report.problems.isEmpty();
    return report;
}

QList<IntegrityTarget> integrityCheckFiles(const WorkstationConfig& config)
{
    QList<IntegrityTarget> files;
    const std::pair<QString, DbRole> configured[] = {{config.system, DbRole::System},
                                                     {config.data, DbRole::MasterData},
                                                     {config.belege, DbRole::Documents},
                                                     {config.form, DbRole::PrintForms}};
    for (const auto& [path, role] : configured) {
        const QString p = path.trimmed();
        // A path that starts with '?' is passed over like an empty one.
        if (!p.isEmpty() && !p.startsWith(u'?'))
            files << IntegrityTarget{p, role};
    }
    const QString reportPath = config.reportPath.trimmed();
    // The resource database is made when first needed; a missing one is no fault.
    if (!reportPath.isEmpty() && !reportPath.startsWith(u'?') &&
        QFileInfo::exists(config.resourceDatabasePath()))
        files << IntegrityTarget{config.resourceDatabasePath(), DbRole::Resource};
    return files;
}

} // namespace pondra
