#pragma once
// The program's table layout and a database's indexes, for the upgrade tests.
#include "Database.h"
#include "SchemaFile.h"

#include <QString>

namespace pondra::test {

// The program's table layout as a new installation has it.
inline db::TableDef schemaTable(const QString& base, const QString& table)
{
    QList<db::TableDef> tables;
    QList<db::QueryDef> queries;
    db::loadSchemaFile(qEnvironmentVariable("PONDRA_SOURCE_DIR") + QStringLiteral("/data/schema/%1.tsv").arg(base),
                       &tables, &queries);
    for (const db::TableDef& t : tables) {
        if (t.name.compare(table, Qt::CaseInsensitive) == 0)
            return t;
    }
    qFatal("no table %s in the schema %s", qPrintable(table), qPrintable(base));
}

inline bool hasIndexOn(db::Database& database, const QString& table, const QString& column)
{
    db::TableDef def;
    database.tableDef(table, &def);
    for (const db::IndexDef& ix : def.indexes) {
        if (ix.fields.join(u',').compare(column, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace pondra::test
