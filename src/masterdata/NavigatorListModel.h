#pragma once

#include "ListModel.h"

namespace pondra {

// The navigator's lists: a ListModel that also draws customer rows with
// Status 2 or 3 in the list's format styles 2 and 3.
class NavigatorListModel : public ListModel
{
    Q_OBJECT

public:
    enum { RowStyleRole = ValueRole + 1 };

    explicit NavigatorListModel(QObject* parent = nullptr) : ListModel(parent) {}

    // The table the rows come from (KUN gets the row styles).
    void setTable(const QString& table) { m_table = table; }
    const QString& table() const { return m_table; }

    // 0, 2 or 3 for a row.
    int rowStyle(int row) const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    int statusColumn() const;

    QString m_table;
};

} // namespace pondra
