/*
 * Turns rows of `field`, `data` and `SYS` into plain structs and string lists that need no
 * recordset afterwards. Each loader runs one snapshot query and copies what it finds through
 * fromRecord() or sysListEntries(). A failure comes back as a db::Error. An empty result is no
 * error: the output list is then empty or the found flag false. Rows keep the order of the query,
 * and both the SELECT list and the ranking of group and sort keys build on that order.
 */
#include "FieldDefs.h"

#include "Database.h"
#include "DatabaseFiles.h"
#include "Recordset.h"

namespace pondra {

namespace {

int intOf(const db::Recordset& rs, const char* name)
{
    return int(rs.number(QLatin1String(name)));
}

// Any non-zero number counts as true, so 1 and -1 both work as "yes".
bool boolOf(const db::Recordset& rs, const char* name)
{
    return rs.number(QLatin1String(name)) != 0;
}

QString textOf(const db::Recordset& rs, const char* name)
{
    return rs.text(QLatin1String(name));
}

// "3001" → 3001; anything that is not a whole number gives text id 0.
int textNumber(const QString& text)
{
    // toInt() takes the whole text or nothing: " 12 " gives 12, while "12a", "1.5" and an empty
    // name give 0.
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// Every row the query gives, in its order.
template<typename Row>
db::Error loadRows(db::Database& database, const QString& sql, const QVariantList& params, QList<Row>* out)
{
    // Cleared before the query, so that a failure leaves an empty list and not the rows of an
    // earlier call.
    out->clear();
    db::Error error;
    auto rs = database.openRecordset(sql, params, db::RecordsetType::Snapshot, &error);
    if (!rs)
        return error;
    for (; !rs->eof(); rs->moveNext())
        out->append(Row::fromRecord(*rs));
    return {};
}

} // namespace

int FieldRow::captionNumber() const
{
    return textNumber(name);
}

// The recordset must stand on a row. Values are fetched by name, so the column order of "select *"
// does not matter.
FieldRow FieldRow::fromRecord(const db::Recordset& rs)
{
    FieldRow f;
    f.table = textOf(rs, "table");
    f.fieldNr = intOf(rs, "fieldnr");
    f.edit = boolOf(rs, "EDIT");
    f.name = textOf(rs, "Name");
    f.linkItem = textOf(rs, "LinkItem");
    f.type = intOf(rs, "Type");
    f.length = intOf(rs, "Length");
    f.la = intOf(rs, "la");
    f.cl = intOf(rs, "cl");
    f.ct = intOf(rs, "ct");
    f.button = intOf(rs, "Button");
    f.btext = textOf(rs, "btext");
    f.bl = intOf(rs, "bl");
    f.bt = intOf(rs, "bt");
    f.bshow = boolOf(rs, "bshow");
    f.locked = boolOf(rs, "Locked");
    f.lockedNew = boolOf(rs, "LockedNeu");
    f.defaultValue = textOf(rs, "Default");
    f.flag = textOf(rs, "Flag");
    f.unit = textOf(rs, "Unit");
    f.valueTable = textOf(rs, "valuetable");
    f.index = boolOf(rs, "Index");
    f.required = boolOf(rs, "Required");
    f.colShow = boolOf(rs, "colshow");
    f.dbfName = textOf(rs, "dbfname");
    f.colAlign = intOf(rs, "colalign");
    f.colWidth = intOf(rs, "colw");
    f.colSort = intOf(rs, "colsort");
    f.group = intOf(rs, "Group");
    f.groupSort = intOf(rs, "groupsort");
    f.valueList = boolOf(rs, "ValueList");
    return f;
}

int DataRow::captionNumber() const
{
    return textNumber(name);
}

DataRow DataRow::fromRecord(const db::Recordset& rs)
{
    DataRow d;
    d.folge = intOf(rs, "folge");
    d.table = textOf(rs, "Table");
    d.name = textOf(rs, "Name");
    d.icon = textOf(rs, "Icon");
    d.parentIndex = intOf(rs, "parentindex");
    d.display = boolOf(rs, "Display");
    d.mainTable = boolOf(rs, "maintable");
    // Read without intOf(), which would cut the 64-bit value down to an int.
    d.access = rs.number(QStringLiteral("Access"));
    d.database = intOf(rs, "Database");
    d.sql = textOf(rs, "Sql");
    d.option = intOf(rs, "Option");
    return d;
}

db::Error loadFieldRows(db::Database& system, const QString& table, QList<FieldRow>* out)
{
    // "table" is a reserved word in SQL, hence the brackets.
    const QString sql = QStringLiteral("select * from field where [table] = ? order by +fieldnr");
    return loadRows(system, sql, {table}, out);
}

db::Error loadFieldRows(DatabaseFiles& files, const QString& table, QList<FieldRow>* out)
{
    db::Error error;
    db::Database* system = files.connection(DbRole::System, &error);
    if (!system) {
        // Without a system connection the caller gets an empty list as well as the error, just as
        // after a failed query.
        out->clear();
        return error;
    }
    return loadFieldRows(*system, table, out);
}

QString listColumnExpression(const QList<FieldRow>& rows)
{
    QStringList columns;
    for (const FieldRow& f : rows) {
        // dbfName is passed on as it stands, so it may also be an expression with an alias. Shown
        // rows Nr and Name give "Nr, Name".
        if (f.colShow)
            columns.append(f.dbfName);
    }
    return columns.isEmpty() ? QStringLiteral("*") : columns.join(QStringLiteral(", "));
}

db::Error loadDataRows(db::Database& system, QList<DataRow>* out)
{
    return loadRows(system, QStringLiteral("select * from data order by +folge"), {}, out);
}

db::Error loadDataRow(db::Database& system, const QString& table, DataRow* out, bool* found)
{
    *found = false;
    db::Error error;
    auto rs = system.openRecordset(QStringLiteral("select * from data where [table] = ?"), {table},
                                   db::RecordsetType::Snapshot, &error);
    if (!rs)
        return error;
    // *out is written only when a row exists; otherwise it keeps what the caller had in it.
    if (!rs->eof()) {
        *out = DataRow::fromRecord(*rs);
        *found = true;
    }
    return {};
}

QStringList sysListEntries(const QString& value)
{
    QStringList entries;
    // "A;B;~;C" gives A and B. Without a "~" all entries count, and an empty value gives one empty
    // entry, because split() returns one empty part for it.
    for (const QString& entry : value.split(QLatin1Char(';'))) {
        if (entry == QLatin1String("~"))
            break;
        entries.append(entry);
    }
    return entries;
}

db::Error loadSysList(db::Database& masterData, const QString& listName, QStringList* out, bool* found)
{
    out->clear();
    if (found)
        *found = false;
    db::Error error;
    auto rs = masterData.openRecordset(QStringLiteral("select * from SYS where type = ? order by +language"),
                                       {listName}, db::RecordsetType::Snapshot, &error);
    if (!rs)
        return error;
    // Only the first row is read, so the order by language decides which one is taken when a name
    // has several.
    if (!rs->eof()) {
        *out = sysListEntries(rs->text(QStringLiteral("Value")));
        if (found)
            *found = true;
    }
    return {};
}

} // namespace pondra
