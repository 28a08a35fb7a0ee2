/*
 * Prints a table model as a text list on a paged device, with the column widths stretched or
 * shrunk to the page. Both public functions start from naturalWidths: the landscape check compares
 * the sum with the portrait page, while printing uses the widths only as proportions. Printing
 * moves one vertical cursor, y, down line by line; header sets it anew at the top of each page.
 * The orientation must be settled before printListModel, which measures the page once at the
 * start.
 */
#include "ListPrint.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>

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
    // Mean of the known widths: {1000, 0, 3000} has two known ones, so the middle column gets 4000
    // / 2 = 2000. With none known each column counts as one inch.
    const double fallback = known > 0 ? std::accumulate(job.widthsTwips.begin(), job.widthsTwips.end(), 0.0) / known : 1440.0;
    for (int c = 0; c < columns; ++c) {
        // value() yields 0 past the end, so a width list shorter than the model falls back as
        // well.
        const int w = job.widthsTwips.value(c);
        widths.append(w > 0 ? w : fallback);
    }
    return widths;
}

} // namespace

bool listNeedsLandscape(const ListPrintJob& job, const QAbstractItemModel& model, double portraitWidthTwips)
{
    const QList<double> widths = naturalWidths(job, model.columnCount());
    const double total = std::accumulate(widths.begin(), widths.end(), 0.0);
    // Both margins come off: with 720 twips each, a page of 11906 leaves 10466. An exact fit stays
    // portrait.
    return total > portraitWidthTwips - 2.0 * job.marginTwips;
}

int printListModel(QPagedPaintDevice& device, const QAbstractItemModel& model, const ListPrintJob& job)
{
    const double marginMm = job.marginTwips / TwipsPerInch * 25.4;
    // Has to come before the page layout is read below, so that area is already the space inside
    // the margins.
    device.setPageMargins(QMarginsF(marginMm, marginMm, marginMm, marginMm), QPageLayout::Millimeter);
    QPainter painter(&device);
    // 0 means that painting could not start; a model without rows still gives one page with title
    // and headings.
    if (!painter.isActive())
        return 0;
    const QRect area = device.pageLayout().paintRectPixels(device.logicalDpiX());
    const double pixelsPerTwip = device.logicalDpiX() / TwipsPerInch;
    const int columns = model.columnCount();
    // Scale the list's widths to the page width.
    const QList<double> natural = naturalWidths(job, columns);
    const double total = std::max(1.0, std::accumulate(natural.begin(), natural.end(), 0.0));
    QList<int> left;
    QList<int> width;
    double x = 0;
    // x stays fractional and is cut only when stored, so rounding does not add up: three equal
    // columns on 1000 pixels start at 0, 333 and 666.
    for (double w : natural) {
        left.append(int(x));
        width.append(int(w / total * area.width()));
        x += w / total * area.width();
    }
    QFont font(QStringLiteral("Arial"), 9);
    painter.setFont(font);
    const int lineHeight = painter.fontMetrics().height() + painter.fontMetrics().height() / 4;
    const int padding = int(CellPaddingTwips * pixelsPerTwip);
    int y = 0;
    int pages = 1;
    // Elides with the painter's current font, so the font must be set before the call. The text
    // area is narrower than the column by the padding, which keeps neighbouring texts apart.
    const auto cell = [&](int c, int top, const QString& text, Qt::Alignment align) {
        const int inner = std::max(0, width[c] - padding);
        const QString shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, inner);
        const int at = (align & Qt::AlignRight) ? left[c] : left[c] + (align & Qt::AlignHCenter ? padding / 2 : 0);
        painter.drawText(QRect(at, top, inner, lineHeight), int(align | Qt::AlignVCenter), shown);
    };
    // Leaves y at the first row and the normal font set, as the row loop expects. With a line
    // height of 50 the title takes 0 to 75, the headings start at 100 and the rows at 150.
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
    // Nothing here calls fetchMore, so a model that reads page by page must be filled beforehand.
    for (int row = 0; row < model.rowCount(); ++row) {
        // Tested before a row is drawn, so no row is split and no empty page follows the last one.
        if (y + lineHeight > area.height()) {
            device.newPage();
            ++pages;
            header();
        }
        // Rows beyond the end of groupRows count as ordinary ones, so the list may be left empty.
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
                cell(c, y, model.data(index).toString(), align ? align : Qt::AlignLeft);
            }
        }
        y += lineHeight;
    }
    return pages;
}

} // namespace pondra
