#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace pondra {

struct WorkstationConfig;

struct IntegrityReport
{
    QString path;
    bool ok = false;
    QStringList problems; // the engine's findings, or why the file could not be checked
};

// The engine's full integrity check of one database file.
IntegrityReport checkDatabaseIntegrity(const QString& path);

// The database files of a workstation worth checking: system, master data,
// documents, print forms and, where it exists, the resource database;
// unset paths left out.
QStringList integrityCheckFiles(const WorkstationConfig& config);

} // namespace pondra
