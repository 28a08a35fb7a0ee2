/*
 * Draws a page sketch that is stored in twips and converted to pixels only for the size hint and
 * for painting, one shown flag deciding between sketch and blank.
 */
#include "PageSketchWidget.h"

#include "PrintForm.h"
#include "TextRules.h"

#include <QPainter>

namespace pondra {

namespace {

QPoint px(const QPoint& twips)
{
    return {twipsToPixels(twips.x()), twipsToPixels(twips.y())};
}

QRect px(const QRect& twips)
{
    return {px(twips.topLeft()), QSize(twipsToPixels(twips.width()), twipsToPixels(twips.height()))};
}

} // namespace

void PageSketchWidget::setSketch(const PageSketch& sketch)
{
    m_sketch = sketch;
    m_shown = true;
    updateGeometry();
    update();
}

// Only the flag drops: m_sketch keeps its last value, and sketch() still returns it.
void PageSketchWidget::clear()
{
    m_shown = false;
    update();
}

QSize PageSketchWidget::sizeHint() const
{
    // The united outlines set the size; the extra 10 pixels leave room for the 2-pixel pen at the
    // right and bottom edges.
    const QRect all = px(m_sketch.first.united(m_sketch.second));
    return m_shown ? QSize(all.right() + 10, all.bottom() + 10) : QSize(200, 200);
}

void PageSketchWidget::paintEvent(QPaintEvent*)
{
    if (!m_shown)
        return;
    QPainter p(this);
    p.setPen(QPen(Qt::black, 2));
    p.drawRect(px(m_sketch.first));
    p.drawRect(px(m_sketch.second));
    for (const SketchMark& m : m_sketch.marks) {
        const QPoint at = px(m.at);
        p.setPen(Qt::black);
        p.drawText(at, QString::number(m.section));
        p.setPen(QPen(paletteColor(m.continuation ? 10 : 9), 1));
        p.drawLine(at, QPoint(twipsToPixels(m.lineEndX), at.y()));
    }
}

} // namespace pondra
