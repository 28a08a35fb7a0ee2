/*
 * Cuts fields and leading numbers out of text. The integer readers all build on leadingNumber and
 * differ in what they do with a value beyond their range: one returns nothing, the others clamp.
 */
#include "TextRules.h"

#include "CheckedNumber.h"

#include <limits>

namespace pondra {

QString NthField(const QString& text, QChar sep, int n)
{
    if (n < 1)
        return {};
    // For field 2 of "a;b;c" start moves to 2 and the next separator is at 3, which gives "b".
    int start = 0;
    for (int i = 1; i < n; ++i) {
        const int at = text.indexOf(sep, start);
        if (at < 0)
            return {};
        start = at + 1;
    }
    const int end = text.indexOf(sep, start);
    return end < 0 ? text.mid(start) : text.mid(start, end - start);
}

double leadingNumber(const QString& text)
{
    int i = 0;
    const int len = text.size();
    while (i < len && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    const int begin = i;
    if (i < len && (text[i] == u'-' || text[i] == u'+'))
        ++i;
    bool digits = false;
    // isDigit also accepts digits of other scripts; the limit of 128 leaves only 0 to 9.
    while (i < len && text[i].isDigit() && text[i].unicode() < 128) {
        ++i;
        digits = true;
    }
    if (i < len && text[i] == u'.') {
        int j = i + 1;
        while (j < len && text[j].isDigit() && text[j].unicode() < 128) {
            ++j;
            digits = true;
        }
        i = j;
    }
    // A lone sign or point has no digit and counts as 0, while "-.5 kg" gives -0.5. An exponent is
    // not read, so "1e5" gives 1.
    if (!digits)
        return 0.0;
    bool ok = false;
    const double v = text.mid(begin, i - begin).toDouble(&ok);
    return ok ? v : 0.0;
}

std::optional<qint64> leadingInt64(const QString& text)
{
    return db::checkedInteger(leadingNumber(text), db::Rounding::TowardZero);
}

qint32 leadingInt32(const QString& text)
{
    const double v = leadingNumber(text);
    // Compared before the cast, because casting a double outside the target range is undefined in
    // C++.
    if (v >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (v <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint32(v);
}

qint16 leadingInt16(const QString& text)
{
    const qint32 v = leadingInt32(text);
    if (v > std::numeric_limits<qint16>::max())
        return std::numeric_limits<qint16>::max();
    if (v < std::numeric_limits<qint16>::min())
        return std::numeric_limits<qint16>::min();
    return qint16(v);
}

} // namespace pondra
