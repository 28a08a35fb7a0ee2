#include "TerminalProtocol.h"

#include "TextRules.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace pondra {

namespace {

bool roundedInRange(const QString& text, double low, double high, qint32* out)
{
    // nearbyint rounds with the default mode: halves to the even neighbour.
    const double value = std::nearbyint(leadingNumber(text));
    if (!std::isfinite(value) || value < low || value > high)
        return false;
    *out = qint32(value);
    return true;
}

// Whether the text starts (after blanks) with a number; the number rule
// would read 0 from an empty or damaged field.
bool hasNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^[ \\t]*[-+]?\\.?[0-9]"));
    return number.match(text).hasMatch();
}

// Sets readable, date and time from the four fields of a storage record.
void checkStorage(TerminalLine* result, const QString& alibi, const QString& weight)
{
    result->date = transferDate(result->dateText);
    result->time = transferTime(result->timeText);
    result->readable = hasNumber(alibi) && hasNumber(weight) && result->date.isValid() && result->time.isValid();
}

// Date text from a terminal date "dd/mm/yy": the first six characters after
// "/" became ".", followed by the year; a year below 2000 gets 2000 added.
// (Adding 2000 to every year, as dialect 1 terminals were once read, made
// 4024 of a four-digit year.)
QString dateTextOf(const QString& field, bool* ok)
{
    QString date = field;
    date.replace(u'/', u'.');
    qint32 year = 0;
    *ok = serverYear(NthField(date, u'.', 3), &year);
    if (year < 2000)
        year += 2000;
    return date.left(6) + QString::number(year);
}

// Trailing CR (and blanks) of the last field of a line.
QString chopLineEnd(QString text)
{
    while (!text.isEmpty() && (text.back() == u'\r' || text.back() == u' '))
        text.chop(1);
    return text;
}

TerminalLine parseDialect1(const QString& line)
{
    TerminalLine result;
    if (line.startsWith(u'G')) {
        result.kind = TerminalLine::Weight;
        result.valid = serverNumber(QString(line).remove(QStringLiteral("G,")), &result.weight);
    } else if (line.startsWith(u'A')) {
        result.kind = TerminalLine::Storage;
        const QString rest = QString(line).remove(QStringLiteral("A,"));
        bool dateOk = false;
        result.valid = serverNumber(NthField(rest, u',', 1), &result.alibi)
            && serverNumber(NthField(rest, u',', 2), &result.weight);
        result.dateText = dateTextOf(NthField(rest, u',', 3), &dateOk);
        result.timeText = chopLineEnd(NthField(rest, u',', 4).left(8));
        result.valid = result.valid && dateOk;
        checkStorage(&result, NthField(rest, u',', 1), NthField(rest, u',', 2));
    }
    return result;
}

TerminalLine parseDialect2(const QString& line)
{
    TerminalLine result;
    if (line.mid(3, 2) == QStringLiteral("GS")) {
        result.kind = TerminalLine::Weight;
        result.valid = serverNumber(NthField(QString(line).remove(u'.'), u',', 3), &result.weight);
    } else if (line.startsWith(u'P')) {
        result.kind = TerminalLine::Storage;
        const QString rest = QString(line).remove(QStringLiteral("P;")).remove(u'.');
        bool dateOk = false;
        result.valid = serverNumber(NthField(rest, u';', 1), &result.alibi)
            && serverNumber(NthField(rest, u';', 2), &result.weight);
        result.dateText = dateTextOf(NthField(rest, u';', 3), &dateOk);
        // The terminal ends its lines with CR LF; the CR is not part of the time.
        result.timeText = chopLineEnd(NthField(rest, u';', 4)) + QStringLiteral(":00");
        result.valid = result.valid && dateOk;
        checkStorage(&result, NthField(rest, u';', 1), NthField(rest, u';', 2));
    }
    return result;
}

} // namespace

bool serverNumber(const QString& text, qint32* out)
{
    return roundedInRange(text, double(std::numeric_limits<qint32>::min()),
                          double(std::numeric_limits<qint32>::max()), out);
}

bool serverYear(const QString& text, qint32* out)
{
    return roundedInRange(text, -32768.0, 32767.0, out);
}

TerminalLine parseTerminalLine(const QString& line, int dialect)
{
    if (dialect == 1)
        return parseDialect1(line);
    if (dialect == 2)
        return parseDialect2(line);
    return {};
}

int officeDialect(int terminalType)
{
    if (terminalType == 0 || terminalType == 1)
        return 1;
    return terminalType == 2 ? 2 : 0;
}

QDate transferDate(const QString& dateText)
{
    return QDate::fromString(dateText, QStringLiteral("d.M.yyyy"));
}

QTime transferTime(const QString& timeText)
{
    return QTime::fromString(timeText, QStringLiteral("H:m:s"));
}

QString visibleLine(const QString& line)
{
    QString out;
    for (const QChar c : line) {
        if (c == u'\r')
            out += QStringLiteral("<CR>");
        else if (c == u'\n')
            out += QStringLiteral("<LF>");
        else if (c.unicode() < 32 || c.unicode() == 127)
            out += QStringLiteral("<%1>").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString pollRequest(int dialect)
{
    if (dialect == 1)
        return QStringLiteral("G");
    if (dialect == 2)
        return QStringLiteral("READ\r\n");
    return {};
}

QString storageRequest(int dialect)
{
    if (dialect == 1)
        return QStringLiteral("A");
    if (dialect == 2)
        return QStringLiteral("P\r\n");
    return {};
}

CardTelegram parseCardTelegram(const QString& telegram)
{
    CardTelegram result;
    result.head = telegram.section(u'\t', 0, 0);
    if (!result.head.contains(QStringLiteral("FC")))
        return result;
    result.isCard = true;
    QString s = result.head;
    s.remove(QChar(2));
    s.replace(QStringLiteral("ID"), QStringLiteral(";"));
    s.remove(QStringLiteral("FC")).remove(u'\t').remove(u'\r').remove(u'\n');
    qint32 facility = 0;
    qint32 card = 0;
    result.valid = serverNumber(NthField(s, u';', 1), &facility) && serverNumber(NthField(s, u';', 2), &card);
    if (result.valid)
        result.cardId = QString::number(facility) + u';' + QString::number(card);
    return result;
}

} // namespace pondra
