#pragma once

class QTableView;

namespace pondra {

class ListLayout;

// Sets a table view up for a list: whole-row single selection, no editing,
// and the layout's column widths (twips). Columns without a width keep the
// view's default. Call after the model is bound.
void setUpListView(QTableView* view);
void applyListLayout(QTableView* view, const ListLayout& layout);

} // namespace pondra
