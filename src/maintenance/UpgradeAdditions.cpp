// Indexes added to the program's schema after a database file was made: an
// old file gets them at the next start, so it answers the same queries as fast
// as a new one (the open-weighings list filters WIE on Gewicht).
#include "Upgrade.h"

#include "Database.h"
#include "SchemaFile.h"

#include <QFile>

// The program's schema files are compiled in with the installation data.
static void initSchemaResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(installdata);
        return true;
    }();
    Q_UNUSED(done);
}

namespace pondra {

using db::Error;

namespace {

QString fieldKey(const QStringList& fields)
{
    QStringList names;
    for (const QString& f : fields)
        names << f.trimmed().toLower();
    return names.join(u',');
}

bool hasIndex(const db::TableDef& def, const db::IndexDef& wanted)
{
    for (const db::IndexDef& ix : def.indexes) {
        if (ix.name.compare(wanted.name, Qt::CaseInsensitive) == 0 || fieldKey(ix.fields) == fieldKey(wanted.fields))
            return true;
    }
    return false;
}

bool hasColumns(const db::TableDef& def, const db::IndexDef& index)
{
    for (QString f : index.fields) {
        f = f.trimmed();
        if (f.startsWith(u'-') || f.startsWith(u'+'))
            f = f.mid(1).trimmed();
        if (def.fieldIndex(f) < 0)
            return false;
    }
    return !index.fields.isEmpty();
}

} // namespace

QList<UpgradeAddition> addMissingIndexes(db::Database& database, const QString& baseName, const QString& label)
{
    initSchemaResources();
    QList<UpgradeAddition> out;
    QList<db::TableDef> tables;
    QList<db::QueryDef> queries;
    const QString resource = QStringLiteral(":/schema/%1.tsv").arg(baseName);
    if (!QFile::exists(resource) || db::loadSchemaFile(resource, &tables, &queries))
        return out;
    for (const db::TableDef& wanted : std::as_const(tables)) {
        db::TableDef def;
        if (!database.hasTable(wanted.name) || database.tableDef(wanted.name, &def))
            continue;
        for (const db::IndexDef& index : wanted.indexes) {
            if (hasIndex(def, index) || !hasColumns(def, index))
                continue;
            const Error e = database.createIndex(def.name, index);
            out << UpgradeAddition{label, QString(), def.name, index.name, e};
            if (e.ok())
                def.indexes << index;
        }
    }
    return out;
}

} // namespace pondra
