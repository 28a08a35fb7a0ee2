#pragma once

#include "AuditTrail.h"

namespace pondra::audit {

// One line of a record's history as the history window lists it: one per
// changed field, one for an entry without fields (adopted, deleted).
struct HistoryLine
{
    QString time; // "04.01.2027 09:31:45"
    QString user, workstation, program;
    QString action; // in the workstation's language
    QString field, before, after;
};

QString actionText(const QString& action);
// The lines of entries, newest first.
QList<HistoryLine> historyLines(const QList<Entry>& entries);

} // namespace pondra::audit
