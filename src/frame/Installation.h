#pragma once

#include "DatabaseFiles.h"
#include "DbError.h"

#include <QString>
#include <QStringList>

namespace pondra {

// Makes a new installation's database files from the schema and seed rows
// built into the program. An existing file is never touched.
class Installation
{
public:
    struct Result
    {
        QStringList created; // file paths
        QStringList kept;    // already there, left alone
    };

    // Every database file of an installation, created in dir where missing.
    static db::Error createDatabases(const QString& dir, Result* result);
    // Every database but the temporary one as schemas on the server
    // (postgresql://user@host:port/dbname); a schema holding tables is kept.
    // The password comes from PONDRA_DB_PASSWORD; an address holding one is
    // refused. result names the locations without any password.
    static db::Error createServerDatabases(const QString& serverUri, Result* result);
    // One file (or server location) from its schema (base name such as
    // "PondraBel") and seed rows.
    static db::Error createDatabase(const QString& path, const QString& baseName);
    // The evaluation template the temporary database is copied from.
    static db::Error createTemporaryTemplate(const QString& programFolder, Result* result);
    // Replaces the workstation's temporary database with a fresh copy of the
    // template and opens it. A missing template is made up from the built-in
    // schema instead.
    static db::Error freshTemporaryDatabase(DatabaseFiles& files, const QString& templatePath);
    // The sample logo of the weighing slip into programFolder/logo; a logo
    // already there (the company's own) is kept.
    static db::Error installLogo(const QString& programFolder, Result* result);

    static QString baseName(DbRole role);
};

} // namespace pondra
