/*
 * Holds the database work around a self-weighing: reading the port setting, finding out whether
 * and by whom a card is held, and storing the weighing. A card is first looked for with hasCard;
 * the table that knew it decides the fromWka argument of GetCardInfo, whose result travels inside
 * the Transfer to BookTransfer. The functions keep no state between calls and work on the database
 * the caller passes in. Lookups bind their keys as parameters and read snapshots.
 */
#include "ServerData.h"

#include "Database.h"
#include "Recordset.h"
#include "Schema.h"

namespace pondra {

QString GetPortSetting(db::Database& system, int nr)
{
    auto rs = system.openRecordset(QStringLiteral("select * from PortSettings where Nr = ?"), {nr},
                                   db::RecordsetType::Snapshot);
    // A failed query gives the same "*" as a missing row; the caller cannot tell them apart.
    if (!rs || rs->eof())
        return QStringLiteral("*");
    return rs->text(QStringLiteral("Text"));
}

bool hasCard(db::Database& masterData, const QString& table, const QString& cardId, db::Error* error)
{
    // table is one of our own two names; the id is bound.
    auto rs = masterData.openRecordset(QStringLiteral("select * from %1 where CardID = ?").arg(table), {cardId},
                                       db::RecordsetType::Snapshot, error);
    // False means no row or a failed query; only error separates the two, so check it before
    // treating a card as unknown.
    return rs && !rs->eof();
}

QString CardInfo::text() const
{
    if (!found)
        return {};
    if (!hasCustomer)
        return plate + u';';
    // A vehicle card ends after the name, e.g. "AB 1;17;Miller"; a weighing card goes on with
    // ";4;Gravel", so readers must accept three or five fields.
    QString result = plate + u';' + QString::number(customerNo) + u';' + customerName;
    if (weighingCard)
        result += u';' + QString::number(materialNo) + u';' + material;
    return result;
}

CardInfo GetCardInfo(db::Database& masterData, const QString& cardId, bool fromWka, db::Error* error)
{
    CardInfo info;
    const QString sql = fromWka ? QStringLiteral("select * from WKA where CardID = ?")
                                : QStringLiteral("select * from FZG where CardID = ?");
    auto holder = masterData.openRecordset(sql, {cardId}, db::RecordsetType::Snapshot, error);
    if (!holder || holder->eof())
        return info;
    info.found = true;
    info.weighingCard = fromWka;
    info.plate = holder->text(QStringLiteral("Kennzeichen"));
    // The two tables name their customer column differently; both numbers refer to KUN.Nr.
    const qint64 customer = holder->number(fromWka ? QStringLiteral("AdrNr") : QStringLiteral("SRC_Nr"));

    auto kun = masterData.openRecordset(QStringLiteral("select * from KUN where Nr = ?"), {customer},
                                        db::RecordsetType::Snapshot, error);
    // A failed KUN query leaves by this way too, with found already true; only error shows the
    // difference.
    if (!kun || kun->eof())
        return info; // plate only: no customer, no material
    info.hasCustomer = true;
    // Taken from the KUN row, not from the holder, so customerNo stays 0 when the holder's number
    // leads nowhere.
    info.customerNo = qint32(kun->number(QStringLiteral("Nr")));
    info.customerName = kun->text(QStringLiteral("Name1"));
    if (fromWka) {
        info.materialNo = qint32(holder->number(QStringLiteral("SortenNr")));
        info.material = holder->text(QStringLiteral("Sorte"));
    }
    return info;
}

db::Error BookTransfer(db::Database& documents, const Transfer& t)
{
    const QVariant date = t.date.isValid() ? QVariant(t.date) : QVariant();
    const QVariant time = t.time.isValid() ? QVariant(t.time) : QVariant();
    db::TableDef def;
    if (const db::Error e = documents.tableDef(QStringLiteral("TRANS"), &def))
        return e;
    // The order must match the column lists below: nine values up to Sorte, then Alibi. WieNr and
    // Verarbeitet are literal zeros in the SQL and have no entry here.
    QVariantList values{date, time, t.cardId, t.weight, t.card.plate, t.card.customerNo, t.card.customerName,
                        t.card.materialNo, t.card.material, t.alibi};
    if (def.fieldIndex(QStringLiteral("Quelle")) < 0) {
        // Checked before the insert, so a refused weighing leaves no row. TerminalServer::book
        // recognises ItemNotFound together with a mark other than "G" and shows its own message
        // for it.
        if (t.source != QLatin1String("G"))
            return {db::ErrorCode::ItemNotFound,
                    QStringLiteral("TRANS has no column Quelle for the source mark %1; the database needs its upgrade")
                        .arg(t.source)};
        return documents.execute(
            QStringLiteral("insert into TRANS (Datum, Zeit, CardID, Gewicht, Kennzeichen, KunNr, KunName, SortenNr, "
                           "Sorte, WieNr, Alibi, Verarbeitet) values (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 0)"),
            values);
    }
    // Quelle is the last column of the longer insert, so its value must be the eleventh.
    values.append(t.source);
    return documents.execute(
        QStringLiteral("insert into TRANS (Datum, Zeit, CardID, Gewicht, Kennzeichen, KunNr, KunName, SortenNr, "
                       "Sorte, WieNr, Alibi, Verarbeitet, Quelle) values (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 0, ?)"),
        values);
}

} // namespace pondra
