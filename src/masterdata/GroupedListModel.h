#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>

namespace pondra {

class ListModel;

// A list grouped by the first group column of its layout: the rows ordered
// by that column (stable within a group, the group's order from groupsort),
// each group led by a header row "caption: value (count)".
class GroupedListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit GroupedListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // Follows source; while its layout groups, fetches every row of it.
    void setSource(ListModel* source);
    ListModel* source() const { return m_source; }
    bool isGrouped() const;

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
    };
    void rebuild();

    QPointer<ListModel> m_source;
    QList<Row> m_rows;
    bool m_rebuilding = false;
};

} // namespace pondra
