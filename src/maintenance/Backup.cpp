/*
 * Copies the program's database files into a folder and reports the outcome file by file.
 * BackupSources holds the paths and, at the same index, their roles; copyInto() takes them one
 * after the other through copyDatabaseFile(), which checks a source before it copies it. A file
 * that fails does not stop the others: its reason goes into the BackupResult, which ok() and
 * failures() sum up. The public backup functions differ in how the target folder is named and
 * created.
 */
#include "Backup.h"

#include "BackupSqlite.h"
#include "DatabaseFiles.h"
#include "IntegrityCheck.h"
#include "WorkstationConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pondra {

namespace {

// A path that is blank or begins with a question mark counts as not set.
bool usablePath(const QString& path)
{
    const QString p = path.trimmed();
    return !p.isEmpty() && !p.startsWith(u'?');
}

} // namespace

BackupSources BackupSources::fromConfig(const WorkstationConfig& config)
{
    BackupSources sources;
    const std::pair<QString, DbRole> configured[] = {{config.system, DbRole::System},
                                                     {config.data, DbRole::MasterData},
                                                     {config.belege, DbRole::Documents},
                                                     {config.form, DbRole::PrintForms}};
    // Path and role are added together or not at all, which keeps the two lists in step: without a
    // master data path, the documents move up to index 1 in both.
    for (const auto& [path, role] : configured) {
        if (usablePath(path)) {
            sources.paths << path.trimmed();
            sources.roles << role;
        }
    }
    return sources;
}

// The list of roles may be shorter than the list of paths; a file beyond its end is checked
// without a role. The index must not be negative.
std::optional<DbRole> BackupSources::roleAt(qsizetype index) const
{
    if (index < roles.size())
        return roles[index];
    return std::nullopt;
}

// With no files and no folder error the result is a success, so a caller that needs at least one
// copy has to look at files itself.
bool BackupResult::ok() const
{
    if (!folderError.isEmpty())
        return false;
    for (const BackupFileResult& f : files)
        if (!f.ok)
            return false;
    return true;
}

// The folder's error comes first, then one line for each failed file with its bare name and the
// reason.
QStringList BackupResult::failures() const
{
    QStringList lines;
    if (!folderError.isEmpty())
        lines << folderError;
    for (const BackupFileResult& f : files)
        if (!f.ok)
            lines << QStringLiteral("%1: %2").arg(databaseFileName(f.source), f.reason);
    return lines;
}

QString databaseFileName(const QString& path)
{
    // Both separators count, whatever the platform: "C:\data\a.db" gives "a.db". Without a
    // separator both searches give -1, and mid(0) returns the whole name.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

bool copyDatabaseFile(const QString& sourcePath, const QString& targetPath, QString* reason,
                      std::optional<DbRole> role)
{
    // A backup into the database's own folder would replace the file in use.
    const QString canonical = QFileInfo(sourcePath).canonicalFilePath();
    // The canonical path follows links, so a detour to the same file is noticed too. It is empty
    // for a missing file; without the first test, a missing source and a missing target would pass
    // for the same file.
    if (!canonical.isEmpty() && canonical == QFileInfo(targetPath).canonicalFilePath()) {
        *reason = QStringLiteral("the target is the database itself");
        return false;
    }
    // Checked read-only first: opening an empty file for the copy would make it a database.
    if (const QStringList problems = databaseFileProblems(sourcePath, role); !problems.isEmpty()) {
        *reason = QStringLiteral("not a sound database file: ") + problems.join(QStringLiteral("; "));
        return false;
    }
    sqlitefile::Handle source;
    // The copy starts only if the source could be opened; otherwise the target is not touched.
    return source.openExisting(sourcePath, 10000, reason) && sqlitefile::copyVerified(source.get(), targetPath, reason);
}

// Only builds the name and creates nothing. The parts run from year to second with fixed widths,
// so the folders sort by time.
QString datedBackupFolder(const QString& programFolder, const QDateTime& when)
{
    return QDir(programFolder).filePath(QStringLiteral("Backup/") + when.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

// Creates the parent folders first, then tries the dated name itself and after it the endings -2
// to -999. The result is empty if none of them could be created.
QString makeDatedBackupFolder(const QString& programFolder, const QDateTime& when)
{
    const QString base = datedBackupFolder(programFolder, when);
    QDir().mkpath(QFileInfo(base).path());
    for (int n = 1; n < 1000; ++n) {
        const QString folder = n == 1 ? base : QStringLiteral("%1-%2").arg(base).arg(n);
        // mkdir fails on an existing folder: two backups at once never share one.
        if (QDir().mkdir(folder))
            return folder;
        // mkdir failed although nothing is in the way, for instance for lack of rights; another
        // number would not help.
        if (!QFileInfo::exists(folder))
            return {};
    }
    return {};
}

namespace {

// Without createFolder a missing target stays missing and is reported, both for the folder and for
// each file.
BackupResult copyInto(const BackupSources& sources, const QString& targetFolder, const BackupProgress& progress,
                      bool createFolder)
{
    BackupResult result;
    if (createFolder)
        QDir().mkpath(targetFolder);
    if (!QFileInfo(targetFolder).isDir()) {
        // Every copy below fails and says why; this line says where.
        result.folderError = QStringLiteral("%1: cannot create the folder").arg(targetFolder);
    }
    for (qsizetype i = 0; i < sources.paths.size(); ++i) {
        const QString& source = sources.paths[i];
        // Lists that were not built by fromConfig() may hold unset paths; these are passed over
        // without an entry in the result.
        if (!usablePath(source))
            continue;
        const QString name = databaseFileName(source);
        if (progress)
            progress(name);
        BackupFileResult file;
        file.source = source;
        file.target = QDir(targetFolder).filePath(name);
        // Asked again for each file, so a folder that disappears halfway is named as the reason
        // for the rest.
        if (!QFileInfo(targetFolder).isDir())
            file.reason = QStringLiteral("target folder missing");
        else
            file.ok = copyDatabaseFile(source, file.target, &file.reason, sources.roleAt(i));
        result.files.push_back(file);
    }
    return result;
}

} // namespace

BackupResult backUpDatabases(const BackupSources& sources, const QString& targetFolder,
                             const BackupProgress& progress)
{
    return copyInto(sources, targetFolder, progress, true);
}

BackupResult backUpDated(const BackupSources& sources, const QString& programFolder, const QDateTime& when,
                         QString* folder, const BackupProgress& progress)
{
    const QString target = makeDatedBackupFolder(programFolder, when);
    // On failure the caller still gets the name that was tried first, to show it in a message.
    if (folder)
        *folder = target.isEmpty() ? datedBackupFolder(programFolder, when) : target;
    if (target.isEmpty()) {
        BackupResult result;
        result.folderError =
            QStringLiteral("%1: cannot create the folder").arg(datedBackupFolder(programFolder, when));
        return result;
    }
    return backUpDatabases(sources, target, progress);
}

// Bars in the argument stand for slashes: "|a|b" gives "Backup-Pondra/a/b" in the chosen folder.
// No separator is added, so the argument has to bring its own at the front.
QString transferBackupFolder(const QString& chosenFolder, const QString& argument)
{
    QString target = QDir(chosenFolder).filePath(QStringLiteral("Backup-Pondra"));
    if (!argument.isEmpty())
        target += QString(argument).replace(u'|', u'/');
    return target;
}

// Returns the first argument that is not an option. The word after "--script" is that option's
// file and is skipped, or it would be taken for the folder: "--script", "t.txt", "|a" gives "|a".
QString transferArgument(const QStringList& arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--script"))
            ++i;
        else if (!arguments[i].startsWith(QLatin1String("--")))
            return arguments[i];
    }
    return {};
}

// mkdir creates one level only: for "|a|b" the folder "a" must already exist. Failures are not
// reported here; copyInto() notices the missing folder.
void prepareTransferFolder(const QString& chosenFolder, const QString& argument)
{
    QDir().mkdir(QDir(chosenFolder).filePath(QStringLiteral("Backup-Pondra")));
    if (!argument.isEmpty())
        QDir().mkdir(transferBackupFolder(chosenFolder, argument)); // only the last folder
}

BackupResult backUpTransfer(const BackupSources& sources, const QString& chosenFolder, const QString& argument,
                            const BackupProgress& progress)
{
    prepareTransferFolder(chosenFolder, argument);
    // The folder is not created a second time: mkpath would also make missing folders in between,
    // which prepareTransferFolder() does not do.
    return copyInto(sources, transferBackupFolder(chosenFolder, argument), progress, false);
}

} // namespace pondra
