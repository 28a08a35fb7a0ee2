/*
 * Creates the databases and logo files of an installation from schema, seed and logo resources
 * built into the program. Folder and server setup both go role by role through createDatabase,
 * which loads the schema, creates an empty database and has fillNewDatabase put in tables, queries
 * and rows. Both keep what already exists and list created and kept names in the caller's Result,
 * so a run that stopped on an error can be repeated and carries on with what is missing.
 * freshTemporaryDatabase works the other way: it discards the existing temporary file and replaces
 * it with a copy of a template or a newly built database.
 */
#include "Installation.h"

#include "DatabaseUri.h"
#include "SchemaFile.h"
#include "SeedFile.h"
#include "Texts.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

// Stands outside the namespace because Q_INIT_RESOURCE does not work inside one. It has to run
// before the first ":/" path is read, so createDatabase and installLogo both start with it.
static void initInstallData()
{
    Q_INIT_RESOURCE(installdata);
}

namespace pondra {

using db::Error;

namespace {

// A base name without a schema resource is reported here, before createDatabase has created
// anything.
Error loadSchema(const QString& baseName, QList<db::TableDef>* tables, QList<db::QueryDef>* queries)
{
    const QString resource = QStringLiteral(":/schema/%1.tsv").arg(baseName);
    if (!QFile::exists(resource))
        return {db::ErrorCode::FileNotFound, QStringLiteral("No schema for %1").arg(baseName)};
    return db::loadSchemaFile(resource, tables, queries);
}

// Table T with columns A and B gives "insert into [T] ([A], [B]) values (?, ?)". The marks follow
// the order of seed.columns, so a row's values must be bound in that order.
QString insertStatement(const SeedTable& seed)
{
    QStringList names;
    QStringList marks;
    for (const QString& c : seed.columns) {
        names.append(u'[' + c + u']');
        marks.append(QStringLiteral("?"));
    }
    return QStringLiteral("insert into [%1] (%2) values (%3)")
        .arg(seed.table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

// A seed's date and time texts as the values they stand for, so that every
// backend stores them as dates (a time alone is a time on Jet's day zero).
QVariant typedSeedValue(const QVariant& value, int fieldType)
{
    // Values of other field types stay as they are, so a text column can hold "08:30:00"
    // literally. A value that is not a string, such as a null, passes through as well.
    if (fieldType != db::FieldType::Date || value.typeId() != QMetaType::QString)
        return value;
    const QString text = value.toString();
    const QTime time = QTime::fromString(text, QStringLiteral("HH:mm:ss"));
    if (time.isValid())
        return time;
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid())
        return date;
    const QDateTime both = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return both.isValid() ? QVariant(both) : value;
}

// Stops at the first error and leaves the rows written so far in place; the caller runs it inside
// a transaction and rolls them back.
Error insertSeeds(db::Database& database, const QString& baseName)
{
    QDirIterator it(QStringLiteral(":/seed/") + baseName, {QStringLiteral("*.tsv")}, QDir::Files);
    QStringList files;
    while (it.hasNext())
        files.append(it.next());
    // QDirIterator promises no order. Sorting makes the tables fill in the same order, by file
    // name, on every run.
    files.sort();
    for (const QString& file : files) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {db::ErrorCode::General, QStringLiteral("Cannot read %1").arg(file)};
        SeedTable seed;
        Error err = parseSeed(QFileInfo(file).completeBaseName(), f.readAll(), &seed);
        if (err)
            return err;
        const QString sql = insertStatement(seed);
        db::TableDef def;
        if ((err = database.tableDef(seed.table, &def)))
            return err;
        // Runs parallel to seed.columns. A column the table lacks gets 0 here instead of an error,
        // and the insert still names it.
        QList<int> types;
        for (const QString& c : seed.columns) {
            const int i = def.fieldIndex(c);
            types.append(i < 0 ? 0 : def.fields[i].type);
        }
        for (QVariantList row : seed.rows) {
            for (int i = 0; i < row.size() && i < types.size(); ++i)
                row[i] = typedSeedValue(row[i], types[i]);
            err = database.execute(sql, row);
            if (err) {
                // The table name goes in front because the caller sees only this error and not
                // which seed file was being read.
                err.description = seed.table + QStringLiteral(": ") + err.description;
                return err;
            }
        }
    }
    return {};
}

// The resource database holds every text of the built-in table.
Error fillStrings(db::Database& database)
{
    TextLookup& texts = TextLookup::instance();
    const int block = texts.blockSize();
    const QString sql = QStringLiteral("insert into STRINGS (ID, L1, L2, L3, L4, L5, L6, L7, L8, L9) "
                                       "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Text i of language l stands at i + l * block. With a block of 1000, text 12 fills L1 from
    // entry 12, L2 from 1012 and L9 from 8012.
    for (int i = TextLookup::FirstTextNumber; i < block; ++i) {
        const QString first = texts.tableEntry(i);
        // The first language decides whether a number gets a row; texts in other languages alone
        // do not make one.
        if (first.isEmpty())
            continue;
        QVariantList row{i, first};
        for (int l = 1; l < 9; ++l) {
            const QString other = texts.tableEntry(i + l * block);
            // A missing translation is stored as null, not as an empty text.
            row.append(other.isEmpty() ? QVariant() : QVariant(other));
        }
        const Error err = database.execute(sql, row);
        if (err)
            return err;
    }
    return {};
}

} // namespace

// This name ties a role to its resources: it selects both the schema file and the seed folder.
QString Installation::baseName(DbRole role)
{
    return QFileInfo(dbFileName(role)).completeBaseName();
}

namespace {

const QString CreateLocale = QStringLiteral(";LANGID=0x0409;CP=1252;COUNTRY=0");

// Tables, queries and seed rows into a new, empty database.
Error fillNewDatabase(db::Database& database, const QString& base, const QList<db::TableDef>& tables,
                      const QList<db::QueryDef>& queries)
{
    // The schema is applied before the transaction starts, so the rollback below covers only the
    // rows. Removing the tables after a failure is left to the callers.
    Error err = db::applySchema(database, tables, queries);
    if (!err)
        err = database.beginTransaction();
    if (err)
        return err;
    err = insertSeeds(database, base);
    if (!err && base.compare(Installation::baseName(DbRole::Resource), Qt::CaseInsensitive) == 0)
        err = fillStrings(database);
    if (!err)
        return database.commit();
    database.rollback();
    return err;
}

// A schema on a server has no temporary name to build under: a failure
// takes the tables made so far out again, so that the next run starts afresh.
Error createOnServer(const QString& location, const QString& base, const QList<db::TableDef>& tables,
                     const QList<db::QueryDef>& queries)
{
    Error err;
    auto database = db::Database::create(location, CreateLocale, &err);
    if (!database)
        return err;
    err = fillNewDatabase(*database, base, tables, queries);
    if (err) {
        // Results of the deletions are not checked; the caller gets the error that stopped the
        // filling.
        for (const QString& table : database->tableNames())
            database->deleteTable(table);
    }
    database->close();
    return err;
}

} // namespace

// Takes a file path or a server location. Callers check beforehand whether the target is already
// in use.
Error Installation::createDatabase(const QString& path, const QString& base)
{
    initInstallData();
    QList<db::TableDef> tables;
    QList<db::QueryDef> queries;
    Error err = loadSchema(base, &tables, &queries);
    if (err)
        return err;
    if (db::isServerLocation(path))
        return createOnServer(path, base, tables, queries);
    // Built under a temporary name and renamed at the end, so that a failure
    // never leaves a half-made file that a later run would keep.
    const QString partial = path + QStringLiteral(".partial");
    QFile::remove(partial);
    auto database = db::Database::create(partial, CreateLocale, &err);
    if (!database)
        return err;
    err = fillNewDatabase(*database, base, tables, queries);
    // The database has to be closed before the rename, since Windows does not rename a file that
    // is still open.
    database->close();
    database.reset();
    // QFile::rename does not overwrite, so a file that has appeared at the path meanwhile stays
    // and the call fails.
    if (!err && !QFile::rename(partial, path))
        err = {db::ErrorCode::General, QStringLiteral("Cannot create %1").arg(path)};
    if (err) {
        QFile::remove(partial);
        QFile::remove(partial + QStringLiteral("-wal"));
        QFile::remove(partial + QStringLiteral("-shm"));
    }
    return err;
}

Error Installation::createServerDatabases(const QString& serverUri, Result* result)
{
    if (holdsPassword(serverUri))
        return {db::ErrorCode::General, passwordInAddressMessage(serverUri)};
    for (int i = 0; i < DbRoleCount; ++i) {
        if (DbRole(i) == DbRole::Temporary)
            continue; // stays a file of each workstation
        const QString location = db::serverLocation(serverUri, dbFileName(DbRole(i)));
        // A schema that holds tables is kept, as an existing file would be.
        Error err;
        // Opening serves as the test for existence. A schema that opens but has no tables is
        // filled like a missing one. Any error other than FileNotFound ends the run, because a
        // failed connection says nothing about whether the schema exists.
        if (auto existing = db::Database::open(location, QString(), &err)) {
            const bool used = !existing->tableNames().isEmpty();
            existing->close();
            if (used) {
                result->kept.append(withoutPasswords(location)); // for messages
                continue;
            }
        } else if (err.number != db::ErrorCode::FileNotFound) {
            return err;
        }
        if ((err = createDatabase(location, baseName(DbRole(i)))))
            return err;
        result->created.append(withoutPasswords(location));
    }
    return {};
}

Error Installation::createDatabases(const QString& dir, Result* result)
{
    if (!QDir().mkpath(dir))
        return {db::ErrorCode::General, QStringLiteral("Cannot create folder %1").arg(dir)};
    for (int i = 0; i < DbRoleCount; ++i) {
        const QString path = QDir(dir).filePath(dbFileName(DbRole(i)));
        // Existence alone is enough here, as createDatabase gives a file its final name only once
        // it is complete.
        if (QFileInfo::exists(path)) {
            result->kept.append(path);
            continue;
        }
        const Error err = createDatabase(path, baseName(DbRole(i)));
        if (err)
            return err;
        result->created.append(path);
    }
    return {};
}

Error Installation::createTemporaryTemplate(const QString& programFolder, Result* result)
{
    const QString path = QDir(programFolder).filePath(dbFileName(DbRole::Temporary));
    // With the databases in the installation folder, createDatabases has just
    // made (or kept) this very file: it is named once.
    if (result->created.contains(path) || result->kept.contains(path))
        return {};
    if (QFileInfo::exists(path)) {
        result->kept.append(path);
        return {};
    }
    const Error err = createDatabase(path, baseName(DbRole::Temporary));
    if (!err)
        result->created.append(path);
    return err;
}

Error Installation::freshTemporaryDatabase(DatabaseFiles& files, const QString& templatePath)
{
    // The connection goes first: Windows does not delete an open file.
    files.close(DbRole::Temporary);
    const QString path = files.path(DbRole::Temporary);
    if (path.isEmpty())
        return {db::ErrorCode::FileNotFound, QStringLiteral("No temporary database")};
    // Side files of the old copy would be replayed into the new one.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString file = path + QLatin1String(suffix);
        if (QFileInfo::exists(file) && !QFile::remove(file))
            return {db::ErrorCode::General, QStringLiteral("Cannot replace %1").arg(file)};
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A template that is missing or cannot be copied is no error; the database is then built from
    // the schema.
    const bool copied = QFileInfo::exists(templatePath) && QFile::copy(templatePath, path);
    if (copied) {
        // QFile::copy carries the template's permissions over, so a read-only template would give
        // a database that cannot be written.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
    } else {
        // Anything left at the path would make the final rename in createDatabase fail.
        QFile::remove(path);
        const Error err = createDatabase(path, baseName(DbRole::Temporary));
        if (err)
            return err;
    }
    Error err;
    // Opened at once so that a copy that cannot be used is reported here and not at its first use.
    files.connection(DbRole::Temporary, &err);
    return err;
}

Error Installation::installLogo(const QString& programFolder, Result* result)
{
    initInstallData();
    const QDir target(QDir(programFolder).filePath(QStringLiteral("logo")));
    if (!QDir().mkpath(target.path()))
        return {db::ErrorCode::General, QStringLiteral("Cannot create folder %1").arg(target.path())};
    QDirIterator it(QStringLiteral(":/logo"), QDir::Files);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString path = target.filePath(QFileInfo(source).fileName());
        // A logo the company has put in place survives a repeated setup.
        if (QFileInfo::exists(path)) {
            result->kept.append(path);
            continue;
        }
        if (!QFile::copy(source, path))
            return {db::ErrorCode::General, QStringLiteral("Cannot create %1").arg(path)};
        // Resource files are read-only; the copy is the company's to replace.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
        result->created.append(path);
    }
    return {};
}

} // namespace pondra
