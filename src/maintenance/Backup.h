#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace pondra {

enum class DbRole;
struct WorkstationConfig;

// The database files a backup copies, in the order they are copied: system,
// master data, documents, print forms. A path that is empty or "?" is skipped.
struct BackupSources
{
    QStringList paths;
    // The role of each path where known (the workstation's files): each copy
    // must then be a sound file of its role; a path without one must be a
    // sound SQLite file only.
    QList<DbRole> roles;

    std::optional<DbRole> roleAt(qsizetype index) const;

    // The four files of the workstation configuration (Database/System, Data,
    // Belege, Form).
    static BackupSources fromConfig(const WorkstationConfig& config);
};

// What happened to one source file.
struct BackupFileResult
{
    QString source;  // path as configured
    QString target;  // path of the copy (file name of the source in the target folder)
    bool ok = false;
    QString reason;  // why the copy failed; empty when ok
};

struct BackupResult
{
    std::vector<BackupFileResult> files; // one entry per copied or failed source, in order
    QString folderError;                 // the target folder could not be made

    // Every file copied and checked.
    bool ok() const;
    // "file: reason" lines of the failed copies.
    QStringList failures() const;
};

// Called with the file name (the part after the last "/" or "\") before each copy.
using BackupProgress = std::function<void(const QString& fileName)>;

// The file name of a configured path: the part after the last "/" or "\".
QString databaseFileName(const QString& path);

// Copies one database consistently into targetPath while other programs keep
// writing it: the engine's online backup into "<targetPath>.part", checked,
// then renamed to targetPath (replacing a file of that name). The source must
// be a sound database file of role first (databaseFileProblems): an empty or
// foreign file is refused, never copied as an empty database. False with
// *reason when anything fails; targetPath is then left as it was.
bool copyDatabaseFile(const QString& sourcePath, const QString& targetPath, QString* reason,
                      std::optional<DbRole> role = std::nullopt);

// "<programFolder>/Backup/yyyymmdd-hhmmss" for the given time.
QString datedBackupFolder(const QString& programFolder, const QDateTime& when);

// Makes a new dated folder: datedBackupFolder, or with "-2", "-3", ...
// appended when a backup of the same second has that name already, so no
// backup ever writes into another's folder. Empty when none can be made.
QString makeDatedBackupFolder(const QString& programFolder, const QDateTime& when);

// Copies every source into targetFolder (created when missing), keeping the
// file names and replacing files of the same name. Each database is copied
// consistently while other programs keep writing it: the copy goes to a
// temporary name beside the target, is checked, and only then takes the
// file's name. A failed copy is reported in the result; the others are still
// copied.
BackupResult backUpDatabases(const BackupSources& sources, const QString& targetFolder,
                             const BackupProgress& progress = {});

// The dated backup: "Backup" in the program folder, a new folder each time
// (makeDatedBackupFolder). *folder receives the folder used.
BackupResult backUpDated(const BackupSources& sources, const QString& programFolder,
                         const QDateTime& when = QDateTime::currentDateTime(), QString* folder = nullptr,
                         const BackupProgress& progress = {});

// The transfer target: "Backup-Pondra" inside the chosen folder, with the
// program's command-line argument (every "|" read as a folder separator)
// appended directly to it.
QString transferBackupFolder(const QString& chosenFolder, const QString& argument);

// The program's command-line argument for the transfer target: the first
// argument (program name left out) that is not one of the program's own
// "--" options or the file named after "--script"; empty when there is none.
QString transferArgument(const QStringList& arguments);

// Creates the transfer target: "Backup-Pondra" and, with an argument, only the
// last folder of the path; a missing folder between them makes the copies fail.
void prepareTransferFolder(const QString& chosenFolder, const QString& argument);

// The transfer backup into the prepared target; nothing is created beyond
// what prepareTransferFolder makes, so with a missing folder between them
// every file is reported as not copied.
BackupResult backUpTransfer(const BackupSources& sources, const QString& chosenFolder, const QString& argument,
                            const BackupProgress& progress = {});

} // namespace pondra
