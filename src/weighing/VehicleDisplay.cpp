/*
 * Decides what the weighing window has to do to show a vehicle, without touching the window
 * itself. The overload with a database reads the owner's roles and passes them to the other one,
 * which works from its arguments alone and returns the plan as a set of flags. That plan depends
 * first on whether the weighing already has a number, then on whether the key names an owner.
 */
#include "VehicleDisplay.h"

#include "DatabaseFiles.h"
#include "Vehicle.h"

namespace pondra {

namespace {

bool has(quint32 value, quint32 bit)
{
    // Comparing with bit rather than testing for non-zero means that a mask of several bits needs
    // all of them set.
    return (value & bit) == bit;
}

// Filling the vehicle: plate and tare, the tare buttons, and the owner as
// customer (role bit 1) or else haulier (role bit 2) unless it is the cash customer.
void fillVehicle(const VehicleKey& key, const VehicleShowContext& context, qint32 roles, VehicleDisplay* out)
{
    out->fillVehicle = true;
    // Without a plate the tare stays 0 in the plan as well, which also rules out taking it as a
    // weighing later.
    if (!key.plate.isEmpty()) {
        out->setPlate = true;
        out->plate = key.plate;
        out->tare = key.tare;
    }
    // A tare button is usable only while its own weighing is still 0.
    out->tareButton1Enabled = context.weight1 == 0;
    out->tareButton2Enabled = context.weight2 == 0;
    if (key.owner == CashCustomer)
        return;
    // Customer wins when both bits are set: roles 3 fills the customer and not the haulier.
    if (has(quint32(roles), 1))
        out->fillCustomer = true;
    else if (has(quint32(roles), 2))
        out->fillHaulier = true;
}

} // namespace

VehicleDisplay planShowVehicle(const QString& vehicleKey, const VehicleShowContext& context, qint32 ownerRoles)
{
    const VehicleKey key = VehicleKey::parse(vehicleKey);
    const bool saveAtOnce = has(context.companySettings, CompanyBit::SaveAtOnce);
    VehicleDisplay out;
    out.owner = key.owner;

    if (context.hasNumber) {
        fillVehicle(key, context, ownerRoles, &out);
        out.enableSave = saveAtOnce;
        return out;
    }
    if (key.owner == 0) {
        out.openVehicleEditor = context.selectionFromWeighing;
        return out;
    }
    // Exact values, not bits: roles 3 matches no case here, and its customer group comes from the
    // bit test in fillVehicle. The client group is set only here, for exactly 4.
    switch (ownerRoles) {
    case 1:
        out.fillCustomer = true;
        break;
    case 2:
        out.fillHaulier = true;
        break;
    case 4:
        out.fillClient = true;
        break;
    default:
        break;
    }
    fillVehicle(key, context, ownerRoles, &out);
    out.enableSave = saveAtOnce;
    // Checks the planned tare, not the key's, so a key with a tare but no plate books nothing.
    if (out.tare > 0) {
        out.tareAsWeighing1 = has(context.companySettings, CompanyBit::TareAsFirst);
        out.tareAsWeighing2 = has(context.companySettings, CompanyBit::TareAsSecond);
    }
    return out;
}

VehicleDisplay planShowVehicle(db::Database& masterData, const QString& vehicleKey,
                               const VehicleShowContext& context, db::Error* error)
{
    const qint32 owner = VehicleKey::parse(vehicleKey).owner;
    // Owner 0 means no owner, so KUN is not queried.
    const qint32 roles = owner == 0 ? 0 : customerRoles(masterData, owner, error);
    return planShowVehicle(vehicleKey, context, roles);
}

} // namespace pondra
