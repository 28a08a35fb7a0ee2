/*
 * Shows a document page by page in a dialog with a toolbar and two scroll bars. PreviewPaging
 * decides which page is current; each change of page ends in showCurrent, which fetches the image,
 * updates the buttons and scrolls back to the top left. Keys and the wheel only move the scroll
 * bars, and the bars' signals pass the new offset to the page widget, which repaints. Offsets,
 * ranges and page sizes are in twips and become pixels only when drawing.
 */
#include "PreviewWindow.h"

#include "DocumentPrint.h"
#include "Texts.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolBar>
#include <QWheelEvent>

#include <functional>

namespace pondra {

namespace {
constexpr double TwipsPerPixel = 15.0;
constexpr int ScrollBarTwips = 225;
} // namespace

// Draws the current page image at the scroll offset; pages are drawn at 15
// twips a pixel whatever resolution they were rendered at.
class PreviewPage : public QWidget
{
public:
    explicit PreviewPage(QWidget* parent) : QWidget(parent)
    {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::darkGray);
        setPalette(p);
    }

    // The size comes separately from the image because the image's pixels say nothing about the
    // paper: a page 11906 twips wide is drawn about 794 pixels wide at any resolution.
    void setImage(const QImage& image, const QSizeF& twips)
    {
        m_image = image;
        m_twips = twips;
        update();
    }
    void setOffset(const QPointF& twips)
    {
        m_offset = twips;
        update();
    }
    // The inverse of the scale used for painting: 600 pixels of height show 9000 twips.
    QSizeF visibleTwips() const { return QSizeF(width(), height()) * TwipsPerPixel; }
    // The window scrolls its bars with the wheel turned over the page.
    std::function<void(QWheelEvent*)> onWheel;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        if (onWheel)
            onWheel(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        if (m_image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The offset is negated because scrolling down moves the page up: an offset of 1500 twips
        // puts its top 100 pixels above the widget.
        const QRectF target(-m_offset / TwipsPerPixel, m_twips / TwipsPerPixel);
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
    QSizeF m_twips;
    QPointF m_offset;
};

PreviewWindow::PreviewWindow(QWidget* parent)
    : QDialog(parent), m_toolBar(new QToolBar(this)), m_page(new PreviewPage(this)),
      m_vertical(new QScrollBar(Qt::Vertical, this)), m_horizontal(new QScrollBar(Qt::Horizontal, this))
{
    setObjectName(QStringLiteral("PreviewWindow"));
    addAction(QStringLiteral("exit"), QStyle::SP_ArrowBack, &PreviewWindow::exitPreview);
    addAction(QStringLiteral("firstpage"), QStyle::SP_MediaSkipBackward, &PreviewWindow::showFirst);
    addAction(QStringLiteral("previous"), QStyle::SP_MediaSeekBackward, &PreviewWindow::showPrevious);
    addAction(QStringLiteral("next"), QStyle::SP_MediaSeekForward, &PreviewWindow::showNext);
    addAction(QStringLiteral("lastpage"), QStyle::SP_MediaSkipForward, &PreviewWindow::showLast);
    m_toolBar->setFocusPolicy(Qt::NoFocus);

    // 225 twips at 15 per pixel give bars 15 pixels thick.
    const int thickness = qRound(ScrollBarTwips / TwipsPerPixel);
    m_vertical->setFixedWidth(thickness);
    m_horizontal->setFixedHeight(thickness);
    // The window handles the keys, so the bars never take the focus.
    m_vertical->setFocusPolicy(Qt::NoFocus);
    m_horizontal->setFocusPolicy(Qt::NoFocus);
    m_vertical->setSingleStep(PreviewSteps::VerticalSmall);
    m_horizontal->setSingleStep(PreviewSteps::HorizontalSmall);
    m_vertical->setRange(0, 0);
    m_horizontal->setRange(0, 0);
    // Each bar reports only its own value, so the handler reads the other bar to build the full
    // offset.
    connect(m_vertical, &QScrollBar::valueChanged, this,
            [this](int v) { m_page->setOffset(QPointF(m_horizontal->value(), v)); });
    connect(m_horizontal, &QScrollBar::valueChanged, this,
            [this](int h) { m_page->setOffset(QPointF(h, m_vertical->value())); });

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // As the layout's menu bar the toolbar sits above the grid and takes no cell.
    grid->setMenuBar(m_toolBar);
    grid->addWidget(m_page, 0, 0);
    grid->addWidget(m_vertical, 0, 1);
    grid->addWidget(m_horizontal, 1, 0);
    // Wheel turns over the page run through the window's own handler, so both places scroll alike.
    m_page->onWheel = [this](QWheelEvent* event) { wheelEvent(event); };
    setFocusPolicy(Qt::StrongFocus);
    resize(900, 700);
    // Has to follow the addAction calls, because showCurrent looks up the paging buttons by key.
    showCurrent();
}

PreviewWindow::~PreviewWindow() = default;

// The key serves as the action's object name and as its key in m_actions; showCurrent finds
// "previous" and "next" by the same strings, so both places must change together.
void PreviewWindow::addAction(const QString& key, QStyle::StandardPixmap icon, void (PreviewWindow::*slot)())
{
    QAction* a = m_toolBar->addAction(style()->standardIcon(icon), QString());
    a->setObjectName(key);
    connect(a, &QAction::triggered, this, slot);
    m_actions.insert(key, a);
}

// The window takes over the document and releases the one it had. The paging object is built anew,
// so enabled buttons and position do not carry over from the old document; a null document leaves
// an empty page.
void PreviewWindow::setDocument(std::unique_ptr<PreviewDocument> document)
{
    m_document = std::move(document);
    const int pages = m_document ? m_document->pageCount() : 0;
    m_pageTwips = m_document ? m_document->pageSizeTwips() : QSizeF();
    m_paging = PreviewPaging(pages);
    showCurrent();
}

// As in the three methods below, the paging object moves first and the page is redrawn only if it
// says that one is to be shown. The redraw also resets the scroll position, even when the page is
// the same.
void PreviewWindow::showFirst()
{
    if (m_paging.firstPage())
        showCurrent();
}

void PreviewWindow::showPrevious()
{
    if (m_paging.previous())
        showCurrent();
}

void PreviewWindow::showNext()
{
    if (m_paging.next())
        showCurrent();
}

void PreviewWindow::showLast()
{
    if (m_paging.lastPage())
        showCurrent();
}

void PreviewWindow::exitPreview()
{
    // Sent before the dialog closes, so directly connected receivers run while the window is still
    // open.
    emit exited();
    accept();
}

void PreviewWindow::showCurrent()
{
    const QImage image = m_document ? m_document->page(m_paging.current()) : QImage();
    m_page->setImage(image, m_pageTwips);
    m_actions.value(QStringLiteral("previous"))->setEnabled(m_paging.previousEnabled());
    m_actions.value(QStringLiteral("next"))->setEnabled(m_paging.nextEnabled());
    // The ranges come first, then both bars go to 0. A bar already at 0 sends no signal, so the
    // offset is also set directly.
    updateRanges();
    m_vertical->setValue(0);
    m_horizontal->setValue(0);
    m_page->setOffset(QPointF());
}

// A range covers only the part that does not fit: a page 16838 twips high in a view of 9000
// scrolls from 0 to 7838, and a page that fits gives 0 to 0. The page step is the whole page, so a
// click beside the slider goes to the end of the range. Without a document the sizes are not
// positive and the step stays at 1.
void PreviewWindow::updateRanges()
{
    const QSizeF visible = m_page->visibleTwips();
    const int height = qRound(m_pageTwips.height());
    const int width = qRound(m_pageTwips.width());
    m_vertical->setRange(0, qMax(0, height - qRound(visible.height())));
    m_horizontal->setRange(0, qMax(0, width - qRound(visible.width())));
    m_vertical->setPageStep(qMax(1, height));
    m_horizontal->setPageStep(qMax(1, width));
}

void PreviewWindow::scrollBy(QScrollBar* bar, int twips)
{
    bar->setValue(qBound(bar->minimum(), bar->value() + twips, bar->maximum()));
}

void PreviewWindow::keyPressEvent(QKeyEvent* event)
{
    // With Shift, Ctrl or Alt held no key acts here, Escape included; the ignored event can go on
    // to a parent.
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) {
        event->ignore();
        return;
    }
    switch (event->key()) {
    // Handled here rather than by QDialog, whose own Escape would reject the dialog without
    // sending exited().
    case Qt::Key_Escape:
        exitPreview();
        break;
    case Qt::Key_PageUp:
        showPrevious();
        break;
    case Qt::Key_PageDown:
        showNext();
        break;
    case Qt::Key_Up:
        scrollBy(m_vertical, -PreviewSteps::Arrow);
        break;
    case Qt::Key_Down:
        scrollBy(m_vertical, PreviewSteps::Arrow);
        break;
    case Qt::Key_Left:
        scrollBy(m_horizontal, -PreviewSteps::Arrow);
        break;
    case Qt::Key_Right:
        scrollBy(m_horizontal, PreviewSteps::Arrow);
        break;
    default:
        QDialog::keyPressEvent(event);
        // Returns before accept() so that QDialog's decision about the event stands.
        return;
    }
    event->accept();
}

// Over the page or the toolbar: a notch (120) moves
// the bar by the system's wheel lines times the bar's small step.
void PreviewWindow::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    // The stronger direction picks the bar, and Shift sends a plain vertical wheel to the
    // horizontal one.
    const bool sideways = qAbs(delta.x()) > qAbs(delta.y()) || (event->modifiers() & Qt::ShiftModifier);
    QScrollBar* bar = sideways ? m_horizontal : m_vertical;
    const int amount = qAbs(delta.x()) > qAbs(delta.y()) ? delta.x() : delta.y();
    // A notch of 120 towards the user's front at 3 wheel lines moves the vertical bar by -120 /
    // 120 * 3 * 350 = -1050 twips, up by 70 pixels. Finer devices send smaller deltas and move in
    // proportion: 12 gives -105.
    const int twips = qRound(-amount / 120.0 * QApplication::wheelScrollLines() * bar->singleStep());
    scrollBy(bar, twips);
    event->accept();
}

// The visible part changes with the window. When a range shrinks below the current value, the bar
// pulls the value back and its signal moves the page along.
void PreviewWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    updateRanges();
}

} // namespace pondra
