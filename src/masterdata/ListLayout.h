#pragma once

#include "DbError.h"
#include "FieldDefs.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <Qt>

namespace pondra {

class DatabaseFiles;

// One list column, set up from a `field` row with colshow.
struct ListColumn
{
    int fieldNr = 0;
    int type = 0;
    QString dbfName;
    QString linkName;
    int captionNumber = 0;
    QString caption;
    int colAlign = 0;
    int widthTwips = 0; // 0 keeps the view's default width
    QString format;     // "0,000", "0.00", "0.000" or empty
    bool checkBox = false;
    bool hasValueList = false;
    QString valueTable;
    QHash<qint64, QString> valueTexts;
};

// A sort key or group of the list, on a list column (0-based).
struct ListKey
{
    int column = 0;
    Qt::SortOrder order = Qt::AscendingOrder;
};

// The one list-layout procedure for every list: navigator lists, the selection
// dialog and the weighing window's lists. Columns, captions (text numbers),
// widths in twips, alignments, number formats, check-box columns, groups,
// sort keys and value lists come from the `field` rows of the list's table.
class ListLayout
{
public:
    // The selection dialog shows type 6 without the thousands format; the
    // weighing list shows ANZA entry 1 as "K  ".
    enum class Use { Navigator, SelectionDialog, WeighingList };

    static ListLayout fromFields(const QList<FieldRow>& rows, Use use = Use::Navigator);
    // Reads the `field` rows of table (system database) and the value lists.
    static db::Error load(DatabaseFiles& files, const QString& table, Use use, ListLayout* out);

    // Fills the value lists of the ValueList columns: MWST, ANZA, TEXTART or
    // another table with Nr/Text (master data; TEXTART from the system database).
    db::Error loadValueLists(DatabaseFiles& files);

    const QString& table() const { return m_table; }
    Use use() const { return m_use; }
    const QList<ListColumn>& columns() const { return m_columns; }
    int columnCount() const { return int(m_columns.size()); }
    // No shown rows: the list selects "*" and keeps the default columns.
    bool isEmpty() const { return m_columns.isEmpty(); }
    QString columnExpression() const;

    // Groups and sort keys address the list column by the field's fieldnr,
    // counted among the shown columns; keys beyond the last column are dropped.
    const QList<ListKey>& groups() const { return m_groups; }
    const QList<ListKey>& sortKeys() const { return m_sortKeys; }

    // The column whose caption, in capitals, contains word, or whose column
    // name is word (so the rule holds in every language); -1 when none.
    int markColumn(const QString& word) const;

    // The text a cell shows: value-list text, number format, or the value.
    QString displayText(int column, const QVariant& value) const;

    // colalign as the grid takes it: 0 general (numbers right, text left),
    // 1 left, 2 centre, 3 right.
    static Qt::Alignment alignment(int colAlign, int type);
    // Number format of a list column by field type (empty for none).
    static QString numberFormat(int type, Use use);
    static QString formatNumber(const QString& format, const QVariant& value);
    // The fixed value list "ANZA".
    static QHash<qint64, QString> anzaTexts(Use use);

private:
    QString m_table;
    Use m_use = Use::Navigator;
    QList<ListColumn> m_columns;
    QList<ListKey> m_groups;
    QList<ListKey> m_sortKeys;
};

} // namespace pondra
