/*
 * Lays a grouped view over a ListModel. m_rows holds one entry for each line shown, either a
 * source row number or a header text, and data() passes requests for data lines on to the source.
 * When the source is reset, re-sorted, extended or changed, or the user's groups change, rebuild()
 * makes m_rows anew inside a model reset, so row numbers of this model do not outlive such a
 * change. With no group keys m_rows stays empty, so the model has rows only while isGrouped() is
 * true.
 */
#include "GroupedListModel.h"

#include "ListLayout.h"
#include "ListModel.h"

#include <QFont>

#include <algorithm>
#include <numeric>

namespace pondra {

namespace {

// Numbers compare as numbers, everything else as text.
int compareValues(const QVariant& a, const QVariant& b)
{
    // "9" sorts before "10" here, which a text comparison would turn round. If either side is no
    // number, for instance empty, both are compared as text.
    bool okA = false;
    bool okB = false;
    const double x = a.toString().toDouble(&okA);
    const double y = b.toString().toDouble(&okB);
    if (okA && okB)
        return x < y ? -1 : (x > y ? 1 : 0);
    return QString::localeAwareCompare(a.toString(), b.toString());
}

} // namespace

void GroupedListModel::setSource(ListModel* source)
{
    // The former source must be cut off, or its signals would go on rebuilding this model.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &QAbstractItemModel::modelReset, this, &GroupedListModel::rebuild);
        connect(source, &QAbstractItemModel::layoutChanged, this, &GroupedListModel::rebuild);
        connect(source, &QAbstractItemModel::rowsInserted, this, &GroupedListModel::rebuild);
        connect(source, &QAbstractItemModel::dataChanged, this, &GroupedListModel::rebuild);
    }
    // Also needed for a null source: it has no group keys, so the old lines disappear.
    rebuild();
}

bool GroupedListModel::isGrouped() const
{
    return !groupKeys().isEmpty();
}

QList<ListKey> GroupedListModel::groupKeys() const
{
    QList<ListKey> keys;
    if (!m_source)
        return keys;
    // The first key for a column wins, so a column grouped by both the layout and the user keeps
    // the layout's direction. Keys are checked against the source's present column count, which is
    // 0 before a query has run; they are worked out anew on each call and so return once the
    // columns exist.
    const auto add = [&](const ListKey& key) {
        const bool known = std::any_of(keys.begin(), keys.end(), [&](const ListKey& k) { return k.column == key.column; });
        if (!known && key.column >= 0 && key.column < m_source->columnCount())
            keys.append(key);
    };
    for (const ListKey& key : m_source->listLayout().groups())
        add(key);
    for (const ListKey& key : m_userGroups)
        add(key);
    return keys;
}

void GroupedListModel::setUserGroups(const QList<ListKey>& keys)
{
    m_userGroups = keys;
    rebuild();
}

int GroupedListModel::headerLevel(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows[row].source < 0 ? m_rows[row].level : -1;
}

void GroupedListModel::rebuild()
{
    // Fetching the rest of the source inserts rows: one rebuild at a time.
    if (m_rebuilding)
        return;
    m_rebuilding = true;
    beginResetModel();
    m_rows.clear();
    const QList<ListKey> keys = groupKeys();
    if (!keys.isEmpty()) {
        m_source->fetchAll();
        // rowCount() has to be read after fetchAll(), because order and the header counts cover
        // just the rows loaded by then.
        QList<int> order(m_source->rowCount());
        std::iota(order.begin(), order.end(), 0);
        // One stable sort over all keys keeps the list's own order inside a group.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            // The first key with a difference decides. Rows equal in all keys compare as "not
            // less" in both directions, which lets the stable sort keep their source order.
            for (const ListKey& key : keys) {
                const int c = compareValues(m_source->value(a, key.column), m_source->value(b, key.column));
                if (c != 0)
                    return key.order == Qt::AscendingOrder ? c < 0 : c > 0;
            }
            return false;
        });
        appendGroups(order, keys, 0);
    }
    endResetModel();
    m_rebuilding = false;
}

// rows are sorted by keys; each run of equal values of keys[level] becomes a
// header followed by its inner groups or, at the last level, its rows.
void GroupedListModel::appendGroups(const QList<int>& rows, const QList<ListKey>& keys, int level)
{
    // Past the last key the run consists of data lines; level -1 sets them apart from headers.
    if (level >= keys.size()) {
        for (int r : rows)
            m_rows.append(Row{r, QString(), -1});
        return;
    }
    const ListLayout& layout = m_source->listLayout();
    const int column = keys[level].column;
    // value() gives an empty caption when the user groups by a result column that the layout does
    // not describe; at() would be out of range there.
    const QString caption = layout.columns().value(column).caption.trimmed();
    const QString indent(level * 4, u' ');
    const auto value = [&](int r) { return m_source->value(r, column); };
    for (qsizetype i = 0; i < rows.size();) {
        // For the sorted values A, A, B, j runs from 0 to 2: a header with count 2, its two rows,
        // then i = 2 starts B with count 1. A value equals itself, so j moves at least one step
        // and the loop ends.
        qsizetype j = i;
        while (j < rows.size() && compareValues(value(rows[i]), value(rows[j])) == 0)
            ++j;
        const QString shown = layout.displayText(column, value(rows[i]));
        m_rows.append(Row{-1, QStringLiteral("%1%2: %3 (%4)").arg(indent, caption, shown).arg(j - i), level});
        appendGroups(rows.mid(i, j - i), keys, level + 1);
        i = j;
    }
}

int GroupedListModel::sourceRow(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].source : -1;
}

int GroupedListModel::rowOf(int sourceRow) const
{
    // sourceRow must not be negative, since -1 marks headers and would match the first of them.
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].source == sourceRow)
            return i;
    }
    return -1;
}

int GroupedListModel::firstDataRow() const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].source >= 0)
            return i;
    }
    return -1;
}

int GroupedListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int GroupedListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_source ? 0 : m_source->columnCount();
}

QVariant GroupedListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || !m_source)
        return {};
    const Row& row = m_rows[index.row()];
    if (row.source >= 0)
        return m_source->data(m_source->index(row.source, index.column()), role);
    // The header text stands in the first column only, while the bold font below applies to the
    // whole line. Other roles give nothing, so headers carry no check boxes or row marks.
    if (role == Qt::DisplayRole && index.column() == 0)
        return row.text;
    if (role == Qt::FontRole) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    return {};
}

QVariant GroupedListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return m_source ? m_source->headerData(section, orientation, role) : QVariant();
}

} // namespace pondra
