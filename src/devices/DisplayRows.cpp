/*
 * Reads and writes single rows of the table ANZEIGE and converts the texts kept in their value
 * column to structs and back. The two database functions know nothing of the text forms, and the
 * encoders and decoders touch no database. Each struct's encoder and decoder must change together,
 * because they share a layout of semicolon-separated fields with the free text last. A weighing
 * nests inside an office answer: its encoded form is what the line field can carry.
 */
#include "DisplayRows.h"

#include "Database.h"
#include "TextRules.h"

#include <QStringList>

namespace pondra {

namespace {

constexpr int ValueLength = 255;

} // namespace

// Columns by position: 0 number, 1 value, 2 mark (their names differ between
// installations of different ages).
bool readDisplayRow(db::Database& system, int row, QString* value, int* mark, db::Error* error)
{
    db::Error e;
    auto rs = system.openRecordset(QStringLiteral("select * from ANZEIGE where Nr = ?"), {row},
                                   db::RecordsetType::Snapshot, &e);
    // Copied on success too, so an earlier error in the caller's variable does not survive the
    // call.
    if (error)
        *error = e;
    if (!rs || rs->eof())
        return false;
    if (value)
        *value = rs->value(1).toString();
    if (mark)
        *mark = leadingInt32(rs->value(2).toString());
    return true;
}

db::Error writeDisplayRow(db::Database& system, int row, const QString& value, int mark, bool addMissing)
{
    db::Error e;
    auto rs = system.openRecordset(QStringLiteral("select * from ANZEIGE where Nr = ?"), {row},
                                   db::RecordsetType::Dynaset, &e);
    if (!rs)
        return e;
    if (rs->eof()) {
        // Not adding a missing row counts as success: nothing is written and the returned error is
        // empty.
        if (!addMissing)
            return {};
        if ((e = rs->addNew()) || (e = rs->setValue(0, row)))
            return e;
    } else if ((e = rs->edit())) {
        return e;
    }
    // The chain stops at the first failure, so update() runs only once both columns are set, and e
    // keeps that failure through the cancel.
    if ((e = rs->setValue(1, value)) || (e = rs->setValue(2, mark)) || (e = rs->update())) {
        rs->cancelUpdate();
        return e;
    }
    return {};
}

QString encodeServerState(const ServerStateRow& row)
{
    const QString head = QStringLiteral("%1;%2;").arg(row.beat).arg(int(row.state));
    // The cut takes the end of the detail, never beat or state: 17, PortClosed and "COM3" give
    // "17;2;COM3".
    return (head + row.detail).left(ValueLength);
}

bool decodeServerState(const QString& value, ServerStateRow* row)
{
    const QStringList parts = value.split(u';');
    if (parts.size() < 3)
        return false;
    bool beatOk = false, stateOk = false;
    const qint64 beat = parts.at(0).toLongLong(&beatOk);
    const int state = parts.at(1).toInt(&stateOk);
    // NoAnswer is the upper bound, so a state added after it is refused until this test changes.
    if (!beatOk || !stateOk || state < 0 || state > int(TerminalState::NoAnswer))
        return false;
    row->beat = beat;
    row->state = TerminalState(state);
    // Takes everything from the third field on, so "17;2;a;b" yields the detail "a;b".
    row->detail = value.section(u';', 2);
    return true;
}

QString encodeOfficeAnswer(const OfficeAnswerRow& row)
{
    const QString head = row.token + (row.answered ? QStringLiteral(";R;") : QStringLiteral(";N;"));
    return (head + row.line).left(ValueLength);
}

bool decodeOfficeAnswer(const QString& value, OfficeAnswerRow* row)
{
    const qsizetype first = value.indexOf(u';');
    // The size test must come before at(). "T7;N;" just passes: first is 2, the size 5, and the
    // line empty.
    if (first < 0 || value.size() < first + 3 || value.at(first + 2) != u';')
        return false;
    const QChar kind = value.at(first + 1);
    if (kind != u'R' && kind != u'N')
        return false;
    row->token = value.left(first);
    row->answered = kind == u'R';
    row->line = value.mid(first + 3);
    return true;
}

QString encodeServerWeighing(const ServerWeighing& w)
{
    if (!w.taken)
        return QStringLiteral("#N;") + QString(w.why).replace(u'\n', u' ');
    // The last three texts are filled in by one call, so a percent sign in shown is not taken for
    // a placeholder.
    return QStringLiteral("#%1;%2;%3;%4;%5;%6")
        .arg(w.source)
        .arg(w.alibi)
        .arg(w.weight)
        .arg(w.date.toString(QStringLiteral("yyyy-MM-dd")), w.time.toString(QStringLiteral("HH:mm:ss")), w.shown);
}

bool decodeServerWeighing(const QString& line, ServerWeighing* w)
{
    if (line.startsWith(QLatin1String("#N;"))) {
        *w = ServerWeighing();
        w->why = line.mid(3);
        return true;
    }
    const QStringList f = line.split(u';');
    if (f.size() < 6 || (f.at(0) != QLatin1String("#G") && f.at(0) != QLatin1String("#W")))
        return false;
    bool alibiOk = false, weightOk = false;
    // Filled apart from *w, which stays untouched when a field proves bad.
    ServerWeighing out;
    out.taken = true;
    out.source = f.at(0).mid(1);
    out.alibi = f.at(1).toInt(&alibiOk);
    out.weight = f.at(2).toInt(&weightOk);
    out.date = QDate::fromString(f.at(3), QStringLiteral("yyyy-MM-dd"));
    out.time = QTime::fromString(f.at(4), QStringLiteral("HH:mm:ss"));
    out.shown = line.section(u';', 5);
    // Without an alibi memory there is no alibi number to book.
    if (!alibiOk || !weightOk || !out.date.isValid() || !out.time.isValid() || (out.source == u'W' && out.alibi != 0))
        return false;
    *w = out;
    return true;
}

QString weighCommand(const QString& token)
{
    return QStringLiteral("A ") + token;
}

bool parseWeighCommand(const QString& command, QString* token)
{
    if (command == QLatin1String("A")) {
        token->clear();
        return true;
    }
    if (!command.startsWith(QLatin1String("A ")))
        return false;
    *token = command.mid(2).trimmed();
    // A semicolon would end the token early in the office answer's text. *token is already
    // overwritten when this returns false.
    return !token->isEmpty() && !token->contains(u';');
}

} // namespace pondra
