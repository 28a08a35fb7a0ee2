/*
 * Shows each reader slot as a coloured label and passes clicks back to the link. The link's
 * tileChanged signal drives showTile(), which makes a slot's label on first use and later only
 * updates its text, colour and weight. The label carries its slot number as a property, and
 * eventFilter() reads it to tell which tile was clicked.
 */
#include "ReaderTiles.h"

#include "ReaderLink.h"
#include "TextRules.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>

namespace pondra {

namespace {

constexpr char SlotProperty[] = "readerSlot";
// The tile area starts below the toolbar, where the first row stands.
constexpr int AreaTopTwips = 700;

} // namespace

ReaderTiles::ReaderTiles(ReaderLink* link, QWidget* area, QObject* parent)
    : QObject(parent), m_link(link), m_area(area)
{
    connect(link, &ReaderLink::tileChanged, this, &ReaderTiles::showTile);
}

QColor ReaderTiles::tileColor(int status)
{
    switch (status) {
    case ReaderStatus::Connected:
        return Qt::green;
    case ReaderStatus::Connecting:
        return Qt::yellow;
    default:
        return Qt::white;
    }
}

void ReaderTiles::showTile(int slot, int status, const QString& caption)
{
    QLabel* label = m_tiles.value(slot);
    if (!label) {
        label = new QLabel(m_area);
        label->setObjectName(QStringLiteral("reader%1").arg(slot));
        label->setProperty(SlotProperty, slot);
        label->setFrameShape(QFrame::Box);
        label->setAlignment(Qt::AlignCenter);
        label->setAutoFillBackground(true);
        const QPoint at = ReaderLink::tilePosition(slot);
        // The link's y counts from above the toolbar: 700 twips becomes 0, the top edge of the
        // area.
        label->setGeometry(twipsToPixels(at.x()), twipsToPixels(at.y() - AreaTopTwips),
                           twipsToPixels(ReaderLink::TileWidth), 20);
        label->installEventFilter(this);
        m_tiles.insert(slot, label);
        // The area grows for lower rows and is not shrunk here. A label at y 0 has its bottom at
        // 19, which asks for 23 pixels.
        const int bottom = label->geometry().bottom() + 4;
        if (m_area->minimumHeight() < bottom)
            m_area->setMinimumHeight(bottom);
        label->show();
    }
    label->setText(caption);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, tileColor(status));
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    QFont font = label->font();
    font.setBold(status == ReaderStatus::Connected);
    label->setFont(font);
}

bool ReaderTiles::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const QVariant slot = watched->property(SlotProperty);
        if (slot.isValid())
            m_link->clickTile(slot.toInt());
    }
    // The base class returns false, so the label still receives the event.
    return QObject::eventFilter(watched, event);
}

} // namespace pondra
