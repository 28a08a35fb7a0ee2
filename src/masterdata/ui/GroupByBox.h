#pragma once

#include <QFrame>
#include <QList>
#include <QStringList>

class QHBoxLayout;
class QHeaderView;
class QLabel;

namespace pondra {

// The box above a list that groups it: column headers dragged onto it group
// the list by those columns, in the order dropped; a click on a column's
// button takes it out again. Empty, it says where to drop (text 1127).
class GroupByBox : public QFrame
{
    Q_OBJECT

public:
    static constexpr const char* MimeType = "application/x-pondra-list-column";

    explicit GroupByBox(QWidget* parent = nullptr);

    // Columns of header can be dragged here.
    void watchHeader(QHeaderView* header);
    // A new list: its column captions, no grouping (no signal).
    void reset(const QStringList& captions);
    const QList<int>& columns() const { return m_columns; }
    void addColumn(int column);
    void removeColumn(int column);

signals:
    void columnsChanged(const QList<int>& columns);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void startHeaderDrag(int column);

    QHeaderView* m_header = nullptr;
    QHBoxLayout* m_layout = nullptr;
    QLabel* m_hint = nullptr;
    QStringList m_captions;
    QList<int> m_columns;
    int m_pressedColumn = -1;
    QPoint m_pressPos;
};

} // namespace pondra
