// Structure steps of the print-form database, levels 1 to 7: fields added to
// every weighing-slip form ("WS"), switched off until the user prints them.
#include "UpgradeSteps.h"
#include "UpgradeTools.h"

#include "Database.h"

namespace pondra {

using db::Error;

namespace {

// A field of section 1, by the columns of formularfelder that differ.
struct SlipField
{
    int sort;
    int y;
    int size;
    bool bold;
    int length;   // FLength
    const char* source; // FName
    int kind;     // ftyp
    const char* format;
    const char* displayName; // feldname: text numbers
    int lineKind; // Feldart
    int align;    // abdruck
    int fx;
};

const SlipField kSlipFields[] = {
    {90, 8352, 1, false, 0, "LINE;", 0, "", "1929;", 1, 0, 10080},
    {91, 8640, 1, false, 0, "LINE;", 0, "", "1929;", 1, 0, 10080},
    {92, 8928, 1, false, 0, "LINE;", 0, "", "1929;", 1, 0, 10080},
    {93, 9000, 10, false, 100, "STDTEXT;12", 1, "", "1927;12", 0, 0, 0},
    {94, 9100, 10, false, 100, "STDTEXT;13", 1, "", "1927;13", 0, 0, 0},
    {95, 9200, 10, false, 100, "STDTEXT;14", 1, "", "1927;14", 0, 0, 0},
    {96, 9300, 10, false, 100, "STDTEXT;15", 1, "", "1927;15", 0, 0, 0},
    {97, 9000, 12, true, 0, "TEXT;", 0, "", "1422;2207", 0, 0, 0},
    {98, 9100, 12, false, 6, "KDATA;14", 1, "######", "1310;", 0, 2, 0},
    {99, 9200, 12, false, 40, "KDATA;15", 3, "", "2207;", 0, 2, 0},
    {100, 9000, 12, true, 0, "TEXT;", 0, "", "1422;1439", 0, 0, 0},
    {101, 9000, 12, false, 10, "KDATA;33", 1, "", "1437", 0, 0, 0},
    {102, 9100, 12, false, 50, "KDATA;34", 1, "", "1438", 0, 2, 0},
};

// The row of formularfelder, by column position.
QVariantList fieldRow(int form, const SlipField& s)
{
    return {QStringLiteral("WS"), form, 1, s.sort, true, 0, s.y, QStringLiteral("ARIAL"), s.size, s.bold, false, 0,
            s.length, QString::fromLatin1(s.source), s.fx, 0, s.kind, QString::fromLatin1(s.format), QString(),
            QString(), 0, QString::fromLatin1(s.displayName), s.lineKind, s.align};
}

// Adds the fields with Sort first..last to every "WS" form. A row that cannot
// be added is left out and the others still go in.
Error addSlipFields(db::Database& database, int first, int last)
{
    Error e;
    QList<int> forms;
    {
        auto rs = database.openRecordset(QStringLiteral("formulare"), db::RecordsetType::Snapshot, &e);
        if (!rs)
            return e;
        for (; !rs->eof(); rs->moveNext()) {
            if (rs->value(0).toString().compare(QLatin1String("WS"), Qt::CaseInsensitive) == 0)
                forms << rs->value(1).toInt();
        }
    }
    auto fields = database.openRecordset(QStringLiteral("formularfelder"), db::RecordsetType::Dynaset, &e);
    if (!fields)
        return e;
    if (fields->recordCount() == 0)
        return {};
    for (int form : std::as_const(forms)) {
        for (const SlipField& s : kSlipFields) {
            if (s.sort < first || s.sort > last)
                continue;
            const QVariantList row = fieldRow(form, s);
            Error rowError = fields->addNew();
            for (int c = 0; rowError.ok() && c < row.size(); ++c)
                rowError = fields->setValue(c, row.at(c));
            if (rowError.ok())
                rowError = fields->update();
            if (rowError)
                fields->cancelUpdate();
        }
    }
    return {};
}

Error UpdateWS(UpgradeContext&, db::Database& database)
{
    return addSlipFields(database, 90, 92); // three lines
}

Error UpdateWS1(UpgradeContext&, db::Database& database)
{
    return addSlipFields(database, 93, 96); // standard texts 12 to 15
}

Error UpdateWS2(UpgradeContext&, db::Database& database)
{
    return addSlipFields(database, 97, 99); // weigher block
}

Error UpdateWS3(UpgradeContext&, db::Database& database)
{
    return database.execute(QStringLiteral("UPDATE [formularfelder] SET [Text] = ? WHERE [Sort] = 97 AND [type] = 'WS'"),
                            {QStringLiteral("Wäger")});
}

Error UpdateWS4(UpgradeContext&, db::Database& database)
{
    return addSlipFields(database, 100, 102); // waste-code block
}

Error UpdateWS5(UpgradeContext&, db::Database& database)
{
    return database.execute(QStringLiteral("UPDATE [formularfelder] SET [feldname] = ? WHERE [Sort] = 100"),
                            {QStringLiteral("1422;1439")});
}

} // namespace

const QList<UpgradeStep>& printFormSteps()
{
    static const QList<UpgradeStep> steps = {
        {1, "UpdateWS", UpdateWS},   {2, "UpdateWS1", UpdateWS1}, {3, "UpdateWS2", UpdateWS2},
        {4, "UpdateWS3", UpdateWS3}, {5, "UpdateWS4", UpdateWS4}, {6, "UpdateWS5", UpdateWS5},
    };
    return steps;
}

} // namespace pondra
