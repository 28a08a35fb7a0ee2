#pragma once

#include "DbError.h"

#include <QString>

namespace pondra {

namespace db {
class Database;
}

// The text the vehicle look-ups hand to the weighing window:
// owner number ";" owner name ";" plate ";" tare, a trailing ";" allowed.
struct VehicleKey
{
    qint32 owner = 0;
    QString ownerName;
    QString plate;
    qint32 tare = 0;

    // Fields by position; numbers by the leading-number rule, missing fields empty or 0.
    static VehicleKey parse(const QString& key);
    QString toString() const;
};

// Vehicle key of the first FZG row (lowest Nr) whose plate equals plate
// (case-insensitive), "" when none.
QString vehicleByPlate(db::Database& masterData, const QString& plate, db::Error* error = nullptr);
// Vehicle key of the FZG row with this number, "" when none.
QString vehicleByNumber(db::Database& masterData, qint32 number, db::Error* error = nullptr);
// Vehicle key of the vehicle with this card id, else of the weighing card with
// it, "" when neither holds it (or the id is empty). Vehicles win.
QString vehicleByCard(db::Database& masterData, const QString& cardId, db::Error* error = nullptr);
// KUN.vart of a customer number, 0 when there is no such row.
qint32 customerRoles(db::Database& masterData, qint32 number, db::Error* error = nullptr);

// The cash customer: default customer of the weighing window.
constexpr qint32 CashCustomer = 100001;

} // namespace pondra
