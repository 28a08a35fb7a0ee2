#pragma once

#include "DbError.h"
#include "ListLayout.h"
#include "SearchIndex.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QVariantList>
#include <memory>

namespace pondra {

namespace db {
class Database;
class Recordset;
class RowBatch;
} // namespace db

// A list statement in parts, so that sorting can replace the order alone.
struct ListQuery
{
    QString columns = QStringLiteral("*"); // the list's column expression
    QString source;                        // " from ... where ...", without order
    QString orderBy;                       // "name1 ASC" or empty
    QVariantList params;                   // bound to the "?" of source
    // A substring search through an ordered trigram index: the rows come
    // from the index's walk, in the list's order when that is the index's.
    SearchIndex::Walk walk;

    QString statement() const;
    QVariantList boundParams() const; // the parameters of statement()
    bool walks() const;               // whether statement() walks the index
};

// The rows of a list statement, read page by page as the view scrolls
// (canFetchMore/fetchMore); columns, captions, alignments, formats and value
// lists from the list layout. Used by the selection dialog and the weighing
// window's lists. Without a statement the model is "unbound" and empty.
class ListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int DefaultPageSize = 200;

    enum Role {
        RowMarkRole = Qt::UserRole + 1, // RowMark of the row
        ValueRole                       // the stored value of the cell
    };
    enum class RowMark { None, Blocked, Note };

    explicit ListModel(QObject* parent = nullptr);
    ~ListModel() override;

    void setPageSize(int rows) { m_pageSize = qMax(1, rows); }
    int pageSize() const { return m_pageSize; }

    // Headers and cell texts follow this layout from the next statement on.
    void setListLayout(const ListLayout& layout);
    const ListLayout& listLayout() const { return m_layout; }

    // Rows whose blocked column is true are marked Blocked, rows whose note
    // column is not empty Note (-1: no such column).
    void setMarkColumns(int blockedColumn, int noteColumn);

    // Opens the statement read-only and reads the first page. On failure the
    // model is unbound and the engine's error is returned.
    db::Error setQuery(db::Database* database, const ListQuery& query);
    // Unbinds: no rows, no columns.
    void clear();
    bool isBound() const { return m_rs != nullptr; }
    const ListQuery& query() const { return m_query; }

    // Sorts by one list column, replacing any previous order, and reads again.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // A header click: descending when the column was sorted ascending, else ascending.
    Qt::SortOrder nextSortOrder(int column) const;
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    // The stored values of a fetched row (empty for a row that is not there).
    QVariantList rowValues(int row) const;
    QVariant value(int row, int column) const;
    RowMark rowMark(int row) const;
    // Reads every remaining page (for callers that look for a row).
    void fetchAll();
    db::Error lastError() const { return m_error; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent = {}) const override;
    void fetchMore(const QModelIndex& parent = {}) override;

signals:
    // Reading a further page failed: the list ends there, and the window
    // shows the error (the first page's error is setQuery's result).
    void readFailed(const pondra::db::Error& error);

private:
    db::Error open();
    void finishReset();
    std::shared_ptr<const db::RowBatch> readPage();
    void appendPage(std::shared_ptr<const db::RowBatch> batch);
    QString orderExpression(int column) const;

    ListLayout m_layout;
    ListQuery m_query;
    db::Database* m_database = nullptr;
    std::unique_ptr<db::Recordset> m_rs;
    // The rows read, page by page; each becomes values when first asked for
    // (a list shows a few dozen of the rows of a page).
    struct Page
    {
        std::shared_ptr<const db::RowBatch> batch; // released once every row is made
        int first = 0;
        int left = 0; // rows not yet made into values
    };
    mutable QList<Page> m_pages;
    mutable QList<QVariantList> m_rows; // empty until the row is asked for
    QStringList m_fieldNames;
    bool m_atEnd = true;
    bool m_resetting = false;
    bool m_inserting = false;
    int m_pageSize = DefaultPageSize;
    int m_blockedColumn = -1;
    int m_noteColumn = -1;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    db::Error m_error;
};

} // namespace pondra
