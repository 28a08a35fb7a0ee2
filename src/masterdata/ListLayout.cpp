/*
 * Works out from the `field` rows how a list looks: its columns, headings, formats, grouping,
 * sorting and the text of each cell. load() reads the rows, passes them to fromFields() and then
 * fills the value lists, after which displayText() answers from memory. The position in m_columns
 * links the parts: group and sort keys use it, and ListModel takes it as the column number in its
 * query result. A layout made by fromFields() alone has no value texts until loadValueLists() has
 * run.
 */
#include "ListLayout.h"

#include "Platform.h"

#include "Database.h"
#include "DatabaseFiles.h"
#include "Recordset.h"
#include "Texts.h"

#include <QLocale>

namespace pondra {

namespace {

// colsort/groupsort: a negative order is descending, any other non-zero ascending.
Qt::SortOrder sortOrderOf(int order)
{
    // A 0 arrives here only from groupsort and means ascending; a colsort of 0 makes no sort key
    // at all.
    return order < 0 ? Qt::DescendingOrder : Qt::AscendingOrder;
}

// A field's list column is addressed by its fieldnr among the shown columns.
bool keyColumn(int fieldNr, int columnCount, int* column)
{
    *column = fieldNr - 1;
    // With four shown columns, fieldnr 1 to 4 give columns 0 to 3, while 0 and 5 are refused.
    return *column >= 0 && *column < columnCount;
}

db::Error readNrText(db::Database& database, const QString& table, bool textIsNumber,
                     QHash<qint64, QString>* out)
{
    db::Error error;
    // A table name cannot be a bound parameter, so it goes into the text; the caller has to check
    // it with isPlainName() first.
    auto rs = database.openRecordset(QStringLiteral("select * from [%1] order by +nr").arg(table),
                                     db::RecordsetType::Snapshot, &error);
    if (!rs)
        return error;
    for (; !rs->eof(); rs->moveNext()) {
        const qint64 nr = rs->number(QStringLiteral("Nr"));
        const QString text = rs->text(QStringLiteral("Text"));
        if (!textIsNumber) {
            // insert() replaces an existing entry, so a row with Nr 0 overrides a "?" put there
            // beforehand.
            out->insert(nr, text);
            continue;
        }
        // The text "3001" becomes text number 3001 in the current language; anything that is no
        // number gives an empty text.
        const int id = text.trimmed().toInt();
        out->insert(nr, id > 0 ? tx(id) : QString());
    }
    return {};
}

// Table names come from metadata rows; only plain names are read.
bool isPlainName(const QString& name)
{
    if (name.isEmpty())
        return false;
    // A closing bracket would end the quoting in readNrText(), so a name with anything but
    // letters, digits and underscores is refused.
    for (QChar c : name) {
        if (!c.isLetterOrNumber() && c != u'_')
            return false;
    }
    return true;
}

} // namespace

ListLayout ListLayout::fromFields(const QList<FieldRow>& rows, Use use)
{
    ListLayout layout;
    layout.m_use = use;
    if (!rows.isEmpty())
        layout.m_table = rows.first().table;
    for (const FieldRow& f : rows) {
        if (!f.colShow)
            continue;
        ListColumn c;
        c.fieldNr = f.fieldNr;
        c.type = f.type;
        c.dbfName = f.dbfName;
        c.linkName = f.linkName();
        c.captionNumber = f.captionNumber();
        c.caption = tx(c.captionNumber);
        c.colAlign = f.colAlign;
        c.widthTwips = f.colWidth;
        c.format = numberFormat(f.type, use);
        c.checkBox = f.type == 4;
        c.hasValueList = f.valueList;
        c.valueTable = f.valueTable;
        layout.m_columns.append(c);
    }
    // Groups and sort keys need the final column count.
    for (const FieldRow& f : rows) {
        if (!f.colShow)
            continue;
        int column = 0;
        // Keys rank in the order of the rows: the first grouped row is the outermost group, the
        // first sorted row the leading sort key.
        if (f.group == 1 && keyColumn(f.fieldNr, layout.columnCount(), &column))
            layout.m_groups.append({column, sortOrderOf(f.groupSort)});
        // The size of colsort has no effect, only its sign: 1 and 2 both mean ascending and do not
        // rank the keys.
        if (f.colSort != 0 && keyColumn(f.fieldNr, layout.columnCount(), &column))
            layout.m_sortKeys.append({column, sortOrderOf(f.colSort)});
    }
    return layout;
}

db::Error ListLayout::load(DatabaseFiles& files, const QString& table, Use use, ListLayout* out)
{
    QList<FieldRow> rows;
    // A failed read leaves an empty layout and not the one from an earlier call.
    if (const db::Error e = loadFieldRows(files, table, &rows)) {
        *out = ListLayout();
        return e;
    }
    *out = fromFields(rows, use);
    // Set after fromFields(), which replaces the whole object and knows the name only if there are
    // rows.
    out->m_table = table;
    return out->loadValueLists(files);
}

db::Error ListLayout::loadValueLists(DatabaseFiles& files)
{
    for (ListColumn& c : m_columns) {
        if (!c.hasValueList)
            continue;
        c.valueTexts.clear();
        const QString table = c.valueTable.trimmed();
        // ANZA is a fixed list and needs no database.
        if (table.compare(QLatin1String("ANZA"), Qt::CaseInsensitive) == 0) {
            c.valueTexts = anzaTexts(m_use);
            continue;
        }
        // The column then has no texts, and displayText() shows its stored values.
        if (!isPlainName(table))
            continue;
        const bool textArt = table.compare(QLatin1String("TEXTART"), Qt::CaseInsensitive) == 0;
        const bool mwst = table.compare(QLatin1String("MWST"), Qt::CaseInsensitive) == 0;
        db::Error error;
        db::Database* database = files.connection(textArt ? DbRole::System : DbRole::MasterData, &error);
        if (!database)
            return error;
        // Must come before the read so that the table's own entry 0 can win. TEXTART and MWST get
        // no "?", so a 0 without a row shows as "0".
        if (!textArt && !mwst)
            c.valueTexts.insert(0, QStringLiteral("?"));
        // The first failure ends the loading; lists filled before it stay.
        if (const db::Error e = readNrText(*database, table, textArt, &c.valueTexts))
            return e;
    }
    return {};
}

QString ListLayout::columnExpression() const
{
    QStringList names;
    // Taken in the order of m_columns, which is what lets ListModel match result columns to layout
    // columns by position.
    for (const ListColumn& c : m_columns)
        names.append(c.dbfName);
    return names.isEmpty() ? QStringLiteral("*") : names.join(QStringLiteral(", "));
}

int ListLayout::markColumn(const QString& word) const
{
    const QString upper = word.toUpper();
    for (int i = 0; i < m_columns.size(); ++i) {
        const ListColumn& c = m_columns.at(i);
        // The first match wins. The word must not be empty, because every caption contains the
        // empty text.
        if (c.caption.toUpper().contains(upper) || c.dbfName.trimmed().toUpper() == upper)
            return i;
    }
    return -1;
}

QString ListLayout::displayText(int column, const QVariant& value) const
{
    // Null is dealt with before the value list, so it does not show the text of entry 0.
    if (column < 0 || column >= m_columns.size() || value.isNull())
        return displayValue(value);
    const ListColumn& c = m_columns.at(column);
    if (c.hasValueList) {
        const auto it = c.valueTexts.constFind(value.toLongLong());
        return it == c.valueTexts.constEnd() ? value.toString() : it.value();
    }
    // No text here: ListModel::data() gives the state of the box through its own role.
    if (c.checkBox)
        return {};
    if (!c.format.isEmpty())
        return formatNumber(c.format, value);
    return displayValue(value);
}

Qt::Alignment ListLayout::alignment(int colAlign, int type)
{
    switch (colAlign) {
    case 1:
        return Qt::AlignLeft | Qt::AlignVCenter;
    case 2:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    case 3:
        return Qt::AlignRight | Qt::AlignVCenter;
    default:
        break;
    }
    // Reached for colalign 0 and for unknown values, where the field type decides.
    static const QList<int> numberTypes = {0, 5, 8, 9, 11, 18, 19, 22, 23, 35, 111};
    return (numberTypes.contains(type) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

QString ListLayout::numberFormat(int type, Use use)
{
    switch (type) {
    case 6:
        return use == Use::SelectionDialog ? QString() : QStringLiteral("0,000");
    case 11:
        return QStringLiteral("0.00");
    case 18:
        return QStringLiteral("0.000");
    default:
        return {};
    }
}

QString ListLayout::formatNumber(const QString& format, const QVariant& value)
{
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok)
        return displayValue(value);
    QLocale locale;
    if (format == QLatin1String("0,000")) {
        // Group separators are on by default: 1234.5 is rounded to 1235 and shows as "1,235" in an
        // English locale.
        locale.setNumberOptions(QLocale::DefaultNumberOptions);
        return locale.toString(qint64(qRound64(v)));
    }
    // "0.000" has 5 characters with the point at index 1, so 5 - 1 - 1 = 3 decimals. Any format
    // other than "0,000" must therefore contain a point.
    const int decimals = int(format.size()) - int(format.indexOf(u'.')) - 1;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(v, 'f', decimals);
}

QHash<qint64, QString> ListLayout::anzaTexts(Use use)
{
    // The codes are sums of K = 1, S = 2 and A = 4, so 5 shows K and A and 7 all three. Blanks
    // hold the place of absent letters.
    return {{0, QStringLiteral("???")},
            {1, use == Use::WeighingList ? QStringLiteral("K  ") : QStringLiteral("K    ")},
            {2, QStringLiteral("  S ")},
            {3, QStringLiteral("KS ")},
            {4, QStringLiteral("    A")},
            {5, QStringLiteral("K  A")},
            {6, QStringLiteral("  SA")},
            {7, QStringLiteral("KSA")}};
}

} // namespace pondra
