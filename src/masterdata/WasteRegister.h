#pragma once

#include "DbError.h"

#include <QDate>
#include <QString>
#include <functional>

namespace pondra {

namespace db {
class Database;
class Recordset;
}

// The waste register (REK with its positions REP): weighings with a waste
// code are entered as incoming or outgoing positions numbered per year.
class WasteRegister
{
public:
    // value of maximum; called once per weighing read.
    using Progress = std::function<void(int value, int maximum)>;

    // documents holds WIE, REK, REP and RNR; masterData the country names (LAND).
    WasteRegister(db::Database& documents, db::Database* masterData);

    // Next position number of the year in direction ea (1 incoming,
    // 2 outgoing); 0 for any other direction or when the engine refuses.
    int GetNextRepNr(int year, int ea, db::Error* error = nullptr);

    // Enters the weighings of register number's period: new positions for
    // weighings not yet in a register (their RekNr becomes year × 100000 +
    // position), updated positions for the others. One transaction.
    db::Error GetWiegungen(qint32 registerNumber, const Progress& progress = {});

    // The date a weighing counts on: the later of its two dates.
    static QDate weighingDate(const QVariant& w1datum, const QVariant& w2datum);
    // 1 when the first weight is above the second, else 2.
    static int direction(const QVariant& w1wert, const QVariant& w2wert);
    // The supplier text of a position (incoming: the client; outgoing: the address).
    QString supplierText(const db::Recordset& weighing, int ea) const;

private:
    db::Error enter(const db::Recordset& weighing, qint32 registerNumber, int year, int ea, const QDate& date);
    QString countryName(const QString& code) const;

    db::Database& m_documents;
    db::Database* m_masterData = nullptr;
};

} // namespace pondra
