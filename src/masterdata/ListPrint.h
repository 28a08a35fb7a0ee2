#pragma once

#include <QList>
#include <QString>

class QAbstractItemModel;
class QPagedPaintDevice;

namespace pondra {

// A list printed as it is shown: the title as page header, the column
// headings, one line per row. Column widths follow the list's widths scaled
// to the page, so columns never overlap; a text longer than its column is cut
// with "…". Rows with a header text (group rows) span the page in bold.
struct ListPrintJob
{
    QString title;
    QList<int> widthsTwips;      // per column; 0 = an even share
    QList<bool> groupRows;       // per row: a group header row (text in column 0)
    int marginTwips = 720;
};

// Chooses landscape when the list's own widths need it; call before painting.
bool listNeedsLandscape(const ListPrintJob& job, const QAbstractItemModel& model, double portraitWidthTwips);
// Paints every row of model on device (margins set here); returns the page count.
int printListModel(QPagedPaintDevice& device, const QAbstractItemModel& model, const ListPrintJob& job);

} // namespace pondra
