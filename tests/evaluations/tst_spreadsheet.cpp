// Workbooks of the weighing journal and the waste registers, written from a
// real installation's databases and read back with openpyxl.
#include "FileHash.h"
#include "Messages.h"
#include "Platform.h"
#include "SpreadsheetExport.h"
#include "SpreadsheetFixture.h"
#include "SpreadsheetWriter.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <unistd.h>

using namespace pondra;
using pondra::test::fileHash;
using pondra::test::SpreadsheetFixture;

namespace {

// The factor the expected margins are built on; the exact value would be 72 / 25.4, about 2.835,
// and would miss the tolerance of 1e-4 inch used below.
constexpr double PointsPerMm = 2.8;

// A margin of 10 mm becomes 28 points, or 28 / 72 = 0.3889 inch, the unit the workbook stores.
double inches(double mm)
{
    return mm * PointsPerMm / 72.0;
}

// The stored text marks its line break with "|", the cell holds a real one.
QString heading(int number)
{
    return tx(number).replace(u'|', u'\n');
}

// A missing cell gives an empty object, whose values read as empty text or 0. Tests for an absent
// cell therefore ask the "cells" object with contains() instead.
QJsonObject cellAt(const QJsonObject& book, const QString& ref)
{
    return book.value(QStringLiteral("cells")).toObject().value(ref).toObject();
}

// One flag per character, so "010" gives off, on, off; anything but '1' counts as off.
QList<bool> flagList(const QString& bits)
{
    QList<bool> out;
    for (QChar c : bits)
        out.append(c == u'1');
    return out;
}

} // namespace

// The databases are set up once, while init() runs before every test function and every data row.
// A test therefore adds its own journal or register rows and starts without a reports folder.
class TstSpreadsheet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void journalCellsAndPageSetup();
    void journalSelection_data();
    void journalSelection();
    void registerPagesPerWasteCode_data();
    void registerPagesPerWasteCode();
    void selectionKeptPerEvaluation();
    void keyWithoutLayoutWritesNothing();
    void fileInUseIsLeftAlone_data();
    void fileInUseIsLeftAlone();
    void withoutAutosaveTheWorkbookIsTemporary();
    void writeFailures_data();
    void writeFailures();
    void sheetNames_data();
    void sheetNames();
    void pageTextsFitTheLimit();

private:
    SpreadsheetJob journalJob() const;
    // Calls the export with the fixture's three databases and without a progress callback; only
    // journalCellsAndPageSetup passes one.
    SpreadsheetResult run(const SpreadsheetJob& job)
    {
        return MakeExcelSheet(*m_fx.system, *m_fx.master, *m_fx.temporary, job);
    }
    void addThreeJournalRows();

    SpreadsheetFixture m_fx;
};

void TstSpreadsheet::initTestCase()
{
    QString error;
    QVERIFY2(m_fx.setUp(&error), qPrintable(error));
}

void TstSpreadsheet::init()
{
    m_fx.reset();
    // Tests check that files are absent or alone in the folder, so workbooks of an earlier test
    // must be gone. This removes a folder only: a plain file named Reports has to be removed by
    // the test that made it.
    QDir(m_fx.reports()).removeRecursively();
}

SpreadsheetJob TstSpreadsheet::journalJob() const
{
    SpreadsheetJob job;
    job.key = QStringLiteral("WIEBUCH");
    job.caption = QStringLiteral("Wiegebuch");
    // The part between the semicolons ends up in the middle of the page header, behind the
    // caption.
    job.printRequest =
        QStringLiteral("WIEBUCH;vom 01.03.2024 bis 31.03.2024     [ 2 - Kunden  -1 : Alle Kunden];");
    job.openerRequest = QStringLiteral("WIEBUCH;Wiegebuch");
    job.programFolder = m_fx.folder();
    // A fixed day, which the header prints as 02.04.2024 whenever the test runs.
    job.today = QDate(2024, 4, 2);
    return job;
}

// Inserted out of date order: the sheet lists them by date.
void TstSpreadsheet::addThreeJournalRows()
{
    // Dated 20, 5 and 6 March, these land in sheet rows 4, 2 and 3. This one has no waste code, so
    // its material number and text stand alone in their cells.
    QCOMPARE(m_fx.addJournalRow({QDate(2024, 3, 20), 8000003, "HX-EF 789", "Ausgang", 0, "", 7250, 2,
                                 "Erdaushub", 100101, "Baustoffe Mümmelmann", "", ""}),
             QString());
    QCOMPARE(m_fx.addJournalRow({QDate(2024, 3, 5), 8000001, "HX-AB 123", "Eingang", 100103,
                                 "Müller Transporte", 18000, 1, "Bauschutt", 100100, "Müller Bau GmbH",
                                 "170107", "Gemische aus Beton"}),
             QString());
    // The null client number must give a blank cell, and 1234567 is large enough to show the
    // thousands format.
    QCOMPARE(m_fx.addJournalRow({QDate(2024, 3, 6), 8000002, "HX-CD 456", "Eingang", QVariant(), "", 1234567,
                                 1, "Bauschutt", 100100, "Müller Bau GmbH", "170107", "Gemische aus Beton"}),
             QString());
}

void TstSpreadsheet::journalCellsAndPageSetup()
{
    addThreeJournalRows();
    // Set up ahead of the export so that a message raised during it would be caught; a successful
    // export shows none.
    MessageRecorder messages;
    const SpreadsheetJob job = journalJob();
    QString status;
    SpreadsheetJob watched = job;
    // The callback sits on a copy, so the plain job can be used again for the file name and the
    // second run.
    watched.status = [&status](const QString& s) { status = s; };
    int lastDone = -1, lastTotal = -1;
    const SpreadsheetResult r =
        MakeExcelSheet(*m_fx.system, *m_fx.master, *m_fx.temporary, watched, [&](int done, int total) {
            lastDone = done;
            lastTotal = total;
        });
    QCOMPARE(r.status, SpreadsheetResult::Written);
    QCOMPARE(r.file, QDir(m_fx.folder()).filePath(QStringLiteral("Reports/Wiegebuch.xlsx")));
    // The name asked for in advance and the file really written must agree, because callers can
    // ask for the name without exporting.
    QCOMPARE(spreadsheetFileName(*m_fx.system, job), r.file);
    QCOMPARE(r.rows, 3);
    QCOMPARE(lastDone, 3);
    QCOMPARE(lastTotal, 3);
    QVERIFY(status.isEmpty()); // cleared at the end
    QVERIFY(messages.messages().isEmpty());

    const QJsonObject book = SpreadsheetFixture::readBack(r.file);
    QVERIFY(!book.isEmpty());
    QCOMPARE(book.value("sheets").toInt(), 1);
    QCOMPARE(book.value("title").toString(), QStringLiteral("Wiegebuch"));

    // Heading row: texts, grey, bold, size, thin bottom border, top, alignment of wcells.
    const QList<int> texts = {3250, 3251, 3252, 3253, 3254, 3255, 3256, 3257, 3258, 3259, 3260};
    const QStringList aligns = {"center", "center", "left", "center", "center", "left",
                                "right",  "center", "left", "center", "left"};
    const QList<double> widths = {10.5, 9, 13, 9, 8, 26, 10, 10, 30, 9, 28};
    // The three lists run in parallel over columns A to K: k = 6 is column G with text 3256,
    // right-aligned, 10 wide.
    for (int k = 0; k < texts.size(); ++k) {
        const QString col = QChar(u'A' + k);
        const QJsonObject h = cellAt(book, col + "1");
        QCOMPARE(h.value("value").toString(), heading(texts.at(k)));
        QCOMPARE(h.value("bold").toBool(), true);
        QCOMPARE(h.value("size").toDouble(), 10.0);
        QCOMPARE(h.value("fill").toString(), QStringLiteral("FFC0C0C0"));
        QCOMPARE(h.value("bottom").toString(), QStringLiteral("thin"));
        QCOMPARE(h.value("valign").toString(), QStringLiteral("top"));
        QCOMPARE(h.value("halign").toString(), aligns.at(k));
        // The file holds the width with the cell padding of the spreadsheet's
        // character unit (5 pixels), rounded to whole pixels.
        const double stored = book.value("widths").toObject().value(col).toDouble();
        // With a character 7 pixels wide, 5 pixels of padding are 0.714 of a unit, so a width of
        // 10.5 is stored as about 11.21.
        QVERIFY2(stored - widths.at(k) >= 0.7 && stored - widths.at(k) < 0.8, qPrintable(col));
    }
    // Eleven columns end at K, so nothing may stand in L.
    QVERIFY(!book.value("cells").toObject().contains("L1"));
    QCOMPARE(heading(3251), QStringLiteral("Wiege-\nNr.")); // "|" became a line break
    QVERIFY(cellAt(book, "B1").value("wrap").toBool());

    // Data rows in date order; numbers and dates stay numbers and dates.
    const QJsonObject a2 = cellAt(book, "A2");
    QCOMPARE(a2.value("kind").toString(), QStringLiteral("date"));
    QCOMPARE(a2.value("value").toString(), QStringLiteral("2024-03-05"));
    QCOMPARE(a2.value("format").toString(), QStringLiteral("dd.mm.yyyy"));
    QCOMPARE(cellAt(book, "A3").value("value").toString(), QStringLiteral("2024-03-06"));
    QCOMPARE(cellAt(book, "A4").value("value").toString(), QStringLiteral("2024-03-20"));
    QCOMPARE(cellAt(book, "B2").value("value").toDouble(), 8000001.0);
    QCOMPARE(cellAt(book, "B2").value("halign").toString(), QStringLiteral("center"));
    QCOMPARE(cellAt(book, "C2").value("value").toString(), QStringLiteral("HX-AB 123"));
    QCOMPARE(cellAt(book, "E2").value("kind").toString(), QStringLiteral("number"));
    QCOMPARE(cellAt(book, "E3").value("kind").toString(), QStringLiteral("blank")); // Null client number
    // The cell is written although it has no value, so the hairline under the row has no gap.
    QCOMPARE(cellAt(book, "E3").value("bottom").toString(), QStringLiteral("hair"));
    QCOMPARE(cellAt(book, "F2").value("value").toString(), QStringLiteral("Müller Transporte"));
    const QJsonObject g3 = cellAt(book, "G3");
    QCOMPARE(g3.value("value").toDouble(), 1234567.0);
    QCOMPARE(g3.value("format").toString(), QStringLiteral("#,##0"));
    QCOMPARE(g3.value("halign").toString(), QStringLiteral("right"));
    // With a waste code: number and code, material and waste text; without: each alone.
    QCOMPARE(cellAt(book, "H2").value("value").toString(), QStringLiteral("1\n170107"));
    QVERIFY(cellAt(book, "H2").value("wrap").toBool());
    QCOMPARE(cellAt(book, "I2").value("value").toString(), QStringLiteral("Bauschutt\nGemische aus Beton"));
    // Without a waste code the material number stays a numeric cell; joined with a code, as in H2,
    // it has to become text.
    QCOMPARE(cellAt(book, "H4").value("kind").toString(), QStringLiteral("number"));
    QCOMPARE(cellAt(book, "H4").value("value").toDouble(), 2.0);
    QCOMPARE(cellAt(book, "I4").value("value").toString(), QStringLiteral("Erdaushub"));
    QCOMPARE(cellAt(book, "K4").value("value").toString(), QStringLiteral("Baustoffe Mümmelmann"));
    // One sample from each of the three data rows, in the first, a middle and the last column.
    for (const char* ref : {"A2", "D3", "K4"}) {
        const QJsonObject c = cellAt(book, ref);
        QCOMPARE(c.value("size").toDouble(), 9.0);
        QCOMPARE(c.value("bottom").toString(), QStringLiteral("hair"));
        QCOMPARE(c.value("valign").toString(), QStringLiteral("top"));
    }
    QVERIFY(!book.value("cells").toObject().contains("A5"));

    // Rows of wrapped cells are as high as their lines: the heading row with
    // two-line headings (10 point), a data row with material and waste code
    // (9 point); a one-line row keeps the default height.
    const QJsonObject heights = book.value("heights").toObject();
    // Two lines of 10 points at 1.2 line spacing need 24 points, the two 9 point lines of row 2
    // need 21.6. The upper bound of 32.4 keeps row 2 from being given room for a third line.
    QVERIFY2(heights.value("1").toDouble() >= 2 * 10 * 1.2, qPrintable(QJsonDocument(heights).toJson()));
    QVERIFY2(heights.value("2").toDouble() >= 2 * 9 * 1.2, qPrintable(QJsonDocument(heights).toJson()));
    QVERIFY(heights.value("2").toDouble() < 3 * 9 * 1.2);
    // Row 4 has no entry of its own, which means the default height.
    QVERIFY(!heights.contains("4"));

    // Page set-up.
    QCOMPARE(book.value("orientation").toString(), QStringLiteral("landscape"));
    QCOMPARE(book.value("paper").toVariant().toInt(), 9); // A4
    const QJsonObject m = book.value("margins").toObject();
    QVERIFY(std::abs(m.value("left").toDouble() - inches(10)) < 1e-4);
    QVERIFY(std::abs(m.value("right").toDouble() - inches(10)) < 1e-4);
    QVERIFY(std::abs(m.value("top").toDouble() - inches(20)) < 1e-4);
    QVERIFY(std::abs(m.value("bottom").toDouble() - inches(15)) < 1e-4);
    // The header starts at three quarters of the top margin in whole points: 20 mm are 56 points,
    // three quarters are 42, stored as 42 / 72 = 0.5833 inch.
    QVERIFY(std::abs(m.value("header").toDouble() - std::floor(20 * PointsPerMm / 4 * 3) / 72.0) < 1e-4);
    QVERIFY(book.value("fit_to_page").toBool());
    // One page wide and 0 pages high: the sheet is scaled to the paper's width, and its length may
    // take as many pages as it needs.
    QCOMPARE(book.value("fit_width").toInt(), 1);
    QCOMPARE(book.value("fit_height").toInt(), 0);
    // Row 1 is repeated on the printed pages, and freezing at A2 keeps it in view on the screen.
    QVERIFY(book.value("print_title_rows").toString().contains(QStringLiteral("1:$1")));
    QCOMPARE(book.value("freeze").toString(), QStringLiteral("A2"));
    // The filter range spans the heading and the three data rows, so it has to follow the number
    // of rows; the second run below expects K3.
    QCOMPARE(book.value("autofilter").toString(), QStringLiteral("A1:K4"));
    QVERIFY(book.value("row_breaks").toArray().isEmpty());
    const QJsonObject header = book.value("header").toObject();
    // Taken from job.today, not from the clock.
    QCOMPARE(header.value("left").toString(), QStringLiteral("02.04.2024"));
    // The report's title heads the page, not its internal key.
    QCOMPARE(header.value("center").toString(),
             QStringLiteral("Wiegebuch  vom 01.03.2024 bis 31.03.2024     [ 2 - Kunden  -1 : Alle Kunden]"));
    const QJsonObject footer = book.value("footer").toObject();
    QCOMPARE(footer.value("left").toString(), QStringLiteral("Wiegebuch.xlsx"));
    QCOMPARE(footer.value("right").toString(), QStringLiteral("&P"));

    // A second run replaces the workbook and leaves nothing else behind.
    m_fx.temporary->execute(QStringLiteral("delete * from WIEBUCH where Wiegung = 8000003"));
    // One of three rows was deleted, so two written rows show that the workbook was built anew.
    QCOMPARE(run(job).rows, 2);
    QCOMPARE(SpreadsheetFixture::readBack(r.file).value("autofilter").toString(), QStringLiteral("A1:K3"));
    // Hidden files are listed too, because the export writes to a work file with a leading dot,
    // whose name writeFailures_data spells out.
    QCOMPARE(QDir(m_fx.reports()).entryList(QDir::Files | QDir::Hidden), QStringList{"Wiegebuch.xlsx"});
}

void TstSpreadsheet::journalSelection_data()
{
    QTest::addColumn<QString>("flags");    // of the 11 journal columns
    QTest::addColumn<QStringList>("row1"); // A1, B1, ... as written
    QTest::addColumn<QStringList>("row2"); // the row with a waste code
    QTest::addColumn<QString>("autofilter");

    // With no column left, A1 and A2 are still written without text, so the loop checks their fill
    // and border and then finds B empty. There is nothing to filter, hence no filter range.
    QTest::newRow("every column off: empty heading, borders only")
        << "00000000000" << QStringList{""} << QStringList{""} << "";
    // Flag i belongs to heading text 3250 + i, so the single 1 at index 1 selects 3251. Columns
    // that are off leave no gap in the sheet.
    QTest::newRow("column 1 off: the weighing number moves to A")
        << "01000000000" << QStringList{heading(3251)} << QStringList{"8000001"} << "A1:A2";
    // Index 8 is on without index 7, so each line of the material text is led by its number: "1 -
    // Bauschutt", then the waste code with its text.
    QTest::newRow("material number off: the material text carries both numbers")
        << "01000000100" << QStringList{heading(3251), heading(3258)}
        << QStringList{"8000001", "1 - Bauschutt\n170107 - Gemische aus Beton"} << "A1:B2";
    // With both columns on, the numbers stay in their own column and the text lines carry none.
    QTest::newRow("material number on: material and waste text")
        << "00000001100" << QStringList{heading(3257), heading(3258)}
        << QStringList{"1\n170107", "Bauschutt\nGemische aus Beton"} << "A1:B2";
    // Ten flags for eleven columns: the missing last one counts as on, which leaves column 3260
    // alone in A.
    QTest::newRow("stored text shorter than the columns: the rest is written")
        << "0000000000" << QStringList{heading(3260)} << QStringList{"Müller Bau GmbH"} << "A1:A2";
}

void TstSpreadsheet::journalSelection()
{
    QFETCH(QString, flags);
    QFETCH(QStringList, row1);
    QFETCH(QStringList, row2);
    QFETCH(QString, autofilter);
    QCOMPARE(m_fx.addJournalRow({QDate(2024, 3, 5), 8000001, "HX-AB 123", "Eingang", 100103,
                                 "Müller Transporte", 18000, 1, "Bauschutt", 100100, "Müller Bau GmbH",
                                 "170107", "Gemische aus Beton"}),
             QString());
    // The selection reaches the export through the master database, not through the job, so it has
    // to be saved before run().
    QVERIFY(SaveListe(*m_fx.master, QStringLiteral("WIEBUCH"), flagList(flags)).ok());

    const SpreadsheetResult r = run(journalJob());
    QCOMPARE(r.status, SpreadsheetResult::Written);
    const QJsonObject book = SpreadsheetFixture::readBack(r.file);
    QVERIFY(!book.isEmpty());
    const QJsonObject cells = book.value("cells").toObject();
    for (int k = 0; k < row1.size(); ++k) {
        const QString col = QChar(u'A' + k);
        // Going through QVariant turns a number into text as well, so 8000001 in a numeric cell
        // compares equal to "8000001".
        QCOMPARE(cellAt(book, col + "1").value("value").toVariant().toString(), row1.at(k));
        QCOMPARE(cellAt(book, col + "1").value("fill").toString(), QStringLiteral("FFC0C0C0"));
        QCOMPARE(cellAt(book, col + "2").value("value").toVariant().toString(), row2.at(k));
        QCOMPARE(cellAt(book, col + "2").value("bottom").toString(), QStringLiteral("hair"));
    }
    // The column behind the last expected one, "C" for two columns, must be empty in both rows;
    // otherwise a column that is off would have been written after all.
    const QString after = QChar(u'A' + int(row1.size()));
    QVERIFY(!cells.contains(after + "1"));
    QVERIFY(!cells.contains(after + "2"));
    // A workbook without a filter reads back as null, which becomes the empty text of the first
    // data row.
    QCOMPARE(book.value("autofilter").toVariant().toString(), autofilter);
}

void TstSpreadsheet::registerPagesPerWasteCode_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("file");
    // Number of the standard text that heads the page: 16 for the incoming, 17 for the outgoing
    // register.
    QTest::addColumn<int>("title");
    // The request reads key;caption;12;fields, so "Jahr 2024;Muster & Co.;Musterstadt" makes the
    // year field 4, printed on the right of the header, and the other two fields 5 and 6, printed
    // on the left. The 12 goes into the file name.
    QTest::addColumn<QString>("fields"); // 4 to 6 of the opener's request
    QTest::addColumn<int>("language");   // of the workstation
    // Two invalid dates mean that fields 5 and 6 are ordinary text and are expected unchanged.
    QTest::addColumn<QDate>("from");     // field 5 a date: shown as the workstation shows dates
    QTest::addColumn<QDate>("to");
    QTest::newRow("incoming, texts") << "REGISE"
                                     << "Abfallregister-E-12.xlsx" << 16
                                     << "Jahr 2024;Muster & Co.;Musterstadt" << 1 << QDate() << QDate();
    QTest::newRow("outgoing, texts") << "REGISA"
                                     << "Abfallregister-A-12.xlsx" << 17
                                     << "Jahr 2024;Muster & Co.;Musterstadt" << 1 << QDate() << QDate();
    // The register list hands its period on as ISO text.
    QTest::newRow("list dates, German") << "REGISE"
                                        << "Abfallregister-E-12.xlsx" << 16 << "2026;2026-12-01;2026-12-31"
                                        << 1 << QDate(2026, 12, 1) << QDate(2026, 12, 31);
    // A time part behind the date must not keep the field from being recognised as a date.
    QTest::newRow("list dates, Dutch")
        << "REGISA"
        << "Abfallregister-A-12.xlsx" << 17 << "2026;2026-12-01T00:00:00;2026-12-31T00:00:00" << 2
        << QDate(2026, 12, 1) << QDate(2026, 12, 31);
}

void TstSpreadsheet::registerPagesPerWasteCode()
{
    QFETCH(QString, key);
    QFETCH(QString, file);
    QFETCH(int, title);
    QFETCH(QString, fields);
    QFETCH(int, language);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    setProgramLanguage(language);
    // Three waste codes, the temporary table out of order.
    const QList<QVariantList> rows = {
        {3, QDate(2024, 2, 1), 8000012, 5000, "170504", "Boden und Steine", "Erdbau Nord\nHamm"},
        {1, QDate(2024, 1, 10), 8000010, 18000, "170107", "Gemische aus Beton", "Müller Transporte"},
        {4, QDate(2024, 2, 3), 8000014, 800, "200301", "Siedlungsabfälle", "Stadt Hamm"},
        {2, QDate(2024, 1, 12), 8000011, 1234567, "170107", "Gemische aus Beton", "Müller Transporte"},
        {5, QDate(2024, 2, 9), 8000015, 950, "200301", "Siedlungsabfälle", "Stadt Hamm"},
    };
    // The first value is the running number. Sorted by waste code, the rows come out as 1 and 2,
    // then 3, then 4 and 5.
    for (const QVariantList& row : rows)
        QCOMPARE(m_fx.addRegisterRow(row), QString());
    SpreadsheetJob job;
    job.key = key;
    job.caption = QStringLiteral("Abfallregister");
    job.printRequest = key + ';';
    job.openerRequest = key + QStringLiteral(";Abfallregister;12;") + fields;
    job.programFolder = m_fx.folder();
    // The letter in the name tells the two registers apart: REGISE gives E, REGISA gives A, so one
    // does not overwrite the other.
    QCOMPARE(spreadsheetFileName(*m_fx.system, job), QDir(m_fx.reports()).filePath(file));

    const SpreadsheetResult r = run(job);
    QCOMPARE(r.status, SpreadsheetResult::Written);
    QCOMPARE(r.file, QDir(m_fx.reports()).filePath(file));
    // Counts data rows only; the empty rows between the codes are not included.
    QCOMPARE(r.rows, 5);
    const QJsonObject book = SpreadsheetFixture::readBack(r.file);
    QVERIFY(!book.isEmpty());
    // Codes in order, each after one empty row, each starting a new page.
    QCOMPARE(cellAt(book, "E2").value("value").toString(), QStringLiteral("170107"));
    QCOMPARE(cellAt(book, "E3").value("value").toString(), QStringLiteral("170107"));
    QVERIFY(!book.value("cells").toObject().contains("A4"));
    QVERIFY(!book.value("cells").toObject().contains("E4"));
    QCOMPARE(cellAt(book, "E5").value("value").toString(), QStringLiteral("170504"));
    QVERIFY(!book.value("cells").toObject().contains("E6"));
    QCOMPARE(cellAt(book, "E7").value("value").toString(), QStringLiteral("200301"));
    QCOMPARE(cellAt(book, "E8").value("value").toString(), QStringLiteral("200301"));
    // One heading, five data rows and two empty rows between three codes make 8.
    QCOMPARE(book.value("max_row").toInt(), 8);
    // A break after sheet rows 4 and 6: three printed pages.
    QCOMPARE(book.value("row_breaks").toArray(), QJsonArray({4, 6}));

    QCOMPARE(cellAt(book, "A1").value("value").toString(), heading(3261));
    QCOMPARE(cellAt(book, "G1").value("value").toString(), heading(3264));
    const QJsonObject b2 = cellAt(book, "B2");
    QCOMPARE(b2.value("kind").toString(), QStringLiteral("date"));
    // Register cells are centred vertically as well, unlike the journal's, which sit at the top.
    QCOMPARE(b2.value("halign").toString(), QStringLiteral("center"));
    QCOMPARE(b2.value("valign").toString(), QStringLiteral("center"));
    QCOMPARE(cellAt(book, "C2").value("value").toDouble(), 8000010.0);
    QCOMPARE(cellAt(book, "D3").value("format").toString(), QStringLiteral("#,##0"));
    // The line break stored in the supplier's text survives into the cell, which has to wrap to
    // show both lines.
    QCOMPARE(cellAt(book, "G5").value("value").toString(), QStringLiteral("Erdbau Nord\nHamm"));
    QVERIFY(cellAt(book, "G5").value("wrap").toBool());

    const QJsonObject header = book.value("header").toObject();
    // Three header lines: the register's title, then standard texts 18 and 19, joined by a dash at
    // the end of the second.
    QCOMPARE(header.value("center").toString(),
             m_fx.standardText(title) + "\n" + m_fx.standardText(18) + " -\n" + m_fx.standardText(19));
    // An empty standard text would let the comparison above pass without a title.
    QVERIFY(!m_fx.standardText(title).isEmpty());
    if (from.isValid()) {
        // The expected text is built from the workstation's own date format, so the same check
        // serves German and Dutch.
        const QString format = localeValues().shortDateFormat;
        QCOMPARE(header.value("left").toString(), from.toString(format) + u'\n' + to.toString(format));
        QCOMPARE(header.value("right").toString(), QStringLiteral("2026"));
        // Spelled out once, so that the check does not rest on localeValues() alone, which the
        // export may use too.
        if (language == 1)
            QCOMPARE(header.value("left").toString(), QStringLiteral("01.12.2026\n31.12.2026"));
        QVERIFY(!header.value("left").toString().contains(QStringLiteral("2026-12")));
    } else {
        // "&" of the request is text, not a header code.
        QCOMPARE(header.value("left").toString(), QStringLiteral("Muster && Co.\nMusterstadt"));
        QCOMPARE(header.value("right").toString(), QStringLiteral("Jahr 2024"));
    }
    // Back to German for the tests that follow; selectionKeptPerEvaluation, for one, compares
    // German headings.
    setProgramLanguage(1);
    // The register's header starts 30 points from the edge, about 0.4167 inch, where the journal
    // has 42 points.
    QVERIFY(std::abs(book.value("margins").toObject().value("header").toDouble() - 30.0 / 72) < 1e-4);
    QCOMPARE(book.value("footer").toObject().value("left").toString(), file);
}

void TstSpreadsheet::selectionKeptPerEvaluation()
{
    // Nothing stored: every column.
    QCOMPARE(LoadListe(*m_fx.master, QStringLiteral("REGISE"), 3), (QList<bool>{true, true, true}));
    // The list is saved under one register's key and read back below under the other's.
    QVERIFY(
        SaveListe(*m_fx.master, QStringLiteral("REGISA"), {true, false, true, true, false, true, true}).ok());
    auto rs = m_fx.master->openRecordset(QStringLiteral("select * from STDTEXT where Nr = 29"),
                                         db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    // One digit per column, each followed by a bar, the last one included. The row carries the
    // number 29 in both Nr and Art.
    QCOMPARE(rs->text("Text"), QStringLiteral("1|0|1|1|0|1|1|"));
    QCOMPARE(rs->number("Art"), qint64(29));
    // Both registers share it; the journals keep theirs apart.
    const QList<bool> stored = {true, false, true, true, false, true, true};
    QCOMPARE(LoadListe(*m_fx.master, QStringLiteral("REGISE"), 7), stored);
    // The journal has nothing stored yet and so still shows every column.
    QCOMPARE(LoadListe(*m_fx.master, QStringLiteral("WIEBUCH"), 7), QList<bool>(7, true));
    // WIEBUCH and WIEBUCHT share one selection as the registers do. Two flags are stored and three
    // asked for, so the third comes back as on.
    QVERIFY(SaveListe(*m_fx.master, QStringLiteral("WIEBUCHT"), {false, true}).ok());
    QCOMPARE(LoadListe(*m_fx.master, QStringLiteral("WIEBUCH"), 3), (QList<bool>{false, true, true}));
    QCOMPARE(LoadListe(*m_fx.master, QStringLiteral("REGISA"), 7), stored);
    // Saving again changes the row in place.
    QVERIFY(SaveListe(*m_fx.master, QStringLiteral("REGISE"), {false}).ok());
    // The shorter list replaces the old one entirely: column 2 was stored as off before, but is
    // now missing and so counts as on.
    QCOMPARE(LoadListe(*m_fx.master, QStringLiteral("REGISA"), 2), (QList<bool>{false, true}));
    auto count = m_fx.master->openRecordset(QStringLiteral("select count(*) from STDTEXT where Nr = 29"),
                                            db::RecordsetType::Snapshot);
    // Four saves have gone before, two of them to the registers' row, and there is still one row
    // with that number.
    QCOMPARE(count->value(0).toInt(), 1);

    // The register's workbook follows its own selection: without column 1 the date comes first.
    QCOMPARE(m_fx.addRegisterRow({1, QDate(2024, 1, 10), 8000010, 18000, "170107", "Beton", "Müller"}),
             QString());
    SpreadsheetJob job;
    job.key = QStringLiteral("REGISE");
    job.openerRequest = QStringLiteral("REGISE;Abfallregister;12");
    job.programFolder = m_fx.folder();
    // Column 1 is off and column 2 on; the columns that are not stored count as on, so the date
    // moves to A.
    QVERIFY(SaveListe(*m_fx.master, QStringLiteral("REGISE"), {false, true}).ok());
    const QJsonObject book = SpreadsheetFixture::readBack(run(job).file);
    QCOMPARE(cellAt(book, "A1").value("value").toString(), heading(3250));
    QCOMPARE(cellAt(book, "A2").value("kind").toString(), QStringLiteral("date"));

    // The headings are given for the whole layout, although column 1 was switched off just above:
    // the function receives only the system database, while the selection lies in the master
    // database.
    QCOMPARE(spreadsheetHeadings(*m_fx.system, QStringLiteral("REGISE")),
             (QStringList{"Lfd. Nr.", "Datum", "Wiegeschein-Nr.", "Netto (kg)", "Abfallschlüssel",
                          "Abfallbezeichnung", "Lieferant"}));
    // 0 stands for an evaluation that has no stored selection.
    QCOMPARE(selectionTextNumber(QStringLiteral("WIESOR")), 0);
}

void TstSpreadsheet::keyWithoutLayoutWritesNothing()
{
    MessageRecorder messages;
    SpreadsheetJob job = journalJob();
    job.key = QStringLiteral("WIESOR");
    const SpreadsheetResult r = run(job);
    // NoSheet is a result of its own, apart from Failed: the evaluation has no workbook layout, so
    // there is neither an error text nor a message to show.
    QCOMPARE(r.status, SpreadsheetResult::NoSheet);
    QVERIFY(r.file.isEmpty());
    QVERIFY(spreadsheetFileName(*m_fx.system, job).isEmpty());
    // Not even the folder may be created; init() removed it before this test.
    QVERIFY(!QFileInfo::exists(m_fx.reports()));
    QVERIFY(messages.messages().isEmpty());
}

void TstSpreadsheet::fileInUseIsLeftAlone_data()
{
    QTest::addColumn<QString>("holder");
    QTest::newRow("lock file of an office suite") << "lockfile";
    QTest::newRow("owner file of a spreadsheet program") << "ownerfile";
    QTest::newRow("record lock of another process") << "fcntl";
}

void TstSpreadsheet::fileInUseIsLeftAlone()
{
    QFETCH(QString, holder);
    addThreeJournalRows();
    const SpreadsheetJob job = journalJob();
    // A first workbook has to exist, since the test is about replacing it; its hash is compared at
    // the end.
    QCOMPARE(run(job).status, SpreadsheetResult::Written);
    const QString file = spreadsheetFileName(*m_fx.system, job);
    const QByteArray before = fileHash(file);
    QVERIFY(!before.isEmpty());

    QProcess locker;
    if (holder == "lockfile" || holder == "ownerfile") {
        // The lock belongs to a file by its name, in the same folder. The block ends before the
        // export, which closes the file and puts its content on disk.
        QFile lock(QDir(m_fx.reports())
                       .filePath(holder == "lockfile" ? ".~lock.Wiegebuch.xlsx#" : "~$Wiegebuch.xlsx"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write("user,host,\n");
    } else {
        // The lock must come from a second process, because fcntl record locks do not conflict
        // within the process that holds them. The script reports once it has the lock and then
        // keeps it for longer than the export needs.
        locker.start(QStringLiteral("/usr/bin/python3"),
                     {"-c",
                      "import fcntl,sys,time\nf=open(sys.argv[1],'r+b')\nfcntl.lockf(f,fcntl.LOCK_EX)\n"
                      "print('locked',flush=True)\ntime.sleep(60)",
                      file});
        // Only after this line is the lock known to be held; starting the export sooner would be a
        // race.
        QVERIFY(locker.waitForReadyRead(20000));
        QCOMPARE(locker.readLine().trimmed(), QByteArray("locked"));
    }
    // With a row less, a workbook written in spite of the lock would differ, so the equal hash at
    // the end really shows that nothing was written.
    m_fx.temporary->execute(QStringLiteral("delete * from WIEBUCH where Wiegung = 8000003"));
    MessageRecorder messages;
    const SpreadsheetResult r = run(job);
    // The helper is ended before the checks, because a failed check leaves the function at once.
    if (locker.state() != QProcess::NotRunning) {
        locker.kill();
        locker.waitForFinished();
    }
    QCOMPARE(r.status, SpreadsheetResult::FileInUse);
    // The result still names the file that is in use.
    QCOMPARE(r.file, file);
    // The user is told exactly once, with text 2170 under title 1001.
    QCOMPARE(messages.messages().size(), 1);
    QCOMPARE(messages.messages().first().text, tx(2170));
    QCOMPARE(messages.messages().first().title, tx(1001));
    QCOMPARE(fileHash(file), before);
}

void TstSpreadsheet::withoutAutosaveTheWorkbookIsTemporary()
{
    // The helper runs any statement, here an update that turns off saving under a fixed name for
    // this one layout.
    QCOMPARE(SpreadsheetFixture::insert(
                 *m_fx.system, QStringLiteral("update wsheets set autosave = 0 where name = 'WIEBUCHT'"), {}),
             QString());
    addThreeJournalRows();
    SpreadsheetJob job = journalJob();
    job.key = QStringLiteral("WIEBUCHT");
    // Without a fixed place there is no name to give in advance; it is known only from the result
    // of the run.
    QVERIFY(spreadsheetFileName(*m_fx.system, job).isEmpty());
    // The user's runtime folder of this test, not the machine's; the shared
    // temporary folder must not be used.
    const QString runtime = QDir(m_fx.folder()).filePath(QStringLiteral("run"));
    const QString shared = QDir(m_fx.folder()).filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(runtime) && QDir().mkpath(shared));
    // A user's runtime folder is expected to be open to its owner alone, mode 0700.
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray previousTemp = qgetenv("TMPDIR");
    const QByteArray previousRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(shared));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const SpreadsheetResult r = run(job);
    // Both variables are put back before the first check, because a failed check returns at once
    // and would leave this test's folders in force for the rest of the program.
    qputenv("TMPDIR", previousTemp);
    qputenv("XDG_RUNTIME_DIR", previousRuntime);
    // Switched back here for the same reason, as the following tests work on the same fixture.
    SpreadsheetFixture::insert(*m_fx.system,
                               QStringLiteral("update wsheets set autosave = 1 where name = 'WIEBUCHT'"), {});
    QCOMPARE(r.status, SpreadsheetResult::Written);
    const QFileInfo written(r.file);
    QCOMPARE(written.fileName(), QStringLiteral("Wiegebuch2.xlsx"));
    QVERIFY2(r.file.startsWith(runtime + u'/'), qPrintable(r.file));
    // An empty shared folder shows that not even a work file passed through it.
    QVERIFY(QDir(shared).isEmpty());
    // Its folder is the user's alone.
    const QFileInfo folder(written.absolutePath());
    QCOMPARE(folder.ownerId(), uint(getuid()));
    // Qt reports the current user's rights a second time in the User flags. With those masked out,
    // owner, group and others remain, and only the owner may have any.
    QCOMPARE(folder.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!QFileInfo::exists(m_fx.reports() + "/Wiegebuch2.xlsx"));
    const QJsonObject book = SpreadsheetFixture::readBack(r.file);
    // WIEBUCHT has its own layout, upright and with 8 point data, where WIEBUCH is landscape with
    // 9 point.
    QCOMPARE(book.value("orientation").toString(), QStringLiteral("portrait"));
    QCOMPARE(cellAt(book, "K4").value("size").toDouble(), 8.0);
}

void TstSpreadsheet::writeFailures_data()
{
    QTest::addColumn<QString>("blocked"); // made a folder or a file so writing there fails
    QTest::addColumn<QString>("title");
    QTest::newRow("a file where the reports folder belongs") << "Reports" << tx(1001);
    // The work file's name carries the process id, and the export runs inside this process, so the
    // name is known beforehand. A folder of that name keeps the file from being created.
    QTest::newRow("the work file cannot be created")
        << QStringLiteral("Reports/.Wiegebuch.xlsx.%1.part").arg(QCoreApplication::applicationPid())
        << QStringLiteral("Excel-Error: ");
}

void TstSpreadsheet::writeFailures()
{
    QFETCH(QString, blocked);
    QFETCH(QString, title);
    const QString path = QDir(m_fx.folder()).filePath(blocked);
    if (blocked == QLatin1String("Reports")) {
        QFile blocker(path);
        // An empty plain file is enough: a folder of the same name can then no longer be made.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else {
        // mkpath also creates Reports on the way, so here only the work file fails and not the
        // folder.
        QVERIFY(QDir().mkpath(path));
    }
    addThreeJournalRows();
    MessageRecorder messages;
    const SpreadsheetResult r = run(journalJob());
    QCOMPARE(r.status, SpreadsheetResult::Failed);
    QVERIFY(!r.errorText.isEmpty());
    QCOMPARE(messages.messages().size(), 1);
    // Only the beginning is compared, which leaves room for more text after "Excel-Error: ".
    QVERIFY2(messages.messages().first().title.startsWith(title),
             qPrintable(messages.messages().first().title));
    // The message and the result must carry the same reason, since a caller may use either.
    QCOMPARE(messages.messages().first().text, r.errorText);
    // Nothing under the report's name.
    QVERIFY(!QFileInfo::exists(m_fx.reports() + QStringLiteral("/Wiegebuch.xlsx")));
    // Needed for the plain file, which init() would not remove. The folder of the other case stays
    // here and goes with Reports in the next init().
    QFile::remove(path);
}

void TstSpreadsheet::sheetNames_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "Wiegebuch"
                           << "Wiegebuch";
    QTest::newRow("forbidden characters") << "Abfall[1]: E/A?*\\"
                                          << "Abfall1 EA";
    // 31 characters is the longest sheet name the workbook format allows.
    QTest::newRow("31 characters at most") << QString(40, u'x') << QString(31, u'x');
    QTest::newRow("no apostrophe at the ends") << "'Buch'"
                                               << "Buch";
    // Nothing is left once the brackets are gone, and the empty name leaves the choice to the
    // library.
    QTest::newRow("empty stays empty (library default)") << "[]"
                                                         << "";
}

void TstSpreadsheet::sheetNames()
{
    QFETCH(QString, caption);
    QFETCH(QString, name);
    QCOMPARE(SheetWriter::sheetName(caption), name);
}

void TstSpreadsheet::pageTextsFitTheLimit()
{
    SheetPageText t;
    t.left = QStringLiteral("02.04.2024");
    // Each "ü" takes two bytes in UTF-8, so a limit counted in characters would not do. The left
    // part, the codes and the page number take 18 of the 255 bytes, which leaves at most 118 of
    // the 300 letters.
    t.centre = QString(300, u'ü') + u'&';
    t.pageNumberRight = true;
    const QString text = SheetWriter::pageText(t);
    QVERIFY(text.toUtf8().size() <= 255);
    QVERIFY(text.startsWith(QStringLiteral("&L02.04.2024&Cüü")));
    // The middle part is what gets shortened; the page number behind it must survive.
    QVERIFY(text.endsWith(QStringLiteral("&R&P")));
    // A caption too long for the header still gives a workbook.
    addThreeJournalRows();
    SpreadsheetJob job = journalJob();
    job.caption = QString(300, u'W');
    const SpreadsheetResult r = run(job);
    QCOMPARE(r.status, SpreadsheetResult::Written);
    const QJsonObject book = SpreadsheetFixture::readBack(r.file);
    QVERIFY(book.value("header").toObject().value("center").toString().startsWith("WWW"));
    // The sheet name comes from the same caption and is cut to its own limit of 31, independently
    // of the header.
    QCOMPARE(book.value("title").toString(), QString(31, u'W'));
}

// These tests draw nothing, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TstSpreadsheet)
#include "tst_spreadsheet.moc"
