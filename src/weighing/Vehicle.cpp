/*
 * Looks up vehicles and customer roles in the master data and packs a vehicle into one text of
 * four fields. The look-ups by plate, number and card differ only in their SQL; they share one
 * helper that reads the first row and builds the text with VehicleKey::toString. Callers take it
 * apart again with VehicleKey::parse. An empty text means that no vehicle was found or that the
 * query failed, and only the error parameter tells which.
 */
#include "Vehicle.h"

#include "Database.h"
#include "TextRules.h"

namespace pondra {

namespace {

// Columns Owner, Name, Plate, Tare of the first row of a one-parameter query.
QString keyOfFirstRow(db::Database& database, const QString& sql, const QVariant& value, db::Error* error)
{
    db::Error err;
    auto rs = database.openRecordset(sql, {value}, db::RecordsetType::Snapshot, &err);
    if (!rs) {
        // The error is written on failure only, so a success does not clear what an earlier call
        // stored there.
        if (error)
            *error = err;
        return {};
    }
    if (rs->eof())
        return {};
    VehicleKey key;
    key.owner = qint32(rs->number(QStringLiteral("Owner")));
    key.ownerName = rs->text(QStringLiteral("Name"));
    key.plate = rs->text(QStringLiteral("Plate"));
    key.tare = qint32(rs->number(QStringLiteral("Tare")));
    // A found row never gives an empty text: even with all columns blank it is "0;;;0". Callers
    // can therefore test for empty to see whether there was a row.
    return key.toString();
}

} // namespace

// "12;Depot;AB 34;7500" gives owner 12, name Depot, plate AB 34 and tare 7500.
VehicleKey VehicleKey::parse(const QString& key)
{
    VehicleKey k;
    k.owner = leadingInt32(NthField(key, u';', 1));
    k.ownerName = NthField(key, u';', 2);
    k.plate = NthField(key, u';', 3);
    k.tare = leadingInt32(NthField(key, u';', 4));
    return k;
}

QString VehicleKey::toString() const
{
    // Nothing is escaped, so name and plate must be free of ";" for parse to return the same
    // fields.
    return QString::number(owner) + u';' + ownerName + u';' + plate + u';' + QString::number(tare);
}

QString vehicleByPlate(db::Database& masterData, const QString& plate, db::Error* error)
{
    // The aliases give the columns the names the helper reads; they also hide that the owner is
    // SRC_Nr in FZG but AdrNr in WKA.
    return keyOfFirstRow(masterData,
                         QStringLiteral("select SRC_Nr as Owner, Name, Kennzeichen as Plate, Leergewicht as Tare "
                                        "from FZG where Kennzeichen = ? order by Nr"),
                         plate, error);
}

QString vehicleByNumber(db::Database& masterData, qint32 number, db::Error* error)
{
    return keyOfFirstRow(masterData,
                         QStringLiteral("select SRC_Nr as Owner, Name, Kennzeichen as Plate, Leergewicht as Tare "
                                        "from FZG where Nr = ?"),
                         number, error);
}

QString vehicleByCard(db::Database& masterData, const QString& cardId, db::Error* error)
{
    if (cardId.isEmpty())
        return {};
    const QString fromVehicles =
        keyOfFirstRow(masterData,
                      QStringLiteral("select SRC_Nr as Owner, Name, Kennzeichen as Plate, Leergewicht as Tare "
                                     "from FZG where CardID = ? order by Nr"),
                      cardId, error);
    // A failed FZG query is empty too, so WKA is still asked. The first error stays set even if
    // that second query succeeds.
    if (!fromVehicles.isEmpty())
        return fromVehicles;
    return keyOfFirstRow(masterData,
                         QStringLiteral("select AdrNr as Owner, Name, Kennzeichen as Plate, Leergewicht as Tare "
                                        "from WKA where CardID = ? order by Nr"),
                         cardId, error);
}

qint32 customerRoles(db::Database& masterData, qint32 number, db::Error* error)
{
    db::Error err;
    auto rs = masterData.openRecordset(QStringLiteral("select vart from KUN where Nr = ?"), {number},
                                       db::RecordsetType::Snapshot, &err);
    if (!rs) {
        if (error)
            *error = err;
        return 0;
    }
    // 0 stands for a missing row as well as for a failed query; a caller that must know the
    // difference needs the error.
    return rs->eof() ? 0 : qint32(rs->number(QStringLiteral("vart")));
}

} // namespace pondra
