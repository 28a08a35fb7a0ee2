/*
 * Splits Jet SQL into tokens and writes them out again for SQLite or PostgreSQL. Translator walks
 * the tokens once and appends to one output text; a stack of levels follows the parentheses, and
 * two lists hold text to be put in before later tokens. analyseJetSelect uses the same tokens to
 * take a plain select from one table apart, but cuts the parts from the source, so they are still
 * Jet SQL. Both keep their results in caches per thread, keyed by the statement text.
 */
#include "Database.h"
#include "JetSql.h"
#include "PgDialect.h"

#include <QHash>
#include <QSet>

namespace pondra::db {

namespace {

bool isWordStart(QChar c)
{
    return c.isLetter() || c == u'_';
}

bool isWordChar(QChar c)
{
    // The $ belongs to the word, so left$ is one token and is found in functionMap.
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// Reads a quoted run ending at 'close'; a doubled close character is one character.
bool readQuoted(const QString& s, int* i, QChar close, bool doubling, QString* out)
{
    // *i stands on the opening character and moves behind the closing one only on success. With
    // doubling, 'it''s' reads as it's; brackets and dates go without it and end at the first
    // closing character.
    int p = *i + 1;
    while (p < s.size()) {
        if (s.at(p) == close) {
            if (doubling && p + 1 < s.size() && s.at(p + 1) == close) {
                out->append(close);
                p += 2;
                continue;
            }
            *i = p + 1;
            return true;
        }
        out->append(s.at(p++));
    }
    return false;
}

// Returns the position behind the number. An e counts as an exponent only when a digit follows,
// with or without a sign: 1.5e-3 is one number, while 2end stops after the 2 and leaves end as a
// word.
int readNumber(const QString& s, int p)
{
    while (p < s.size() && (s.at(p).isDigit() || s.at(p) == u'.'))
        ++p;
    if (p < s.size() && (s.at(p) == u'e' || s.at(p) == u'E')) {
        int q = p + 1;
        if (q < s.size() && (s.at(q) == u'+' || s.at(q) == u'-'))
            ++q;
        if (q < s.size() && s.at(q).isDigit()) {
            while (q < s.size() && s.at(q).isDigit())
                ++q;
            p = q;
        }
    }
    return p;
}

} // namespace

// Each turn of the loop uses up at least one character and appends one token, blanks included, so
// the tokens cover the whole text without gaps. An unclosed quote, bracket or # returns false, and
// the tokens read before it stay in the list.
bool tokenizeJetSql(const QString& s, QList<JetToken>* tokens)
{
    tokens->clear();
    int i = 0;
    while (i < s.size()) {
        const QChar c = s.at(i);
        const int start = i;
        // Positions count in the source text and include the delimiters that t.text lacks: for [my
        // table] the text has 8 characters, but pos and end lie 10 apart. analyseJetSelectOnce
        // cuts the statement by them.
        JetToken t{JetTokenKind::Op, QString(), start, start};
        if (c.isSpace()) {
            while (i < s.size() && s.at(i).isSpace())
                ++i;
            t.kind = JetTokenKind::Space;
            t.text = s.mid(start, i - start);
        } else if (c == u'\'' || c == u'"') {
            t.kind = JetTokenKind::String;
            if (!readQuoted(s, &i, c, true, &t.text))
                return false;
        } else if (c == u'[') {
            t.kind = JetTokenKind::Bracket;
            if (!readQuoted(s, &i, u']', false, &t.text))
                return false;
        } else if (c == u'#') {
            t.kind = JetTokenKind::Date;
            if (!readQuoted(s, &i, u'#', false, &t.text))
                return false;
        } else if (c.isDigit() || (c == u'.' && i + 1 < s.size() && s.at(i + 1).isDigit())) {
            // A dot begins a number only when a digit follows it: .5 is a number, while the dot of
            // t.name becomes an operator between two words.
            i = readNumber(s, i);
            t.kind = JetTokenKind::Number;
            t.text = s.mid(start, i - start);
        } else if (isWordStart(c)) {
            while (i < s.size() && isWordChar(s.at(i)))
                ++i;
            t.kind = JetTokenKind::Word;
            t.text = s.mid(start, i - start);
        } else if (c == u'?') {
            t.kind = JetTokenKind::Param;
            t.text = QStringLiteral("?");
            ++i;
        } else {
            static const QStringList twoChar = {"<>", "<=", ">=", "!=", "||", "=="};
            // On the last character mid returns just that one, which is not in the list, so it is
            // taken as a single operator.
            const QString two = s.mid(i, 2);
            t.text = twoChar.contains(two) ? two : QString(c);
            i += t.text.size();
        }
        t.end = i;
        tokens->append(t);
    }
    return true;
}

// ---- translation ----------------------------------------------------------

namespace {

// Words written unquoted in capitals when no parenthesis follows. A column with one of these names
// must stand in brackets in the Jet text, because a bracket token is not looked up here; adding a
// word takes it away from the columns that bear it bare.
const QSet<QString>& keywords()
{
    static const QSet<QString> k = {
        "select", "from", "where", "and", "or", "not", "like", "order", "by", "group", "having",
        "as", "on", "join", "inner", "left", "right", "outer", "into", "values", "set", "update",
        "delete", "insert", "distinct", "asc", "desc", "is", "null", "between", "in", "union",
        "all", "exists", "drop", "alter", "add", "create", "primary", "unique", "case", "when",
        "then", "else", "end", "cast", "limit", "offset", "escape", "collate", "glob", "cross",
        "natural", "using", "if", "with", "except", "intersect", "rename", "to", "replace"};
    return k;
}

// Words that are keywords only right after certain words; elsewhere they are
// column names ("where table = 'KUN'").
bool contextKeyword(const QString& lower, const QString& prevLower)
{
    if (lower == QLatin1String("table"))
        return prevLower == "drop" || prevLower == "create" || prevLower == "alter";
    if (lower == QLatin1String("column"))
        return prevLower == "add" || prevLower == "drop" || prevLower == "rename";
    if (lower == QLatin1String("index"))
        return prevLower == "create" || prevLower == "drop" || prevLower == "unique";
    if (lower == QLatin1String("key"))
        return prevLower == "primary";
    return false;
}

// Looked up only for a word before an opening parenthesis, so a column named date stays a column
// and LEFT JOIN stays a join. Translator puts the schema pondra_jet before the mapped name on
// PostgreSQL; a function missing from the map goes through in lower case.
const QHash<QString, QString>& functionMap()
{
    static const QHash<QString, QString> m = {
        {"val", "jet_val"},       {"iif", "jet_iif"},     {"nz", "jet_nz"},
        {"left", "jet_left"},     {"right", "jet_right"}, {"mid", "jet_mid"},
        {"len", "jet_len"},       {"ucase", "jet_ucase"}, {"lcase", "jet_lcase"},
        {"trim", "jet_trim"},     {"ltrim", "jet_ltrim"}, {"rtrim", "jet_rtrim"},
        {"cstr", "jet_cstr"},     {"str", "jet_cstr"},    {"clng", "jet_clng"},
        {"cint", "jet_clng"},     {"cdbl", "jet_cdbl"},   {"int", "jet_int"},
        {"fix", "jet_fix"},       {"now", "jet_now"},     {"date", "jet_date"},
        {"time", "jet_time"},     {"year", "jet_year"},   {"month", "jet_month"},
        {"day", "jet_day"},       {"hour", "jet_hour"},   {"minute", "jet_minute"},
        {"second", "jet_second"}, {"instr", "jet_instr"}, {"ucase$", "jet_ucase"},
        {"lcase$", "jet_lcase"},  {"trim$", "jet_trim"},  {"left$", "jet_left"},
        {"right$", "jet_right"},  {"mid$", "jet_mid"},    {"str$", "jet_cstr"}};
    return m;
}

QString quoteIdent(const QString& name)
{
    QString n = name;
    n.replace(u'"', QLatin1String("\"\""));
    return u'"' + n + u'"';
}

QString quoteText(const QString& text)
{
    QString t = text;
    t.replace(u'\'', QLatin1String("''"));
    return u'\'' + t + u'\'';
}

// A backslash is an ordinary character in a Jet text; E'' keeps it one
// whatever the server's standard_conforming_strings says.
QString pgText(const QString& text)
{
    if (!text.contains(u'\\'))
        return quoteText(text);
    // Inside E'' a backslash starts an escape, so each is doubled: C:\data becomes E'C:\\data'.
    QString t = text;
    t.replace(u'\\', QLatin1String("\\\\"));
    return u'E' + quoteText(t);
}

bool isSignificant(const JetToken& t)
{
    return t.kind != JetTokenKind::Space;
}

int nextSignificant(const QList<JetToken>& tk, int i)
{
    for (int j = i + 1; j < tk.size(); ++j) {
        if (isSignificant(tk.at(j)))
            return j;
    }
    return -1;
}

// Tells whether a sort key can be complete with this token. op() asks it before it reads a sign as
// the start of the next key; after an operator or a keyword such as AND the sign still belongs to
// the expression.
bool isTermEnd(const JetToken& t)
{
    if (t.kind == JetTokenKind::Bracket || t.kind == JetTokenKind::Number
        || t.kind == JetTokenKind::String || t.kind == JetTokenKind::Date)
        return true;
    if (t.kind == JetTokenKind::Op)
        return t.text == QLatin1String(")");
    if (t.kind == JetTokenKind::Word) {
        const QString l = t.text.toLower();
        return !keywords().contains(l) || l == "asc" || l == "desc" || l == "null";
    }
    return false;
}

// State of one parenthesis level.
struct Level
{
    // Set by the BY of ORDER BY; ends with the level, or earlier at LIMIT, UNION or OFFSET. Each
    // level has its own, so a subquery does not disturb the sorting around it.
    bool inOrderBy = false;
    // The next token that is not blank begins a sort key, where + or - is a direction and no
    // arithmetic.
    bool itemStart = false;
    QString direction;     // "ASC"/"DESC" from a +/- prefix
    // ASC or DESC was written out behind the key; it wins over a prefix.
    bool explicitDirection = false;
    bool descending = false; // the key's direction, for PostgreSQL's NULLS FIRST/LAST
    bool itemSeen = false;   // the current key has a term
    QString limit;         // from TOP n
};

// Translates in a single pass. Text already written is corrected by cutting m_out back, and text
// for tokens further on waits in m_opens and m_closes. One object serves one run(), since nothing
// is reset, and the token list must outlive it because m_tk is a reference.
class Translator
{
public:
    Translator(const QList<JetToken>& tokens, SqlDialect dialect) : m_tk(tokens), m_pg(dialect == SqlDialect::PostgreSql)
    {
        // The base level stays for the whole run: op() removes a level only while more than one is
        // left, so level() has an entry to return.
        m_levels.append(Level());
    }

    QString run()
    {
        for (int i = 0; i < m_tk.size(); ++i) {
            wrapOperand(i);
            i = step(i);
        }
        // An insert behind the last token is registered for the index m_tk.size(), which the loop
        // does not reach.
        wrapOperand(int(m_tk.size()));
        // The outermost level has no closing parenthesis, so its last sort key and its TOP number
        // are finished here.
        closeLevel();
        while (m_out.endsWith(u' ') || m_out.endsWith(u';'))
            m_out.chop(1);
        return m_out;
    }

private:
    Level& level() { return m_levels.last(); }

    QString ident(const QString& name) const { return m_pg ? pgIdent(name) : quoteIdent(name); }

    // Text put around a run of tokens on PostgreSQL: parentheses around the
    // pattern of a "like" (likeOperator()), a truth value in a select list
    // made a number (booleanItems()). Before token i, what closes there is
    // written innermost (latest registered) first, then what opens there.
    void wrapOperand(int i)
    {
        for (qsizetype k = m_closes.size() - 1; k >= 0; --k) {
            // The test is <= and not ==, because step() can pass over tokens, as with TOP 10, and
            // text registered for one of those must still be written.
            if (m_closes.at(k).first <= i) {
                m_out += m_closes.at(k).second;
                m_closes.removeAt(k);
            }
        }
        for (qsizetype k = 0; k < m_opens.size();) {
            if (m_opens.at(k).first <= i)
                m_out += m_opens.takeAt(k).second;
            else
                ++k;
        }
    }

    // SQLite answers a comparison in a select list with 1 or 0, PostgreSQL
    // with a boolean: each item that is a condition becomes "(item)::integer".
    void booleanItems(int select)
    {
        static const QSet<QString> ends = {"from", "into", "where", "group", "having", "order", "union", "limit"};
        static const QSet<QString> conditionWords = {"like", "not", "and", "or", "is", "between", "in", "exists"};
        static const QSet<QString> comparisons = {"=", "<", ">", "<>", "<=", ">=", "!=", "=="};
        // DISTINCT, ALL and TOP n belong to the select and not to its first item; an opening
        // parenthesis before them would break the statement.
        int k = nextSignificant(m_tk, select);
        while (k >= 0 && m_tk.at(k).kind == JetTokenKind::Word
               && QStringList{"distinct", "distinctrow", "all"}.contains(m_tk.at(k).text.toLower()))
            k = nextSignificant(m_tk, k);
        if (k >= 0 && m_tk.at(k).text.toLower() == QLatin1String("top")) {
            k = nextSignificant(m_tk, nextSignificant(m_tk, k));
            if (k >= 0 && m_tk.at(k).text.toLower() == QLatin1String("percent"))
                k = nextSignificant(m_tk, k);
        }
        int start = k;
        // The last token of the item before its alias. The cast closes behind it, so a = 1 as x
        // becomes (a = 1)::integer AS x and not a cast of the alias.
        int exprEnd = -1;
        bool condition = false;
        bool alias = false;
        int depth = 0;
        auto finish = [&] {
            if (condition && start >= 0 && exprEnd >= start) {
                m_opens.append({start, QStringLiteral("(")});
                m_closes.append({exprEnd + 1, QStringLiteral(")::integer")});
            }
        };
        for (; k >= 0 && k < m_tk.size(); k = nextSignificant(m_tk, k)) {
            const JetToken& t = m_tk.at(k);
            const QString lower = t.kind == JetTokenKind::Word ? t.text.toLower() : QString();
            const int after = nextSignificant(m_tk, k);
            const bool call = after >= 0 && m_tk.at(after).text == QLatin1String("(");
            // CASE ... END counts as parentheses: its conditions are inside.
            if ((t.kind == JetTokenKind::Op && t.text == QLatin1String("(")) || lower == QLatin1String("case")) {
                ++depth;
            } else if ((t.kind == JetTokenKind::Op && t.text == QLatin1String(")")) || lower == QLatin1String("end")) {
                // At depth 0 this parenthesis closes the subquery whose list is being read. The
                // loop ends and the finish() behind it takes care of the last item.
                if (depth == 0)
                    break;
                --depth;
            } else if (depth == 0) {
                if ((t.kind == JetTokenKind::Op && t.text == QLatin1String(",")) || (ends.contains(lower) && !call)) {
                    finish();
                    if (t.text != QLatin1String(","))
                        return;
                    start = after;
                    exprEnd = -1;
                    condition = alias = false;
                    continue;
                }
                if (lower == QLatin1String("as"))
                    alias = true;
                // Comparisons count at depth 0 and before the alias. In iif(a = 1, 2, 3) the
                // comparison is an argument and the item keeps its own type, so no cast is added.
                if (!alias && ((t.kind == JetTokenKind::Op && comparisons.contains(t.text))
                               || conditionWords.contains(lower)))
                    condition = true;
            }
            if (!alias)
                exprEnd = k;
        }
        finish();
    }

    // Completes the sort key just written: first the direction from its prefix, then on PostgreSQL
    // the place of Null. order by -datum ends with DESC, followed there by NULLS LAST. Outside
    // ORDER BY it adds nothing and just clears the state, so it may be called at the end of any
    // level.
    void closeItem()
    {
        Level& l = level();
        // What is added goes before the blanks already written ("x  LIMIT").
        qsizetype blanks = 0;
        while (blanks < m_out.size() && m_out.at(m_out.size() - 1 - blanks).isSpace())
            ++blanks;
        const QString tail = m_out.right(blanks);
        m_out.chop(blanks);
        if (l.inOrderBy && !l.direction.isEmpty() && !l.explicitDirection)
            m_out += u' ' + l.direction;
        // Jet and SQLite put Null before every value; PostgreSQL after.
        if (m_pg && l.inOrderBy && l.itemSeen) {
            // Null counts as the smallest value, so it comes first in ascending order and last in
            // descending order. A written ASC or DESC decides before the prefix.
            const bool desc = l.explicitDirection ? l.descending : l.direction == QLatin1String("DESC");
            m_out += desc ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST");
        }
        l.itemSeen = false;
        l.descending = false;
        m_out += tail;
        l.direction.clear();
        l.explicitDirection = false;
    }

    void endOrderBy()
    {
        closeItem();
        level().inOrderBy = false;
    }

    // Jet names the row count at the start with TOP, the backends want LIMIT at the end, so the
    // number waits in the level until here. The sort key is completed first: select top 5 a from t
    // order by -a must end in DESC LIMIT 5 on SQLite, not in LIMIT 5 DESC.
    void closeLevel()
    {
        endOrderBy();
        if (!level().limit.isEmpty()) {
            while (m_out.endsWith(u' ') || m_out.endsWith(u';'))
                m_out.chop(1);
            m_out += QStringLiteral(" LIMIT ") + level().limit;
        }
    }

    // Writes token i and returns the index of the last token it used, behind which run() goes on.
    // Mostly that is i itself; for TOP 10 it is the last blank behind the number.
    int step(int i)
    {
        const JetToken& t = m_tk.at(i);
        if (t.kind == JetTokenKind::Space) {
            m_out += t.text;
            return i;
        }
        Level& l = level();
        // Read and cleared before the token is handled, because BY and the comma set the flag
        // again for the token after them. Blanks have returned above without clearing it, so the
        // minus in order by -datum still finds it set.
        const bool itemStart = l.itemStart;
        l.itemStart = false;
        // An opening parenthesis appends to m_levels and can move its entries, so l must not be
        // used after the switch. The outer level is reached by this index instead.
        const qsizetype levelsBefore = m_levels.size();
        int result = i;
        switch (t.kind) {
        case JetTokenKind::Word:
            result = word(i, itemStart);
            break;
        case JetTokenKind::Bracket:
            m_out += ident(t.text);
            break;
        case JetTokenKind::Param:
            // Placeholders are numbered in reading order, $1, $2 and so on, so the bound values
            // keep the order of the question marks.
            m_out += m_pg ? u'$' + QString::number(++m_params) : t.text;
            break;
        case JetTokenKind::String:
            m_out += m_pg ? pgText(t.text) : quoteText(t.text);
            break;
        case JetTokenKind::Date: {
            QString iso = jetDateToIso(t.text);
            // The server keeps a time alone on Jet's day 0, as a timestamp.
            if (m_pg && !iso.isEmpty() && !iso.contains(u'-'))
                iso.prepend(QLatin1String("1899-12-30 "));
            // An empty result from jetDateToIso leaves the text as it was, # signs included.
            m_out += iso.isEmpty() ? u'#' + t.text + u'#' : quoteText(iso);
            break;
        }
        case JetTokenKind::Op:
            op(i, itemStart);
            break;
        default:
            m_out += t.text;
        }
        // Set after the handlers, which still need to see the token before this one.
        if (t.kind != JetTokenKind::Space)
            m_prevSig = i;
        // A parenthesis is itself a term of the key around it, so the outer level is marked, not
        // the new one. BY and the comma have just set itemStart and therefore do not count as a
        // term; without that an empty key would get a NULLS text.
        if (m_levels.size() > levelsBefore)
            m_levels[levelsBefore - 1].itemSeen = m_levels[levelsBefore - 1].inOrderBy;
        else if (level().inOrderBy && !level().itemStart)
            level().itemSeen = true;
        return result;
    }

    QString prevLower() const
    {
        return m_prevSig >= 0 && m_tk.at(m_prevSig).kind == JetTokenKind::Word
                   ? m_tk.at(m_prevSig).text.toLower()
                   : QString();
    }

    void op(int i, bool itemStart)
    {
        const JetToken& t = m_tk.at(i);
        Level& l = level();
        const bool sign = t.text == QLatin1String("+") || t.text == QLatin1String("-");
        // A sign in ORDER BY is read in three ways. At the start of a key it is the direction and
        // is not written; before a name, with a blank in front and none behind, it starts the next
        // key; otherwise it is arithmetic. So order by +a -b sorts by a ASC, b DESC, while a - b
        // stays one expression.
        if (l.inOrderBy && sign) {
            const QString dir = t.text == QLatin1String("+") ? "ASC" : "DESC";
            if (itemStart) {
                l.direction = dir;
                return;
            }
            // "order by +datum +zeit": a signed name after a blank starts the next key.
            const bool blankBefore = i > 0 && m_tk.at(i - 1).kind == JetTokenKind::Space;
            const bool nameAfter = i + 1 < m_tk.size()
                                   && (m_tk.at(i + 1).kind == JetTokenKind::Word
                                       || m_tk.at(i + 1).kind == JetTokenKind::Bracket);
            if (blankBefore && nameAfter && m_prevSig >= 0 && isTermEnd(m_tk.at(m_prevSig))) {
                while (m_out.endsWith(u' '))
                    m_out.chop(1);
                closeItem();
                m_out += QStringLiteral(", ");
                level().direction = dir;
                return;
            }
        }
        if (t.text == QLatin1String("(")) {
            m_out += t.text;
            m_levels.append(Level());
            return;
        }
        if (t.text == QLatin1String(")")) {
            if (m_levels.size() > 1) {
                // Runs before the parenthesis is written, so the direction and the LIMIT of a
                // subquery stay inside it.
                closeLevel();
                m_levels.removeLast();
            }
            m_out += t.text;
            return;
        }
        if (t.text == QLatin1String(",") && l.inOrderBy) {
            closeItem();
            m_out += t.text;
            l.itemStart = true;
            return;
        }
        if (t.text == QLatin1String("*") && prevLower() == QLatin1String("delete"))
            return; // "delete * from t"
        // Jet joins texts with &, both backends with ||.
        if (t.text == QLatin1String("&")) {
            m_out += QStringLiteral("||");
            return;
        }
        if (t.text == QLatin1String(";")) {
            // A blank stands in for the semicolon, so that a direction or LIMIT added later does
            // not land behind the end of the statement. run() trims what is left of it.
            m_out += u' ';
            return;
        }
        if (m_pg && t.text == QLatin1String("==")) {
            m_out += u'=';
            return;
        }
        m_out += t.text;
    }

    // PostgreSQL's LIKE is SQL's; Jet's is the operator pondra_jet.~~~ (and
    // !~~~ for "not like"). It binds tighter than LIKE, so its pattern is put
    // in parentheses: "a like 'x' & b" stays "a like ('x' & b)".
    void likeOperator(int i)
    {
        // A NOT directly before LIKE has already been written. The output is cut back to where it
        // began and the negated operator takes its place: a not like 'x*' becomes a
        // OPERATOR(pondra_jet.!~~~) ('x*').
        const bool negate = m_prevSig >= 0 && m_prevSig == m_notToken;
        if (negate)
            m_out.truncate(m_notAt);
        m_out += negate ? QStringLiteral("OPERATOR(pondra_jet.!~~~)") : QStringLiteral("OPERATOR(pondra_jet.~~~)");
        const int first = nextSignificant(m_tk, i);
        if (first < 0)
            return;
        static const QSet<QString> stops = {"and", "or", "not", "order", "group", "having", "then", "else",
                                            "when", "end", "union", "limit", "offset", "from", "where",
                                            "into", "as", "asc", "desc", "like", "is", "between", "in",
                                            "on", "join", "inner", "left", "right", "outer", "except",
                                            "intersect", "escape", "set", "values"};
        static const QSet<QString> stopOps = {",", ";", "=", "<", ">", "<>", "<=", ">=", "!=", "=="};
        // Parentheses inside the pattern are counted, so a comma between the arguments of a
        // function does not end it; a comma at depth 0 does.
        int depth = 0;
        int last = -1;
        for (int k = first; k < m_tk.size(); ++k) {
            const JetToken& t = m_tk.at(k);
            if (t.kind == JetTokenKind::Op) {
                if (t.text == QLatin1String("(")) {
                    ++depth;
                } else if (t.text == QLatin1String(")")) {
                    if (depth == 0)
                        break;
                    --depth;
                } else if (depth == 0 && stopOps.contains(t.text)) {
                    break;
                }
            } else if (depth == 0 && t.kind == JetTokenKind::Word && stops.contains(t.text.toLower())) {
                const int after = nextSignificant(m_tk, k);
                if (after < 0 || m_tk.at(after).text != QLatin1String("("))
                    break;
            }
            // Blanks are left out, so the closing parenthesis stands directly behind the pattern
            // and the gap before the next word is kept.
            if (isSignificant(t))
                last = k;
        }
        if (last < 0)
            return;
        // The places are just registered here. run() still sends the pattern through step(), so an
        // & within it is translated as anywhere else.
        m_opens.append({first, QStringLiteral("(")});
        m_closes.append({last + 1, QStringLiteral(")")});
    }

    // Decides what a word means from its neighbours, and the order of the tests matters. The call
    // comes first, so left(a, 2) is a function while LEFT JOIN falls through to the keywords; what
    // no test claims is a name.
    int word(int i, bool itemStart)
    {
        Q_UNUSED(itemStart);
        const JetToken& t = m_tk.at(i);
        const QString lower = t.text.toLower();
        const int next = nextSignificant(m_tk, i);
        const bool call = next >= 0 && m_tk.at(next).kind == JetTokenKind::Op && m_tk.at(next).text == "(";
        Level& l = level();
        if (call) {
            const QString jet = functionMap().value(lower);
            // A keyword before a parenthesis takes this way too: in (1, 2) finds no entry in the
            // map and is written in lower case.
            m_out += jet.isEmpty() ? lower : m_pg ? QStringLiteral("pondra_jet.") + jet : jet;
            return i;
        }
        if (m_pg && lower == QLatin1String("like")) {
            likeOperator(i);
            return i;
        }
        if (m_pg && lower == QLatin1String("not")) {
            // The length lets likeOperator() cut the NOT out again, the token index tells it
            // whether LIKE follows directly. NOT itself is still written below as a keyword.
            m_notAt = int(m_out.size());
            m_notToken = i;
        }
        // Neither backend knows DISTINCTROW, so the word is dropped. It still becomes the previous
        // token, which is why TOP is also accepted behind it.
        if (lower == QLatin1String("distinctrow"))
            return skipSpace(i);
        // Without a number behind it, or anywhere but at the head of a select, top is an ordinary
        // column name.
        if (lower == QLatin1String("top") && next >= 0 && m_tk.at(next).kind == JetTokenKind::Number
            && (prevLower() == "select" || prevLower() == "distinct" || prevLower() == "distinctrow")) {
            l.limit = m_tk.at(next).text;
            int after = nextSignificant(m_tk, next);
            if (after >= 0 && m_tk.at(after).text.toLower() == QLatin1String("percent"))
                return skipSpace(after);
            return skipSpace(next);
        }
        if (lower == QLatin1String("true") || lower == QLatin1String("false")) {
            // Jet's True is the number -1, so flag = true becomes a comparison with -1.
            m_out += lower == QLatin1String("true") ? QStringLiteral("-1") : QStringLiteral("0");
            return i;
        }
        if (lower == QLatin1String("mod")) {
            m_out += u'%';
            return i;
        }
        // The BY of GROUP BY does not match and is written as a keyword, so + and - keep their
        // arithmetic meaning there.
        if (lower == QLatin1String("by") && prevLower() == QLatin1String("order")) {
            m_out += QStringLiteral("BY");
            l.inOrderBy = true;
            l.itemStart = true;
            return i;
        }
        if (l.inOrderBy && (lower == QLatin1String("asc") || lower == QLatin1String("desc"))) {
            l.explicitDirection = true;
            l.descending = lower == QLatin1String("desc");
            m_out += t.text.toUpper();
            return i;
        }
        // The last key must be complete before the word is written, or its direction would land
        // behind LIMIT.
        if (l.inOrderBy && (lower == "limit" || lower == "union" || lower == "offset"))
            endOrderBy();
        // Looks ahead and registers the casts for the items of this select; nothing is written
        // yet. A subquery has its own SELECT and so gets its own call.
        if (m_pg && lower == QLatin1String("select"))
            booleanItems(i);
        if (keywords().contains(lower) || contextKeyword(lower, prevLower())) {
            m_out += t.text.toUpper();
            return i;
        }
        // On SQLite the name goes into double quotes, so a column called key cannot be read as a
        // keyword.
        m_out += ident(t.text);
        return i;
    }

    // Skips the blanks after token i so that dropped words leave no double gap.
    int skipSpace(int i)
    {
        while (i + 1 < m_tk.size() && m_tk.at(i + 1).kind == JetTokenKind::Space)
            ++i;
        return i;
    }

    const QList<JetToken>& m_tk;
    QList<Level> m_levels;
    const bool m_pg;
    QString m_out;
    // Index of the last handled token that is not blank, -1 before the first. Tokens passed over
    // do not count: after TOP 10 it still points to TOP.
    int m_prevSig = -1;
    int m_params = 0;
    int m_notAt = -1;     // output length before the last NOT
    int m_notToken = -1;  // and its token
    QList<QPair<int, QString>> m_opens;  // (token, text written before it), see wrapOperand()
    QList<QPair<int, QString>> m_closes;
};

} // namespace

QString translateJetSql(const QString& jetSql)
{
    return translateJetSql(jetSql, SqlDialect::Sqlite);
}

QString translateJetSql(const QString& jetSql, SqlDialect dialect)
{
    // Programs run the same few hundred statements again and again: each is
    // translated once per thread and dialect (a cache starts afresh when it is full).
    constexpr qsizetype CacheSize = 512;
    // The same Jet text gives different SQL for each dialect, hence two caches. They belong to the
    // thread, so no lock is needed.
    thread_local QHash<QString, QString> cache[2];
    QHash<QString, QString>& translated = cache[dialect == SqlDialect::PostgreSql ? 1 : 0];
    if (auto it = translated.constFind(jetSql); it != translated.constEnd())
        return it.value();
    QList<JetToken> tokens;
    // The text goes back untranslated and is not put into the cache.
    if (!tokenizeJetSql(jetSql, &tokens))
        return jetSql; // unclosed literal: let the backend report the syntax error
    const QString sql = Translator(tokens, dialect).run();
    if (translated.size() >= CacheSize)
        translated.clear();
    translated.insert(jetSql, sql);
    return sql;
}

// The first word after blanks and opening parentheses: every statement asks
// this, so it reads only as far as that word instead of tokenizing it all.
QString jetStatementKind(const QString& jetSql)
{
    qsizetype i = 0;
    while (i < jetSql.size() && (jetSql.at(i).isSpace() || jetSql.at(i) == u'('))
        ++i;
    // Empty for a blank text and for one that starts with anything but a word; (SELECT a FROM t)
    // gives select.
    if (i >= jetSql.size() || !isWordStart(jetSql.at(i)))
        return {};
    const qsizetype start = i;
    while (i < jetSql.size() && isWordChar(jetSql.at(i)))
        ++i;
    return jetSql.mid(start, i - start).toLower();
}

namespace {

JetSelectShape analyseJetSelectOnce(const QString& jetSql);

} // namespace

JetSelectShape analyseJetSelect(const QString& jetSql)
{
    // A program opens the same few statements again and again: each is
    // analysed once per thread (a cache starts afresh when it is full).
    constexpr qsizetype CacheSize = 512;
    thread_local QHash<QString, JetSelectShape> cache;
    if (const auto it = cache.constFind(jetSql); it != cache.constEnd())
        return *it;
    // Cleared before the insert, so that the iterator insert returns is still valid when the shape
    // is copied from it.
    if (cache.size() >= CacheSize)
        cache.clear();
    // A statement that is no plain select is kept as well, so it is not analysed anew at each
    // call.
    return *cache.insert(jetSql, analyseJetSelectOnce(jetSql));
}

namespace {

// Each early return hands back the shape without keyed having been set; it is set once all tests
// are passed. For select a, b from t where c = 1 order by a the columns are a, b, the from clause
// is from t, and the tail runs from where to the end.
JetSelectShape analyseJetSelectOnce(const QString& jetSql)
{
    JetSelectShape shape;
    QList<JetToken> tk;
    if (!tokenizeJetSql(jetSql, &tk))
        return shape;
    // Holds indexes into tk, so the tests count without blanks and semicolons while the source
    // positions stay within reach.
    QList<int> sig;
    for (int i = 0; i < tk.size(); ++i) {
        if (isSignificant(tk.at(i)) && tk.at(i).text != QLatin1String(";"))
            sig.append(i);
    }
    auto lower = [&](int s) { return tk.at(sig.at(s)).text.toLower(); };
    auto isWord = [&](int s) { return tk.at(sig.at(s)).kind == JetTokenKind::Word; };
    if (sig.isEmpty() || !isWord(0) || lower(0) != QLatin1String("select"))
        return shape;
    int s = 1;
    QString head = QStringLiteral("SELECT ");
    if (s < sig.size() && isWord(s) && lower(s) == QLatin1String("distinctrow"))
        ++s;
    // A row of a DISTINCT result can stand for several rows of the table, so such a select is
    // given up. DISTINCTROW is just skipped and does not get into the head.
    if (s < sig.size() && isWord(s) && lower(s) == QLatin1String("distinct"))
        return shape;
    if (s + 1 < sig.size() && isWord(s) && lower(s) == QLatin1String("top")) {
        // TOP n goes into the head, so the column list starts with the first column.
        head += QStringLiteral("TOP ") + tk.at(sig.at(s + 1)).text + u' ';
        s += 2;
    }
    const int colStart = s;
    static const QSet<QString> aggregates = {"count", "sum", "max", "min", "avg", "first",
                                             "last", "stdev", "stdevp", "var", "varp"};
    int depth = 0;
    int fromAt = -1;
    for (int k = s; k < sig.size(); ++k) {
        const JetToken& t = tk.at(sig.at(k));
        if (t.kind == JetTokenKind::Op && t.text == QLatin1String("("))
            ++depth;
        else if (t.kind == JetTokenKind::Op && t.text == QLatin1String(")"))
            --depth;
        else if (t.kind == JetTokenKind::Word) {
            const QString l = t.text.toLower();
            // An aggregate makes one row out of many. The parenthesis is required, so a column
            // named first does not spoil the select; behind FROM the test no longer applies, as in
            // a subquery of WHERE.
            if (fromAt < 0 && aggregates.contains(l) && k + 1 < sig.size()
                && tk.at(sig.at(k + 1)).text == QLatin1String("("))
                return shape;
            // The FROM of a subquery in the column list lies at a greater depth and is passed
            // over.
            if (depth == 0 && fromAt < 0 && l == QLatin1String("from"))
                fromAt = k;
            if (depth == 0 && fromAt >= 0
                && (l == "group" || l == "having" || l == "union" || l == "join" || l == "into"))
                return shape;
        } else if (depth == 0 && fromAt >= 0 && t.kind == JetTokenKind::Op && t.text == QLatin1String(",")) {
            // a comma before WHERE/ORDER means several tables
            bool seenClause = false;
            // In from a, b no clause lies between FROM and the comma, and the statement is
            // refused; in from a order by b, c the ORDER is found and it goes on.
            for (int q = fromAt; q < k; ++q)
                seenClause = seenClause || (isWord(q) && (lower(q) == "where" || lower(q) == "order"));
            if (!seenClause)
                return shape;
        }
    }
    if (fromAt < 0 || fromAt == colStart || fromAt + 1 >= sig.size())
        return shape;
    const JetToken& table = tk.at(sig.at(fromAt + 1));
    // A subquery in place of the table starts with a parenthesis and ends the analysis here.
    if (table.kind != JetTokenKind::Word && table.kind != JetTokenKind::Bracket)
        return shape;
    int clause = fromAt + 2;
    while (clause < sig.size() && !(isWord(clause) && (lower(clause) == "where" || lower(clause) == "order")))
        ++clause;
    // from t x leaves one token between table and clause, from t as x two; a third means something
    // other than an alias.
    if (clause - (fromAt + 2) > 2)
        return shape; // more than "[AS] alias"
    shape.keyed = true;
    // The name comes from the token and has no brackets; fromClause, cut from the source, keeps
    // them.
    shape.table = table.text;
    shape.head = head;
    shape.columns = jetSql.mid(tk.at(sig.at(colStart)).pos,
                               tk.at(sig.at(fromAt)).pos - tk.at(sig.at(colStart)).pos).trimmed();
    // Without a WHERE or ORDER the clause ends with the last token in sig, so a closing semicolon
    // stays out. The tail ends at the same token for the same reason.
    const int fromEnd = clause < sig.size() ? tk.at(sig.at(clause)).pos : tk.at(sig.last()).end;
    shape.fromClause = jetSql.mid(tk.at(sig.at(fromAt)).pos, fromEnd - tk.at(sig.at(fromAt)).pos).trimmed();
    if (clause < sig.size())
        shape.tail = jetSql.mid(tk.at(sig.at(clause)).pos, tk.at(sig.last()).end - tk.at(sig.at(clause)).pos);
    return shape;
}

} // namespace

} // namespace pondra::db
