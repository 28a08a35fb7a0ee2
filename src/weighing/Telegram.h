#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

namespace pondra {

// What the weighing terminal reported on one line.
enum class TelegramKind {
    Ignored, // terminal type without a known dialect: the live weight stays untouched
    Other,   // a known dialect, but neither weight nor storage answer: weight 0
    Weight,  // live weight answer ("G,..." / "..,GS,..")
    Storage, // storage record with alibi number, date and time ("A,..." / "P;...")
};

// One evaluated terminal line. Date and time are set for storage records only.
struct Telegram
{
    TelegramKind kind = TelegramKind::Ignored;
    qint32 weight = 0;
    qint32 alibi = 0;
    QString dateText; // in the workstation's short date format
    QDate date;       // the same date; invalid when the terminal sent no usable date
    QString timeText; // hh:mm:ss
    QTime time;       // invalid when the terminal sent no usable time
    // Storage: the record passed the one check of office and server (alibi
    // and weight are numbers, date and time real); only such a record is booked.
    bool readable = false;

    bool isStorage() const { return kind == TelegramKind::Storage; }
};

// How lines are read on this workstation.
struct TelegramContext
{
    int terminalType = 1; // 0 and 1 dialect 1, 2 dialect 2, other: nothing is read
    QString shortDateFormat = QStringLiteral("dd.MM.yyyy");
    QString dateSeparator = QStringLiteral(".");
    bool useWorkstationClock = false; // company bit 0x8000: date and time from now
    QDateTime now;                    // the workstation clock when that bit is set
};

// Cuts weights, alibi numbers, dates and times out of the terminal's lines.
class TelegramParser
{
public:
    // Evaluates one line (the text before its LF; a CR before the LF may stay).
    static Telegram parseLine(const QString& line, const TelegramContext& context);

    // A "day.month.year" text rewritten in a short date format: the format is
    // split at the separator and each field becomes the day ("dd", "d"), the
    // month ("MM", "M") or the year ("yyyy", "yy") of the text.
    static QString toShortDate(const QString& dayMonthYear, const QString& format, const QString& separator);

    // The date of a "day.month.year" text; invalid when it is none.
    static QDate dateOf(const QString& dayMonthYear);

    // The poll and the storage request of a terminal type as the office reads
    // it (0 and 1 the first dialect); empty for types without a dialect.
    static QString weightPoll(int terminalType);
    static QString storageRequest(int terminalType);
};

} // namespace pondra
