/*
 * Draws the sheet and turns mouse and keyboard input into changes of the shared FormLayout. Label
 * i stands for field i, so rebuild() has to run when the set of fields changes, while refresh() is
 * enough after an edit of one field. A press on a label goes through eventFilter() to select() and
 * startDrag(), and the release to endDrag(), which hands the drop to the layout and then places
 * the label where the layout put it. Signals tell the editor what was selected or edited.
 */
#include "LayoutCanvas.h"

#include "FormLayout.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace pondra {

namespace {

// The selection background &HC0E0FF (blue-green-red) and the sections' light blue.
const QColor SelectedBackground(0xFF, 0xE0, 0xC0);
const QString HoverHint = QStringLiteral(
    "Klick mit linker Maustaste wählt das Element, mit gedrückter Maustaste das Element verschieben");

// When the palette does not know them, 255 gives pure red and 16711680 (FF0000 in hex) pure blue.
QColor textColor(int value)
{
    const QColor palette = paletteColor(value);
    if (palette.isValid())
        return palette;
    // A value from a colour dialog: red in the low byte.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

QString caption(const FormField& f)
{
    return feldnameDisplay(f.feldname, true) + QStringLiteral("  ");
}

// Section 2 with sort 5 gives "S,2,5", which goes to the status bar on a press.
QString tagOf(const FormField& f)
{
    return QStringLiteral("S,%1,%2").arg(f.sektion).arg(f.sort);
}

} // namespace

LayoutCanvas::LayoutCanvas(FormLayout& layout, QWidget* parent) : QWidget(parent), m_layout(layout)
{
    setObjectName(QStringLiteral("layoutCanvas"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    m_ghost = new QLabel(this);
    m_ghost->setObjectName(QStringLiteral("dragGhost"));
    m_ghost->setStyleSheet(
        QStringLiteral("background: rgba(192, 224, 255, 160); border: 1px dashed #404040;"));
    m_ghost->hide();
}

void LayoutCanvas::rebuild()
{
    qDeleteAll(m_labels);
    m_labels.clear();
    m_selected = -1;
    const QSize sheet = m_layout.sheetSize();
    setFixedSize(toPixels(sheet.width()), toPixels(sheet.height()));
    for (int i = 0; i < m_layout.fieldCount(); ++i) {
        const FormField& f = m_layout.field(i);
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("field_%1_%2").arg(f.sektion).arg(f.sort));
        label->setProperty("tag", tagOf(f));
        label->setMouseTracking(true);
        // Roles of their own: the sheet's surroundings are dark, the labels are not.
        label->setBackgroundRole(QPalette::Window);
        label->setForegroundRole(QPalette::WindowText);
        label->installEventFilter(this);
        m_labels.append(label);
        refresh(i);
    }
    // The ghost was made before these labels and would lie beneath them.
    m_ghost->raise();
    update();
}

void LayoutCanvas::refresh(int i)
{
    QLabel* label = m_labels.value(i);
    if (!label)
        return;
    const FormField& f = m_layout.field(i);
    const QPoint at = m_layout.fieldOrigin(i);
    label->move(toPixels(at.x()), toPixels(at.y()));
    // Widths below one pixel still get one: 10 twips divide to 0 pixels and become 1. The text
    // goes into the tool tip because the label is only 5 pixels high.
    if (f.kind == 1) {
        const int width = f.fx > 0 ? f.fx : FormLayout::DefaultLineWidth;
        label->setText(QString());
        label->setToolTip(caption(f));
        label->setFixedSize(qMax(1, toPixels(width)), 5);
    } else if (f.kind == 2) {
        label->setText(caption(f));
        // An earlier setFixedSize() still binds the label; both limits are lifted so that
        // adjustSize() can measure the text anew.
        label->setMinimumSize(0, 0);
        label->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        label->adjustSize();
        // The box is as large as the picture but not smaller than its caption: 3000 twips give 200
        // pixels, and a caption 230 pixels wide makes it 230.
        label->setFixedSize(qMax(label->width(), toPixels(f.fx)), qMax(label->height(), toPixels(f.fy)));
    } else {
        QFont font(f.fontName.isEmpty() ? QStringLiteral("Arial") : f.fontName);
        // Sizes of 0 or less and from 99 up fall back to 10 points.
        font.setPointSizeF(f.fontSize > 0 && f.fontSize < 99 ? f.fontSize : 10);
        font.setBold(f.bold);
        font.setItalic(f.italic);
        label->setFont(font);
        label->setText(caption(f));
        label->setMinimumSize(0, 0);
        label->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        label->adjustSize();
        label->setFixedSize(label->sizeHint());
    }
    // A child made after its parent was shown stays hidden until it is told to show, so this call
    // also brings up new labels.
    label->setVisible(!f.noPrint);
    style(i);
}

void LayoutCanvas::style(int i)
{
    QLabel* label = m_labels.value(i);
    const FormField& f = m_layout.field(i);
    QPalette pal = label->palette();
    pal.setColor(QPalette::Window, i == m_selected ? SelectedBackground : QColor(Qt::white));
    pal.setColor(QPalette::WindowText, textColor(f.color));
    label->setPalette(pal);
    label->setAutoFillBackground(true);
    if (f.kind == 1)
        label->setFrameStyle(QFrame::HLine | QFrame::Plain);
    else if (f.kind == 2)
        label->setFrameStyle(QFrame::Box | QFrame::Plain);
    label->setLineWidth(f.kind == 1 ? 2 : 1);
}

void LayoutCanvas::select(int i)
{
    const int before = m_selected;
    m_selected = (i >= 0 && i < m_labels.size()) ? i : -1;
    // style() compares with m_selected, so the old label is styled only after the change, to lose
    // its highlight. No signal is sent from here, so the editor can call this without getting its
    // own selection back.
    if (before >= 0 && before < m_labels.size())
        style(before);
    if (m_selected >= 0) {
        style(m_selected);
        m_labels[m_selected]->raise();
        m_ghost->raise();
    }
}

void LayoutCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QColor lightBlue = paletteColor(9);
    for (int k = 0; k < SectionCount; ++k) {
        if (!m_layout.sectionShown(k))
            continue;
        const QPoint origin = m_layout.sectionOrigin(k);
        const int y = toPixels(origin.y());
        p.setPen(lightBlue);
        p.drawLine(0, y, width(), y);
        p.drawText(QPoint(2, y - 2), QStringLiteral("S%1").arg(k));
    }
}

bool LayoutCanvas::eventFilter(QObject* watched, QEvent* event)
{
    auto* label = qobject_cast<QLabel*>(watched);
    const int i = label ? int(m_labels.indexOf(label)) : -1;
    if (i < 0)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton)
            return false;
        setFocus();
        select(i);
        emit fieldSelected(i);
        emit statusText(label->property("tag").toString());
        startDrag(i, me->position().toPoint());
        return true;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        // Qt sends the moves to the pressed label even when the pointer has left it. With the
        // label at (100, 40), pressed at (5, 3) and the pointer now at (25, 13) in it, the ghost
        // goes to (120, 50).
        if (m_dragged == i)
            m_ghost->move(label->mapTo(this, me->position().toPoint()) - m_grabOffset);
        else
            emit statusText(HoverHint);
        return m_dragged == i;
    }
    case QEvent::MouseButtonRelease:
        if (m_dragged != i)
            return false;
        {
            auto* me = static_cast<QMouseEvent*>(event);
            m_ghost->move(label->mapTo(this, me->position().toPoint()) - m_grabOffset);
        }
        endDrag();
        return true;
    default:
        return false;
    }
}

void LayoutCanvas::startDrag(int i, const QPoint& inLabel)
{
    QLabel* label = m_labels.at(i);
    m_dragged = i;
    m_grabOffset = inLabel;
    m_ghost->setFont(label->font());
    m_ghost->setText(label->text());
    m_ghost->setGeometry(label->geometry());
    m_ghost->show();
    m_ghost->raise();
}

void LayoutCanvas::endDrag()
{
    const int i = m_dragged;
    m_dragged = -1;
    m_ghost->hide();
    // A click without moving only selects.
    if (m_ghost->pos() == m_labels.at(i)->pos())
        return;
    // A field at 1807 twips sits at pixel 120, which reads back as 1800, so an unmoved label must
    // not get here. The layout may put the field elsewhere than dropped, hence the refresh.
    const QPoint dropTwips(toTwips(m_ghost->x()), toTwips(m_ghost->y()));
    m_layout.drop(i, dropTwips);
    refresh(i);
    select(i);
    emit fieldEdited(i);
}

void LayoutCanvas::keyPressEvent(QKeyEvent* event)
{
    // Without a selection the keys go on to the base class, as do all keys but the arrows.
    if (m_selected < 0)
        return QWidget::keyPressEvent(event);
    int dx = 0, dy = 0;
    switch (event->key()) {
    case Qt::Key_Left:
        dx = -1;
        break;
    case Qt::Key_Right:
        dx = 1;
        break;
    case Qt::Key_Up:
        dy = -1;
        break;
    case Qt::Key_Down:
        dy = 1;
        break;
    default:
        return QWidget::keyPressEvent(event);
    }
    m_layout.step(m_selected, dx, dy);
    refresh(m_selected);
    emit fieldEdited(m_selected);
}

} // namespace pondra
