#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>

class QPagedPaintDevice;
class QPrinter;

namespace pondra {

// A4 as the document preview uses it without a printer, in twips.
constexpr double A4WidthTwips = 11904;
constexpr double A4HeightTwips = 16834;

// A font in print terms: face, size in points, style.
struct PrintFont
{
    QString face = QStringLiteral("Arial");
    double pointSize = 10;
    bool bold = false;
    bool italic = false;
};

// Where a document is drawn: a printer or PDF file, preview page images, or a
// recording that tests read. Every coordinate is in twips from the top-left
// corner of the page; text is placed by the top of its line.
class PageTarget
{
public:
    PageTarget();
    virtual ~PageTarget();

    // Before the first page. Swaps the page's width and height for landscape.
    virtual void setLandscape(bool landscape);
    bool landscape() const { return m_landscape; }
    // Page size in twips for the current orientation.
    QSizeF pageSize() const;

    // Starts the next page (the first call starts page 1). False when the
    // device refuses (printer not available, file not writable).
    virtual bool startPage() = 0;
    // Ends the document: the job goes to the spooler or the file is written.
    virtual bool finish() = 0;
    // Discards a job that is cancelled.
    virtual void abort() {}
    int pageCount() const { return m_pages; }
    QString errorText() const { return m_error; }

    // Setting the font the target already has does nothing.
    void setFont(const PrintFont& font);
    const PrintFont& font() const { return m_font; }
    // How often the font actually changed (the fields of one face and size
    // in a row change it once).
    int fontChanges() const { return m_fontChanges; }
    void setTextColor(const QColor& color) { m_textColor = color; }
    QColor textColor() const { return m_textColor; }

    // Height of one line and width of a text in the current font, in twips.
    double lineHeight() const;
    double textWidth(const QString& text) const;
    double ascent() const;

    virtual void drawText(const QPointF& topLeft, const QString& text) = 0;
    virtual void drawLine(const QPointF& from, const QPointF& to, const QPen& pen) = 0;
    virtual void drawRect(const QRectF& rect, const QPen& pen) = 0;
    virtual void fillRect(const QRectF& rect, const QColor& color) = 0;
    // The image in its own size (from its resolution, 96 dpi when it has none).
    virtual void drawImage(const QPointF& topLeft, const QImage& image) = 0;

    // The image's size in twips.
    static QSizeF imageSizeTwips(const QImage& image);
    // The QFont the targets draw with: pixel size in twips.
    static QFont qtFont(const PrintFont& font);

protected:
    void setPageSizeTwips(const QSizeF& portrait) { m_portraitSize = portrait; }
    void countPage() { ++m_pages; }
    void setError(const QString& text) { m_error = text; }

    QFont m_qfont;

private:
    QSizeF m_portraitSize{A4WidthTwips, A4HeightTwips};
    bool m_landscape = false;
    int m_pages = 0;
    QString m_error;
    PrintFont m_font;
    QColor m_textColor = Qt::black;
    std::unique_ptr<QFontMetricsF> m_metrics;
    int m_fontChanges = 0;
    // Widths measured in each font of this target (right-aligned fields
    // measure their pattern and many repeated values).
    QHash<QString, std::shared_ptr<QHash<QString, double>>> m_widthsByFont;
    QHash<QString, double>* m_widths = nullptr;
};

// The printer and the page-picture targets both draw through a QPainter
// already scaled to twips.
class PaintingTarget : public PageTarget
{
public:
    void drawText(const QPointF& topLeft, const QString& text) override;
    void drawLine(const QPointF& from, const QPointF& to, const QPen& pen) override;
    void drawRect(const QRectF& rect, const QPen& pen) override;
    void fillRect(const QRectF& rect, const QColor& color) override;
    void drawImage(const QPointF& topLeft, const QImage& image) override;

protected:
    // The painter's font is set again only after the target's font changed
    // or a page began.
    void forgetPainterFont() { m_painterFont = -1; }

    QPainter m_painter;

private:
    int m_painterFont = -1; // fontChanges() when the painter's font was set
};

// Draws through QPainter on a paged device: a QPrinter (installed printer or
// PDF output) or a QPdfWriter. The device's page layout gives the page size;
// drawing starts at the corner of the paper.
class PainterTarget : public PaintingTarget
{
public:
    // device must outlive the target.
    explicit PainterTarget(QPagedPaintDevice* device, QPrinter* printer = nullptr);
    ~PainterTarget() override;

    void setLandscape(bool landscape) override;
    bool startPage() override;
    bool finish() override;
    void abort() override;


private:
    void updatePageSize();
    QPagedPaintDevice* m_device;
    QPrinter* m_printer;
};

// One picture per page, for the preview window; pixels = twips / 15 * scale.
class ImageTarget : public PaintingTarget
{
public:
    explicit ImageTarget(const QSizeF& portraitTwips = QSizeF(A4WidthTwips, A4HeightTwips), double scale = 1.0);
    ~ImageTarget() override;

    bool startPage() override;
    bool finish() override;


    // Page n from 1; a null image outside 1..pageCount().
    QImage page(int n) const;
    QList<QImage> takePages();

private:
    void endPainter();
    double m_scale;
    QList<QImage> m_pages;
};

// Keeps every drawing call with its twip position; tests read it.
class RecordingTarget : public PageTarget
{
public:
    enum class Kind { Text, Line, Rect, Fill, Image };
    struct Item
    {
        Kind kind = Kind::Text;
        int page = 0;       // from 1
        QPointF pos;        // text: top-left; line: start; rect/image: corner
        QPointF end;        // line end
        QSizeF size;        // rect, fill, image
        QString text;
        PrintFont font;
        QColor color;       // text colour, pen colour or fill colour
        int penStyle = 0;   // Qt::PenStyle
        double penWidth = 0;
    };

    explicit RecordingTarget(const QSizeF& portraitTwips = QSizeF(A4WidthTwips, A4HeightTwips));

    bool startPage() override;
    bool finish() override;
    void abort() override { m_aborted = true; }

    void drawText(const QPointF& topLeft, const QString& text) override;
    void drawLine(const QPointF& from, const QPointF& to, const QPen& pen) override;
    void drawRect(const QRectF& rect, const QPen& pen) override;
    void fillRect(const QRectF& rect, const QColor& color) override;
    void drawImage(const QPointF& topLeft, const QImage& image) override;

    const QList<Item>& items() const { return m_items; }
    QList<Item> texts() const;
    // The text items whose text equals t.
    QList<Item> textsEqual(const QString& t) const;
    bool finished() const { return m_finished; }
    bool aborted() const { return m_aborted; }

private:
    Item base(Kind kind) const;
    QList<Item> m_items;
    bool m_finished = false;
    bool m_aborted = false;
};

} // namespace pondra
