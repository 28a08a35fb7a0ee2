/*
 * Checks how one line from a weighing terminal becomes a Telegram with kind, weight, alibi number,
 * date and time, and which request texts belong to each terminal type. The terminal type in the
 * TelegramContext chooses the dialect a line is read in, and its date format and separator shape
 * the date text. With the workstation clock switched on, date and time of a storage answer come
 * from the context instead of the line. Each test function reads its cases from the _data function
 * of the same name, and no case depends on another.
 */
#include "Telegram.h"

#include <QTest>

using namespace pondra;

// Lets the enum be a column type in the data table. It has to stand outside the namespace and
// before the first addColumn<TelegramKind>().
Q_DECLARE_METATYPE(pondra::TelegramKind)

class TestTelegram : public QObject
{
    Q_OBJECT

private slots:
    void parseLine_data();
    void parseLine();
    void shortDate_data();
    void shortDate();
    void workstationClock_data();
    void workstationClock();
    void requests_data();
    void requests();
};

// Types 0 and 1 are given the dialect with commas, type 2 the one with ST, US and P lines; types 3
// and -1 have none. Each row has to fill all nine columns in the order they are declared.
void TestTelegram::parseLine_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("line");
    QTest::addColumn<TelegramKind>("kind");
    QTest::addColumn<int>("weight");
    QTest::addColumn<int>("alibi");
    QTest::addColumn<QString>("dateText");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("timeText");

    const QString de = QStringLiteral("dd.MM.yyyy");
    const QString iso = QStringLiteral("yyyy-MM-dd");
    const QDate march5(2024, 3, 5);
    using K = TelegramKind;

    // The carriage return at the end is optional: rows with and without it give the same kind of
    // result.
    QTest::newRow("d1 weight") << 1 << de << "G,1234\r" << K::Weight << 1234 << 0 << "" << QDate() << "";
    QTest::newRow("d1 weight, blanks")
        << 1 << de << "G,   815" << K::Weight << 815 << 0 << "" << QDate() << "";
    // Zero is a weight like any other. Only the kind tells it apart from a line without a weight.
    QTest::newRow("d1 weight 0") << 1 << de << "G,0\r" << K::Weight << 0 << 0 << "" << QDate() << "";
    QTest::newRow("d0 weight") << 0 << de << "G,77" << K::Weight << 77 << 0 << "" << QDate() << "";
    // The alibi number comes before the weight: 17, then 1234. The date is day, month, year, and
    // the two-digit year is completed, so 05/03/24 becomes 5 March 2024.
    QTest::newRow("d1 storage") << 1 << de << "A,17,1234,05/03/24,10:15:30\r" << K::Storage << 1234 << 17
                                << "05.03.2024" << march5 << "10:15:30";
    QTest::newRow("d1 storage iso") << 1 << iso << "A,17,1234,05/03/24,10:15:30\r" << K::Storage << 1234 << 17
                                    << "2024-03-05" << march5 << "10:15:30";
    // Only the first eight characters of the time field count: "23:59:58.25 x" becomes 23:59:58.
    QTest::newRow("d1 time cut to 8") << 1 << de << "A,18,500,31/12/23,23:59:58.25 x" << K::Storage << 500
                                      << 18 << "31.12.2023" << QDate(2023, 12, 31) << "23:59:58";
    // A year that already has four digits is not completed a second time.
    QTest::newRow("d1 four-digit year") << 1 << de << "A,17,1234,05/03/2024,10:15:30" << K::Storage << 1234
                                        << 17 << "05.03.2024" << march5 << "10:15:30";
    QTest::newRow("d1 storage weight 0") << 1 << de << "A,19,0,05/03/24,10:15:30" << K::Storage << 0 << 19
                                         << "05.03.2024" << march5 << "10:15:30";
    // An unknown first letter gives Other with everything else at zero or empty, even though a
    // number follows it.
    QTest::newRow("d1 other line") << 1 << de << "E,12" << K::Other << 0 << 0 << "" << QDate() << "";
    QTest::newRow("d1 empty line") << 1 << de << "\r" << K::Other << 0 << 0 << "" << QDate() << "";
    // The dialects do not mix: a type 2 line sent to type 1 is Other, and the reverse case follows
    // further down.
    QTest::newRow("d1 ignores d2 weight")
        << 1 << de << "ST,GS,   12.340kg" << K::Other << 0 << 0 << "" << QDate() << "";
    // The dot is dropped, not read as a decimal point: 12.340 becomes 12340.
    QTest::newRow("d2 weight") << 2 << de << "ST,GS,   12.340kg\r" << K::Weight << 12340 << 0 << "" << QDate()
                               << "";
    QTest::newRow("d2 weight 1.234") << 2 << de << "ST,GS,    1.234kg" << K::Weight << 1234 << 0 << ""
                                     << QDate() << "";
    // A US line is a Weight just like an ST line, so the kind does not tell the two apart.
    QTest::newRow("d2 motion") << 2 << de << "US,GS,    1.000kg" << K::Weight << 1000 << 0 << "" << QDate()
                               << "";
    // This dialect sends no seconds, so 10:15 is completed to 10:15:00.
    QTest::newRow("d2 storage") << 2 << de << "P;17;12.340;05/03/24;10:15\r" << K::Storage << 12340 << 17
                                << "05.03.2024" << march5 << "10:15:00";
    QTest::newRow("d2 storage iso") << 2 << iso << "P;17;12.340;05/03/24;10:15" << K::Storage << 12340 << 17
                                    << "2024-03-05" << march5 << "10:15:00";
    // The dots of a dotted date go with the others: no usable date is left,
    // and the text is passed on unconverted.
    QTest::newRow("d2 dotted date") << 2 << de << "P;17;12.340;05.03.24;10:15" << K::Storage << 12340 << 17
                                    << "0503242000" << QDate() << "10:15:00";
    QTest::newRow("d2 ignores d1 weight") << 2 << de << "G,1234" << K::Other << 0 << 0 << "" << QDate() << "";
    // Ignored is about the terminal type, Other about the line: the same text is a Weight for type
    // 1.
    QTest::newRow("type 3 ignored") << 3 << de << "G,1234" << K::Ignored << 0 << 0 << "" << QDate() << "";
    QTest::newRow("type -1 ignored") << -1 << de << "A,17,1234,05/03/24,10:15:30" << K::Ignored << 0 << 0
                                     << "" << QDate() << "";
}

void TestTelegram::parseLine()
{
    QFETCH(int, type);
    QFETCH(QString, format);
    QFETCH(QString, line);

    TelegramContext context;
    context.terminalType = type;
    context.shortDateFormat = format;
    // Tells apart only the two formats used in the table. A row with a slash format would need a
    // further case here.
    context.dateSeparator = format.contains(u'-') ? QStringLiteral("-") : QStringLiteral(".");
    const Telegram t = TelegramParser::parseLine(line, context);

    // QTEST fetches the expected value from the column named in its second argument, so the
    // expected columns need no QFETCH.
    QTEST(t.kind, "kind");
    // The cast matches the int column, as QTEST compares values of the same type.
    QTEST(int(t.weight), "weight");
    QTEST(int(t.alibi), "alibi");
    QTEST(t.dateText, "dateText");
    QTEST(t.date, "date");
    QTEST(t.timeText, "timeText");
    // The time is valid exactly when there is a time text. This holds for the dotted date row too,
    // where the date is invalid but the time is usable.
    QCOMPARE(t.time.isValid(), !t.timeText.isEmpty());
}

// The input has the form dd.MM.yyyy in every row. What varies is the order, the length of the
// parts and the separator of the result.
void TestTelegram::shortDate_data()
{
    QTest::addColumn<QString>("dayMonthYear");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("expected");

    QTest::newRow("german") << "05.03.2024"
                            << "dd.MM.yyyy"
                            << "."
                            << "05.03.2024";
    // "yy" keeps the last two digits: 2024 becomes 24.
    QTest::newRow("german short year") << "05.03.2024"
                                       << "dd.MM.yy"
                                       << "."
                                       << "05.03.24";
    QTest::newRow("iso") << "05.03.2024"
                         << "yyyy-MM-dd"
                         << "-"
                         << "2024-03-05";
    // A single d or M drops the leading zero, so 05 becomes 5. The last row shows that 25 and 11
    // keep both digits.
    QTest::newRow("no leading zeros") << "05.03.2024"
                                      << "d/M/yy"
                                      << "/"
                                      << "5/3/24";
    QTest::newRow("month first") << "05.03.2024"
                                 << "M/d/yyyy"
                                 << "/"
                                 << "3/5/2024";
    QTest::newRow("two-digit day kept") << "25.11.2031"
                                        << "d-M-yyyy"
                                        << "-"
                                        << "25-11-2031";
}

void TestTelegram::shortDate()
{
    QFETCH(QString, dayMonthYear);
    QFETCH(QString, format);
    QFETCH(QString, separator);
    QTEST(TelegramParser::toShortDate(dayMonthYear, format, separator), "expected");
}

void TestTelegram::workstationClock_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("weight");
    QTest::addColumn<int>("alibi");

    QTest::newRow("dialect 1") << 1 << "A,17,1234,05/03/24,10:15:30\r" << 1234 << 17;
    QTest::newRow("dialect 2") << 2 << "P;21;2.500;05/03/24;10:15\r" << 2500 << 21;
}

void TestTelegram::workstationClock()
{
    QFETCH(int, type);
    QFETCH(QString, line);

    TelegramContext context;
    context.terminalType = type;
    context.shortDateFormat = QStringLiteral("yyyy-MM-dd");
    context.dateSeparator = QStringLiteral("-");
    context.useWorkstationClock = true;
    // Differs from the 05/03/24 in the lines in every part of date and time, so a value taken from
    // the wrong source shows up.
    context.now = QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58));

    const Telegram t = TelegramParser::parseLine(line, context);
    QCOMPARE(t.kind, TelegramKind::Storage);
    // The clock replaces only date and time; weight and alibi number still come from the line.
    QTEST(int(t.weight), "weight");
    QTEST(int(t.alibi), "alibi");
    QCOMPARE(t.dateText, QStringLiteral("2023-12-31"));
    QCOMPARE(t.date, QDate(2023, 12, 31));
    QCOMPARE(t.timeText, QStringLiteral("23:59:58"));
    QCOMPARE(t.time, QTime(23, 59, 58));

    // A weight answer carries no date, whatever the clock says.
    const Telegram w = TelegramParser::parseLine(type == 2 ? "ST,GS,    2.500kg" : "G,2500", context);
    // The same context is used again, with the workstation clock still on.
    QCOMPARE(w.kind, TelegramKind::Weight);
    QVERIFY(w.dateText.isEmpty());
}

void TestTelegram::requests_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("poll");
    QTest::addColumn<QString>("storage");

    QTest::newRow("0") << 0 << "G"
                       << "A";
    QTest::newRow("1") << 1 << "G"
                       << "A";
    // Type 2 requests carry their own line end, the single letters of types 0 and 1 do not.
    QTest::newRow("2") << 2 << "READ\r\n"
                       << "P\r\n";
    // An empty text means there is no request for this type.
    QTest::newRow("3") << 3 << ""
                       << "";
}

void TestTelegram::requests()
{
    QFETCH(int, type);
    QTEST(TelegramParser::weightPoll(type), "poll");
    QTEST(TelegramParser::storageRequest(type), "storage");
}

// Nothing here uses widgets, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestTelegram)
#include "tst_telegram.moc"
