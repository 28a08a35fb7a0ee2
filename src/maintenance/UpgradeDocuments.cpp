// Structure steps of the documents database, levels 25 to 33.
#include "UpgradeSteps.h"
#include "UpgradeTools.h"

#include "Database.h"
#include "DatabaseFiles.h"
#include "TextRules.h"

#include <QDir>

namespace pondra {

using db::Error;
using namespace db::FieldType;

namespace {

// Brings a documents database from one structure level to the next, one function per level, listed
// in documentSteps. Most steps are chains in which the first error skips the remaining work and is
// returned, so a later statement can rely on the earlier ones. The steps build on each other:
// UpdateTrans creates the table that UpdateTrans1 reads by column position and rebuilds, and the
// weighing steps each take the change stamp off WIE and put it back behind their new columns.
const QString kWie = QStringLiteral("WIE");

// Weighing numbers times ten. A unique index is checked row by row, so the
// numbers first move far above every stored one and then down into place:
// 1 becoming 10 never meets the 10 still waiting for its turn.
Error weighingNumbersTimesTen(db::Database& database)
{
    // 2^62 leaves the same room above it in a signed 64-bit number, so Nr * 10 has to stay below
    // 2^62. Number 7 becomes 2^62 + 70 here and 70 in the second statement. Each run multiplies
    // again, so this belongs in a step that is done once.
    const qint64 away = qint64(1) << 62;
    Error e = database.execute(QStringLiteral("UPDATE [WIE] SET [Nr] = [Nr] * 10 + ?"), {away});
    // The limit of 2^61 picks the rows still parked above; those already brought down lie far
    // below it.
    if (e.ok())
        e = database.execute(QStringLiteral("UPDATE [WIE] SET [Nr] = [Nr] - ? WHERE [Nr] >= ?"), {away, away / 2});
    return e;
}

// Hand marks become texts: "H" where the old number was 1, else empty.
Error handMarksAsText(db::Database& database, const QString& column)
{
    // The order matters: the second statement empties whatever is not 'H', so run first it would
    // wipe the ones before they were turned into marks. NULL needs its own test because NULL <>
    // 'H' is not true in SQL.
    Error e = database.execute(QStringLiteral("UPDATE [WIE] SET [%1] = 'H' WHERE val([%1]) = 1").arg(column));
    if (e.ok())
        e = database.execute(
            QStringLiteral("UPDATE [WIE] SET [%1] = '' WHERE [%1] IS NULL OR [%1] <> 'H'").arg(column));
    return e;
}

Error UpdateWIE(UpgradeContext&, db::Database& database)
{
    // Both columns must be text before handMarksAsText writes letters into them at the end of the
    // step.
    Error e = ChangeCol(database, kWie, QStringLiteral("W1HAND"), QStringLiteral("TEXT"), 23, QStringLiteral("TEMP"));
    if (e.ok())
        e = ChangeCol(database, kWie, QStringLiteral("W2HAND"), QStringLiteral("TEXT"), 28, QStringLiteral("TEMP"));
    // The stamp goes first and returns after storniert, which keeps it behind the data columns.
    if (e.ok())
        e = dropChangeStamp(database, kWie);
    if (e.ok())
        e = database.appendField(kWie, stepField({"storniert", Long}));
    if (e.ok())
        e = appendChangeStamp(database, kWie);
    if (e.ok())
        e = weighingNumbersTimesTen(database);
    if (e.ok())
        e = handMarksAsText(database, QStringLiteral("w1hand"));
    if (e.ok())
        e = handMarksAsText(database, QStringLiteral("w2hand"));
    if (e.ok())
        e = database.execute(QStringLiteral("UPDATE [WIE] SET [storniert] = 0"));
    return e;
}

// The two layouts differ only in SortenNr and Sorte, placed between KunName and WieNr. The one
// without them has eleven columns, and UpdateTrans1 and addTransfer depend on that count and
// order.
Error createTransfers(db::Database& database, bool withMaterial)
{
    if (withMaterial)
        return createStepTable(database, QStringLiteral("TRANS"),
                               {{"Nr", AutoLong}, {"Datum", Date}, {"Zeit", Date}, {"CardID", Text, 50},
                                {"Gewicht", Long}, {"Kennzeichen", Text, 100}, {"KunNr", Long}, {"KunName", Text, 50},
                                {"SortenNr", Long}, {"Sorte", Text, 50}, {"WieNr", Long}, {"Alibi", Long},
                                {"Verarbeitet", Long}},
                               false);
    return createStepTable(database, QStringLiteral("TRANS"),
                           {{"Nr", AutoLong}, {"Datum", Date}, {"Zeit", Date}, {"CardID", Text, 50}, {"Gewicht", Long},
                            {"Kennzeichen", Text, 100}, {"KunNr", Long}, {"KunName", Text, 50}, {"WieNr", Long},
                            {"Alibi", Long}, {"Verarbeitet", Long}},
                           false);
}

Error UpdateTrans(UpgradeContext&, db::Database& database)
{
    return createTransfers(database, false);
}

// One transfer from its old row (number, date, time, card id, weight, plate,
// customer number and name, weighing number, alibi, processed mark); its
// number is given anew.
Error addTransfer(db::Recordset& rs, const QVariantList& old)
{
    // old[0], the former number, is left out. The old layout has no material, so old[8] is already
    // WieNr, and SortenNr and Sorte start as 0 and empty text.
    return addImportedRow(rs, {
        {"Datum", old[1]},
        {"Zeit", old[2]},
        {"CardID", old[3].toString()},
        {"Gewicht", leadingInt32(old[4].toString())},
        {"Kennzeichen", old[5].toString()},
        {"KunNr", leadingInt32(old[6].toString())},
        {"KunName", old[7].toString()},
        {"SortenNr", 0},
        {"Sorte", QString()},
        {"WieNr", leadingInt32(old[8].toString())},
        {"Alibi", leadingInt32(old[9].toString())},
        {"Verarbeitet", leadingInt32(old[10].toString())},
    });
}

// TRANS rebuilt with the material after the customer. The export file
// trans.dat is written as before; the new table is filled from the old rows.
Error UpdateTrans1(UpgradeContext& context, db::Database& database)
{
    bool written = false;
    Error e = ExportTabelle(context, QStringLiteral("DB3"), QStringLiteral("TRANS"), QStringLiteral("trans.dat"), &written);
    if (e)
        return e;
    // An export that reports no error but wrote nothing also ends the step, before the table is
    // dropped.
    if (!written)
        return {db::ErrorCode::TableNotFound, QStringLiteral("Table 'TRANS' could not be exported.")};
    QList<QVariantList> transfers;
    // The rows must be in memory before the DROP below; 11 is the column count of the layout
    // UpdateTrans made.
    if ((e = oldRows(database, QStringLiteral("TRANS"), 11, &transfers)))
        return e;
    if ((e = database.execute(QStringLiteral("DROP TABLE [TRANS]"))) || (e = createTransfers(database, true)))
        return e;
    auto rs = database.openRecordset(QStringLiteral("TRANS"), db::RecordsetType::Dynaset, &e);
    // If the recordset did not open, the loop is skipped and the error from opening is returned;
    // otherwise the first row that fails ends the copying.
    for (int i = 0; rs && e.ok() && i < transfers.size(); ++i)
        e = addTransfer(*rs, transfers.at(i));
    return e;
}

// New columns of the weighing after the old ones, with a new change stamp;
// the old stamp's values are lost.
Error appendWeighingColumns(db::Database& database, std::initializer_list<StepColumn> columns)
{
    Error e = dropChangeStamp(database, kWie);
    // The check at the top also covers a failed drop of the stamp, in which case no column is
    // added.
    for (const StepColumn& c : columns) {
        if (e)
            break;
        e = database.appendField(kWie, stepField(c));
    }
    if (e.ok())
        e = appendChangeStamp(database, kWie);
    return e;
}

Error UpdateWIE1(UpgradeContext&, db::Database& database)
{
    Error e = appendWeighingColumns(database, {{"absnr", Text, 10}, {"absbez", Text, 250}});
    // Existing weighings get empty texts in both new columns, which can only be filled once they
    // have been appended.
    if (e.ok())
        e = database.execute(QStringLiteral("UPDATE [WIE] SET [absnr] = '', [absbez] = ''"));
    return e;
}

Error UpdateWIE2(UpgradeContext&, db::Database& database)
{
    Error e = appendWeighingColumns(database, {{"RekNr", Double}});
    if (e.ok())
        e = database.execute(QStringLiteral("UPDATE [WIE] SET [RekNr] = 0"));
    return e;
}

Error UpdateREK(UpgradeContext&, db::Database& database)
{
    // The old rows are not carried over: the table starts empty in its new layout. A failed drop
    // ends the step before anything is created.
    Error e = database.execute(QStringLiteral("DROP TABLE [REK]"));
    if (e)
        return e;
    return createStepTable(database, QStringLiteral("REK"),
                           {{"Jahr", Long}, {"Nr", Long}, {"SDatum", Date}, {"EDatum", Date}}, false);
}

Error UpdateREP(UpgradeContext&, db::Database& database)
{
    Error e = database.execute(QStringLiteral("DROP TABLE [REP]"));
    if (e)
        return e;
    return createStepTable(database, QStringLiteral("REP"),
                           {{"Jahr", Long}, {"Nr", Long}, {"Datum", Date}, {"EA", Long}, {"WieNr", Long},
                            {"Gewicht", Long}, {"ABSNr", Text, 10}, {"ABSBez", Text, 250}, {"Lieferant", Text, 250},
                            {"RekNr", Long}},
                           false);
}

Error UpdateRNR(UpgradeContext&, db::Database& database)
{
    // Nothing is dropped beforehand here, unlike in UpdateREK and UpdateREP.
    return createStepTable(database, QStringLiteral("RNR"), {{"Jahr", Long}, {"ENr", Long}, {"ANr", Long}}, false,
                           false);
}

} // namespace

const QList<UpgradeStep>& documentSteps()
{
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid. Levels ascend without gaps, and 27 has to follow 26 because it rebuilds that step's
    // table.
    static const QList<UpgradeStep> steps = {
        {25, "UpdateWIE", UpdateWIE},   {26, "UpdateTrans", UpdateTrans}, {27, "UpdateTrans1", UpdateTrans1},
        {28, "UpdateWIE1", UpdateWIE1}, {29, "UpdateWIE2", UpdateWIE2},   {30, "UpdateREK", UpdateREK},
        {31, "UpdateREP", UpdateREP},   {32, "UpdateRNR", UpdateRNR},
    };
    return steps;
}

} // namespace pondra
