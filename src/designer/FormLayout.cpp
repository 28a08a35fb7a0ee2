/*
 * Holds the fields of one print form in memory, edits them there with undo and redo, and writes
 * them back to `formularfelder` in a single transaction. load fills header and fields and resets
 * the history. The setters change a copy of a field and hand it to apply, which records the edit
 * and stores the copy. writeLayout reads the rows again with the query load used and pairs them
 * with the fields by position, so the field list must keep its loaded order and length.
 */
#include "FormLayout.h"

#include "AuditSettings.h"
#include "Database.h"
#include "Recordset.h"

#include <QSize>

namespace pondra {

namespace {

// Shared by load and writeLayout: the i-th row must be the i-th field in both, so filter and order
// may only change for both together.
const QString SectionRows = QStringLiteral("select * from formularfelder where type = ? and nr = ? and "
                                           "sektion >= 0 and sektion <= 5 order by +sektion, +Sort");

} // namespace

qint32 FormLayout::snap(qint32 twips)
{
    // Integer division drops the remainder: 300 / 144 is 2, which gives 288, while 143 gives 0.
    return twips <= 0 ? 0 : Grid * (twips / Grid);
}

db::Error FormLayout::load(db::Database& forms, const QString& type, int nr)
{
    m_type = type;
    m_nr = nr;
    m_fields.clear();
    // Edits address fields by index, so the history has to go together with the old fields.
    m_history.clear();
    m_done = 0;
    m_changed = false;
    bool found = false;
    if (db::Error e = loadHeader(forms, FormTables::Document, type, nr, &m_header, &found))
        return e;
    if (!found)
        return {db::ErrorCode::NoCurrentRecord,
                QStringLiteral("form %1 %2 does not exist").arg(type).arg(nr)};
    db::Error err;
    auto rs = forms.openRecordset(SectionRows, {type, nr}, db::RecordsetType::Snapshot, &err);
    if (!rs)
        return err;
    for (; !rs->eof(); rs->moveNext())
        m_fields.append(fieldFromRecord(*rs));
    return {};
}

bool FormLayout::sectionShown(int k) const
{
    if (k < 0 || k >= SectionCount)
        return false;
    return m_header.sections[k].print || m_header.sections[k].printCont;
}

int FormLayout::indexOf(int section, int sort) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].sektion == section && m_fields[i].sort == sort)
            return i;
    return -1;
}

QPoint FormLayout::sectionOrigin(int section) const
{
    const SectionGeometry& g = m_header.section(section);
    return {g.left, g.top};
}

QPoint FormLayout::fieldOrigin(int i) const
{
    const FormField& f = m_fields.at(i);
    return sectionOrigin(f.sektion) + QPoint(f.x, f.y);
}

QSize FormLayout::sheetSize() const
{
    return m_header.landscape() ? QSize(SheetHeight, SheetWidth) : QSize(SheetWidth, SheetHeight);
}

QPoint FormLayout::drop(int i, const QPoint& drop)
{
    const QPoint rel = drop - sectionOrigin(m_fields.at(i).sektion);
    // With a section left of 1000, a drop at sheet x 1500 is 500 inside the section and snaps to
    // 432. A place left of or above the section becomes 0.
    moveTo(i, snap(rel.x()), snap(rel.y()));
    return {m_fields.at(i).x, m_fields.at(i).y};
}

void FormLayout::moveTo(int i, qint32 x, qint32 y)
{
    FormField after = m_fields.at(i);
    after.x = qMax(0, x);
    after.y = qMax(0, y);
    apply(i, after);
}

void FormLayout::step(int i, int columns, int rows)
{
    // Only the axis that moves goes to the grid.
    const FormField& f = m_fields.at(i);
    // At x 300 one step right gives 288 + 144 = 432. At x 100 one step left gives 0 - 144, which
    // moveTo raises to 0.
    moveTo(i, columns ? snap(f.x) + columns * Grid : f.x, rows ? snap(f.y) + rows * Grid : f.y);
}

void FormLayout::setLineColumns(int i, int columns)
{
    FormField after = m_fields.at(i);
    after.fx = qMax(0, columns) * Grid;
    apply(i, after);
}

void FormLayout::toggleNoPrint(int i)
{
    FormField after = m_fields.at(i);
    after.noPrint = !after.noPrint;
    apply(i, after);
}

void FormLayout::setFont(int i, const QString& face, double size, bool bold, bool italic, int color)
{
    FormField after = m_fields.at(i);
    after.fontName = face;
    after.fontSize = size;
    after.bold = bold;
    after.italic = italic;
    after.color = color;
    apply(i, after);
}

FormField fontChosen(const FormField& stored, const FontChoice& shown, const FontChoice& chosen)
{
    FormField after = stored;
    if (chosen.face != shown.face)
        after.fontName = chosen.face;
    // A stored 9.756 that was shown as 9.76 and left alone compares equal here, so 9.756 stays.
    if (chosen.size != shown.size)
        after.fontSize = chosen.size;
    if (chosen.bold != shown.bold)
        after.bold = chosen.bold;
    if (chosen.italic != shown.italic)
        after.italic = chosen.italic;
    if (chosen.color != shown.color)
        after.color = chosen.color;
    return after;
}

// Each call is one undo step, even when `after` equals the stored field. After three edits and one
// undo m_done is 2, so the third edit is cut off and the new one takes its place.
void FormLayout::apply(int i, const FormField& after)
{
    m_changed = true;
    m_history.resize(m_done); // a new edit drops what was undone
    // The old value has to be captured before the assignment below overwrites it.
    m_history.append({i, m_fields.at(i), after});
    m_done = int(m_history.size());
    m_fields[i] = after;
}

int FormLayout::undo()
{
    if (!canUndo())
        return -1;
    // m_done counts the edits in effect: the one to take back sits at m_done - 1, the next one to
    // redo at m_done.
    const Edit& e = m_history.at(--m_done);
    m_fields[e.index] = e.before;
    // Set even when this returns to the loaded state: save keeps the history, so the row may
    // already hold the value just undone.
    m_changed = true;
    return e.index;
}

int FormLayout::redo()
{
    if (!canRedo())
        return -1;
    const Edit& e = m_history.at(m_done++);
    m_fields[e.index] = e.after;
    m_changed = true;
    return e.index;
}

db::Error FormLayout::save(db::Database& forms)
{
    // The slip's layout is legally relevant: each change goes into the audit trail.
    const audit::Row before = audit::printFormContent(forms, m_type, m_nr);
    db::Error err = writeLayout(forms);
    if (!err) {
        m_changed = false;
        // The rows are committed by now and the flag is cleared, so an error from here concerns
        // the audit entry alone.
        err = audit::recordInSessionDocuments(audit::Kind::PrintForm, m_type + u' ' + QString::number(m_nr), before,
                                              audit::printFormContent(forms, m_type, m_nr));
    }
    return err;
}

db::Error FormLayout::writeLayout(db::Database& forms) const
{
    using namespace FieldColumn;
    db::Error err = forms.beginTransaction();
    if (err)
        return err;
    // Takes back the rows already updated, so a mismatch found at a late row still leaves the
    // table as it was.
    auto fail = [&forms](const db::Error& e) {
        forms.rollback();
        return e;
    };
    auto rs = forms.openRecordset(SectionRows, {m_type, m_nr}, db::RecordsetType::Dynaset, &err);
    if (!rs)
        return fail(err);
    const db::Error changedMeanwhile{
        db::ErrorCode::ObjectInvalid,
        QStringLiteral("form %1 %2 was changed meanwhile").arg(m_type).arg(m_nr)};
    int i = 0;
    for (; !rs->eof(); rs->moveNext(), ++i) {
        if (i >= m_fields.size())
            return fail(changedMeanwhile);
        const FormField& f = m_fields.at(i);
        if (rs->value(Sektion).toInt() != f.sektion || rs->value(Sort).toInt() != f.sort)
            return fail(changedMeanwhile);
        if ((err = rs->edit()))
            return fail(err);
        const QList<QPair<int, QVariant>> values = {{NoPrint, f.noPrint},
                                                    {X, f.x},
                                                    {Y, f.y},
                                                    {FontName, f.fontName},
                                                    {FontSize, f.fontSize},
                                                    {Bold, f.bold},
                                                    {Italic, f.italic},
                                                    {Color, f.color},
                                                    {Fx, f.fx}};
        for (const auto& [column, value] : values) {
            if ((err = rs->setValue(column, value))) {
                rs->cancelUpdate();
                return fail(err);
            }
        }
        if ((err = rs->update()))
            return fail(err);
    }
    // The loop catches surplus rows, this catches missing ones: with 6 fields and 5 matching rows
    // i ends at 5.
    if (i != m_fields.size())
        return fail(changedMeanwhile);
    return forms.commit();
}

} // namespace pondra
