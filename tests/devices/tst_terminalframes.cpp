// The frames of every terminal family read through the shipped profiles, and
// the framer that cuts a byte stream into frames.
#include "TerminalProfile.h"
#include "Texts.h"

#include <QTest>

using namespace pondra;

namespace {

// A Toledo frame without STX and CR, its checksum over STX, the frame and CR.
QByteArray toledo(int code, int increment, int swbBits, const char* weight, const char* tare, int checksumDelta = 0)
{
    // The code for the step size goes into bits 3 and 4 of the first byte: 1, 2 and 5 become 1, 2
    // and 3. Another value gives 0, which the row "toledo increment code 0" needs as a bad status.
    const int incrementBits = increment == 1 ? 1 : increment == 2 ? 2 : increment == 5 ? 3 : 0;
    QByteArray f;
    // Bit 5 is set in all three status bytes, so they stay printable. Code 2 with increment 1
    // gives 0x20 | 0x08 | 0x02 = 0x2A, the '*' that starts the frames written by hand.
    f.append(char(0x20 | (incrementBits << 3) | code));
    f.append(char(0x20 | swbBits));
    f.append(char(0x20));
    // The callers pass six characters each for weight and tare; nothing is padded here. With the
    // three status bytes that makes 15 bytes, and the checksum becomes byte 16, at index 15.
    f.append(weight);
    f.append(tare);
    // STX and CR count in the checksum although the returned frame holds neither, so their values
    // are put in first.
    int sum = 0x02 + 0x0D;
    for (const char c : f)
        sum += uchar(c);
    // The low seven bits of the negated sum bring the total to a multiple of 128. A delta of 1
    // gives a frame that is right but for its checksum.
    f.append(char(((-sum) & 0x7F) + checksumDelta));
    return f;
}

// Bits of the second status byte, for the swbBits of toledo(). A clear bit has a meaning too:
// without Kg the rows expect lb, without Motion a stable weight. OutOfRange means overload alone
// and underload together with Negative.
constexpr int Net = 0x01, Negative = 0x02, OutOfRange = 0x04, Motion = 0x08, Kg = 0x10;

// Loads a profile with no installation folder, so the shipped one is read. The overrides come as
// one string, such as "Decimals=3;Unit=t", because a test row can hold that in a single column.
TerminalProfile profile(const QString& name, const QString& overrides = QString())
{
    QList<QPair<QString, QString>> list;
    // A pair is split at its first '=', so a value may contain further ones, but not a ';', which
    // ends the pair.
    for (const QString& o : overrides.split(u';', Qt::SkipEmptyParts))
        list.append({o.section(u'=', 0, 0), o.section(u'=', 1)});
    TerminalProfile p;
    QString error;
    // A profile that fails to load ends the whole program here: the tests that call this have
    // nothing to check without it, and QVERIFY does not fit a function that returns a value.
    if (!loadTerminalProfile(QString(), name, list, &p, &error))
        qFatal("profile %s: %s", qPrintable(name), qPrintable(error));
    return p;
}

// Turns the kind into a word, so that the rows can name it and a failed comparison prints
// something readable.
QString kindName(TerminalReading::Kind k)
{
    switch (k) {
    case TerminalReading::Kind::None: return QStringLiteral("none");
    case TerminalReading::Kind::Weight: return QStringLiteral("weight");
    case TerminalReading::Kind::Stored: return QStringLiteral("stored");
    case TerminalReading::Kind::Refused: return QStringLiteral("refused");
    case TerminalReading::Kind::Answer: return QStringLiteral("answer");
    case TerminalReading::Kind::Damaged: return QStringLiteral("damaged");
    }
    // Reached for a value that has no case above. The empty string matches no row, so a new kind
    // without a word here fails its test.
    return {};
}

// The reading's state words, in a fixed order.
QString flags(const TerminalReading& r)
{
    // The rows compare the joined text as a whole, so they must list the words in the order of
    // these lines: "stable net tare=1200 chk" passes, "net stable tare=1200 chk" does not.
    QStringList f;
    if (r.stable) f << QStringLiteral("stable");
    if (r.motion) f << QStringLiteral("motion");
    if (r.overload) f << QStringLiteral("over");
    if (r.underload) f << QStringLiteral("under");
    if (r.error) f << QStringLiteral("error");
    if (r.net) f << QStringLiteral("net");
    if (r.tare) f << QStringLiteral("tare=%1").arg(r.tareKilograms);
    if (r.checksumOk) f << QStringLiteral("chk");
    // Number or id alone is enough to show the word, so a reading that sets just one of them
    // cannot pass as one without a store entry.
    if (r.alibi != 0 || !r.alibiId.isEmpty()) f << QStringLiteral("alibi=%1/%2").arg(r.alibi).arg(r.alibiId);
    return f.join(u' ');
}

} // namespace

// QTest runs the private slots as tests, and a slot ending in _data supplies the rows for the slot
// of the same name. The first three slots test the parser on whole frames, the others the framer
// that supplies such frames from a stream. They share no state: every test loads its own profiles
// and makes its own framers.
class TstTerminalFrames : public QObject
{
    Q_OBJECT

private slots:
    void frames_data();
    void frames();
    void weighable();
    void framerSplitsAcrossFeeds();
    void framerDropsJunkBeforeStart();
    void framerWaitsForTheChecksumAfterTheEnd();
    void framerDropsAFrameThatNeverEnds_data();
    void framerDropsAFrameThatNeverEnds();
    void framerDropsAFrameCutByTheNextStart();
    void framerByteByByteEqualsAllAtOnce();
};

// A frame is written here as the framer hands it over, without start and end bytes. For Toledo the
// checksum, which follows the CR on the line, is still attached.
void TstTerminalFrames::frames_data()
{
    // The names and types of these columns must match the QFETCH lines in frames(), and their
    // order must match the values that the row lambda streams in.
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("overrides");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("kg");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<int>("why"); // the text the why starts with; 0: any (or none)

    const QString no;
    // Frames given as string literals are measured up to their first NUL. A frame that contains a
    // NUL has to come as a QByteArray with an explicit size, as in the row "stgs NUL".
    auto row = [](const char* name, const QString& p, const QString& o, const QByteArray& f, const char* kind,
                  qint64 kg, const char* shown, const char* unit, int dec, const char* fl, int why = 0) {
        QTest::newRow(name) << p << o << f << QString::fromLatin1(kind) << kg << QString::fromLatin1(shown)
                            << QString::fromLatin1(unit) << dec << QString::fromLatin1(fl) << why;
    };
    // A damaged frame must leave nothing half read: weight 0, no shown text, no unit, no decimals
    // and no flags, even if the fault sits behind a valid weight. Mind that the overrides come
    // last here, but third in row.
    auto bad = [&](const char* name, const QString& p, const QByteArray& f, int why = 0, const QString& o = {}) {
        row(name, p, o, f, "damaged", 0, "", "", 0, "", why);
    };
    const QString sma = QStringLiteral("sma");
    // s r n m f | weight(10) | unit(3)
    row("sma stable t", sma, no, "Z1G  " "    12.340" "t  ", "weight", 12340, "12.340", "t", 3, "stable");
    row("sma motion kg", sma, no, " 1GM " "     12340" "kg ", "weight", 12340, "12340", "kg", 0, "motion");
    // With an overload a blank weight field is a valid reading without a number. The same blanks
    // under a good status are damaged, see "sma blank weight when fine".
    row("sma overload without number", sma, no, "O1G  " "          " "kg ", "weight", 0, "", "kg", 0, "stable over");
    row("sma underload negative", sma, no, "U1G  " "    -0.500" "t  ", "weight", -500, "-0.500", "t", 3, "stable under");
    row("sma negative net", sma, no, " 2N  " "   -12.340" "t  ", "weight", -12340, "-12.340", "t", 3, "stable net");
    // The T in the third column says that the number shown is the tare. It comes back both as the
    // weight and as the tare; weighable() checks that it is not taken for a load.
    row("sma tare", sma, no, "T1T  " "      1200" "kg ", "weight", 1200, "1200", "kg", 0, "stable tare=1200");
    row("sma error state", sma, no, "E1G  " "          " "kg ", "weight", 0, "", "kg", 0, "stable error");
    row("sma initial zero not done", sma, no, "I1G  " "         0" "kg ", "weight", 0, "0", "kg", 0, "stable error");
    // 1000 lb are 453.59237 kg, rounded to 454.
    row("sma lb", sma, no, " 1G  " "      1000" "lb ", "weight", 454, "1000", "lb", 0, "stable");
    // 100000 lb are 45359.237 kg. This row needs the exact pound of 0.45359237 kg: a factor cut to
    // 0.4536 would give 45360.
    row("sma lb to the gram", sma, no, " 1G  " "    100000" "lb ", "weight", 45359, "100000", "lb", 0, "stable");
    // 1102.311 lb are about 499.9999 kg, so cutting off the fraction instead of rounding would
    // give 499.
    row("sma lb half", sma, no, " 1G  " "  1102.311" "lb ", "weight", 500, "1102.311", "lb", 3, "stable");
    row("sma 3 lb rounds down", sma, no, " 1G  " "         3" "lb ", "weight", 1, "3", "lb", 0, "stable");
    row("sma g half up", sma, no, " 1G  " "    1500.0" "g  ", "weight", 2, "1500.0", "g", 1, "stable");
    // Halves go away from zero on both sides: -1500.0 g are -1.5 kg and give -2, where rounding
    // half upwards would give -1.
    row("sma g half away from zero", sma, no, " 1G  " "   -1500.0" "g  ", "weight", -2, "-1500.0", "g", 1, "stable");
    // 2.5 gives 3. Rounding halves to the even number would give 2 and fail here, while the 1.5 kg
    // of the rows above comes out as 2 either way.
    row("sma kg 2.500", sma, no, " 1G  " "     2.500" "kg ", "weight", 3, "2.500", "kg", 3, "stable");
    row("sma kg -2.500", sma, no, " 1G  " "    -2.500" "kg ", "weight", -3, "-2.500", "kg", 3, "stable");
    row("sma kg 2.499", sma, no, " 1G  " "     2.499" "kg ", "weight", 2, "2.499", "kg", 3, "stable");
    row("sma decimals 1", sma, no, " 1G  " "    1234.5" "t  ", "weight", 1234500, "1234.5", "t", 1, "stable");
    row("sma decimals 2", sma, no, " 1G  " "     12.34" "t  ", "weight", 12340, "12.34", "t", 2, "stable");
    // The decimals shown may be finer than the kilogram: 12.3456 t are 12345.6 kg, kept as 12346,
    // while the shown text keeps all four places.
    row("sma decimals 4", sma, no, " 1G  " "   12.3456" "t  ", "weight", 12346, "12.3456", "t", 4, "stable");
    row("sma decimals 5", sma, no, " 1G  " "   1.23456" "t  ", "weight", 1235, "1.23456", "t", 5, "stable");
    // Without a point in the frame the profile's Decimals places one: 1234 with two decimals is
    // 12.34 t, so 12340 kg.
    row("sma implied decimals", sma, QStringLiteral("Decimals=2"), " 1G  " "      1234" "t  ", "weight", 12340, "12.34", "t", 2, "stable");
    // A number shorter than its implied decimals is filled up with zeros: 5 with three decimals is
    // shown as 0.005.
    row("sma implied decimals, small", sma, QStringLiteral("Decimals=3"), " 1G  " "         5" "t  ", "weight", 5, "0.005", "t", 3, "stable");
    // A point sent by the terminal wins over Decimals, so 12.3 t stays 12300 kg and one decimal is
    // reported.
    row("sma point beats implied", sma, QStringLiteral("Decimals=3"), " 1G  " "      12.3" "t  ", "weight", 12300, "12.3", "t", 1, "stable");
    // This frame is one character shorter than the full 18, because the blank after the unit is
    // gone. It still counts; one blank too many, in "sma over-long", does not.
    row("sma unit blanks cut", sma, no, " 1G  " "     12340" "kg", "weight", 12340, "12340", "kg", 0, "stable");
    row("sma no unit: the profile's", sma, QStringLiteral("Unit=t"), " 1G  " "    12.340" "   ", "weight", 12340, "12.340", "t", 3, "stable");
    // The one-character replies '?' and '!' are answers, not damage: the terminal did speak, but
    // it gave no weight.
    row("sma unknown command", sma, no, "?", "answer", 0, "", "", 0, "", 5836);
    row("sma communication error", sma, no, "!", "answer", 0, "", "", 0, "", 5837);
    // An echo of the poll request, or an empty frame, is neither a reading nor an error.
    row("sma echo", sma, no, "W", "none", 0, "", "", 0, "");
    row("sma empty", sma, no, "", "none", 0, "", "", 0, "");
    // The fields lie in fixed columns. With nine characters of weight the 'k' moves into the tenth
    // column, so the complaint is about the weight, not the unit.
    bad("sma weight of nine", sma, " 1G  " "    12.34" "kg ", 5820);
    bad("sma sign apart", sma, " 1G  " "  -  12340" "kg ", 5820);
    bad("sma plus sign", sma, " 1G  " "    +12340" "kg ", 5820);
    bad("sma trailing blank in weight", sma, " 1G  " "    12340 " "kg ", 5820);
    bad("sma two points", sma, " 1G  " "   1.2.340" "kg ", 5820);
    bad("sma point first", sma, " 1G  " "      .340" "kg ", 5820);
    bad("sma blank weight when fine", sma, " 1G  " "          " "kg ", 5820);
    bad("sma status letter", sma, "X1G  " "     12340" "kg ", 5822);
    bad("sma range digit", sma, " 0G  " "     12340" "kg ", 5823);
    bad("sma gross letter", sma, " 1X  " "     12340" "kg ", 5823);
    bad("sma motion letter", sma, " 1GX " "     12340" "kg ", 5823);
    bad("sma unit", sma, " 1G  " "     12340" "oz ", 5821);
    // 0xB3 is the digit '3' with its top bit set. It must not be masked down to a digit. The
    // literal is cut in two because the hex escape would otherwise swallow the digits that follow.
    bad("sma top bit", sma, " 1G  " "    12\xb3" "340" "kg ", 5823);
    bad("sma truncated", sma, " 1G  " "   12", 5818);
    bad("sma over-long", sma, " 1G  " "     12340" "kg  ", 5818);

    const QString tol = QStringLiteral("toledo");
    // Worked by hand: 0x02 + '*' '0' ' ' + "012340" + "000000" + 0x0D = 723; (-723) & 0x7F = 0x2D.
    row("toledo by hand", tol, no, QByteArray("*0 012340000000-"), "weight", 12340, "12340", "kg", 0, "stable chk");
    // The checksum is one too high: '.' is 0x2E, where 0x2D is right.
    bad("toledo by hand, checksum off", tol, QByteArray("*0 012340000000."), 5817);
    // The code moves the point by 2 minus the code: code 0 multiplies by 100, code 1 by 10, code 2
    // leaves the digits as they are, and codes 3 to 7 give one to five decimals. So 000123 with
    // code 0 is 12300.
    row("toledo code 0 x100", tol, no, toledo(0, 1, Kg, "000123", "000000"), "weight", 12300, "12300", "kg", 0, "stable chk");
    row("toledo code 1 x10", tol, no, toledo(1, 1, Kg, "000123", "000000"), "weight", 1230, "1230", "kg", 0, "stable chk");
    // 012345 with one decimal is 1234.5 kg, and the half rounds up to 1235.
    row("toledo code 3 one decimal", tol, no, toledo(3, 1, Kg, "012345", "000000"), "weight", 1235, "1234.5", "kg", 1, "stable chk");
    row("toledo code 4 two decimals", tol, no, toledo(4, 1, Kg, "012345", "000000"), "weight", 123, "123.45", "kg", 2, "stable chk");
    row("toledo code 5 three decimals", tol, no, toledo(5, 1, Kg, "012345", "000000"), "weight", 12, "12.345", "kg", 3, "stable chk");
    row("toledo code 6 four decimals", tol, no, toledo(6, 1, Kg, "025000", "000000"), "weight", 3, "2.5000", "kg", 4, "stable chk");
    row("toledo code 7 five decimals", tol, no, toledo(7, 1, Kg, "050000", "000000"), "weight", 1, "0.50000", "kg", 5, "stable chk");
    row("toledo increment 5", tol, no, toledo(2, 5, Kg, "012345", "000000"), "weight", 12345, "12345", "kg", 0, "stable chk");
    // The digits must be a multiple of the increment the frame itself claims: 12341 divides
    // neither by 5 nor, in the next row, by 2.
    bad("toledo off the increment 5", tol, toledo(2, 5, Kg, "012341", "000000"), 5832);
    bad("toledo off the increment 2", tol, toledo(2, 2, Kg, "012341", "000000"), 5832);
    bad("toledo increment code 0", tol, toledo(2, 0, Kg, "012340", "000000"), 5822);
    row("toledo lb", tol, no, toledo(2, 1, 0, "001000", "000000"), "weight", 454, "1000", "lb", 0, "stable chk");
    row("toledo lb to the gram", tol, no, toledo(2, 1, 0, "100000", "000000"), "weight", 45359, "100000", "lb", 0, "stable chk");
    // The weight digits are already the net weight, and the tare is only reported beside it. A
    // tare of zeros sets no tare flag, as the rows above show.
    row("toledo net with tare", tol, no, toledo(2, 1, Kg | Net, "011140", "001200"), "weight", 11140, "11140", "kg", 0, "stable net tare=1200 chk");
    // The weight field has no sign; it comes from the Negative bit alone.
    row("toledo negative", tol, no, toledo(2, 1, Kg | Negative, "000120", "000000"), "weight", -120, "-120", "kg", 0, "stable chk");
    row("toledo motion", tol, no, toledo(2, 1, Kg | Motion, "012340", "000000"), "weight", 12340, "12340", "kg", 0, "motion chk");
    row("toledo over", tol, no, toledo(2, 1, Kg | OutOfRange, "999999", "000000"), "weight", 999999, "999999", "kg", 0, "stable over chk");
    row("toledo under", tol, no, toledo(2, 1, Kg | OutOfRange | Negative, "000500", "000000"), "weight", -500, "-500", "kg", 0, "stable under chk");
    row("toledo leading blanks", tol, no, toledo(2, 1, Kg, "  1234", "     0"), "weight", 1234, "1234", "kg", 0, "stable chk");
    // Decimals in the profile replaces the place given by the frame: code 2 would read 12340 kg,
    // three decimals make it 12.340 kg, rounded to 12.
    row("toledo implied decimals of the profile", tol, QStringLiteral("Decimals=3"), toledo(2, 1, Kg, "012340", "000000"), "weight", 12, "12.340", "kg", 3, "stable chk");
    bad("toledo checksum wrong", tol, toledo(2, 1, Kg, "012340", "000000", 1), 5817);
    // 14 bytes lack the last tare digit and the checksum, 15 bytes just the checksum. Both must be
    // reported as a wrong length before a checksum is compared.
    bad("toledo truncated", tol, toledo(2, 1, Kg, "012340", "000000").left(14), 5818);
    bad("toledo without checksum", tol, toledo(2, 1, Kg, "012340", "000000").left(15), 5818);
    bad("toledo letter in weight", tol, toledo(2, 1, Kg, "0123A0", "000000"), 5820);
    bad("toledo blank weight", tol, toledo(2, 1, Kg, "      ", "000000"), 5820);
    bad("toledo letter in tare", tol, toledo(2, 1, Kg, "012340", "00x000"), 5820);
    {
        // Status byte without its bit 5, checksum still right.
        QByteArray f = toledo(2, 1, Kg, "012340", "000000");
        // The checksum has to be computed again after this change. Otherwise the frame would fail
        // with text 5817 and the status check would not be reached.
        f[2] = 0x00;
        int sum = 0x02 + 0x0D;
        for (int i = 0; i < 15; ++i)
            sum += uchar(f[i]);
        f[15] = char((-sum) & 0x7F);
        bad("toledo status without bit 5", tol, f, 5822);
        // A top bit adds 128, which the seven-bit checksum cannot see: for 0xA0 it is the same
        // 0x2D as for the blank 0x20. So the status check itself must refuse this byte.
        f[2] = char(0xA0);
        // The sum starts afresh, since it still holds the total of the frame before.
        sum = 0x02 + 0x0D;
        for (int i = 0; i < 15; ++i)
            sum += uchar(f[i]);
        f[15] = char((-sum) & 0x7F);
        bad("toledo status with the top bit", tol, f, 5822);
    }

    const QString stgs = QStringLiteral("stgs");
    row("stgs stable", stgs, no, "ST,GS,+0012340,kg", "weight", 12340, "12340", "kg", 0, "stable");
    row("stgs unstable", stgs, no, "US,GS,+0012340,kg", "weight", 12340, "12340", "kg", 0, "motion");
    // A number sent with an overload is kept, and the state is neither stable nor in motion.
    row("stgs overload", stgs, no, "OL,GS,+9999999,kg", "weight", 9999999, "9999999", "kg", 0, "over");
    // Dashes in place of digits are accepted here because the status says overload. The reading
    // then has a unit but no number.
    row("stgs overload without number", stgs, no, "OL,GS,+-------,kg", "weight", 0, "", "kg", 0, "over");
    row("stgs underload", stgs, no, "UL,GS,-0000120,kg", "weight", -120, "-120", "kg", 0, "under");
    row("stgs negative net", stgs, no, "ST,NT,-0000120,kg", "weight", -120, "-120", "kg", 0, "stable net");
    row("stgs t with point", stgs, no, "ST,GS,+012.340,t ", "weight", 12340, "12.340", "t", 3, "stable");
    row("stgs blanks after the sign", stgs, no, "ST,GS,+  12340,kg", "weight", 12340, "12340", "kg", 0, "stable");
    row("stgs g", stgs, no, "ST,GS,+0001500,g ", "weight", 2, "1500", "g", 0, "stable");
    row("stgs lb", stgs, no, "ST,GS,+0001000,lb", "weight", 454, "1000", "lb", 0, "stable");
    row("stgs implied decimals", stgs, QStringLiteral("Decimals=3"), "ST,GS,+0012340,t ", "weight", 12340, "12.340", "t", 3, "stable");
    // A profile whose frames end at LF alone leaves the CR on the line; the parser has to take it
    // off before it reads the unit.
    row("stgs CR left by a LF-only end", stgs, no, "ST,GS,+0012340,kg\r", "weight", 12340, "12340", "kg", 0, "stable");
    row("stgs empty line", stgs, no, "", "none", 0, "", "", 0, "");
    bad("stgs unit missing", stgs, "ST,GS,+0012340", 5819);
    bad("stgs sign missing", stgs, "ST,GS,0012340,kg", 5820);
    bad("stgs weight of nine", stgs, "ST,GS,+00123400,kg", 5820);
    bad("stgs two signs", stgs, "ST,GS,+-012340,kg", 5820);
    bad("stgs letter in weight", stgs, "ST,GS,+00A2340,kg", 5820);
    bad("stgs status", stgs, "XX,GS,+0012340,kg", 5822);
    bad("stgs gross or net", stgs, "ST,XX,+0012340,kg", 5827);
    bad("stgs extra field", stgs, "ST,GS,+0012340,kg,x", 5827);
    bad("stgs unit", stgs, "ST,GS,+0012340,oz", 5821);
    // The two bytes of this UTF-8 letter bring the weight field to its full eight bytes, so the
    // length is right and the top bit is what fails.
    bad("stgs top bit", stgs, "ST,GS,+001\xc3\xa9" "40,kg", 5823);
    bad("stgs NUL", stgs, QByteArray("ST,GS,+0012340,k\0", 17), 5823);

    const QString sics = QStringLiteral("sics");
    row("sics stable", sics, no, "S S     100.00 kg", "weight", 100, "100.00", "kg", 2, "stable");
    row("sics dynamic", sics, no, "S D     100.00 kg", "weight", 100, "100.00", "kg", 2, "motion");
    row("sics negative t", sics, no, "S S    -12.345 t", "weight", -12345, "-12.345", "t", 3, "stable");
    row("sics g", sics, no, "S S       1500 g", "weight", 2, "1500", "g", 0, "stable");
    row("sics lb", sics, no, "S S     1000.0 lb", "weight", 454, "1000.0", "lb", 1, "stable");
    row("sics implied decimals", sics, QStringLiteral("Decimals=2"), "S S       1234 t", "weight", 12340, "12.34", "t", 2, "stable");
    // "S +" and "S -" carry neither number nor unit, so the kg expected here comes from the
    // profile. A weight line without its unit, by contrast, is damaged.
    row("sics overload", sics, no, "S +", "weight", 0, "", "kg", 0, "over");
    row("sics underload", sics, no, "S -", "weight", 0, "", "kg", 0, "under");
    row("sics busy", sics, no, "S I", "answer", 0, "", "", 0, "", 5838);
    row("sics syntax error", sics, no, "ES", "answer", 0, "", "", 0, "", 5836);
    row("sics transmission error", sics, no, "ET", "answer", 0, "", "", 0, "", 5837);
    row("sics logical error", sics, no, "EL", "answer", 0, "", "", 0, "", 5839);
    row("sics echo", sics, no, "SI", "none", 0, "", "", 0, "");
    bad("sics unit missing", sics, "S S     100.00", 5819);
    bad("sics status", sics, "S X     100.00 kg", 5822);
    bad("sics two points", sics, "S S     1.00.0 kg", 5820);
    bad("sics plus sign", sics, "S S    +100.00 kg", 5820);
    // Ten characters is the width of the weight here, and 12345678.90 has eleven.
    bad("sics eleven characters", sics, "S S 12345678.90 kg", 5820);
    bad("sics unit", sics, "S S     100.00 oz", 5821);
    bad("sics other answer", sics, "I4 A \"0123456789\"", 5827);
    bad("sics extra token", sics, "S S     100.00 kg x", 5827);
    bad("sics top bit", sics, "S S     10\xff.00 kg", 5823);

    const QString alibi = QStringLiteral("alibi");
    row("alibi live", alibi, no, "ST,GS,+0012340,kg", "weight", 12340, "12340", "kg", 0, "stable");
    // A stored line has five fields. The number behind the dash of the last one comes back as
    // alibi, the whole field as alibiId: 00001-000017 gives 17 and the full text.
    row("alibi stored", alibi, no, "ST,GS,     12340kg,PT         0kg,00001-000017", "stored", 12340, "12340", "kg", 0,
        "stable alibi=17/00001-000017");
    row("alibi stored net with tare", alibi, no, "ST,NT,     11140kg,PT      1200kg,00001-000018", "stored", 11140, "11140",
        "kg", 0, "stable net tare=1200 alibi=18/00001-000018");
    row("alibi stored in t", alibi, no, "ST,GS,    12.340t ,PT      0.000t ,00002-000001", "stored", 12340, "12.340", "t",
        3, "stable alibi=1/00002-000001");
    row("alibi stored negative", alibi, no, "ST,GS,      -120kg,PT         0kg,00002-000002", "stored", -120, "-120", "kg",
        0, "stable alibi=2/00002-000002");
    // NO in place of a weight means that nothing was stored. The status still sets its flag, and
    // each of the three states has a text of its own.
    row("alibi refused unstable", alibi, no, "US,GS,NO", "refused", 0, "", "", 0, "motion", 5824);
    row("alibi refused overload", alibi, no, "OL,GS,NO", "refused", 0, "", "", 0, "over", 5825);
    row("alibi refused underload", alibi, no, "UL,GS,NO", "refused", 0, "", "", 0, "under", 5826);
    row("alibi store echo", alibi, no, "PID", "none", 0, "", "", 0, "");
    // Number 0 is refused; in flags() a zero together with an empty id is what stands for no store
    // entry.
    bad("alibi number 0", alibi, "ST,GS,     12340kg,PT         0kg,00001-000000", 5830);
    bad("alibi id without dash", alibi, "ST,GS,     12340kg,PT         0kg,0000117", 5830);
    bad("alibi id letters", alibi, "ST,GS,     12340kg,PT         0kg,0000A-000017", 5830);
    bad("alibi weight of nine", alibi, "ST,GS,    12340kg,PT         0kg,00001-000017", 5820);
    bad("alibi weight blank", alibi, "ST,GS,          kg,PT         0kg,00001-000017", 5820);
    bad("alibi weight without unit", alibi, "ST,GS,       12340,PT         0kg,00001-000017", 5820);
    bad("alibi tare mark", alibi, "ST,GS,     12340kg,XX         0kg,00001-000017", 5820);
    bad("alibi status", alibi, "XX,GS,NO", 5822);
    // Without the id there are four fields, as many as in a live line. The reason expected is
    // therefore the one the rows with the unit oz have, not the one for a bad id.
    bad("alibi four fields of a store", alibi, "ST,GS,     12340kg,PT         0kg", 5821);
}

// Runs once for every row. The fetched variables profile and flags hide the helper functions of
// the same names, so these are called with a leading "::".
void TstTerminalFrames::frames()
{
    QFETCH(QString, profile);
    QFETCH(QString, overrides);
    QFETCH(QByteArray, frame);
    QFETCH(QString, kind);
    QFETCH(qint64, kg);
    QFETCH(QString, shown);
    QFETCH(QString, unit);
    QFETCH(int, decimals);
    QFETCH(QString, flags);
    QFETCH(int, why);
    const TerminalReading r = readTerminalFrame(::profile(profile, overrides), frame);
    QCOMPARE(kindName(r.kind), kind);
    QCOMPARE(r.kilograms, kg);
    QCOMPARE(r.shown, shown);
    QCOMPARE(r.unit, unit);
    QCOMPARE(r.decimals, decimals);
    QCOMPARE(::flags(r), flags);
    // The words behind a placeholder depend on the frame, so they are not compared.
    if (why != 0) {
        // The text up to its first placeholder.
        const QString start = tx(why).section(u'%', 0, 0);
        QVERIFY2(r.why.startsWith(start), qPrintable(r.why));
    }
    // Holds for rows without a text number as well: whoever reads the result must be able to show
    // a reason for a missing weight.
    if (r.kind == TerminalReading::Kind::Damaged || r.kind == TerminalReading::Kind::Answer
        || r.kind == TerminalReading::Kind::Refused)
        QVERIFY(!r.why.isEmpty());
}

// Only a standstill in range without an error state may be weighed.
void TstTerminalFrames::weighable()
{
    const TerminalProfile sma = profile(QStringLiteral("sma"));
    QVERIFY(readTerminalFrame(sma, " 1G       12340kg ").weighable());
    QVERIFY(readTerminalFrame(sma, " 1N       12340kg ").weighable());
    QVERIFY(!readTerminalFrame(sma, " 1GM      12340kg ").weighable());
    QVERIFY(!readTerminalFrame(sma, "O1G       12340kg ").weighable());
    QVERIFY(!readTerminalFrame(sma, "U1G      -12340kg ").weighable());
    QVERIFY(!readTerminalFrame(sma, "E1G       12340kg ").weighable());
    // The letter makes the frame damaged, and a damaged reading must not be weighable although its
    // status column is good.
    QVERIFY(!readTerminalFrame(sma, " 1G       1234Xkg ").weighable());
    QVERIFY(!readTerminalFrame(sma, " 1T  " "      1200" "kg ").weighable()); // the tare on display, not the load
    const TerminalProfile alibi = profile(QStringLiteral("alibi"));
    // A stored weight counts like a live one, but the stored layout does not help an unstable
    // status, two lines further down.
    QVERIFY(readTerminalFrame(alibi, "ST,NT,     11140kg,PT      1200kg,00001-000018").weighable());
    QVERIFY(readTerminalFrame(alibi, "ST,GS,     12340kg,PT         0kg,00001-000017").weighable());
    QVERIFY(!readTerminalFrame(alibi, "US,GS,     12340kg,PT         0kg,00001-000017").weighable());
    QVERIFY(!readTerminalFrame(alibi, "US,GS,NO").weighable());
}

void TstTerminalFrames::framerSplitsAcrossFeeds()
{
    // The first feed stops between CR and LF. The frame may come out only when the LF arrives, and
    // the start of the next one, "US,GS,+00", has to be kept for the third feed.
    TerminalFramer f(profile(QStringLiteral("stgs")));
    QCOMPARE(f.feed("ST,GS,+0012340,kg\r"), QList<QByteArray>());
    QCOMPARE(f.feed("\nUS,GS,+00"), QList<QByteArray>({"ST,GS,+0012340,kg"}));
    QCOMPARE(f.feed("12340,kg\r\nST,GS,+0012340,kg\r\n"),
             QList<QByteArray>({"US,GS,+0012340,kg", "ST,GS,+0012340,kg"}));
    QCOMPARE(f.dropped(), 0);
}

void TstTerminalFrames::framerDropsJunkBeforeStart()
{
    TerminalFramer sma(profile(QStringLiteral("sma")));
    // The CR ends nothing here, because no LF has started a frame yet. The bytes after it look
    // like the start of a frame but lack the LF too.
    QCOMPARE(sma.feed("junk\r 1G  \x80\xff"), QList<QByteArray>());
    QCOMPARE(sma.feed("\n 1G       12340kg \r"), QList<QByteArray>({" 1G       12340kg "}));
    const QByteArray body = toledo(2, 1, Kg, "012340", "000000");
    TerminalFramer tol(profile(QStringLiteral("toledo")));
    // The junk holds a CR and a byte behind it, just like the end of a real frame. Without an STX
    // before them they must not come out as one. On the line the checksum follows the CR; in the
    // frame it follows the tare.
    QCOMPARE(tol.feed("0123\r-" + QByteArray("\x02") + body.left(15) + '\r' + body.right(1)), QList<QByteArray>({body}));
}

void TstTerminalFrames::framerWaitsForTheChecksumAfterTheEnd()
{
    const TerminalProfile p = profile(QStringLiteral("toledo"));
    // A checksum that is itself STX or CR belongs to the frame all the same.
    for (const char chk : {'\x02', '\r', '-'}) {
        // Of the three checksums '-' is the right one for this frame. The framer passes on the
        // others too, since judging the checksum is the parser's work.
        QByteArray body = QByteArray("*0 012340000000") + chk;
        TerminalFramer f(p);
        QCOMPARE(f.feed("\x02" + body.left(15) + '\r'), QList<QByteArray>());
        // This feed holds the checksum and the STX of the next frame. If the checksum is 0x02 as
        // well, the first of the two equal bytes must close the old frame and the second open the
        // new one.
        QCOMPARE(f.feed(body.right(1) + "\x02"), QList<QByteArray>({body}));
        // No STX is sent here, because the feed before already brought it.
        QCOMPARE(f.feed(body.left(15) + '\r' + body.right(1)), QList<QByteArray>({body}));
    }
}

void TstTerminalFrames::framerDropsAFrameThatNeverEnds_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QByteArray>("endless");
    QTest::addColumn<QByteArray>("next");
    QTest::addColumn<QByteArray>("frame");
    // The tail of the over-long line must not pass for a frame of its own.
    QTest::newRow("stgs") << QStringLiteral("stgs") << QByteArray(400, '7') << QByteArray("ST,GS,+0012340,kg\r\nUS,GS,+0012340,kg\r\n")
                          << QByteArray("US,GS,+0012340,kg");
    // This family has a start byte, so the framer must wait for the next LF. The text up to the
    // first CR looks like a good frame of 12340 kg but belongs to the over-long one; the 99999 kg
    // behind the LF come out.
    QTest::newRow("sma") << QStringLiteral("sma") << (QByteArray("\n") + QByteArray(400, '7'))
                         << QByteArray(" 1G       12340kg \r\n 1G       99999kg \r") << QByteArray(" 1G       99999kg ");
}

void TstTerminalFrames::framerDropsAFrameThatNeverEnds()
{
    QFETCH(QString, profile);
    QFETCH(QByteArray, endless);
    QFETCH(QByteArray, next);
    QFETCH(QByteArray, frame);
    TerminalFramer f(::profile(profile));
    QCOMPARE(f.feed(endless), QList<QByteArray>());
    // The count rises as soon as the limit is passed, without waiting for an end. It must still be
    // 1 after the tail has gone by, so one endless frame counts once.
    QCOMPARE(f.dropped(), 1);
    QCOMPARE(f.feed(next), QList<QByteArray>({frame}));
    QCOMPARE(f.dropped(), 1);
}

void TstTerminalFrames::framerDropsAFrameCutByTheNextStart()
{
    const QByteArray body = toledo(2, 1, Kg, "012340", "000000");
    TerminalFramer f(profile(QStringLiteral("toledo")));
    // Seven bytes of a frame, then a new STX: the piece is thrown away and counted, and the second
    // frame comes out whole. An STX in the place of the checksum is another matter, see the test
    // with the three checksums.
    QCOMPARE(f.feed("\x02" + body.left(7) + "\x02" + body.left(15) + '\r' + body.right(1)), QList<QByteArray>({body}));
    QCOMPARE(f.dropped(), 1);
}

void TstTerminalFrames::framerByteByByteEqualsAllAtOnce()
{
    const TerminalProfile p = profile(QStringLiteral("toledo"));
    // Two bytes of junk come first, so both ways of feeding also have to find the first start.
    QByteArray stream = "\xff\xfe";
    QList<QByteArray> expected;
    for (const char* w : {"012340", "000120", "999999"}) {
        const QByteArray body = toledo(2, 1, Kg, w, "000000");
        stream += "\x02" + body.left(15) + '\r' + body.right(1);
        expected.append(body);
    }
    TerminalFramer all(p);
    QCOMPARE(all.feed(stream), expected);
    // A framer keeps unfinished bytes between feeds, so the second pass needs a new one.
    TerminalFramer single(p);
    QList<QByteArray> got;
    for (const char c : stream)
        got += single.feed(QByteArray(1, c));
    QCOMPARE(got, expected);
}

// No window is needed, so a QCoreApplication is enough. The .moc file is included below because
// the Q_OBJECT class stands in this source file and not in a header.
QTEST_GUILESS_MAIN(TstTerminalFrames)
#include "tst_terminalframes.moc"
