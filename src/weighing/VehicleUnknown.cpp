/*
 * Adds a vehicle row to FZG for a plate that was printed without being known. offerUnknownVehicle
 * is the test made beforehand; saveUnknownVehicle then picks the owner number, looks up the
 * owner's name and tries vehicle numbers until an insert succeeds. Errors collect in a local
 * db::Error and reach the caller only if a pointer was passed.
 */
#include "VehicleUnknown.h"

#include "Database.h"
#include "DatabaseFiles.h"
#include "Vehicle.h"

namespace pondra {

namespace {

// 0 means "no owner" both for DoNotSave and for a party left at 0, so the caller needs a single
// test.
qint32 ownerOf(const PrintedWeighing& printed, UnknownVehicleOwner option)
{
    switch (option) {
    case UnknownVehicleOwner::Customer:
        return printed.customer;
    case UnknownVehicleOwner::Haulier:
        return printed.haulier;
    case UnknownVehicleOwner::Client:
        return printed.client;
    case UnknownVehicleOwner::DoNotSave:
        break;
    }
    return 0;
}

// An owner missing from KUN gives an empty name without an error of its own, so the vehicle can
// still be saved.
QString ownerName(db::Database& database, qint32 owner, db::Error* error)
{
    auto rs = database.openRecordset(QStringLiteral("select Name1 from KUN where Nr = ?"), {owner},
                                      db::RecordsetType::Snapshot, error);
    if (!rs || rs->eof())
        return {};
    return rs->text(QStringLiteral("Name1")).left(50);
}

// Reserves nothing: with 41 as the largest number it returns 42, which another workstation may
// also get. The result is just the starting point for the insert loop.
qint32 nextVehicleNumber(db::Database& database, db::Error* error)
{
    auto rs = database.openRecordset(QStringLiteral("select max(Nr) as Top from FZG"), db::RecordsetType::Snapshot,
                                     error);
    if (!rs || rs->eof())
        return 1;
    return qint32(rs->number(QStringLiteral("Top"))) + 1;
}

} // namespace

bool offerUnknownVehicle(db::Database& masterData, quint32 companySettings, const QString& plate, db::Error* error)
{
    if ((companySettings & CompanyBit::OfferUnknownVehicle) != CompanyBit::OfferUnknownVehicle)
        return false;
    if (plate.trimmed().isEmpty())
        return false;
    db::Error err;
    const QString key = vehicleByPlate(masterData, plate, &err);
    // A failed search must not count as "unknown", or the panel could be offered for a vehicle
    // that exists.
    if (err) {
        if (error)
            *error = err;
        return false;
    }
    return key.isEmpty();
}

UnknownVehicleResult saveUnknownVehicle(db::Database& masterData, const PrintedWeighing& printed,
                                        UnknownVehicleOwner option, const QString& user, qint32* number,
                                        db::Error* error, const QDateTime& now)
{
    const qint32 owner = ownerOf(printed, option);
    if (owner == 0)
        return UnknownVehicleResult::KeepPanel;

    db::Error err;
    const QString name = ownerName(masterData, owner, &err);
    // The 0 is never written, because the loop tests err before its first insert.
    qint32 nr = err ? 0 : nextVehicleNumber(masterData, &err);
    // Another workstation may take the number between reading and adding.
    for (int attempt = 0; !err && attempt < 20; ++attempt, ++nr) {
        auto rs = masterData.openRecordset(QStringLiteral("FZG"), db::RecordsetType::Dynaset, &err);
        if (!rs)
            break;
        rs->addNew();
        rs->setValue(QStringLiteral("Nr"), nr);
        rs->setValue(QStringLiteral("SRC_Nr"), owner);
        rs->setValue(QStringLiteral("Name"), name);
        rs->setValue(QStringLiteral("Kennzeichen"), printed.plate.trimmed());
        rs->setValue(QStringLiteral("Leergewicht"), 0);
        rs->setValue(QStringLiteral("CardID"), QString());
        rs->setValue(QStringLiteral("Inaktiv"), 0);
        rs->setValue(QStringLiteral("Version"), 1);
        stampRecord(*rs, user, now);
        err = rs->update();
        if (!err) {
            if (number)
                *number = nr;
            return UnknownVehicleResult::Saved;
        }
        rs->cancelUpdate();
        // Another number only helps against a duplicate; other errors end the loop and are
        // reported.
        if (err.number != db::ErrorCode::DuplicateKey)
            break;
        // Clearing err keeps the loop going: if 42 is taken, 43 is tried without asking for the
        // maximum again.
        err = {};
    }
    // Twenty duplicates leave err cleared, so the failure needs an error of its own.
    if (!err)
        err = {db::ErrorCode::DuplicateKey, QStringLiteral("No free vehicle number")};
    if (error)
        *error = err;
    return UnknownVehicleResult::Failed;
}

} // namespace pondra
