#pragma once

#include "DbError.h"

#include <QDateTime>
#include <QString>

namespace pondra {

namespace db {
class Database;
}

// How many rows the demo set added.
struct DemoDataSummary
{
    int customers = 0;     // KUN, besides the cash customer
    int vehicles = 0;      // FZG
    int vehicleCards = 0;  // FZG rows with a card id
    int weighingCards = 0; // WKA
    int materials = 0;     // ART
    int wasteKeys = 0;     // ABS
    int sites = 0;         // BAU
    int weighings = 0;     // completed WIE rows
    int openWeighings = 0; // WIE rows waiting for their second weighing
};

struct DemoDataOptions
{
    quint32 seed = 1;
    // Weighings lie in the 60 days before this moment; the open ones are of today.
    QDateTime now = QDateTime::currentDateTime();
};

// Fills a new installation with a plausible sample set: customers, hauliers
// and clients (one blocked, some with warnings), vehicles with tares and cards,
// weighing cards, materials with their AVV waste keys, sites, completed
// weighings over the last 60 days and a few open ones for the yard list.
// The same seed and moment give the same rows. Meant for empty tables: the
// rows use fixed numbers, so existing rows with those numbers make it fail.
// Each database is written in one transaction.
db::Error fillDemoData(db::Database& masterData, db::Database& documents, const DemoDataOptions& options,
                       DemoDataSummary* summary = nullptr);

} // namespace pondra
