/*
 * Enters weighings that carry a waste code into a yearly register. GetWiegungen reads the
 * register's period and year, then walks the weighings inside one transaction and passes those
 * dated within the period to enter. That either refreshes an existing position or draws a number
 * from GetNextRepNr, adds a new position and marks the weighing as entered. Errors travel back as
 * db::Error values, and the first one from enter rolls the whole run back.
 */
#include "WasteRegister.h"

#include "AuditTrail.h"
#include "Database.h"
#include "DatabaseFiles.h"

namespace pondra {

namespace {

// Accepts a date, a date-time or text. Null and unreadable values come back as an invalid QDate,
// so callers test isValid().
QDate dateOf(const QVariant& v)
{
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    // Only the first ten characters count, so "2024-03-05 14:30" gives 5 March 2024.
    return QDate::fromString(v.toString().left(10), Qt::ISODate);
}

QString textOf(const db::Recordset& rs, const char* name)
{
    const QVariant v = rs.value(QString::fromLatin1(name));
    return v.isNull() ? QString() : v.toString();
}

} // namespace

WasteRegister::WasteRegister(db::Database& documents, db::Database* masterData)
    : m_documents(documents), m_masterData(masterData)
{
}

// The raised counter is stored by this call itself, before any position uses it. When enter calls
// it, that happens inside the transaction GetWiegungen began on the same database.
int WasteRegister::GetNextRepNr(int year, int ea, db::Error* error)
{
    db::Error local;
    db::Error& e = error ? *error : local;
    // Cleared first, so that a 0 returned for a bad direction can be told from a 0 caused by the
    // engine.
    e = db::Error();
    if (ea != 1 && ea != 2)
        return 0;
    auto rs = m_documents.openRecordset(QStringLiteral("select * from RNR where jahr=?"), {year},
                                        db::RecordsetType::Dynaset, &e);
    if (!rs)
        return 0;
    // columns: Jahr, last incoming number, last outgoing number
    if (rs->eof()) {
        // The first number of a year creates its row with the other direction at 0: year 2024 and
        // ea 2 store 2024, 0, 1 and return 1. Each chain stops at its first error, which stays in
        // e.
        if ((e = rs->addNew()) || (e = rs->setValue(0, year)) || (e = rs->setValue(1, ea == 1 ? 1 : 0)) ||
            (e = rs->setValue(2, ea == 2 ? 1 : 0)) || (e = rs->update()))
            return 0;
        return 1;
    }
    // ea doubles as the column index, which is why other values were turned away above. A row
    // 2024, 7, 3 with ea 1 gives 8 and leaves the 3 alone.
    const int next = rs->value(ea).toInt() + 1;
    if ((e = rs->edit()) || (e = rs->setValue(ea, next)) || (e = rs->update()))
        return 0;
    return next;
}

// A valid date wins over an invalid one. If both are invalid the result is too, and GetWiegungen
// then skips the weighing.
QDate WasteRegister::weighingDate(const QVariant& w1datum, const QVariant& w2datum)
{
    const QDate d1 = dateOf(w1datum);
    const QDate d2 = dateOf(w2datum);
    if (d1.isValid() && (!d2.isValid() || d1 > d2))
        return d1;
    return d2;
}

// Equal weights count as 2, and a null weight reads as 0. 18000 followed by 6000 gives 1.
int WasteRegister::direction(const QVariant& w1wert, const QVariant& w2wert)
{
    return w1wert.toDouble() > w2wert.toDouble() ? 1 : 2;
}

QString WasteRegister::countryName(const QString& code) const
{
    // The code "D" gets no country line. A failed lookup also ends in an empty name, so the
    // address is merely one line shorter.
    if (!m_masterData || code.trimmed().isEmpty() || code.trimmed() == QLatin1String("D"))
        return {};
    auto rs = m_masterData->openRecordset(QStringLiteral("select * from LAND where nr=?"), {code.trimmed()},
                                          db::RecordsetType::Snapshot);
    return rs && !rs->eof() ? rs->value(1).toString().trimmed() : QString();
}

QString WasteRegister::supplierText(const db::Recordset& w, int ea) const
{
    if (ea == 1)
        return textOf(w, "auftraggeber").remove(QLatin1Char('\r'));
    QString s = textOf(w, "Name1") + QLatin1Char('\n');
    const QString name2 = textOf(w, "Name2");
    if (!name2.isEmpty())
        s += name2 + QLatin1Char('\n');
    s += textOf(w, "str") + QLatin1Char('\n') + textOf(w, "Plz") + QStringLiteral("  ") + textOf(w, "Ort");
    const QString country = countryName(textOf(w, "Land"));
    if (!country.isEmpty())
        s += QLatin1Char('\n') + country;
    return s;
}

db::Error WasteRegister::enter(const db::Recordset& w, qint32 registerNumber, int year, int ea, const QDate& date)
{
    db::Error e;
    const qint32 weighing = w.value(QStringLiteral("Nr")).toInt();
    const QString supplier = supplierText(w, ea);
    // A RekNr other than 0 means an earlier run entered this weighing, so its position is looked
    // up by weighing number instead of drawing a new one.
    if (w.value(QStringLiteral("RekNr")).toLongLong() != 0) {
        auto rep = m_documents.openRecordset(QStringLiteral("select * from REP where wienr=?"), {weighing},
                                             db::RecordsetType::Dynaset, &e);
        if (!rep)
            return e;
        if (rep->eof())
            return {};
        // Only weight, waste code and supplier are refreshed; year, number, date and direction
        // stay as first entered.
        if ((e = rep->edit()) || (e = rep->setValue(QStringLiteral("Gewicht"), w.value(QStringLiteral("Gewicht")))) ||
            (e = rep->setValue(QStringLiteral("ABSNr"), w.value(QStringLiteral("absnr")))) ||
            (e = rep->setValue(QStringLiteral("ABSBez"), w.value(QStringLiteral("absbez")))) ||
            (e = rep->setValue(QStringLiteral("Lieferant"), supplier)))
            return e;
        stampRecord(*rep, {});
        return rep->update();
    }
    const int position = GetNextRepNr(year, ea, &e);
    // An empty error would read as success, so a missing number without an engine error gets one
    // of its own.
    if (position == 0)
        return e ? e : db::Error{db::ErrorCode::General, QStringLiteral("no register position")};
    auto rep = m_documents.openRecordset(QStringLiteral("REP"), db::RecordsetType::Dynaset, &e);
    if (!rep)
        return e;
    if ((e = rep->addNew()) || (e = rep->setValue(QStringLiteral("Jahr"), year)) ||
        (e = rep->setValue(QStringLiteral("Nr"), position)) ||
        (e = rep->setValue(QStringLiteral("Datum"), date.toString(Qt::ISODate))) ||
        (e = rep->setValue(QStringLiteral("EA"), ea)) || (e = rep->setValue(QStringLiteral("WieNr"), weighing)) ||
        (e = rep->setValue(QStringLiteral("Gewicht"), w.value(QStringLiteral("Gewicht")))) ||
        (e = rep->setValue(QStringLiteral("ABSNr"), w.value(QStringLiteral("absnr")))) ||
        (e = rep->setValue(QStringLiteral("ABSBez"), w.value(QStringLiteral("absbez")))) ||
        (e = rep->setValue(QStringLiteral("Lieferant"), supplier)) ||
        (e = rep->setValue(QStringLiteral("RekNr"), registerNumber)))
        return e;
    stampRecord(*rep, {});
    if ((e = rep->update()))
        return e;
    // The old state must be read before the update below, because weighingWritten is handed it
    // afterwards.
    audit::Row before;
    if ((e = audit::readWeighing(m_documents, weighing, &before)))
        return e;
    // Position 17 of 2024 is stored as 202400017. Being non-zero, it sends the next run into the
    // refresh branch above.
    if ((e = m_documents.execute(QStringLiteral("update WIE set RekNr=? where nr=?"),
                                 {qint64(position) + qint64(year) * 100000, weighing})))
        return e;
    return audit::weighingWritten(m_documents, weighing, before);
}

db::Error WasteRegister::GetWiegungen(qint32 registerNumber, const Progress& progress)
{
    db::Error e;
    auto rek = m_documents.openRecordset(QStringLiteral("select * from REK where nr=?"), {registerNumber},
                                         db::RecordsetType::Snapshot, &e);
    if (!rek)
        return e;
    // An unknown register number does nothing and counts as success.
    if (rek->eof())
        return {};
    const QDate from = dateOf(rek->value(QStringLiteral("SDatum")));
    const QDate to = dateOf(rek->value(QStringLiteral("EDatum")));
    const int year = rek->value(QStringLiteral("Jahr")).toInt();
    rek.reset();

    auto wie = m_documents.openRecordset(QStringLiteral("select * from WIE where absnr <> '' order by +nr"),
                                         db::RecordsetType::Snapshot, &e);
    if (!wie)
        return e;
    // The extra 3 keeps the bar short of its end while the loop runs: a count of 10 reports up to
    // 10 of 13.
    const int maximum = wie->recordCount() + 3;
    if ((e = m_documents.beginTransaction()))
        return e;
    int done = 0;
    for (; !wie->eof(); wie->moveNext()) {
        if (progress)
            progress(++done, maximum);
        const QDate date = weighingDate(wie->value(QStringLiteral("w1datum")), wie->value(QStringLiteral("w2datum")));
        // Both ends of the period are included.
        if (!date.isValid() || date < from || date > to)
            continue;
        // The numbering year comes from the register, not from the weighing's own date.
        const int ea = direction(wie->value(QStringLiteral("w1wert")), wie->value(QStringLiteral("w2wert")));
        if ((e = enter(*wie, registerNumber, year, ea, date))) {
            m_documents.rollback();
            return e;
        }
    }
    return m_documents.commit();
}

} // namespace pondra
