#pragma once

#include "DbError.h"
#include "DisplayRows.h"
#include "TerminalProtocol.h"

#include <QDate>
#include <QString>
#include <QTime>

namespace pondra {

namespace db {
class Database;
}

// Text of the PortSettings row nr, "*" when there is none.
QString GetPortSetting(db::Database& system, int nr);

// Whether a card id is held by a weighing card (WKA) or a vehicle (FZG).
bool hasCard(db::Database& masterData, const QString& table, const QString& cardId, db::Error* error);

// What a self-weighing is booked with: the holder's plate and customer, and
// for a weighing card its material.
struct CardInfo
{
    bool found = false;       // a holder row exists
    bool hasCustomer = false; // its customer exists in KUN
    bool weighingCard = false; // held by WKA, which adds the material
    QString plate;
    qint32 customerNo = 0;
    QString customerName;
    qint32 materialNo = 0;
    QString material;

    // The text form: plate;nr;name1[;sortennr;sorte], plate; without a
    // customer, empty without a holder.
    QString text() const;
};

CardInfo GetCardInfo(db::Database& masterData, const QString& cardId, bool fromWka, db::Error* error);

// One self-weighing for TRANS. An invalid date or time is stored as Null.
struct Transfer
{
    QDate date;
    QTime time;
    QString cardId;
    qint32 weight = 0;
    qint32 alibi = 0;
    // "G" stored by the terminal's alibi memory, "W" read from a terminal
    // without one (alibi 0).
    QString source = QStringLiteral("G");
    CardInfo card;
};

// Inserts one unprocessed TRANS row (documents database), with the source
// mark in Quelle. A table without that column (not yet upgraded) takes the row
// without it, as before, when the mark is "G"; a "W" weighing is then refused,
// since the office would take it over as "G".
db::Error BookTransfer(db::Database& documents, const Transfer& transfer);

} // namespace pondra
