// The document print engine on a real installation in a temporary folder:
// request parsing, prepared values, page flow, copies, preview and cancel.
#include "Database.h"
#include "DocumentPrint.h"
#include "Installation.h"
#include "Recordset.h"
#include "Texts.h"
#include "ValueFormat.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace pondra;
using Item = RecordingTarget::Item;

namespace {

// init puts this number into the company settings and addForm stores the form under it; the two
// must agree or the engine finds no form.
constexpr int FormNr = 7;

// What a print job drew, kept when the engine ends the job and drops its target.
struct FinishedJob
{
    QStringList texts;
    bool finished = false;
    bool aborted = false;
};

// The engine owns its target and destroys it when a document is done, so a test could not ask it
// anything afterwards. This target copies its texts and end state into the list from its
// destructor.
class KeptTarget : public RecordingTarget
{
public:
    explicit KeptTarget(QList<FinishedJob>* sink) : m_sink(sink) {}
    ~KeptTarget() override
    {
        // The base class part is still alive while this destructor runs, so its recorded texts and
        // flags can be read here.
        FinishedJob job{{}, finished(), aborted()};
        for (const auto& i : texts())
            job.texts.append(i.text);
        m_sink->append(job);
    }

private:
    // Not owned; the list must outlive each target that writes to it.
    QList<FinishedJob>* m_sink;
};

std::function<std::unique_ptr<PageTarget>()> keptJobs(QList<FinishedJob>* sink)
{
    // Each call makes a new target, so the list ends up with one entry per document started, in
    // the order in which they ended.
    return [sink] { return std::unique_ptr<PageTarget>(new KeptTarget(sink)); };
}

// One row for addForm. The defaults describe a plain text field, so most tests give only section,
// sort, y and name. The members are filled by position, so their order matters.
struct Field
{
    int section;
    int sort;
    qint32 y;
    QString fname;
    QString text = {};
    int ftyp = 1;
    QString fformat = {};
    int fLength = 0;
};

} // namespace

// initTestCase creates one installation as a template, and init copies it for each test and each
// data row, so that no test sees another's forms, weighings or texts. A test then adds a form and
// weighings, builds an engine from sources() and compares what a RecordingTarget or the preview
// received.
class TestPrintEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestParsing_data();
    void requestParsing();
    void addressBlocks_data();
    void addressBlocks();
    void weighingLines_data();
    void weighingLines();

    void onlyFirstWeight();
    void foreignCustomerAddress();
    void totalsBlock_data();
    void totalsBlock();
    void copies_data();
    void copies();
    void footLineFromStandardText();
    void landscapeForm();
    void missingFormOrWeighing();
    void preview();
    void cancelStopsTheJob();

private:
    // A failing QVERIFY inside a helper leaves only the helper. The test is marked as failed but
    // its body carries on.
    void exec(db::Database* db, const QString& sql, const QVariantList& params = {});
    void addForm(const QList<Field>& fields, bool s5print = false, int orientation = 1);
    void addWeighing(qint32 nr, qint32 w1, qint32 w2, const QString& land = QStringLiteral("D"));
    PrintSources sources() const;
    static QStringList texts(const RecordingTarget& t, int page = 0);

    QTemporaryDir m_tmp;
    QString m_dir;
    std::unique_ptr<db::Database> m_master, m_docs, m_forms;
    CompanySettings m_company;
};

void TestPrintEngine::initTestCase()
{
    // German texts are needed for the expected country name and the cancel message.
    TextLookup::instance().setUp(1, 0);
    QVERIFY(QDir().mkpath(m_tmp.filePath("template")));
    Installation::Result result;
    QVERIFY(Installation::createDatabases(m_tmp.filePath("template"), &result).ok());
}

void TestPrintEngine::init()
{
    // A fresh copy of the installation made once in initTestCase.
    m_dir = m_tmp.filePath(QString::number(QRandomGenerator::global()->generate()));
    QVERIFY(QDir().mkpath(m_dir));
    for (const char* f : {"PondraSta.db", "PondraBel.db", "PondraForm.db"})
        QVERIFY(QFile::copy(m_tmp.filePath("template/") + f, m_dir + "/" + QString::fromLatin1(f)));
    db::Error e;
    m_master = db::Database::open(m_dir + "/PondraSta.db", {}, &e);
    m_docs = db::Database::open(m_dir + "/PondraBel.db", {}, &e);
    m_forms = db::Database::open(m_dir + "/PondraForm.db", {}, &e);
    QVERIFY2(m_master && m_docs && m_forms, qPrintable(e.description));
    // The test object is reused, so settings changed by an earlier test, such as the number of
    // copies, must be put back.
    m_company = CompanySettings();
    m_company.vk2preis = FormNr;
    // With 0 in text 8 the foot line stays at the form's own s4top. footLineFromStandardText puts
    // a position there instead.
    exec(m_master.get(), "update STDTEXT set Text = ? where Nr = 8", {"0"});
    exec(m_master.get(), "update STDTEXT set Text = ? where Nr = 9", {"Original"});
    // The template for the weighing lines, which onlyFirstWeight compares word for word.
    exec(m_master.get(), "update STDTEXT set Text = ? where Nr = 10", {"$D $Z $G kg $A $H"});
}

void TestPrintEngine::cleanup()
{
    m_master.reset();
    m_docs.reset();
    m_forms.reset();
}

void TestPrintEngine::exec(db::Database* db, const QString& sql, const QVariantList& params)
{
    const db::Error e = db->execute(sql, params);
    QVERIFY2(e.ok(), qPrintable(sql + ": " + e.description));
}

// Form FormNr: s0 top 500, s1 top 2000, s2 printed after s1, foot at s4top 15000.
void TestPrintEngine::addForm(const QList<Field>& fields, bool s5print, int orientation)
{
    // The print switches are stored as -1 for yes and 0 for no. Only the totals section and the
    // orientation vary between tests.
    exec(m_forms.get(),
         "insert into formulare (Typ, Nr, Name, Orientation, s0print, s0top, s0left, s1print, s1top, s1left, "
         "s2print, s2top, s2left, s4print, s4printc, s4top, s4left, s5print, s5left) "
         "values ('WS', ?, 'Test', ?, -1, 500, 1000, -1, 2000, 1000, -1, 1200, 1000, -1, -1, 15000, 1000, ?, 1000)",
         {FormNr, orientation, s5print ? -1 : 0});
    // X is fixed at 0 because no test checks horizontal places; y is the offset within the
    // section.
    for (const Field& f : fields)
        exec(m_forms.get(),
             "insert into formularfelder (type, nr, sektion, Sort, X, Y, FontName, FontSize, FName, ftyp, fformat, "
             "Text, FLength) values ('WS', ?, ?, ?, 0, ?, 'DejaVu Sans', 10, ?, ?, ?, ?, ?)",
             {FormNr, f.section, f.sort, f.y, f.fname, f.ftyp, f.fformat, f.text, f.fLength});
}

void TestPrintEngine::addWeighing(qint32 nr, qint32 w1, qint32 w2, const QString& land)
{
    // A w2 of 0 means no second weighing: its date and time are null and its weight is 0, while
    // its alibi number and mark are still stored. The first mark is empty, so a printed first line
    // ends in a blank.
    exec(m_docs.get(),
         "insert into WIE (Nr, KunNr, Name1, Name2, str, Land, Plz, Ort, KENNZEICHEN, Gewicht, w1datum, w1zeit, "
         "w1wert, w1alibi, w1hand, w2datum, w2zeit, w2wert, w2alibi, w2hand) values (?, 10001, 'Bau AG', '', "
         "'Hauptstr. 1', ?, '1234', 'Utrecht', 'HH-AB 123', ?, '2024-03-05', '10:15:30', ?, 4711, '', "
         "?, ?, ?, 4712, 'H')",
         {nr, land, qAbs(w1 - w2), w1, w2 > 0 ? QVariant("2024-03-05") : QVariant(),
          w2 > 0 ? QVariant("10:45:00") : QVariant(), w2});
}

PrintSources TestPrintEngine::sources() const
{
    // The databases are passed as plain pointers, so the engine must not be used after cleanup.
    // The company settings are copied, so a test has to change m_company before it calls this.
    PrintSources s;
    s.master = m_master.get();
    s.documents = m_docs.get();
    s.forms = m_forms.get();
    s.company = m_company;
    s.programFolder = m_dir;
    // A fixed day keeps the output independent of the clock.
    s.today = QDate(2024, 3, 6);
    return s;
}

QStringList TestPrintEngine::texts(const RecordingTarget& t, int page)
{
    QStringList out;
    // Page 0 stands for all pages; the texts come in the order in which they were drawn.
    for (const Item& i : t.texts())
        if (page == 0 || i.page == page)
            out.append(i.text);
    return out;
}

void TestPrintEngine::requestParsing_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("choice");
    QTest::addColumn<int>("pass");

    QTest::newRow("complete slip") << "WS;8000001;1;0" << true << 8000001 << 1 << 0;
    QTest::newRow("second weighing") << "WS;8000002;1;2" << true << 8000002 << 1 << 2;
    // A request without a pass reads as 0, the complete slip.
    QTest::newRow("preview without pass") << "WS;8000003;1" << true << 8000003 << 1 << 0;
    QTest::newRow("standard printer") << "WS;8000004;2;1" << true << 8000004 << 2 << 1;
    QTest::newRow("no number") << "WS;;1;0" << false << 0 << 1 << 0;
    // The number is still read from a request of another type; only valid() turns false.
    QTest::newRow("other type") << "RE;5;1;0" << false << 5 << 1 << 0;
}

void TestPrintEngine::requestParsing()
{
    QFETCH(QString, request);
    QFETCH(bool, valid);
    QFETCH(int, number);
    QFETCH(int, choice);
    QFETCH(int, pass);
    const PrintRequest r = PrintRequest::parse(request);
    QCOMPARE(r.valid(), valid);
    QCOMPARE(r.number, number);
    QCOMPARE(r.printerChoice, choice);
    QCOMPARE(r.pass, pass);
    QCOMPARE(PrintRequest::make(8000001, 2), QStringLiteral("WS;8000001;1;2"));
    // A pass of -1 leaves the last part out altogether, in the form the preview uses.
    QCOMPARE(PrintRequest::make(8000001, -1), QStringLiteral("WS;8000001;1"));
}

void TestPrintEngine::addressBlocks_data()
{
    QTest::addColumn<QString>("name2");
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("countryName");
    QTest::addColumn<QString>("expected");

    QTest::newRow("Germany") << "" << "D" << "Deutschland" << "Bau AG\r\nHauptstr. 1\r\n12345 Köln";
    // Blanks around the country code are ignored, so " D " is still treated as domestic.
    QTest::newRow("Germany with blanks") << "" << " D " << "Deutschland" << "Bau AG\r\nHauptstr. 1\r\n12345 Köln";
    QTest::newRow("second name line") << "Werk 2" << "D" << "" << "Bau AG\r\nWerk 2\r\nHauptstr. 1\r\n12345 Köln";
    // Abroad the town is put in capitals and the country name is added as a last line. The next
    // row shows that a foreign code without a name falls back to the domestic form, with the town
    // unchanged.
    QTest::newRow("another country") << "" << "NL" << "Niederlande"
                                     << "Bau AG\r\nHauptstr. 1\r\n12345 KÖLN\r\nNIEDERLANDE";
    QTest::newRow("country without a name") << "" << "XX" << "" << "Bau AG\r\nHauptstr. 1\r\n12345 Köln";
}

void TestPrintEngine::addressBlocks()
{
    QFETCH(QString, name2);
    QFETCH(QString, country);
    QFETCH(QString, countryName);
    QFETCH(QString, expected);
    QCOMPARE(addressBlock("Bau AG", name2, "Hauptstr. 1", "12345", "Köln", country, countryName), expected);
}

void TestPrintEngine::weighingLines_data()
{
    QTest::addColumn<int>("weight");
    QTest::addColumn<QString>("expected");
    // The angle brackets make the padding visible: 850 gets three blanks in front to reach six
    // places.
    QTest::newRow("850 padded to six") << 850 << "<   850>";
    QTest::newRow("six digits") << 123456 << "<123456>";
    QTest::newRow("seven digits stay whole") << 1234567 << "<1234567>";
    // A weight of 0 empties the whole line, brackets included, instead of printing a padded zero.
    QTest::newRow("no weight") << 0 << "";
}

void TestPrintEngine::weighingLines()
{
    QFETCH(int, weight);
    QFETCH(QString, expected);
    QVariantList record;
    for (int i = 0; i < 36; ++i)
        record.append(QVariant());
    // Columns 24 to 28 are the second weighing; the first one stays null, which the last
    // comparison relies on.
    record[24] = QDate(2024, 3, 5);
    record[25] = QTime(10, 45);
    record[26] = weight;
    record[27] = 4712;
    record[28] = QStringLiteral("G"); // a terminal weighing: its alibi number prints
    QCOMPARE(weighingLine("<$G>", record, 2), expected);
    if (weight > 0) {
        QCOMPARE(weighingLine("$D|$Z|$A|$H", record, 2),
                 shortDateText(QDate(2024, 3, 5)) + QStringLiteral("|10:45:00|4712|G"));
        QCOMPARE(weighingLine("$G", record, 1), QString()); // first weighing has no weight
    }
}

void TestPrintEngine::onlyFirstWeight()
{
    // The field for the second weighing draws nothing at all, so the list of texts holds two
    // entries and no empty one.
    addForm({{1, 1, 100, "WIEGUNG1;"}, {1, 2, 400, "WIEGUNG2;"}, {1, 3, 700, "KDATA;8"}});
    addWeighing(8000001, 850, 0);
    RecordingTarget target;
    DocumentPrintEngine engine(sources());
    const PrintResult r = engine.printDocument(target, PrintRequest::parse("WS;8000001;1;0"), "Original");
    QVERIFY2(r.ok(), qPrintable(r.errorText));
    // Four blanks stand before 850: one from the template and three from padding to six places.
    // The blank at the end precedes the empty mark.
    const QString line1 = shortDateText(QDate(2024, 3, 5)) + " 10:15:30    850 kg 4711 ";
    QCOMPARE(texts(target), (QStringList{line1, "HH-AB 123"}));
    QCOMPARE(target.pageCount(), 1);
    QVERIFY(target.finished());
}

void TestPrintEngine::foreignCustomerAddress()
{
    // The format "250" is the distance between address lines. The second field has the smaller y
    // but the higher sort number, so its place after the address shows that fields are drawn in
    // sort order.
    addForm({{1, 1, 100, "ADRESSE;", {}, 6, "250", 40}, {1, 2, 0, "TEXTS;", "after"}});
    // The two weighings differ only in number and country, so any difference between the slips
    // comes from the country code.
    addWeighing(8000001, 26340, 14000, "NL");
    addWeighing(8000002, 26340, 14000, "D");
    DocumentPrintEngine engine(sources());
    RecordingTarget foreign, home;
    QVERIFY(engine.printDocument(foreign, PrintRequest::parse("WS;8000001;1"), {}).ok());
    QVERIFY(engine.printDocument(home, PrintRequest::parse("WS;8000002;1"), {}).ok());
    QCOMPARE(texts(foreign), (QStringList{"Bau AG", "Hauptstr. 1", "1234 UTRECHT", "NIEDERLANDE", "after"}));
    QCOMPARE(texts(home), (QStringList{"Bau AG", "Hauptstr. 1", "1234 Utrecht", "after"}));
    // Four lines at the pitch of the field.
    const auto items = foreign.texts();
    // From the first to the fourth line there are three gaps, 3 * 250 = 750 twips.
    QCOMPARE(items[3].pos.y() - items[0].pos.y(), 3 * 250.0);
}

void TestPrintEngine::totalsBlock_data()
{
    QTest::addColumn<qint32>("lastHeadY");
    QTest::addColumn<int>("pages");
    // Section 2 starts below section 1's last field (2000 + 900); its field lifts the position.
    QTest::newRow("room left: one page") << qint32(2000) << 1;
    // Section 2 starts at 2900 and its field lies 12000 lower, at 14900. That leaves 100 twips to
    // the foot line at 15000, under the 300 needed. In the row above the field is at 4900, with
    // ample room.
    QTest::newRow("less than 300 twips above the foot: page 2") << qint32(12000) << 2;
}

void TestPrintEngine::totalsBlock()
{
    QFETCH(qint32, lastHeadY);
    QFETCH(int, pages);
    addForm({{0, 1, 100, "TEXTS;", "head"},
             {1, 1, 900, "TEXTS;", "document head"},
             {2, 1, lastHeadY, "TEXTS;", "second head"},
             {4, 1, 200, "TEXTS;", "foot"},
             {5, 1, 400, "TEXTS;", "totals"}},
            true);
    addWeighing(8000001, 26340, 14000);
    RecordingTarget target;
    DocumentPrintEngine engine(sources());
    const PrintResult r = engine.printDocument(target, PrintRequest::parse("WS;8000001;1;0"), "Original");
    QVERIFY2(r.ok(), qPrintable(r.errorText));
    QCOMPARE(target.pageCount(), pages);
    if (pages == 1) {
        // The foot comes last although its section number is lower than that of the totals,
        // because it is drawn when the page is closed.
        QCOMPARE(texts(target), (QStringList{"head", "document head", "second head", "totals", "foot"}));
        return;
    }
    // The foot is drawn on both pages, but none of the head sections is repeated on page 2.
    QCOMPARE(texts(target, 1), (QStringList{"head", "document head", "second head", "foot"}));
    QCOMPARE(texts(target, 2), (QStringList{"totals", "foot"}));
    // Page 2 starts the totals at s2top; the foot is at the foot line on both pages.
    const auto totals = target.textsEqual("totals");
    QVERIFY(totals[0].pos.y() < 1200 + 400 && totals[0].pos.y() > 1200);
    const auto feet = target.textsEqual("foot");
    QCOMPARE(feet.size(), 2);
    QCOMPARE(feet[0].pos.y(), feet[1].pos.y());
}

void TestPrintEngine::copies_data()
{
    QTest::addColumn<int>("kopienLIE");
    QTest::addColumn<quint32>("settings");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("two copies") << 2 << 0u << QStringList{"Original", "Kopie Kunde", "Kopie Spedition"};
    // Bit 16 in the settings suppresses the copies even though two are configured; the original is
    // still printed.
    QTest::newRow("none with switch 16") << 2 << 16u << QStringList{"Original"};
    QTest::newRow("no copies") << 0 << 0u << QStringList{"Original"};
    // The fifth copy has no name in the texts but is printed all the same, with the name left
    // empty.
    QTest::newRow("copy without a name")
        << 5 << 0u
        << QStringList{"Original", "Kopie Kunde", "Kopie Spedition", "Kopie Auftraggeber", "Kopie Ablage", ""};
}

void TestPrintEngine::copies()
{
    QFETCH(int, kopienLIE);
    QFETCH(quint32, settings);
    QFETCH(QStringList, names);
    addForm({{1, 1, 100, "COPYNAME;"}, {1, 2, 400, "TEXTS;", "#"}});
    addWeighing(8000001, 26340, 14000);
    // Both settings must be in place before the engine is built below, because sources() copies
    // them.
    m_company.kopienLIE = qint16(kopienLIE);
    m_company.einstellungen = settings;
    DocumentPrintEngine engine(sources());
    QList<FinishedJob> jobs;
    const PrintResult r = engine.printWithCopies(PrintRequest::parse("WS;8000001;1;0"), keptJobs(&jobs));
    QVERIFY2(r.ok(), qPrintable(r.errorText));
    QCOMPARE(r.documents, names.size());
    QCOMPARE(jobs.size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY(jobs[i].finished);
        const QStringList got = jobs[i].texts;
        // The "#" field prints on each document and marks the end. An empty copy name draws no
        // text, so a single entry means the document had no name.
        QCOMPARE(got.last(), QStringLiteral("#"));
        QCOMPARE(got.size() == 2 ? got.first() : QString(), names[i]);
    }
}

void TestPrintEngine::footLineFromStandardText()
{
    addForm({{4, 1, 0, "TEXTS;", "foot"}});
    addWeighing(8000001, 26340, 14000);
    exec(m_master.get(), "update STDTEXT set Text = ? where Nr = 8", {"9000"});
    RecordingTarget target;
    DocumentPrintEngine engine(sources());
    QVERIFY(engine.printDocument(target, PrintRequest::parse("WS;8000001;1"), {}).ok());
    const auto foot = target.textsEqual("foot");
    QCOMPARE(foot.size(), 1);
    // The position is the top of the text. Adding the line height shows that the foot text ends
    // exactly on the line at 9000.
    QCOMPARE(foot[0].pos.y() + target.lineHeight(), 9000.0);
}

void TestPrintEngine::landscapeForm()
{
    addForm({{1, 1, 100, "TEXTS;", "x"}}, false, 2);
    addWeighing(8000001, 26340, 14000);
    DocumentPrintEngine engine(sources());
    RecordingTarget target;
    QVERIFY(engine.printDocument(target, PrintRequest::parse("WS;8000001;1"), {}).ok());
    QCOMPARE(target.pageSize(), QSizeF(A4HeightTwips, A4WidthTwips));
    // The preview is handed a portrait page, but the form's orientation decides, so width and
    // height are swapped here as well.
    auto doc = engine.preview(PrintRequest::parse("WS;8000001;1"), QSizeF(A4WidthTwips, A4HeightTwips), 0.5);
    QCOMPARE(doc->pageCount(), 1);
    QCOMPARE(doc->pageSizeTwips(), QSizeF(A4HeightTwips, A4WidthTwips));
    QVERIFY(doc->page(1).width() > doc->page(1).height());
}

void TestPrintEngine::missingFormOrWeighing()
{
    // No form is added yet, so the engine stops with NoForm before it starts a page, and the
    // preview returns a document with zero pages rather than null.
    addWeighing(8000001, 26340, 14000);
    DocumentPrintEngine engine(sources());
    RecordingTarget target;
    PrintResult r = engine.printDocument(target, PrintRequest::parse("WS;8000001;1"), {});
    QCOMPARE(r.status, PrintStatus::NoForm);
    QCOMPARE(target.pageCount(), 0);
    auto doc = engine.preview(PrintRequest::parse("WS;8000001;1"), QSizeF(A4WidthTwips, A4HeightTwips));
    QCOMPARE(doc->pageCount(), 0);

    // The same engine finds the new form, so forms are looked up for each print and not when the
    // engine is built.
    addForm({});
    r = engine.printDocument(target, PrintRequest::parse("WS;8000099;1"), {});
    QCOMPARE(r.status, PrintStatus::NoRecord);
    // A header without fields prints one empty page.
    r = engine.printDocument(target, PrintRequest::parse("WS;8000001;1"), {});
    QVERIFY(r.ok());
    QCOMPARE(target.pageCount(), 1);
    QVERIFY(target.items().isEmpty());
}

void TestPrintEngine::preview()
{
    // The totals field lies at 14000, which from section 1 down is beyond the foot line at 15000,
    // yet one page is expected. The field's own offset does not force a page break.
    addForm({{1, 1, 100, "KDATA;8"}, {4, 1, 100, "SEITE;", {}, 1, "0"}, {5, 1, 14000, "TEXTS;", "totals"}}, true);
    addWeighing(8000001, 26340, 14000);
    DocumentPrintEngine engine(sources());
    auto doc = engine.preview(PrintRequest::parse("WS;8000001;1"), QSizeF(A4WidthTwips, A4HeightTwips), 1.0);
    QVERIFY(doc->result().ok());
    QCOMPARE(doc->pageCount(), 1);
    // At zoom 1 a pixel is 15 twips: 1440 twips to the inch at 96 dots per inch.
    QCOMPARE(doc->page(1).size(), QSize(qRound(A4WidthTwips / 15), qRound(A4HeightTwips / 15)));
    // Pages are counted from 1; a number outside the range gives a null image.
    QVERIFY(doc->page(0).isNull());
    QVERIFY(doc->page(2).isNull());
    // Something was drawn: the page is not plain white.
    const QImage page = doc->page(1).convertToFormat(QImage::Format_RGB32);
    bool ink = false;
    for (int y = 0; y < page.height() && !ink; ++y)
        for (int x = 0; x < page.width() && !ink; ++x)
            ink = page.pixel(x, y) != qRgb(255, 255, 255);
    QVERIFY(ink);
}

void TestPrintEngine::cancelStopsTheJob()
{
    addForm({{1, 1, 100, "TEXTS;", "a"}, {1, 2, 400, "TEXTS;", "b"}, {4, 1, 100, "TEXTS;", "foot"}});
    addWeighing(8000001, 26340, 14000);
    // Without the cancel there would be three jobs, the original and two copies.
    m_company.kopienLIE = 2;
    DocumentPrintEngine engine(sources());
    bool cancel = false;
    int fontSteps = 0;
    PrintProgress progress;
    progress.cancel = &cancel;
    // The first call leaves the flag false while field a is handled, and the second sets it during
    // field b. The flag is read through the pointer in progress, so it must live as long as the
    // print call.
    progress.processEvents = [&] { cancel = ++fontSteps >= 2; }; // "&Abbrechen" pressed during field b
    QList<FinishedJob> jobs;
    const PrintResult r = engine.printWithCopies(PrintRequest::parse("WS;8000001;1;0"), keptJobs(&jobs), progress);
    QCOMPARE(r.status, PrintStatus::Cancelled);
    QCOMPARE(r.errorText, tx(1478));
    QCOMPARE(jobs.size(), 1); // no copy is started
    // A cancelled job is aborted and not finished. Its single text shows that neither field b nor
    // the foot was drawn after the cancel.
    QVERIFY(jobs[0].aborted);
    QVERIFY(!jobs[0].finished);
    QCOMPARE(jobs[0].texts, QStringList{"a"});
}

QTEST_MAIN(TestPrintEngine)
#include "tst_printengine.moc"
