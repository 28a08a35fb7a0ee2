#pragma once

#include "Backup.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

namespace pondra {

struct RestoreResult
{
    QString safetyFolder;  // where the replaced files were backed up first
    QStringList restored;  // target paths given the backup's content
    QStringList errors;    // "file: reason"; with any error nothing was restored
    bool ok() const { return errors.isEmpty() && !restored.isEmpty(); }
};

// Copies the database files of backupFolder back over the configured files of
// the same name. The folder is checked first: a copy of every target, each a
// sound database file of its role (databaseFileProblems), and no ".part" file
// an interrupted backup left; anything else refuses the whole restore before
// any file changes. Then every file to be replaced
// is held so that no program has it open, backed up into a dated folder of
// programFolder, and only then replaced. A file open in another program, a
// faulty copy or a failed safety backup refuses the whole restore and leaves
// every file as it was.
RestoreResult restoreDatabases(const BackupSources& targets, const QString& backupFolder,
                               const QString& programFolder, const QDateTime& now = QDateTime::currentDateTime());

} // namespace pondra
