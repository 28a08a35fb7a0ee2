#pragma once
// The field access and editing rules both backends' recordsets share
// (internal to the db library).
#include "RecordsetCursor.h"
#include "Schema.h"

#include <QHash>
#include <QList>
#include <QVariantList>
#include <memory>

namespace pondra::db {

// A column of a recordset's statement.
struct RecordsetColumn
{
    QString name;
    int baseField = -1; // index in the base table definition, -1 for expressions
    int type = 0;       // FieldType, 0 = taken from the value
    int result = 0;     // column of the statement result, where the backend needs it
};

// The ordinals of a statement's columns by a case-blind hash of their
// names: worked out once for a statement and shared by its recordsets.
struct ColumnOrdinals
{
    // Open addressing: slot -> ordinal (-1 free) and the hash of its name.
    QList<int> ordinals;
    QList<size_t> hashes;
    size_t mask = 0;
    static std::shared_ptr<const ColumnOrdinals> of(const QList<RecordsetColumn>& cols);
};

// Fields by name and ordinal, and AddNew/Edit's buffer of the base table's
// values. A subclass reads rows, writes them and says whether it is open.
class RecordsetFields : public RecordsetCursor
{
public:
    explicit RecordsetFields(RecordsetType type) : m_type(type) {}

    RecordsetType type() const override { return m_type; }
    int fieldCount() const override { return int(m_cols.size()); }
    QString fieldName(int ordinal) const override
    {
        return ordinal >= 0 && ordinal < m_cols.size() ? m_cols.at(ordinal).name : QString();
    }
    int fieldOrdinal(const QString& name) const override;
    // While adding or editing, a base field shows the value given.
    QVariant value(const QString& name) const override;
    using RecordsetCursor::value;

    // A keyed set's bookmark is the row's rowid, a snapshot's its position.
    QByteArray bookmark() const override;
    void setBookmark(const QByteArray& mark) override;

    Error edit() override;
    Error setValue(const QString& name, const QVariant& v) override;
    Error setValue(int ordinal, const QVariant& v) override;
    void cancelUpdate() override { m_mode = Mode::None; }

    QByteArray getChunk(const QString& name, qint64 offset, int size) const override;
    Error appendChunk(const QString& name, const QByteArray& piece) override;

protected:
    enum class Mode { None, Add, Edit };

    // The connection's error when the recordset or its database is closed.
    virtual Error checkOpen() const = 0;
    // The storage values of all base fields of a row.
    virtual Error fetchBaseRow(qint64 rowid, QVariantList* out) const = 0;
    // Whether a value meets the field's validation rule, evaluated by the backend.
    virtual Error checkRule(const FieldDef& field, const QVariant& storage) const = 0;

    bool updatable() const { return m_keyed && m_type != RecordsetType::Snapshot; }
    Error fail(const Error& e) const
    {
        m_lastError = e;
        return e;
    }
    // Whether rows may be added, or with onCurrentRow the current one changed.
    Error checkWritable(bool onCurrentRow) const;
    // Why a change without AddNew or Edit is refused.
    Error notEditing() const;
    int baseFieldOf(const QString& name) const;
    // The position of a row of a keyed set, -1 when it is not in the set.
    int positionOf(qint64 rowid) const;
    int ordinalByScan(const QString& name) const;
    // m_cols and the ordinals made for them before.
    void setColumns(const QList<RecordsetColumn>& cols, std::shared_ptr<const ColumnOrdinals> ordinals);
    // The buffer against required, zero length, size and validation rules.
    Error validate() const;

    RecordsetType m_type;
    bool m_keyed = false; // rows are keyed by rowid in the base table m_def
    TableDef m_def;
    QList<RecordsetColumn> m_cols;
    QList<qint64> m_rowids;
    mutable QHash<qint64, int> m_positions; // rowid -> position; cleared when m_rowids change
    // Made again when m_cols is another list than the one they were made for.
    mutable std::shared_ptr<const ColumnOrdinals> m_ordinals;
    mutable const RecordsetColumn* m_ordinalsOf = nullptr;
    mutable qsizetype m_ordinalsCount = -1;
    Mode m_mode = Mode::None;
    QVariantList m_buf; // storage values of all base fields while adding/editing
    QList<bool> m_dirty;
    qint64 m_editRowid = 0;
};

} // namespace pondra::db
