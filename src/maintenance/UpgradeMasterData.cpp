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

// The first 50 characters of a name, never half of a character outside the
// basic plane (half a pair would be stored as "?").
static QString ownerName(const QString& name)
{
    qsizetype n = qMin<qsizetype>(50, name.size());
    if (n < name.size() && name.at(n - 1).isHighSurrogate())
        --n;
    return name.left(n);
}

// Customer names by number, for the vehicle owner's name.
Error customerNames(db::Database& database, QHash<qint64, QString>* out)
{
    Error e;
    auto rs = database.openRecordset(QStringLiteral("select Nr, Name1 from KUN"), db::RecordsetType::Snapshot, &e);
    if (!rs)
        return e;
    for (; !rs->eof(); rs->moveNext())
        out->insert(rs->number(QStringLiteral("Nr")), ownerName(rs->text(QStringLiteral("Name1"))));
    return {};
}

// One vehicle from its old row: number, owner, plate, tare, card id,
// inactive mark, version.
Error addVehicle(db::Recordset& rs, const QVariantList& old, const QHash<qint64, QString>& names)
{
    const qint32 owner = leadingInt32(old[1].toString());
    return addImportedRow(rs, {
        {"Nr", leadingInt32(old[0].toString())},
        {"SRC_Nr", owner},
        {"Name", names.value(owner)},
        {"Kennzeichen", old[2].toString()},
        {"Leergewicht", leadingInt32(old[3].toString())},
        {"CardID", old[4].toString()},
        {"Inaktiv", leadingInt32(old[5].toString())},
        {"Version", leadingInt32(old[6].toString())},
    });
}

// FZG rebuilt with the owner's name and the card id in their places. The
// export file fzg.dat is written as before and stays in the installation
// folder; the new table is filled from the old rows themselves.
Error UpdateFZG1(UpgradeContext& context, db::Database& database)
{
    bool written = false;
    if (Error e = ExportTabelle(context, QStringLiteral("DB2"), QStringLiteral("FZG"), QStringLiteral("fzg.dat"), &written))
        return e;
    if (!written)
        return notWritten(QStringLiteral("FZG"));
    QHash<qint64, QString> names;
    if (Error e = customerNames(database, &names))
        return e;
    QList<QVariantList> vehicles;
    if (Error e = oldRows(database, QStringLiteral("FZG"), 7, &vehicles))
        return e;
    if (Error e = database.execute(QStringLiteral("DROP TABLE [FZG]")))
        return e;
    Error e = createStepTable(database, QStringLiteral("FZG"),
                              {{"Nr", Long}, {"SRC_Nr", Long}, {"Name", Text, 50}, {"Kennzeichen", Text, 50},
                               {"Leergewicht", Long}, {"CardID", Text, 50}, {"Inaktiv", Long}, {"Version", Long}},
                              true);
    if (e)
        return e;
    auto rs = database.openRecordset(QStringLiteral("FZG"), Dynaset, &e);
    if (!rs)
        return e;
    for (int i = 0; i < vehicles.size() && e.ok(); ++i)
        e = addVehicle(*rs, vehicles.at(i), names);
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
    QList<QVariantList> rows;
    Error e = oldRows(database, QStringLiteral("ART"), 6, &rows);
    if (e)
        return e;
    if ((e = database.execute(QStringLiteral("DROP TABLE [ART]"))))
        return e;
    e = createStepTable(database, QStringLiteral("ART"),
                        {{"Nr", Long}, {"Bezeichnung", Text, 250}, {"ABSNr", Text, 10}, {"ABSBez", Text, 250},
                         {"Gesperrt", Long}},
                        true);
    auto rs = e.ok() ? database.openRecordset(QStringLiteral("ART"), Dynaset, &e) : nullptr;
    for (int r = 0; rs && e.ok() && r < rows.size(); ++r) {
        const QVariantList& row = rows.at(r);
        const QVariantList values = {row[0], row[1], QString(), QString(), row[2], row[3], row[4], row[5]};
        e = rs->addNew();
        for (int c = 0; e.ok() && c < values.size(); ++c)
            e = rs->setValue(c, values.at(c));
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
