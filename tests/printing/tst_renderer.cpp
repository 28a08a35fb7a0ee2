// The section renderer on the recording target: print decisions, fonts,
// sources, alignment, wrapping, the logo and error isolation.
#include "DatabaseFiles.h"
#include "PageTarget.h"
#include "SectionRenderer.h"
#include "Texts.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace pondra;
using Item = RecordingTarget::Item;

namespace {

// Shared base for the test fields: type WS, number 1, ftyp 1 and one named font, so a test changes
// only the members it is about. For drawing fields the size argument sets the pen width, not a
// font size: 2 gives a pen of 30 in linesAndBoxes.
FormField textField(int sort, qint32 x, qint32 y, const QString& fname, double size = 10)
{
    FormField f;
    f.type = QStringLiteral("WS");
    f.nr = 1;
    f.sort = sort;
    f.x = x;
    f.y = y;
    f.fontName = QStringLiteral("DejaVu Sans");
    f.fontSize = size;
    f.fName = fname;
    f.ftyp = 1;
    return f;
}

// The literal text travels in f.text while the source stays "TEXTS;". X is fixed at 100, so the
// expected X of such a field is the left edge of the section plus 100.
FormField texts(int sort, const QString& text, qint32 y = 1000)
{
    FormField f = textField(sort, 100, y, QStringLiteral("TEXTS;"));
    f.text = text;
    return f;
}

// A renderer on a new page of target; it keeps a copy of values as they are now.
SectionRenderer rendererOn(RecordingTarget& target, const FormHeader& header, const SlipValues& values)
{
    // The page is started before the renderer exists. Callers declare the target before the
    // renderer, so it is destroyed after the renderer that draws on it.
    target.startPage();
    return SectionRenderer(target, header, values);
}

// Keeps the texts in drawing order, so comparing with a list checks the sequence as well as the
// content. Lines, boxes and images do not show up here; tests that care about them read
// target.items().
QStringList printed(const RecordingTarget& t)
{
    QStringList out;
    for (const Item& i : t.texts())
        out.append(i.text);
    return out;
}

} // namespace

// Every test that renders builds its own header, values, target and renderer, so positions, fonts
// and field errors do not carry over from one test to the next.
class TestRenderer : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this once before the first test. The label test takes its expected words from
    // tx() and not from literals, so it does not depend on the wording of the texts.
    void initTestCase() { TextLookup::instance().setUp(1, 0); }

    void printDecision_data();
    void printDecision();
    void fontSizeZeroKeepsFontAndStartsAtY();
    void fontRules();
    void sectionOrigins_data();
    void sectionOrigins();
    void wrapping_data();
    void wrapping();
    void multiLineFields();
    void addressInOnePiece();
    void labelsAndPageNumber();
    void rightAlignedNumber();
    void linesAndBoxes();
    void missingLogo();
    void logoDrawnInItsOwnSize();
    void changedLogoFileIsReadAgain();
    void failingFieldDoesNotStopSection();
    void cancelStopsAtNextField();
};

// Each row gives the section, the settings bits and the pass, then the texts that must appear, in
// order. Bits 1, 2, 4 and 8 act on Sort numbers, and 4 and 8 only in their own section; bits 64,
// 128 and 256 act on BukFlag 10, 11 and 12.
void TestRenderer::printDecision_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<quint32>("settings");
    QTest::addColumn<int>("pass");
    QTest::addColumn<QStringList>("expected");

    // Fields (by their text): a Sort 1, b Sort 2, c Sort 10, d Sort 11, e Sort 12,
    // f BukFlag 10, g BukFlag 11, h BukFlag 12, i abdruck 1, j abdruck 2,
    // k noprint, l BukFlag 7 (follows the field before it: j).
    const QStringList all{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "l"};
    // k is missing from "all" because noprint drops it whatever the switches and the pass say.
    QTest::newRow("section 0, nothing switched") << 0 << 0u << 0 << all;
    QTest::newRow("switch 1") << 0 << 1u << 0 << QStringList{"b", "c", "d", "e", "f", "g", "h", "i", "j", "l"};
    QTest::newRow("switch 2") << 0 << 2u << 0 << QStringList{"a", "c", "d", "e", "f", "g", "h", "i", "j", "l"};
    QTest::newRow("switch 4: Sort 10, 11 go, 12 stays")
        << 0 << 4u << 0 << QStringList{"a", "b", "e", "f", "g", "h", "i", "j", "l"};
    QTest::newRow("switch 4 outside section 0") << 1 << 4u << 0 << all;
    // In section 4 bit 8 drops Sort 1 and Sort 2 together, so a and b go. The next row shows that
    // the same bit does nothing in section 0.
    QTest::newRow("switch 8 in section 4") << 4 << 8u << 0 << QStringList{"c", "d", "e", "f", "g", "h", "i", "j", "l"};
    QTest::newRow("switch 8 in section 0") << 0 << 8u << 0 << all;
    QTest::newRow("haulier hidden (64)") << 1 << 64u << 0 << QStringList{"a", "b", "c", "d", "e", "g", "h", "i", "j", "l"};
    QTest::newRow("client hidden (128)") << 1 << 128u << 0 << QStringList{"a", "b", "c", "d", "e", "f", "h", "i", "j", "l"};
    QTest::newRow("site hidden (256)") << 1 << 256u << 0 << QStringList{"a", "b", "c", "d", "e", "f", "g", "i", "j", "l"};
    // Pass 0 does not filter by abdruck at all: i with 1 and j with 2 both print beside the fields
    // with 0.
    QTest::newRow("pass 0 prints abdruck 1") << 1 << 0u << 0 << all;
    // i and j drop out because their abdruck is not 0, and l goes with j. In each row j and l
    // appear together or not at all.
    QTest::newRow("pass 1: abdruck 0 only") << 1 << 0u << 1 << QStringList{"a", "b", "c", "d", "e", "f", "g", "h"};
    QTest::newRow("pass 2: abdruck 2 only") << 1 << 0u << 2 << QStringList{"j", "l"};
}

void TestRenderer::printDecision()
{
    QFETCH(int, section);
    QFETCH(quint32, settings);
    QFETCH(int, pass);
    QFETCH(QStringList, expected);

    QList<FormField> fields;
    // Entry i belongs to letter i of names, so both must keep the same length. From f onwards the
    // Sort numbers start at 20, out of reach of the Sort switches, so only BukFlag, abdruck or
    // noprint decides about those fields.
    const int sorts[] = {1, 2, 10, 11, 12, 20, 21, 22, 23, 24, 25, 26};
    const QString names = QStringLiteral("abcdefghijkl");
    for (int i = 0; i < names.size(); ++i) {
        FormField f = texts(sorts[i], names.mid(i, 1));
        f.sektion = section;
        fields.append(f);
    }
    fields[5].bukFlag = 10;
    fields[6].bukFlag = 11;
    fields[7].bukFlag = 12;
    fields[8].abdruck = 1;
    fields[9].abdruck = 2;
    fields[10].noPrint = true;
    fields[11].bukFlag = 7;
    fields[11].abdruck = 2;
    std::swap(fields[10], fields[11]); // l right after j, k last
    // The swap moved the Sort numbers along with the fields, leaving l with 26 and k with 25. They
    // are set again so that Sort rises with the list position, and k cannot come between j and l,
    // where l would follow the wrong field.
    fields[10].sort = 25;
    fields[11].sort = 26;

    FormHeader header;
    SlipValues values;
    values.settings = settings;
    values.pass = pass;
    // Section 4 takes its origin from the foot line, so the row for that section needs a real
    // value here.
    values.footLine = 15000;
    RecordingTarget target;
    SectionRenderer renderer = rendererOn(target, header, values);
    renderer.renderSection(section, fields);
    QCOMPARE(printed(target), expected);
}

// Two fields in one call, because FontSize 0 only has meaning relative to the field rendered
// before it. The expected X is 500 + 100 = 600, and the two Y values are 2000 + 300 and 2000 +
// 600.
void TestRenderer::fontSizeZeroKeepsFontAndStartsAtY()
{
    FormHeader header;
    header.sections[1].top = 2000;
    header.sections[1].left = 500;
    SlipValues values;
    RecordingTarget target;
    SectionRenderer renderer = rendererOn(target, header, values);

    FormField first = texts(1, QStringLiteral("first"), 300);
    first.fontSize = 14;
    first.bold = true;
    first.color = 4; // red 800000
    FormField second = texts(2, QStringLiteral("second"), 600);
    second.fontSize = 0;
    // A colour of its own that must be ignored: with FontSize 0 the red of the first field stays.
    second.color = 9;
    renderer.renderSection(1, {first, second});

    const auto items = target.texts();
    QCOMPARE(items.size(), 2);
    // A sized field ends its line at Y: it starts one line height above.
    QCOMPARE(items[0].pos.x(), 600.0);
    QVERIFY(items[0].pos.y() < 2300.0);
    // The real line height depends on the font metrics, so only a range is checked. 14 points are
    // 280 twips, and twice that is 560, so the text must start between 1740 and 2300.
    QVERIFY(items[0].pos.y() > 2300.0 - 14 * 20 * 2);
    // FontSize 0: same face, size, style and colour as the field before; text starts at Y.
    QCOMPARE(items[1].pos.y(), 2600.0);
    QCOMPARE(items[1].font.pointSize, 14.0);
    QVERIFY(items[1].font.bold);
    QCOMPARE(items[1].font.face, items[0].font.face);
    QCOMPARE(items[1].color, QColor(0x800000));
}

// Covers the fallback for a face that is not installed and the special size 99. Unlike FontSize 0,
// size 99 takes over only the size: the second field prints in 12 points but with its own face and
// its own italic style.
void TestRenderer::fontRules()
{
    FormHeader header;
    SlipValues values;
    RecordingTarget target;
    SectionRenderer renderer = rendererOn(target, header, values);

    FormField unknownFace = texts(1, QStringLiteral("a"));
    unknownFace.fontName = QStringLiteral("No Such Face 4711");
    unknownFace.fontSize = 12;
    FormField keepSize = texts(2, QStringLiteral("b"));
    keepSize.fontSize = 99;
    keepSize.italic = true;
    keepSize.color = 16; // outside the palette: colour stays
    renderer.renderSection(1, {unknownFace, keepSize});

    const auto items = target.texts();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].font.face, QStringLiteral("Courier New"));
    QCOMPARE(items[1].font.pointSize, 12.0);
    QVERIFY(items[1].font.italic);
    QCOMPARE(items[1].font.face, QStringLiteral("DejaVu Sans"));
    QCOMPARE(items[1].color, QColor(Qt::black));
}

// Texts and lines can have different origins in the same section, hence two expected columns.
// startY is the position left by earlier printing; rows that start from a fixed top or from the
// foot line must ignore it.
void TestRenderer::sectionOrigins_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<bool>("posPrinter");
    QTest::addColumn<double>("startY");
    QTest::addColumn<double>("fieldY");  // where a FontSize-0 text lands
    QTest::addColumn<double>("lineY");   // where a line lands

    // Every field has Y = 100; tops: s0 1000, s1 2000, s2 3000, s3 4000, s4 5000, s5 6000; foot line 7000.
    QTest::newRow("0") << 0 << false << 50.0 << 1100.0 << 1100.0;
    QTest::newRow("1") << 1 << false << 50.0 << 2100.0 << 2100.0;
    // Section 2 continues below what is already printed: 2500 + 100 = 2600 for both the text and
    // the line.
    QTest::newRow("2 after printing") << 2 << false << 2500.0 << 2600.0 << 2600.0;
    // With the position at 0 the two differ: the text still counts from the position and lands at
    // 100, while the line counts from the section top, 3000 + 100.
    QTest::newRow("2 on an empty page") << 2 << false << 0.0 << 100.0 << 3100.0;
    // The text flows from the current position, 2500 + 100, but the line stays tied to the section
    // top, 4000 + 100.
    QTest::newRow("3") << 3 << false << 2500.0 << 2600.0 << 4100.0;
    // The top of 5000 is not used; the foot line gives 7000 + 100.
    QTest::newRow("4 at the foot line") << 4 << false << 50.0 << 7100.0 << 7100.0;
    QTest::newRow("5") << 5 << false << 2500.0 << 2600.0 << 2600.0;
    // With posPrinter set, even sections 0 and 4, which otherwise have a fixed origin, count from
    // the current position.
    QTest::newRow("posprinter 0") << 0 << true << 2500.0 << 2600.0 << 2600.0;
    QTest::newRow("posprinter 4") << 4 << true << 2500.0 << 2600.0 << 2600.0;
}

void TestRenderer::sectionOrigins()
{
    QFETCH(int, section);
    QFETCH(bool, posPrinter);
    QFETCH(double, startY);
    QFETCH(double, fieldY);
    QFETCH(double, lineY);

    FormHeader header;
    header.posPrinter = posPrinter;
    for (int s = 0; s < SectionCount; ++s) {
        header.sections[s].top = 1000 * (s + 1);
        // A different left edge for each section makes a mix-up of sections visible in X as well
        // as in Y.
        header.sections[s].left = 10 * s;
    }
    SlipValues values;
    values.footLine = 7000;
    RecordingTarget target;
    SectionRenderer renderer = rendererOn(target, header, values);
    renderer.setY(startY);

    FormField text = texts(1, QStringLiteral("t"), 100);
    // FontSize 0 makes the text start exactly at Y, so fieldY can be compared without knowing the
    // line height.
    text.fontSize = 0;
    // Both fields have Y = 100 and the line is drawn second. In section 5 it must land at 2600 and
    // not at 2700, so the text before it must not move the origin of the section.
    FormField line = textField(2, 0, 100, QStringLiteral("LINE;"), 1);
    line.fx = 9000;
    renderer.renderSection(section, {text, line});

    QCOMPARE(target.items().size(), 2);
    QCOMPARE(target.items()[0].pos, QPointF(100 + 10 * section, fieldY));
    QCOMPARE(target.items()[1].pos, QPointF(10 * section, lineY));
    QCOMPARE(target.items()[1].end, QPointF(9000, lineY)); // fx is absolute
    // The section leaves the position at the last field's position.
    QCOMPARE(renderer.y(), fieldY);
}

// fLength is the width in characters and counts a trailing blank. A line breaks after the last
// break character that still fits, and that character stays at the end of its line.
void TestRenderer::wrapping_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("fLength");
    QTest::addColumn<bool>("strip");
    QTest::addColumn<QStringList>("lines");

    // "Kurzes " has 7 characters and adding the next word would exceed 10, so it stands alone. The
    // 19-letter word cannot fit on any line and is left out, and the output goes on with the text
    // after the line break.
    QTest::newRow("short words, then one too long for the width")
        << "Kurzes Wörtchen abcdefghijklmnopqrs\r\nnext line" << 10 << true
        << QStringList{"Kurzes ", "Wörtchen ", "next line"};
    // Nine letters and the blank make exactly 10, so the blank still belongs to the first line.
    QTest::newRow("break exactly at the width") << "abcdefghi jklm" << 10 << true << QStringList{"abcdefghi ", "jklm"};
    // Comma, semicolon, colon, hyphen, full stop and blank all allow a break. At width 4 each
    // piece of three characters fits, but two pieces do not.
    QTest::newRow("break characters") << "ab,cd;ef:gh-ij.kl mn" << 4 << false
                                      << QStringList{"ab,", "cd;", "ef:", "gh-", "ij.", "kl ", "mn"};
    // "die Kuh " fills the 8 characters exactly. Equal pieces must not be merged or skipped, so
    // the line appears four times, the last one without the blank.
    QTest::newRow("repeated words all stay")
        << "die Kuh die Kuh die Kuh die Kuh" << 8 << true
        << QStringList{"die Kuh ", "die Kuh ", "die Kuh ", "die Kuh"};
    // Blanks are removed after each line break too, not only at the start of the value.
    QTest::newRow("leading blanks removed") << "   eins\r\n  zwei" << 20 << true << QStringList{"eins", "zwei"};
    QTest::newRow("leading blanks kept") << "   eins" << 20 << false << QStringList{"   eins"};
    // The empty line comes back as an empty string, so the lines below it keep their distance when
    // printed.
    QTest::newRow("empty line keeps its place") << "a\r\n\r\nb" << 5 << true << QStringList{"a", "", "b"};
    QTest::newRow("line feeds alone") << "a\nb" << 5 << true << QStringList{"a", "b"};
    QTest::newRow("width 0 wraps nothing") << "a long line of text" << 0 << true << QStringList{"a long line of text"};
}

void TestRenderer::wrapping()
{
    QFETCH(QString, value);
    QFETCH(int, fLength);
    QFETCH(bool, strip);
    QFETCH(QStringList, lines);
    QCOMPARE(wrapMultiLine(value, fLength, strip), lines);
}

// Takes wrapped texts through whole fields of ftyp 6. There fLength is the wrap width and fformat
// the distance between lines. Section 1 starts from its top on each call, so the three calls on
// one renderer do not shift each other.
void TestRenderer::multiLineFields()
{
    FormHeader header;
    header.sections[1].top = 1000;
    SlipValues values;
    values.address = QStringLiteral("Bau AG\r\nHauptstr. 1\r\n12345 Musterstadt");
    values.standardTexts.insert(12, QStringLiteral("Kurzes Wörtchen abcdefghijklmnopqrs\r\nNoch eine"));
    // KDATA counts the record from 0, so "KDATA;1" picks the two-line text and not the number.
    values.record = {8000001, QStringLiteral("Zeile 1\r\nZeile 2")};
    RecordingTarget target;
    SectionRenderer renderer = rendererOn(target, header, values);

    FormField std = textField(1, 0, 200, QStringLiteral("STDTEXT;12"));
    std.ftyp = 6;
    std.fLength = 10;
    std.fformat = QStringLiteral("250");
    renderer.renderSection(1, {std});
    QCOMPARE(printed(target), (QStringList{"Kurzes ", "Wörtchen ", "Noch eine"}));
    const auto lines = target.texts();
    QCOMPARE(lines[1].pos.y() - lines[0].pos.y(), 250.0);
    QCOMPARE(lines[2].pos.y() - lines[0].pos.y(), 500.0);

    // A three-line address block leaves the position below its third line.
    FormField address = textField(1, 0, 300, QStringLiteral("ADRESSE;"));
    address.ftyp = 6;
    address.fLength = 40;
    address.fformat = QStringLiteral("240");
    renderer.renderSection(1, {address});
    // The top is worked back from the third line, because a sized field starts one line height
    // above its Y and that height depends on the font.
    const double addressTop = target.texts().last().pos.y() - 2 * 240;
    QCOMPARE(renderer.y(), addressTop + 3 * 240);

    // A multi-line KDATA field does not move it.
    FormField kdata = textField(1, 0, 300, QStringLiteral("KDATA;1"));
    kdata.ftyp = 6;
    kdata.fLength = 40;
    kdata.fformat = QStringLiteral("240");
    renderer.renderSection(1, {kdata});
    // The position is back at the field's own Y, 1000 + 300, although the two lines were printed.
    // Only the address block pushes down what follows.
    QCOMPARE(renderer.y(), 1300.0);
    QCOMPARE(target.texts().last().text, QStringLiteral("Zeile 2"));
}

// With ftyp 1 the address goes out without the wrapping and line distance of ftyp 6. Only the
// first line starts at the field, 1134 + 200 = 1334; the others start at X 0, one line height of
// the font apart.
void TestRenderer::addressInOnePiece()
{
    FormHeader header;
    header.sections[1].top = 1000;
    header.sections[1].left = 1134;
    SlipValues values;
    values.address = QStringLiteral("Bau AG\r\nHauptstr. 1\r\n12345 Musterstadt");
    RecordingTarget target;
    SectionRenderer renderer = rendererOn(target, header, values);
    renderer.renderSection(1, {textField(1, 200, 500, QStringLiteral("ADRESSE;"))});

    const auto items = target.texts();
    QCOMPARE(printed(target), (QStringList{"Bau AG", "Hauptstr. 1", "12345 Musterstadt"}));
    QCOMPARE(items[0].pos.x(), 1334.0);
    QCOMPARE(items[1].pos.x(), 0.0);
    QCOMPARE(items[2].pos.x(), 0.0);
    QCOMPARE(items[1].pos.y() - items[0].pos.y(), target.lineHeight());
    QCOMPARE(items[2].pos.y() - items[1].pos.y(), target.lineHeight());
    QCOMPARE(renderer.y(), 1500.0); // back at the field position
}

// Collects the sources that build short texts from the slip values. The fields share one Y because
// only the text and its order are compared.
void TestRenderer::labelsAndPageNumber()
{
    FormHeader header;
    SlipValues values;
    values.page = 3;
    values.formNumber = 2;
    values.copyName = QStringLiteral("Kopie Kunde");
    values.documentNumber = QStringLiteral("8000001");
    values.today = QDate(2024, 3, 5);
    RecordingTarget target;
    SectionRenderer renderer = rendererOn(target, header, values);

    FormField label = textField(1, 0, 300, QStringLiteral("TEXT;"));
    // A leading 1422 prints no text of its own but puts a colon after the second text. With
    // nothing behind it, as in the next field, the colon stands alone; any other leading number,
    // such as 1079, prints both texts with a blank between them.
    label.feldname = QStringLiteral("1422;2207");
    FormField colonOnly = textField(2, 0, 300, QStringLiteral("TEXT;"));
    colonOnly.feldname = QStringLiteral("1422;");
    FormField twoTexts = textField(3, 0, 300, QStringLiteral("TEXT;"));
    twoTexts.feldname = QStringLiteral("1079;2207");
    FormField bare = textField(4, 0, 300, QStringLiteral("SEITE;"));
    // The picture "0" gives the bare page number. Without it, the next field puts the text looked
    // up by its number in front: tx(4760), a blank and 3.
    bare.fformat = QStringLiteral("0");
    FormField page = textField(5, 0, 300, QStringLiteral("SEITE;"));
    page.text = QStringLiteral("4760");
    FormField layout = textField(6, 0, 300, QStringLiteral("LAYOUT;"));
    layout.text = QStringLiteral("Form");
    // The picture pads the form number 2 to "02" after the word "Form".
    layout.fformat = QStringLiteral("00");
    FormField text1 = textField(7, 0, 300, QStringLiteral("TEXT1;"));
    text1.text = QStringLiteral("1079");
    FormField text1Plain = textField(8, 0, 300, QStringLiteral("TEXT1;"));
    // TEXT1 looks up a text when its content is a number and prints it unchanged when it is not.
    text1Plain.text = QStringLiteral("frei");
    renderer.renderSection(1, {label, colonOnly, twoTexts, bare, page, layout, text1, text1Plain,
                               textField(9, 0, 300, QStringLiteral("COPYNAME;")),
                               textField(10, 0, 300, QStringLiteral("BELEGNR;")),
                               textField(11, 0, 300, QStringLiteral("MWST;1")),
                               textField(12, 0, 300, QStringLiteral("PDATUM;"))});

    QStringList got = printed(target);
    // Twelve fields give eleven texts: MWST prints nothing here, because no tax amount is set in
    // the values. That makes the date entry 10.
    QCOMPARE(got.size(), 11);
    QCOMPARE(got.mid(0, 10), (QStringList{tx(2207) + ":", ":", tx(1079) + " " + tx(2207), "3", tx(4760) + " 3",
                                          "Form 02", tx(1079), "frei", "Kopie Kunde", "8000001"}));
    // The date format may show the year with two or four digits, so only the year is checked.
    QVERIFY(got[10].contains(QStringLiteral("2024")) || got[10].contains(QStringLiteral("24")));
}

// A number picture with a field length above 0 aligns to the right: the number must end where a
// run of that many zeros starting at X would end. With length 0 the number starts at X itself.
void TestRenderer::rightAlignedNumber()
{
    FormHeader header;
    SlipValues values;
    values.record = {8000001, 12340, QStringLiteral("text")};
    RecordingTarget target;
    SectionRenderer renderer = rendererOn(target, header, values);

    FormField net = textField(1, 1000, 500, QStringLiteral("KDATA;1"));
    net.ftyp = 0;
    net.fLength = 8;
    net.fformat = QStringLiteral("#,##0");
    FormField plain = net;
    plain.fLength = 0;
    plain.sort = 2;
    FormField word = net;
    word.fName = QStringLiteral("KDATA;2");
    word.sort = 3;
    renderer.renderSection(1, {net, plain, word});

    const auto items = target.texts();
    QCOMPARE(items.size(), 3);
    // The expected text comes from the locale, since the thousands separator differs between
    // systems.
    QCOMPARE(items[0].text, QLocale().toString(12340));
    // It ends where eight digits starting at X end.
    QCOMPARE(items[0].pos.x() + target.textWidth(items[0].text), 1000 + target.textWidth(QStringLiteral("00000000")));
    QCOMPARE(items[1].pos.x(), 1000.0);
    QCOMPARE(items[2].text, QStringLiteral("text")); // a word under a number picture prints as it is
}

void TestRenderer::linesAndBoxes()
{
    FormHeader header;
    header.sections[1].top = 1000;
    header.sections[1].left = 100;
    SlipValues values;
    RecordingTarget target;
    SectionRenderer renderer = rendererOn(target, header, values);
    // A position away from the section top shows which origin each shape uses: the box counts from
    // the top, 1000 + 60, the filled box from the position, 400 + 70.
    renderer.setY(400);

    FormField line = textField(1, 0, 50, QStringLiteral("LINE;"), 2);
    // For a LINE field fLength picks the pen style, and 1 gives a dashed line.
    line.fLength = 1;
    line.color = 2;
    line.fx = 5000;
    FormField box = textField(2, 10, 60, QStringLiteral("BOX;"), 0);
    // For boxes fx and fy are width and height, while for a line fx is the absolute X of its end.
    box.fx = 300;
    box.fy = 200;
    FormField fill = textField(3, 20, 70, QStringLiteral("BOXF;"), 1);
    fill.fformat = QStringLiteral("255,128,0");
    fill.fx = 400;
    fill.fy = 100;
    renderer.renderSection(1, {line, box, fill});

    const auto& items = target.items();
    // Three fields give four items, because the filled box is recorded as a fill followed by its
    // frame.
    QCOMPARE(items.size(), 4);
    QCOMPARE(items[0].kind, RecordingTarget::Kind::Line);
    QCOMPARE(items[0].penStyle, int(Qt::DashLine));
    QCOMPARE(items[0].penWidth, 30.0);
    QCOMPARE(items[0].color, QColor(0x008000));
    QCOMPARE(items[1].kind, RecordingTarget::Kind::Rect);
    QCOMPARE(items[1].pos, QPointF(110, 1060));
    QCOMPARE(items[1].size, QSizeF(300, 200));
    QCOMPARE(items[1].penWidth, 30.0); // FontSize 0 keeps the pen width of the line before
    QCOMPARE(items[2].kind, RecordingTarget::Kind::Fill);
    QCOMPARE(items[2].pos, QPointF(120, 470)); // from the position at the start of the section
    QCOMPARE(items[2].color, QColor(255, 128, 0));
    QCOMPARE(items[3].kind, RecordingTarget::Kind::Rect);
}

// A logo file that cannot be found leaves a frame of the field's size with the path between
// question marks, adds one field error, and lets the next field print.
void TestRenderer::missingLogo()
{
    QTemporaryDir home;
    FormHeader header;
    header.sections[0].top = 500;
    SlipValues values;
    values.programFolder = home.path();
    // Standard text 4 names the logo file. Only its first line counts, with the blanks around it
    // removed, and the name is looked up in the logo folder below the program folder.
    values.standardTexts.insert(4, QStringLiteral("  firma.png  \r\nsecond line"));
    RecordingTarget target;
    SectionRenderer renderer = rendererOn(target, header, values);

    FormField logo = textField(1, 6900, 0, QStringLiteral("PICT;"), 0);
    logo.fx = 2700;
    logo.fy = 1125;
    renderer.renderSection(0, {logo, texts(2, QStringLiteral("after the logo"))});

    const auto& items = target.items();
    QCOMPARE(items.size(), 3);
    QCOMPARE(items[0].kind, RecordingTarget::Kind::Rect);
    QCOMPARE(items[0].pos, QPointF(6900, 500));
    QCOMPARE(items[0].size, QSizeF(2700, 1125));
    QCOMPARE(items[0].penStyle, int(Qt::SolidLine));
    QCOMPARE(items[1].text, "?" + QDir::toNativeSeparators(home.filePath("logo/firma.png")) + "?");
    QCOMPARE(items[2].text, QStringLiteral("after the logo"));
    QCOMPARE(renderer.fieldErrors().size(), 1);
}

void TestRenderer::logoDrawnInItsOwnSize()
{
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath("logo"));
    QImage image(96, 48, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // 3780 dots per metre are about 96.01 dpi, so the size comes out slightly below 96 * 15 = 1440
    // by 48 * 15 = 720. The checks below therefore allow a difference of less than 2.
    image.setDotsPerMeterX(3780); // 96 dpi: 15 twips a pixel
    image.setDotsPerMeterY(3780);
    QVERIFY(image.save(home.filePath("logo/logo.png")));
    FormHeader header;
    SlipValues values;
    values.programFolder = home.path();
    values.standardTexts.insert(4, QStringLiteral("logo.png"));
    RecordingTarget target;
    SectionRenderer renderer = rendererOn(target, header, values);
    // The field sets no fx or fy, so the size must come from the image and its resolution.
    renderer.renderSection(0, {textField(1, 6900, 100, QStringLiteral("PICT;"), 0)});

    QCOMPARE(target.items().size(), 1);
    QCOMPARE(target.items()[0].kind, RecordingTarget::Kind::Image);
    QCOMPARE(target.items()[0].pos, QPointF(6900, 100));
    QVERIFY(qAbs(target.items()[0].size.width() - 1440) < 2);
    QVERIFY(qAbs(target.items()[0].size.height() - 720) < 2);
}

// The logo is kept between slips; a new, changed or removed file must show on the next slip.
void TestRenderer::changedLogoFileIsReadAgain()
{
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath("logo"));
    const QString file = home.filePath("logo/logo.png");
    FormHeader header;
    SlipValues values;
    values.programFolder = home.path();
    values.standardTexts.insert(4, QStringLiteral("logo.png"));
    // Each call is a slip of its own with a new target and renderer, so whatever is kept of the
    // logo has to outlive both. value(0) gives a default item when nothing was drawn, so a failure
    // shows in the comparison instead of as an index error.
    auto slipLogo = [&]() {
        RecordingTarget target;
        SectionRenderer renderer = rendererOn(target, header, values);
        renderer.renderSection(0, {textField(1, 6900, 100, QStringLiteral("PICT;"), 0)});
        return target.items().value(0);
    };
    const QDateTime stamp = QDateTime::currentDateTime().addSecs(-60);
    // The widths also set the file times: 36 seconds after stamp - 60 would be too close to guess,
    // so each pass uses stamp plus its width, giving 96, 192 and then 48 seconds. The third file
    // is older than the second, so a different time must be enough to read it again, not only a
    // newer one.
    for (int widthPx : {96, 192, 48}) {
        QImage image(widthPx, 48, QImage::Format_RGB32);
        image.fill(Qt::blue);
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        QVERIFY(image.save(file));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Set after saving, because saving stamps the file with the current time, and three quick
        // saves could otherwise end up with the same one.
        QVERIFY(f.setFileTime(stamp.addSecs(widthPx), QFileDevice::FileModificationTime));
        f.close();
        const RecordingTarget::Item item = slipLogo();
        QCOMPARE(item.kind, RecordingTarget::Kind::Image);
        QVERIFY2(qAbs(item.size.width() - widthPx * 15) < 2, qPrintable(QString::number(item.size.width())));
        QCOMPARE(slipLogo().size, item.size); // the same file again
    }
    QVERIFY(QFile::remove(file));
    QCOMPARE(slipLogo().kind, RecordingTarget::Kind::Rect); // the frame of a missing logo
}

// The record holds one value, so index 40 is out of range and index 0 is valid. The colour "red"
// is not a triple of numbers, and the last source name is unknown. The valid fields between and
// after them must still print.
void TestRenderer::failingFieldDoesNotStopSection()
{
    FormHeader header;
    SlipValues values;
    values.record = {8000001};
    RecordingTarget target;
    SectionRenderer renderer = rendererOn(target, header, values);
    FormField badFill = textField(2, 0, 100, QStringLiteral("BOXF;"), 0);
    badFill.fformat = QStringLiteral("red");
    renderer.renderSection(1, {texts(1, QStringLiteral("before")), textField(2, 0, 100, QStringLiteral("KDATA;40")),
                               badFill, textField(3, 0, 100, QStringLiteral("KDATA;0")),
                               textField(4, 0, 100, QStringLiteral("UNBEKANNT;1")), texts(5, QStringLiteral("after"))});
    QCOMPARE(printed(target), (QStringList{"before", "8000001", "after"}));
    // Three of the six fields are faulty but only two errors are expected, so one of them passes
    // without leaving an error.
    QCOMPARE(renderer.fieldErrors().size(), 2);
}

void TestRenderer::cancelStopsAtNextField()
{
    FormHeader header;
    SlipValues values;
    RecordingTarget target;
    SectionRenderer renderer = rendererOn(target, header, values);
    int fonts = 0;
    // Returning false asks for the cancel. The first call gives 1 < 2 and goes on, the second 2 <
    // 2 and stops, before b is printed.
    renderer.setYield([&] { return ++fonts < 2; });
    renderer.renderSection(1, {texts(1, "a"), texts(2, "b"), texts(3, "c")});
    // The second font step reports the cancel: its field and every later one stay unprinted.
    QCOMPARE(printed(target), QStringList{"a"});
    QVERIFY(renderer.cancelled());
}

// Supplies main() with the application object that fonts and images need. The moc include below is
// required because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestRenderer)
#include "tst_renderer.moc"
