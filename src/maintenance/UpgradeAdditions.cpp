// Indexes added to the program's schema after a database file was made: an
// old file gets them at the next start, so it answers the same queries as fast
// as a new one (the open-weighings list filters WIE on Gewicht).
#include "Upgrade.h"

#include "Database.h"
#include "Recordset.h"
#include "SchemaFile.h"
#include "SeedFile.h"

#include <QFile>
#include <QSet>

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

namespace {

db::Error readSeed(const QString& table, SeedTable* out)
{
    QFile file(QStringLiteral(":/seed/PondraSys/%1.tsv").arg(table));
    if (!file.open(QIODevice::ReadOnly))
        return {db::ErrorCode::FileNotFound, QStringLiteral("No seed rows for %1").arg(table)};
    return parseSeed(table, file.readAll(), out);
}

QString insertInto(const SeedTable& seed)
{
    QStringList names;
    QStringList marks;
    for (const QString& c : seed.columns) {
        names << u'[' + c + u']';
        marks << QStringLiteral("?");
    }
    return QStringLiteral("insert into [%1] (%2) values (%3)").arg(seed.table, names.join(u','), marks.join(u','));
}

// The key of a header row (its first keyColumns columns) as one text.
QString keyOf(const QVariantList& row, int keyColumns)
{
    QStringList parts;
    for (int i = 0; i < keyColumns && i < row.size(); ++i)
        parts << row.at(i).toString().trimmed().toUpper();
    return parts.join(u';');
}

// Header rows of the seed (with their detail rows) that the file lacks: a
// form of a later version reaches an installation made before it; a form the
// user has changed (same key) is left as it is.
QList<UpgradeAddition> addMissingSeedForms(db::Database& system, const QString& label, const QString& headers,
                                           const QString& details, int keyColumns)
{
    QList<UpgradeAddition> out;
    SeedTable head;
    SeedTable detail;
    if (readSeed(headers, &head) || readSeed(details, &detail) || !system.hasTable(headers) || !system.hasTable(details))
        return out;
    QSet<QString> present;
    Error e;
    auto rs = system.openRecordset(QStringLiteral("select * from [%1]").arg(headers), db::RecordsetType::Snapshot, &e);
    for (; rs && !rs->eof(); rs->moveNext()) {
        QVariantList row;
        for (int i = 0; i < keyColumns; ++i)
            row << rs->value(head.columns.value(i));
        present.insert(keyOf(row, keyColumns));
    }
    if (!rs)
        return out;
    for (const QVariantList& row : std::as_const(head.rows)) {
        const QString key = keyOf(row, keyColumns);
        if (present.contains(key))
            continue;
        Error added = system.beginTransaction();
        if (!added)
            added = system.execute(insertInto(head), row);
        for (const QVariantList& field : std::as_const(detail.rows)) {
            if (!added && keyOf(field, keyColumns) == key)
                added = system.execute(insertInto(detail), field);
        }
        added = added ? (system.rollback(), added) : system.commit();
        out << UpgradeAddition{label, QString(), headers, key, added};
        present.insert(key);
    }
    return out;
}

} // namespace

QList<UpgradeAddition> addMissingSeedRows(db::Database& system, const QString& label)
{
    initSchemaResources();
    return addMissingSeedForms(system, label, QStringLiteral("reports"), QStringLiteral("reportfelder"), 2)
           + addMissingSeedForms(system, label, QStringLiteral("wsheets"), QStringLiteral("wcells"), 1);
}

} // namespace pondra
