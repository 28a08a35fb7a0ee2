#pragma once

// Small helpers on raw SQLite handles shared by backup, compaction, restore
// and the integrity check. Not for the windows.

#include <QString>
#include <QStringList>

struct sqlite3;

namespace pondra::sqlitefile {

// A connection closed when it goes out of scope.
class Handle
{
public:
    Handle() = default;
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    // Opens an existing file read/write (never creates one) with the given
    // busy timeout. False with *reason when the file is missing or unreadable.
    bool openExisting(const QString& path, int busyMilliseconds, QString* reason);
    // Opens an existing file read-only (for checks that must change nothing).
    bool openReadOnly(const QString& path, int busyMilliseconds, QString* reason);
    // Creates (or opens) a file for writing.
    bool create(const QString& path, QString* reason);
    void close();
    sqlite3* get() const { return m_db; }
    QString lastError() const;

    // Runs statements that return no rows of interest.
    bool exec(const QString& sql, QString* reason);
    // The rows of a one-column statement as text.
    bool rows(const QString& sql, QStringList* out, QString* reason);

private:
    bool open(const QString& path, int flags, int busyMilliseconds, QString* reason);

    sqlite3* m_db = nullptr;
};

// The engine's online backup of every page of source into dest in one step,
// inside one read transaction of source: a consistent snapshot while others write.
bool backupInto(sqlite3* source, sqlite3* dest, QString* reason);

// Copies the database of source into targetPath: backupInto "<targetPath>.part",
// checked, then renamed over targetPath. targetPath is untouched on failure.
bool copyVerified(sqlite3* source, const QString& targetPath, QString* reason);

// "PRAGMA quick_check" (or integrity_check): empty when the file is sound,
// else the engine's findings.
QStringList checkProblems(Handle& db, bool full, QString* reason);

// Renames from over to, replacing to; the stale journal files of the replaced
// file ("-wal", "-shm", "-journal") are removed first so that they never meet
// the new content.
bool replaceFile(const QString& from, const QString& to, QString* reason);

// Removes a file and its journal files; errors ignored.
void removeWithJournals(const QString& path);

} // namespace pondra::sqlitefile
