/*
 * Gives a SQLite connection the Jet-style scalar functions, the LIKE matching and the text
 * collation that translated SQL relies on. registerJetFunctions() walks one table of names,
 * argument counts and callbacks; most callbacks are wrapped in nullIfAnyNull, so their bodies meet
 * only non-Null values. The bodies mostly read arguments through argText() and argNumber() and
 * answer through resultText() and resultNumber(), which keeps the conversions in one place.
 * Functions that read the clock are registered apart from the deterministic ones.
 */
#include "SqliteFunctions.h"

#include "CheckedNumber.h"
#include "JetSql.h"
#include "SearchTrigrams.h"

#include <QDateTime>
#include <QString>
#include <cmath>
#include <sqlite3.h>

namespace pondra::db {

// Defined in JetSql.cpp.
struct JetLikePattern;
JetLikePattern* jetLikeCompile(const QString& pattern);
void jetLikeFree(void* p);
bool jetLikeMatchCompiled(const JetLikePattern* p, const QString& foldedText);

namespace {

QString argText(sqlite3_value* v)
{
    // The text is fetched before the byte count, because this call may convert the value to UTF-8
    // and the count then belongs to the converted text.
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return QString::fromUtf8(p, sqlite3_value_bytes(v));
}

void resultText(sqlite3_context* ctx, const QString& s)
{
    const QByteArray u = s.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, which is needed because u is
    // destroyed when this function returns.
    sqlite3_result_text(ctx, u.constData(), int(u.size()), SQLITE_TRANSIENT);
}

using SqlFn = void (*)(sqlite3_context*, int, sqlite3_value**);

// Most functions give Null when any argument is Null; Body then sees only values.
template <SqlFn Body>
void nullIfAnyNull(sqlite3_context* c, int n, sqlite3_value** a)
{
    for (int i = 0; i < n; ++i) {
        if (sqlite3_value_type(a[i]) == SQLITE_NULL) {
            sqlite3_result_null(c);
            return;
        }
    }
    Body(c, n, a);
}

void resultNumber(sqlite3_context* ctx, double d)
{
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
        sqlite3_result_int64(ctx, sqlite3_int64(d));
    else
        sqlite3_result_double(ctx, d);
}

// Integers and reals are used directly, other values through jetVal() on their text. An integer
// beyond 2^53 can lose its last digits on the way to double.
double argNumber(sqlite3_value* v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return double(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
        return sqlite3_value_double(v);
    default:
        return jetVal(argText(v));
    }
}

// Folds a value for LIKE; ASCII text skips the general Unicode path.
void foldText(sqlite3_value* v, QString* out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(sqlite3_value_text(v));
    const int n = sqlite3_value_bytes(v);
    bool ascii = true;
    // UTF-8 uses bytes from 0x80 up for every character outside ASCII, so one such byte ends the
    // scan and sends the whole value through QString.
    for (int i = 0; i < n && ascii; ++i)
        ascii = p[i] < 0x80;
    if (!ascii) {
        *out = QString::fromUtf8(reinterpret_cast<const char*>(p), n).toCaseFolded();
        return;
    }
    // In ASCII one byte is one UTF-16 unit, so the output has exactly n characters and can be
    // filled in place. Resizing the caller's string lets likeFn() reuse its memory from row to
    // row.
    out->resize(n);
    QChar* d = out->data();
    for (int i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        d[i] = QChar(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
}

// SQLite turns X LIKE Y into like(Y, X), so the pattern is argument 0 and the text argument 1. The
// compiled pattern is kept as auxiliary data of argument 0, so a constant pattern need not be
// compiled again for each row. SQLite owns it from then on and frees it with jetLikeFree.
void likeFn(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    auto* pat = static_cast<JetLikePattern*>(sqlite3_get_auxdata(ctx, 0));
    if (!pat) {
        pat = jetLikeCompile(argText(argv[0]));
        sqlite3_set_auxdata(ctx, 0, pat, jetLikeFree);
        // Read back because sqlite3_set_auxdata() may discard the data at once; pat would then
        // point to freed memory.
        pat = static_cast<JetLikePattern*>(sqlite3_get_auxdata(ctx, 0));
        if (!pat) { // SQLite dropped it; compile for this call only
            JetLikePattern* once = jetLikeCompile(argText(argv[0]));
            QString folded;
            foldText(argv[1], &folded);
            sqlite3_result_int(ctx, jetLikeMatchCompiled(once, folded) ? 1 : 0);
            jetLikeFree(once);
            return;
        }
    }
    // Kept between calls to save allocations, and thread_local so that connections used on
    // different threads do not write to the same string.
    thread_local QString folded;
    foldText(argv[1], &folded);
    sqlite3_result_int(ctx, jetLikeMatchCompiled(pat, folded) ? 1 : 0);
}

// pondra_trigrams(value, ...): the search trigrams of the values as a JSON
// array (Null values have none), for the search index triggers.
void trigramsFn(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    QStringList values;
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) != SQLITE_NULL)
            values.append(argText(argv[i]));
    }
    const QByteArray json = searchTrigramsJson(values);
    sqlite3_result_text(ctx, json.constData(), int(json.size()), SQLITE_TRANSIENT);
}

void valFn(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    resultNumber(ctx, argNumber(argv[0]));
}

// Decides the condition of jet_iif. Text is trimmed and lowered first, so " Yes " is true; other
// text is true when jetVal() makes a nonzero number of it.
bool truthy(sqlite3_value* v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        return false;
    case SQLITE_INTEGER:
        return sqlite3_value_int64(v) != 0;
    case SQLITE_FLOAT:
        return sqlite3_value_double(v) != 0.0;
    default: {
        const QString t = argText(v).trimmed().toLower();
        return t == QLatin1String("true") || t == QLatin1String("yes") || jetVal(t) != 0.0;
    }
    }
}

// Registered without nullIfAnyNull: a Null condition has to choose the third argument, and a Null
// in the branch not taken must not make the result Null.
void iifFn(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    sqlite3_result_value(ctx, truthy(argv[0]) ? argv[1] : argv[2]);
}

// Null has to reach this function, since replacing it is the purpose. With one argument the
// replacement is an empty text; SQLITE_STATIC fits because the literal lives as long as the
// program.
void nzFn(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) != SQLITE_NULL)
        sqlite3_result_value(ctx, argv[0]);
    else if (argc > 1)
        sqlite3_result_value(ctx, argv[1]);
    else
        sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
}

// A negative length counts as 0 and gives an empty text; one beyond the end gives the whole text.
// rightFn() does the same from the other end.
void leftFn(sqlite3_context* c, int, sqlite3_value** a)
{
    resultText(c, argText(a[0]).left(qMax(0, sqlite3_value_int(a[1]))));
}

void rightFn(sqlite3_context* c, int, sqlite3_value** a)
{
    resultText(c, argText(a[0]).right(qMax(0, sqlite3_value_int(a[1]))));
}

void midFn(sqlite3_context* c, int n, sqlite3_value** a)
{
    // Positions count from 1 here and from 0 in QString: 'abcdef' with start 2 and length 3
    // becomes mid(1, 3), which is 'bcd'. A start below 1 is raised to 1, and a missing length
    // becomes -1, which QString reads as up to the end.
    const int start = qMax(1, sqlite3_value_int(a[1]));
    const int len = n > 2 ? qMax(0, sqlite3_value_int(a[2])) : -1;
    resultText(c, argText(a[0]).mid(start - 1, len));
}

// Counts UTF-16 units, so a character outside the Basic Multilingual Plane counts as 2.
void lenFn(sqlite3_context* c, int, sqlite3_value** a)
{
    sqlite3_result_int(c, int(argText(a[0]).size()));
}

// Strips the space character only; tabs and line breaks stay, unlike with QString::trimmed().
// Comparing b with e keeps the two ends from crossing when the text is all blanks.
QString trimBlanks(const QString& s, bool left, bool right)
{
    int b = 0;
    int e = int(s.size());
    while (left && b < e && s.at(b) == u' ')
        ++b;
    while (right && e > b && s.at(e - 1) == u' ')
        --e;
    return s.mid(b, e - b);
}

QString upper(const QString& s) { return s.toUpper(); }
QString lower(const QString& s) { return s.toLower(); }
QString trimBoth(const QString& s) { return trimBlanks(s, true, true); }
QString trimLeft(const QString& s) { return trimBlanks(s, true, false); }
QString trimRight(const QString& s) { return trimBlanks(s, false, true); }

// One-argument text functions: the text of the argument mapped by Map.
template <QString (*Map)(const QString&)>
void textFn(sqlite3_context* c, int, sqlite3_value** a)
{
    resultText(c, Map(argText(a[0])));
}

QString numberText(sqlite3_value* v)
{
    if (sqlite3_value_type(v) == SQLITE_INTEGER)
        return QString::number(sqlite3_value_int64(v));
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 gives 0.3 and not
    // 0.30000000000000004.
    if (sqlite3_value_type(v) == SQLITE_FLOAT)
        return QString::number(sqlite3_value_double(v), 'g', 15);
    return argText(v);
}

void cstrFn(sqlite3_context* c, int, sqlite3_value** a)
{
    resultText(c, numberText(a[0]));
}

void clngFn(sqlite3_context* c, int, sqlite3_value** a)
{
    // half to even, as CLng; a Long holds 32 bits
    const std::optional<qint64> n = checkedInteger(argNumber(a[0]), Rounding::HalfToEven,
                                                   std::numeric_limits<qint32>::min(),
                                                   std::numeric_limits<qint32>::max());
    // No value means the number does not fit: 2.5 gives 2 and 3.5 gives 4, but 2147483648 is one
    // above the largest Long and makes the statement fail.
    if (!n) {
        const QByteArray msg = numericOverflow(QStringLiteral("CLng")).description.toUtf8();
        sqlite3_result_error(c, msg.constData(), int(msg.size()));
        return;
    }
    sqlite3_result_int64(c, *n);
}

void cdblFn(sqlite3_context* c, int, sqlite3_value** a)
{
    sqlite3_result_double(c, argNumber(a[0]));
}

// Rounds down for negative numbers too: -2.5 gives -3 here but -2 in fixFn(), which cuts towards
// zero.
void intFn(sqlite3_context* c, int, sqlite3_value** a)
{
    resultNumber(c, std::floor(argNumber(a[0])));
}

void fixFn(sqlite3_context* c, int, sqlite3_value** a)
{
    resultNumber(c, std::trunc(argNumber(a[0])));
}

// The layout is one that datePartFn() can take apart again: the date in the first 10 characters,
// the time from index 11.
void nowFn(sqlite3_context* c, int, sqlite3_value**)
{
    resultText(c, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

void dateFn(sqlite3_context* c, int, sqlite3_value**)
{
    resultText(c, QDate::currentDate().toString(Qt::ISODate));
}

void timeFn(sqlite3_context* c, int, sqlite3_value**)
{
    resultText(c, QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
}

// Part of a stored date: 0 year, 1 month, 2 day, 3 hour, 4 minute, 5 second.
void datePartFn(sqlite3_context* c, int, sqlite3_value** a)
{
    // One callback serves six SQL functions; the user data points to the number of the part
    // wanted.
    const int part = *static_cast<const int*>(sqlite3_user_data(c));
    const QString s = argText(a[0]).trimmed();
    QDate d;
    QTime t(0, 0);
    // In 2024-03-05 14:30:00 the fifth character is a dash, the first 10 characters are the date
    // and the 8 from index 11 the time; anything after the seconds is ignored. A date alone keeps
    // midnight. A time without seconds does not fit the format, so the result is Null.
    if (s.size() >= 10 && s.at(4) == u'-') {
        d = QDate::fromString(s.left(10), Qt::ISODate);
        if (s.size() > 11)
            t = QTime::fromString(s.mid(11, 8), QStringLiteral("HH:mm:ss"));
    } else if (s.contains(u':')) {
        // A time alone belongs to day zero of the Jet date scale, so its year is 1899.
        d = QDate(1899, 12, 30);
        t = QTime::fromString(s.left(8), QStringLiteral("HH:mm:ss"));
    }
    if (!d.isValid() || !t.isValid()) {
        sqlite3_result_null(c);
        return;
    }
    const int v[] = {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
    sqlite3_result_int(c, v[part]);
}

void instrFn(sqlite3_context* c, int n, sqlite3_value** a)
{
    // The optional start position comes first when there are three arguments, which shifts the
    // other two. indexOf() gives -1 for no match, and adding 1 makes that 0; 'hello' and 'L' give
    // index 2 and so the result 3.
    const int start = n == 3 ? qMax(1, sqlite3_value_int(a[0])) : 1;
    const QString hay = argText(a[n == 3 ? 1 : 0]);
    const QString needle = argText(a[n == 3 ? 2 : 1]);
    sqlite3_result_int(c, int(hay.indexOf(needle, start - 1, Qt::CaseInsensitive)) + 1);
}

// The sort key of a text: case folded, letters with diacritics as their base
// letter and "ß" as "ss" (the German dictionary order, which Dutch shares).
QString textOrderKey(const QString& text)
{
    QString key;
    key.reserve(text.size());
    // Form D splits a letter such as é into e and a combining mark, and the loop drops the mark.
    for (const QChar c : text.normalized(QString::NormalizationForm_D)) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        // These two, small and capital sharp s, do not decompose into other letters, so they are
        // spelt out.
        if (c == QChar(0x00DF) || c == QChar(0x1E9E))
            key += QStringLiteral("ss");
        else
            key += c.toCaseFolded();
    }
    return key;
}

// Case-insensitive order in which Schäfer comes before Schulz. Texts equal
// but for diacritics are ordered by their letters, so only texts equal but
// for case compare equal (as they always did).
int collate(void*, int n1, const void* p1, int n2, const void* p2)
{
    const auto* a = static_cast<const unsigned char*>(p1);
    const auto* b = static_cast<const unsigned char*>(p2);
    const int n = qMin(n1, n2);
    // Plain ASCII is settled byte by byte without building strings. Schäfer and Schulz agree up to
    // index 3, where ä has a byte above 0x7F; the remainders are then compared by key, and "afer"
    // comes before "ulz".
    for (int i = 0; i < n; ++i) {
        unsigned char x = a[i];
        unsigned char y = b[i];
        if (x >= 0x80 || y >= 0x80) {
            // Every byte before i was ASCII in both texts, so i starts a character in each and the
            // remainders decode correctly.
            const QString s1 = QString::fromUtf8(reinterpret_cast<const char*>(a + i), n1 - i);
            const QString s2 = QString::fromUtf8(reinterpret_cast<const char*>(b + i), n2 - i);
            const int byKey = textOrderKey(s1).compare(textOrderKey(s2));
            return byKey != 0 ? byKey : s1.compare(s2, Qt::CaseInsensitive);
        }
        if (x >= 'A' && x <= 'Z')
            x += 32;
        if (y >= 'A' && y <= 'Z')
            y += 32;
        if (x != y)
            return x < y ? -1 : 1;
    }
    // One text is the start of the other, or both are equal: the shorter one comes first.
    return n1 == n2 ? 0 : (n1 < n2 ? -1 : 1);
}

} // namespace

int registerJetFunctions(sqlite3* db)
{
    // The flag lets SQLite reuse a result for the same arguments and accept the function in an
    // index. The clock functions must go without it, because their answer changes.
    const int det = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    const int var = SQLITE_UTF8;
    // Static because SQLite keeps the pointers to these numbers as user data long after this
    // function has returned.
    static const int parts[] = {0, 1, 2, 3, 4, 5};
    struct Fn
    {
        const char* name;
        int args;
        int flags;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
        void* user;
    };
    // An argument count of -1 accepts any number, and a name listed with two counts is an
    // overload, as with jet_mid. Registering "like" with two arguments replaces SQLite's own LIKE
    // on this connection.
    const Fn fns[] = {
        {"like", 2, det, nullIfAnyNull<likeFn>, nullptr},
        {"jet_val", 1, det, nullIfAnyNull<valFn>, nullptr},
        {"pondra_trigrams", -1, det, trigramsFn, nullptr},
        {"jet_iif", 3, det, iifFn, nullptr},
        {"jet_nz", 1, det, nzFn, nullptr},
        {"jet_nz", 2, det, nzFn, nullptr},
        {"jet_left", 2, det, nullIfAnyNull<leftFn>, nullptr},
        {"jet_right", 2, det, nullIfAnyNull<rightFn>, nullptr},
        {"jet_mid", 2, det, nullIfAnyNull<midFn>, nullptr},
        {"jet_mid", 3, det, nullIfAnyNull<midFn>, nullptr},
        {"jet_len", 1, det, nullIfAnyNull<lenFn>, nullptr},
        {"jet_ucase", 1, det, nullIfAnyNull<textFn<upper>>, nullptr},
        {"jet_lcase", 1, det, nullIfAnyNull<textFn<lower>>, nullptr},
        {"jet_trim", 1, det, nullIfAnyNull<textFn<trimBoth>>, nullptr},
        {"jet_ltrim", 1, det, nullIfAnyNull<textFn<trimLeft>>, nullptr},
        {"jet_rtrim", 1, det, nullIfAnyNull<textFn<trimRight>>, nullptr},
        {"jet_cstr", 1, det, nullIfAnyNull<cstrFn>, nullptr},
        {"jet_clng", 1, det, nullIfAnyNull<clngFn>, nullptr},
        {"jet_cdbl", 1, det, nullIfAnyNull<cdblFn>, nullptr},
        {"jet_int", 1, det, nullIfAnyNull<intFn>, nullptr},
        {"jet_fix", 1, det, nullIfAnyNull<fixFn>, nullptr},
        {"jet_now", 0, var, nowFn, nullptr},
        {"jet_date", 0, var, dateFn, nullptr},
        {"jet_time", 0, var, timeFn, nullptr},
        {"jet_year", 1, det, nullIfAnyNull<datePartFn>, const_cast<int*>(&parts[0])},
        {"jet_month", 1, det, nullIfAnyNull<datePartFn>, const_cast<int*>(&parts[1])},
        {"jet_day", 1, det, nullIfAnyNull<datePartFn>, const_cast<int*>(&parts[2])},
        {"jet_hour", 1, det, nullIfAnyNull<datePartFn>, const_cast<int*>(&parts[3])},
        {"jet_minute", 1, det, nullIfAnyNull<datePartFn>, const_cast<int*>(&parts[4])},
        {"jet_second", 1, det, nullIfAnyNull<datePartFn>, const_cast<int*>(&parts[5])},
        {"jet_instr", 2, det, nullIfAnyNull<instrFn>, nullptr},
        {"jet_instr", 3, det, nullIfAnyNull<instrFn>, nullptr},
    };
    // Stops at the first failure and returns its code, which leaves the functions before it
    // registered.
    for (const Fn& f : fns) {
        const int rc = sqlite3_create_function_v2(db, f.name, f.args, f.flags, f.user, f.fn, nullptr,
                                                  nullptr, nullptr);
        if (rc != SQLITE_OK)
            return rc;
    }
    return sqlite3_create_collation_v2(db, kTextCollation, SQLITE_UTF8, nullptr, collate, nullptr);
}

} // namespace pondra::db
