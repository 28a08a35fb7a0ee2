/*
 * Presents the result of one query as a table and reads it page by page. setQuery() turns the
 * layout's sort keys into an order, open() runs the statement and takes the first page, and views
 * pull further pages through canFetchMore() and fetchMore(). A row begins as an empty list in
 * m_rows and receives its values from its page when first asked for. setListLayout() has to come
 * before setQuery(), which reads the sort keys; sort() later replaces the order and runs the query
 * again from the top.
 */
#include "ListModel.h"

#include "Platform.h"

#include "Database.h"
#include "Recordset.h"

#include <QBrush>
#include <QColor>
#include <algorithm>

namespace pondra {

namespace {

bool isTrue(const QVariant& v)
{
    if (v.isNull())
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    return v.toLongLong() != 0;
}

} // namespace

namespace {

// "[Name1] ASC" and "name1  asc" name the same order.
QString plainOrder(const QString& order)
{
    // Serves only to compare two orders; the result never goes into a statement.
    QString s = order.toLower();
    s.remove(u'[').remove(u']');
    return s.simplified();
}

} // namespace

bool ListQuery::walks() const
{
    const QString from = QStringLiteral(" from ") + walk.table;
    // The character after the table name must be a blank or the end of the text, otherwise " from
    // Ab" would also match " from Abc".
    return !walk.isEmpty() && source.startsWith(from, Qt::CaseInsensitive)
           && (source.size() == from.size() || source.at(from.size()) == u' ');
}

QString ListQuery::statement() const
{
    // This prefix is cut off the source and walk.from takes its place: " from T where x = 1"
    // leaves " where x = 1" to follow it.
    const QString from = QStringLiteral(" from ") + walk.table;
    const bool walked = walks();
    QString sql = QStringLiteral("select ");
    if (walked) {
        // the index's columns stay out of "*"
        sql += (columns.trimmed() == QLatin1String("*") ? walk.table + QStringLiteral(".*") : columns) + walk.from
               + source.mid(from.size());
    } else {
        sql += columns + source;
    }
    // An order equal to the list's usual one is swapped for the index's own; a different order,
    // such as a clicked column, is used as given.
    if (walked && plainOrder(orderBy) == plainOrder(walk.listOrder))
        sql += QStringLiteral(" order by ") + walk.indexOrder;
    else if (!orderBy.isEmpty())
        sql += QStringLiteral(" order by ") + orderBy;
    return sql;
}

QVariantList ListQuery::boundParams() const
{
    if (!walks())
        return params;
    // Parameters are bound by position. The trigram goes first because walk.from stands ahead of
    // the source's conditions in statement(), so its placeholder has to be the first one.
    return QVariantList{walk.trigram} + params;
}

ListModel::ListModel(QObject* parent) : QAbstractTableModel(parent) {}

ListModel::~ListModel() = default;

void ListModel::setListLayout(const ListLayout& layout)
{
    // Changes only how loaded rows are shown; the running query keeps its order until the next
    // setQuery().
    beginResetModel();
    m_layout = layout;
    endResetModel();
}

void ListModel::setMarkColumns(int blockedColumn, int noteColumn)
{
    m_blockedColumn = blockedColumn;
    m_noteColumn = noteColumn;
    // A mark colours the whole row, so every cell is announced. Without rows there would be no
    // valid index to give. A column of -1 turns its mark off.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

db::Error ListModel::setQuery(db::Database* database, const ListQuery& query)
{
    m_database = database;
    m_query = query;
    m_sortColumn = -1;
    QStringList keys;
    for (const ListKey& key : m_layout.sortKeys()) {
        const QString expr = orderExpression(key.column);
        if (!expr.isEmpty())
            keys.append(
                expr + (key.order == Qt::DescendingOrder ? QStringLiteral(" DESC") : QStringLiteral(" ASC")));
    }
    // Sort keys of the layout override the order the caller put into the query; without any, the
    // caller's order stays and no column counts as sorted.
    if (!keys.isEmpty()) {
        m_query.orderBy = keys.join(QStringLiteral(", "));
        // The leading key counts as the sorted column, so nextSortOrder() turns its direction on
        // the first click.
        m_sortColumn = m_layout.sortKeys().first().column;
        m_sortOrder = m_layout.sortKeys().first().order;
    }
    return open();
}

db::Error ListModel::open()
{
    beginResetModel();
    m_rs.reset();
    m_rows.clear();
    m_pages.clear();
    m_fieldNames.clear();
    // Stays true if opening fails, which keeps canFetchMore() from asking for rows.
    m_atEnd = true;
    m_error = {};
    if (!m_database) {
        m_error = {db::ErrorCode::ObjectNotAvailable, QStringLiteral("No database")};
    } else {
        m_rs = m_database->openRecordset(m_query.statement(), m_query.boundParams(), db::RecordsetType::Snapshot,
                                         &m_error);
        if (m_query.walks() && !SearchIndex::trusted(m_query.walk, *m_database)) {
            // another program changed the file's schema since its search
            // index was found sound: the rows come from the scan instead
            m_rs.reset();
            // With the walk emptied, walks() is false, so statement() and boundParams() change
            // together and the trigram is no longer bound. A later sort() also uses the scan,
            // until setQuery() brings a new walk.
            m_query.walk = {};
            m_rs = m_database->openRecordset(m_query.statement(), m_query.boundParams(), db::RecordsetType::Snapshot,
                                             &m_error);
        }
    }
    if (m_rs) {
        // Names are taken even when there are no rows, so an empty result still has its columns
        // and headings.
        for (int i = 0; i < m_rs->fieldCount(); ++i)
            m_fieldNames.append(m_rs->fieldName(i));
        m_atEnd = m_rs->eof();
        appendPage(readPage());
    }
    finishReset();
    return m_error;
}

void ListModel::clear()
{
    // The layout and the mark columns stay for the next query. Without a recordset, sort() and
    // fetchMore() do nothing.
    beginResetModel();
    m_rs.reset();
    m_rows.clear();
    m_pages.clear();
    m_fieldNames.clear();
    m_atEnd = true;
    m_query = {};
    m_database = nullptr;
    m_sortColumn = -1;
    finishReset();
}

// Listeners of modelReset (Qt 6.4's model tester among them) may ask for more
// rows while the reset is still being announced; they get them afterwards.
void ListModel::finishReset()
{
    m_resetting = true;
    endResetModel();
    m_resetting = false;
}

std::shared_ptr<const db::RowBatch> ListModel::readPage()
{
    std::shared_ptr<const db::RowBatch> batch;
    if (m_rs) {
        batch = m_rs->takeRows(m_pageSize);
        if (const db::Error e = m_rs->lastError())
            m_error = e;
    }
    // A read error counts as the end too; otherwise fetchAll() would keep asking a failed
    // recordset for rows.
    m_atEnd = !m_rs || m_rs->eof() || !m_error.ok();
    return batch;
}

void ListModel::appendPage(std::shared_ptr<const db::RowBatch> batch)
{
    const int rows = batch ? batch->size() : 0;
    if (rows == 0)
        return;
    // The page has to be noted before m_rows grows, since the old size is its first row. With 200
    // rows loaded, a batch of 50 gets first = 200 and covers rows 200 to 249, which start as empty
    // lists.
    m_pages.append({std::move(batch), int(m_rows.size()), rows});
    m_rows.resize(m_rows.size() + rows);
}

QString ListModel::orderExpression(int column) const
{
    if (!m_layout.isEmpty() && column >= 0 && column < m_layout.columnCount()) {
        QString expr = m_layout.columns().at(column).dbfName.trimmed();
        // An alias has no place in the expression to sort by: "a + b as c" gives "a + b". The last
        // " as " is the one cut, so an earlier one inside the expression survives.
        const int as = int(expr.lastIndexOf(QLatin1String(" as "), -1, Qt::CaseInsensitive));
        if (as > 0)
            expr = expr.left(as).trimmed();
        return expr;
    }
    // Without a layout, or for a column beyond it, the result's own column name is used, in
    // brackets because it may contain blanks.
    if (column >= 0 && column < m_fieldNames.size())
        return QLatin1Char('[') + m_fieldNames.at(column) + QLatin1Char(']');
    return {};
}

void ListModel::sort(int column, Qt::SortOrder order)
{
    if (!m_rs)
        return;
    const QString expr = orderExpression(column);
    if (expr.isEmpty())
        return;
    // Replaces the whole order, further sort keys included. The query has to run again because
    // rows not yet read belong in the new order as well.
    m_query.orderBy =
        expr + (order == Qt::DescendingOrder ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    m_sortColumn = column;
    m_sortOrder = order;
    open();
}

Qt::SortOrder ListModel::nextSortOrder(int column) const
{
    // Clicks on one column give ascending, descending, ascending; another column starts with
    // ascending.
    return column == m_sortColumn && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                       : Qt::AscendingOrder;
}

QVariantList ListModel::rowValues(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    QVariantList& values = m_rows[row];
    // An empty list marks a row not yet unpacked; an unpacked one has a value for each column.
    if (values.isEmpty() && !m_fieldNames.isEmpty()) {
        // the last page starting at or before the row
        auto page = std::upper_bound(m_pages.begin(), m_pages.end(), row,
                                     [](int r, const Page& p) { return r < p.first; }) - 1;
        // With pages starting at 0, 100 and 200, row 150 finds the one at 200, steps back to 100
        // and reads row 50 of that batch.
        values = page->batch->row(row - page->first);
        // Each row is unpacked once, so at 0 the batch is no longer needed and its memory can go.
        // The page entry stays, because the search above relies on the order of the first rows.
        if (--page->left == 0)
            page->batch.reset();
    }
    return values;
}

QVariant ListModel::value(int row, int column) const
{
    const QVariantList values = rowValues(row);
    return column >= 0 && column < values.size() ? values.at(column) : QVariant();
}

ListModel::RowMark ListModel::rowMark(int row) const
{
    // Blocked is tested first, so a blocked row with a note gets the red text but not the note's
    // background.
    if (m_blockedColumn >= 0 && isTrue(value(row, m_blockedColumn)))
        return RowMark::Blocked;
    if (m_noteColumn >= 0 && !value(row, m_noteColumn).toString().trimmed().isEmpty())
        return RowMark::Note;
    return RowMark::None;
}

void ListModel::fetchAll()
{
    // Ends at the last row or at a read error. While a reset or an insertion is being announced,
    // canFetchMore() is false and this returns at once.
    while (canFetchMore())
        fetchMore();
}

int ListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_fieldNames.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int column = index.column();
    // The result can have more columns than the layout, for example with an empty layout and "*";
    // those show their plain value.
    const bool laidOut = column < m_layout.columnCount();
    const QVariant v = value(index.row(), column);
    switch (role) {
    case Qt::DisplayRole:
        return laidOut ? m_layout.displayText(column, v) : displayValue(v);
    case Qt::CheckStateRole:
        if (laidOut && m_layout.columns().at(column).checkBox)
            return isTrue(v) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        if (laidOut) {
            const ListColumn& c = m_layout.columns().at(column);
            return int(ListLayout::alignment(c.colAlign, c.type));
        }
        return {};
    case Qt::ForegroundRole:
        if (rowMark(index.row()) == RowMark::Blocked)
            return QBrush(QColor(Qt::red));
        return {};
    case Qt::BackgroundRole:
        if (rowMark(index.row()) == RowMark::Note)
            return QBrush(QColor(255, 255, 192));
        return {};
    case RowMarkRole:
        return int(rowMark(index.row()));
    case ValueRole:
        // The stored value without any formatting, for callers that calculate or compare.
        return v;
    default:
        return {};
    }
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headings and sections out of range are left to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    const bool laidOut = section < m_layout.columnCount();
    if (role == Qt::DisplayRole)
        return laidOut ? m_layout.columns().at(section).caption : m_fieldNames.at(section);
    if (role == Qt::TextAlignmentRole && laidOut) {
        const ListColumn& c = m_layout.columns().at(section);
        return int(ListLayout::alignment(c.colAlign, c.type));
    }
    return {};
}

bool ListModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_rs && !m_atEnd && !m_resetting && !m_inserting;
}

void ListModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    // Read before the insertion is announced, because beginInsertRows() needs the exact last row:
    // 200 loaded and 50 new give 200 to 249.
    std::shared_ptr<const db::RowBatch> page = readPage();
    // Rows that arrived before the error are still added below; the error only prevents further
    // pages.
    if (!m_error.ok())
        emit readFailed(m_error);
    if (!page || page->size() == 0)
        return;
    // A listener of rowsInserted that asks for more at once would otherwise
    // read the whole statement page after page.
    m_inserting = true;
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + page->size()) - 1);
    appendPage(std::move(page));
    endInsertRows();
    m_inserting = false;
}

} // namespace pondra
