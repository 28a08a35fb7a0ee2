// Jet's rules for values: date literals, Val() and the "like" matcher, used
// by the translation and the SQLite backend (the server has the same rules
// as SQL functions, see PgDialect.cpp).
#include "JetSql.h"

#include <QDate>
#include <QList>
#include <QPair>

namespace pondra::db {

QString jetDateToIso(const QString& literal)
{
    QString s = literal.trimmed();
    QString datePart = s;
    QString timePart;
    const int blank = s.indexOf(u' ');
    if (blank >= 0 && !s.left(blank).contains(u':')) {
        datePart = s.left(blank);
        timePart = s.mid(blank + 1).trimmed();
    } else if (s.contains(u':')) {
        datePart.clear();
        timePart = s;
    }
    QString out;
    if (!datePart.isEmpty()) {
        QDate d;
        const QStringList p = datePart.split(u'/');
        if (p.size() == 3)
            d = QDate(p[2].toInt(), p[0].toInt(), p[1].toInt());
        else
            d = QDate::fromString(datePart, Qt::ISODate);
        if (!d.isValid())
            return {};
        out = d.toString(Qt::ISODate);
    }
    if (!timePart.isEmpty()) {
        bool pm = false;
        bool am = false;
        QString tp = timePart.toUpper();
        if (tp.endsWith(QLatin1String("PM")) || tp.endsWith(QLatin1String("AM"))) {
            pm = tp.endsWith(QLatin1String("PM"));
            am = !pm;
            tp = tp.left(tp.size() - 2).trimmed();
        }
        const QStringList p = tp.split(u':');
        if (p.size() < 2 || p.size() > 3)
            return {};
        int h = p[0].toInt();
        if (pm && h < 12)
            h += 12;
        if (am && h == 12)
            h = 0;
        const QTime t(h, p[1].toInt(), p.size() == 3 ? p[2].toInt() : 0);
        if (!t.isValid())
            return {};
        if (!out.isEmpty())
            out += u' ';
        out += t.toString(QStringLiteral("HH:mm:ss"));
    }
    return out;
}

double jetVal(const QString& text)
{
    QString num;
    bool seenDigit = false;
    bool seenPoint = false;
    int i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && (text.at(i) == u' ' || text.at(i) == u'\t' || text.at(i) == u'\n'
                                   || text.at(i) == u'\r'))
            ++i;
    };
    skipBlanks();
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+'))
        num += text.at(i++);
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r')
            continue;
        if (c.isDigit() && c.unicode() < 128) {
            num += c;
            seenDigit = true;
        } else if (c == u'.' && !seenPoint) {
            num += c;
            seenPoint = true;
        } else if ((c == u'e' || c == u'E' || c == u'd' || c == u'D') && seenDigit) {
            QString exp = QStringLiteral("e");
            int j = i + 1;
            if (j < text.size() && (text.at(j) == u'-' || text.at(j) == u'+'))
                exp += text.at(j++);
            int digits = 0;
            while (j < text.size() && text.at(j).isDigit() && text.at(j).unicode() < 128) {
                exp += text.at(j++);
                ++digits;
            }
            if (digits > 0)
                num += exp;
            break;
        } else {
            break;
        }
    }
    if (!seenDigit)
        return 0.0;
    return num.toDouble();
}

// ---- like -----------------------------------------------------------------

namespace {

struct LikeElem
{
    enum Kind { Star, Any, Digit, Char, Set } kind = Char;
    QChar ch;
    QList<QPair<QChar, QChar>> ranges;
    bool negate = false;
};

// Jet's pattern rules, one element per position of the text:
//   "*" any run, "?" any character, "#" a digit, "[..]" one character of a
//   group ("[!..]" none of it, "a-z" a range, "-" first or last stands for itself).
// Every pattern a user can type is accepted and answered:
//   - a "[" without a later "]" stands for itself ("[a-" finds "[a-");
//   - "]" outside a group stands for itself;
//   - "[]" is the empty group and matches nothing, i.e. is skipped, so "[]a]"
//     is "a]" (a "]" cannot be a member of a group);
//   - "[!]" is a literal "!" (the way to search for one).
// Compiling walks the pattern once; the index only moves forward.
LikeElem compileGroup(const QString& p, int open, int close)
{
    LikeElem e;
    e.kind = LikeElem::Set;
    int k = open + 1;
    if (close - k == 1 && p.at(k) == u'!') { // "[!]"
        e.ranges.append({p.at(k), p.at(k)});
        return e;
    }
    if (k < close && p.at(k) == u'!') {
        e.negate = true;
        ++k;
    }
    for (; k < close; ++k) {
        if (k + 2 < close && p.at(k + 1) == u'-') {
            e.ranges.append({p.at(k), p.at(k + 2)});
            k += 2;
        } else {
            e.ranges.append({p.at(k), p.at(k)});
        }
    }
    return e;
}

QList<LikeElem> compileLike(const QString& pattern)
{
    const QString p = pattern.toCaseFolded();
    QList<LikeElem> out;
    out.reserve(p.size());
    // Searching for a "]" only before the last one keeps a run of "[" linear.
    const qsizetype lastClose = p.lastIndexOf(u']');
    for (int i = 0; i < p.size(); ++i) {
        const QChar c = p.at(i);
        if (c == u'[' && i < lastClose) {
            const qsizetype close = p.indexOf(u']', i + 1);
            if (close > i + 1) {
                out.append(compileGroup(p, i, int(close)));
                i = int(close);
                continue;
            }
            if (close == i + 1) { // "[]"
                i = int(close);
                continue;
            }
        }
        LikeElem e;
        if (c == u'*') {
            if (!out.isEmpty() && out.last().kind == LikeElem::Star)
                continue;
            e.kind = LikeElem::Star;
        } else if (c == u'?') {
            e.kind = LikeElem::Any;
        } else if (c == u'#') {
            e.kind = LikeElem::Digit;
        } else {
            e.ch = c;
        }
        out.append(e);
    }
    return out;
}

bool elemMatches(const LikeElem& e, QChar c)
{
    switch (e.kind) {
    case LikeElem::Any:
        return true;
    case LikeElem::Digit:
        return c.isDigit();
    case LikeElem::Char:
        return e.ch == c;
    case LikeElem::Set: {
        bool in = false;
        for (const auto& r : e.ranges) {
            if (c >= r.first && c <= r.second) {
                in = true;
                break;
            }
        }
        return in != e.negate;
    }
    case LikeElem::Star:
        break;
    }
    return false;
}

// Greedy match with back-tracking to the last star only: every element but
// the star consumes exactly one character, so an earlier star never needs to
// be revisited. At most text length times pattern length steps, never
// exponential ("*a*a*a*...b" is linear).
bool matchCompiled(const QList<LikeElem>& pat, const QString& text)
{
    qsizetype fixed = 0;
    for (const LikeElem& e : pat)
        fixed += e.kind == LikeElem::Star ? 0 : 1;
    if (fixed > text.size())
        return false;
    int p = 0;
    int t = 0;
    int starP = -1;
    int starT = 0;
    while (t < text.size()) {
        if (p < pat.size() && pat.at(p).kind == LikeElem::Star) {
            starP = p++;
            starT = t;
        } else if (p < pat.size() && elemMatches(pat.at(p), text.at(t))) {
            ++p;
            ++t;
        } else if (starP >= 0) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat.at(p).kind == LikeElem::Star)
        ++p;
    return p == pat.size();
}

} // namespace

bool jetLikeMatch(const QString& pattern, const QString& text)
{
    return matchCompiled(compileLike(pattern), text.toCaseFolded());
}

// Used by the SQLite function, which keeps the compiled pattern per statement.
struct JetLikePattern
{
    QList<LikeElem> elems;
};

JetLikePattern* jetLikeCompile(const QString& pattern)
{
    return new JetLikePattern{compileLike(pattern)};
}

void jetLikeFree(void* p)
{
    delete static_cast<JetLikePattern*>(p);
}

bool jetLikeMatchCompiled(const JetLikePattern* p, const QString& foldedText)
{
    return matchCompiled(p->elems, foldedText);
}

} // namespace pondra::db
