#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace pondra {

enum class DbRole;
struct WorkstationConfig;

struct IntegrityReport
{
    QString path;
    bool ok = false;
    QStringList problems; // the engine's findings, or why the file could not be checked
};

// Why the file at path is no sound database file of role; empty when it is.
// Sound: a SQLite file (told by its header before the engine sees it, so an
// empty or foreign file is never turned into a database), opened read-only,
// passing the engine's check (full: integrity_check, else quick_check),
// holding the role's program tables and, where the role keeps a structure
// level, a level of at least 1 as the upgrade counts it (documents and print
// forms from before the level table count as level 1). Without a role only
// the first two count.
QStringList databaseFileProblems(const QString& path, std::optional<DbRole> role, bool full = true);

// The full check of one database file of role (see databaseFileProblems).
IntegrityReport checkDatabaseIntegrity(const QString& path, std::optional<DbRole> role = std::nullopt);

struct IntegrityTarget
{
    QString path;
    DbRole role;
};

// The database files of a workstation worth checking: system, master data,
// documents, print forms and, where it exists, the resource database;
// unset paths left out.
QList<IntegrityTarget> integrityCheckFiles(const WorkstationConfig& config);

} // namespace pondra
