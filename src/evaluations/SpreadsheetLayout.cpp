/*
 * Turns the wsheets and wcells rows of an evaluation key into page settings and a column list,
 * derives the workbook's path from them, and loads and stores the user's column selection in
 * STDTEXT. The key links these parts: it finds the sheet row and the column rows, and
 * selectionTextNumber maps it to the standard text. The functions share no state, so each call
 * opens its own recordset and they can be called in any order.
 */
#include "SpreadsheetLayout.h"

#include "Database.h"
#include "DatabaseFiles.h"
#include "SpreadsheetExport.h"
#include "TextRules.h"
#include "Texts.h"

#include <QDir>

namespace pondra {

// *out is assigned only after the whole row has been read, so after a false return it still holds
// what the caller put there. To tell a failed query from a key without a row, pass an error object
// that starts out empty.
bool readSheetSettings(db::Database& system, const QString& key, SheetSettings* out, db::Error* error)
{
    db::Error e;
    auto rs = system.openRecordset(QStringLiteral("select * from wsheets where name = ?"), {key},
                                   db::RecordsetType::Snapshot, &e);
    if (!rs) {
        if (error)
            *error = e;
        return false;
    }
    if (rs->eof())
        return false;
    SheetSettings s;
    s.name = rs->text(QStringLiteral("name"));
    s.autoname = rs->text(QStringLiteral("autoname"));
    s.autosave = rs->number(QStringLiteral("autosave")) != 0;
    // A size of 0 in the row replaces the struct's default of 10; SheetWriter puts 10 back for
    // sizes that are not positive.
    s.fontSize = rs->value(QStringLiteral("FontSize")).toDouble();
    s.fontBold = rs->number(QStringLiteral("FontBold")) != 0;
    s.fontSizeCell = rs->value(QStringLiteral("fontsizecell")).toDouble();
    s.orientation = int(rs->number(QStringLiteral("Orientation")));
    s.leftMargin = rs->value(QStringLiteral("LeftMargin")).toDouble();
    s.rightMargin = rs->value(QStringLiteral("RightMargin")).toDouble();
    s.topMargin = rs->value(QStringLiteral("TopMargin")).toDouble();
    s.bottomMargin = rs->value(QStringLiteral("BottomMargin")).toDouble();
    *out = s;
    return true;
}

// The list keeps the order of [column] but not its numbers: rows numbered 1, 2 and 4 become
// entries 0, 1 and 2.
db::Error readSheetColumns(db::Database& system, const QString& key, QList<SheetColumn>* out)
{
    out->clear();
    db::Error e;
    auto rs = system.openRecordset(QStringLiteral("select * from wcells where name = ? order by [column]"),
                                   {key}, db::RecordsetType::Snapshot, &e);
    if (!rs)
        return e;
    for (; !rs->eof(); rs->moveNext()) {
        SheetColumn c;
        c.textNumber = leadingInt32(rs->text(QStringLiteral("Value")));
        c.halign = int(rs->number(QStringLiteral("halign")));
        c.width = rs->value(QStringLiteral("colWidth")).toDouble();
        out->append(c);
    }
    // The loop tests only eof(), so a read error is reported here; columns appended before it stay
    // in the list.
    return rs->lastError();
}

QString headingText(const SheetColumn& column)
{
    if (column.textNumber <= 0)
        return {};
    return tx(column.textNumber).replace(u'|', u'\n');
}

bool isRegisterKey(const QString& key)
{
    return key == QLatin1String("REGISE") || key == QLatin1String("REGISA");
}

QString registerSuffix(const QString& key, const QString& openerRequest)
{
    if (!isRegisterKey(key))
        return {};
    // The register number only: the request text never reaches the path as it stands.
    const qint64 number = leadingInt64(NthField(openerRequest, u';', 3)).value_or(0);
    // Only REGISA can reach the second branch. Without a readable number in field 3 the suffix
    // ends in 0, as in "-E-0".
    return (key == QLatin1String("REGISE") ? QStringLiteral("-E-") : QStringLiteral("-A-")) +
           QString::number(number);
}

QString spreadsheetFileName(db::Database& system, const SpreadsheetJob& job)
{
    SheetSettings s;
    // No error object is passed, so a failed query gives the same empty name as a key without a
    // row.
    if (!readSheetSettings(system, job.key, &s, nullptr) || !s.autosave)
        return {};
    // With folder "/opt/app", autoname "Journal", key REGISE and number 12 this gives
    // "/opt/app/Reports/Journal-E-12.xlsx".
    return QDir(job.programFolder)
        .filePath(QStringLiteral("Reports/") + s.autoname + registerSuffix(job.key, job.openerRequest) +
                  QStringLiteral(".xlsx"));
}

// Keys with the same number share one stored selection: saving it for WIEBUCH changes it for
// WIEBUCHT too, and likewise for the two registers.
int selectionTextNumber(const QString& key)
{
    if (key == QLatin1String("WIEBUCH") || key == QLatin1String("WIEBUCHT"))
        return 30;
    if (isRegisterKey(key))
        return 29;
    return 0;
}

QList<bool> LoadListe(db::Database& master, const QString& key, int count)
{
    QString text;
    auto rs = master.openRecordset(QStringLiteral("select Text from STDTEXT where Nr = ?"),
                                   {selectionTextNumber(key)}, db::RecordsetType::Snapshot);
    if (rs && !rs->eof())
        text = rs->text(QStringLiteral("Text"));
    QList<bool> flags;
    // NthField counts from 1, hence i + 1. Only an entry of exactly "0" after trimming hides a
    // column: "1|0|" with count 3 gives true, false, true.
    for (int i = 0; i < count; ++i)
        flags.append(NthField(text, u'|', i + 1).trimmed() != QLatin1String("0"));
    return flags;
}

db::Error SaveListe(db::Database& master, const QString& key, const QList<bool>& flags)
{
    QString text;
    for (bool on : flags)
        text += on ? QStringLiteral("1|") : QStringLiteral("0|");
    const int nr = selectionTextNumber(key);
    db::Error e;
    auto rs = master.openRecordset(QStringLiteral("select * from STDTEXT where Nr = ?"), {nr},
                                   db::RecordsetType::Dynaset, &e);
    if (!rs)
        return e;
    // A first save creates the row, with Nr and Art both set to the text number; later saves edit
    // it.
    if (rs->eof()) {
        if ((e = rs->addNew()))
            return e;
        rs->setValue(QStringLiteral("Nr"), nr);
        rs->setValue(QStringLiteral("Art"), nr);
    } else if ((e = rs->edit())) {
        return e;
    }
    if ((e = rs->setValue(QStringLiteral("Text"), text))) {
        // Leaves the pending add or edit, so that nothing half-filled is stored.
        rs->cancelUpdate();
        return e;
    }
    stampRecord(*rs, {});
    return rs->update();
}

// A heading on one line: "Lfd.|Nr." reads "Lfd. Nr.", "Wiege-|Nr." reads
// "Wiege-Nr." and a word broken as "Abfall-|schlüssel" is joined again.
QString oneLine(const QString& heading)
{
    QString out;
    for (qsizetype i = 0; i < heading.size(); ++i) {
        const QChar c = heading.at(i);
        if (c != u'|') {
            out.append(c);
            continue;
        }
        const QChar next = i + 1 < heading.size() ? heading.at(i + 1) : QChar();
        // A hyphen before a lower-case letter only marked a broken word and goes; before anything
        // else it stays and no space follows. At the end of the heading next is a null character,
        // which is not lower case.
        if (out.endsWith(u'-') && next.isLower())
            out.chop(1);
        else if (!out.endsWith(u'-') && !out.endsWith(u'/'))
            out.append(u' ');
    }
    return out;
}

QStringList spreadsheetHeadings(db::Database& system, const QString& key)
{
    QList<SheetColumn> columns;
    readSheetColumns(system, key, &columns);
    QStringList out;
    // A column without a text number keeps its place as an empty string, so list positions still
    // match those of readSheetColumns.
    for (const SheetColumn& c : columns)
        out.append(c.textNumber > 0 ? oneLine(tx(c.textNumber)) : QString());
    return out;
}

} // namespace pondra
