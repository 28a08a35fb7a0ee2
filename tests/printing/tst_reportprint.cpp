// The report print engine on real system, temporary and master-data files of a
// new installation: group footers and their sums, second lines, page breaks,
// data sources, a missing report form, and the seeded forms as PDF.
#include "Database.h"
#include "Installation.h"
#include "Recordset.h"
#include "ReportPrint.h"
#include "Texts.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace pondra;
using Item = RecordingTarget::Item;

namespace {

// The tests fill this by position, so the order of the members matters. In {3, 3, "LINEX;", 2000,
// 0, 0, {}, 2, {}, 0, 6000, 1} the last two numbers are fx 6000 and fontSize 1. A new member
// belongs at the end, with a default.
struct Field
{
    int section;
    int sort;
    QString fname;
    qint32 x = 0;
    qint32 y = 0;
    int ftyp = 1;
    QString fformat = {};
    int fLength = 0;
    QString text = {};
    int bukFlag = 0;
    qint32 fx = 0;
    double fontSize = 10;
};

// Header values of a test form: section s -> {print, printc, top, left, space}.
struct Section
{
    int s;
    bool print;
    bool printc;
    // There is no member for the left margin: setForm writes 500 for each section it switches on.
    // A field at X 1000 is therefore expected at 1500.
    int top = 0;
    int space = 0;
};

// The box is in the coordinates pdftotext reports, with y growing downwards, and page counts from
// 1.
struct Word
{
    int page;
    QString text;
    QRectF box;
};

QList<Word> pdfWords(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    // The result is not looked at here. If the tool fails or takes longer than 30 seconds, the
    // output may be empty or partial, which the caller meets with its check for an empty list and
    // for the expected values.
    p.waitForFinished(30000);
    static const QRegularExpression re(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<Word> words;
    // The part before the first "<page " is the document head. Skipping it at index 0 makes n
    // equal to the page number.
    const QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QStringLiteral("<page "));
    for (int n = 1; n < pages.size(); ++n) {
        auto it = re.globalMatch(pages.at(n));
        while (it.hasNext()) {
            const auto m = it.next();
            const QPointF a(m.captured(1).toDouble(), m.captured(2).toDouble());
            const QPointF b(m.captured(3).toDouble(), m.captured(4).toDouble());
            // The output is markup, so an ampersand arrives as an entity. It is the only one
            // turned back, which is enough for the company name used below.
            words.append({n, m.captured(5).replace(QStringLiteral("&amp;"), QStringLiteral("&")), QRectF(a, b)});
        }
    }
    return words;
}

} // namespace

// The tests change forms and data freely, because each runs on its own copies of the three
// database files. Only the template those copies come from is shared, and it is not changed after
// initTestCase.
class TestReportPrint : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestAndCaption_data();
    void requestAndCaption();
    void groupFooters_data();
    void groupFooters();
    void journalTwoLinesNoTotals();
    void pageBreaks_data();
    void pageBreaks();
    void dataColumns_data();
    void dataColumns();
    void sumsAndReportSources();
    void sumsByType_data();
    void sumsByType();
    void cancelStopsTheJob();
    void missingForm();
    void seededFormsAsPdf_data();
    void seededFormsAsPdf();

private:
    void exec(db::Database* db, const QString& sql, const QVariantList& params = {});
    void setForm(const QString& type, const QList<Section>& sections, const QList<Field>& fields, int s5top = 15000);
    void addWieSor(int nr, const QDate& date, int customer, const QString& name, int material,
                   const QString& materialName, int in, int out, const QString& absnr = {});
    ReportSources sources() const;
    PrintResult print(RecordingTarget& target, const QString& request);

    // Holds the template and the folders of all runs, and deletes them when the object goes. The
    // databases are declared after it and so are destroyed, and closed, before it.
    QTemporaryDir m_tmp;
    QString m_dir;
    std::unique_ptr<db::Database> m_system, m_temp, m_master;
};

// The new installation is created once and then copied, which is cheaper than creating it per
// test. The German locale is needed because expected values such as "12.345,50" are written out as
// literals.
void TestReportPrint::initTestCase()
{
    TextLookup::instance().setUp(1, 0);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Installation::Result result;
    QVERIFY(Installation::createDatabases(m_tmp.filePath("template"), &result).ok());
}

// Qt Test calls this before each test and also before each data row, so rows inserted by one row
// do not reach the next. The random folder name keeps the copies of different runs apart.
void TestReportPrint::init()
{
    m_dir = m_tmp.filePath(QString::number(QRandomGenerator::global()->generate()));
    QVERIFY(QDir().mkpath(m_dir));
    for (const char* f : {"PondraSys.db", "PondraTemp.db", "PondraSta.db"})
        QVERIFY(QFile::copy(m_tmp.filePath("template/") + f, m_dir + "/" + QString::fromLatin1(f)));
    db::Error e;
    m_system = db::Database::open(m_dir + "/PondraSys.db", {}, &e);
    m_temp = db::Database::open(m_dir + "/PondraTemp.db", {}, &e);
    m_master = db::Database::open(m_dir + "/PondraSta.db", {}, &e);
    QVERIFY2(m_system && m_temp && m_master, qPrintable(e.description));
}

// Closes the files of this run. The pointers handed out by sources() are invalid from here on; the
// folder itself stays until m_tmp is destroyed.
void TestReportPrint::cleanup()
{
    m_system.reset();
    m_temp.reset();
    m_master.reset();
}

// QVERIFY2 returns from this helper only. A failing statement marks the test as failed and shows
// the SQL with the error, but the calling test runs on.
void TestReportPrint::exec(db::Database* db, const QString& sql, const QVariantList& params)
{
    const db::Error e = db->execute(sql, params);
    QVERIFY2(e.ok(), qPrintable(sql + ": " + e.description));
}

// Replaces the report form of a type; sections not named stay off.
void TestReportPrint::setForm(const QString& type, const QList<Section>& sections, const QList<Field>& fields,
                              int s5top)
{
    // The form of the new installation has to go first, header and fields, or its fields would
    // print together with those of the test. The key column has a different name in the two
    // tables.
    exec(m_system.get(), "delete from reports where Typ = ?", {type});
    exec(m_system.get(), "delete from reportfelder where type = ?", {type});
    // s5top is the page limit for reports. The value given here stands only if the form names no
    // section 5; otherwise the loop below overwrites it with that section's top.
    exec(m_system.get(), "insert into reports (Typ, Nr, Name, Orientation, s5top) values (?, 1, 'Test', 1, ?)",
         {type, s5top});
    // Column names cannot be bound as parameters, so the section number is put into the statement:
    // .arg replaces each %1, giving s3print, s3top and so on for section 3. True is stored as -1.
    for (const Section& s : sections)
        exec(m_system.get(),
             QStringLiteral("update reports set s%1print = ?, s%1printc = ?, s%1top = ?, s%1left = 500, "
                            "s%1space = ? where Typ = ?")
                 .arg(s.s),
             {s.print ? -1 : 0, s.printc ? -1 : 0, s.top, s.space, type});
    // Nr is 1 here as in the header row above, which ties the fields to their form.
    for (const Field& f : fields)
        exec(m_system.get(),
             "insert into reportfelder (type, nr, sektion, Sort, X, Y, FontName, FontSize, FName, ftyp, fformat, "
             "FLength, Text, BukFlag, fx) values (?, 1, ?, ?, ?, ?, 'DejaVu Sans', ?, ?, ?, ?, ?, ?, ?, ?)",
             {type, f.section, f.sort, f.x, f.y, f.fontSize, f.fname, f.ftyp, f.fformat, f.fLength, f.text,
              f.bukFlag, f.fx});
}

// Adds a weighing to the one table that both the report by material and the report by customer
// read. The incoming weight goes to gewichte and the outgoing one to gewichta, which the footers
// sum as GWE and GWA.
void TestReportPrint::addWieSor(int nr, const QDate& date, int customer, const QString& name, int material,
                                const QString& materialName, int in, int out, const QString& absnr)
{
    exec(m_temp.get(),
         "insert into WIESOR (datum, Nr, KunNr, Name1, KENNZEICHEN, sorteid, Sorte, w1wert, w2wert, gewichte, "
         "gewichta, absnr) values (?, ?, ?, ?, 'HH-AB 1', ?, ?, 0, 0, ?, ?, ?)",
         {date, nr, customer, name, material, materialName, in, out, absnr});
}

ReportSources TestReportPrint::sources() const
{
    ReportSources s;
    // The pointers are borrowed from the fixture, so an engine built on them must not outlive the
    // running test.
    s.system = m_system.get();
    s.temporary = m_temp.get();
    s.master = m_master.get();
    s.programFolder = m_dir;
    // A fixed day keeps results independent of the date on which the tests run.
    s.today = QDate(2026, 12, 15);
    return s;
}

// Each call builds a new engine, so no running sums or page numbers carry over from an earlier
// print in the same test.
PrintResult TestReportPrint::print(RecordingTarget& target, const QString& request)
{
    ReportPrintEngine engine(sources());
    return engine.printReport(target, ReportRequest::parse(request));
}

// A request is type;title;printer choice. The type may be in small letters and comes back in
// capitals, and a missing choice counts as 0.
void TestReportPrint::requestAndCaption_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("caption");

    QTest::newRow("journal, default printer")
        << "WIEBUCH;vom 01.12.2026 bis 31.12.2026;0" << "WIEBUCH" << 0
        << " Wiegebuch per Monat vom 01.12.2026 bis 31.12.2026";
    QTest::newRow("daily journal, form printer") << "wiebucht;vom 15.12.2026;1" << "WIEBUCHT" << 1
                                                 << " Wiegebuch per Tag vom 15.12.2026";
    // The caption is a blank, the report's name, a blank and the title. With no title the last
    // blank remains, hence " Wiegekarten ".
    QTest::newRow("card list, no title, no choice") << "WIEKA;" << "WIEKA" << 0 << " Wiegekarten ";
    // The title is not trimmed, so its own blank adds to the separating one and two stand before
    // "für".
    QTest::newRow("ranking keeps the title's leading blank") << "ARTKUN; für Artikel 5;2" << "ARTKUN" << 2
                                                             << " Sorten  für Artikel 5";
}

void TestReportPrint::requestAndCaption()
{
    QFETCH(QString, request);
    QFETCH(QString, type);
    QFETCH(int, choice);
    QFETCH(QString, caption);
    const ReportRequest r = ReportRequest::parse(request);
    QCOMPARE(r.type, type);
    QCOMPARE(r.printerChoice, choice);
    QCOMPARE(ReportPrintEngine(sources()).caption(r), caption);
}

// Rows of three materials (inserted out of order) or three customers: one
// footer per group, after that group's rows, with only that group's sums.
void TestReportPrint::groupFooters_data()
{
    QTest::addColumn<QString>("type");
    // Rows "R<nr>", waste lines "A<code>", footers "F<group> <name>:<in>/<out>".
    QTest::addColumn<QStringList>("expected");

    // Groups come in order of the material number. The sums restart with each: 10000 + 20000 for
    // material 7, then 12000 in and 9000 out for 8, then 5000 out for 9.
    QTest::newRow("by material") << "WIESOR"
                                 << QStringList{"R1", "R4", "F7 Schotter:30000/0", "R2", "A170504", "R5",
                                                "F8 Beton:12000/9000", "R3", "F9 Sand:0/5000"};
    // The same five weighings grouped by customer give 10000 + 12000 = 22000 in for 10001, and
    // 20000 in with 5000 + 9000 = 14000 out for 10002. SORTE and SORTENNAME then give the
    // customer's number and name.
    QTest::newRow("by customer") << "WIEKUN"
                                 << QStringList{"R1", "R2", "A170504", "F10001 Bau AG:22000/0", "R3", "R4", "R5",
                                                "F10002 Kies KG:20000/14000"};
}

void TestReportPrint::groupFooters()
{
    QFETCH(QString, type);
    QFETCH(QStringList, expected);
    // The first field of each section prints a marker letter, by which the check below recognises
    // rows (R), waste lines (A) and footers (F). Section 4 is off in both switches, yet A170504 is
    // expected, so the waste line here depends on the row having a key.
    setForm(type,
            {{0, true, true, 500}, {3, true, false, 0, 300}, {4, false, false, 0, 250}, {7, true, false, 0, 400}},
            {{3, 1, "TEXTS;", 0, 0, 1, {}, 0, "R"}, {3, 2, "PDATA;1", 200, 0},
             {4, 1, "TEXTS;", 0, 0, 1, {}, 0, "A"}, {4, 2, "PDATA;14", 200, 0},
             {7, 1, "TEXTS;", 0, 0, 1, {}, 0, "F"}, {7, 2, "SORTE;", 200, 0},
             {7, 3, "GWE;", 2000, 0, 0, "0"}, {7, 4, "GWA;", 3000, 0, 0, "0"}, {7, 5, "SORTENNAME;", 4000, 0}});
    // Material 8 holds both directions and a waste key; customer 10001 buys two materials.
    addWieSor(3, QDate(2026, 12, 3), 10002, "Kies KG", 9, "Sand", 0, 5000);
    // The numbers go in as 3, 1, 5, 2, 4, so the order on paper has to come from the report and
    // cannot be the order of insertion.
    addWieSor(1, QDate(2026, 12, 1), 10001, "Bau AG", 7, "Schotter", 10000, 0);
    addWieSor(5, QDate(2026, 12, 5), 10002, "Kies KG", 8, "Beton", 0, 9000);
    addWieSor(2, QDate(2026, 12, 2), 10001, "Bau AG", 8, "Beton", 12000, 0, "170504");
    addWieSor(4, QDate(2026, 12, 4), 10002, "Kies KG", 7, "Schotter", 20000, 0);

    RecordingTarget target;
    const PrintResult result = print(target, type + ";Dezember;0");
    QVERIFY2(result.ok(), qPrintable(result.errorText));

    // Read the page back in drawing order, joining the fields of one line.
    QStringList seen;
    // Runs parallel to seen: entry i is the height of line i, which lets the distances be checked
    // by the kind of the two neighbouring lines.
    QList<double> lineY;
    const QList<Item> items = target.texts();
    for (int i = 0; i < items.size(); ++i) {
        const QString t = items.at(i).text;
        if (t == "R" || t == "A") {
            seen.append(t + items.at(i + 1).text);
            lineY.append(items.at(i).pos.y());
        } else if (t == "F") {
            // The footer's fields come in Sort order: number, in, out, name. This relies on sums
            // of zero being printed, as in "0/5000"; value() returns an empty item past the end,
            // so a short footer fails the comparison instead of running out of range.
            seen.append(QStringLiteral("F%1 %4:%2/%3")
                            .arg(items.at(i + 1).text, items.value(i + 2).text, items.value(i + 3).text,
                                 items.value(i + 4).text));
            lineY.append(items.at(i).pos.y());
        }
    }
    QCOMPARE(seen, expected);
    for (int i = 1; i < lineY.size(); ++i)
        QVERIFY2(lineY.at(i) > lineY.at(i - 1), qPrintable(seen.at(i) + " is not below " + seen.at(i - 1)));
    // A footer s7space below the line before it; the next group 100 twips more, then s3space.
    for (int i = 1; i < seen.size(); ++i) {
        // The lines share one font and Y 0, so the line height cancels out and the distance is the
        // pure section space.
        if (seen.at(i).startsWith('F'))
            QCOMPARE(lineY.at(i) - lineY.at(i - 1), 400.0);
        if (seen.at(i - 1).startsWith('F'))
            QCOMPARE(lineY.at(i) - lineY.at(i - 1), 100.0 + 300.0);
    }
}

void TestReportPrint::journalTwoLinesNoTotals()
{
    // Section 4 is set to print on continuation pages too, and section 5 has a text. Both are
    // traps: neither a repeated second line nor "TOTAL" may appear in the result.
    setForm("WIEBUCH",
            {{0, true, true, 500}, {3, true, false, 0, 300}, {4, true, true, 0, 220}, {5, true, true, 14000}},
            {{3, 1, "PDATA;1", 0, 0}, {4, 1, "PDATA;8", 1000, 0}, {5, 1, "TEXTS;", 0, 0, 1, {}, 0, "TOTAL"}});
    // The later date goes in first, so date order on paper shows that the report sorts.
    const QList<QVariantList> rows = {{QDate(2026, 12, 2), 8000002, "Kies"}, {QDate(2026, 12, 1), 8000001, "Sand"}};
    for (const QVariantList& r : rows)
        exec(m_temp.get(), "insert into WIEBUCH (Datum, Wiegung, Sorte) values (?, ?, ?)", r);

    // Only the WIEBUCH form was replaced, yet both types must give the same texts and distances.
    // The daily journal thus prints with the form and the table of the monthly one.
    for (const QString& type : {QStringLiteral("WIEBUCH"), QStringLiteral("WIEBUCHT")}) {
        RecordingTarget target;
        QVERIFY(print(target, type + ";;0").ok());
        QStringList texts;
        for (const Item& i : target.texts())
            texts.append(i.text);
        // Each weighing on two lines, in date order; no totals block, and the
        // second line is not printed once more as a foot.
        QCOMPARE(texts, (QStringList{"8000001", "Sand", "8000002", "Kies"}));
        const QList<Item> items = target.texts();
        // The second line stands 220 below the first, the space of section 4. The next weighing
        // follows 300 below that second line, the space of section 3.
        QCOMPARE(items.at(1).pos.y() - items.at(0).pos.y(), 220.0);
        QCOMPARE(items.at(2).pos.y() - items.at(1).pos.y(), 300.0);
    }
}

// Rows of 300 twips with the limit at 3000: page 1 ends with the foot below
// its last row, later pages start with their continuation heads.
void TestReportPrint::pageBreaks_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<double>("footGap"); // foot below the last row of a full page
    // The distance is the Y of the FOOT field alone. In the row below, the 300 twips of the move
    // for a row that no longer fits are added to it.
    QTest::newRow("self-weighings") << "WIESELB" << 150.0;
    // The ranking moves down before its page check; the foot comes after that move.
    QTest::newRow("customer's articles (page check after moving)") << "KUNART" << 300.0 + 150.0;
}

void TestReportPrint::pageBreaks()
{
    QFETCH(QString, type);
    QFETCH(double, footGap);
    // With the column heads at 1400 and rows 300 apart, roughly five rows fit above 3000, so
    // twenty rows need several pages.
    constexpr int Rows = 20, Limit = 3000;
    const bool kunart = type == "KUNART";
    // The second switch decides about later pages: HEAD, COLS and FOOT have it and are expected on
    // all of them, FIRSTPAGE lacks it and appears on page 1 only. The page number sits at X 3000
    // so that it cannot be mistaken for a row number.
    setForm(type,
            {{0, true, true, 500}, {1, true, false, 900}, {2, true, true, 1000}, {3, true, false, 0, 300},
             {4, true, true}, {5, true, false, Limit}},
            {{0, 1, "TEXTS;", 0, 0, 1, {}, 0, "HEAD"}, {0, 2, "SEITE;", 3000, 0, 1, "0"},
             {1, 1, "TEXTS;", 0, 0, 1, {}, 0, "FIRSTPAGE"}, {2, 1, "TEXTS;", 0, 400, 1, {}, 0, "COLS"},
             {3, 1, "PDATA;0", 0, 0}, {4, 1, "TEXTS;", 0, 150, 1, {}, 0, "FOOT"},
             {5, 1, "TEXTS;", 0, 200, 1, {}, 0, "TOTALS"}},
            Limit);
    for (int i = 1; i <= Rows; ++i) {
        // Both tables are filled so that the report's order is known. In the ranking the value
        // falls from 999 to 980, which gives 1 to 20; in the other the time falls as Nr rises,
        // which gives 20 down to 1.
        if (kunart)
            exec(m_temp.get(), "insert into ARTHIT (artikel, name, wert, menge) values (?, 'x', ?, 1)",
                 {i, 1000 - i});
        else
            exec(m_temp.get(), "insert into TRANS (Nr, Datum, Zeit, Gewicht) values (?, ?, ?, 100)",
                 {i, QDate(2026, 12, 1), QTime(8, 0).addSecs(60 * (Rows - i))}); // time order reverses Nr
    }
    RecordingTarget target;
    const PrintResult result = print(target, type + ";;0");
    QVERIFY2(result.ok(), qPrintable(result.errorText));
    QVERIFY(target.pageCount() >= 3);
    QCOMPARE(result.pages, target.pageCount());

    QStringList order;
    QMap<int, QList<Item>> byPage;
    for (const Item& i : target.texts()) {
        byPage[i.page].append(i);
        bool isRow = false;
        i.text.toInt(&isRow);
        // A row is a number at the left margin of 500. Page numbers are numbers too, but stand at
        // 3500.
        if (isRow && i.pos.x() == 500)
            order.append(i.text);
    }
    QStringList want;
    for (int i = 1; i <= Rows; ++i)
        want.append(QString::number(kunart ? i : Rows + 1 - i));
    QCOMPARE(order, want); // every row once, in the report's order

    for (int page = 1; page <= target.pageCount(); ++page) {
        const QList<Item>& items = byPage[page];
        QCOMPARE(items.at(0).text, QStringLiteral("HEAD"));
        QCOMPARE(items.at(1).text, QString::number(page));
        int k = 2;
        if (page == 1)
            QCOMPARE(items.at(k++).text, QStringLiteral("FIRSTPAGE"));
        QCOMPARE(items.at(k).text, QStringLiteral("COLS"));
        // The heads are the first line a row must stay below, so they start the chain of
        // comparisons.
        const double headY = items.at(k).pos.y();
        double lastRowY = headY;
        // Walks the rows of the page and stops at the first text that is not a number, TOTALS or
        // FOOT, for which toInt() gives 0. k then points at that item.
        for (++k; k < items.size() && items.at(k).pos.x() == 500 && items.at(k).text.toInt() > 0; ++k) {
            QVERIFY2(items.at(k).pos.y() > lastRowY, qPrintable(QStringLiteral("row %1 on page %2 overlaps the line "
                                                                                "above").arg(items.at(k).text).arg(page)));
            QVERIFY(items.at(k).pos.y() < Limit);
            lastRowY = items.at(k).pos.y();
        }
        // The foot follows the print position: 150 twips below the last row,
        // on the last page below the totals block at s5top.
        if (page == target.pageCount()) {
            QCOMPARE(items.at(k).text, QStringLiteral("TOTALS"));
            // Line height depends on the font set on a target, so a second one is given the font
            // of this very item. A sized field ends at its Y, here 3000 + 200, and so begins one
            // line height above 3200.
            RecordingTarget measure;
            measure.setFont(items.at(k).font);
            QCOMPARE(items.at(k).pos.y(), 3200.0 - measure.lineHeight());
            // On the last page the foot is measured from the totals block instead of the last row,
            // so the reference moves on.
            lastRowY = items.at(k++).pos.y();
        }
        QCOMPARE(items.at(k).text, QStringLiteral("FOOT"));
        QCOMPARE(items.at(k).pos.y() - lastRowY, page == target.pageCount() ? 150.0 : footGap);
        // Nothing may follow the foot, so it must be the last text on the page.
        QCOMPARE(k, items.size() - 1);
    }
    // Counted over all pages, since the loop looks for the totals only where it expects them.
    QCOMPARE(target.textsEqual("TOTALS").size(), 1);
}

// PDATA by field type on a ranking row (KUNHIT: kunnr, name, gruppe, gname, wert, menge).
void TestReportPrint::dataColumns_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("ftyp");
    QTest::addColumn<QString>("fformat");
    QTest::addColumn<int>("fLength");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("alignedAs"); // the right edge is that of this text at x ("" = left-aligned)

    const QVariant text = QStringLiteral("Erste Zeile\r\nzweite");
    // Column 4 is the value and column 1 the name. Under type 0 a zero leaves the place empty,
    // while the next row shows type 1 printing "0".
    QTest::newRow("type 0, zero stays empty") << 4 << 0 << "#,##0.00" << 10 << QVariant(0.0) << QStringList() << "";
    QTest::newRow("type 1, zero printed") << 4 << 1 << "" << 10 << QVariant(0.0) << QStringList{"0"} << "";
    // The length of 10 reserves ten digits from x, and the number ends where they end. The picture
    // is filled in with German separators.
    QTest::newRow("type 0, formatted, right-aligned") << 4 << 0 << "#,##0.00" << 10 << QVariant(12345.5)
                                                      << QStringList{"12.345,50"} << "0000000000";
    QTest::newRow("type 11 like type 0") << 4 << 11 << "0.0" << 6 << QVariant(2.26) << QStringList{"2,3"}
                                         << "000000";
    // Type 70 turns the sign and adds a percent sign, so 5 prints as "-5%"; zero prints nothing.
    QTest::newRow("type 70, percentage") << 4 << 70 << "0" << 4 << QVariant(5.0) << QStringList{"-5%"} << "0000";
    QTest::newRow("type 70, zero") << 4 << 70 << "0" << 4 << QVariant(0.0) << QStringList() << "";
    // A whole number drops its decimals but leaves room for them: "12" is placed as if ",000"
    // followed, so its digits stand under those of "12,500". The part after the bar is that
    // unprinted tail.
    QTest::newRow("type 18, whole number before ,000") << 4 << 18 << "#,##0.000" << 8 << QVariant(12.0)
                                                       << QStringList{"12"} << "00000000|,000";
    QTest::newRow("type 18, fraction formatted") << 4 << 18 << "#,##0.000" << 8 << QVariant(12.5)
                                                 << QStringList{"12,500"} << "00000000";
    // Type 2 takes the text up to the first line break and cuts it to the length: eight characters
    // of "Erste Zeile" are "Erste Ze". With length 0 nothing is cut.
    QTest::newRow("type 2, first line cut") << 1 << 2 << "" << 8 << text << QStringList{"Erste Ze"} << "";
    QTest::newRow("type 2, no length") << 1 << 2 << "" << 0 << text << QStringList{"Erste Zeile"} << "";
    // The break is removed without putting a blank in its place, which joins "Zeile" and "zweite".
    // The new word has 11 letters and fits the width of 12 on a line of its own.
    QTest::newRow("type 6, breaks removed, wrapped") << 1 << 6 << "250" << 12 << text
                                                     << QStringList{"Erste ", "Zeilezweite"} << "";
    QTest::newRow("type 1, empty text") << 1 << 1 << "" << 0 << QVariant(QString()) << QStringList() << "";
    QTest::newRow("type 3 is not a report type") << 1 << 3 << "" << 0 << text << QStringList() << "";
}

void TestReportPrint::dataColumns()
{
    QFETCH(int, column);
    QFETCH(int, ftyp);
    QFETCH(QString, fformat);
    QFETCH(int, fLength);
    QFETCH(QVariant, value);
    QFETCH(QStringList, expected);
    QFETCH(QString, alignedAs);
    setForm("HITKUN", {{3, true, false, 0, 500}},
            {{3, 1, "PDATA;" + QString::number(column), 1000, 0, ftyp, fformat, fLength}});
    // Only the column under test gets the row's value; the other one is filled with a plain value
    // so that the record is complete.
    const QVariant wert = column == 4 ? value : QVariant(1.0);
    const QVariant name = column == 1 ? value : QVariant("x");
    exec(m_temp.get(), "insert into KUNHIT (kunnr, name, wert) values (1, ?, ?)", {name, wert});

    RecordingTarget target;
    QVERIFY(print(target, "HITKUN;;0").ok());
    QStringList texts;
    for (const Item& i : target.texts())
        texts.append(i.text);
    QCOMPARE(texts, expected);
    // An empty field leaves no item whose position could be checked.
    if (expected.isEmpty())
        return;
    const Item first = target.texts().first();
    if (alignedAs.isEmpty()) {
        QCOMPARE(first.pos.x(), 1500.0);
        return;
    }
    RecordingTarget measure;
    measure.setFont(first.font);
    // Splits the expectation at the bar. For "12" with the tail ",000" the check is x + width of
    // "12,000" = 1500 + width of eight zeros; without a bar the tail is empty and the text itself
    // ends there.
    const QString digits = alignedAs.section('|', 0, 0);
    const QString tail = alignedAs.section('|', 1, 1);
    QCOMPARE(first.pos.x() + measure.textWidth(first.text + tail), 1500.0 + measure.textWidth(digits));
}

// Sums of a customer's articles and the report's own sources; fields with
// BukFlag other than 0 follow the field before them.
void TestReportPrint::sumsAndReportSources()
{
    // The rate is set here so that the expected "MwSt 19,00 %" does not depend on what a new
    // installation brings.
    exec(m_master.get(), "update MWST set Satz = 19 where Nr = 1");
    // Several fields must leave no trace: the TEXTM with fx 0, STDTEXT;5, KDATA;1, and HIDDEN,
    // which has BukFlag 3 but no field before it in its section. PDATA;1 with BukFlag 7 does
    // print, because it follows a printed field. For TEXTM, fx is the number of the tax rate.
    setForm("KUNART", {{0, true, true, 400}, {3, true, false, 0, 300}, {5, true, false, 5000}},
            {{0, 1, "REPORTNAME;", 0, 0}, {0, 2, "COPYNAME;", 0, 300}, {0, 3, "TEXT;", 0, 600, 1, {}, 0, "1786;1790"},
             {0, 4, "TEXT;", 0, 900, 1, {}, 0, "1789"}, {0, 5, "TEXTM;", 0, 1200, 1, {}, 0, "MwSt %M% %", 0, 1},
             {0, 6, "TEXTM;", 0, 1500, 1, {}, 0, "frei %M%", 0, 0}, {0, 7, "STDTEXT;5", 0, 1800},
             {0, 8, "KDATA;1", 0, 2100},
             {3, 1, "PDATA;0", 0, 0}, {3, 2, "PDATA;1", 1000, 0, 1, {}, 0, {}, 7},
             {3, 3, "LINEX;", 2000, 0, 0, {}, 2, {}, 0, 6000, 1},
             {5, 0, "TEXTS;", 0, 0, 1, {}, 0, "HIDDEN", 3},
             {5, 1, "TOTNETTO;", 0, 0, 1, "#,##0.00", 10}, {5, 2, "TOTMENGE;", 3000, 0, 0, "0.0", 6},
             {5, 3, "TOT1;", 6000, 0, 0, "0"}, {5, 4, "GWE;", 7000, 0, 0, "0"}});
    // The ranking goes by value, so 12 with 1000.25 comes before 11 and 13. The sums are 250.5 +
    // 1000.25 = 1250.75 and 2.5 + 4.0 = 6.5.
    const QList<QVariantList> rows = {{11, "Kies", 250.5, 2.5}, {12, "Sand", 1000.25, 4.0}, {13, "Split", 0.0, 0.0}};
    for (const QVariantList& r : rows)
        exec(m_temp.get(), "insert into ARTHIT (artikel, name, wert, menge) values (?, ?, ?, ?)", r);

    RecordingTarget target;
    QVERIFY(print(target, "KUNART;für Kunde 10001 Bau AG;0").ok());
    QStringList texts;
    for (const Item& i : target.texts())
        texts.append(i.text);
    QCOMPARE(texts, (QStringList{" Adressen für Kunde 10001 Bau AG", "Original", "Datum / Kunde", "Sorte",
                                 "MwSt 19,00 %", "12", "Sand", "11", "Kies", "13", "Split", "€ ", "1.250,75",
                                 "6,5", "0", "0"}));
    // TOTNETTO with type 1: "€ " at x, the sum right-aligned to ten digits.
    const QList<Item> items = target.texts();
    // Five heading texts and three rows of two come first, so the euro sign is item 11 and the sum
    // item 12.
    const Item euro = items.at(11), net = items.at(12);
    QCOMPARE(euro.pos.x(), 500.0);
    RecordingTarget measure;
    measure.setFont(net.font);
    QCOMPARE(net.pos.x() + measure.textWidth(net.text), 500.0 + measure.textWidth("0000000000"));
    // The totals block stands at its own top of 5000 and not below the rows. The sized text ends
    // there, hence one line height less.
    QCOMPARE(net.pos.y(), 5000.0 - measure.lineHeight());

    // LINEX: from the field's place in the row to the absolute x fx, one per row.
    QList<Item> lines;
    // Lines are not part of texts(), so they are picked from the full list by their kind.
    for (const Item& i : target.items())
        if (i.kind == RecordingTarget::Kind::Line)
            lines.append(i);
    QCOMPARE(lines.size(), 3);
    for (const Item& l : lines) {
        // The start is relative to the margin, 500 + 2000, but fx is absolute, so the end is
        // exactly 6000. Size 1 gives a pen of 15 twips.
        QCOMPARE(l.pos.x(), 2500.0);
        QCOMPARE(l.end.x(), 6000.0);
        QCOMPARE(l.pos.y(), l.end.y());
        QCOMPARE(l.penWidth, 15.0);
    }
    QCOMPARE(lines.at(1).pos.y() - lines.at(0).pos.y(), 300.0);
}

// The running sums each type keeps: net (TOTNETTO), quantity (TOTMENGE),
// invoice (TOT1) and the journal's column sums (TOTSUM;6 to TOTSUM;10).
void TestReportPrint::sumsByType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("insert");
    QTest::addColumn<QStringList>("expected"); // net, quantity, invoice, the five column sums

    // Each column gets its own factor, from 1 for netto to 7 for betrag5, so a sum taken from the
    // wrong column gives a wrong number. With 1 + 2.5 = 3.5 the invoice sum is 7,0 and the last
    // column sum 7 x 3.5 = 24,5.
    const QString rebuch = "insert into REBUCH (reknr, brutto, netto, betrag1, betrag2, betrag3, betrag4, betrag5) "
                           "values (?, 2 * ?, ?, 3 * ?, 4 * ?, 5 * ?, 6 * ?, 7 * ?)";
    const QString kunhit = "insert into KUNHIT (kunnr, wert, menge) values (?, ?, ?)";
    const QString arthit = "insert into ARTHIT (artikel, wert, menge) values (?, ?, ?)";
    QTest::newRow("document journal") << "REKKUN" << rebuch
                                      << QStringList{"3,5", "0,0", "7,0", "10,5", "14,0", "17,5", "21,0", "24,5"};
    // The quantity is filled here as well, but this type must not sum it: 0,0 is expected. Of the
    // types listed only ARTKUN, reading the same table, shows 7,0.
    QTest::newRow("customer ranking") << "HITKUN" << kunhit << QStringList{"3,5", "0,0", "0,0", "0,0", "0,0", "0,0", "0,0", "0,0"};
    QTest::newRow("article ranking") << "HITART" << arthit << QStringList{"3,5", "0,0", "0,0", "0,0", "0,0", "0,0", "0,0", "0,0"};
    QTest::newRow("customer groups") << "HITKUNGRP" << "insert into KUNGRP (gruppe, wert) values (?, ?)"
                                     << QStringList{"3,5", "0,0", "0,0", "0,0", "0,0", "0,0", "0,0", "0,0"};
    QTest::newRow("article groups") << "HITARTGRP" << "insert into ARTGRP (gruppe, wert, menge) values (?, ?, ?)"
                                    << QStringList{"3,5", "0,0", "0,0", "0,0", "0,0", "0,0", "0,0", "0,0"};
    QTest::newRow("one article's customers") << "ARTKUN" << kunhit
                                             << QStringList{"3,5", "7,0", "0,0", "0,0", "0,0", "0,0", "0,0", "0,0"};
}

void TestReportPrint::sumsByType()
{
    QFETCH(QString, type);
    QFETCH(QString, insert);
    QFETCH(QStringList, expected);
    // The fields stand one below the other and print in Sort order, which is the order of the
    // expected list. A sum that a type does not keep prints as "0,0", so eight texts come out for
    // each type.
    QList<Field> fields = {{5, 1, "TOTNETTO;", 0, 0, 0, "0.0"}, {5, 2, "TOTMENGE;", 0, 300, 0, "0.0"},
                           {5, 3, "TOT1;", 0, 600, 0, "0.0"}};
    for (int c = 6; c <= 10; ++c)
        fields.append({5, c, "TOTSUM;" + QString::number(c), 0, 300 * c, 0, "0.0"});
    setForm(type, {{3, true, false, 0, 300}, {5, true, false, 5000}}, fields);
    // Two rows: 1 and 2.5 in the summed columns, 2 and 5 in the quantity.
    const int params = int(insert.count('?'));
    for (const double v : {1.0, 2.5}) {
        // The first parameter is the key of the row, 1 or 2.
        QVariantList row{QVariant(v == 1.0 ? 1 : 2)};
        // The other parameters all get v, except that with three of them the last is the quantity
        // and gets 2 * v. The document journal has eight and takes its factors from the SQL
        // instead.
        for (int i = 1; i < params; ++i)
            row.append(i == 2 && params == 3 ? 2 * v : v);
        exec(m_temp.get(), insert, row);
    }
    RecordingTarget target;
    QVERIFY(print(target, type + ";2026;0").ok());
    QStringList texts;
    for (const Item& i : target.texts())
        texts.append(i.text);
    QCOMPARE(texts, expected);
}

void TestReportPrint::cancelStopsTheJob()
{
    // With the limit at 2000 a page holds only a few of the thirty rows, so the job would run well
    // past page 2 if the cancel had no effect.
    setForm("WIESELB", {{0, true, true, 500}, {3, true, false, 0, 300}, {5, true, false, 2000}},
            {{0, 1, "SEITE;", 0, 0, 1, "0"}, {3, 1, "PDATA;0", 0, 0}});
    for (int i = 1; i <= 30; ++i)
        exec(m_temp.get(), "insert into TRANS (Nr, Datum, Zeit) values (?, ?, ?)",
             {i, QDate(2026, 12, 1), QTime(8, 0).addSecs(i)});
    bool cancel = false;
    PrintProgress progress;
    QList<int> pages;
    // The callback runs as a page begins, and the engine reads the flag through the pointer. The
    // flag is a local variable, so it has to live until printReport returns.
    progress.onPage = [&](int page) {
        pages.append(page);
        cancel = page == 2; // the operator presses "Abbrechen" while page 2 is made
    };
    progress.cancel = &cancel;
    RecordingTarget target;
    ReportPrintEngine engine(sources());
    const PrintResult result = engine.printReport(target, ReportRequest::parse("WIESELB;;0"), progress);
    QCOMPARE(result.status, PrintStatus::Cancelled);
    QCOMPARE(result.errorText, tx(1478));
    // No page 3 may be started: the flag set on page 2 must take effect before the next page.
    QCOMPARE(pages, (QList<int>{1, 2}));
    // The target must be told to abort and not to finish, so that a cancelled job is not completed
    // as a short one.
    QVERIFY(target.aborted());
    QVERIFY(!target.finished());
}

void TestReportPrint::missingForm()
{
    exec(m_system.get(), "delete from reports where Typ = 'WIEKA'");
    // There is a row to print, so the result can only come from the form and not from an empty
    // table.
    exec(m_temp.get(), "insert into WIEKA (Herkunft, Nr, Kennzeichen, CardID) values ('FZG', 1, 'HH-X 1', '1;2')");
    RecordingTarget target;
    const PrintResult result = print(target, "WIEKA;;0");
    QCOMPARE(result.status, PrintStatus::NoForm);
    // The form is looked for before the first page is started; otherwise an empty page would come
    // out.
    QCOMPARE(target.pageCount(), 0);
    QVERIFY(target.items().isEmpty());

    ReportPrintEngine engine(sources());
    // A preview without a form is still a document: it has no pages, returns a null page and
    // carries the reason in its result. A caller can use it without a check for null.
    const auto doc = engine.preview(ReportRequest::parse("WIEKA;;0"), QSizeF(A4WidthTwips, A4HeightTwips));
    QCOMPARE(doc->pageCount(), 0);
    QVERIFY(doc->page(1).isNull());
    QCOMPARE(doc->result().status, PrintStatus::NoForm);

    const QString pdf = m_dir + "/none.pdf";
    QCOMPARE(printReportToPdf(sources(), "WIEKA;;0", pdf).status, PrintStatus::NoForm);
    QVERIFY(!QFile::exists(pdf)); // nothing printed, no file
    // A type the engine does not know is a bad request, as distinct from a known type whose form
    // is absent. The same target is used again and must still have no page.
    QCOMPARE(print(target, "NOSUCH;;0").status, PrintStatus::BadRequest);
    QCOMPARE(target.pageCount(), 0);
}

// The forms a new installation brings, filled to their column widths: every
// value on paper, no two words on top of each other, page 2 when needed.
void TestReportPrint::seededFormsAsPdf_data()
{
    QTest::addColumn<QString>("type");
    // These tests do not call setForm, so the forms printed are those init() copied from the new
    // installation.
    for (const char* t : {"WIEBUCH", "WIEBUCHT", "WIESOR", "WIEKUN", "WIEKA", "WIESELB"})
        QTest::newRow(t) << QString::fromLatin1(t);
}

void TestReportPrint::seededFormsAsPdf()
{
    QFETCH(QString, type);
    // Without the tool nothing on the paper could be read, so the test fails with a clear message
    // instead of passing unchecked.
    QVERIFY2(!QStandardPaths::findExecutable("pdftotext").isEmpty(), "pdftotext (poppler-utils) is not installed");
    constexpr int Rows = 45;
    const QString longName = QStringLiteral("Wiegebetrieb und Baustoffhandel Nordwest GmbH & Co. KG");
    QStringList mustAppear;
    for (int i = 1; i <= Rows; ++i) {
        // The day is 1 + i % 28, which runs from 1 to 28 and stays within December; i = 28 gives
        // day 1 again.
        const QDate date(2026, 12, 1 + i % 28);
        // Both numbers differ from row to row, so a single lost row is noticed: row 1 has 8000001
        // and 10037, which prints as "10.037".
        const int nr = 8000000 + i, net = 10000 + i * 37;
        const QString plate = QStringLiteral("WES-XY %1").arg(1000 + i);
        if (type.startsWith("WIEBUCH")) {
            // The names and the 80 wide letters are longer than their columns, so text that is not
            // cut or wrapped would run into its neighbour and fail the overlap check.
            exec(m_temp.get(),
                 "insert into WIEBUCH (Datum, Wiegung, KENNZEICHEN, wart, anr, auftraggeber, Gewicht, sorteid, Sorte, "
                 "KunNr, kunde, absnr, abstext) values (?, ?, ?, 'Ausgang', 200123, ?, ?, 1042, "
                 "'Recyclingschotter 0/45 gewaschen', 100456, ?, '170504', ?)",
                 {date, nr, plate, longName, net, longName, QString(80, 'W')});
            mustAppear << QString::number(nr) << QLocale().toString(net);
        } else if (type == "WIEKA") {
            exec(m_temp.get(),
                 "insert into WIEKA (Herkunft, Nr, AdrNr, Name, Kennzeichen, Leergewicht, SortenNr, Sorte, CardID, "
                 "Inaktiv) values ('WKA', ?, 100456, ?, ?, ?, 1042, 'Recyclingschotter 0/45', ?, ?)",
                 {200000 + i, longName, plate, net, QStringLiteral("%1;%2").arg(12345 + i).arg(6789012), i % 2});
            // The plate contains a blank and comes back from the PDF as two words, so only its
            // number, such as "1001", is looked for.
            mustAppear << QString::number(200000 + i) << plate.section(' ', 1);
        } else if (type == "WIESELB") {
            exec(m_temp.get(),
                 "insert into TRANS (Nr, Datum, Zeit, CardID, Gewicht, Kennzeichen, KunNr, KunName, SortenNr, Sorte, "
                 "WieNr, Alibi, Verarbeitet) values (?, ?, ?, '12345;6789012', ?, ?, 100456, ?, 1042, "
                 "'Recyclingschotter', ?, 654321, 1)",
                 {i, date, QTime(7, 30).addSecs(i * 61), net, plate, longName, nr});
            mustAppear << QString::number(nr) << QLocale().toString(net);
        } else {
            // The remainders set the groups: three customers and four materials, which the count
            // of footers below relies on. Odd rows are incoming and even ones outgoing, and every
            // fifth has a waste key and so a second line.
            addWieSor(nr, date, 100400 + i % 3, longName, 1040 + i % 4, "Recyclingschotter 0/45 gewaschen",
                      i % 2 ? net : 0, i % 2 ? 0 : net, i % 5 ? QString() : "170504");
            mustAppear << QString::number(nr) << QLocale().toString(net);
        }
    }
    const QString pdf = m_dir + "/" + type + ".pdf";
    const PrintResult result = printReportToPdf(sources(), type + ";vom 01.12.2026 bis 31.12.2026;0", pdf);
    QVERIFY2(result.ok(), qPrintable(result.errorText));
    QVERIFY(result.pages >= 2);

    const QList<Word> words = pdfWords(pdf);
    QVERIFY(!words.isEmpty());
    QStringList all;
    for (const Word& w : words)
        all.append(w.text);
    // The comparison is by whole words, so a number that was cut or broken over two lines counts
    // as missing.
    for (const QString& value : std::as_const(mustAppear))
        QVERIFY2(all.contains(value), qPrintable(value + " is missing"));
    // No row above contains this town, so it must come from the data of the new installation,
    // through the form.
    QVERIFY(all.contains("Musterstadt"));
    QVERIFY(all.contains("31.12.2026")); // the period in the title
    // Compares each pair of words once. The first box is drawn in by 0.3 on all sides, so that
    // neighbours which merely touch are not reported.
    for (int i = 0; i < words.size(); ++i)
        for (int j = i + 1; j < words.size(); ++j) {
            const Word& a = words.at(i);
            const Word& b = words.at(j);
            if (a.page == b.page && a.box.adjusted(0.3, 0.3, -0.3, -0.3).intersects(b.box))
                QFAIL(qPrintable(QStringLiteral("\"%1\" and \"%2\" overlap on page %3").arg(a.text, b.text).arg(a.page)));
        }
    if (type == "WIESOR" || type == "WIEKUN") {
        // One footer per group: its label followed by the group's number.
        const int groups = int(all.count(tx(5526)));
        // i % 4 gives four materials and i % 3 three customers. A footer repeated or lost at a
        // page break would change the count.
        QCOMPARE(groups, type == "WIESOR" ? 4 : 3);
    }
}

// Supplies main() with a Qt application object; the .moc include below it is needed because this
// source defines the Q_OBJECT class itself.
QTEST_MAIN(TestReportPrint)
#include "tst_reportprint.moc"
