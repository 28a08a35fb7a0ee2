/*
 * Gives list tables a common behaviour and sizes their columns. setUpListView is needed once per
 * view, while applyListLayout belongs after each load, because it measures the captions and rows
 * of the model bound at that moment. reportReadFailures links a model's read errors to a notice.
 */
#include "ListViewSetup.h"

#include "ListLayout.h"
#include "ListModel.h"
#include "Messages.h"
#include "TextRules.h"

#include <QHeaderView>
#include <QRegularExpression>
#include <QStyle>
#include <QTableView>

#include <algorithm>

namespace pondra {

void setUpListView(QTableView* view)
{
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(false);
    // The row height follows the view's font, with six pixels to spare.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setSectionsClickable(true);
    view->horizontalHeader()->setHighlightSections(false);
    view->setWordWrap(false);
}

namespace {

// The room a column's dates, times and numbers need among the rows read:
// those are never cut (free text may run on behind its column).
int shapeWidth(const QTableView* view, int column)
{
    // An optional sign, a digit, then only digits and separators: "12.03.2024", "08:15" and
    // "-1.250,5" match, "12 t" does not.
    static const QRegularExpression shape(QStringLiteral("^[-+]?[0-9][0-9.,:/ -]*$"));
    const QAbstractItemModel* model = view->model();
    if (!model)
        return 0;
    const QFontMetrics metrics = view->fontMetrics();
    int widest = 0;
    // At most 200 rows are measured, so a wider value further down does not widen the column.
    for (int row = 0; row < std::min(model->rowCount(), 200); ++row) {
        const QString text = model->index(row, column).data(Qt::DisplayRole).toString();
        if (shape.match(text).hasMatch())
            widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    // 0 means no such value was found, and the column then depends on its stored width and
    // caption.
    return widest > 0 ? widest + margin + 2 : 0;
}

} // namespace

void applyListLayout(QTableView* view, const ListLayout& layout)
{
    // 96 dpi counts as 1, so 144 dpi gives 1.5.
    const double scale = view->logicalDpiX() / 96.0;
    const int columns = layout.columnCount();
    const QFontMetrics header = view->horizontalHeader()->fontMetrics();
    const QAbstractItemModel* model = view->model();
    for (int i = 0; i < columns; ++i) {
        const int twips = layout.columns().at(i).widthTwips;
        view->setColumnHidden(i, false);
        if (twips <= 0)
            continue;
        // The caption stays readable where the stored width is narrower
        // (the Dutch captions are often longer than the German ones).
        const QString caption = model ? model->headerData(i, Qt::Horizontal).toString() : QString();
        const int captionWidth = caption.isEmpty() ? 0 : header.horizontalAdvance(caption) + 12;
        // The widest demand wins: 60 stored, 82 for the caption and 75 for dates give 82. The 1
        // keeps a tiny stored width from vanishing.
        view->setColumnWidth(i, std::max({1, twipsToPixels(twips, scale), captionWidth, shapeWidth(view, i)}));
    }
}

void reportReadFailures(ListModel* model, QWidget* window)
{
    // With window as the context object, the connection ends when the window is destroyed.
    QObject::connect(
        model, &ListModel::readFailed, window,
        [](const db::Error& e) { showNotice(e.description, MsgIcon::Critical); }, Qt::QueuedConnection);
}

} // namespace pondra
