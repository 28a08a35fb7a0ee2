#include "Telegram.h"

#include "TerminalProtocol.h"
#include "TextRules.h"

#include <QStringList>

namespace pondra {

namespace {

QString dropLineEnd(QString line)
{
    // The terminal ends its lines with CR LF; only the LF is cut off by the
    // reader. A CR left at the end would otherwise land inside the time field
    // of a dialect-2 record ("10:15" CR ":00").
    while (line.endsWith(u'\r'))
        line.chop(1);
    return line;
}

// A storage record through the check the server applies too; date and time
// in the workstation's format, or from its clock (company bit 0x8000).
Telegram storageTelegram(const QString& line, int dialect, const TelegramContext& context)
{
    const TerminalLine checked = parseTerminalLine(line, dialect);
    Telegram t;
    t.kind = TelegramKind::Storage;
    t.readable = checked.usableStorage();
    t.alibi = checked.valid ? checked.alibi : 0;
    t.weight = checked.valid ? checked.weight : 0;
    QString dayMonthYear = checked.dateText;
    t.timeText = checked.timeText;
    t.time = checked.time;
    if (context.useWorkstationClock) {
        dayMonthYear = context.now.date().toString(QStringLiteral("dd.MM.yyyy"));
        t.timeText = context.now.time().toString(QStringLiteral("hh:mm:ss"));
        t.time = context.now.time();
    }
    t.date = TelegramParser::dateOf(dayMonthYear);
    // A text that is no date is passed on as it came rather than rearranged
    // into something that looks like one.
    t.dateText = t.date.isValid()
        ? TelegramParser::toShortDate(dayMonthYear, context.shortDateFormat, context.dateSeparator)
        : dayMonthYear;
    return t;
}

Telegram parseDialect1(const QString& line, const TelegramContext& context)
{
    Telegram t;
    if (line.startsWith(u'G')) {
        t.kind = TelegramKind::Weight;
        t.weight = leadingInt32(QString(line).remove(QStringLiteral("G,")));
    } else if (line.startsWith(u'A')) {
        t = storageTelegram(line, 1, context);
    } else {
        t.kind = TelegramKind::Other;
    }
    return t;
}

Telegram parseDialect2(const QString& line, const TelegramContext& context)
{
    Telegram t;
    if (line.mid(3, 2) == QLatin1String("GS")) {
        t.kind = TelegramKind::Weight;
        t.weight = leadingInt32(NthField(line, u',', 3).remove(u'.'));
    } else if (line.startsWith(u'P')) {
        t = storageTelegram(line, 2, context);
    } else {
        t.kind = TelegramKind::Other;
    }
    return t;
}

} // namespace

Telegram TelegramParser::parseLine(const QString& line, const TelegramContext& context)
{
    switch (context.terminalType) {
    case 0:
    case 1:
        return parseDialect1(dropLineEnd(line), context);
    case 2:
        return parseDialect2(dropLineEnd(line), context);
    default:
        return Telegram{};
    }
}

QString TelegramParser::toShortDate(const QString& dayMonthYear, const QString& format,
                                    const QString& separator)
{
    const int day = leadingInt32(NthField(dayMonthYear, u'.', 1));
    const int month = leadingInt32(NthField(dayMonthYear, u'.', 2));
    const QString year = NthField(dayMonthYear, u'.', 3);
    // An empty separator keeps the format as one token, because split would otherwise cut between
    // all its characters.
    const QStringList tokens = separator.isEmpty() ? QStringList{format} : format.split(separator);
    QStringList out;
    for (const QString& token : tokens) {
        const QString t = token.trimmed().toLower();
        // Tokens are compared in lower case, so "MM" and "mm" both mean the month. Two or more
        // letters pad with a zero: day 5 gives "05" for "dd" and "5" for "d". A token starting
        // with none of d, m or y is copied unchanged.
        if (t.startsWith(u'd'))
            out << (t.size() >= 2 ? QStringLiteral("%1").arg(day, 2, 10, QLatin1Char('0'))
                                  : QString::number(day));
        else if (t.startsWith(u'm'))
            out << (t.size() >= 2 ? QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0'))
                                  : QString::number(month));
        else if (t.startsWith(u'y'))
            out << (t.size() >= 3 ? year : year.right(2));
        else
            out << token;
    }
    return out.join(separator);
}

QDate TelegramParser::dateOf(const QString& dayMonthYear)
{
    const QString year = NthField(dayMonthYear, u'.', 3);
    // The year needs four characters and nothing may follow it in a fourth field.
    if (year.size() != 4 || NthField(dayMonthYear, u'.', 4).size() > 0)
        return {};
    bool okD = false, okM = false, okY = false;
    // toInt accepts no trailing text, unlike the leading-number rule in toShortDate, so a day of
    // "5x" makes the date invalid. QDate itself rejects days that do not exist, such as 31 in
    // February.
    const int d = NthField(dayMonthYear, u'.', 1).toInt(&okD);
    const int m = NthField(dayMonthYear, u'.', 2).toInt(&okM);
    const int y = year.toInt(&okY);
    if (!okD || !okM || !okY)
        return {};
    return QDate(y, m, d);
}

QString TelegramParser::weightPoll(int terminalType)
{
    return pollRequest(officeDialect(terminalType));
}

QString TelegramParser::storageRequest(int terminalType)
{
    return pondra::storageRequest(officeDialect(terminalType));
}

} // namespace pondra
