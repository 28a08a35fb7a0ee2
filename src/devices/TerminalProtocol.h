#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>

namespace pondra {

// The server's number rule: the leading decimal number of a text (blanks
// ignored, "." as decimal point, 0 when there is none), rounded to a whole
// number with halves going to the even neighbour. False when the result does
// not fit a signed 32-bit number; *out is then untouched.
bool serverNumber(const QString& text, qint32* out);
// The same for a year: it must fit a signed 16-bit number.
bool serverYear(const QString& text, qint32* out);

// One line of the weighing terminal taken apart by dialect (1 or 2; any other
// dialect interprets nothing). The line is the text before the LF; a CR
// before it is still part of it.
struct TerminalLine
{
    enum Kind { Other, Weight, Storage };
    Kind kind = Other;
    bool valid = true;   // false: a number was out of range; nothing to use
    // Storage only: alibi number and weight hold a number, date and time are
    // a real date and time. A record without them is booked nowhere.
    bool readable = true;
    qint32 weight = 0;
    qint32 alibi = 0;
    QString dateText;    // day.month.year as the terminal gave it, e.g. 05.03.2024
    QString timeText;    // hours:minutes:seconds
    QDate date;          // storage: the date of dateText, invalid when unreadable
    QTime time;          // storage: the time of timeText, invalid when unreadable

    // A storage record that may be booked: the one check of the office and
    // the server alike.
    bool usableStorage() const { return kind == Storage && valid && readable; }
};

TerminalLine parseTerminalLine(const QString& line, int dialect);

// The dialect a TerminalType speaks: 0 and 1 dialect 1 (the office's reading;
// the server reads 0 as "none" unless the office works through it), 2 dialect
// 2, anything else none (0).
int officeDialect(int terminalType);

// Poll and storage request of a dialect; empty for dialects other than 1 and 2.
QString pollRequest(int dialect);
QString storageRequest(int dialect);

// Day.month.year text and hours:minutes:seconds text of a storage record.
QDate transferDate(const QString& dateText);
QTime transferTime(const QString& timeText);

// A terminal line for messages and logs: CR, LF and other control
// characters made visible ("<CR>"), so a damaged line can be read.
QString visibleLine(const QString& line);

// Card id from a reader telegram: the telegram up to its first TAB must hold
// "FC"; facility number (after "FC") and card number (after "ID") joined by
// ";" in decimal, e.g. STX "FC12ID3456" CR gives "12;3456".
struct CardTelegram
{
    bool isCard = false; // the telegram carries "FC"
    bool valid = true;   // false: a number was out of range
    QString head;        // the telegram up to its first TAB
    QString cardId;
};

CardTelegram parseCardTelegram(const QString& telegram);

} // namespace pondra
