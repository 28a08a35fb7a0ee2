#pragma once

#include "DbError.h"

#include <QString>
#include <functional>

namespace pondra {

namespace db {
class Database;
}

class WeighingForm;

// One pending self-weighing of TRANS as the terminal server booked it.
struct SelfWeighingRow
{
    qint32 number = 0;
    double weight = 0;
    qint32 alibi = 0;
    QString date; // ISO
    QString time; // HH:mm:ss
    QString cardId;
    qint32 customer = 0;
    qint32 materialNumber = 0;
    QString material;
    // "G" stored by the terminal's alibi memory, "W" read from a terminal
    // without one (alibi 0); rows without the mark are "G".
    QString source = QStringLiteral("G");
};

// What a take-over did; the window shows the message and reloads its list.
struct SelfWeighingOutcome
{
    enum Result {
        TakenOver,       // filled, saved, row marked processed
        RowMissing,      // no such row: only reload the list
        NoFirstWeighing, // second weighing onto a form without number (text 1652)
        PlateMismatch,   // plates differ (text 1653)
        Failed,          // engine error; the row stays pending
    } result = Failed;
    db::Error error;
    qint32 weighingNumber = 0;
};

// Taking over the weighings the terminal server booked into TRANS: as first
// or second weighing of the form's record, or discarding them. Pass 0 is the
// first weighing, 1 the second.
class SelfWeighing
{
public:
    explicit SelfWeighing(WeighingForm& form);

    // Columns and source of the self-weighing list (pending rows).
    static QString listSource() { return QStringLiteral(" from TRANS where verarbeitet=0"); }
    // The row with that number; false when it is missing.
    static bool readRow(db::Database& documents, qint32 number, SelfWeighingRow* row, db::Error* error = nullptr);
    // Marks the row processed (WieNr 0, Verarbeitet 1): "Löschen" and the end of a take-over.
    static db::Error markProcessed(db::Database& documents, qint32 number);

    // Before a first-weighing take-over replaces a numbered weighing, the
    // window asks to save it and clears the form (with right 128).
    void setReplaceHandler(std::function<void()> handler) { m_replace = std::move(handler); }

    SelfWeighingOutcome takeOver(qint32 number, int pass);

private:
    void fill(const SelfWeighingRow& row, int pass, const QString& vehicleKey);

    WeighingForm& m_form;
    std::function<void()> m_replace;
};

} // namespace pondra
