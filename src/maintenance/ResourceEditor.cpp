/*
 * Moves the translated texts of STRINGS in two directions: one language out to a text file, and
 * all languages in from a numbered string table. Both work on the columns L1 to L9 through
 * languageColumn. The export replaces its file, and the reload replaces the table's rows, only at
 * a final commit, so a failure there keeps the old content.
 */
#include "ResourceEditor.h"

#include "Database.h"
#include "TextRules.h"
#include "Texts.h"

#include <QDir>
#include <QSaveFile>

namespace pondra::ResourceEditor {

namespace {

const QString StringsTable = QStringLiteral("STRINGS");

QString languageColumn(int language)
{
    return QStringLiteral("L%1").arg(language);
}

} // namespace

QString exportPath(const QString& programFolder, int language)
{
    return QDir(programFolder).filePath(QStringLiteral("LanData%1.txt").arg(language));
}

ExportResult exportLanguage(db::Database& resources, int language, const QString& path,
                            const ExportProgress& progress)
{
    ExportResult result;
    if (language < FirstLanguage || language > LastLanguage) {
        result.error = {db::ErrorCode::ItemNotFound, languageColumn(language)};
        return result;
    }
    // L1..L9 follow ID, so the language number is also the column's ordinal.
    auto rs = resources.openRecordset(
        QStringLiteral("select ID, %1 from %2 order by ID").arg(languageColumn(language), StringsTable),
        db::RecordsetType::Snapshot, &result.error);
    if (!rs)
        return result;
    const int rows = rs->recordCount();
    // Neither error field is set, so ok() is true with rows 0.
    if (rows == 0)
        return result;
    if (progress)
        progress(0, rows);

    // QSaveFile writes to a temporary file and renames it in commit(); a failed write makes
    // commit() fail too, so the single check there covers the whole loop. Opening without the Text
    // flag keeps CR LF as written.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.fileError = file.errorString();
        return result;
    }
    int position = 0;
    for (rs->moveFirst(); !rs->eof(); rs->moveNext()) {
        const QString line =
            rs->value(0).toString() + u';' + rs->value(1).toString() + QStringLiteral(";\r\n");
        file.write(line.toUtf8());
        ++position;
        if (progress)
            progress(position, rows);
    }
    if (!file.commit()) {
        result.fileError = file.errorString();
        return result;
    }
    result.rows = position;
    return result;
}

int reloadStrings(db::Database& resources, int blockSize, const TableEntry& entry, db::Error* error)
{
    db::TableDef def;
    db::Error err = resources.tableDef(StringsTable, &def);
    if (err) {
        if (error)
            *error = err;
        return 0;
    }
    // Only the language columns the table has; the others are left out.
    QString columns = QStringLiteral("ID");
    QString marks = QStringLiteral("?");
    // Kept in the order of the column list, because the values are bound by position: with only L1
    // and L3 present, the row is ID, L1, L3.
    QList<int> languages;
    for (int l = FirstLanguage; l <= LastLanguage; ++l) {
        if (def.fieldIndex(languageColumn(l)) < 0)
            continue;
        languages.append(l);
        columns += QStringLiteral(", ") + languageColumn(l);
        marks += QStringLiteral(", ?");
    }
    const QString insert =
        QStringLiteral("insert into %1 (%2) values (%3)").arg(StringsTable, columns, marks);

    resources.beginTransaction();
    err = resources.execute(QStringLiteral("delete * from %1").arg(StringsTable));
    if (err) {
        resources.rollback();
        if (error)
            *error = err;
        return 0;
    }
    int added = 0;
    // With blockSize 4000, text 1000 takes L1 from entry 1000 and L3 from 1000 + 2 * 4000 = 9000.
    // A blockSize not above FirstTextNumber adds nothing, yet the deletion is still committed, so
    // callers must rule that out beforehand.
    for (int i = TextLookup::FirstTextNumber; i < blockSize; ++i) {
        const QString first = entry(i);
        if (first.isEmpty())
            continue;
        QVariantList row{i};
        for (int l : languages) {
            const QString text = l == 1 ? first : entry(i + (l - 1) * blockSize);
            row.append(text.isEmpty() ? QVariant() : QVariant(text));
        }
        // A row that cannot be added is skipped; the others still go in.
        if (resources.execute(insert, row).ok())
            ++added;
    }
    err = resources.commit();
    if (err) {
        resources.rollback();
        if (error)
            *error = err;
        return 0;
    }
    return added;
}

int programBlockSize()
{
    // A negative number in the text becomes 0.
    return qMax(0, leadingInt32(TextLookup::instance().tableEntry(2)));
}

TableEntry programTable()
{
    // Captures nothing and fetches the instance at each call, so the returned function can be
    // kept.
    return [](int number) { return TextLookup::instance().tableEntry(number); };
}

} // namespace pondra::ResourceEditor
