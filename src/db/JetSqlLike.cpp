// Jet's "like" matcher, used by the SQLite backend (the server has the same
// rules as SQL functions, see PgDialect.cpp).
#include "JetSql.h"

#include <QList>
#include <QPair>

namespace pondra::db {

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
