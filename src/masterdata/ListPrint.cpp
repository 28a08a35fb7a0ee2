/*
 * Prints a table model line by line on a paged device and tells beforehand whether portrait paper
 * is too narrow for it. Both tasks start from the same two width lists in twips, the list's own
 * widths and the least widths measured from the model's texts. Printing fits them to the page and
 * only then converts them to device pixels. Orientation has to be settled before printing, because
 * the page layout is read once and its size used throughout. The painting steps share one line
 * position, which the page header sets anew.
 */
#include "ListPrint.h"

#include "Texts.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <numeric>

namespace pondra {

namespace {

constexpr double TwipsPerInch = 1440.0;
constexpr int CellPaddingTwips = 60;

// Column widths in twips: the list's own, an even share for unknown ones.
QList<double> naturalWidths(const ListPrintJob& job, int columns)
{
    QList<double> widths;
    const int known = int(std::count_if(job.widthsTwips.begin(), job.widthsTwips.end(), [](int w) { return w > 0; }));
    // Unknown widths get the average of the known ones: 1000, 0 and 2000 twips give the middle
    // column 3000 / 2 = 1500. With none known, every column counts as one inch.
    const double fallback = known > 0 ? std::accumulate(job.widthsTwips.begin(), job.widthsTwips.end(), 0.0) / known : 1440.0;
    for (int c = 0; c < columns; ++c) {
        const int w = job.widthsTwips.value(c);
        widths.append(w > 0 ? w : fallback);
    }
    return widths;
}

QFont listFont()
{
    return QFont(QStringLiteral("Arial"), 9);
}

// The least width (twips) of each column: its heading in bold and its widest
// number, date or time print whole; free text gives way first.
QList<double> leastWidths(const QAbstractItemModel& model)
{
    // "12.50" and "3:45" match, "12 kg" does not and so sets no least width.
    static const QRegularExpression shape(QStringLiteral("^[-+]?[0-9][0-9.,:/ -]*$"));
    // Measured at 1440 dots per inch: one dot is one twip.
    QImage twips(1, 1, QImage::Format_RGB32);
    twips.setDotsPerMeterX(int(TwipsPerInch / 0.0254));
    twips.setDotsPerMeterY(int(TwipsPerInch / 0.0254));
    QFont bold = listFont();
    bold.setBold(true);
    const QFontMetricsF headings(bold, &twips);
    const QFontMetricsF values(listFont(), &twips);
    QList<double> least;
    for (int c = 0; c < model.columnCount(); ++c) {
        double widest = headings.horizontalAdvance(model.headerData(c, Qt::Horizontal).toString());
        // At most 500 rows are measured, which bounds the time spent on a long list.
        for (int row = 0; row < std::min(model.rowCount(), 500); ++row) {
            const QString text = model.data(model.index(row, c)).toString();
            if (shape.match(text).hasMatch())
                widest = std::max(widest, values.horizontalAdvance(text));
        }
        // Painting takes the padding off again before cutting the text; the extra 20 twips leave
        // room for rounding down to pixels.
        least.append(widest + CellPaddingTwips + 20);
    }
    return least;
}

// The list's widths on a page of the given width (twips): each column at least
// its least width, as long as the page holds them all; the rest shared out as
// the list's own widths are.
QList<double> pageWidths(const ListPrintJob& job, const QAbstractItemModel& model, double page)
{
    const QList<double> natural = naturalWidths(job, model.columnCount());
    const QList<double> least = leastWidths(model);
    const double leastTotal = std::accumulate(least.begin(), least.end(), 0.0);
    // No room to share out, so all columns shrink by one factor: 6000 and 6000 on a page of 9000
    // become 4500 each.
    if (leastTotal >= page) {
        QList<double> out;
        for (double w : least)
            out.append(w * page / leastTotal);
        return out;
    }
    // Columns below their least width keep it; the others share what is left.
    QList<bool> fixed(natural.size(), false);
    QList<double> out = natural;
    // Fixing a column leaves less for the others and can push another below its least width, so
    // passes repeat until none is fixed. Page 9000, natural 1000, 4000, 5000, least 1500, 1000,
    // 1000: at scale 0.9 the first would get 900 and is fixed; the next pass shares out 7500 at
    // scale 7500 / 9000, about 3333 and 4167.
    for (bool changed = true; changed;) {
        changed = false;
        double fixedTotal = 0;
        double freeNatural = 0;
        for (int c = 0; c < natural.size(); ++c) {
            if (fixed[c])
                fixedTotal += least[c];
            else
                freeNatural += natural[c];
        }
        const double scale = freeNatural > 0 ? (page - fixedTotal) / freeNatural : 0;
        for (int c = 0; c < natural.size(); ++c) {
            if (fixed[c]) {
                out[c] = least[c];
            } else if (natural[c] * scale < least[c]) {
                // The width itself is set in the next pass, which the changed flag guarantees.
                fixed[c] = true;
                changed = true;
            } else {
                out[c] = natural[c] * scale;
            }
        }
    }
    return out;
}

// A check-box column shows no text on screen; on paper a ticked box prints its mark.
QString cellText(const QAbstractItemModel& model, const QModelIndex& index)
{
    const QVariant check = model.data(index, Qt::CheckStateRole);
    if (check.isValid())
        return check.toInt() == Qt::Checked ? tx(5790) : QString();
    return model.data(index).toString();
}

} // namespace

// The least widths are tested too, since a long heading can need more than the list's own column
// width.
bool listNeedsLandscape(const ListPrintJob& job, const QAbstractItemModel& model, double portraitWidthTwips)
{
    const QList<double> widths = naturalWidths(job, model.columnCount());
    const QList<double> least = leastWidths(model);
    const double room = portraitWidthTwips - 2.0 * job.marginTwips;
    return std::accumulate(widths.begin(), widths.end(), 0.0) > room
           || std::accumulate(least.begin(), least.end(), 0.0) > room;
}

int printListModel(QPagedPaintDevice& device, const QAbstractItemModel& model, const ListPrintJob& job)
{
    const double marginMm = job.marginTwips / TwipsPerInch * 25.4;
    // Must precede the painter and the paint rectangle below, which is already reduced by these
    // margins.
    device.setPageMargins(QMarginsF(marginMm, marginMm, marginMm, marginMm), QPageLayout::Millimeter);
    QPainter painter(&device);
    if (!painter.isActive())
        return 0;
    const QRect area = device.pageLayout().paintRectPixels(device.logicalDpiX());
    const double pixelsPerTwip = device.logicalDpiX() / TwipsPerInch;
    const int columns = model.columnCount();
    // The list's widths on the page width.
    const QList<double> twips = pageWidths(job, model, area.width() / pixelsPerTwip);
    QList<int> left;
    QList<int> width;
    double x = 0;
    for (double w : twips) {
        // Positions come from the unrounded sum, so truncation does not add up across columns:
        // widths of 33.6 pixels start at 0, 33 and 67.
        left.append(int(x));
        width.append(int(w * pixelsPerTwip));
        x += w * pixelsPerTwip;
    }
    QFont font = listFont();
    painter.setFont(font);
    const int lineHeight = painter.fontMetrics().height() + painter.fontMetrics().height() / 4;
    const int padding = int(CellPaddingTwips * pixelsPerTwip);
    int y = 0;
    int pages = 1;
    // Cuts the text with the painter's current font, so the font must be set before the call. The
    // padding stays free on the right, or on both sides of centred text.
    const auto cell = [&](int c, int top, const QString& text, Qt::Alignment align) {
        const int inner = std::max(0, width[c] - padding);
        const QString shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, inner);
        const int at = (align & Qt::AlignRight) ? left[c] : left[c] + (align & Qt::AlignHCenter ? padding / 2 : 0);
        painter.drawText(QRect(at, top, inner, lineHeight), int(align | Qt::AlignVCenter), shown);
    };
    // Leaves y at the first row line and the normal font set, as the row loop expects.
    const auto header = [&] {
        QFont bold = font;
        bold.setBold(true);
        bold.setPointSize(11);
        painter.setFont(bold);
        painter.drawText(QRect(0, 0, area.width(), lineHeight * 3 / 2), Qt::AlignLeft | Qt::AlignVCenter, job.title);
        y = lineHeight * 2;
        bold.setPointSize(9);
        painter.setFont(bold);
        // Headings stand over their values: right-aligned over numbers.
        for (int c = 0; c < columns; ++c) {
            const Qt::Alignment align = model.rowCount() > 0
                                            ? Qt::Alignment(model.data(model.index(0, c), Qt::TextAlignmentRole).toInt()
                                                            & Qt::AlignHorizontal_Mask)
                                            : Qt::Alignment();
            cell(c, y, model.headerData(c, Qt::Horizontal).toString(), align ? align : Qt::AlignLeft);
        }
        y += lineHeight;
        painter.drawLine(0, y, area.width(), y);
        painter.setFont(font);
    };
    header();
    for (int row = 0; row < model.rowCount(); ++row) {
        // Checked before drawing, so no row straddles the page end and no empty page follows the
        // last row.
        if (y + lineHeight > area.height()) {
            device.newPage();
            ++pages;
            header();
        }
        // Rows beyond the end of groupRows count as ordinary rows.
        if (job.groupRows.value(row)) {
            QFont bold = font;
            bold.setBold(true);
            painter.setFont(bold);
            const QString text = model.data(model.index(row, 0)).toString();
            painter.drawText(QRect(0, y, area.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             painter.fontMetrics().elidedText(text, Qt::ElideRight, area.width()));
            painter.setFont(font);
        } else {
            for (int c = 0; c < columns; ++c) {
                const QModelIndex index = model.index(row, c);
                Qt::Alignment align = Qt::Alignment(model.data(index, Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask;
                cell(c, y, cellText(model, index), align ? align : Qt::AlignLeft);
            }
        }
        y += lineHeight;
    }
    return pages;
}

} // namespace pondra
