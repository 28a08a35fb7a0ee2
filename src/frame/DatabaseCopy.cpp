#include "DatabaseCopy.h"

#include "Database.h"
#include "Texts.h"

namespace pondra {

using db::Error;

namespace {

// Only the description changes; the code and other members of the error are kept. "disk full" for
// table man becomes "man: disk full".
Error named(Error e, const QString& what)
{
    e.description = what + QStringLiteral(": ") + e.description;
    return e;
}

constexpr int CopyBatchRows = 1000;

// Lets names that contain blanks or match SQL keywords stand in a statement.
QString bracketed(const QString& name)
{
    return u'[' + name + u']';
}

// Every row of one table, in one transaction of the target.
Error copyRows(db::Database& source, db::Database& target, const db::TableDef& def)
{
    QStringList names;
    QStringList marks;
    for (const db::FieldDef& f : def.fields) {
        names.append(bracketed(f.name));
        marks.append(QStringLiteral("?"));
    }
    const QString list = names.join(QStringLiteral(", "));
    Error err;
    auto rows = source.openRecordset(QStringLiteral("select %1 from %2").arg(list, bracketed(def.name)),
                                     db::RecordsetType::Snapshot, &err);
    if (!rows)
        return err;
    const QString insert = QStringLiteral("insert into %1 (%2) values (%3)")
                               .arg(bracketed(def.name), list, marks.join(QStringLiteral(", ")));
    if ((err = target.beginTransaction()))
        return err;
    // Read in batches that are handed out and forgotten: a table of millions
    // of rows costs the memory of one batch, not of the table.
    while (!rows->eof()) {
        const std::shared_ptr<const db::RowBatch> batch = rows->takeRows(CopyBatchRows);
        if (!batch || batch->size() == 0)
            break;
        for (int i = 0; i < batch->size(); ++i) {
            if ((err = target.execute(insert, batch->row(i)))) {
                target.rollback();
                return err;
            }
        }
    }
    if ((err = rows->lastError())) {
        target.rollback();
        return err;
    }
    return target.commit();
}

} // namespace

// Case is ignored, so "_PondraX" is left out as well. A target holding nothing but such tables
// counts as empty in copyDatabase().
QStringList userTables(const db::Database& database)
{
    QStringList tables = database.tableNames();
    tables.removeIf([](const QString& t) {
        return t.startsWith(QLatin1String("_pondra"), Qt::CaseInsensitive)
            || t.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive);
    });
    return tables;
}

// An empty table gives 0, so -1 is unmistakably a failure.
qint64 tableRowCount(db::Database& database, const QString& table, Error* error)
{
    auto rs = database.openRecordset(QStringLiteral("select count(*) from ") + bracketed(table),
                                     db::RecordsetType::Snapshot, error);
    if (!rs)
        return -1;
    return rs->eof() ? 0 : rs->value(0).toLongLong();
}

Error copyDatabase(db::Database& source, db::Database& target, const QString& databaseName,
                   DatabaseCopyResult* result)
{
    *result = {};
    if (!userTables(target).isEmpty())
        return {db::ErrorCode::General, tx(5611).arg(databaseName)};
    const QStringList tables = userTables(source);
    QList<db::TableDef> defs;
    for (const QString& table : tables) {
        db::TableDef def;
        if (Error e = source.tableDef(table, &def))
            return named(e, table);
        // Creation order is the source's, so that the target lists them alike.
        if (Error e = target.createTable(def))
            return named(e, table);
        if (def.attributes != 0) {
            if (Error e = target.setTableAttributes(def.name, def.attributes))
                return named(e, table);
        }
        defs.append(def);
    }
    for (const db::TableDef& def : defs) {
        if (Error e = copyRows(source, target, def))
            return named(e, def.name);
    }
    for (const QString& name : source.queryDefNames()) {
        db::QueryDef query;
        if (Error e = source.queryDef(name, &query))
            return named(e, name);
        if (Error e = target.createQueryDef(query.name, query.sql))
            return named(e, name);
        ++result->queries;
    }
    // The server plans the first searches on what it now holds, not on the
    // empty tables it made (its own analysis comes when it comes).
    if (Error e = target.refreshStatistics())
        return named(e, databaseName);
    // Checked only after everything was written: what the server holds now.
    for (const db::TableDef& def : defs) {
        Error e;
        const qint64 inFile = tableRowCount(source, def.name, &e);
        const qint64 onServer = e ? -1 : tableRowCount(target, def.name, &e);
        if (e)
            return named(e, def.name);
        if (inFile != onServer)
            return {db::ErrorCode::General,
                    tx(5612).arg(def.name, databaseName).arg(inFile).arg(onServer)};
        result->rows += onServer;
        ++result->tables;
    }
    return {};
}

} // namespace pondra
