#pragma once

#include "ListLayout.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>

namespace pondra {

class ListModel;

// A list grouped by the group columns of its layout, then by the columns the
// user dropped on the list's group-by box: the rows ordered by those columns
// (stable within a group, each group's order from its key), every group led
// by a header row "caption: value (count)", inner groups indented.
class GroupedListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit GroupedListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // Follows source; while its layout groups, fetches every row of it.
    void setSource(ListModel* source);
    ListModel* source() const { return m_source; }
    bool isGrouped() const;
    // The columns the user groups by, after the layout's groups; a column
    // already grouped is not added twice.
    void setUserGroups(const QList<ListKey>& keys);
    const QList<ListKey>& userGroups() const { return m_userGroups; }
    QList<ListKey> groupKeys() const;
    // The grouping level of a header row (0 outermost); -1 for other rows.
    int headerLevel(int row) const;

    // The source row shown in row; -1 for a header row.
    int sourceRow(int row) const;
    // The row showing a source row; -1 when none.
    int rowOf(int sourceRow) const;
    bool isHeader(int row) const { return sourceRow(row) < 0 && row >= 0 && row < m_rows.size(); }
    // The first row that is no header; -1 when none.
    int firstDataRow() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Row
    {
        int source = -1;  // -1: header
        QString text;     // header text
        int level = -1;   // header level
    };
    void rebuild();
    void appendGroups(const QList<int>& rows, const QList<ListKey>& keys, int level);

    QPointer<ListModel> m_source;
    QList<ListKey> m_userGroups;
    QList<Row> m_rows;
    bool m_rebuilding = false;
};

} // namespace pondra
