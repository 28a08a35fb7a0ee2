/*
 * Brings the databases up to the program's structure levels and then adds what they still lack.
 * run() walks targets(), reads each level from XUP and hands a file that is behind to runRoutine,
 * which calls checkBackup before it changes anything and then runStep for each level. After that
 * loop applyAdditions visits the files and stamps the complete ones; pending() compares the same
 * levels and additions without upgrading and skips stamped files. Results collect in m_result,
 * which run() clears together with m_backupDone, so one object can run again.
 */
#include "Upgrade.h"

#include "Backup.h"
#include "Database.h"
#include "DatabaseFiles.h"
#include "Texts.h"
#include "UpgradeSteps.h"
#include "UpgradeTools.h"

#include <QFileInfo>

#include <sqlite3.h>

namespace pondra {

using db::Error;

namespace {

// How a database is named in the results: its file name, or its schema on a server.
QString locationName(const QString& location)
{
    // Without a '#', lastIndexOf gives -1 and mid(0) returns the whole location.
    if (db::isServerLocation(location))
        return location.mid(location.lastIndexOf(u'#') + 1);
    return QFileInfo(location).fileName();
}

// The state of a file that its additions stamp covers, and the stamp it holds.
struct AdditionsState
{
    QByteArray now;    // empty when it cannot be read (not SQLite, no such tables)
    QByteArray stored; // empty when the file has no stamp
};

// Builds the current stamp as digest, schema version, number of reports and number of wsheets,
// joined by semicolons. A system file at schema version 42 with 12 reports and 3 wsheets ends in
// ;42;12;3, another role's file in ;42;0;0. Without a SQLite handle both fields stay empty, so the
// file counts as not stamped.
AdditionsState additionsState(db::Database& database, DbRole role)
{
    sqlite3* handle = database.sqliteHandle();
    if (!handle)
        return {};
    // One statement: the start reads this for every file.
    const char* sql = role == DbRole::System
                          ? "select schema_version, (select count(*) from reports), (select count(*) from wsheets), "
                            "(select value from _pondra_settings where name = 'upgrade additions') "
                            "from pragma_schema_version"
                          : "select schema_version, 0, 0, "
                            "(select value from _pondra_settings where name = 'upgrade additions') "
                            "from pragma_schema_version";
    sqlite3_stmt* st = nullptr;
    AdditionsState state;
    // Preparing fails when a table named in the statement does not exist; both fields then stay
    // empty, and stampAdditions writes nothing either.
    if (sqlite3_prepare_v2(handle, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
        state.now = additionsDigest() + ';' + QByteArray::number(sqlite3_column_int64(st, 0)) + ';'
                    + QByteArray::number(sqlite3_column_int64(st, 1)) + ';'
                    + QByteArray::number(sqlite3_column_int64(st, 2));
        // The text belongs to the statement and is gone after the finalize below, so it is copied
        // here. A file without the row yields a null pointer, which becomes an empty array.
        state.stored = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
    }
    sqlite3_finalize(st);
    return state;
}

bool additionsStamped(db::Database& database, DbRole role)
{
    const AdditionsState state = additionsState(database, role);
    // The test for empty comes first because two empty values would compare as equal and pass an
    // unreadable file as complete.
    return !state.now.isEmpty() && state.now == state.stored;
}

// Records that the file's additions are complete. A file that cannot take it
// (read-only, busy) is only checked in full again at the next start.
void stampAdditions(db::Database& database, DbRole role)
{
    // The state is read afresh, since added columns and indexes change the schema version and
    // added rows the counts. Storing the stamp is a plain row change that leaves the schema
    // version alone, so the stamp still matches afterwards.
    const AdditionsState state = additionsState(database, role);
    if (state.now.isEmpty() || state.now == state.stored)
        return;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(database.sqliteHandle(),
                           "insert or replace into _pondra_settings(name, value) values('upgrade additions', ?)", -1,
                           &st, nullptr)
        == SQLITE_OK) {
        sqlite3_bind_text(st, 1, state.now.constData(), int(state.now.size()), SQLITE_TRANSIENT);
        sqlite3_step(st);
    }
    // Finalizing a null statement does nothing, so this also holds when preparing failed.
    sqlite3_finalize(st);
}

} // namespace

// What run() and pending() need to know of one database; both walk the same list, so they judge a
// file by the same level.
struct DatabaseUpgrade::Target
{
    DbRole role;
    const char* name;  // database name of the export files
    const char* label; // shown when XUP is missing
    int level;         // the program's
    const QList<UpgradeStep>& (*steps)();
    bool everyStep;    // print forms: a failed step does not stop the following ones
};

// Looks at the same four sources as problems(), and the two must stay in step: a failure tested in
// only one of them would give a failed result without a text, or the reverse. An Error converts to
// true when it is set.
bool UpgradeResult::ok() const
{
    if (!backupFailure.isEmpty() || openError)
        return false;
    for (const UpgradeStepResult& s : steps) {
        if (!s.ok())
            return false;
    }
    for (const UpgradeAddition& a : additions) {
        if (a.error)
            return false;
    }
    return true;
}

QString UpgradeResult::problems() const
{
    QStringList out;
    if (!backupFailure.isEmpty())
        out << tx(5570) + u'\n' + backupFailure;
    if (openError)
        out << tx(5573) + u'\n' + openError.description;
    // Each description is appended after arg() has run, so a % sign in it is not taken for a
    // placeholder.
    for (const UpgradeStepResult& s : steps) {
        if (!s.ok())
            out << tx(5571).arg(s.file, s.step) + u'\n' + s.error.description;
    }
    for (const UpgradeAddition& a : additions) {
        if (a.error)
            out << tx(5572).arg(a.index, a.table, a.file) + u'\n' + a.error.description;
    }
    return out.join(QStringLiteral("\n\n"));
}

QString describeStep(const UpgradeStepResult& step)
{
    return QStringLiteral("%1 %2 %3 -> %4 %5")
        .arg(step.file, step.step)
        .arg(step.from)
        .arg(step.from + 1)
        .arg(step.ok() ? QStringLiteral("ok") : QStringLiteral("failed: ") + step.error.description);
}

QString describeAddition(const UpgradeAddition& addition)
{
    const QString outcome =
        addition.error.ok() ? QStringLiteral("added") : QStringLiteral("failed: ") + addition.error.description;
    if (addition.index.isEmpty()) // a whole table
        return QStringLiteral("%1 table %2 %3").arg(addition.file, addition.table, outcome);
    // The text in what wins over the column flag; with neither set, the addition is an index.
    const QString what = !addition.what.isEmpty() ? addition.what
                         : addition.column        ? QStringLiteral("column")
                                                  : QStringLiteral("index");
    return QStringLiteral("%1 %2 %3 on %4 %5").arg(addition.file, what, addition.index, addition.table, outcome);
}

// On failure *level is left untouched, so callers set it to a start value first.
Error readLevel(db::Database& database, int* level)
{
    Error e;
    auto rs = database.openRecordset(QStringLiteral("XUP"), db::RecordsetType::Snapshot, &e);
    if (!rs)
        return e;
    *level = rs->eof() ? 0 : int(rs->number(QStringLiteral("Version")));
    return {};
}

DatabaseUpgrade::DatabaseUpgrade(DatabaseFiles& files, const QString& programFolder)
    : m_files(files), m_programFolder(programFolder)
{
    // The lambda keeps this, which is sound because the class cannot be copied. setBackupAction
    // replaces it.
    m_backup = [this] { return datedBackup(); };
}

void DatabaseUpgrade::label(const QString& text) const
{
    if (m_label)
        m_label(text);
}

// Besides returning the failure text it has backUpDated fill m_result.backupFolder, which
// checkBackup then passes to the backup handler. An action set from outside leaves that folder
// empty.
QString DatabaseUpgrade::datedBackup()
{
    BackupSources sources;
    for (DbRole role : {DbRole::System, DbRole::MasterData, DbRole::Documents, DbRole::PrintForms})
        sources.paths << m_files.path(role);
    const BackupResult result = backUpDated(sources, m_programFolder, QDateTime::currentDateTime(), &m_result.backupFolder,
                                            [this](const QString& file) { label(file); });
    if (result.ok())
        return {};
    return result.failures().join(u'\n');
}

// The backup runs once per run, before the first change.
bool DatabaseUpgrade::checkBackup()
{
    // Later calls repeat the outcome of the first one, so a failed backup is not tried again
    // within the run.
    if (m_backupDone)
        return m_result.backupFailure.isEmpty();
    m_backupDone = true;
    ++m_result.backups;
    // An empty failure text means success, so a run whose action was set to null counts as backed
    // up.
    m_result.backupFailure = m_backup ? m_backup() : QString();
    if (m_onBackup)
        m_onBackup(m_result.backupFolder, m_result.backupFailure);
    return m_result.backupFailure.isEmpty();
}

// Runs one step and records its outcome. A step that starts from 24 writes level 25 in the same
// transaction, so the level cannot get ahead of the structure.
bool DatabaseUpgrade::runStep(const Target& target, db::Database& database, int stepIndex)
{
    const UpgradeStep& step = target.steps().at(stepIndex);
    label(QString::fromLatin1(step.name));
    UpgradeContext context;
    context.files = &m_files;
    context.programFolder = m_programFolder;
    context.programName = m_programName;
    context.progress = m_progress;
    Error e = database.beginTransaction();
    // If the transaction does not begin, the step is left out and there is nothing to roll back;
    // the error still reaches the result below.
    if (e.ok()) {
        e = step.run(context, database);
        if (e.ok())
            e = writeLevel(database, step.from + 1);
        if (e.ok())
            e = database.commit();
        if (e) // the step, its level or the commit failed: the file stays as it was
            database.rollback();
    }
    // Sent after a failure too, so that a bar shown by the step does not stay visible.
    if (m_progress)
        m_progress(-1);
    UpgradeStepResult result{QString::fromLatin1(target.name), locationName(m_files.path(target.role)),
                             QString::fromLatin1(step.name), step.from, e};
    m_result.steps << result;
    if (m_onStep)
        m_onStep(result);
    return e.ok();
}

// Takes one file from level towards the program's. Only a failed backup returns false and stops
// the run for the remaining databases; a failed step is kept in m_result, and the next database
// still gets its turn.
bool DatabaseUpgrade::runRoutine(const Target& target, db::Database& database, bool levelMissing, int level)
{
    if (!checkBackup())
        return false;
    const QList<UpgradeStep>& steps = target.steps();
    // A documents file without XUP only gets level 1 here. Its steps wait for the next run, which
    // then reads 1 from the table.
    if (target.role == DbRole::Documents && levelMissing) {
        writeLevel(database, 1); // a failure shows again at the next start
        return true;
    }
    // Level 0 comes from an XUP without rows or from master data without the table; no step is run
    // from there.
    if (level <= 0)
        return true;
    // Relies on the steps being sorted by from. At level 27, a step from 26 is skipped, the one
    // from 27 runs and raises level to 28, and the one from 28 follows.
    for (int i = 0; i < steps.size(); ++i) {
        if (steps.at(i).from < level)
            continue;
        // A gap in the list ends the routine, since a step expects the structure its predecessor
        // left. With everyStep set the gap is passed over.
        if (!target.everyStep && steps.at(i).from != level)
            break; // no step for this level
        const bool ok = runStep(target, database, i);
        if (!ok && !target.everyStep)
            break;
        ++level;
    }
    return true;
}

// The order is the order of the upgrade. The steps are held as functions, so a list is fetched
// only when its database needs it.
const QList<DatabaseUpgrade::Target>& DatabaseUpgrade::targets()
{
    static const QList<Target> list = {
        {DbRole::MasterData, "DB2", "Update DB2", MasterDataLevel, masterDataSteps, false},
        {DbRole::Documents, "DB3", "Update DB3", DocumentsLevel, documentSteps, false},
        {DbRole::PrintForms, "DB4", "Update DB4", PrintFormsLevel, printFormSteps, true},
    };
    return list;
}

UpgradeResult DatabaseUpgrade::run()
{
    m_result = {};
    m_backupDone = false;
    for (const Target& target : targets()) {
        Error e;
        db::Database* database = m_files.connection(target.role, &e);
        // A database that does not open ends the loop, and those after it are not upgraded in this
        // run.
        if (!database) {
            m_result.openError = e;
            break;
        }
        int level = 0;
        e = readLevel(*database, &level);
        // These two codes are reported as an open error. A different error from readLevel is taken
        // to mean that XUP is missing, and the file goes to runRoutine with levelMissing set.
        if (e.number == db::ErrorCode::ObjectNotAvailable || e.number == db::ErrorCode::ObjectInvalid) {
            m_result.openError = e;
            break;
        }
        bool goOn = true;
        if (e) {
            label(QString::fromLatin1(target.label));
            // Print forms without XUP start at level 1 and run their steps at once, while the
            // other two start at 0 and are handled by the early returns in runRoutine.
            goOn = runRoutine(target, *database, true, target.role == DbRole::PrintForms ? 1 : 0);
        } else if (level < target.level) {
            // Reached only below the program's level; a file at that level or above it gets no
            // steps.
            goOn = runRoutine(target, *database, false, level);
        }
        if (!goOn)
            break;
    }
    applyAdditions();
    m_files.close(DbRole::PrintForms);
    return m_result;
}

// Calls visit for each file that is there and opens, and stops as soon as visit returns false.
// Files that are absent or do not open are passed over without an error.
template <typename F>
void DatabaseUpgrade::forEachAdditionFile(F visit)
{
    static const std::pair<DbRole, const char*> files[] = {
        {DbRole::System, "DB1"}, {DbRole::MasterData, "DB2"}, {DbRole::Documents, "DB3"}, {DbRole::PrintForms, "DB4"}};
    for (const auto& [role, name] : files) {
        const QString location = m_files.path(role);
        // A server database is there when it opens; a file must exist (opening would not make it).
        if (location.isEmpty() || (!db::isServerLocation(location) && !QFileInfo::exists(location)))
            continue;
        db::Database* database = m_files.connection(role);
        if (!database)
            continue;
        if (!visit(role, QString::fromLatin1(name), location, *database))
            return;
    }
}

void DatabaseUpgrade::applyAdditions()
{
    forEachAdditionFile([this](DbRole role, const QString& name, const QString& location, db::Database& database) {
        // Taken from the role and not from the file's path, so a file the user has renamed still
        // finds its built-in schema.
        const QString base = QFileInfo(dbFileName(role)).completeBaseName();
        // Columns come before indexes, because addMissingIndexes only considers columns the file
        // has; the other way round, an index on a new column would have to wait for another run.
        QList<UpgradeAddition> additions = addLaterColumns(database, base, name);
        additions += addMissingIndexes(database, base, name);
        if (role == DbRole::System)
            additions += addMissingSeedRows(database, name) + addLaterCatalogueRows(database, name);
        if (role == DbRole::Documents)
            additions += addAuditTrail(database, name);
        if (role == DbRole::PrintForms || role == DbRole::System)
            additions += addLaterSlipFields(database, role, name);
        // One failed addition keeps the stamp away, so the file is examined in full again. No
        // additions at all count as complete.
        bool complete = true;
        for (UpgradeAddition a : additions) {
            a.file = locationName(location);
            complete = complete && a.error.ok();
            m_result.additions << a;
            if (m_onAddition)
                m_onAddition(a);
        }
        if (complete)
            stampAdditions(database, role);
        return true;
    });
}

bool DatabaseUpgrade::pending()
{
    // Levels are compared first; the additions matter only when no file is behind, and the first
    // finding ends the search.
    bool found = false;
    for (const Target& target : targets()) {
        db::Database* database = m_files.connection(target.role);
        int level = 0;
        // The null test has to come before readLevel uses the connection. An error from readLevel
        // counts as pending, since run() would act on it or report it.
        if (!database || readLevel(*database, &level) || level < target.level) {
            found = true;
            break;
        }
    }
    if (!found) {
        forEachAdditionFile([&found](DbRole role, const QString&, const QString&, db::Database& database) {
            // Returning true moves on to the next file, so a stamped file costs one statement
            // instead of the checks below.
            if (additionsStamped(database, role))
                return true;
            found = laterColumnsMissing(database, QFileInfo(dbFileName(role)).completeBaseName())
                    || indexesMissing(database, QFileInfo(dbFileName(role)).completeBaseName())
                    || (role == DbRole::System && (seedRowsMissing(database) || laterCatalogueRowsMissing(database)))
                    || (role == DbRole::Documents && auditTrailMissing(database))
                    || laterSlipFieldsMissing(database, role);
            // Nothing is missing, so the stamp is written here as well; otherwise a file that
            // never needed an addition would be checked in full at each start.
            if (!found)
                stampAdditions(database, role);
            return !found;
        });
    }
    // As after run(): the print forms are opened when a print needs them.
    m_files.close(DbRole::PrintForms);
    return found;
}

} // namespace pondra
