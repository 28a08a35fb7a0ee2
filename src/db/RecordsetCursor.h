#pragma once
// The position rules both backends' recordsets share (internal to the db library).
#include "Recordset.h"

#include <climits>

namespace pondra::db {

// Positions over rows in statement order: BOF/EOF, moves, absolute
// position, and find from the first or the next row. A subclass says how
// many rows it has and what moving to one means.
class RecordsetCursor : public Recordset
{
public:
    bool bof() const override { return rowsUpTo(1) == 0 || m_pos < 0; }
    bool eof() const override { return m_pos < 0 ? rowsUpTo(1) == 0 : m_pos >= rowsUpTo(m_pos + 1); }
    int recordCount() const override { return rowsUpTo(INT_MAX); }
    int absolutePosition() const override { return onRow() ? m_pos : -1; }
    void setAbsolutePosition(int pos) override
    {
        if (pos >= 0 && pos < rowsUpTo(pos + 1))
            moveTo(pos);
        else
            m_lastError = noCurrentRecord();
    }
    void moveFirst() override { moveTo(rowsUpTo(1) > 0 ? 0 : -1); }
    void moveLast() override { moveTo(rowsUpTo(INT_MAX) - 1); }
    void moveNext() override
    {
        if (m_justDeleted) {
            // The row after a deleted one has taken its place.
            m_justDeleted = false;
            moveTo(qMin(m_pos, rowsUpTo(m_pos + 1)));
            return;
        }
        if (eof())
            m_lastError = noCurrentRecord();
        moveTo(qMin(m_pos + 1, rowsUpTo(m_pos + 2)));
    }
    void movePrevious() override
    {
        m_justDeleted = false;
        if (bof())
            m_lastError = noCurrentRecord();
        moveTo(qMax(m_pos - 1, -1));
    }

    bool findFirst(const QString& criterion) override { return find(criterion, 0); }
    bool findNext(const QString& criterion) override { return find(criterion, m_pos + 1); }
    bool noMatch() const override { return m_noMatch; }

    Error lastError() const override { return m_lastError; }

    static Error noCurrentRecord() { return {ErrorCode::NoCurrentRecord, QStringLiteral("No current record.")}; }

protected:
    // The rows read so far.
    virtual int count() const = 0;
    // The number of rows, reading on until n are known where rows are read as needed.
    virtual int rowsUpTo(int n) const = 0;
    // Makes pos (-1 .. count()) the current position, ending an edit.
    virtual void moveTo(int pos) = 0;
    // The first row from position from on that meets the criterion becomes current.
    virtual bool find(const QString& criterion, int from) = 0;

    bool onRow() const { return m_pos >= 0 && m_pos < count() && !m_justDeleted; }

    int m_pos = -1;
    bool m_justDeleted = false; // the current row was deleted: the next move stays
    bool m_noMatch = false;
    mutable Error m_lastError;
};

} // namespace pondra::db
