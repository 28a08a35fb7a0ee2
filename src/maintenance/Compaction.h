#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

struct sqlite3;

namespace pondra {

class DatabaseFiles;

// Holds a database file so that no other program reads or writes it until
// release(): the engine's exclusive lock on the file. Every program keeps the
// files open in write-ahead-log mode, and such a connection holds a shared
// lock for as long as it is open, so the exclusive lock is refused exactly
// while another program (or another connection of this one) has the file
// open. The lock goes away with the process that held it, unlike a record of
// the user lock file (".ldb") left by a program that crashed; the user lock
// file only names who is connected in the refusal.
class ExclusiveDatabase
{
public:
    ExclusiveDatabase();
    ~ExclusiveDatabase();
    ExclusiveDatabase(const ExclusiveDatabase&) = delete;
    ExclusiveDatabase& operator=(const ExclusiveDatabase&) = delete;

    // False with *reason when the file is missing or unreadable, or when
    // another program has it open (inUse() then says so). Nothing in the
    // file changes when it is refused.
    bool acquire(const QString& path, QString* reason);
    bool inUse() const { return m_inUse; }
    bool held() const;
    QString path() const { return m_path; }
    sqlite3* handle() const;

    // Gives the held file the content of workFile: the log of the held file
    // is folded into it, the work file's pages are copied into the same file
    // (owner, group, mode and every other program's open handle stay), the
    // file is put back into write-ahead-log mode and the work file removed.
    // The lock stays held until release().
    bool replaceWith(const QString& workFile, QString* reason);
    void release();

private:
    struct Connection;
    std::unique_ptr<Connection> m_db;
    QString m_path;
    bool m_inUse = false;
};

// The work file of a compaction: same folder, the file's name up to its first
// "." followed by ".tmp" (PondraSta.db -> PondraSta.tmp, a.b.db -> a.tmp).
QString compactionWorkFile(const QString& databasePath);

struct CompactionResult
{
    enum Outcome { Compacted, InUse, Failed };
    Outcome outcome = Failed;
    QString reason; // for InUse and Failed
    qint64 sizeBefore = 0;
    qint64 sizeAfter = 0;
    bool ok() const { return outcome == Compacted; }
};

// Rewrites the file without its free space through the work file, whose
// content goes into the file only when it is complete and checked. A file another
// program has open is refused and left untouched; on any failure the file
// stays as it was (a work file may remain until the next compaction).
CompactionResult compactDatabaseFile(const QString& path);

struct WorkingDatabasesCompaction
{
    CompactionResult masterData;
    CompactionResult documents;
};

// The master-data and documents files of the program's connections: both
// connections closed, each file compacted (status says which, "Packing
// DBData..." then "Packing DBBeleg....."), both opened again. The system and
// print-form files stay open and are left alone.
WorkingDatabasesCompaction compactWorkingDatabases(DatabaseFiles& files,
                                                   const std::function<void(const QString&)>& status = {});

} // namespace pondra
