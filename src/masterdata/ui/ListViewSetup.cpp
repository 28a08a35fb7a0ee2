#include "ListViewSetup.h"

#include "ListLayout.h"
#include "TextRules.h"

#include <QHeaderView>
#include <QTableView>

namespace pondra {

void setUpListView(QTableView* view)
{
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(false);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setSectionsClickable(true);
    view->horizontalHeader()->setHighlightSections(false);
    view->setWordWrap(false);
}

void applyListLayout(QTableView* view, const ListLayout& layout)
{
    const double scale = view->logicalDpiX() / 96.0;
    const int columns = layout.columnCount();
    for (int i = 0; i < columns; ++i) {
        const int twips = layout.columns().at(i).widthTwips;
        view->setColumnHidden(i, false);
        if (twips > 0)
            view->setColumnWidth(i, qMax(1, twipsToPixels(twips, scale)));
    }
}

} // namespace pondra
