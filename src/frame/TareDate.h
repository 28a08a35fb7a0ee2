#pragma once

#include <QDate>
#include <QVariant>

namespace pondra {

namespace db {
class Database;
class Recordset;
} // namespace db

// A vehicle's stored tare keeps the day it was set (FZG.TaraDatum). Every
// writer of FZG.Leergewicht calls stampTareDate while the row is in edit or
// add mode: when the tare it is about to store differs from tareBefore (the
// stored value; null for a new row) and is above 0, TaraDatum becomes today.
// A file without the column (not yet upgraded) is left alone.
void stampTareDate(db::Recordset& row, const QVariant& tareBefore, const QDate& today = QDate::currentDate());

// The workstation file's key for the age (in months) from which a stored tare
// must be confirmed before it is used: [Leergewicht] MaxAlterMonate, default 6;
// 0 never asks.
constexpr int DefaultTareMaxAgeMonths = 6;
int tareMaxAgeMonths(const QString& workstationFile);

// Whether a stored tare of that date is to be confirmed: older than maxMonths
// months (a tare from 4 January is still fresh on 4 July, not on 5 July with
// 6 months), or without date. Never with maxMonths 0.
bool tareNeedsConfirmation(const QDate& tareDate, int maxMonths, const QDate& today = QDate::currentDate());

// Whether a vehicle with that plate has that stored tare; *date is the day
// it was set (invalid when the vehicle has none, or the file no tare dates).
bool storedTareDateOf(db::Database& master, const QString& plate, qint64 tare, QDate* date);

} // namespace pondra
