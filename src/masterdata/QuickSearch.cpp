/*
 * Turns what is typed into the navigator's search box into a list statement. QuickSearchTimer
 * waits for a pause in typing and then emits the text; QuickSearch decides by table and length
 * whether to search, empty the list or leave it alone, and then builds source, parameters, order
 * and database for the query. Each table reads numbers in its own way, by ranges, and falls back
 * to word searches with wildcards, which a search index may narrow. Placeholders and parameters
 * are matched by order, so both must grow in step.
 */
#include "QuickSearch.h"

#include "SearchIndex.h"

#include "NavigatorRules.h"
#include "TextRules.h"

namespace pondra {

namespace {

bool startsWithDigit(const QString& s)
{
    return !s.isEmpty() && s.at(0).isDigit();
}

// A text counts as a number when it starts with a digit; its value is the
// leading number (0 for one too large, see numberTooLarge).
qint64 numberOf(const QString& s)
{
    return startsWithDigit(s) ? leadingInt64(s).value_or(0) : 0;
}

// Digits beyond any record number: no record can carry it.
bool numberTooLarge(const QString& s)
{
    // leadingInt64 yields no value when the digits do not fit into 64 bits, which tells this case
    // from a real 0.
    return startsWithDigit(s) && !leadingInt64(s);
}

// Cuts a postcode word at its first other character: "80331x" gives "80331".
QString leadingDigits(const QString& s)
{
    QString digits;
    for (QChar c : s) {
        if (!c.isDigit())
            break;
        digits.append(c);
    }
    return digits;
}

// The asterisk is the wildcard of the engine's like operator, so the word is found anywhere in the
// column.
QString contains(const QString& word)
{
    return QLatin1Char('*') + word + QLatin1Char('*');
}

bool isOrderTable(const QString& table)
{
    return table == QLatin1String("REK") || table == QLatin1String("AUK") || table == QLatin1String("LIK");
}

bool isWeighingTable(const QString& table)
{
    return table == QLatin1String("WIE") || table == QLatin1String("WIEO");
}

// Statements of the search text per table; false when the table has none.
bool textQuery(const QString& table, const QString& text, ListQuery* q, int* database)
{
    // Only the first two words count. Missing ones come back empty from value(), so no length
    // check is needed.
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString w1 = words.value(0);
    const QString w2 = words.value(1);
    const qint64 number = numberOf(text);
    const bool all = text == QLatin1String("*");

    if (isOrderTable(table)) {
        *database = 3;
        // LIK has no table of its own here: it is the part of AUK with gebucht=0, and each of its
        // statements must carry that condition.
        const QString from = table == QLatin1String("LIK") ? QStringLiteral("AUK") : table;
        const QString open = table == QLatin1String("LIK") ? QStringLiteral(" and gebucht=0") : QString();
        q->source = QStringLiteral(" from ") + from;
        if (all) {
            if (table == QLatin1String("LIK"))
                q->source += QStringLiteral(" where gebucht=0");
        } else if (number > 1999999 || table == QLatin1String("REK")) {
            // registers have no customer column: every number is a register number
            q->source += QStringLiteral(" where nr=?") + open;
            q->params = {number};
        } else {
            // For AUK and LIK the size of the number decides: 2000001 is looked up as nr, 123456
            // as kunnr.
            q->source += QStringLiteral(" where kunnr=?") + open;
            q->params = {number};
        }
        // registers carry their period, not one date
        q->orderBy = table == QLatin1String("REK") ? QStringLiteral("jahr DESC, nr DESC") : QStringLiteral("datum DESC");
        return true;
    }
    if (table == QLatin1String("ART")) {
        *database = 2;
        q->source = QStringLiteral(" from ART");
        if (all) {
            q->orderBy = QStringLiteral("nr ASC");
        } else if (number < 1) {
            // Without a leading number above 0 the first word is searched in the description;
            // further words are ignored.
            q->source += QStringLiteral(" where bezeichnung like ?");
            q->params = {contains(w1)};
            QuickSearch::narrowByIndex(QStringLiteral("ART"), w1, q);
        } else {
            q->source += QStringLiteral(" where nr=?");
            q->params = {number};
        }
        return true;
    }
    if (table == QLatin1String("KUN") || table == QLatin1String("BAU")) {
        *database = 2;
        q->source = QStringLiteral(" from ") + table;
        // Only numbers above 100000 are record numbers. 100000 itself, like any smaller one, goes
        // on to the name search.
        if (number > 100000) {
            q->source += QStringLiteral(" where nr=?");
            q->params = {number};
            return true;
        }
        q->orderBy = QStringLiteral("name1 ASC");
        if (all)
            return true;
        // The brackets keep the conditions added later valid for both names; without them "and"
        // would bind to name2 alone.
        q->source += QStringLiteral(" where (name1 like ? or name2 like ?)");
        q->params = {contains(w1), contains(w1)};
        // Must come after the name parameters and before those of the second word, since a
        // restriction adds its own placeholder and parameter at this point.
        QuickSearch::narrowByIndex(table, w1, q, w2);
        if (!w2.isEmpty()) {
            // a number as second word is the start of the postcode, a word the start of the town
            if (startsWithDigit(w2)) {
                q->source += QStringLiteral(" and plz like ?");
                q->params.append(leadingDigits(w2) + QLatin1Char('*'));
            } else {
                q->source += QStringLiteral(" and ort like ?");
                q->params.append(w2 + QLatin1Char('*'));
            }
        }
        return true;
    }
    if (table == QLatin1String("WKA")) {
        *database = 2;
        q->source = QStringLiteral(" from WKA");
        q->orderBy = QStringLiteral("nr ASC");
        if (!all) {
            q->source += QStringLiteral(" where name like ? or kennzeichen like ? or CardID like ?");
            q->params = {contains(w1), contains(w1), contains(w1)};
        }
        return true;
    }
    if (isWeighingTable(table)) {
        *database = 3;
        const QString open = table == QLatin1String("WIEO") ? QStringLiteral(" and gewicht=0 and storniert=0")
                                                            : QString();
        q->source = QStringLiteral(" from WIE");
        // Three readings of a number: above 800000 a weighing, 1 to 199999 a customer, and
        // anything else a word. So 8000012 finds one weighing, 100005 a customer's weighings.
        if (number > 800000) {
            q->source += QStringLiteral(" where nr=?") + open;
            q->params = {number};
            return true;
        }
        q->orderBy = QStringLiteral("nr DESC");
        if (number >= 1 && number <= 199999) {
            q->source += QStringLiteral(" where kunnr=? and storniert=0") + open;
            q->params = {number};
            q->orderBy.clear();
        } else if (text == QLatin1String("-")) {
            q->source += QStringLiteral(" where storniert=1") + open;
        } else if (all) {
            q->source += QStringLiteral(" where storniert=0") + open;
        } else {
            // numbers from 200000 to 800000 are neither weighings nor
            // customers: they are looked for like a name or a plate
            q->source += QStringLiteral(" where (name1 like ? or kennzeichen like ?) and storniert=0") + open;
            q->params = {contains(w1), contains(w1)};
            // The open weighings are few: their own index finds them faster.
            if (table == QLatin1String("WIE"))
                QuickSearch::narrowByIndex(QStringLiteral("WIE"), w1, q);
        }
        return true;
    }
    return false;
}

} // namespace

void QuickSearch::narrowByIndex(const QString& table, const QString& word, ListQuery* query, const QString& second)
{
    // The index walk is preferred. Only when the index offers none is a restriction added to the
    // statement, and without either the plain like search remains.
    if (SearchIndex::walk(table, word, &query->walk, second))
        return;
    QVariant param;
    const QString restriction = SearchIndex::restriction(table, word, &param);
    if (restriction.isEmpty())
        return;
    query->source += restriction;
    query->params.append(param);
}

QuickSearch::Kind QuickSearch::decide(const QString& table, const QString& rawText)
{
    // Trimmed before the length rules, so blanks never count as typed characters.
    const QString text = rawText.trimmed();
    if (text == QLatin1String("+"))
        return Kind::Query;
    if (isOrderTable(table)) {
        // Order tables need at least six characters: "12345" leaves the list as it is, "123456"
        // searches.
        if (text == QLatin1String("*") || text.size() > 5)
            return Kind::Query;
        return text.isEmpty() ? Kind::Clear : Kind::Nothing;
    }
    if (table == QLatin1String("ART")) {
        // For articles a single digit such as "7" already searches, while a single letter or "0"
        // clears the list.
        if (text == QLatin1String("*") || numberOf(text) > 0 || numberTooLarge(text) || text.size() > 1)
            return Kind::Query;
        return Kind::Clear;
    }
    // "-" asks for the cancelled weighings and would otherwise fail the two-character rule below.
    if (table == QLatin1String("WIE") && (text == QLatin1String("*") || text == QLatin1String("-")))
        return Kind::Query;
    if (text == QLatin1String("*"))
        return Kind::Query;
    return text.size() < 2 ? Kind::Clear : Kind::Query;
}

QuickSearch::Result QuickSearch::search(const QString& table, const QString& rawText, const QString& columns,
                                        int database)
{
    Result r;
    const QString text = rawText.trimmed();
    r.kind = decide(table, text);
    // numberOf gives 0 for such a text, so without this line it would run as a word search or as a
    // search for number 0.
    if (r.kind == Kind::Query && numberTooLarge(text))
        r.kind = Kind::Clear; // searched for a number no record carries: nothing is found
    if (r.kind != Kind::Query)
        return r;
    // The table's own selector is only the starting value; textQuery replaces it for the tables it
    // knows.
    r.database = database;
    r.query.columns = columns.isEmpty() ? QStringLiteral("*") : columns;
    if (text == QLatin1String("+") || !textQuery(table, text, &r.query, &r.database)) {
        // "+" (and any text of a table without search columns) shows the whole list
        const ListQuery all = NavigatorRules::mainListQuery(table, r.query.columns);
        r.query = all;
        r.database = database;
    }
    return r;
}

QuickSearchTimer::QuickSearchTimer(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(DefaultPauseMs);
    // The text is read when the timer fires, not when it was started, so the latest edit is the
    // one searched.
    connect(&m_timer, &QTimer::timeout, this, [this] { emit searchRequested(m_text); });
}

void QuickSearchTimer::textEdited(const QString& text)
{
    m_text = text;
    if (text.trimmed() == QLatin1String("+")) {
        fireNow();
        return;
    }
    // Starting a running timer begins its interval again, so a search comes only after a full
    // pause.
    m_timer.start();
}

void QuickSearchTimer::fireNow()
{
    // Stopped first, so that a waiting timeout does not run the same search a second time.
    m_timer.stop();
    emit searchRequested(m_text);
}

} // namespace pondra
