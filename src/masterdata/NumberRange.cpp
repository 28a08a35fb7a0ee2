/*
 * Works out the number of a new record in two steps: numberRule describes where a table's numbers
 * start and how to read the highest one, and nextNumber runs that statement and adds one. A rule
 * with numbered false has no statement, so callers must test it before calling nextNumber.
 */
#include "NumberRange.h"

#include "Database.h"
#include "Recordset.h"
#include "TextRules.h"

namespace pondra {

NumberRule numberRule(const QString& table, int storeNo, const QString& ownerText)
{
    const QString t = table.toUpper();
    NumberRule rule;
    rule.numbered = true;
    // Store 3 gives base 300000; both bounds below are exclusive, so its numbers are read from
    // 300001 to 399999.
    const qint64 base = qint64(qMax(storeNo, 1)) * 100000;
    if (t == QLatin1String("KUN") || t == QLatin1String("LIA") || t == QLatin1String("TEK")) {
        rule.sql = QStringLiteral("select max(%1.nr) from %1 where %1.nr > ? AND %1.nr < ?").arg(t.toLower());
        rule.params = {base, base + 100000};
        rule.first = base + 1;
    } else if (t == QLatin1String("FZG") || t == QLatin1String("ART") || t == QLatin1String("KON") ||
               t == QLatin1String("STDTEXT")) {
        rule.sql = QStringLiteral("select max(%1.nr) from %1").arg(t.toLower());
    } else if (t == QLatin1String("WKA")) {
        rule.sql = QStringLiteral("select max(wka.nr) from wka");
        rule.first = 200001;
    } else if (t == QLatin1String("BAU")) {
        rule.sql = QStringLiteral("select max(bau.nr) from bau");
        rule.first = 700001;
    } else if (t == QLatin1String("TEL")) {
        rule.sql = QStringLiteral("select max(tel.nr) from tel where src_nr = ?");
        rule.params = {qint64(leadingNumber(ownerText))};
    } else if (t == QLatin1String("REK")) {
        rule.sql = QStringLiteral("select max(rek.nr) from rek");
        rule.first = 200001;
        rule.textField = 2;
        rule.role = DbRole::Documents;
    } else if (t == QLatin1String("GRUPPE") || t == QLatin1String("TELEFON")) {
        // val makes the codes compare as numbers; as text, 9 would rank above 10.
        rule.sql = QStringLiteral("select max(val(%1.nr)) from %1").arg(t.toLower());
    } else {
        rule.numbered = false;
    }
    return rule;
}

db::Error nextNumber(DatabaseFiles& files, const NumberRule& rule, qint64* out)
{
    *out = rule.first;
    db::Error e;
    db::Database* database = files.connection(rule.role, &e);
    if (!database)
        return e;
    auto rs = database->openRecordset(rule.sql, rule.params, db::RecordsetType::Snapshot, &e);
    if (!rs)
        return e;
    // max over no rows still returns one row, holding null, so eof alone does not detect an empty
    // range.
    if (!rs->eof() && !rs->value(0).isNull()) {
        const qint64 highest = qint64(leadingNumber(rs->value(0).toString()));
        // A highest number below the range is ignored: for WKA, 150 gives 200001 and 200017 gives
        // 200018.
        if (highest >= rule.first)
            *out = highest + 1;
    }
    return {};
}

} // namespace pondra
