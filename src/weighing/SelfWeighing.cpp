/*
 * Carries one row that the terminal server booked into TRANS over to the weighing form as first
 * (pass 0) or second (pass 1) weighing. takeOver runs the whole sequence: read the row, check it
 * against the form's record, fill, save, mark the row processed, and show the result as a loaded
 * weighing. The row is marked only after the save has succeeded, so a refused or failed save
 * leaves it pending. The form's record is the shared state, and fill changes it in an order that
 * matters.
 */
#include "SelfWeighing.h"

#include "Database.h"
#include "TextRules.h"
#include "Vehicle.h"
#include "WeighingRules.h"
#include "WeighingForm.h"

#include <QDate>
#include <QTime>

namespace pondra {

SelfWeighing::SelfWeighing(WeighingForm& form) : m_form(form) {}

// False means either an engine error or no such row. Only the error tells them apart, and takeOver
// relies on that to choose between Failed and RowMissing.
bool SelfWeighing::readRow(db::Database& documents, qint32 number, SelfWeighingRow* row, db::Error* error)
{
    db::Error e;
    auto rs = documents.openRecordset(QStringLiteral("select * from TRANS where Nr = ?"), {number},
                                      db::RecordsetType::Dynaset, &e);
    if (!rs) {
        if (error)
            *error = e;
        return false;
    }
    if (rs->eof())
        return false;
    row->number = qint32(rs->number(QStringLiteral("Nr")));
    row->weight = rs->value(QStringLiteral("Gewicht")).toDouble();
    row->alibi = qint32(rs->number(QStringLiteral("Alibi")));
    const QVariant date = rs->value(QStringLiteral("Datum"));
    row->date = date.isNull() ? QString() : date.toDate().toString(Qt::ISODate);
    const QVariant time = rs->value(QStringLiteral("Zeit"));
    row->time = time.isNull() ? QString() : time.toTime().toString(QStringLiteral("HH:mm:ss"));
    row->cardId = rs->text(QStringLiteral("CardID"));
    row->customer = qint32(rs->number(QStringLiteral("KunNr")));
    row->materialNumber = qint32(rs->number(QStringLiteral("SortenNr")));
    row->material = rs->text(QStringLiteral("Sorte"));
    // Quelle came later: a file not yet upgraded and the rows booked before
    // it know only weighings of the alibi memory.
    const QString source = rs->fieldOrdinal(QStringLiteral("Quelle")) >= 0
        ? rs->text(QStringLiteral("Quelle")).trimmed().toUpper()
        : QString();
    // Anything other than W counts as G: " w " becomes "W", while an empty text or "X" becomes
    // "G".
    row->source = source == QLatin1String("W") ? source : QStringLiteral("G");
    if (row->source == QLatin1String("W"))
        row->alibi = 0; // no alibi memory, no alibi number
    return true;
}

db::Error SelfWeighing::markProcessed(db::Database& documents, qint32 number)
{
    // With Verarbeitet at 1 the row drops out of listSource, which selects verarbeitet=0.
    return documents.execute(QStringLiteral("update TRANS set WieNr = 0, Verarbeitet = 1 where Nr = ?"), {number});
}

SelfWeighingOutcome SelfWeighing::takeOver(qint32 number, int pass)
{
    // The result starts as Failed, so a return that sets no other result reports a failure.
    SelfWeighingOutcome out;
    const WeighingContext& c = m_form.context();
    if (!c.documents || !c.masterData)
        return out;
    SelfWeighingRow row;
    if (!readRow(*c.documents, number, &row, &out.error)) {
        out.result = out.error ? SelfWeighingOutcome::Failed : SelfWeighingOutcome::RowMissing;
        return out;
    }
    if (pass == 1 && m_form.record().isNew()) {
        out.result = SelfWeighingOutcome::NoFirstWeighing;
        return out;
    }
    if (row.weight > 0) {
        const QString key = vehicleByCard(*c.masterData, row.cardId, &out.error);
        if (out.error)
            return out;
        // The comparison is exact, case included, and comes before fill, so a mismatch leaves the
        // form as it was.
        if (pass == 1 && m_form.record().plate != VehicleKey::parse(key).plate) {
            out.result = SelfWeighingOutcome::PlateMismatch;
            return out;
        }
        // Must run before fill: the handler clears the form and would otherwise wipe the values
        // just taken over.
        if (pass == 0 && !m_form.record().isNew() && m_replace)
            m_replace();
        fill(row, pass, key);
    }
    const SaveOutcome saved = m_form.SaveWiegung(true, SaveOrigin::Automatic);
    // A missing right or a record already taken over also ends here; the result is then Failed
    // although the save reports no engine error.
    if (!saved.ok()) {
        // Not written: the row stays pending so the weighing is not lost.
        out.error = saved.error;
        return out;
    }
    out.weighingNumber = saved.number;
    if ((out.error = markProcessed(*c.documents, row.number)))
        return out;
    // Shown as a loaded weighing: the taken-over pass has no hand entry or tare.
    if (saved.number > 0)
        m_form.LoadWiegung(saved.number);
    out.result = SelfWeighingOutcome::TakenOver;
    return out;
}

void SelfWeighing::fill(const SelfWeighingRow& row, int pass, const QString& vehicleKey)
{
    const WeighingContext& c = m_form.context();
    const VehicleKey vehicle = VehicleKey::parse(vehicleKey);
    if (pass == 0) {
        m_form.lookupCustomer(row.customer);
        m_form.fillVehicle(vehicle.plate, QString::number(vehicle.tare));
    }
    // Copied only now because setFieldValues replaces the whole record: a copy taken before the
    // customer and vehicle calls would undo them.
    WeighingRecord r = m_form.record();
    if (row.materialNumber > 0) {
        r.materialNumber = QString::number(row.materialNumber);
        r.material = row.material;
        r.wasteKey.clear();
        r.wasteText.clear();
        auto rs = c.masterData->openRecordset(QStringLiteral("select absnr, absbez from ART where Nr = ?"),
                                              {row.materialNumber}, db::RecordsetType::Snapshot);
        // When the article is missing or the query fails, the waste fields stay empty instead of
        // keeping those of the previous material.
        if (rs && !rs->eof()) {
            r.wasteKey = rs->text(QStringLiteral("absnr"));
            r.wasteText = rs->text(QStringLiteral("absbez"));
        }
    } else {
        r.materialNumber = QStringLiteral("0");
        r.material.clear();
        r.wasteKey.clear();
        r.wasteText.clear();
    }
    // Row 57 as first weighing puts "[W1=57] " before the remark; row 60 as second then gives
    // "[W2=60] [W1=57] ".
    r.remark = QStringLiteral("[W%1=%2] ").arg(pass + 1).arg(row.number) + r.remark;
    m_form.setFieldValues(r);

    WeighingPass p;
    p.weight = weightText(row.weight);
    p.alibi = QString::number(row.alibi);
    const QDate date = QDate::fromString(row.date.left(10), Qt::ISODate);
    p.date = date.isValid() ? date.toString(c.dateFormat.isEmpty() ? QStringLiteral("dd.MM.yyyy") : c.dateFormat)
                            : QString();
    p.time = row.time;
    p.source = row.source;
    // Comes after setFieldValues, which overwrites both passes, and recomputes the net weight.
    m_form.setWeighing(pass, p);
}

} // namespace pondra
