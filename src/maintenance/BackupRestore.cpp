/*
 * Puts a set of database copies back in stages: match copies to targets, check them, lock the
 * targets, save their present content, then overwrite. The stages share one list of Pending
 * entries, which carries the locks from prepare to the last loop, and one RestoreResult, whose
 * errors decide whether the next stage starts. Within a stage the loops go on after a failure, so
 * one run names every file at fault. An early return destroys the list and so drops the locks.
 */
#include "BackupRestore.h"

#include "BackupSqlite.h"
#include "Compaction.h"
#include "IntegrityCheck.h"

#include <QDir>
#include <QFileInfo>

#include <memory>
#include <optional>

namespace pondra {

namespace {

struct Pending
{
    QString target;
    QString copy; // in the backup folder
    std::optional<DbRole> role;
    // A pointer because the lock object can be neither copied nor moved, while the vector moves
    // its entries. Null later means that there is no old file to save or overwrite.
    std::unique_ptr<ExclusiveDatabase> held; // when the target exists
};

QString line(const QString& path, const QString& reason)
{
    return QStringLiteral("%1: %2").arg(databaseFileName(path), reason);
}

// A backup stopped midway leaves the file it was copying as "<name>.part".
void findUnfinishedCopies(const QString& backupFolder, RestoreResult& result)
{
    // The second pattern catches journals of a partial copy, such as "a.db.part-wal".
    const QStringList unfinished =
        QDir(backupFolder).entryList({QStringLiteral("*.part"), QStringLiteral("*.part-*")}, QDir::Files);
    for (const QString& name : unfinished)
        result.errors << line(name,
                              QStringLiteral("left by an interrupted backup; the backup is incomplete"));
}

// Every copy of the backup sound; the files they replace held.
bool prepare(std::vector<Pending>& pending, RestoreResult& result)
{
    for (Pending& p : pending) {
        const QStringList problems = databaseFileProblems(p.copy, p.role);
        if (!problems.isEmpty())
            result.errors << line(p.copy, QStringLiteral("not a sound database file: ") +
                                              problems.join(QStringLiteral("; ")));
    }
    // No lock is taken until every copy has passed, so a bad backup never disturbs programs using
    // the targets.
    if (!result.errors.isEmpty())
        return false;
    for (Pending& p : pending) {
        if (!QFileInfo::exists(p.target))
            continue;
        p.held = std::make_unique<ExclusiveDatabase>();
        QString reason;
        if (!p.held->acquire(p.target, &reason))
            result.errors << line(p.target, reason);
    }
    return result.errors.isEmpty();
}

} // namespace

RestoreResult restoreDatabases(const BackupSources& targets, const QString& backupFolder,
                               const QString& programFolder, const QDateTime& now)
{
    RestoreResult result;
    if (!QFileInfo(backupFolder).isDir()) {
        result.errors << QStringLiteral("%1: no such folder").arg(backupFolder);
        return result;
    }
    findUnfinishedCopies(backupFolder, result);
    std::vector<Pending> pending;
    for (qsizetype i = 0; i < targets.paths.size(); ++i) {
        const QString& target = targets.paths[i];
        const QString copy = QDir(backupFolder).filePath(databaseFileName(target));
        // Files of different backups never make one set: a missing copy refuses the restore.
        if (QFileInfo::exists(copy))
            pending.push_back({target, copy, targets.roleAt(i), nullptr});
        else
            result.errors << line(copy, QStringLiteral("missing from the backup; the backup is incomplete"));
    }
    if (pending.empty() && result.errors.isEmpty())
        result.errors << QStringLiteral("%1: no database file to restore").arg(backupFolder);
    // prepare runs only with an empty error list; it relies on that, since it judges its own
    // success by the same list.
    if (!result.errors.isEmpty() || !prepare(pending, result))
        return result;

    result.safetyFolder = makeDatedBackupFolder(programFolder, now);
    if (result.safetyFolder.isEmpty()) {
        result.errors
            << QStringLiteral("%1: cannot create the folder").arg(datedBackupFolder(programFolder, now));
        return result;
    }
    for (Pending& p : pending) {
        QString reason;
        // The safety copy reads through the connection that holds the lock; a second connection
        // would be shut out by it.
        if (p.held && !sqlitefile::copyVerified(p.held->handle(), QDir(result.safetyFolder).filePath(
                                                    databaseFileName(p.target)), &reason))
            result.errors << line(p.target, QStringLiteral("safety backup failed: ") + reason);
    }
    if (!result.errors.isEmpty())
        return result;

    for (Pending& p : pending) {
        QString reason;
        const QString work = compactionWorkFile(p.target);
        sqlitefile::removeWithJournals(work);
        // Both ways of replacing below use up the file they are given, so they get a work copy and
        // the backup itself stays intact. It lies in the target's folder, so the rename stays on
        // one volume.
        bool ok = copyDatabaseFile(p.copy, work, &reason);
        if (ok && p.held)
            ok = p.held->replaceWith(work, &reason);
        else if (ok)
            ok = sqlitefile::replaceFile(work, p.target, &reason);
        if (ok)
            result.restored << p.target;
        else
            result.errors << line(p.target, reason);
        // Each file is freed as soon as its turn is over, not after the whole set.
        if (p.held)
            p.held->release();
    }
    return result;
}

} // namespace pondra
