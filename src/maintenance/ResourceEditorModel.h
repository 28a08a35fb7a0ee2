#pragma once

#include "DbError.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QVariantList>

namespace pondra {

struct FieldRow;
namespace db {
class Database;
struct TableDef;
} // namespace db

// One grid column over a column of STRINGS.
struct StringsColumn
{
    QString field; // the column's name as the table spells it
    QString title;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    int widthTwips = 0; // 0 keeps the view's default
    bool editable = false;
};

// What the grid shows: the `field` rows of STRINGS with colshow, in fieldnr
// order; without any, the whole table with its language columns editable.
struct StringsGrid
{
    QList<StringsColumn> columns;
    QStringList orderBy; // "L1 ASC": groups first, then sort keys
    bool wholeTable = false;

    // The statement the grid reads: the key first, then the shown columns.
    QString statement() const;
    // A dbfname that is no column of the table is left out.
    static StringsGrid fromFields(const QList<FieldRow>& rows, const db::TableDef& table);
};

// The rows of STRINGS in the grid; an edit of an editable cell is written
// to the table at once (by the row's ID).
class ResourceEditorModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit ResourceEditorModel(QObject* parent = nullptr);

    db::Error load(db::Database* resources, const StringsGrid& grid);
    // Detaches the grid from the table: no rows, no columns.
    void clear();
    const StringsGrid& grid() const { return m_grid; }
    // The key of a row (its ID).
    QVariant rowId(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    // A cell could not be stored; the cell keeps its old value.
    void storeFailed(const db::Error& error);

private:
    db::Database* m_db = nullptr;
    StringsGrid m_grid;
    QList<QVariantList> m_rows; // ID, then the shown columns
};

} // namespace pondra
