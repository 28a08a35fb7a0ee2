#pragma once

class QTableView;
class QWidget;

namespace pondra {

class ListLayout;
class ListModel;

// Sets a table view up for a list: whole-row single selection, no editing,
// and the layout's column widths (twips). Columns without a width keep the
// view's default. Call after the model is bound.
void setUpListView(QTableView* view);
void applyListLayout(QTableView* view, const ListLayout& layout);
// Shows the error of a further page the model could not read (the list ends
// there), once the view's scrolling that asked for the page is over.
void reportReadFailures(ListModel* model, QWidget* window);

} // namespace pondra
