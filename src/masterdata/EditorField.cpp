/*
 * Converts between the values stored in the database and what an editor field shows, with the
 * field's numeric type deciding each step. For plain fields, displayText formats the stored value,
 * acceptsChar and formatOnLeave shape the typing, and textStoredValue turns the text back. Combos
 * and lists are first filled from the field definition; the find and selection functions then
 * locate the stored value among the entries, and the matching stored-value functions reverse this.
 * Both directions must agree on separators, offsets and bit positions, so a change to one needs
 * the same change in its counterpart.
 */
#include "EditorField.h"

#include "Database.h"
#include "DatabaseFiles.h"
#include "Recordset.h"
#include "TextRules.h"
#include "Texts.h"
#include "ValueFormat.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace pondra {

using db::RecordsetType;

// Types not listed get a plain text control; that includes the display-only types of
// isDisplayOnly.
ControlKind controlKind(int type)
{
    switch (type) {
    case 2: case 3: case 7: case 10: case 14: case 15: case 17:
    case 33: case 331: case 332: case 333: case 334:
        return ControlKind::Combo;
    case 4:
        return ControlKind::Check;
    case 6:
        return ControlKind::RichText;
    case 21: case 211: case 212:
        return ControlKind::List;
    case 25:
        return ControlKind::TimePicker;
    case 26:
        return ControlKind::DatePicker;
    default:
        return ControlKind::Text;
    }
}

// Being wide has two effects: displayText cuts trailing blanks, and textWidthTwips limits the
// field to the space left in the window.
bool isWideText(int type)
{
    return type == 1 || type == 12 || type == 30 || type == 44 || type == 98 || type == 99;
}

bool isDisplayOnly(int type)
{
    return type == 34 || type == 98 || type == 99 || type == 100;
}

// Type 23 belongs here although decimalsOf gives it no fixed number of places: it takes decimal
// input but is shown as stored.
bool isDecimalText(int type)
{
    return type == 5 || type == 11 || type == 18 || type == 22 || type == 23;
}

// Judges one typed character and may replace it through c, as type 12 does with capitals. The
// position is not looked at, so for type 0 a minus sign is accepted after a digit too.
bool acceptsChar(int type, QChar* c)
{
    const QChar ch = *c;
    switch (type) {
    case 0: case 35:
        return ch.isDigit() || ch == u'-';
    case 5: case 11: case 18: case 22: case 23:
        return ch.isDigit() || ch == u',' || ch == u'-';
    case 12:
        *c = ch.toUpper();
        return true;
    case 13: case 111:
        return false;
    case 44:
        return ch.isDigit() || ch == u' ';
    default:
        return true;
    }
}

static QString decimalText(double value, int decimals)
{
    // "#0.00": no thousands separator, the locale's decimal sign.
    QLocale locale;
    // Group separators would not survive the way back: decimalValue turns commas into points, so a
    // German "1.234,50" would become "1.234.50".
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals);
}

// The number of decimal places that displayText enforces; -1 means the value is not formatted as a
// decimal.
static int decimalsOf(int type)
{
    switch (type) {
    case 5: return 1;
    case 11: return 2;
    case 18: case 22: return 3;
    default: return -1;
    }
}

double decimalValue(const QString& text)
{
    QString t = text.trimmed();
    // leadingNumber is given a decimal point whichever sign was typed: "12,5" and "12.5" both
    // arrive as "12.5".
    t.replace(u',', u'.');
    return leadingNumber(t);
}

QString displayText(int type, const QVariant& stored)
{
    if (stored.isNull())
        return {};
    const int decimals = decimalsOf(type);
    if (decimals >= 0)
        return decimalText(stored.toDouble(), decimals);
    QString text = stored.toString();
    // Type 30 is shown with at least two digits, so a stored 7 appears as "07"; textStoredValue
    // pads it the same way when saving. An empty text stays empty and does not become "00".
    if (type == 30 && !text.isEmpty())
        return QStringLiteral("%1").arg(leadingInt32(text), 2, 10, QChar(u'0'));
    if (isWideText(type) || type == 6 || type == 111) {
        while (!text.isEmpty() && text.back().isSpace())
            text.chop(1);
    }
    return text;
}

static bool isName(const QString& s);

static QString valueTableText(DatabaseFiles& files, const QString& table, const QVariant& code)
{
    db::Database* system = files.connection(DbRole::System);
    // The table name becomes part of the SQL text and must therefore pass isName; the code itself
    // is bound as a parameter. A closed database, a refused name, a failed query and a missing row
    // all give an empty text.
    if (!system || !isName(table))
        return {};
    auto rs = system->openRecordset(QStringLiteral("select Text from ") + table + QStringLiteral(" where Nr = ?"),
                                    {code}, RecordsetType::Snapshot);
    return rs && !rs->eof() ? rs->value(0).toString().trimmed() : QString();
}

// Resolves a stored value for fields that only show something: type 98 looks it up in the row's
// value table, type 99 takes it as a text number, and type 100 formats it with the second part of
// the flag. Null or blank values show nothing.
QString displayOnlyText(DatabaseFiles& files, const FieldRow& row, const QVariant& stored)
{
    if (stored.isNull() || stored.toString().trimmed().isEmpty())
        return {};
    const QStringList flag = row.flag.split(u';');
    switch (row.type) {
    case 98:
        return valueTableText(files, row.valueTable.trimmed(), stored);
    case 99: {
        const int number = leadingInt32(stored.toString());
        return number > 0 ? tx(number) : QString();
    }
    case 100:
        // ART2EK is filled by no generic loader: it stays empty.
        if (flag.value(0).trimmed().compare(QLatin1String("ART2EK"), Qt::CaseInsensitive) == 0)
            return {};
        return formatValue(stored, flag.value(1));
    default:
        return displayText(row.type, stored);
    }
}

qint64 roundToUnit(qint64 n, int u)
{
    // Without a positive unit the number stays as it is, which also keeps the division below from
    // seeing zero.
    if (u <= 0)
        return n;
    const float q = float(n) / float(u);
    const qint64 b = qint64(q);
    // An exact half goes down, since only more than 0.5 rounds up: with unit 10, 25 gives 20 and
    // 26 gives 30.
    return (q - float(b) > 0.5f) ? (b + 1) * u : b * u;
}

// Tidies a text when its field is left. An emptied field of type 0 or 23 becomes "0" and the
// fixed-decimal types here become a formatted zero, while type 35 stays empty and otherwise rounds
// to the unit.
QString formatOnLeave(int type, const QString& text, int roundingUnit)
{
    const bool empty = text.trimmed().isEmpty();
    switch (type) {
    case 0: case 23:
        return empty ? QStringLiteral("0") : text;
    case 11:
        return decimalText(empty ? 0.0 : decimalValue(text), 2);
    case 18: case 22:
        return decimalText(empty ? 0.0 : decimalValue(text), 3);
    case 35:
        return empty ? text : QString::number(roundToUnit(leadingInt32(text), roundingUnit));
    default:
        return text;
    }
}

int textWidthTwips(int type, int length, bool wsFlag1, int innerWidth, int cl)
{
    if (type == 111)
        return (length + 1) * 120;
    // The width counts one character more than the length: length 4 gives 500, or 625 with
    // wsFlag1. The flag matters only up to length 8.
    int width = (length + 1) * 100;
    if (wsFlag1 && length + 1 < 10)
        width = (length + 1) * 125;
    if (isWideText(type))
        width = qMin(width, innerWidth - cl - 200);
    // The minimum is applied last, so it also holds when the limit for wide types comes out
    // smaller or negative.
    return qMax(width, 300);
}

// --- combos ---------------------------------------------------------------

// Table and column names from the field definitions go into the SQL text:
// only plain names are taken.
static bool isName(const QString& s)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]+$"));
    return re.match(s).hasMatch();
}

// Wider than isName, because an order may list several columns with directions, signs or brackets.
// Quotes and semicolons do not pass; an empty order does, and orderClause then adds nothing.
static bool isOrder(const QString& s)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_+\\-, ().]*$"));
    return re.match(s).hasMatch();
}

static QString orderClause(const QString& order)
{
    return order.trimmed().isEmpty() ? QString() : QStringLiteral(" order by ") + order.trimmed();
}

QList<ComboEntry> fixedPairEntries(const FieldRow& row)
{
    QList<ComboEntry> out;
    const QStringList parts = row.flag.split(u';');
    // A positive bl gives the number of pairs, otherwise the parts are counted. The loop also
    // stops when the parts run out, so a bl that is too large or a last key without a text adds no
    // entry. "0;No;1;Yes" gives "0  No" and "1  Yes".
    const int pairs = row.bl > 0 ? row.bl : int(parts.size() / 2);
    static const QRegularExpression textNumber(QStringLiteral("^\\s*\\d+\\s*$"));
    for (int i = 0; i < pairs && 2 * i + 1 < parts.size(); ++i) {
        // A text that is a number is a text of the table, shown in the workstation's language.
        const QString& text = parts[2 * i + 1];
        const QString shown = textNumber.match(text).hasMatch() ? tx(text.trimmed().toInt()) : text;
        out.append({parts[2 * i] + QStringLiteral("  ") + shown, parts[2 * i]});
    }
    return out;
}

// Hands each row of the query to take, in order. A default error returned means the query could be
// opened, even if it had no rows.
static db::Error readRows(db::Database* database, const QString& sql,
                          const std::function<void(const db::Recordset&)>& take)
{
    if (!database)
        return {db::ErrorCode::FileNotFound, QStringLiteral("database not open")};
    db::Error e;
    auto rs = database->openRecordset(sql, RecordsetType::Snapshot, &e);
    if (!rs)
        return e;
    for (; !rs->eof(); rs->moveNext())
        take(*rs);
    return {};
}

static QString columnText(const db::Recordset& rs, const QString& column)
{
    // A column the table does not have gives an empty text, so a wrong name in a definition leaves
    // the caption blank and the key usable.
    const int ordinal = rs.fieldOrdinal(column);
    return ordinal < 0 ? QString() : rs.value(ordinal).toString();
}

// Fills out with pairs of shown text and key. The separators built here are what comboStoredValue
// later splits on. A definition whose names are refused leaves the list empty without reporting an
// error.
db::Error loadComboEntries(DatabaseFiles& files, const FieldRow& row, QList<ComboEntry>* out)
{
    out->clear();
    const QStringList flag = row.flag.split(u';');
    const QString table = flag.value(0).trimmed();
    db::Database* master = files.connection(DbRole::MasterData);
    switch (row.type) {
    case 3:
        *out = fixedPairEntries(row);
        return {};
    case 7: {
        QStringList entries;
        const db::Error e = master ? loadSysList(*master, row.flag.trimmed(), &entries) : db::Error{};
        for (const QString& entry : entries)
            out->append({entry, entry});
        return e;
    }
    case 2: case 15: {
        if (!isName(table) || !isOrder(flag.value(3)))
            return {};
        const QString column = flag.value(1).trimmed();
        return readRows(master, QStringLiteral("select * from ") + table + orderClause(flag.value(3)),
                        [&](const db::Recordset& rs) {
                            const QString first = rs.value(0).toString().trimmed();
                            QString text = first;
                            if (!column.isEmpty() && isName(column))
                                text += QStringLiteral("  : ") + columnText(rs, column).trimmed();
                            out->append({text, first});
                        });
    }
    case 14: {
        const QString column = flag.value(1).trimmed();
        if (!isName(table) || !isName(column) || !isOrder(flag.value(3)))
            return {};
        // The blank entry comes first so that the user can set the field back to empty, and so
        // that findComboEntry finds an empty stored value.
        out->append({QString(), QString()});
        return readRows(master,
                        QStringLiteral("select ") + column + QStringLiteral(" from ") + table +
                            orderClause(flag.value(3)),
                        [&](const db::Recordset& rs) {
                            const QString v = rs.value(0).toString().trimmed();
                            out->append({v, v});
                        });
    }
    case 17:
        // The statement is part of the delivered field definitions.
        return readRows(master, row.flag, [&](const db::Recordset& rs) {
            const QString v = rs.value(0).toString().trimmed();
            out->append({v, v});
        });
    case 33: case 331: case 332: case 333: {
        const QString column = flag.value(2).trimmed();
        if (!isName(table))
            return {};
        // The definition can ask for an extra zero choice that need not exist as a row in the
        // table.
        if (flag.value(1).trimmed() == QLatin1String("1") || flag.value(1).trimmed().toUpper() == QLatin1String("ZERO"))
            out->append({QStringLiteral("0 : "), QStringLiteral("0")});
        return readRows(master, QStringLiteral("select * from ") + table + QStringLiteral(" order by 1"),
                        [&](const db::Recordset& rs) {
                            const QString key = rs.value(0).toString().trimmed();
                            // Without a usable column name the caption is the table's second
                            // column. For type 332 the caption is a text number and is replaced by
                            // that text, and no unit is added.
                            QString text = isName(column) ? columnText(rs, column) : rs.value(1).toString();
                            if (row.type == 332)
                                text = tx(leadingInt32(text));
                            QString shown = key + QStringLiteral(" : ") + text.trimmed();
                            if (row.type != 332 && !row.unit.isEmpty())
                                shown += u' ' + row.unit;
                            out->append({shown, key});
                        });
    }
    case 334: {
        db::Database* forms = files.connection(DbRole::PrintForms);
        if (!forms)
            return {};
        db::Error e;
        auto rs = forms->openRecordset(QStringLiteral("select * from formulare where typ = ? order by +nr"),
                                       {row.flag.trimmed()}, RecordsetType::Snapshot, &e);
        if (!rs)
            return e;
        for (; !rs->eof(); rs->moveNext()) {
            const QString nr = rs->text(QStringLiteral("Nr"));
            out->append({nr + QStringLiteral(" : ") + rs->text(QStringLiteral("Name")), nr});
        }
        return {};
    }
    default:
        return {};
    }
}

// These types store the key, so the stored value is compared with keys; for the others the shown
// text itself is the value.
static bool matchesByKey(int type)
{
    return type == 3 || type == 15 || type == 33 || type == 331 || type == 332 || type == 333 || type == 334 ||
           type == 2;
}

int findComboEntry(int type, const QList<ComboEntry>& entries, const QString& value)
{
    const QString v = value.trimmed();
    for (int i = 0; i < entries.size(); ++i) {
        if (matchesByKey(type)) {
            // Numeric keys are compared as numbers, so different spellings of one number still
            // match. An empty value is ruled out first, so that it is not taken for a key of 0.
            // Types 2 and 33 may have letters in the key and compare as text, ignoring case.
            const bool numeric = type != 2 && type != 33;
            if (numeric ? (!v.isEmpty() && leadingNumber(entries[i].key) == leadingNumber(v))
                        : entries[i].key.compare(v, Qt::CaseInsensitive) == 0)
                return i;
        } else if (entries[i].text == v) {
            return i;
        }
    }
    return -1;
}

// The whole number of a typed or listed text. One too large for any integer
// stays the plain number, so the field it is saved into refuses it as an
// overflow instead of receiving a wrapped value.
static QVariant wholeValue(const QString& text)
{
    if (const std::optional<qint64> n = leadingInt64(text))
        return *n;
    return leadingNumber(text);
}

// Gets the value to save back out of the shown text. For type 33, "AB : Name" gives "AB"; for type
// 331, "5 : Name" gives the number 5. Keys containing a colon would be cut short for these types.
QVariant comboStoredValue(int type, const QString& entryText, const QString& linkName)
{
    switch (type) {
    case 2: {
        // The key in front of "  : " (the column holds the key, not the caption).
        const qsizetype sep = entryText.indexOf(QStringLiteral("  : "));
        return sep < 0 ? entryText : entryText.left(sep);
    }
    case 3: case 15: case 10:
        // The number stands at the front, so the caption behind it needs no cutting: "3  Text"
        // gives 3.
        return wholeValue(entryText);
    case 17:
        // Type 17 normally stores the text as shown; only the field linked to ART3 is saved as a
        // whole number.
        if (linkName == QLatin1String("ART3"))
            return wholeValue(entryText);
        return entryText;
    case 33: {
        QString key = entryText.section(u':', 0, 0);
        while (!key.isEmpty() && key.back().isSpace())
            key.chop(1);
        return key;
    }
    case 331: case 332: case 333: case 334:
        return wholeValue(entryText.section(u':', 0, 0));
    default:
        return entryText;
    }
}

// --- lists ----------------------------------------------------------------

db::Error loadListEntries(DatabaseFiles& files, const FieldRow& row, QList<ListEntry>* out)
{
    // The flag holds table, condition, order, caption column and second caption column, in that
    // order. Parts left out at the end read as empty.
    out->clear();
    const QStringList flag = row.flag.split(u';');
    const QString table = flag.value(0).trimmed();
    const QString where = flag.value(1).trimmed();
    const QString order = flag.value(2).trimmed();
    const QString column = flag.value(3).trimmed();
    const QString column2 = flag.value(4).trimmed();
    if (!isName(table) || !isOrder(order))
        return {};
    const bool bits = table.compare(QLatin1String("BITS"), Qt::CaseInsensitive) == 0;
    // The BITS table lies in the system database, any other table in the master data.
    db::Database* database = files.connection(bits ? DbRole::System : DbRole::MasterData);
    // WHERE comes from the delivered field definitions.
    QString sql = QStringLiteral("select * from ") + table;
    if (!where.isEmpty())
        sql += QStringLiteral(" where ") + where;
    sql += orderClause(order);
    return readRows(database, sql, [&](const db::Recordset& rs) {
        ListEntry entry;
        entry.text = isName(column) ? columnText(rs, column) : rs.value(1).toString();
        // Bit rows hold the number of their caption text.
        if (bits) {
            const int text = leadingInt32(entry.text);
            entry.text = text > 0 ? tx(text) : QString();
        }
        if (row.type == 212 && isName(column2))
            entry.text += QStringLiteral("  ") + columnText(rs, column2);
        // The first column is the entry's number, which type 212 stores; a value without a
        // readable number counts as 0.
        entry.number = leadingInt64(rs.value(0).toString()).value_or(0);
        out->append(entry);
    });
}

// Finds the rows to mark for a stored value. Type 212 stores entry numbers, so "3,7" marks the
// entries numbered 3 and 7 wherever they stand. The other types store a bit mask by position: bit
// 0 is the first row. For those, changing the list's order changes what existing values mean.
QList<int> listSelection(int type, const QList<ListEntry>& entries, const QString& stored)
{
    QList<int> out;
    if (type == 212) {
        const QStringList numbers = stored.split(u',', Qt::SkipEmptyParts);
        for (int i = 0; i < entries.size(); ++i) {
            for (const QString& n : numbers) {
                if (leadingInt64(n.trimmed()) == entries[i].number) {
                    out.append(i);
                    // Stops after the first hit, so a number stored twice does not put the same
                    // row into the result twice.
                    break;
                }
            }
        }
        return out;
    }
    // a stored mask too large for 64 bits selects nothing
    qint64 mask = leadingInt64(stored).value_or(0);
    // Type 21 is stored with 7 added: a stored 12 leaves 5, which is bits 0 and 2 and marks the
    // first and third rows.
    if (type == 21)
        mask -= 7;
    // An empty type 21 value would give -7 here, and the set bits of a negative number would mark
    // rows nobody chose.
    if (mask < 0)
        mask = 0;
    for (int i = 0; i < entries.size() && i < 62; ++i) {
        if (mask & (qint64(1) << i))
            out.append(i);
    }
    return out;
}

// The reverse of listSelection: rows 0 and 2 give the mask 5, saved as "12" for type 21 and "5"
// otherwise. With nothing selected type 21 saves "7". Row indexes outside the usable range are
// skipped.
QString listStoredValue(int type, const QList<ListEntry>& entries, const QList<int>& selected)
{
    if (type == 212) {
        QStringList numbers;
        for (int i : selected) {
            if (i >= 0 && i < entries.size())
                numbers.append(QString::number(entries[i].number));
        }
        return numbers.join(u',');
    }
    qint64 mask = 0;
    for (int i : selected) {
        if (i >= 0 && i < 62)
            mask |= qint64(1) << i;
    }
    return QString::number(type == 21 ? mask + 7 : mask);
}

// Empty input is saved differently by type: 0 for types 0, 11, 18, 22 and 23, null for type 5 and
// the other whole-number types, and an empty text for type 30. Types not listed keep the text
// untrimmed.
QVariant textStoredValue(int type, const QString& text)
{
    const QString t = text.trimmed();
    switch (type) {
    case 0: case 8: case 9: case 19: case 35: case 111:
        if (t.isEmpty())
            return type == 0 ? QVariant(qint64(0)) : QVariant();
        return wholeValue(t);
    case 5: case 18: case 22: case 23:
        return t.isEmpty() ? QVariant(type == 5 ? QVariant() : QVariant(0.0)) : QVariant(decimalValue(t));
    case 11:
        return t.isEmpty() ? 0.0 : decimalValue(t);
    case 30:
        return t.isEmpty() ? QString() : QStringLiteral("%1").arg(leadingInt32(t), 2, 10, QChar(u'0'));
    default:
        return text;
    }
}

// --- type-ahead -----------------------------------------------------------

int ComboTypeAhead::keyTyped(const void* combo, const QString& typed, qint64 nowMs, const QStringList& entries)
{
    // The prefix starts anew for another combo or once PauseMs has passed since the last key, not
    // since the first. The pointer serves only to tell combos apart and is not dereferenced.
    if (combo != m_combo || nowMs - m_lastMs >= PauseMs)
        m_prefix.clear();
    m_combo = combo;
    m_lastMs = nowMs;
    // Keys add up even when nothing matches: "M" then "u" searches for "Mu", and a mistyped letter
    // stays in the prefix until it is cleared. The first matching entry wins.
    m_prefix += typed;
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].startsWith(m_prefix, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

} // namespace pondra
