#pragma once

#include "DatabaseFiles.h"
#include "DbError.h"

#include <QString>
#include <QVariantList>

namespace pondra {

// How a new record of a table gets its number: the highest number in the
// table's range plus one, or the range's first number. Customers (and the
// other address tables) have one range of 100000 numbers per store.
struct NumberRule
{
    bool numbered = false;
    QString sql;           // reads the highest number (bound parameters)
    QVariantList params;
    qint64 first = 1;      // when the range is empty
    int textField = 1;     // the editor's text field that receives the number
    DbRole role = DbRole::MasterData;
};

// storeNo: the workstation's store (values below 1 count as 1); ownerText:
// the editor's text field 2 (TEL numbers its rows per customer).
NumberRule numberRule(const QString& table, int storeNo, const QString& ownerText = {});

// The next free number of the rule.
db::Error nextNumber(DatabaseFiles& files, const NumberRule& rule, qint64* out);

} // namespace pondra
