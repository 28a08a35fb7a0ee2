/*
 * Wraps raw SQLite connections and builds the checked file copy on them. copyVerified ties the
 * parts together: it clears the ".part" name, fills a new database there with backupInto, runs
 * checkProblems on it and lets replaceFile move it to its final name. Failures come back as false
 * with the text in *reason, which is written only on failure, so callers must pass a valid
 * pointer. A Handle owns its connection; the functions taking a bare sqlite3* only borrow it.
 */
#include "BackupSqlite.h"

#include "SqliteFunctions.h"

#include <QFile>
#include <sqlite3.h>

#include <filesystem>
#include <system_error>

namespace pondra::sqlitefile {

namespace {

std::filesystem::path fsPath(const QString& path)
{
#ifdef Q_OS_WIN
    // Wide characters keep names that the system's narrow code page cannot express.
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

} // namespace

bool Handle::openExisting(const QString& path, int busyMilliseconds, QString* reason)
{
    return open(path, SQLITE_OPEN_READWRITE, busyMilliseconds, reason);
}

bool Handle::openReadOnly(const QString& path, int busyMilliseconds, QString* reason)
{
    return open(path, SQLITE_OPEN_READONLY, busyMilliseconds, reason);
}

// Closing first lets one Handle be reused. Success does not prove the file is a database: SQLite
// reads the content only at the first statement.
bool Handle::open(const QString& path, int flags, int busyMilliseconds, QString* reason)
{
    close();
    if (!QFile::exists(path)) {
        *reason = QStringLiteral("file not found");
        return false;
    }
    const QByteArray name = QFile::encodeName(path);
    // A failed open usually still yields a handle that carries the error, so the message is read
    // before close() discards it.
    if (sqlite3_open_v2(name.constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        *reason = lastError();
        close();
        return false;
    }
    // With 0, as ExclusiveDatabase::acquire passes, a locked file is refused at once instead of
    // waited for.
    sqlite3_busy_timeout(m_db, busyMilliseconds);
    // Indexes and views of the files use the engine's own collations and functions.
    db::registerJetFunctions(m_db);
    return true;
}

bool Handle::create(const QString& path, QString* reason)
{
    close();
    const QByteArray name = QFile::encodeName(path);
    if (sqlite3_open_v2(name.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        *reason = lastError();
        close();
        return false;
    }
    db::registerJetFunctions(m_db);
    return true;
}

void Handle::close()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

QString Handle::lastError() const
{
    if (!m_db)
        return QStringLiteral("cannot open the file");
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

// Runs several statements in one string, such as "BEGIN EXCLUSIVE; COMMIT", and stops at the first
// that fails.
bool Handle::exec(const QString& sql, QString* reason)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    *reason = message ? QString::fromUtf8(message) : lastError();
    sqlite3_free(message);
    return false;
}

// Appends to *out without clearing it, and reads column 0 only. Rows read before an error stay in
// the list.
bool Handle::rows(const QString& sql, QStringList* out, QString* reason)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        *reason = lastError();
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        out->append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
    // Finalizing comes before the error check so the statement is freed on both paths; the
    // connection keeps the error of the failed step for lastError().
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
        *reason = lastError();
        return false;
    }
    return true;
}

bool backupInto(sqlite3* source, sqlite3* dest, QString* reason)
{
    // Errors of the setup are recorded on the destination connection, hence errmsg(dest).
    sqlite3_backup* backup = sqlite3_backup_init(dest, "main", source, "main");
    if (!backup) {
        *reason = QString::fromUtf8(sqlite3_errmsg(dest));
        return false;
    }
    // All pages in one step: one read transaction, so no writer in between
    // can make the copy mix two states. Busy means a writer held the file in a
    // way readers must wait for (a checkpoint truncating the log); try again.
    int rc = SQLITE_OK;
    // 50 tries with 100 ms pauses give about five seconds, on top of any busy timeout of the
    // connections.
    for (int attempt = 0; attempt < 50; ++attempt) {
        rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            break;
        sqlite3_sleep(100);
    }
    const int finished = sqlite3_backup_finish(backup);
    // Both codes count: after a last step that was merely busy, finish still returns SQLITE_OK,
    // and testing it alone would pass an incomplete copy as good.
    if (rc != SQLITE_DONE || finished != SQLITE_OK) {
        *reason = QString::fromUtf8(sqlite3_errstr(rc != SQLITE_DONE ? rc : finished));
        return false;
    }
    return true;
}

bool copyVerified(sqlite3* source, const QString& targetPath, QString* reason)
{
    const QString part = targetPath + QStringLiteral(".part");
    removeWithJournals(part);
    bool ok = false;
    {
        // The block closes the new database before the rename, since Windows refuses to rename a
        // file that is open.
        Handle dest;
        ok = dest.create(part, reason) && backupInto(source, dest.get(), reason);
        if (ok) {
            const QStringList problems = checkProblems(dest, false, reason);
            if (!problems.isEmpty()) {
                *reason = problems.join(QStringLiteral("; "));
                ok = false;
            }
        }
    }
    if (ok)
        ok = replaceFile(part, targetPath, reason);
    // A ".part" left here would make a later restore from this folder refuse the whole backup.
    if (!ok)
        removeWithJournals(part);
    return ok;
}

// A check that cannot run, or returns no rows, counts as a problem too, so an empty list means
// only that the engine answered with the single row "ok".
QStringList checkProblems(Handle& db, bool full, QString* reason)
{
    QStringList rows;
    if (!db.rows(full ? QStringLiteral("PRAGMA integrity_check") : QStringLiteral("PRAGMA quick_check"), &rows,
                 reason))
        return {reason->isEmpty() ? QStringLiteral("check failed") : *reason};
    if (rows == QStringList{QStringLiteral("ok")})
        return {};
    return rows.isEmpty() ? QStringList{QStringLiteral("check returned nothing")} : rows;
}

bool replaceFile(const QString& from, const QString& to, QString* reason)
{
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(to + QLatin1String(suffix));
    std::error_code ec;
    // This rename replaces an existing file, which QFile::rename would refuse to do; with ec it
    // reports errors instead of throwing.
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    if (ec) {
        *reason = QString::fromLocal8Bit(ec.message().c_str());
        return false;
    }
    return true;
}

void removeWithJournals(const QString& path)
{
    QFile::remove(path);
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

} // namespace pondra::sqlitefile
