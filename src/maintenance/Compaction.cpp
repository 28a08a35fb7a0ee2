#include "Compaction.h"

#include "BackupSqlite.h"
#include "DatabaseFiles.h"
#include "UserLockFile.h"

#include <QDir>
#include <QFileInfo>
#include <sqlite3.h>

namespace pondra {

struct ExclusiveDatabase::Connection
{
    sqlitefile::Handle handle;
};

ExclusiveDatabase::ExclusiveDatabase() = default;

ExclusiveDatabase::~ExclusiveDatabase()
{
    release();
}

bool ExclusiveDatabase::held() const
{
    return m_db && m_db->handle.get();
}

sqlite3* ExclusiveDatabase::handle() const
{
    return m_db ? m_db->handle.get() : nullptr;
}

bool ExclusiveDatabase::acquire(const QString& path, QString* reason)
{
    // Drops the lock of an earlier acquire, so one object holds at most one file.
    release();
    m_inUse = false;
    auto db = std::make_unique<Connection>();
    // No waiting: a program that has the file open holds its lock for as long
    // as it runs.
    if (!db->handle.openExisting(path, 0, reason))
        return false;
    // Must precede the first read: in this mode the engine keeps the locks it takes when a
    // transaction ends, so the lock outlives the COMMIT below.
    if (!db->handle.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"), reason))
        return false;
    // The first read takes the lock. A file in rollback-journal mode gives the
    // write lock only to a writer: take it too, so nobody writes while it is held.
    QStringList rows;
    if (!db->handle.rows(QStringLiteral("SELECT count(*) FROM sqlite_master"), &rows, reason) ||
        !db->handle.exec(QStringLiteral("BEGIN EXCLUSIVE; COMMIT"), reason)) {
        // The low byte is the primary code: the extended SQLITE_BUSY_RECOVERY (261) becomes
        // SQLITE_BUSY (5). Other errors leave inUse() false, which compactDatabaseFile turns into
        // Failed.
        const int code = sqlite3_errcode(db->handle.get()) & 0xff;
        m_inUse = code == SQLITE_BUSY || code == SQLITE_LOCKED;
        if (m_inUse) {
            *reason = QStringLiteral("open in another program");
            const QStringList users = UserLockFile::connectedUsers(UserLockFile::lockPathFor(path));
            if (!users.isEmpty())
                *reason += QStringLiteral(" (connected: %1)").arg(users.join(QStringLiteral(", ")));
        }
        return false;
    }
    // Stored only once both lock steps succeeded; on the earlier returns the local connection
    // closes and gives up whatever it had locked.
    m_db = std::move(db);
    m_path = path;
    return true;
}

bool ExclusiveDatabase::replaceWith(const QString& workFile, QString* reason)
{
    if (!held()) {
        *reason = QStringLiteral("file not held");
        return false;
    }
    sqlitefile::Handle work;
    if (!work.openExisting(workFile, 10000, reason))
        return false;
    // The content is copied into the held file itself, never a new file put in
    // its place: owner, group and mode stay, and a program that opened the file
    // meanwhile (and waits for the lock) goes on with the new content instead
    // of a deleted file. The rollback journal of the copy makes it all or
    // nothing when the machine stops midway. Folding the log first leaves no
    // log of the old content beside the new one.
    QStringList mode;
    if (!m_db->handle.rows(QStringLiteral("PRAGMA journal_mode=DELETE"), &mode, reason))
        return false;
    if (mode != QStringList{QStringLiteral("delete")}) {
        *reason = QStringLiteral("the write-ahead log cannot be closed");
        return false;
    }
    const bool copied = sqlitefile::backupInto(work.get(), m_db->handle.get(), reason);
    QStringList back;
    QString walReason;
    // Every program keeps the files in write-ahead-log mode, also after a failed copy.
    if (!m_db->handle.rows(QStringLiteral("PRAGMA journal_mode=WAL"), &back, &walReason) && copied) {
        *reason = walReason;
        return false;
    }
    if (!copied)
        return false;
    work.close();
    sqlitefile::removeWithJournals(workFile);
    return true;
}

void ExclusiveDatabase::release()
{
    m_db.reset();
    m_path.clear();
}

QString compactionWorkFile(const QString& databasePath)
{
    const QFileInfo info(databasePath);
    const QString name = info.fileName();
    const qsizetype dot = name.indexOf(u'.');
    // Names with the same first part share a work file (a.b.db and a.c.db both give a.tmp), so
    // such files must be compacted one after the other.
    const QString stem = dot < 0 ? name : name.left(dot);
    return info.dir().filePath(stem + QStringLiteral(".tmp"));
}

namespace {

// VACUUM INTO refuses a target that already has content and cannot run inside a transaction: the
// caller deletes the old work file first, and acquire has already committed.
bool vacuumInto(sqlite3* db, const QString& target, QString* reason)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "VACUUM INTO ?1", -1, &stmt, nullptr) != SQLITE_OK) {
        *reason = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    const QByteArray name = target.toUtf8();
    sqlite3_bind_text(stmt, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
        *reason = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    return true;
}

bool checkWorkFile(const QString& work, QString* reason)
{
    sqlitefile::Handle db;
    if (!db.openExisting(work, 10000, reason))
        return false;
    const QStringList problems = sqlitefile::checkProblems(db, false, reason);
    if (problems.isEmpty())
        return true;
    *reason = problems.join(QStringLiteral("; "));
    return false;
}

} // namespace

CompactionResult compactDatabaseFile(const QString& path)
{
    CompactionResult result;
    result.sizeBefore = QFileInfo(path).size();
    ExclusiveDatabase file;
    if (!file.acquire(path, &result.reason)) {
        result.outcome = file.inUse() ? CompactionResult::InUse : CompactionResult::Failed;
        return result;
    }
    const QString work = compactionWorkFile(path);
    sqlitefile::removeWithJournals(work);
    if (!vacuumInto(file.handle(), work, &result.reason) || !checkWorkFile(work, &result.reason) ||
        !file.replaceWith(work, &result.reason))
        return result;
    file.release();
    result.sizeAfter = QFileInfo(path).size();
    result.outcome = CompactionResult::Compacted;
    return result;
}

WorkingDatabasesCompaction compactWorkingDatabases(DatabaseFiles& files,
                                                   const std::function<void(const QString&)>& status)
{
    const auto say = [&status](const char* text) {
        if (status)
            status(QString::fromLatin1(text));
    };
    // An open connection of this program would itself make acquire report the file as in use. Both
    // are reopened below whatever the two results are.
    files.close(DbRole::MasterData);
    files.close(DbRole::Documents);
    WorkingDatabasesCompaction done;
    say("Packing DBData...");
    done.masterData = compactDatabaseFile(files.path(DbRole::MasterData));
    say("Packing DBBeleg.....");
    done.documents = compactDatabaseFile(files.path(DbRole::Documents));
    files.connection(DbRole::MasterData);
    files.connection(DbRole::Documents);
    return done;
}

} // namespace pondra
