/*
 * Shows STRINGS as an editable grid and writes each changed cell straight back. StringsGrid turns
 * field definitions into columns and a select statement; ResourceEditorModel::load runs that
 * statement and keeps all rows in memory. Each cached row starts with the ID, so grid column n
 * lies at position n + 1 throughout the model. setData updates the table first and the cache only
 * on success, which keeps the two in step.
 */
#include "ResourceEditorModel.h"

#include "Database.h"
#include "FieldDefs.h"
#include "ListLayout.h"
#include "TextRules.h"

namespace pondra {

namespace {

const QString KeyColumn = QStringLiteral("ID");

// Accepts "L1" to "L9" in either case; "L0" and "L10" fail. digitValue gives -1 for a non-digit,
// which the range test rejects.
bool isLanguageColumn(const QString& name)
{
    if (name.size() != 2 || name.at(0).toUpper() != u'L')
        return false;
    const int digit = name.at(1).digitValue();
    return digit >= 1 && digit <= 9;
}

QString orderTerm(const QString& field, Qt::SortOrder order)
{
    return field + (order == Qt::DescendingOrder ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
}

} // namespace

// ID comes first even when it is also a shown column, because the model reads the key from
// position 0. It also ends the sort, so rows with equal texts keep a fixed order: "select ID, L1
// from STRINGS order by L1 ASC, ID".
QString StringsGrid::statement() const
{
    QString sql = QStringLiteral("select ") + KeyColumn;
    for (const StringsColumn& c : columns)
        sql += QStringLiteral(", ") + c.field;
    sql += QStringLiteral(" from STRINGS order by ");
    QStringList order = orderBy;
    order.append(KeyColumn);
    return sql + order.join(QStringLiteral(", "));
}

StringsGrid StringsGrid::fromFields(const QList<FieldRow>& rows, const db::TableDef& table)
{
    StringsGrid grid;
    // Runs parallel to the layout's columns: shown.at(i) supplies the edit flag for layout column
    // i, so both must select the same rows in the same order.
    QList<const FieldRow*> shown;
    for (const FieldRow& f : rows)
        if (f.colShow)
            shown.append(&f);
    if (shown.isEmpty()) {
        grid.wholeTable = true;
        for (const db::FieldDef& f : table.fields)
            grid.columns.append(
                {f.name, f.name, ListLayout::alignment(0, f.type), 0, isLanguageColumn(f.name)});
        return grid;
    }

    // The list layout gives captions, alignments, widths and keys by shown column.
    const ListLayout layout = ListLayout::fromFields(rows);
    // Maps layout columns to grid columns, -1 for those left out. If the second of three is no
    // column of the table, this holds 0, -1, 1, and a sort key on layout column 2 finds grid
    // column 1.
    QList<int> gridColumn(layout.columnCount(), -1);
    for (int i = 0; i < layout.columnCount(); ++i) {
        const ListColumn& lc = layout.columns().at(i);
        const int at = table.fieldIndex(lc.dbfName.trimmed());
        if (at < 0)
            continue; // only real columns of STRINGS are read and written
        gridColumn[i] = int(grid.columns.size());
        grid.columns.append({table.fields.at(at).name, lc.caption,
                             ListLayout::alignment(lc.colAlign, lc.type), lc.widthTwips, shown.at(i)->edit});
    }
    auto addKeys = [&](const QList<ListKey>& keys) {
        for (const ListKey& k : keys)
            if (k.column < gridColumn.size() && gridColumn.at(k.column) >= 0)
                grid.orderBy.append(orderTerm(grid.columns.at(gridColumn.at(k.column)).field, k.order));
    };
    // Groups go first so that rows of one group stay together; the sort keys then order them
    // within it.
    addKeys(layout.groups());
    addKeys(layout.sortKeys());
    return grid;
}

ResourceEditorModel::ResourceEditorModel(QObject* parent) : QAbstractTableModel(parent) {}

db::Error ResourceEditorModel::load(db::Database* resources, const StringsGrid& grid)
{
    beginResetModel();
    m_db = resources;
    m_grid = grid;
    m_rows.clear();
    db::Error error;
    auto rs =
        resources ? resources->openRecordset(grid.statement(), db::RecordsetType::Snapshot, &error) : nullptr;
    if (!resources)
        error = {db::ErrorCode::ObjectNotAvailable, QStringLiteral("STRINGS")};
    if (rs) {
        const int fields = rs->fieldCount();
        for (rs->moveFirst(); !rs->eof(); rs->moveNext()) {
            QVariantList row;
            row.reserve(fields);
            for (int i = 0; i < fields; ++i)
                row.append(rs->value(i));
            m_rows.append(row);
        }
    } else {
        // Without columns the view shows an empty grid instead of headings over unread data; the
        // error goes to the caller.
        m_grid.columns.clear();
    }
    endResetModel();
    return error;
}

void ResourceEditorModel::clear()
{
    beginResetModel();
    m_db = nullptr;
    m_grid = {};
    m_rows.clear();
    endResetModel();
}

QVariant ResourceEditorModel::rowId(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).value(0) : QVariant();
}

int ResourceEditorModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ResourceEditorModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_grid.columns.size());
}

QVariant ResourceEditorModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_grid.columns.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Null reads as empty text, for display and editing alike.
        return m_rows.at(index.row()).value(index.column() + 1).toString();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(m_grid.columns.at(index.column()).alignment);
    default:
        return {};
    }
}

QVariant ResourceEditorModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < m_grid.columns.size())
        return m_grid.columns.at(section).title;
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ResourceEditorModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() < m_grid.columns.size() &&
        m_grid.columns.at(index.column()).editable)
        f |= Qt::ItemIsEditable;
    return f;
}

bool ResourceEditorModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // flags() gives no editable flag for an invalid index or a read-only column, so this test also
    // guards the lookups below.
    if (role != Qt::EditRole || !m_db || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const StringsColumn& column = m_grid.columns.at(index.column());
    QVariantList& row = m_rows[index.row()];
    const QString text = value.toString();
    // Compared as text, so leaving a Null cell empty does not turn the Null into an empty string.
    if (row.value(index.column() + 1).toString() == text)
        return true; // unchanged: nothing to store
    QVariant stored = text;
    if (column.field.compare(KeyColumn, Qt::CaseInsensitive) == 0)
        stored = leadingInt32(text);
    // A column name cannot be bound as a parameter, so it is put into the statement; the values
    // are bound. row.at(0) is still the old ID here, which matters when the ID itself is edited.
    const db::Error error =
        m_db->execute(QStringLiteral("update STRINGS set %1 = ? where %2 = ?").arg(column.field, KeyColumn),
                      {stored, row.at(0)});
    if (error) {
        emit storeFailed(error);
        return false;
    }
    row[index.column() + 1] = stored;
    if (column.field.compare(KeyColumn, Qt::CaseInsensitive) == 0)
        row[0] = stored; // the row is found by its new number from now on
    emit dataChanged(index, index);
    return true;
}

} // namespace pondra
