/*
 * Flattens audit entries into display lines. historyLines walks the list backwards, since the
 * newest entry stands last, and repeats an entry's time, user, program and action on each line
 * made from its field changes.
 */
#include "AuditHistory.h"

#include "Texts.h"

namespace pondra::audit {

QString actionText(const QString& action)
{
    if (action == Action::Insert)
        return tx(5870);
    if (action == Action::Change)
        return tx(5871);
    if (action == Action::Cancel)
        return tx(5872);
    if (action == Action::Delete)
        return tx(5873);
    if (action == Action::Pictures)
        return tx(5874);
    if (action == Action::Adopt)
        return tx(5889);
    // An action code outside the known ones is shown as stored, so the line still says something.
    return action;
}

QList<HistoryLine> historyLines(const QList<Entry>& entries)
{
    QList<HistoryLine> out;
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        const Entry& e = *it;
        HistoryLine line;
        const QDateTime when = QDateTime::fromString(e.time, Qt::ISODateWithMs);
        // A time that does not parse is shown as stored. One that does loses only its
        // milliseconds.
        line.time = when.isValid() ? when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : e.time;
        line.user = e.user;
        line.workstation = e.workstation;
        line.program =
            e.legalVersion.isEmpty() ? e.program : e.program + QStringLiteral(" / ") + e.legalVersion;
        line.action = actionText(e.action);
        if (e.changes.isEmpty()) {
            out << line;
            continue;
        }
        for (const FieldChange& c : e.changes) {
            HistoryLine l = line;
            l.field = c.field;
            l.before = c.before;
            l.after = c.after;
            out << l;
        }
    }
    return out;
}

} // namespace pondra::audit
