/*
 * Rewrites Jet SQL text ahead of its translation for PostgreSQL, using field types supplied by the
 * caller. The statement is cut into tokens, the blanks are dropped, and each text or name is
 * judged by its neighbours alone; there is no parse tree. Replacements are collected left to right
 * as ranges of the original text and applied at the end, so everything outside them keeps its
 * spelling. A form the patterns do not recognise stays as written. The table names of a statement
 * are gathered from the same tokens.
 */
#include "PgJetTypes.h"

#include "FieldTypes.h"
#include "JetSql.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace pondra::db {

namespace {

// A replacement for the characters from pos up to, but not including, end, counted in the original
// text.
struct Edit
{
    int pos;
    int end;
    QString text;
};

// Boolean and AutoLong count as numbers. Type 0, a column nobody knows, falls to the default and
// so leaves the statement unchanged.
bool isNumberType(int type)
{
    switch (type) {
    case FieldType::AutoLong:
    case FieldType::Boolean:
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
    case FieldType::Currency:
    case FieldType::Single:
    case FieldType::Double:
    case FieldType::BigInt:
    case FieldType::Decimal:
        return true;
    default:
        return false;
    }
}

// Only the unambiguous forms: ISO dates, times, or both.
bool isDateText(const QString& s)
{
    // The pattern checks the shape and jetDateToIso must then accept the value. "2024-3-5" already
    // fails here, since month and day need two digits, while "9:5" has a valid shape.
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4}-\d{2}-\d{2}( \d{1,2}:\d{1,2}(:\d{1,2})?)?|\d{1,2}:\d{1,2}(:\d{1,2})?)$)"));
    return re.match(s).hasMatch() && !jetDateToIso(s).isEmpty();
}

// The significant tokens of a statement, with their positions.
class Statement
{
public:
    // Without the blanks, i - 1 and i + 1 are the real neighbours of a token. The tokens keep
    // their positions in the source, which the edits need.
    explicit Statement(const QList<JetToken>& tokens)
    {
        for (const JetToken& t : tokens) {
            if (t.kind != JetTokenKind::Space)
                m_sig.append(t);
        }
    }

    int size() const { return int(m_sig.size()); }
    const JetToken& at(int i) const { return m_sig.at(i); }
    // This test and the ones below accept an index outside the list and answer false, so callers
    // can look past both ends without checking.
    bool isOp(int i, const char* op) const
    {
        return i >= 0 && i < size() && m_sig.at(i).kind == JetTokenKind::Op && m_sig.at(i).text == QLatin1String(op);
    }
    bool isWord(int i, const char* word) const
    {
        return i >= 0 && i < size() && m_sig.at(i).kind == JetTokenKind::Word
               && m_sig.at(i).text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    bool isWordIn(int i, const QSet<QString>& words) const
    {
        return i >= 0 && i < size() && m_sig.at(i).kind == JetTokenKind::Word && words.contains(m_sig.at(i).text.toLower());
    }
    // Keywords are Word tokens too, so this is true for "where" as well. The type lookup has to
    // sort them out.
    bool isName(int i) const
    {
        return i >= 0 && i < size()
               && (m_sig.at(i).kind == JetTokenKind::Word || m_sig.at(i).kind == JetTokenKind::Bracket);
    }
    // The column of a reference ending at i ("Datum" or "t.Datum"); empty when i is no column.
    QString columnEndingAt(int i) const
    {
        // A name before "." is only a qualifier and one before "(" a function, so neither is a
        // column.
        return isName(i) && !isOp(i + 1, ".") && !isOp(i + 1, "(") ? m_sig.at(i).text : QString();
    }
    // The column of a reference starting at i; *last is its last token.
    QString columnStartingAt(int i, int* last) const
    {
        int j = i;
        // Each step takes a dot and a name: for "a.b.c" starting at 0, *last becomes 4. It is set
        // even when no column is returned.
        while (isName(j) && isOp(j + 1, ".") && isName(j + 2))
            j += 2;
        *last = j;
        return columnEndingAt(j);
    }
    bool isCompare(int i) const
    {
        static const QSet<QString> ops = {"=", "<>", "<", ">", "<=", ">=", "!=", "=="};
        return i >= 0 && i < size() && m_sig.at(i).kind == JetTokenKind::Op && ops.contains(m_sig.at(i).text);
    }
    bool isLiteral(int i) const
    {
        return i >= 0 && i < size()
               && (m_sig.at(i).kind == JetTokenKind::String || m_sig.at(i).kind == JetTokenKind::Date
                   || m_sig.at(i).kind == JetTokenKind::Number);
    }

private:
    QList<JetToken> m_sig;
};

// The column a literal at k is compared with or given to; empty when none.
QString pairedColumn(const Statement& s, int k)
{
    if (s.isCompare(k - 1))
        return s.columnEndingAt(k - 2);
    if (s.isCompare(k + 1)) {
        int last = 0;
        return s.columnStartingAt(k + 2, &last);
    }
    if (s.isWord(k - 1, "between"))
        return s.columnEndingAt(k - 2);
    // The upper bound is recognised only after a lower bound of one literal: in "Datum between 'a'
    // and 'b'", 'b' is token 4 and the column is token 0.
    if (s.isWord(k - 1, "and") && s.isLiteral(k - 2) && s.isWord(k - 3, "between"))
        return s.columnEndingAt(k - 4);
    // Walks back over the earlier literals of an IN list. In "Datum in ('a', 'b')", 'b' is token
    // 5, so j goes from the comma at 4 to the parenthesis at 2, and the column is at 0. With "not"
    // it lies one token further left.
    int j = k - 1;
    while (s.isOp(j, ",") && s.isLiteral(j - 1))
        j -= 2;
    if (s.isOp(j, "(") && s.isWord(j - 1, "in"))
        return s.columnEndingAt(s.isWord(j - 2, "not") ? j - 3 : j - 2);
    return {};
}

// INSERT INTO t (c1, c2, ...) VALUES (v1, v2, ...): the column of each single-token value.
QHash<int, QString> insertColumns(const Statement& s)
{
    QHash<int, QString> out;
    if (!s.isWord(0, "insert") || !s.isWord(1, "into"))
        return out;
    int i = 2;
    while (s.isName(i) && s.isOp(i + 1, "."))
        i += 2;
    // Without a column list the values cannot be matched to names, so the map stays empty.
    if (!s.isOp(i + 1, "("))
        return out;
    QStringList columns;
    i += 2;
    while (s.isName(i)) {
        columns << s.at(i).text;
        if (!s.isOp(i + 1, ","))
            break;
        i += 2;
    }
    if (!s.isOp(i + 1, ")") || !s.isWord(i + 2, "values") || !s.isOp(i + 3, "("))
        return out;
    i += 4;
    int column = 0;
    int depth = 0;
    int start = i;
    // A value ends only at a comma or parenthesis of depth 0. In "1, Left('a', 2), '2024-03-05'"
    // the comma inside Left is passed over, and only the first and third values, one token each,
    // are entered. The keys are token indexes.
    for (; i < s.size() && column < columns.size(); ++i) {
        const bool end = depth == 0 && (s.isOp(i, ",") || s.isOp(i, ")"));
        if (end) {
            if (i == start + 1)
                out.insert(start, columns.at(column));
            ++column;
            start = i + 1;
            if (s.isOp(i, ")"))
                break;
        } else if (s.isOp(i, "(")) {
            ++depth;
        } else if (s.isOp(i, ")")) {
            --depth;
        }
    }
    return out;
}

// Whether the "and" at i joins BETWEEN's bounds.
bool isBetweenAnd(const Statement& s, int i)
{
    // The scan goes left and stops at the nearest condition word. In "a between 1 and 2 and Flag"
    // the first "and" meets "between", but the second meets the first "and" and so joins
    // conditions.
    static const QSet<QString> stops = {"and", "or", "not", "where", "having", "on", "select", "set"};
    int depth = 0;
    for (int j = i - 1; j >= 0; --j) {
        // Going left, a closing parenthesis enters a group and its opening one leaves it. An
        // opening one at depth 0 means that no "between" belongs to this level.
        if (s.isOp(j, ")")) {
            ++depth;
        } else if (s.isOp(j, "(")) {
            if (depth == 0)
                return false;
            --depth;
        } else if (depth == 0 && s.isWord(j, "between")) {
            return true;
        } else if (depth == 0 && s.isWordIn(j, stops)) {
            return false;
        }
    }
    return false;
}

// A column reference from first to last standing alone as a condition.
bool isCondition(const Statement& s, int first, int last)
{
    static const QSet<QString> before = {"where", "having", "on", "and", "or", "not"};
    static const QSet<QString> after = {"and", "or", "order", "group", "having", "union"};
    int b = first - 1;
    // Skipping the parentheses finds the word that governs the column: "not" in "NOT (Flag)". In
    // "f(Flag)" it finds f, so an argument is not taken for a condition.
    while (s.isOp(b, "("))
        --b;
    // A column at the very start counts as well, since a bare criterion has no WHERE.
    const bool opens = b < 0 || s.isWordIn(b, before);
    if (!opens || (s.isWord(b, "and") && isBetweenAnd(s, b)))
        return false;
    const int a = last + 1;
    return a >= s.size() || s.isWordIn(a, after) || s.isOp(a, ")") || s.isOp(a, ";");
}

} // namespace

QString pgTypedJetSql(const QString& jetSql, const std::function<int(const QString& name)>& fieldType)
{
    QList<JetToken> tokens;
    if (!tokenizeJetSql(jetSql, &tokens))
        return jetSql; // the translation reports the unclosed literal
    const Statement s(tokens);
    const QHash<int, QString> inserted = insertColumns(s);
    QList<Edit> edits;
    for (int i = 0; i < s.size(); ++i) {
        const JetToken& t = s.at(i);
        if (t.kind == JetTokenKind::String) {
            if (!isDateText(t.text))
                continue;
            const QString column = inserted.contains(i) ? inserted.value(i) : pairedColumn(s, i);
            if (!column.isEmpty() && fieldType(column) == FieldType::Date)
                edits.append({t.pos, t.end, u'#' + t.text + u'#'});
        } else if (s.isName(i) && !s.isOp(i - 1, ".")) {
            int last = i;
            const QString column = s.columnStartingAt(i, &last);
            if (!column.isEmpty() && isNumberType(fieldType(column)) && isCondition(s, i, last)) {
                // The text is copied from the source, so qualifier and brackets survive:
                // "t.[Flag]" becomes "(t.[Flag] <> 0)".
                const int end = s.at(last).end;
                edits.append({t.pos, end, u'(' + jetSql.mid(t.pos, end - t.pos) + QStringLiteral(" <> 0)")});
            }
            i = last;
        }
    }
    QString out = jetSql;
    // Goes from the last edit to the first, because each one changes the length of the text.
    // "Flag" grows by 7 characters, which would shift every later position.
    for (auto it = edits.crbegin(); it != edits.crend(); ++it)
        out.replace(it->pos, it->end - it->pos, it->text);
    return out;
}

// Names come in the order and spelling of their first mention, and another case of the same name
// is not repeated. An unclosed literal gives an empty list.
QStringList pgJetTablesOf(const QString& jetSql, const std::function<bool(const QString& name)>& isTable)
{
    QList<JetToken> tokens;
    QStringList out;
    if (!tokenizeJetSql(jetSql, &tokens))
        return out;
    QSet<QString> seen;
    for (const JetToken& t : tokens) {
        if (t.kind != JetTokenKind::Word && t.kind != JetTokenKind::Bracket)
            continue;
        const QString key = t.text.toLower();
        if (!seen.contains(key) && isTable(t.text)) {
            seen.insert(key);
            out << t.text;
        }
    }
    return out;
}

} // namespace pondra::db
