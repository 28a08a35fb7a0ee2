#include "IntegrityCheck.h"

#include "BackupSqlite.h"
#include "WorkstationConfig.h"

#include <QFileInfo>

namespace pondra {

// Runs the engine's full check on single database files and picks, from a workstation's settings,
// which files to check.
IntegrityReport checkDatabaseIntegrity(const QString& path)
{
    IntegrityReport report;
    report.path = path;
    sqlitefile::Handle db;
    QString reason;
    if (!db.openExisting(path, 10000, &reason)) {
        // ok keeps its initial false here, so a file that cannot be opened never counts as sound.
        report.problems << reason;
        return report;
    }
    report.problems = sqlitefile::checkProblems(db, true, &reason);
    report.ok = report.problems.isEmpty();
    return report;
}

QStringList integrityCheckFiles(const WorkstationConfig& config)
{
    QStringList files;
    for (const QString& path : {config.system, config.data, config.belege, config.form}) {
        const QString p = path.trimmed();
        // Tested after trimming: " a.db " is listed as "a.db", while a blank path or one starting
        // with '?' is skipped.
        if (!p.isEmpty() && !p.startsWith(u'?'))
            files << p;
    }
    const QString reportPath = config.reportPath.trimmed();
    // The resource database is made when first needed; a missing one is no fault.
    if (!reportPath.isEmpty() && !reportPath.startsWith(u'?') && QFileInfo::exists(config.resourceDatabasePath()))
        files << config.resourceDatabasePath();
    return files;
}

} // namespace pondra
