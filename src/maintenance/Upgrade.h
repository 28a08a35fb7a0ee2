#pragma once

#include "DbError.h"

#include <QList>
#include <QString>
#include <functional>

namespace pondra {

enum class DbRole; // DatabaseFiles.h

class DatabaseFiles;
namespace db {
class Database;
}

// Structure levels this program works with.
constexpr int MasterDataLevel = 29;
constexpr int DocumentsLevel = 33;
constexpr int PrintFormsLevel = 7;

struct UpgradeStepResult
{
    QString database; // "DB2" master data, "DB3" documents, "DB4" print forms
    QString file;     // the database file's name
    QString step;     // UpdateFZG, ...
    int from = 0;
    db::Error error;  // the step and its level are undone when set
    bool ok() const { return error.ok(); }
};

// An index of the program's schema that a file made by an older version lacked
// (or, with column set, a column: index then names the column).
struct UpgradeAddition
{
    QString database; // "DB1" .. "DB4"
    QString file;
    QString table;
    QString index;
    db::Error error;
    bool column = false;
    QString what = QString(); // "row" for rows of seed tables; empty: column, index, or the table itself
};

struct UpgradeResult
{
    QList<UpgradeStepResult> steps;
    QList<UpgradeAddition> additions;
    int backups = 0;
    QString backupFolder; // of the dated backup
    // The backup before the first change failed: no step ran.
    QString backupFailure;
    // A database file could not be opened; the check ended there.
    db::Error openError;

    bool ok() const;
    // What went wrong, for the user: one paragraph per failure; empty when ok().
    QString problems() const;
};

// The database upgrade at start: for master data, documents and print forms
// (in that order) the level in XUP is compared with the program's; a file
// below it is backed up (all database files, once per run) and brought up step
// by step. Each step runs in one transaction together with writing its level,
// so a failed or interrupted step leaves the file as it was and is tried again
// at the next start. Afterwards every file gets the indexes of the program's
// schema it lacks.
class DatabaseUpgrade
{
public:
    // Returns the failure text; empty when every file was copied.
    using BackupAction = std::function<QString()>;

    DatabaseUpgrade(DatabaseFiles& files, const QString& programFolder);
    DatabaseUpgrade(const DatabaseUpgrade&) = delete;
    DatabaseUpgrade& operator=(const DatabaseUpgrade&) = delete;

    // Default: the dated backup of the system, master-data, documents and
    // print-form files into Backup/ of the program folder.
    void setBackupAction(BackupAction action) { m_backup = std::move(action); }
    void setProgramName(const QString& name) { m_programName = name; }
    // The window's label: "Update DB2" for a file without XUP, each step's name,
    // each file the backup copies.
    void setLabelHandler(std::function<void(const QString&)> handler) { m_label = std::move(handler); }
    // 0..100 while an export file is written; -1 hides the bar.
    void setProgressHandler(std::function<void(int)> handler) { m_progress = std::move(handler); }
    // After each step and each index added.
    void setStepHandler(std::function<void(const UpgradeStepResult&)> handler) { m_onStep = std::move(handler); }
    void setAdditionHandler(std::function<void(const UpgradeAddition&)> handler) { m_onAddition = std::move(handler); }
    // After the backup, with its folder and the failure text (empty when every file was copied).
    void setBackupHandler(std::function<void(const QString& folder, const QString& failure)> handler)
    {
        m_onBackup = std::move(handler);
    }

    UpgradeResult run();
    // Whether run() would change or report anything: a file below its level or
    // without one, a missing index or seed form, a file that does not open.
    // The program asks it while the start window waits. It changes no table
    // of the user's; a file found complete gets the additions stamp (see
    // additionsDigest), so the next start skips the full check of that file.
    bool pending();

private:
    struct Target;
    static const QList<Target>& targets();
    // false when the upgrade has to stop (the backup failed).
    bool runRoutine(const Target& target, db::Database& database, bool levelMissing, int level);
    bool runStep(const Target& target, db::Database& database, int stepIndex);
    bool checkBackup();
    QString datedBackup();
    void label(const QString& text) const;
    void applyAdditions();
    // The files run() adds indexes to, with their connections; DB1 first.
    template <typename F>
    void forEachAdditionFile(F visit);

    DatabaseFiles& m_files;
    QString m_programFolder;
    QString m_programName = QStringLiteral("Pondra");
    BackupAction m_backup;
    std::function<void(const QString&)> m_label;
    std::function<void(int)> m_progress;
    std::function<void(const UpgradeStepResult&)> m_onStep;
    std::function<void(const UpgradeAddition&)> m_onAddition;
    std::function<void(const QString&, const QString&)> m_onBackup;
    UpgradeResult m_result;
    bool m_backupDone = false;
};

// The level in XUP; 0 when the table has no row.
db::Error readLevel(db::Database& database, int* level);

// Creates the indexes that the built-in schema of baseName ("PondraBel", ...)
// declares and the file lacks, on tables and columns the file has. An index
// counts as there when one of the same name or on the same columns exists.
QList<UpgradeAddition> addMissingIndexes(db::Database& database, const QString& baseName, const QString& label);
// Whether addMissingIndexes would add anything (it reads only).
bool indexesMissing(db::Database& database, const QString& baseName);
// Adds the columns the built-in schema of baseName gained after files were
// made (FZG.TaraDatum) to a file whose table lacks them.
QList<UpgradeAddition> addLaterColumns(db::Database& database, const QString& baseName, const QString& label);
// Whether addLaterColumns would add anything (it reads only).
bool laterColumnsMissing(db::Database& database, const QString& baseName);

// The audit trail's tables in a documents file that lacks them; the
// weighings already there get their first entry ("adopt").
QList<UpgradeAddition> addAuditTrail(db::Database& documents, const QString& label);
// Whether addAuditTrail would add anything (it reads only).
bool auditTrailMissing(db::Database& documents);

// Lines of the admin command's output: "PondraSta.db UpdateFZG 24 -> 25 ok",
// "PondraBel.db index Gewicht on WIE added".
QString describeStep(const UpgradeStepResult& step);
QString describeAddition(const UpgradeAddition& addition);
// Report forms and spreadsheet layouts of the program that the system file
// lacks (by form type and number, by evaluation key), with their fields.
QList<UpgradeAddition> addMissingSeedRows(db::Database& system, const QString& label);
// Whether addMissingSeedRows would add anything (it reads only).
bool seedRowsMissing(db::Database& system);
// Slip fields of later versions (software identity, camera pictures) that a
// weighing-slip form of the print-forms file (role PrintForms) or of the
// system file's template (role System) lacks: added switched off.
QList<UpgradeAddition> addLaterSlipFields(db::Database& database, DbRole role, const QString& label);
// Whether addLaterSlipFields would add anything (it reads only).
bool laterSlipFieldsMissing(db::Database& database, DbRole role);
// The field catalogue's rows of later columns (editor, lists and search know
// a column by its row) that the system file lacks.
QList<UpgradeAddition> addLaterCatalogueRows(db::Database& system, const QString& label);
// Whether addLaterCatalogueRows would add anything (it reads only).
bool laterCatalogueRowsMissing(db::Database& system);
// What this program's additions are made of (its schema and seed forms, the
// earlier seed values it replaces), as hex SHA-1. A SQLite file found
// complete records it in _pondra_settings ("upgrade additions") together with
// its schema version and, in the system file, its number of report forms and
// spreadsheet layouts; while all of these still match, the start skips the
// full check. Another program version, a changed index or table, or a deleted
// form make them differ, and the full check runs again.
QByteArray additionsDigest();

} // namespace pondra
