/*
 * Keeps the day a vehicle's tare was set in step with the weight and judges from that day whether
 * the tare has grown too old. The stamp only changes the row the caller already holds in edit or
 * add mode; saving it stays with the caller. The lookup reads the day back by plate and weight.
 */
#include "TareDate.h"

#include "Database.h"
#include "IniFile.h"
#include "Recordset.h"

namespace pondra {

namespace {
const QString TareColumn = QStringLiteral("Leergewicht");
const QString DateColumn = QStringLiteral("TaraDatum");
} // namespace

void stampTareDate(db::Recordset& row, const QVariant& tareBefore, const QDate& today)
{
    if (row.fieldOrdinal(DateColumn) < 0)
        return;
    const qint64 tare = row.value(TareColumn).toLongLong();
    if (tare > 0 && (tareBefore.isNull() || tareBefore.toLongLong() != tare))
        row.setValue(DateColumn, today);
}

int tareMaxAgeMonths(const QString& workstationFile)
{
    const int months = IniFile(workstationFile).int32Value(QStringLiteral("Leergewicht"),
                                                           QStringLiteral("MaxAlterMonate"), DefaultTareMaxAgeMonths);
    // A negative setting counts as 0 and so turns the question off.
    return qMax(0, months);
}

bool tareNeedsConfirmation(const QDate& tareDate, int maxMonths, const QDate& today)
{
    if (maxMonths <= 0)
        return false;
    // addMonths stops at the end of a shorter month: 31 August plus 6 months is the last day of
    // February.
    return !tareDate.isValid() || tareDate.addMonths(maxMonths) < today;
}

bool storedTareDateOf(db::Database& master, const QString& plate, qint64 tare, QDate* date)
{
    *date = QDate();
    db::Error err;
    auto rs = master.openRecordset(QStringLiteral("select Leergewicht, TaraDatum from FZG where Kennzeichen = ?"),
                                   {plate.trimmed()}, db::RecordsetType::Snapshot, &err);
    if (!rs) // a file without the column: the vehicle's tare without date
        rs = master.openRecordset(QStringLiteral("select Leergewicht from FZG where Kennzeichen = ?"),
                                  {plate.trimmed()}, db::RecordsetType::Snapshot, &err);
    // Several rows may carry the same plate, so the search goes on until one has this tare.
    for (; rs && !rs->eof(); rs->moveNext()) {
        if (rs->value(0).toLongLong() == tare) {
            if (rs->fieldCount() > 1)
                *date = rs->value(1).toDate();
            return true;
        }
    }
    return false;
}

} // namespace pondra
