// Indexes added to the program's schema after a database file was made: an
// old file gets them at the next start, so it answers the same queries as fast
// as a new one (the open-weighings list filters WIE on Gewicht).
#include "Upgrade.h"

#include "AuditTrail.h"
#include "DatabaseFiles.h"
#include "Database.h"
#include "Recordset.h"
#include "SchemaFile.h"
#include "SeedFile.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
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

namespace {

// Calls found for each index of the built-in schema that the file lacks, with
// the file's definition of its table; stops when found returns false.
void forEachMissingIndex(db::Database& database, const QString& baseName,
                         const std::function<bool(db::TableDef&, const db::IndexDef&)>& found)
{
    initSchemaResources();
    QList<db::TableDef> tables;
    QList<db::QueryDef> queries;
    const QString resource = QStringLiteral(":/schema/%1.tsv").arg(baseName);
    if (!QFile::exists(resource) || db::loadSchemaFile(resource, &tables, &queries))
        return;
    for (const db::TableDef& wanted : std::as_const(tables)) {
        db::TableDef def;
        if (!database.hasTable(wanted.name) || database.tableDef(wanted.name, &def))
            continue;
        for (const db::IndexDef& index : wanted.indexes) {
            if (!hasIndex(def, index) && hasColumns(def, index) && !found(def, index))
                return;
        }
    }
}

} // namespace

namespace {

// Whole tables the program's schema gained after files were made (the
// camera pictures of the documents database): an old file gets them, empty,
// with their indexes, at the next start.
constexpr const char* LaterTables[] = {"KAMBILD"};

QList<db::TableDef> missingLaterTables(db::Database& database, const QString& baseName)
{
    initSchemaResources();
    QList<db::TableDef> tables;
    QList<db::QueryDef> queries;
    const QString resource = QStringLiteral(":/schema/%1.tsv").arg(baseName);
    QList<db::TableDef> out;
    if (!QFile::exists(resource) || db::loadSchemaFile(resource, &tables, &queries))
        return out;
    for (const db::TableDef& wanted : std::as_const(tables)) {
        const bool later = std::any_of(std::begin(LaterTables), std::end(LaterTables), [&](const char* name) {
            return wanted.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
        });
        if (later && !database.hasTable(wanted.name))
            out << wanted;
    }
    return out;
}

} // namespace

QList<UpgradeAddition> addMissingIndexes(db::Database& database, const QString& baseName, const QString& label)
{
    QList<UpgradeAddition> out;
    for (const db::TableDef& table : missingLaterTables(database, baseName))
        out << UpgradeAddition{label, QString(), table.name, QString(), database.createTable(table)};
    forEachMissingIndex(database, baseName, [&](db::TableDef& def, const db::IndexDef& index) {
        const Error e = database.createIndex(def.name, index);
        out << UpgradeAddition{label, QString(), def.name, index.name, e};
        if (e.ok())
            def.indexes << index;
        return true;
    });
    return out;
}

bool indexesMissing(db::Database& database, const QString& baseName)
{
    bool missing = !missingLaterTables(database, baseName).isEmpty();
    if (missing)
        return true;
    forEachMissingIndex(database, baseName, [&missing](db::TableDef&, const db::IndexDef&) {
        missing = true;
        return false;
    });
    return missing;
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

// A form table pair of the seed: header rows and the detail rows of each.
struct SeedForms
{
    SeedTable head;
    SeedTable detail;
    QList<QVariantList> missing; // header rows whose key the file lacks
};

// Header rows of the seed that the file lacks: a form of a later version
// reaches an installation made before it; a form the user has changed (same
// key) is left as it is. False when the seed or the file's tables cannot be read.
bool findMissingSeedForms(db::Database& system, const QString& headers, const QString& details, int keyColumns,
                          SeedForms* out)
{
    if (readSeed(headers, &out->head) || readSeed(details, &out->detail) || !system.hasTable(headers)
        || !system.hasTable(details))
        return false;
    QSet<QString> present;
    Error e;
    auto rs = system.openRecordset(QStringLiteral("select * from [%1]").arg(headers), db::RecordsetType::Snapshot, &e);
    for (; rs && !rs->eof(); rs->moveNext()) {
        QVariantList row;
        for (int i = 0; i < keyColumns; ++i)
            row << rs->value(out->head.columns.value(i));
        present.insert(keyOf(row, keyColumns));
    }
    if (!rs)
        return false;
    for (const QVariantList& row : std::as_const(out->head.rows)) {
        const QString key = keyOf(row, keyColumns);
        if (present.contains(key))
            continue;
        out->missing << row;
        present.insert(key);
    }
    return true;
}

// Adds the missing header rows with their detail rows, each form in one transaction.
QList<UpgradeAddition> addMissingSeedForms(db::Database& system, const QString& label, const QString& headers,
                                           const QString& details, int keyColumns)
{
    QList<UpgradeAddition> out;
    SeedForms forms;
    if (!findMissingSeedForms(system, headers, details, keyColumns, &forms))
        return out;
    for (const QVariantList& row : std::as_const(forms.missing)) {
        const QString key = keyOf(row, keyColumns);
        Error added = system.beginTransaction();
        if (!added)
            added = system.execute(insertInto(forms.head), row);
        for (const QVariantList& field : std::as_const(forms.detail.rows)) {
            if (!added && keyOf(field, keyColumns) == key)
                added = system.execute(insertInto(forms.detail), field);
        }
        added = added ? (system.rollback(), added) : system.commit();
        out << UpgradeAddition{label, QString(), headers, key, added};
    }
    return out;
}

// The form tables of the system file that the seed fills: headers, details, key columns.
struct SeedFormTables
{
    const char* headers;
    const char* details;
    int keyColumns;
};
constexpr SeedFormTables FormTables[] = {{"reports", "reportfelder", 2}, {"wsheets", "wcells", 1}};

// Values an earlier version's seed wrote as words of one language, now text
// numbers so every workstation shows its own language. Only a value still as
// that version wrote it is replaced; one the user changed stays.
struct EarlierSeedValue
{
    const char* table;
    const char* keys; // "column=value" pairs joined by " and "
    const char* column;
    const char* earlier;
    const char* now;
};
constexpr EarlierSeedValue EarlierValues[] = {
    {"field", "[table] = 'KUN' and LinkItem = 'VART'", "Flag",
     "1;Kunde;2;Spediteur;3;Kunde und Spediteur;4;Auftraggeber;5;Kunde und Auftraggeber;6;Spediteur und "
     "Auftraggeber;7;Kunde, Spediteur und Auftraggeber",
     "1;3260;2;1779;3;5740;4;3255;5;5741;6;5742;7;5743"},
};

QString earlierValueFilter(const EarlierSeedValue& v)
{
    return QStringLiteral("from [%1] where %2 and [%3] = ?")
        .arg(QString::fromLatin1(v.table), QString::fromLatin1(v.keys), QString::fromLatin1(v.column));
}

bool holdsEarlierValue(db::Database& system, const EarlierSeedValue& v)
{
    if (!system.hasTable(QString::fromLatin1(v.table)))
        return false;
    db::Error e;
    auto rs = system.openRecordset(QStringLiteral("select count(*) ") + earlierValueFilter(v),
                                   {QString::fromUtf8(v.earlier)}, db::RecordsetType::Snapshot, &e);
    return rs && !rs->eof() && rs->value(0).toLongLong() > 0;
}

} // namespace

QList<UpgradeAddition> replaceEarlierSeedValues(db::Database& system, const QString& label)
{
    QList<UpgradeAddition> out;
    for (const EarlierSeedValue& v : EarlierValues) {
        if (!holdsEarlierValue(system, v))
            continue;
        const QString sql = QStringLiteral("update [%1] set [%2] = ? where %3 and [%2] = ?")
                                .arg(QString::fromLatin1(v.table), QString::fromLatin1(v.column),
                                     QString::fromLatin1(v.keys));
        const Error e = system.execute(sql, {QString::fromUtf8(v.now), QString::fromUtf8(v.earlier)});
        out << UpgradeAddition{label, QString(), QString::fromLatin1(v.table), QString::fromLatin1(v.column), e};
    }
    return out;
}

bool earlierSeedValuesLeft(db::Database& system)
{
    return std::any_of(std::begin(EarlierValues), std::end(EarlierValues),
                       [&](const EarlierSeedValue& v) { return holdsEarlierValue(system, v); });
}

namespace {

// Report forms as an earlier version's seed wrote them, known by a digest of
// their field rows: one still exactly so gets this version's rows (the
// journal and the material and customer reports were laid out again so long
// names fit, and the latter two print the weighings' source marks); a form
// the user has changed in any field stays as it is.
struct EarlierSeedForm
{
    const char* type;
    int nr;
    const char* digest; // SHA-1 of formText as that version wrote the form
};
constexpr EarlierSeedForm EarlierForms[] = {
    {"WIEBUCH", 1, "4342e90cc036b36eec58f5be0c3aa393e58c4298"},
    {"WIESOR", 1, "c2707123ce98071d7ba81521525e9e75fed08701"},
    {"WIEKUN", 1, "31adfaa4c56798db3e10b8e81ee6da7b24a37227"},
};

// The field rows of one form in the seed's columns (without who changed them),
// ordered by section and position; empty and null read alike.
QByteArray formDigest(db::Database& system, const SeedTable& detail, const EarlierSeedForm& form)
{
    Error e;
    auto rs = system.openRecordset(
        QStringLiteral("select * from [reportfelder] where [type] = ? and [nr] = ? order by [sektion], [Sort]"),
        {QString::fromLatin1(form.type), form.nr}, db::RecordsetType::Snapshot, &e);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (; rs && !rs->eof(); rs->moveNext()) {
        QStringList values;
        for (const QString& column : detail.columns) {
            if (column.compare(QLatin1String("ChangeUser"), Qt::CaseInsensitive) != 0)
                values << rs->value(column).toString();
        }
        hash.addData((values.join(u'\t') + u'\n').toUtf8());
    }
    return rs ? hash.result().toHex() : QByteArray();
}

bool readFormDetails(db::Database& system, SeedTable* detail)
{
    return system.hasTable(QStringLiteral("reportfelder")) && !readSeed(QStringLiteral("reportfelder"), detail);
}

bool holdsEarlierForm(db::Database& system, const SeedTable& detail, const EarlierSeedForm& form)
{
    return formDigest(system, detail, form) == form.digest;
}

QList<UpgradeAddition> replaceEarlierSeedForms(db::Database& system, const QString& label)
{
    QList<UpgradeAddition> out;
    SeedTable detail;
    if (!readFormDetails(system, &detail))
        return out;
    for (const EarlierSeedForm& form : EarlierForms) {
        if (!holdsEarlierForm(system, detail, form))
            continue;
        const QString type = QString::fromLatin1(form.type);
        const QString key = type + u';' + QString::number(form.nr);
        Error e = system.beginTransaction();
        if (!e)
            e = system.execute(QStringLiteral("delete from [reportfelder] where [type] = ? and [nr] = ?"),
                               {type, form.nr});
        for (const QVariantList& field : std::as_const(detail.rows)) {
            if (!e && keyOf(field, 2) == key)
                e = system.execute(insertInto(detail), field);
        }
        e = e ? (system.rollback(), e) : system.commit();
        out << UpgradeAddition{label, QString(), QStringLiteral("reportfelder"), key, e};
    }
    return out;
}

bool earlierSeedFormsLeft(db::Database& system)
{
    SeedTable detail;
    return readFormDetails(system, &detail)
           && std::any_of(std::begin(EarlierForms), std::end(EarlierForms),
                          [&](const EarlierSeedForm& form) { return holdsEarlierForm(system, detail, form); });
}

} // namespace

QList<UpgradeAddition> addMissingSeedRows(db::Database& system, const QString& label)
{
    initSchemaResources();
    QList<UpgradeAddition> out;
    for (const SeedFormTables& t : FormTables)
        out += addMissingSeedForms(system, label, QString::fromLatin1(t.headers), QString::fromLatin1(t.details),
                                   t.keyColumns);
    return out + replaceEarlierSeedValues(system, label) + replaceEarlierSeedForms(system, label);
}

QList<UpgradeAddition> addAuditTrail(db::Database& documents, const QString& label)
{
    if (!auditTrailMissing(documents))
        return {};
    Error e = audit::ensureTables(documents);
    if (e.ok())
        e = audit::adoptUntracked(documents);
    return {UpgradeAddition{label, QString(), QStringLiteral("PROT"), QStringLiteral("Main"), e}};
}

bool auditTrailMissing(db::Database& documents)
{
    return documents.hasTable(QStringLiteral("WIE")) && !audit::hasTables(documents);
}

namespace {
// Slip fields of later versions (the software identity, the camera pictures):
// every weighing-slip form of an earlier installation gets them switched off,
// as the seed's first slip holds them, for the user to place in the designer.
// A form keeps every field it has; a field the user deleted comes back, off.
const char* const LaterSlipFields[] = {"SOFTWARE;", "KAMERA;1", "KAMERA;2", "KAMERA;3", "KAMERA;4"};

} // namespace

QByteArray additionsDigest()
{
    static const QByteArray digest = [] {
        initSchemaResources();
        QCryptographicHash hash(QCryptographicHash::Sha1);
        for (const char* name : {"schema/PondraSys", "schema/PondraSta", "schema/PondraBel", "schema/PondraForm",
                                 "seed/PondraSys/reports", "seed/PondraSys/reportfelder", "seed/PondraSys/wsheets", "seed/PondraSys/field",
                                 "seed/PondraSys/wcells"}) {
            QFile file(QStringLiteral(":/%1.tsv").arg(QLatin1String(name)));
            if (file.open(QIODevice::ReadOnly))
                hash.addData(file.readAll());
            hash.addData("\n");
        }
        for (const EarlierSeedValue& v : EarlierValues)
            hash.addData(QByteArray(v.table) + v.keys + v.column + v.earlier + v.now);
        for (const EarlierSeedForm& f : EarlierForms)
            hash.addData(QByteArray(f.type) + QByteArray::number(f.nr) + f.digest);
        for (const char* field : LaterSlipFields)
            hash.addData(field);
        return hash.result().toHex();
    }();
    return digest;
}

bool seedRowsMissing(db::Database& system)
{
    initSchemaResources();
    for (const SeedFormTables& t : FormTables) {
        SeedForms forms;
        if (findMissingSeedForms(system, QString::fromLatin1(t.headers), QString::fromLatin1(t.details), t.keyColumns,
                                 &forms)
            && !forms.missing.isEmpty())
            return true;
    }
    return earlierSeedValuesLeft(system) || earlierSeedFormsLeft(system);
}

namespace {

// Columns the program's schema gained after files were made; an old file
// gets each at the next start, defined as the built-in schema defines it.
struct LaterColumn
{
    const char* base; // schema file: "PondraSta", ...
    const char* table;
    const char* column;
};
constexpr LaterColumn LaterColumns[] = {
    {"PondraSta", "FZG", "TaraDatum"}, // the day the vehicle's stored tare was set
    {"PondraBel", "TRANS", "Quelle"},  // the self-weighing's source mark: "G" alibi memory, "W" without
};

bool isLaterColumn(const QString& table, const QString& column)
{
    return std::any_of(std::begin(LaterColumns), std::end(LaterColumns), [&](const LaterColumn& c) {
        return table.compare(QLatin1String(c.table), Qt::CaseInsensitive) == 0
               && column.compare(QLatin1String(c.column), Qt::CaseInsensitive) == 0;
    });
}

bool hasAllEarlierColumns(const db::TableDef& file, const db::TableDef& wanted)
{
    return std::all_of(wanted.fields.begin(), wanted.fields.end(), [&](const db::FieldDef& f) {
        return isLaterColumn(wanted.name, f.name) || file.fieldIndex(f.name) >= 0;
    });
}

// The built-in definition of each later column of baseName that the file's
// table (present) lacks.
QList<QPair<QString, db::FieldDef>> missingLaterColumns(db::Database& database, const QString& baseName)
{
    QList<QPair<QString, db::FieldDef>> out;
    initSchemaResources();
    QList<db::TableDef> tables;
    QList<db::QueryDef> queries;
    bool loaded = false;
    for (const LaterColumn& c : LaterColumns) {
        const QString table = QString::fromLatin1(c.table);
        if (baseName.compare(QLatin1String(c.base), Qt::CaseInsensitive) != 0 || !database.hasTable(table))
            continue;
        if (!loaded && db::loadSchemaFile(QStringLiteral(":/schema/%1.tsv").arg(baseName), &tables, &queries))
            return out;
        loaded = true;
        db::TableDef def;
        if (database.tableDef(table, &def) || def.fieldIndex(QString::fromLatin1(c.column)) >= 0)
            continue;
        for (const db::TableDef& wanted : std::as_const(tables)) {
            const int i = wanted.name.compare(table, Qt::CaseInsensitive) == 0
                              ? wanted.fieldIndex(QString::fromLatin1(c.column))
                              : -1;
            // Only a table as this version makes it but for its later columns:
            // one of an earlier layout waits for its upgrade step.
            if (i >= 0 && hasAllEarlierColumns(def, wanted)) {
                db::FieldDef field = wanted.fields.at(i);
                field.ordinalPosition = -1; // at the end of the file's table
                out.append({def.name, field});
            }
        }
    }
    return out;
}

} // namespace

QList<UpgradeAddition> addLaterColumns(db::Database& database, const QString& baseName, const QString& label)
{
    QList<UpgradeAddition> out;
    for (const auto& [table, field] : missingLaterColumns(database, baseName)) {
        const Error e = database.appendField(table, field);
        out << UpgradeAddition{label, QString(), table, field.name, e, true};
    }
    return out;
}

bool laterColumnsMissing(db::Database& database, const QString& baseName)
{
    return !missingLaterColumns(database, baseName).isEmpty();
}

} // namespace pondra

namespace pondra {

namespace {

// The field tables of slip forms: the print forms' fields and the system
// file's template the designer copies new forms from.
struct SlipFieldTable
{
    DbRole role;
    const char* seed; // resource below :/seed/
    const char* table;
};
constexpr SlipFieldTable SlipFieldTables[] = {{DbRole::PrintForms, "PondraForm/formularfelder", "formularfelder"},
                                              {DbRole::System, "PondraSys/FF", "FF"}};

bool isLaterSlipField(const QString& source)
{
    return std::any_of(std::begin(LaterSlipFields), std::end(LaterSlipFields),
                       [&](const char* name) { return source.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; });
}

// The seed rows of the later fields (first slip form) and the column numbers of
// type, form number, section, sort and source.
struct LaterSlipSeed
{
    SeedTable seed;
    QList<QVariantList> rows;
    int type = -1, nr = -1, section = -1, sort = -1, source = -1;
};

bool readLaterSlipSeed(const SlipFieldTable& t, LaterSlipSeed* out)
{
    QFile file(QStringLiteral(":/seed/%1.tsv").arg(QLatin1String(t.seed)));
    if (!file.open(QIODevice::ReadOnly) || parseSeed(QString::fromLatin1(t.table), file.readAll(), &out->seed))
        return false;
    const QStringList& c = out->seed.columns;
    const auto column = [&c](const char* name) { return int(c.indexOf(QString::fromLatin1(name), 0)); };
    out->type = column("type");
    out->nr = column("nr");
    out->section = column("sektion");
    out->sort = column("Sort");
    out->source = column("FName");
    if (std::min({out->type, out->nr, out->section, out->sort, out->source}) < 0)
        return false;
    for (const QVariantList& row : std::as_const(out->seed.rows)) {
        if (row.value(out->type).toString() == QLatin1String("WS") && isLaterSlipField(row.value(out->source).toString()))
            out->rows << row;
    }
    return true;
}

// Per slip form of the file: the later fields it lacks (seed rows).
QList<QPair<int, QVariantList>> missingSlipFields(db::Database& database, const SlipFieldTable& t,
                                                  const LaterSlipSeed& later)
{
    QList<QPair<int, QVariantList>> out;
    if (!database.hasTable(QString::fromLatin1(t.table)))
        return out;
    QMap<int, QSet<QString>> sources; // form number -> its field sources, upper case
    Error e;
    auto rs = database.openRecordset(QStringLiteral("select [nr], [FName] from [%1] where [type] = 'WS'")
                                         .arg(QLatin1String(t.table)),
                                     db::RecordsetType::Snapshot, &e);
    for (; rs && !rs->eof(); rs->moveNext())
        sources[rs->value(0).toInt()].insert(rs->value(1).toString().trimmed().toUpper());
    for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
        for (const QVariantList& row : later.rows) {
            if (!it.value().contains(row.value(later.source).toString().toUpper()))
                out << qMakePair(it.key(), row);
        }
    }
    return out;
}

} // namespace

QList<UpgradeAddition> addLaterSlipFields(db::Database& database, DbRole role, const QString& label)
{
    initSchemaResources();
    QList<UpgradeAddition> out;
    for (const SlipFieldTable& t : SlipFieldTables) {
        LaterSlipSeed later;
        if (t.role != role || !readLaterSlipSeed(t, &later))
            continue;
        const QString table = QString::fromLatin1(t.table);
        for (auto [form, row] : missingSlipFields(database, t, later)) {
            // Next free place in the field's section: a user's form may use the seed's sort number.
            Error e;
            int sort = 1;
            auto rs = database.openRecordset(
                QStringLiteral("select max([Sort]) from [%1] where [type] = 'WS' and [nr] = %2 and [sektion] = %3")
                    .arg(table)
                    .arg(form)
                    .arg(row.value(later.section).toInt()),
                db::RecordsetType::Snapshot, &e);
            if (rs && !rs->eof())
                sort = rs->value(0).toInt() + 1;
            row[later.nr] = form;
            row[later.sort] = sort;
            if (e.ok())
                e = database.execute(insertInto(later.seed), row);
            out << UpgradeAddition{label, QString(), table,
                                   QStringLiteral("WS;%1;%2").arg(form).arg(row.value(later.source).toString()), e,
                                   false, QStringLiteral("row")};
        }
    }
    return out;
}

namespace {

// The field catalogue's seed rows of the later columns (editor, lists and
// search know a column by its row) that the system file lacks, by table and
// column name; a file whose catalogue cannot be read lacks none.
QList<QVariantList> missingCatalogueRows(db::Database& system, SeedTable* seed)
{
    QList<QVariantList> out;
    if (!system.hasTable(QStringLiteral("field")) || readSeed(QStringLiteral("field"), seed))
        return out;
    const int table = int(seed->columns.indexOf(QStringLiteral("table")));
    const int column = int(seed->columns.indexOf(QStringLiteral("dbfname")));
    if (table < 0 || column < 0)
        return out;
    QSet<QString> present;
    Error e;
    auto rs = system.openRecordset(QStringLiteral("select [table], [dbfname] from [field]"),
                                   db::RecordsetType::Snapshot, &e);
    if (!rs)
        return out;
    for (; !rs->eof(); rs->moveNext())
        present.insert(rs->value(0).toString().toUpper() + u'.' + rs->value(1).toString().toUpper());
    for (const QVariantList& row : std::as_const(seed->rows)) {
        const QString t = row.value(table).toString();
        const QString c = row.value(column).toString();
        // TRANS1 is the self-weighing list's view of TRANS: its rows follow the table's.
        const QString base = t.compare(QLatin1String("TRANS1"), Qt::CaseInsensitive) == 0 ? t.chopped(1) : t;
        if (isLaterColumn(base, c) && !present.contains(t.toUpper() + u'.' + c.toUpper()))
            out << row;
    }
    return out;
}

} // namespace

QList<UpgradeAddition> addLaterCatalogueRows(db::Database& system, const QString& label)
{
    initSchemaResources();
    QList<UpgradeAddition> out;
    SeedTable seed;
    const QList<QVariantList> missing = missingCatalogueRows(system, &seed);
    const int table = int(seed.columns.indexOf(QStringLiteral("table")));
    const int nr = int(seed.columns.indexOf(QStringLiteral("fieldnr")));
    const int column = int(seed.columns.indexOf(QStringLiteral("dbfname")));
    for (QVariantList row : missing) {
        // The seed's number unless the user's catalogue gave it to another field.
        Error e;
        auto taken = system.openRecordset(QStringLiteral("select count(*) from [field] where [table] = ? and [fieldnr] = ?"),
                                          {row.value(table), row.value(nr)}, db::RecordsetType::Snapshot, &e);
        if (taken && !taken->eof() && taken->value(0).toInt() > 0) {
            auto last = system.openRecordset(QStringLiteral("select max([fieldnr]) from [field] where [table] = ?"),
                                             {row.value(table)}, db::RecordsetType::Snapshot, &e);
            if (last && !last->eof())
                row[nr] = last->value(0).toInt() + 1;
        }
        if (e.ok())
            e = system.execute(insertInto(seed), row);
        out << UpgradeAddition{label, QString(), QStringLiteral("field"),
                               row.value(table).toString() + u'.' + row.value(column).toString(), e, false,
                               QStringLiteral("row")};
    }
    return out;
}

bool laterCatalogueRowsMissing(db::Database& system)
{
    initSchemaResources();
    SeedTable seed;
    return !missingCatalogueRows(system, &seed).isEmpty();
}

bool laterSlipFieldsMissing(db::Database& database, DbRole role)
{
    initSchemaResources();
    for (const SlipFieldTable& t : SlipFieldTables) {
        LaterSlipSeed later;
        if (t.role == role && readLaterSlipSeed(t, &later) && !missingSlipFields(database, t, later).isEmpty())
            return true;
    }
    return false;
}

} // namespace pondra
