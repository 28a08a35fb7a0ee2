/*
 * Shared tools for the structure steps: adding and retyping columns, creating tables, saving old
 * rows, writing a table to a text file and recording the reached level. Apart from the text
 * conversions, the functions return a db::Error and stop at the first failure, leaving earlier
 * changes for the caller's transaction to undo. A step that rebuilds a table calls oldRows before
 * dropping it, then createStepTable, and can refill it through addImportedRow. The text export
 * stands apart from that path: it finds its own connection through the context and reports
 * progress there.
 */
#include "UpgradeTools.h"

#include "Database.h"
#include "DatabaseFiles.h"
#include "Recordset.h"
#include "TextRules.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTime>

namespace pondra {

using db::Error;
using db::FieldType::Text;

namespace {

Error fileError(const QString& path, const QString& what)
{
    return {db::ErrorCode::General, QStringLiteral("Cannot %1 %2").arg(what, path)};
}

// Matches by prefix, so "text", "TEXT" and "TEXT(50)" all count as text types.
bool isTextType(const QString& type)
{
    return type.trimmed().startsWith(QLatin1String("TEXT"), Qt::CaseInsensitive);
}

// The last column of a table: the one an ALTER TABLE ... ADD has just made.
Error lastColumn(db::Database& database, const QString& table, db::FieldDef* out)
{
    db::TableDef def;
    if (Error e = database.tableDef(table, &def))
        return e;
    if (def.fields.isEmpty())
        return {db::ErrorCode::ItemNotFound, QStringLiteral("Table '%1' has no columns.").arg(table)};
    *out = def.fields.last();
    return {};
}

// Starts from a copy of the field's definition, so the other properties are handed back as they
// were read and only this one changes. The column is addressed by field.name, which must therefore
// be its current name in the table.
Error allowZeroLength(db::Database& database, const QString& table, const db::FieldDef& field)
{
    db::FieldDef props = field;
    props.allowZeroLength = true;
    return database.setFieldProperties(table, field.name, props);
}

// Accepts "DB1" to "DB5" in any case and with outer blanks; " db2 " gives number 2 and roles[1],
// MasterData. The array order must therefore follow the digits. On false, neither output is
// touched.
bool roleOfDatabaseName(const QString& name, DbRole* role, int* number)
{
    static const DbRole roles[] = {DbRole::System, DbRole::MasterData, DbRole::Documents, DbRole::PrintForms,
                                   DbRole::Temporary};
    const QString n = name.trimmed().toUpper();
    if (n.size() != 3 || !n.startsWith(QLatin1String("DB")) || n.at(2) < u'1' || n.at(2) > u'5')
        return false;
    *number = n.at(2).digitValue();
    *role = roles[*number - 1];
    return true;
}

const StepColumn kChangeStamp[] = {{"ChangeDate", db::FieldType::Date}, {"ChangeTime", db::FieldType::Date},
                                   {"ChangeUser", Text, 30}};

} // namespace

db::FieldDef stepField(const StepColumn& c)
{
    db::FieldDef f;
    f.name = QString::fromLatin1(c.name);
    f.type = c.type;
    f.size = c.size;
    // Stays false for every type but Text, although StepColumn::zeroLength defaults to true.
    f.allowZeroLength = c.type == Text && c.zeroLength;
    return f;
}

Error writeLevel(db::Database& database, int level)
{
    const QString xup = QStringLiteral("XUP");
    if (!database.hasTable(xup)) {
        db::TableDef def;
        def.name = xup;
        def.attributes = 0x80000000LL; // system object
        db::FieldDef version;
        version.name = QStringLiteral("Version");
        version.type = db::FieldType::Long;
        def.fields << version;
        if (Error e = database.createTable(def))
            return e;
    }
    Error e;
    auto rs = database.openRecordset(xup, db::RecordsetType::Dynaset, &e);
    if (!rs)
        return e;
    // An existing row is edited rather than joined by a second one, which keeps XUP at a single
    // row.
    e = rs->eof() ? rs->addNew() : rs->edit();
    if (e.ok())
        e = rs->setValue(QStringLiteral("Version"), level);
    if (e.ok())
        e = rs->update();
    else
        rs->cancelUpdate();
    return e;
}

Error AddCol(db::Database& database, const QString& table, const QString& column, const QString& type,
             int position, int length)
{
    QString sql = QStringLiteral("ALTER TABLE [%1] ADD COLUMN   [%2] %3").arg(table, column, type);
    // Only the bare word gets a length: "TEXT" with 50 becomes "TEXT (50)". A type that carries
    // its own size, such as "TEXT(20)", is passed on unchanged and the length argument is ignored.
    if (type.compare(QLatin1String("TEXT"), Qt::CaseInsensitive) == 0)
        sql += QStringLiteral(" (%1)").arg(length);
    if (Error e = database.execute(sql))
        return e;
    db::FieldDef added;
    if (Error e = lastColumn(database, table, &added))
        return e;
    if (isTextType(type)) {
        if (Error e = allowZeroLength(database, table, added))
            return e;
    }
    // Moving comes last because lastColumn finds the new column by its place at the end.
    return database.setFieldOrdinal(table, added.name, position);
}

Error ChangeCol(db::Database& database, const QString& table, const QString& column, const QString& newType,
                int position, const QString& tempColumn)
{
    db::TableDef def;
    if (Error e = database.tableDef(table, &def))
        return e;
    const int old = def.fieldIndex(column);
    if (old < 0)
        return {db::ErrorCode::ItemNotFound, QStringLiteral("Item '%1' not found in this collection.").arg(column)};
    // The spelling stored in the table is kept, so the column gets back exactly its former name
    // even if the caller wrote it differently.
    const QString formerName = def.fields.at(old).name;
    if (Error e = database.execute(QStringLiteral("ALTER TABLE [%1] ADD COLUMN   %2 %3").arg(table, tempColumn, newType)))
        return e;
    // The values must be copied before the old column is dropped, and the drop must come before
    // the rename, since it frees the name. tempColumn stands in the SQL without brackets, so it
    // has to be a plain identifier.
    if (Error e = database.execute(
            QStringLiteral("UPDATE DISTINCTROW [%1] SET  %2 = [%3]").arg(table, tempColumn, formerName)))
        return e;
    if (Error e = database.execute(QStringLiteral("ALTER TABLE [%1] DROP COLUMN [%2]").arg(table, formerName)))
        return e;
    db::FieldDef temp;
    if (Error e = lastColumn(database, table, &temp))
        return e;
    if (Error e = database.renameField(table, temp.name, formerName))
        return e;
    // allowZeroLength looks the column up by this name, and the temporary one no longer exists
    // after the rename.
    temp.name = formerName;
    if (isTextType(newType)) {
        if (Error e = allowZeroLength(database, table, temp))
            return e;
    }
    return database.setFieldOrdinal(table, formerName, position);
}

// Null becomes "0" for Boolean and for the types handled by default, but an empty string for dates
// and texts. True is written as "-1".
QString exportValue(const QVariant& value, int fieldType)
{
    const bool empty = value.isNull() || !value.isValid();
    switch (fieldType) {
    case db::FieldType::Boolean:
        return !empty && value.toBool() ? QStringLiteral("-1") : QStringLiteral("0");
    case db::FieldType::Date:
        if (empty)
            return {};
        if (value.typeId() == QMetaType::QDate)
            return value.toDate().toString(Qt::ISODate);
        if (value.typeId() == QMetaType::QTime)
            return value.toTime().toString(QStringLiteral("HH:mm:ss"));
        if (value.typeId() == QMetaType::QDateTime)
            return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return value.toString();
    case db::FieldType::Text:
    case db::FieldType::FixedText:
    case db::FieldType::Memo:
        // A CR LF inside a text would split the row over two lines of the export file, so the pair
        // is written as "$$".
        return empty ? QString() : value.toString().replace(QLatin1String("\r\n"), QLatin1String("$$"));
    default:
        if (empty)
            return QStringLiteral("0");
        // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 comes out as 0.3.
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
            return QString::number(value.toDouble(), 'g', 15);
        return value.toString();
    }
}

Error ExportTabelle(UpgradeContext& context, const QString& databaseName, const QString& table,
                    const QString& fileName, bool* written)
{
    // Cleared first because an unknown database name or a missing table returns without an error;
    // this flag is then the caller's only sign that nothing was exported. UpdateFZG1 turns it into
    // an error of its own.
    if (written)
        *written = false;
    DbRole role;
    int number = 0;
    if (!roleOfDatabaseName(databaseName, &role, &number))
        return {};
    Error e;
    db::Database* database = context.files->connection(role, &e);
    if (!database)
        return e;
    const QString name = table.toUpper();
    if (!database->tableNames().contains(name)) // exactly that spelling
        return {};
    auto rs = database->openRecordset(name, db::RecordsetType::Snapshot, &e);
    if (!rs)
        return e;
    const QString path =
        QDir(context.programFolder).filePath(fileName.isEmpty() ? databaseName + QStringLiteral(".exp") : fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fileError(path, QStringLiteral("write"));
    // A row that cannot be read must fail the export: the rebuild reads only the file.
    const int rows = rs->recordCount();
    if (Error re = rs->lastError())
        return re;
    const int columns = rs->fieldCount();
    // A table without rows still leaves an empty file and counts as written.
    if (rows > 0) {
        file.write(QByteArray("[") + context.programName.toUpper().toUtf8() + QByteArray("]\r\n"));
        // For FZG in DB2 with seven columns each line starts with "FZG; 2 ; 7 ;".
        const QString head = QStringLiteral("%1; %2 ; %3 ;").arg(name).arg(number).arg(columns);
        int shown = -1;
        for (rs->moveFirst(); !rs->eof(); rs->moveNext()) {
            QString line = head;
            for (int c = 0; c < columns; ++c) {
                const QVariant value = rs->value(c);
                if (Error re = rs->lastError())
                    return re;
                line += exportValue(value, rs->fieldType(c)) + u';';
            }
            line += QLatin1String("\r\n");
            if (file.write(line.toUtf8()) < 0)
                return fileError(path, QStringLiteral("write"));
            // Computed in 64 bits so that the multiplication by 100 cannot overflow on large
            // tables. With 8 rows, position 2 gives 3 * 100 / 8 = 37.
            const int percent = int(qint64(rs->absolutePosition() + 1) * 100 / rows);
            if (context.progress && percent != shown) // the window repaints only on a change
                context.progress(shown = percent);
        }
        if (context.progress)
            context.progress(-1);
    }
    rs->close();
    // Writes are buffered, so a full disk may only show here; flushing before *written is set lets
    // that failure reach the caller.
    if (!file.flush())
        return fileError(path, QStringLiteral("write"));
    file.close();
    if (written)
        *written = true;
    return {};
}

Error oldRows(db::Database& database, const QString& table, int columns, QList<QVariantList>* rows)
{
    Error e;
    auto rs = database.openRecordset(table, db::RecordsetType::Snapshot, &e);
    if (!rs)
        return e;
    for (; !rs->eof(); rs->moveNext()) {
        QVariantList row;
        // Each row gets exactly `columns` entries, padded with Null, so callers can index by fixed
        // position even when the table has fewer columns.
        for (int c = 0; c < columns; ++c)
            row << (c < rs->fieldCount() ? rs->value(c) : QVariant());
        if ((e = rs->lastError()))
            return e;
        rows->append(row);
    }
    // Reports an error that ended the loop, which would otherwise look like a normal end of the
    // table.
    return rs->lastError();
}

Error createStepTable(db::Database& database, const QString& name, std::initializer_list<StepColumn> columns,
                      bool mainIndex, bool changeStamp)
{
    db::TableDef def;
    def.name = name;
    for (const StepColumn& c : columns)
        def.fields << stepField(c);
    if (changeStamp) {
        for (const StepColumn& c : kChangeStamp)
            def.fields << stepField(c);
    }
    // The index refers to a column called Nr, so the given columns must include it.
    if (mainIndex) {
        db::IndexDef main;
        main.name = QStringLiteral("Main");
        main.fields = QStringList{QStringLiteral("Nr")};
        main.unique = true;
        def.indexes << main;
    }
    return database.createTable(def);
}

Error dropChangeStamp(db::Database& database, const QString& table)
{
    // Removed in the reverse of the order in which appendChangeStamp adds them. A failure stops
    // the loop with the earlier columns already gone.
    for (const char* column : {"ChangeUser", "ChangeTime", "ChangeDate"}) {
        if (Error e = database.deleteField(table, QString::fromLatin1(column)))
            return e;
    }
    return {};
}

Error appendChangeStamp(db::Database& database, const QString& table)
{
    for (const StepColumn& c : kChangeStamp) {
        if (Error e = database.appendField(table, stepField(c)))
            return e;
    }
    return {};
}

Error addImportedRow(db::Recordset& rs, const QList<std::pair<const char*, QVariant>>& values)
{
    Error e = rs.addNew();
    // After the first failure the remaining values are skipped, and the stamp and update with
    // them. Unlike in writeLevel, a failed update is also followed by cancelUpdate, so the
    // recordset is not left with a pending new row.
    for (const auto& [column, value] : values) {
        if (e.ok())
            e = rs.setValue(QString::fromLatin1(column), value);
    }
    if (e.ok()) {
        stampRecord(rs, QStringLiteral("Import"));
        e = rs.update();
    }
    if (e)
        rs.cancelUpdate();
    return e;
}

} // namespace pondra
