#pragma once

#include "DbError.h"
#include "WeighingRecord.h"
#include "WeighingRules.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace pondra {

namespace db {
class Database;
class Recordset;
} // namespace db

// Address found by a look-up: the fields of the customer group, or the
// address text of a haulier, client or site group.
struct FoundAddress
{
    qint32 number = 0;
    AddressLines lines;
    qint32 vart = 0;
    QString text; // address block for the haulier, client and site groups
};

struct FoundMaterial
{
    qint32 number = 0;
    QString name, wasteKey, wasteText;
};

// Reads and writes weighing records and looks up what the weighing window
// fills from numbers. Values from the window and devices go in as bound
// parameters.
class WeighingStore
{
public:
    // documents holds WIE; masterData KUN, ART, BAU, ABS, LAND.
    WeighingStore(db::Database* documents, db::Database* masterData, const QString& dateFormat);

    // Largest Nr + 1, 8000001 for an empty table.
    db::Error nextNumber(qint32* out) const;

    // A new record gets the next free number inside a transaction; when another
    // workstation took that number meanwhile the insert is retried with the
    // next one, so no weighing is lost. The number used is written back into
    // record->number. An existing record is updated in place.
    db::Error save(WeighingRecord* record, const QDateTime& now = QDateTime::currentDateTime()) const;

    // Fills *out from the row Nr = number; *found false when there is none.
    db::Error load(qint32 number, WeighingRecord* out, bool* found) const;
    // The newest open weighing (yard list) of a plate, 0 when there is none.
    qint32 openWeighingOfPlate(const QString& plate, db::Error* error = nullptr) const;

    // The SQL of the yard list: open weighings, ascending by number.
    static QString yardListSql();

    // Look-ups by number. Nothing when not found.
    std::optional<FoundAddress> customer(qint32 number) const;     // KUN row
    // KUN with vart bit 2 / bit 4; anyRole takes every customer (a record just
    // made for that group through "new").
    std::optional<FoundAddress> haulier(qint32 number, bool anyRole = false) const;
    std::optional<FoundAddress> client(qint32 number, bool anyRole = false) const;
    std::optional<FoundAddress> site(qint32 number) const;         // BAU, not blocked
    std::optional<FoundMaterial> material(qint32 number) const;    // ART, not blocked
    std::optional<QString> wasteKeyText(const QString& key) const; // ABS description
    // The address of a number by its kind (customer or site), with the text.
    std::optional<FoundAddress> addressOfNumber(qint64 number) const;

    // Country list: "nr : name", ascending by nr; and the name of one code.
    QList<QPair<QString, QString>> countries() const; // (code, shown entry)
    QString countryName(const QString& code) const;

    // Workstation date text <-> stored date.
    QString dateFormat() const { return m_dateFormat; }
    QDate parseDate(const QString& text) const;
    QString formatDate(const QDate& date) const;

private:
    std::optional<FoundAddress> address(const QString& table, qint32 number, bool customerTable) const;
    db::Error insertNew(WeighingRecord* record, const QDateTime& now) const;
    db::Error update(const WeighingRecord& record, const QDateTime& now) const; // inside the caller's transaction
    db::Error writeColumns(db::Recordset& rs, const WeighingRecord& r, const QDateTime& now) const;
    QString fitText(const QString& column, const QString& value) const;

    db::Database* m_documents;
    db::Database* m_master;
    QString m_dateFormat;
    mutable QHash<QString, int> m_textSizes; // WIE text columns and their sizes
};

} // namespace pondra
