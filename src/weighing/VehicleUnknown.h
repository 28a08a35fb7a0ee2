#pragma once

#include "DbError.h"

#include <QDateTime>
#include <QString>

namespace pondra {

namespace db {
class Database;
}

// What the weighing window remembers when its print button has printed.
struct PrintedWeighing
{
    QString plate;
    qint32 customer = 0;
    qint32 haulier = 0;
    qint32 client = 0;
};

// The options of the panel 1988 "Neues Fahrzeug speichern".
enum class UnknownVehicleOwner { DoNotSave, Customer, Haulier, Client };

enum class UnknownVehicleResult {
    Saved,     // FZG row added; hide the panel
    KeepPanel, // "nicht speichern" or no owner of that kind: beep, panel stays
    Failed,    // engine error; the panel stays
};

// With company setting bit 2048: whether to show the panel after printing,
// i.e. no vehicle with the remembered plate exists. An empty plate is never
// offered: a vehicle without a plate could never be found again.
bool offerUnknownVehicle(db::Database& masterData, quint32 companySettings, const QString& plate,
                         db::Error* error = nullptr);

// "Speichern" on the panel: adds the FZG row (Nr = largest + 1, 1 for an empty
// table; owner and its Name1 by the option; tare 0, no card, active, version 1,
// change stamp). A number taken by another workstation meanwhile is retried
// with the next one. *number receives the new vehicle's number.
UnknownVehicleResult saveUnknownVehicle(db::Database& masterData, const PrintedWeighing& printed,
                                        UnknownVehicleOwner option, const QString& user, qint32* number = nullptr,
                                        db::Error* error = nullptr,
                                        const QDateTime& now = QDateTime::currentDateTime());

} // namespace pondra
