/*
 * Gives slips and reports one page to draw on, measured in twips, whether the output is a printer
 * or paged device, images or a list of recorded items. The base class keeps orientation, font and
 * text metrics; the painter-based targets scale their QPainter so that one unit is one twip.
 * Orientation is set before startPage, drawing follows, and finish closes the output.
 */
#include "PageTarget.h"

#include "Texts.h"

#include <QHash>
#include <QMutex>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPrinter>

namespace pondra {

namespace {
// 1440 twips and 72 points to the inch make 20 twips to the point.
constexpr double TwipsPerPoint = 20.0;
constexpr double TwipsPerInch = 1440.0;
constexpr int TextCannotOpen = 5413;   // "Der Drucker oder die Datei kann nicht geöffnet werden."
constexpr int TextCannotDraw = 5414;   // "Die Seite kann nicht gezeichnet werden."
constexpr int TextPrinterNotReady = 5417;

// A QPrinter without an installed printer falls back to PDF output with no
// file: it would fail at begin() with no reason the operator can act on.
bool printerReady(const QPrinter& printer)
{
    if (printer.outputFormat() == QPrinter::NativeFormat)
        return printer.isValid() && !printer.printerName().isEmpty();
    return !printer.outputFileName().isEmpty();
}

} // namespace

PageTarget::PageTarget()
{
    // Sets up the metrics and the width store at once, since lineHeight, ascent and textWidth use
    // them without a null check.
    setFont(PrintFont{});
}

PageTarget::~PageTarget() = default;

void PageTarget::setLandscape(bool landscape)
{
    m_landscape = landscape;
}

QSizeF PageTarget::pageSize() const
{
    // The stored size is the portrait one throughout; landscape only swaps it on the way out, so
    // switching back and forth loses nothing.
    return m_landscape ? m_portraitSize.transposed() : m_portraitSize;
}

QFont PageTarget::qtFont(const PrintFont& font)
{
    QFont f(font.face);
    // The pixel size is given in twips because the painter's unit is a twip: 10 points become 200.
    // A point size would be converted by the device resolution and then scaled once more. The
    // lower limit of 1 is there because Qt does not accept a pixel size of 0.
    f.setPixelSize(qMax(1, qRound(font.pointSize * TwipsPerPoint)));
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setKerning(false);
    return f;
}

// Font matching and metrics cost more than the drawing of a short field: each
// face, size and style is matched once per run and shared by every slip.
void PageTarget::setFont(const PrintFont& font)
{
    struct Matched
    {
        QFont font;
        QFontMetricsF metrics;
    };
    static QMutex mutex;
    // Never destroyed: a QFont must not outlive the application's font cache at exit.
    static auto& matched = *new QHash<QString, Matched>;
    // Returning here also leaves the change counter alone, so drawText does not set the painter's
    // font again.
    if (m_metrics && font.face == m_font.face && font.pointSize == m_font.pointSize && font.bold == m_font.bold &&
        font.italic == m_font.italic)
        return; // most fields of a row have the font of the field before them
    const QString key =
        QStringLiteral("%1\n%2\n%3%4").arg(font.face).arg(font.pointSize).arg(font.bold).arg(font.italic);
    m_font = font;
    QMutexLocker lock(&mutex);
    auto it = matched.constFind(key);
    if (it == matched.constEnd()) {
        const QFont f = qtFont(font);
        it = matched.insert(key, {f, QFontMetricsF(f)});
    }
    // Copied while the lock is held: the iterator points into the shared hash, which another
    // thread may change once the lock is released.
    m_qfont = it->font;
    m_metrics = std::make_unique<QFontMetricsF>(it->metrics);
    ++m_fontChanges;
    lock.unlock();
    // Measured widths belong to this target and need no lock. Each table is held by a shared
    // pointer, so the plain pointer m_widths stays good when more fonts are added.
    auto& widths = m_widthsByFont[key];
    if (!widths)
        widths = std::make_shared<QHash<QString, double>>();
    m_widths = widths.get();
}

double PageTarget::lineHeight() const
{
    return m_metrics->height();
}

double PageTarget::textWidth(const QString& text) const
{
    constexpr qsizetype MaxWidthsKept = 4096; // per font; then measuring starts afresh
    const auto it = m_widths->constFind(text);
    if (it != m_widths->constEnd())
        return *it;
    // The font's pixel size is in twips, so the width comes out in twips too.
    const double width = m_metrics->horizontalAdvance(text);
    if (m_widths->size() >= MaxWidthsKept)
        m_widths->clear();
    m_widths->insert(text, width);
    return width;
}

double PageTarget::ascent() const
{
    return m_metrics->ascent();
}

QSizeF PageTarget::imageSizeTwips(const QImage& image)
{
    // An image without a stored density is taken as 3780 dots per metre, about 96 dpi: 96 pixels
    // then give roughly 1440 twips, one inch.
    const double dpmX = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() : 3780;
    const double dpmY = image.dotsPerMeterY() > 0 ? image.dotsPerMeterY() : 3780;
    return {image.width() * TwipsPerInch / (dpmX * 0.0254), image.height() * TwipsPerInch / (dpmY * 0.0254)};
}

// --- PainterTarget ---------------------------------------------------------

PainterTarget::PainterTarget(QPagedPaintDevice* device, QPrinter* printer)
    : m_device(device)
    , m_printer(printer)
{
    // Both branches put the origin at the edge of the paper instead of the printable area, so
    // field positions count from the same corner on each device.
    if (m_printer)
        m_printer->setFullPage(true);
    else
        m_device->setPageMargins(QMarginsF(0, 0, 0, 0));
    updatePageSize();
}

PainterTarget::~PainterTarget()
{
    // Covers a job that was left without finish or abort; the painter has to end while its device
    // still exists.
    if (m_painter.isActive())
        m_painter.end();
}

void PainterTarget::updatePageSize()
{
    // Works on a copy of the layout, so the device keeps its orientation. The size comes in whole
    // points: A4 with 595 x 842 gives 11900 x 16840 twips.
    QPageLayout layout = m_device->pageLayout();
    layout.setOrientation(QPageLayout::Portrait);
    setPageSizeTwips(layout.fullRectPoints().size() * TwipsPerPoint);
}

void PainterTarget::setLandscape(bool landscape)
{
    PageTarget::setLandscape(landscape);
    // The device applies a new orientation to the next page, not the current one, so this has to
    // come before startPage.
    m_device->setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

// The first call opens the job and sets the scale; later calls only ask the device for a new page.
// A page that could not be started is not counted.
bool PainterTarget::startPage()
{
    if (!m_painter.isActive()) {
        if (m_printer && !printerReady(*m_printer)) {
            setError(tx(TextPrinterNotReady));
            return false;
        }
        if (!m_painter.begin(m_device)) {
            setError(tx(TextCannotOpen));
            return false;
        }
        // Device dots per twip: at 600 dpi this is 600 / 1440, so 1440 twips cover 600 dots.
        const double scale = m_device->logicalDpiX() / TwipsPerInch;
        m_painter.scale(scale, m_device->logicalDpiY() / TwipsPerInch);
    } else if (!m_device->newPage()) {
        setError(tx(TextPrinterNotReady));
        return false;
    }
    m_painter.setBackgroundMode(Qt::TransparentMode);
    forgetPainterFont();
    countPage();
    return true;
}

bool PainterTarget::finish()
{
    // Without a started page there is nothing to end, and the result is success.
    if (m_painter.isActive() && !m_painter.end()) {
        setError(tx(m_printer ? TextPrinterNotReady : TextCannotOpen));
        return false;
    }
    return true;
}

void PainterTarget::abort()
{
    // The printer is told to abort before the painter ends, because ending the painter first would
    // complete the job. A device without a printer only has its painter ended.
    if (m_printer)
        m_printer->abort();
    if (m_painter.isActive())
        m_painter.end();
}

// --- PaintingTarget ---------------------------------------------------------

void PaintingTarget::drawText(const QPointF& topLeft, const QString& text)
{
    // QPainter::setFont copies the font for the device and drops its matched
    // engine: setting it for every field cost more than the text.
    if (m_painterFont != fontChanges()) {
        m_painter.setFont(m_qfont);
        m_painterFont = fontChanges();
    }
    m_painter.setPen(textColor());
    // QPainter places text by its baseline, while callers give the top edge; the ascent is the
    // distance between the two.
    m_painter.drawText(QPointF(topLeft.x(), topLeft.y() + ascent()), text);
}

void PaintingTarget::drawLine(const QPointF& from, const QPointF& to, const QPen& pen)
{
    m_painter.setPen(pen);
    m_painter.drawLine(from, to);
}

void PaintingTarget::drawRect(const QRectF& rect, const QPen& pen)
{
    m_painter.setPen(pen);
    // Without this the rectangle would also be filled with whatever brush the painter holds.
    m_painter.setBrush(Qt::NoBrush);
    m_painter.drawRect(rect);
}

void PaintingTarget::fillRect(const QRectF& rect, const QColor& color)
{
    m_painter.fillRect(rect, color);
}

void PaintingTarget::drawImage(const QPointF& topLeft, const QImage& image)
{
    // The image is stretched to its physical size in twips; drawn by its pixel count it would come
    // out far too small.
    m_painter.drawImage(QRectF(topLeft, imageSizeTwips(image)), image);
}

// --- ImageTarget -----------------------------------------------------------

ImageTarget::ImageTarget(const QSizeF& portraitTwips, double scale)
    : m_scale(scale)
{
    setPageSizeTwips(portraitTwips);
}

ImageTarget::~ImageTarget()
{
    // The painter must let go of the last page image before the list that holds it is destroyed.
    endPainter();
}

void ImageTarget::endPainter()
{
    if (m_painter.isActive())
        m_painter.end();
}

bool ImageTarget::startPage()
{
    // The painter works on the last image in m_pages, and appending may move the list's storage,
    // so it is ended first.
    endPainter();
    const QSizeF twips = pageSize();
    // At 96 dpi a pixel is 1440 / 96 = 15 twips: a page 11900 twips wide becomes 793 pixels at
    // scale 1 and 1587 at scale 2.
    const double f = m_scale / 15.0;
    QImage page(qMax(1, qRound(twips.width() * f)), qMax(1, qRound(twips.height() * f)), QImage::Format_RGB32);
    page.fill(Qt::white);
    m_pages.append(page);
    if (!m_painter.begin(&m_pages.last())) {
        setError(tx(TextCannotDraw));
        return false;
    }
    m_painter.setRenderHint(QPainter::Antialiasing);
    m_painter.setRenderHint(QPainter::TextAntialiasing);
    m_painter.scale(f, f);
    forgetPainterFont();
    countPage();
    return true;
}

bool ImageTarget::finish()
{
    endPainter();
    return true;
}

QImage ImageTarget::page(int n) const
{
    if (n < 1 || n > m_pages.size())
        return {};
    return m_pages.at(n - 1);
}

QList<QImage> ImageTarget::takePages()
{
    // The last image is complete only once its painter has ended. Afterwards the list is empty,
    // and page() returns null images until a new page is started.
    endPainter();
    return std::exchange(m_pages, {});
}

// --- RecordingTarget -------------------------------------------------------

RecordingTarget::RecordingTarget(const QSizeF& portraitTwips)
{
    setPageSizeTwips(portraitTwips);
}

bool RecordingTarget::startPage()
{
    countPage();
    return true;
}

bool RecordingTarget::finish()
{
    m_finished = true;
    return true;
}

// The part common to all recorded items: the page is the one started last, and the font is noted
// even for lines and boxes.
RecordingTarget::Item RecordingTarget::base(Kind kind) const
{
    Item item;
    item.kind = kind;
    item.page = pageCount();
    item.font = font();
    return item;
}

void RecordingTarget::drawText(const QPointF& topLeft, const QString& text)
{
    Item item = base(Kind::Text);
    item.pos = topLeft;
    item.text = text;
    item.color = textColor();
    m_items.append(item);
}

void RecordingTarget::drawLine(const QPointF& from, const QPointF& to, const QPen& pen)
{
    Item item = base(Kind::Line);
    item.pos = from;
    item.end = to;
    item.color = pen.color();
    item.penStyle = int(pen.style());
    item.penWidth = pen.widthF();
    m_items.append(item);
}

void RecordingTarget::drawRect(const QRectF& rect, const QPen& pen)
{
    Item item = base(Kind::Rect);
    item.pos = rect.topLeft();
    item.size = rect.size();
    item.color = pen.color();
    item.penStyle = int(pen.style());
    item.penWidth = pen.widthF();
    m_items.append(item);
}

void RecordingTarget::fillRect(const QRectF& rect, const QColor& color)
{
    Item item = base(Kind::Fill);
    item.pos = rect.topLeft();
    item.size = rect.size();
    item.color = color;
    m_items.append(item);
}

void RecordingTarget::drawImage(const QPointF& topLeft, const QImage& image)
{
    Item item = base(Kind::Image);
    item.pos = topLeft;
    // Only place and size are recorded, not the picture itself.
    item.size = imageSizeTwips(image);
    m_items.append(item);
}

QList<RecordingTarget::Item> RecordingTarget::texts() const
{
    QList<Item> out;
    for (const Item& i : m_items)
        if (i.kind == Kind::Text)
            out.append(i);
    return out;
}

// The whole text has to match, including case; items come back in drawing order across all pages.
QList<RecordingTarget::Item> RecordingTarget::textsEqual(const QString& t) const
{
    QList<Item> out;
    for (const Item& i : m_items)
        if (i.kind == Kind::Text && i.text == t)
            out.append(i);
    return out;
}

} // namespace pondra
