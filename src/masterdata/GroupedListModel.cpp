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
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &QAbstractItemModel::modelReset, this, &GroupedListModel::rebuild);
        connect(source, &QAbstractItemModel::layoutChanged, this, &GroupedListModel::rebuild);
        connect(source, &QAbstractItemModel::rowsInserted, this, &GroupedListModel::rebuild);
        connect(source, &QAbstractItemModel::dataChanged, this, &GroupedListModel::rebuild);
    }
    rebuild();
}

bool GroupedListModel::isGrouped() const
{
    return m_source && !m_source->listLayout().groups().isEmpty();
}

void GroupedListModel::rebuild()
{
    // Fetching the rest of the source inserts rows: one rebuild at a time.
    if (m_rebuilding)
        return;
    m_rebuilding = true;
    beginResetModel();
    m_rows.clear();
    if (isGrouped()) {
        m_source->fetchAll();
        const int count = m_source->rowCount();
        QList<int> order(count);
        std::iota(order.begin(), order.end(), 0);
        {
            const ListKey key = m_source->listLayout().groups().first();
            const auto value = [&](int r) { return m_source->value(r, key.column); };
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                const int c = compareValues(value(a), value(b));
                return key.order == Qt::AscendingOrder ? c < 0 : c > 0;
            });
            const ListLayout& layout = m_source->listLayout();
            const QString caption = layout.columns().value(key.column).caption.trimmed();
            for (int i = 0; i < order.size();) {
                int j = i;
                while (j < order.size() && compareValues(value(order[i]), value(order[j])) == 0)
                    ++j;
                const QString shown = layout.displayText(key.column, value(order[i]));
                m_rows.append(Row{-1, QStringLiteral("%1: %2 (%3)").arg(caption, shown).arg(j - i)});
                for (int k = i; k < j; ++k)
                    m_rows.append(Row{order[k], QString()});
                i = j;
            }
        }
    }
    endResetModel();
    m_rebuilding = false;
}

int GroupedListModel::sourceRow(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].source : -1;
}

int GroupedListModel::rowOf(int sourceRow) const
{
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
