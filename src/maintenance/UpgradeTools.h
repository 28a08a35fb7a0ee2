#pragma once

#include "DbError.h"
#include "Schema.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <initializer_list>

namespace pondra {

class DatabaseFiles;
namespace db {
class Database;
class Recordset;
}

// What the upgrade steps work with: the connections, the program folder that
// receives the export files, and where progress goes.
struct UpgradeContext
{
    DatabaseFiles* files = nullptr;
    QString programFolder;
    QString programName = QStringLiteral("Pondra"); // header line of export files: "[PONDRA]"
    std::function<void(int percent)> progress;       // 0..100; -1 hides the bar
};

// Structure level of a database file: the one row of XUP.Version.
// Creates XUP (a system table) with its row when it is missing.
db::Error writeLevel(db::Database& database, int level);

// ALTER TABLE ... ADD COLUMN, then the new column allows "" (text types) and
// moves to position (0-based).
db::Error AddCol(db::Database& database, const QString& table, const QString& column, const QString& type,
                 int position, int length);
// Changes a column's type by copying it into tempColumn, dropping it and
// renaming tempColumn back, at position.
db::Error ChangeCol(db::Database& database, const QString& table, const QString& column, const QString& newType,
                    int position, const QString& tempColumn);

// Writes a table into a text file in the program folder. databaseName is
// "DB1" (system) to "DB5" (temporary); an empty fileName gives
// databaseName + ".exp". Only a table whose name is exactly the capitalised
// name is written; otherwise nothing happens. Lines end in CR LF: the header
// "[PROGRAM]" (only when there are rows), then per row
// "TABLE; n ; columns ;value;value;...;".
// *written tells whether the table was found and the file made.
db::Error ExportTabelle(UpgradeContext& context, const QString& databaseName, const QString& table,
                        const QString& fileName = QString(), bool* written = nullptr);

// Adds a row read back from an export file: the values by column name,
// stamped "Import"; on any failure the new row is dropped.
db::Error addImportedRow(db::Recordset& rs, const QList<std::pair<const char*, QVariant>>& values);

// One value as the export file writes it, for a column of the given field type.
QString exportValue(const QVariant& value, int fieldType);

// The rows of a table as it stands, the first `columns` columns of each by
// position (missing ones Null): what a step rebuilds the table from, so every
// value survives as it was stored (an export line cannot tell a ";" inside a
// text from a field end).
db::Error oldRows(db::Database& database, const QString& table, int columns, QList<QVariantList>* rows);

// A table created by a step, ending with the change stamp when asked; with
// mainIndex a unique index "Main" on Nr.
struct StepColumn
{
    const char* name;
    int type;
    int size = 0;
    bool zeroLength = true; // text only
};
db::FieldDef stepField(const StepColumn& column);
db::Error createStepTable(db::Database& database, const QString& name, std::initializer_list<StepColumn> columns,
                          bool mainIndex, bool changeStamp = true);

// The change-stamp columns of a table, removed with their values.
db::Error dropChangeStamp(db::Database& database, const QString& table);
db::Error appendChangeStamp(db::Database& database, const QString& table);

} // namespace pondra
