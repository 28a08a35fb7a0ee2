/*
 * Adds a row style to the list model and shows styles 2 and 3 as text colours. data asks rowStyle,
 * which finds the Status column through the layout and lets NavigatorRules judge its value for the
 * current table.
 */
#include "NavigatorListModel.h"

#include "NavigatorRules.h"

#include <QBrush>
#include <QColor>

namespace pondra {

int NavigatorListModel::statusColumn() const
{
    const auto& columns = listLayout().columns();
    for (int i = 0; i < columns.size(); ++i) {
        if (columns.at(i).dbfName.compare(QLatin1String("Status"), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int NavigatorListModel::rowStyle(int row) const
{
    const int column = statusColumn();
    // Lists without a Status column get style 0 and so keep the colours of ListModel.
    return column < 0 ? 0 : NavigatorRules::rowStyle(m_table, value(row, column));
}

QVariant NavigatorListModel::data(const QModelIndex& index, int role) const
{
    if (role == RowStyleRole)
        return rowStyle(index.row());
    if (role == Qt::ForegroundRole && index.isValid()) {
        // style 2: red (blocked customer), style 3: dark red
        switch (rowStyle(index.row())) {
        case 2:
            return QBrush(QColor(Qt::red));
        case 3:
            return QBrush(QColor(Qt::darkRed));
        // Other styles leave the switch and get the base class's answer below.
        default:
            break;
        }
    }
    return ListModel::data(index, role);
}

} // namespace pondra
