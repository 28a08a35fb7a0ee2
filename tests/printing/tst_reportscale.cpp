// The report engine at a site's size, on real files of a new installation and
// real page targets: rows are printed from batches and let go, a font is
// matched when it changes and not for every field, widths measured once are
// the font's own, the painter follows font changes and new pages, and the
// fields' names are read again when a field changes.
#include "Database.h"
#include "Installation.h"
#include "PageTarget.h"
#include "ReportPrint.h"
#include "ReportRenderer.h"
#include "Texts.h"

#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace pondra;
using Item = RecordingTarget::Item;

class TestReportScale : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void journalRowsAreLetGo_data();
    void journalRowsAreLetGo();
    void widthsBelongToTheirFont();
    void painterFollowsFontAndPage();
    void changedFieldIsReadAgain();

private:
    void exec(db::Database* db, const QString& sql, const QVariantList& params = {});
    // A journal form: two data fields on the row's first line, one on its
    // second, all in one face and size.
    void setJournalForm();
    ReportSources sources() const;

    QTemporaryDir m_tmp;
    QString m_dir;
    std::unique_ptr<db::Database> m_system, m_temp, m_master;
};

void TestReportScale::initTestCase()
{
    TextLookup::instance().setUp(1, 0);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Installation::Result result;
    QVERIFY(Installation::createDatabases(m_tmp.filePath("template"), &result).ok());
}

void TestReportScale::init()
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

void TestReportScale::cleanup()
{
    m_system.reset();
    m_temp.reset();
    m_master.reset();
}

void TestReportScale::exec(db::Database* db, const QString& sql, const QVariantList& params)
{
    const db::Error e = db->execute(sql, params);
    QVERIFY2(e.ok(), qPrintable(sql + ": " + e.description));
}

void TestReportScale::setJournalForm()
{
    exec(m_system.get(), "delete from reports where Typ = 'WIEBUCH'");
    exec(m_system.get(), "delete from reportfelder where type = 'WIEBUCH'");
    exec(m_system.get(),
         "insert into reports (Typ, Nr, Name, Orientation, s5top, s3print, s3space, s3left, s4print, s4space, "
         "s4left) values ('WIEBUCH', 1, 'Test', 1, 15000, -1, 300, 500, -1, 220, 500)");
    struct Field
    {
        int section, sort;
        const char* fname;
        int x, ftyp, fLength;
    };
    const Field fields[] = {{3, 1, "PDATA;1", 0, 1, 0}, {3, 2, "PDATA;6", 2000, 0, 8}, {4, 1, "PDATA;8", 1000, 1, 0}};
    for (const Field& f : fields)
        exec(m_system.get(),
             "insert into reportfelder (type, nr, sektion, Sort, X, Y, FontName, FontSize, FName, ftyp, fformat, "
             "FLength, BukFlag) values ('WIEBUCH', 1, ?, ?, ?, 0, 'DejaVu Sans', 9, ?, ?, '#,##0', ?, 0)",
             {f.section, f.sort, f.x, QString::fromLatin1(f.fname), f.ftyp, f.fLength});
}

ReportSources TestReportScale::sources() const
{
    ReportSources s;
    s.system = m_system.get();
    s.temporary = m_temp.get();
    s.master = m_master.get();
    s.programFolder = m_dir;
    s.today = QDate(2026, 12, 15);
    return s;
}

// However many weighings the journal has, the engine holds one batch of rows
// at a time; every row prints once, in date order, across the batches, and
// the fields of one font set it once for the whole report.
void TestReportScale::journalRowsAreLetGo_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("a few") << 7;
    QTest::newRow("one batch exactly") << 256;
    QTest::newRow("many batches") << 3001;
}

void TestReportScale::journalRowsAreLetGo()
{
    QFETCH(int, rows);
    setJournalForm();
    QVERIFY(m_temp->beginTransaction().ok());
    for (int i = 0; i < rows; ++i) // inserted newest first: the report sorts by date
        exec(m_temp.get(), "insert into WIEBUCH (Datum, Wiegung, Gewicht, Sorte) values (?, ?, ?, ?)",
             {QDate(2026, 1, 1).addDays(rows - 1 - i), 8000001 + rows - 1 - i, 1000 + i,
              QStringLiteral("Sorte %1").arg(rows - 1 - i)});
    QVERIFY(m_temp->commit().ok());

    RecordingTarget target;
    ReportPrintEngine engine(sources());
    const PrintResult result = engine.printReport(target, ReportRequest::parse("WIEBUCH;;0"));
    QVERIFY2(result.ok(), qPrintable(result.errorText));
    QVERIFY(engine.rowsHeldAtMost() > 0);
    QVERIFY2(engine.rowsHeldAtMost() <= 256, qPrintable(QString::number(engine.rowsHeldAtMost())));

    // Numbers at the row's left edge, materials on its second line (page 1's
    // foot repeats the second line of its last row).
    QStringList numbers, materials, wantNumbers, wantMaterials;
    for (int i = 0; i < rows; ++i) {
        wantNumbers.append(QString::number(8000001 + i));
        wantMaterials.append(QStringLiteral("Sorte %1").arg(i));
    }
    const QList<Item> texts = target.texts();
    for (const Item& i : texts) {
        if (i.pos.x() == 500)
            numbers.append(i.text);
        else if (i.pos.x() == 1500 && (materials.isEmpty() || materials.last() != i.text))
            materials.append(i.text);
    }
    QCOMPARE(numbers, wantNumbers);
    QCOMPARE(materials, wantMaterials);
    QCOMPARE(target.textsEqual(QLocale().toString(1000 + rows - 1)).size(), 1); // the first row's weight
    // The target's own font, then the journal's face and size: nothing more.
    QCOMPARE(target.fontChanges(), 2);
    QCOMPARE(texts.last().font.face, QStringLiteral("DejaVu Sans"));
    QCOMPARE(texts.last().font.pointSize, 9.0);
}

// Right-aligned fields measure many repeated texts; a width kept for one font
// must never answer for another.
void TestReportScale::widthsBelongToTheirFont()
{
    const PrintFont small{QStringLiteral("DejaVu Sans"), 8, false, false};
    const PrintFont bold{QStringLiteral("DejaVu Sans"), 8, true, false};
    const PrintFont large{QStringLiteral("DejaVu Sans"), 20, false, false};
    RecordingTarget target;
    for (int round = 0; round < 2; ++round)
        for (const PrintFont& font : {small, bold, large, small})
            for (const QString& text : {QStringLiteral("00000000"), QStringLiteral("12.345"), QStringLiteral("W")}) {
                target.setFont(font);
                const QFontMetricsF own(PageTarget::qtFont(font));
                QCOMPARE(target.textWidth(text), own.horizontalAdvance(text));
            }
    target.setFont(large);
    const double wide = target.textWidth("0000");
    target.setFont(small);
    QVERIFY(target.textWidth("0000") < wide);
}

// The painter's font is set only when it changed: a change must still reach
// the page, and a new page (a new painter for page pictures) must get it again.
void TestReportScale::painterFollowsFontAndPage()
{
    auto inkHeight = [](const QImage& page, int fromX, int toX) {
        int top = page.height(), bottom = -1;
        for (int y = 0; y < page.height(); ++y)
            for (int x = fromX; x < toX; ++x)
                if (qGray(page.pixel(x, y)) < 128) {
                    top = qMin(top, y);
                    bottom = qMax(bottom, y);
                }
        return bottom < 0 ? 0 : bottom - top + 1;
    };
    const PrintFont small{QStringLiteral("DejaVu Sans"), 10, false, false};
    const PrintFont large{QStringLiteral("DejaVu Sans"), 40, false, false};
    ImageTarget target(QSizeF(6000, 2000), 1.0);
    QVERIFY(target.startPage());
    target.setFont(large);
    target.drawText(QPointF(100, 100), "H"); // the font of the painter so far
    target.setFont(small);
    target.drawText(QPointF(3000, 100), "H");
    QVERIFY(target.startPage());
    target.drawText(QPointF(3000, 100), "H"); // same font, new painter
    QVERIFY(target.finish());

    const QImage first = target.page(1), second = target.page(2);
    const int half = first.width() / 2;
    const int large1 = inkHeight(first, 0, half), small1 = inkHeight(first, half, first.width());
    QVERIFY2(small1 > 0 && large1 > 2 * small1, qPrintable(QStringLiteral("%1 %2").arg(large1).arg(small1)));
    QCOMPARE(inkHeight(second, half, second.width()), small1);
    QCOMPARE(second.copy(half, 0, half, second.height()), first.copy(half, 0, half, first.height()));

    // The same on a PDF page, read back by its words' heights.
    const QString pdf = m_dir + "/fonts.pdf";
    {
        QPdfWriter writer(pdf);
        writer.setResolution(1440);
        PainterTarget out(&writer);
        QVERIFY(out.startPage());
        out.setFont(large);
        out.drawText(QPointF(1000, 1000), "Gross");
        out.setFont(small);
        out.drawText(QPointF(1000, 3000), "Klein");
        QVERIFY(out.startPage());
        out.drawText(QPointF(1000, 3000), "Weiter");
        QVERIFY(out.finish());
    }
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    QVERIFY(p.waitForFinished(30000));
    const QString xml = QString::fromUtf8(p.readAllStandardOutput());
    auto height = [&xml](const QString& word) {
        const QRegularExpression re(QStringLiteral("yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" yMax=\"([\\d.]+)\">%1<").arg(word));
        const auto m = re.match(xml);
        return m.hasMatch() ? m.captured(2).toDouble() - m.captured(1).toDouble() : 0.0;
    };
    QVERIFY2(height("Klein") > 0 && height("Gross") > 3 * height("Klein"), qPrintable(xml));
    QCOMPARE(qRound(height("Weiter") * 10), qRound(height("Klein") * 10));
}

// The renderer reads a field's source word and number once per field; a
// field that changes in place prints its new column.
void TestReportScale::changedFieldIsReadAgain()
{
    ReportHeader header;
    RecordingTarget target;
    ReportRenderer renderer(target, header, false);
    renderer.values().row = {QStringLiteral("null"), QStringLiteral("eins"), QStringLiteral("zwei")};
    FormField field;
    field.fName = QStringLiteral("PDATA;1");
    field.ftyp = 1;
    field.fontSize = 10;
    field.fontName = QStringLiteral("DejaVu Sans");
    QList<FormField> fields{field};
    renderer.renderSection(3, fields);
    fields[0].fName = QStringLiteral("PDATA;2");
    renderer.renderSection(3, fields);
    fields[0].fName = QStringLiteral("TEXTS;");
    fields[0].text = QStringLiteral("Summe");
    renderer.renderSection(3, fields);
    fields[0].fName = QStringLiteral("STDTEXT;1"); // prints nothing in a report
    renderer.renderSection(3, fields);
    QStringList printed;
    for (const Item& i : target.texts())
        printed.append(i.text);
    QCOMPARE(printed, (QStringList{"eins", "zwei", "Summe"}));
}

QTEST_MAIN(TestReportScale)
#include "tst_reportscale.moc"
