// Structure steps of the master-data database, levels 24 to 29.
#include "UpgradeSteps.h"
#include "UpgradeTools.h"

#include "Database.h"
#include "DatabaseFiles.h"
#include "TextRules.h"

#include <QDir>
#include <QHash>

namespace pondra {

using db::Error;
using namespace db::FieldType;

namespace {

// Brings the vehicle, waste-key and material tables of an older master-data file to the present
// structure and adds WKA, one function per level in the order of masterDataSteps(). Where new
// columns belong between old ones, the rows are taken out, the table is dropped and created again,
// and the rows are put back: FZG goes through an export file, ART through memory. UpdateFZG1
// relies on the CardID column that UpdateFZG adds. Each function returns its first error, which
// makes the caller undo the step.
constexpr db::RecordsetType Dynaset = db::RecordsetType::Dynaset;

Error notWritten(const QString& table)
{
    return {db::ErrorCode::TableNotFound, QStringLiteral("Table '%1' could not be exported.").arg(table)};
}

// Position 4, counted from zero, puts CardID behind Nr, SRC_Nr, Kennzeichen and Leergewicht.
// addVehicle reads the exported columns in that order from field 4 on, so the card id is expected
// in field 8.
Error UpdateFZG(UpgradeContext&, db::Database& database)
{
    return AddCol(database, QStringLiteral("FZG"), QStringLiteral("CardID"), QStringLiteral("TEXT"), 4, 50);
}

// Customer names by number, for the vehicle owner's name.
Error customerNames(db::Database& database, QHash<qint64, QString>* out)
{
    Error e;
    auto rs = database.openRecordset(QStringLiteral("select Nr, Name1 from KUN"), db::RecordsetType::Snapshot, &e);
    if (!rs)
        return e;
    // Names are cut to 50 characters, the length of the Name column in the new FZG.
    for (; !rs->eof(); rs->moveNext())
        out->insert(rs->number(QStringLiteral("Nr")), rs->text(QStringLiteral("Name1")).left(50));
    return {};
}

// One vehicle from a line of the export file. A card id "facility;card"
// spans fields 8 and 9; an empty one leaves the fields after it one earlier.
Error addVehicle(db::Recordset& rs, const ExportFile& file, int line, const QHash<qint64, QString>& names)
{
    auto f = [&](int n) { return file.field(line, n); };
    // Both tests count: a surplus field shifts the rest only when field 8 holds something. For
    // "A;17" the card id is joined from 8 and 9, Inaktiv is field 10 and Version field 11;
    // otherwise they are 9 and 10.
    const bool cardSpans = !f(8).trimmed().isEmpty() && file.extraFields(line) > 0;
    const int shift = cardSpans ? 1 : 0;
    // An owner number without a customer gives an empty name; the vehicle is still kept.
    const qint32 owner = leadingInt32(f(5));
    return addImportedRow(rs, {
        {"Nr", leadingInt32(f(4))},
        {"SRC_Nr", owner},
        {"Name", names.value(owner)},
        {"Kennzeichen", f(6)},
        {"Leergewicht", leadingInt32(f(7))},
        {"CardID", cardSpans ? f(8) + u';' + f(9) : f(8)},
        {"Inaktiv", leadingInt32(f(9 + shift))},
        {"Version", leadingInt32(f(10 + shift))},
    });
}

// FZG rebuilt with the owner's name and the card id in their places, through
// the export file fzg.dat.
Error UpdateFZG1(UpgradeContext& context, db::Database& database)
{
    bool written = false;
    if (Error e = ExportTabelle(context, QStringLiteral("DB2"), QStringLiteral("FZG"), QStringLiteral("fzg.dat"), &written))
        return e;
    // Stops before the DROP below, while the rows still exist in the table.
    if (!written)
        return notWritten(QStringLiteral("FZG"));
    QHash<qint64, QString> names;
    if (Error e = customerNames(database, &names))
        return e;
    if (Error e = database.execute(QStringLiteral("DROP TABLE [FZG]")))
        return e;
    Error e = createStepTable(database, QStringLiteral("FZG"),
                              {{"Nr", Long}, {"SRC_Nr", Long}, {"Name", Text, 50}, {"Kennzeichen", Text, 50},
                               {"Leergewicht", Long}, {"CardID", Text, 50}, {"Inaktiv", Long}, {"Version", Long}},
                              true);
    if (e)
        return e;
    ExportFile file;
    if ((e = file.read(QDir(context.programFolder).filePath(QStringLiteral("fzg.dat")))))
        return e;
    auto rs = database.openRecordset(QStringLiteral("FZG"), Dynaset, &e);
    if (!rs)
        return e;
    // One failed line ends the import and fails the step, so a partly filled FZG is not kept.
    for (int i = 0; i < file.lineCount() && e.ok(); ++i)
        e = addVehicle(*rs, file, i, names);
    return e;
}

Error UpdateWKA(UpgradeContext&, db::Database& database)
{
    return createStepTable(database, QStringLiteral("WKA"),
                           {{"Nr", Long}, {"AdrNr", Long}, {"Name", Text, 50}, {"Kennzeichen", Text, 50},
                            {"Leergewicht", Long}, {"SortenNr", Long}, {"Sorte", Text, 50}, {"CardID", Text, 50},
                            {"Inaktiv", Long}, {"Version", Long}},
                           true);
}

// Waste keys, with the key "-1" that clears a chosen key.
Error UpdateABS(UpgradeContext&, db::Database& database)
{
    // Nr and Bezeichnung have the same lengths, 10 and 250, as ABSNr and ABSBez in ART, so a key
    // and its description fit there too.
    Error e = createStepTable(database, QStringLiteral("ABS"),
                              {{"Nr", Text, 10, false}, {"Bezeichnung", Text, 250}}, true);
    if (e)
        return e;
    return database.execute(QStringLiteral("insert into [ABS] ([Nr], [Bezeichnung]) values (?, ?)"),
                            {QStringLiteral("-1"), QStringLiteral("Löschen")});
}

// Materials get a waste key and its description after their name. The old
// columns are taken by position: number, name, locked mark, change stamp.
Error UpdateART(UpgradeContext&, db::Database& database)
{
    Error e;
    QList<QVariantList> rows;
    {
        // The inner block ends the snapshot's life before the DROP, so this function holds no open
        // recordset on ART at that point.
        auto old = database.openRecordset(QStringLiteral("ART"), db::RecordsetType::Snapshot, &e);
        if (!old)
            return e;
        for (; !old->eof(); old->moveNext()) {
            QVariantList row;
            // Every row gets exactly six values, with empty ones for columns the file does not
            // have, because row[5] is read below without a check.
            for (int c = 0; c < 6; ++c)
                row << (c < old->fieldCount() ? old->value(c) : QVariant());
            rows << row;
        }
    }
    if ((e = database.execute(QStringLiteral("DROP TABLE [ART]"))))
        return e;
    e = createStepTable(database, QStringLiteral("ART"),
                        {{"Nr", Long}, {"Bezeichnung", Text, 250}, {"ABSNr", Text, 10}, {"ABSBez", Text, 250},
                         {"Gesperrt", Long}},
                        true);
    auto rs = e.ok() ? database.openRecordset(QStringLiteral("ART"), Dynaset, &e) : nullptr;
    for (int r = 0; rs && e.ok() && r < rows.size(); ++r) {
        const QVariantList& row = rows.at(r);
        // Old columns 0 and 1 keep their places, the two waste-key texts go to 2 and 3, the locked
        // mark moves from 2 to 4 and the stamp from 3..5 to 5..7. The values are set by position,
        // so this list must follow the column order of the table created above.
        const QVariantList values = {row[0], row[1], QString(), QString(), row[2], row[3], row[4], row[5]};
        e = rs->addNew();
        for (int c = 0; e.ok() && c < values.size(); ++c)
            e = rs->setValue(c, values.at(c));
        // A row that failed part way is discarded instead of stored; e keeps the error that ends
        // the loop.
        if (e.ok())
            e = rs->update();
        else
            rs->cancelUpdate();
    }
    return e;
}

} // namespace

// The number is the level before the step: 24 runs UpdateFZG and leads to 25, and 28 runs
// UpdateART and leads to 29, which is MasterDataLevel.
const QList<UpgradeStep>& masterDataSteps()
{
    static const QList<UpgradeStep> steps = {
        {24, "UpdateFZG", UpdateFZG},   {25, "UpdateFZG1", UpdateFZG1}, {26, "UpdateWKA", UpdateWKA},
        {27, "UpdateABS", UpdateABS},   {28, "UpdateART", UpdateART},
    };
    return steps;
}

} // namespace pondra
