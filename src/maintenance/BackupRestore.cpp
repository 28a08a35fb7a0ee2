/*
 * Puts backed-up database files over the configured ones, in stages that go from checking to
 * replacing. restoreDatabases pairs each target with the copy of the same file name, prepare
 * checks the copies and holds the existing targets, then the held files are saved to a dated
 * folder and the targets are replaced one by one. An error before the replacing loop returns
 * early, and the Pending list carries the holds from prepare to that loop.
 */
#include "BackupRestore.h"

#include "BackupSqlite.h"
#include "Compaction.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

namespace pondra {

namespace {

struct Pending
{
    QString target;
    QString copy; // in the backup folder
    std::unique_ptr<ExclusiveDatabase> held; // when the target exists
};

QString line(const QString& path, const QString& reason)
{
    return QStringLiteral("%1: %2").arg(databaseFileName(path), reason);
}

// Every copy of the backup sound; the files they replace held.
bool prepare(std::vector<Pending>& pending, RestoreResult& result)
{
    for (Pending& p : pending) {
        QString reason;
        sqlitefile::Handle copy;
        if (!copy.openExisting(p.copy, 10000, &reason)) {
            result.errors << line(p.copy, reason);
            continue;
        }
        const QStringList problems = sqlitefile::checkProblems(copy, true, &reason);
        if (!problems.isEmpty())
            result.errors << line(p.copy, problems.join(QStringLiteral("; ")));
    }
    // Runs even after a faulty copy was found, so one attempt reports faulty copies and files that
    // cannot be held together.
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
    std::vector<Pending> pending;
    for (const QString& target : targets.paths) {
        const QString copy = QDir(backupFolder).filePath(databaseFileName(target));
        if (QFileInfo::exists(copy))
            pending.push_back({target, copy, nullptr});
        else
            result.skipped << target;
    }
    if (pending.empty()) {
        result.errors << QStringLiteral("%1: no database file to restore").arg(backupFolder);
        return result;
    }
    if (!prepare(pending, result))
        return result;

    result.safetyFolder = datedBackupFolder(programFolder, now);
    // The safety backup would otherwise write the current files over the very copies about to be
    // restored, since both use the same file names.
    if (QDir(result.safetyFolder).absolutePath() == QDir(backupFolder).absolutePath()) {
        result.errors << QStringLiteral("%1: the backup to restore was made this second; try again")
                             .arg(backupFolder);
        return result;
    }
    QDir().mkpath(result.safetyFolder);
    for (Pending& p : pending) {
        QString reason;
        // Reads through the handle that already holds the file instead of opening it again. A
        // target that did not exist has nothing to save.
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
        bool ok = copyDatabaseFile(p.copy, work, &reason);
        // When the copy failed, neither branch runs and its reason is the one reported. A held
        // target is replaced through its holder; a new one just receives the work file under its
        // name.
        if (ok && p.held)
            ok = p.held->replaceWith(work, &reason);
        else if (ok)
            ok = sqlitefile::replaceFile(work, p.target, &reason);
        if (ok)
            result.restored << p.target;
        else
            result.errors << line(p.target, reason);
        if (p.held)
            p.held->release();
    }
    return result;
}

} // namespace pondra
