/*
 * Keeps an ordered list of columns as buttons and tells its owner through columnsChanged when that
 * list changes. The event filter on the watched header turns a pull out of a section into a drag
 * carrying the column number as text, and dropEvent hands that number to addColumn. Adding and
 * removing change m_columns, redraw the buttons and then emit, while reset redraws without
 * emitting. reset has to supply the captions first, because addColumn refuses a column that has
 * none.
 */
#include "GroupByBox.h"

#include "Texts.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolButton>

namespace pondra {

GroupByBox::GroupByBox(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("groupByBox"));
    setAcceptDrops(true);
    setFrameShape(QFrame::StyledPanel);
    setBackgroundRole(QPalette::AlternateBase);
    setAutoFillBackground(true);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(4, 2, 4, 2);
    m_hint = new QLabel(tx(1127), this);
    m_hint->setEnabled(false);
    m_layout->addWidget(m_hint);
    m_layout->addStretch(1);
}

void GroupByBox::watchHeader(QHeaderView* header)
{
    m_header = header;
    header->viewport()->installEventFilter(this);
}

void GroupByBox::reset(const QStringList& captions)
{
    m_captions = captions;
    m_columns.clear();
    rebuild();
}

void GroupByBox::addColumn(int column)
{
    // With five captions only 0 to 4 pass, and a column already grouped is ignored, so m_columns
    // never holds a duplicate and no signal is sent.
    if (column < 0 || column >= m_captions.size() || m_columns.contains(column))
        return;
    m_columns.append(column);
    rebuild();
    emit columnsChanged(m_columns);
}

void GroupByBox::removeColumn(int column)
{
    if (!m_columns.removeOne(column))
        return;
    rebuild();
    emit columnsChanged(m_columns);
}

void GroupByBox::rebuild()
{
    // The hint stays at index 0 and the stretch stays last, so anything above two items is a
    // button at index 1. Two grouped columns make four items and take two rounds.
    while (m_layout->count() > 2) {
        QLayoutItem* item = m_layout->takeAt(1);
        delete item->widget();
        delete item;
    }
    m_hint->setVisible(m_columns.isEmpty());
    int at = 1;
    for (int column : std::as_const(m_columns)) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("group%1").arg(column));
        button->setText(m_captions.value(column).trimmed() + QStringLiteral("  \u2715"));
        button->setAutoRaise(false);
        connect(button, &QToolButton::clicked, this, [this, column] { removeColumn(column); });
        m_layout->insertWidget(at++, button);
    }
}

void GroupByBox::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(QString::fromLatin1(MimeType)))
        event->acceptProposedAction();
}

void GroupByBox::dropEvent(QDropEvent* event)
{
    const QByteArray data = event->mimeData()->data(QString::fromLatin1(MimeType));
    bool ok = false;
    const int column = data.toInt(&ok);
    if (!ok)
        return;
    event->acceptProposedAction();
    addColumn(column);
}

// A header section pressed and pulled down out of the header starts a drag;
// a plain click stays a click (it sorts).
bool GroupByBox::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_header || watched != m_header->viewport())
        return QFrame::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // logicalIndexAt gives the model's column even when sections were moved; -1 means no drag
        // can start, as after a press with another button.
        m_pressedColumn = mouse->button() == Qt::LeftButton ? m_header->logicalIndexAt(mouse->pos()) : -1;
        m_pressPos = mouse->pos();
    } else if (event->type() == QEvent::MouseMove && m_pressedColumn >= 0 && isVisible()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const bool outside = !m_header->viewport()->rect().contains(mouse->pos());
        if (outside && (mouse->pos() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
            const int column = m_pressedColumn;
            // Cleared before the drag, since exec runs its own event loop and the header may never
            // see the button's release.
            m_pressedColumn = -1;
            startHeaderDrag(column);
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        m_pressedColumn = -1;
    }
    return QFrame::eventFilter(watched, event);
}

void GroupByBox::startHeaderDrag(int column)
{
    auto* drag = new QDrag(m_header);
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(MimeType), QByteArray::number(column));
    mime->setText(m_captions.value(column));
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction);
}

} // namespace pondra
