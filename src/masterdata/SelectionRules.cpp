/*
 * Turns a semicolon-separated request into a list query, and a chosen row back into a
 * semicolon-separated answer. open() keeps the list name in upper case, and the title, search
 * field, database, query and answer are all chosen by comparing it. loadLayout() has to run after
 * open() and before a query is built, because open() empties the layout that supplies the column
 * list. The queries are only described here as text and bound values, not run. takeOver(), back()
 * and requestNew() end the dialog and differ in what they leave in the answer and the caller
 * context.
 */
#include "SelectionRules.h"

#include "QuickSearch.h"

#include "TextRules.h"
#include "Texts.h"

namespace pondra {

namespace {

// vart adds up three roles as bits: 1 customer, 2 haulier, 4 client. Each condition lists the
// values that contain its bit, so vart=5 (1+4) is found as customer and as client but not as
// haulier. The parentheses keep the ors together when a query joins the condition to others with
// "and".
const QString RoleCustomer = QStringLiteral("(vart=1 or vart=7 or vart=5 or vart=3)");
const QString RoleHaulier = QStringLiteral("(vart=2 or vart=7 or vart=6 or vart=3)");
const QString RoleClient = QStringLiteral("(vart=4 or vart=7 or vart=6 or vart=5)");

// The lists this dialog knows; any other name lists nothing.
const QStringList KnownLists = {QStringLiteral("KUN"),  QStringLiteral("KUN1"), QStringLiteral("KUNS"),
                                QStringLiteral("KUNA"), QStringLiteral("FZG"),  QStringLiteral("ART"),
                                QStringLiteral("ART1"), QStringLiteral("BAU"),  QStringLiteral("ABS"),
                                QStringLiteral("LIA"),  QStringLiteral("KON"),  QStringLiteral("HISTORY")};

QString value(const QVariantList& row, int column1)
{
    // Columns count from 1 here, so column 1 is index 0. A column beyond the row and a null both
    // give an empty string, which keeps the answer's separators in place.
    const int i = column1 - 1;
    if (i < 0 || i >= row.size() || row.at(i).isNull())
        return {};
    return row.at(i).toString();
}

// "100123" counts as a customer number; "99" and "12ab" do not.
bool customerNumber(const QString& text, qint64* number)
{
    bool ok = false;
    // Reading a double lets the range be checked before the conversion to an integer. 100000
    // itself is refused and 100001 accepted; "1e6" counts as 1000000, and a fraction is cut off.
    // On false, *number keeps its old value.
    const double v = text.toDouble(&ok);
    if (!ok || v <= 100000 || v > 2147483647.0)
        return false;
    *number = qint64(v);
    return true;
}

} // namespace

SelectionRequest SelectionRequest::parse(const QString& text)
{
    SelectionRequest r;
    // Only the list name is trimmed; title, caller and parameter keep their blanks. In
    // "FZG;1200;Title;X;100123" the list is FZG, top is 1200 and the parameter is 100123.
    r.listName = NthField(text, u';', 1).trimmed();
    r.top = leadingInt32(NthField(text, u';', 2));
    r.title = NthField(text, u';', 3);
    r.caller = NthField(text, u';', 4);
    r.parameter = NthField(text, u';', 5);
    return r;
}

SelectionRules::SelectionRules(DatabaseFiles& files) : m_files(files) {}

void SelectionRules::open(const QString& request, const QString& callerContext)
{
    m_request = SelectionRequest::parse(request);
    m_list = m_request.listName.toUpper();
    m_callerContext = callerContext;
    // One object can serve several openings, so the answer, closed flag and layout of the previous
    // one are dropped here.
    m_answer.clear();
    m_closed = false;
    m_layout = ListLayout();
}

QString SelectionRules::layoutTable() const
{
    if (isCustomerList())
        return QStringLiteral("KUN");
    if (m_list == QLatin1String("ART1"))
        return QStringLiteral("ART");
    return m_list;
}

bool SelectionRules::isKnownList() const
{
    // The comparison is case-sensitive and works because open() has upper-cased the name.
    return KnownLists.contains(m_list);
}

bool SelectionRules::isCustomerList() const
{
    return m_list == QLatin1String("KUN") || m_list == QLatin1String("KUN1") ||
           m_list == QLatin1String("KUNS") || m_list == QLatin1String("KUNA");
}

bool SelectionRules::hasAnswerRule() const
{
    // HISTORY is known but only for viewing: answerFor() has no branch for it and would give an
    // empty answer.
    return isKnownList() && m_list != QLatin1String("HISTORY");
}

QString SelectionRules::title() const
{
    // The customer lists have fixed titles that replace the one in the request; for other lists
    // the request's title is used.
    if (m_list == QLatin1String("KUN") || m_list == QLatin1String("KUN1"))
        return tx(1908);
    if (m_list == QLatin1String("KUNS"))
        return tx(1909);
    if (m_list == QLatin1String("KUNA"))
        return tx(1910);
    return m_request.title;
}

bool SelectionRules::searchVisible() const
{
    return isCustomerList() || m_list == QLatin1String("FZG") || m_list == QLatin1String("ART") ||
           m_list == QLatin1String("ART1");
}

QString SelectionRules::searchToolTip() const
{
    if (m_list == QLatin1String("FZG"))
        return tx(1981);
    if (m_list == QLatin1String("ART") || m_list == QLatin1String("ART1"))
        return tx(1298);
    return {};
}

bool SelectionRules::newVisible() const
{
    // KUN1 and ART1 are left out, so they show the same tables as KUN and ART but without the
    // "new" button.
    static const QStringList lists = {QStringLiteral("KUN"), QStringLiteral("KUNS"), QStringLiteral("KUNA"),
                                      QStringLiteral("BAU"), QStringLiteral("ART"),  QStringLiteral("FZG")};
    return lists.contains(m_list);
}

DbRole SelectionRules::databaseRole() const
{
    return m_list == QLatin1String("HISTORY") ? DbRole::System : DbRole::MasterData;
}

db::Error SelectionRules::loadLayout()
{
    // HISTORY selects "*" and needs no layout. It and unknown names get an empty layout and count
    // as success, so callers need no special case.
    if (!isKnownList() || m_list == QLatin1String("HISTORY")) {
        m_layout = ListLayout();
        return {};
    }
    return ListLayout::load(m_files, layoutTable(), ListLayout::Use::SelectionDialog, &m_layout);
}

int SelectionRules::blockedColumn() const
{
    // Mark columns are looked up in the loaded layout, so the result holds only until the next
    // open() or loadLayout().
    return isCustomerList() ? m_layout.markColumn(QStringLiteral("GESPERRT")) : -1;
}

int SelectionRules::noteColumn() const
{
    return isCustomerList() ? m_layout.markColumn(QStringLiteral("WARNUNGEN")) : -1;
}

QString SelectionRules::columns() const
{
    return m_layout.columnExpression();
}

bool SelectionRules::initialSource(ListQuery* out) const
{
    *out = ListQuery();
    out->columns = columns();
    // The parameter is read for all lists, but only LIA, FZG and KON use it as the owner number.
    const qint32 owner = leadingInt32(m_request.parameter);
    if (m_list == QLatin1String("ABS")) {
        out->source = QStringLiteral(" from ABS");
        out->orderBy = QStringLiteral("nr ASC");
    } else if (m_list == QLatin1String("LIA")) {
        out->source = QStringLiteral(" from LIA where src_nr=?");
        out->params = {owner};
    } else if (m_list == QLatin1String("FZG")) {
        out->source = QStringLiteral(" from FZG where inaktiv=0");
        // The cash customer owns no vehicles of its own: offer every active one.
        if (owner != CashCustomer) {
            // Condition and bound value are added together, since the number of question marks has
            // to match the params. Owner 100123 gives "where inaktiv=0 and src_nr=?" with 100123
            // bound; owner 100001 leaves both out.
            out->source += QStringLiteral(" and src_nr=?");
            out->params = {owner};
        }
        out->orderBy = QStringLiteral("kennzeichen ASC");
    } else if (m_list == QLatin1String("ART") || m_list == QLatin1String("ART1")) {
        out->source = QStringLiteral(" from ART where gesperrt=0");
        out->orderBy = QStringLiteral("nr ASC");
    } else if (m_list == QLatin1String("KUN") || m_list == QLatin1String("KUN1")) {
        out->source = QStringLiteral(" from KUN where gesperrt=0 and ") + RoleCustomer;
        out->orderBy = QStringLiteral("name1 ASC");
    } else if (m_list == QLatin1String("KUNS")) {
        out->source = QStringLiteral(" from KUN where gesperrt=0 and ") + RoleHaulier;
        out->orderBy = QStringLiteral("name1 ASC");
    } else if (m_list == QLatin1String("KUNA")) {
        out->source = QStringLiteral(" from KUN where gesperrt=0 and ") + RoleClient;
        out->orderBy = QStringLiteral("name1 ASC");
    } else if (m_list == QLatin1String("KON")) {
        out->source = QStringLiteral(" from KON where src_nr=?");
        out->params = {owner};
        out->orderBy = QStringLiteral("nachname ASC, vorname ASC");
    } else if (m_list == QLatin1String("HISTORY")) {
        // Replaces the layout's column expression, which is empty for this list. Descending id
        // puts the highest id first.
        out->columns = QStringLiteral("*");
        out->source = QStringLiteral(" from history");
        out->orderBy = QStringLiteral("id DESC");
    } else if (isKnownList()) {
        // Of the known lists only BAU gets here; it shows its whole table without a set order. A
        // name added to KnownLists without a branch above would be treated the same way.
        out->source = QStringLiteral(" from ") + m_list;
    } else {
        // *out has already been reset at this point, so the caller must go by the return value and
        // not by the contents.
        return false;
    }
    return true;
}

bool SelectionRules::initialQuery(ListQuery* out) const
{
    return initialSource(out);
}

bool SelectionRules::searchQuery(const QString& rawText, ListQuery* out) const
{
    const QString text = rawText.trimmed();
    // "a" is too short, while "ab" and a lone "*" pass. *out is left untouched on this path.
    if (!isKnownList() || (text.size() < 2 && text != QLatin1String("*")))
        return false;
    *out = ListQuery();
    out->columns = columns();
    // The pattern is bound, so an apostrophe is an ordinary character.
    const QString pattern = QLatin1Char('*') + text + QLatin1Char('*');
    if (m_list == QLatin1String("FZG")) {
        // The statement carries neither the owner nor the inaktiv condition of the initial list,
        // so plates are looked up across all vehicles. A lone "*" becomes the pattern "***".
        out->source = QStringLiteral(" from FZG where kennzeichen like ?");
        out->params = {pattern};
        QuickSearch::narrowByIndex(QStringLiteral("FZG"), text, out);
        return true;
    }
    if (m_list == QLatin1String("ART") || m_list == QLatin1String("ART1")) {
        out->source = QStringLiteral(" from ART where bezeichnung like ?");
        out->params = {pattern};
        QuickSearch::narrowByIndex(QStringLiteral("ART"), text, out);
        return true;
    }
    if (!isCustomerList()) {
        out->source = QStringLiteral(" from ") + layoutTable();
        return true;
    }
    // Tried before the name search: "100123" looks up that one number, while "99" is not a
    // customer number and goes on as a text to be found in the names.
    qint64 number = 0;
    if (customerNumber(text, &number)) {
        // A number finds the customer whatever its role and blocking.
        out->source = QStringLiteral(" from KUN where nr=?");
        out->params = {number};
        return true;
    }
    // For customer lists "*" brings back the initial list, with its role and blocking conditions
    // and its order.
    if (text == QLatin1String("*"))
        return initialSource(out);
    // The role has to match the one initialSource() uses for the same list, or typing would bring
    // up customers the initial list doesn't offer. KUN and KUN1 share the last case.
    const QString role = m_list == QLatin1String("KUNS")   ? RoleHaulier
                         : m_list == QLatin1String("KUNA") ? RoleClient
                                                           : RoleCustomer;
    out->source = QStringLiteral(" from KUN where gesperrt=0 and ") + role +
                  QStringLiteral(" and (name1 like ? or name2 like ?)");
    // Values bind in the order of the question marks, so name1 and name2 each need their own copy
    // of the pattern.
    out->params = {pattern, pattern};
    QuickSearch::narrowByIndex(QStringLiteral("KUN"), text, out);
    out->orderBy = QStringLiteral("name1 ASC");
    return true;
}

QString SelectionRules::answerFor(const QVariantList& row) const
{
    // The caller reads the answer by field position, so empty values still keep their separators.
    // For values a, b, c, d an ART row gives "a;b;c;d". The positions refer to the list's columns,
    // so a changed column order in the layout changes the answer.
    const QString sep = QStringLiteral(";");
    if (isCustomerList() || m_list == QLatin1String("BAU"))
        return value(row, 1) + sep + value(row, 2);
    // Starts at the second column and ends with a separator: columns 2 to 5 holding a, b, c, d
    // give "a;b;c;d;".
    if (m_list == QLatin1String("FZG"))
        return value(row, 2) + sep + value(row, 3) + sep + value(row, 4) + sep + value(row, 5) + sep;
    if (m_list == QLatin1String("ART") || m_list == QLatin1String("ART1"))
        return value(row, 1) + sep + value(row, 2) + sep + value(row, 3) + sep + value(row, 4);
    // The second field ends with a comma and a blank, as in "12;Text, ".
    if (m_list == QLatin1String("ABS") || m_list == QLatin1String("LIA"))
        return value(row, 1) + sep + value(row, 2) + QStringLiteral(", ");
    if (m_list == QLatin1String("KON"))
        return value(row, 1) + sep + value(row, 3) + QLatin1Char(' ') + value(row, 4);
    return {};
}

void SelectionRules::takeOver(const QVariantList& row)
{
    // An empty context together with an answer marks a taken row; back() empties both, and
    // requestNew() leaves a context without an answer.
    m_callerContext.clear();
    m_answer = answerFor(row);
    m_closed = true;
}

void SelectionRules::back()
{
    m_answer.clear();
    m_callerContext.clear();
    m_closed = true;
}

void SelectionRules::requestNew()
{
    m_answer.clear();
    // Appended rather than replaced, so the caller still finds its own state in front: "WIEGEN;0;"
    // becomes "WIEGEN;0;KUN;".
    m_callerContext += QStringLiteral("KUN;");
    m_closed = true;
}

} // namespace pondra
