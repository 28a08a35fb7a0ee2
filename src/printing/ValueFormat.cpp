/*
 * Turns stored values into printed text, either plainly or by a classic number or date picture.
 * formatValue looks at the value's type first: dates and times have their picture translated into
 * Qt's notation, everything else is read as a number and laid out digit by digit. Where value and
 * picture do not fit together, the plain text is returned instead of an error. The functions keep
 * no state between calls.
 */
#include "ValueFormat.h"

#include "Platform.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>
#include <cmath>

namespace pondra {

namespace {

// One such letter anywhere in the picture is enough, so "0.00" is no date picture and a date under
// it prints in its plain form.
bool isDatePattern(const QString& pattern)
{
    static const QRegularExpression re(QStringLiteral("[dDmMyYhHnNsS]"));
    return re.match(pattern).hasMatch();
}

// VB date picture to a Qt one: mm after an hour is minutes.
QString qtDatePattern(const QString& pattern)
{
    QString out;
    // Decides whether "mm" means minutes. It survives colons, blanks, m and n and is cleared by
    // anything else: "dd.mm.yyyy hh:mm" becomes "dd.MM.yyyy HH:mm", and in "hh:mm:ss dd.mm" the
    // seconds clear it, so the last mm is the month again.
    bool afterHour = false;
    for (int i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i).toLower();
        int n = 1;
        while (i + n < pattern.size() && pattern.at(i + n).toLower() == c)
            ++n;
        const QString run = pattern.mid(i, n);
        if (c == u'd') {
            out += QString(qMin(n, 4), u'd');
        } else if (c == u'm') {
            // Three or more m are a month name even after an hour.
            out += afterHour && n <= 2 ? QString(n, u'm') : QString(qMin(n, 4), u'M');
        } else if (c == u'n') {
            out += QString(qMin(n, 2), u'm');
        } else if (c == u'y') {
            out += n >= 3 ? QStringLiteral("yyyy") : QStringLiteral("yy");
        } else if (c == u'h') {
            out += QString(qMin(n, 2), u'H');
            afterHour = true;
        } else if (c == u's') {
            out += QString(qMin(n, 2), u's');
        } else if (c.isLetter()) {
            // Quoted, because Qt would read some bare letters as format codes of its own.
            out += u'\'' + run + u'\'';
        } else {
            out += run;
        }
        if (c != u'h' && c != u':' && c != u' ' && c != u'm' && c != u'n')
            afterHour = false;
        i += n;
    }
    return out;
}

// True counts as -1, as in classic Basic. Text is tried with a decimal point first and then with a
// decimal comma, so "12,5" gives 12.5, while "1.234,5" becomes "1.234.5", fails and is reported as
// no number.
bool toNumber(const QVariant& value, double* out)
{
    if (value.isNull())
        return false;
    switch (value.typeId()) {
    case QMetaType::Bool: *out = value.toBool() ? -1 : 0; return true;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: *out = value.toDouble(); return true;
    default: break;
    }
    bool ok = false;
    QString t = value.toString().trimmed();
    *out = t.toDouble(&ok);
    if (!ok) {
        t.replace(u',', u'.');
        *out = t.toDouble(&ok);
    }
    return ok;
}

// The picture is cut into prefix, digit part and suffix. 1234.5 under "#,##0.00 t" has at least
// one integer digit, exactly two decimals, grouping and the suffix " t", which prints "1.234,50 t"
// in a German locale.
QString formatNumber(double number, const QString& pattern, const QLocale& locale)
{
    // Literal text before the first and after the last digit placeholder stays.
    int first = -1, last = -1;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'0' || c == u'#' || c == u'.' || c == u',') {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    // Without a digit placeholder the picture is pure text and is printed in place of the number.
    if (first < 0)
        return pattern;
    const QString prefix = pattern.left(first);
    const QString suffix = pattern.mid(last + 1);
    const QString core = pattern.mid(first, last - first + 1);
    const int point = core.indexOf(u'.');
    const QString intPart = point < 0 ? core : core.left(point);
    const QString decPart = point < 0 ? QString() : core.mid(point + 1);
    const bool grouping = intPart.contains(u',');
    const int minInt = int(intPart.count(u'0'));
    const int decimals = int(decPart.count(u'0') + decPart.count(u'#'));
    const int minDecimals = int(decPart.count(u'0'));

    const bool negative = number < 0;
    QString digits = QString::number(std::fabs(number), 'f', decimals);
    QString whole = digits, frac;
    if (decimals > 0) {
        whole = digits.section(u'.', 0, 0);
        frac = digits.section(u'.', 1, 1);
        // Zeros that stand only for "#" are dropped: 2.5 under "0.0#" is first "2.50" and then
        // "2.5".
        while (frac.size() > minDecimals && frac.endsWith(u'0'))
            frac.chop(1);
    }
    qsizetype zeros = 0; // leading zeros (a pattern compiled per value cost a tenth of a report)
    while (zeros < whole.size() && whole.at(zeros) == u'0')
        ++zeros;
    // Even the single zero of 0.5 goes, and the next loop restores as many as the picture demands:
    // "#.00" prints ".50", "0.00" prints "0.50", and 7 under "000" prints "007".
    whole.remove(0, zeros);
    while (whole.size() < minInt)
        whole.prepend(u'0');
    if (grouping) {
        const QString sep = locale.groupSeparator();
        // Working from the right keeps the positions still to come valid: 1234567 gets separators
        // at index 4 and then at 1.
        for (int i = int(whole.size()) - 3; i > 0; i -= 3)
            whole.insert(i, sep);
    }
    QString result = whole;
    // 5 under "0.##" has no decimals left and prints without a point; a picture that ends in the
    // point, such as "0.", keeps it.
    if (point >= 0 && (!frac.isEmpty() || decPart.isEmpty()))
        result += locale.decimalPoint() + frac;
    // This strips the zeros from frac itself, so the result must already contain the decimals.
    const bool zero = whole.isEmpty() && frac.remove(u'0').isEmpty();
    if (negative && !zero)
        result.prepend(u'-');
    return prefix + result + suffix;
}

} // namespace

QString shortDateText(const QDate& date)
{
    return displayDate(date);
}

QString plainValueText(const QVariant& value)
{
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime: return displayValue(value);
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("-1") : QStringLiteral("0");
    case QMetaType::Double:
    // 15 significant digits hide the binary rounding of a double: 0.1 + 0.2 prints as 0.3.
    case QMetaType::Float: return QString::number(value.toDouble(), 'g', 15);
    default: return value.toString();
    }
}

QString formatValue(const QVariant& value, const QString& pattern, const QLocale& locale)
{
    if (pattern.isEmpty())
        return plainValueText(value);
    const int type = value.typeId();
    // Dates must be picked out before toNumber, which would only see their text and fail.
    if (type == QMetaType::QDate || type == QMetaType::QTime || type == QMetaType::QDateTime) {
        if (!isDatePattern(pattern))
            return plainValueText(value);
        const QString qt = qtDatePattern(pattern);
        if (type == QMetaType::QDate)
            return value.toDate().toString(qt);
        if (type == QMetaType::QTime)
            return value.toTime().toString(qt);
        return value.toDateTime().toString(qt);
    }
    double number = 0;
    if (!toNumber(value, &number))
        return value.isNull() ? QString() : value.toString();
    return formatNumber(number, pattern, locale);
}

} // namespace pondra
