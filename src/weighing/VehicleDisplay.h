#pragma once

#include "DbError.h"

#include <QString>

namespace pondra {

namespace db {
class Database;
}

// Where the weighing window stands when a vehicle is to be shown on it.
struct VehicleShowContext
{
    bool hasNumber = false;              // the weighing is saved already
    qint32 weight1 = 0;                  // current first and second weighing
    qint32 weight2 = 0;
    bool selectionFromWeighing = false;  // the last selection started from the weighing window
    quint32 companySettings = 0;         // man.einstellungen
};

// What the window must do to show a vehicle key. The window applies the
// fields in this order: owner groups, vehicle, save button, tare weighings.
struct VehicleDisplay
{
    // Open the record editor for a new vehicle (title 1768) and nothing else.
    bool openVehicleEditor = false;

    // Fill the vehicle: plate (locked) and tare when setPlate.
    bool fillVehicle = false;
    bool setPlate = false;
    QString plate;
    qint32 tare = 0;
    bool tareButton1Enabled = false;
    bool tareButton2Enabled = false;

    // Owner groups to fill from the owner's KUN row.
    qint32 owner = 0;
    bool fillCustomer = false;
    bool fillHaulier = false;
    bool fillClient = false;

    bool enableSave = false;

    // Take the tare as first / second weighing by the hand-entry path: source
    // mark "H", alibi 0, today and now, saved without clearing the form.
    bool tareAsWeighing1 = false;
    bool tareAsWeighing2 = false;
};

// The steps of showing a vehicle: a saved weighing only gets the vehicle; an
// owner 0 leads to the vehicle editor (when the selection came from the
// weighing window); a new weighing gets one owner group by the owner's exact
// role, the vehicle, and with company bits 512 / 1024 the tare as weighing.
// ownerRoles is KUN.vart of the key's owner (0 when there is none).
VehicleDisplay planShowVehicle(const QString& vehicleKey, const VehicleShowContext& context, qint32 ownerRoles);
// The same, reading the owner's roles from KUN.
VehicleDisplay planShowVehicle(db::Database& masterData, const QString& vehicleKey,
                               const VehicleShowContext& context, db::Error* error = nullptr);

} // namespace pondra
