#pragma once

#include "DbError.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace pondra {

class DatabaseFiles;
namespace db {
class Database;
class Recordset;
} // namespace db

// One row of `field` (system database): how one column of a data table is
// edited, checked, stored and shown as a list column.
struct FieldRow
{
    QString table;
    int fieldNr = 0;
    bool edit = false;
    QString name; // text number of the caption
    QString linkItem;
    int type = 0;
    int length = 0;
    int la = 0;
    int cl = 0;
    int ct = 0;
    int button = 0;
    QString btext;
    int bl = 0;
    int bt = 0;
    bool bshow = false;
    bool locked = false;
    bool lockedNew = false;
    QString defaultValue;
    QString flag;
    QString unit;
    QString valueTable;
    bool index = false;
    bool required = false;
    bool colShow = false;
    QString dbfName;
    int colAlign = 0;
    int colWidth = 0; // twips
    int colSort = 0;
    int group = 0;
    int groupSort = 0;
    bool valueList = false;

    // Text number of the caption; 0 when Name holds no number.
    int captionNumber() const;
    // Upper-cased link name (tooltip and lookup key of the editor control).
    QString linkName() const { return linkItem.toUpper(); }

    static FieldRow fromRecord(const db::Recordset& rs);
};

// One row of `data` (system database): a table the navigator offers.
struct DataRow
{
    int folge = 0;
    QString table;
    QString name; // text number of the caption
    QString icon; // empty means "tabelle"
    int parentIndex = 0;
    bool display = false;
    bool mainTable = false;
    qint64 access = 0;
    int database = 0; // 0/2 master data, 1 system, 3 documents, 4 temporary
    QString sql;
    int option = 0;

    int captionNumber() const;
    QString iconKey() const { return icon.isEmpty() ? QStringLiteral("tabelle") : icon; }
    static DataRow fromRecord(const db::Recordset& rs);
};

// The `field` rows of one table in fieldnr order (empty for an unknown table).
db::Error loadFieldRows(db::Database& system, const QString& table, QList<FieldRow>* out);
db::Error loadFieldRows(DatabaseFiles& files, const QString& table, QList<FieldRow>* out);

// The list's SELECT list: dbfname of the rows with colshow, in fieldnr order,
// joined by ", "; "*" when no row is shown.
QString listColumnExpression(const QList<FieldRow>& rows);

// Every `data` row by folge, or the row of one table (found false when none).
db::Error loadDataRows(db::Database& system, QList<DataRow>* out);
db::Error loadDataRow(db::Database& system, const QString& table, DataRow* out, bool* found);

// A `SYS` value list: the entries of Value up to the closing "~" entry.
QStringList sysListEntries(const QString& value);
// The first `SYS` row of the list name, whatever its language (master data).
db::Error loadSysList(db::Database& masterData, const QString& listName, QStringList* out,
                      bool* found = nullptr);

} // namespace pondra
