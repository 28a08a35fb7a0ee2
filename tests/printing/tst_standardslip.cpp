// The standard weighing slip of a new installation, rendered through the
// document print engine onto the recording target.
#include "Database.h"
#include "DocumentPrint.h"
#include "Installation.h"
#include "PageTarget.h"
#include "PrintForm.h"
#include "Recordset.h"
#include "Texts.h"

#include <QFontMetricsF>
#include <QTemporaryDir>
#include <QtTest>

using namespace pondra;

namespace {

// A weighing with every printed column at a realistic maximum length.
QVariantList weighing(qint32 number)
{
    // The CRLF breaks make this one column value of four address lines. It fills the haulier, site
    // and client columns alike, so all three blocks print at full height in the same slip.
    const QString longAddress = QStringLiteral(
        "Spedition Überlandtransporte Mustermann GmbH & Co. KG\r\nNiederlassung Nordrhein-Westfalen\r\n"
        "Hauptstraße 1234\r\n12345 Musterstadt-Nord");
    // The values are positional: their order must match the column names listed in initTestCase,
    // where only the count is compared. The weights agree with each other, 26500 - 14160 = 12340,
    // and the tests look for that net weight as printed text.
    return {number, 10042, QStringLiteral("Baustoffhandel Müller-Lüdenscheidt GmbH & Co. KG"),
            QStringLiteral("Abteilung Recycling und Entsorgung"), QStringLiteral("Industriestraße 123-125"),
            QStringLiteral("NL"), QStringLiteral("1234 AB"), QStringLiteral("Amsterdam-Zuidoost"),
            QStringLiteral("MS-AB 1234"), 0, 7, QStringLiteral("Bauschutt gemischt, Beton, Ziegel"), 3,
            longAddress, 55, longAddress, 66, longAddress, 12340,
            QStringLiteral("2024-03-05"), QStringLiteral("10:15:30"), 26500, 123456, QStringLiteral("H"),
            QStringLiteral("2024-03-05"), QStringLiteral("11:02:10"), 14160, 123457, QString(),
            QStringLiteral("Eingang"), 0.0, QString(), 0, QStringLiteral("17 01 07"),
            QStringLiteral("Gemische aus Beton, Ziegeln, Fliesen und Keramik mit Ausnahme derjenigen, die unter "
                           "17 01 06 fallen"),
            0.0};
}

// A drawn item reduced to the rectangle it covers, so that texts, lines and pictures can go
// through the same page check.
struct Box
{
    QRectF rect;
    // The printed text itself, or a fixed word for anything that is not text. The overlap check
    // recognises non-texts by exactly these words, so both places must change together.
    QString what;
};

} // namespace

// Qt Test runs initTestCase once before the other slots, and they all share the installation it
// creates. If it fails, the remaining tests are not run.
class TestStandardSlip : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void templateMatchesForm();
    void upgradeRowsSwitchedOff();
    // Qt Test pairs this slot with rendersWithinPage through the _data suffix and runs that test
    // once per row.
    void rendersWithinPage_data();
    void rendersWithinPage();

private:
    QList<Box> boxes(const RecordingTarget& target) const;
    PrintSources sources(quint32 settings) const;

    // Declared before the databases, hence destroyed after them: the files are closed before the
    // directory is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<db::Database> m_master, m_documents, m_forms, m_system;
};

void TestStandardSlip::initTestCase()
{
    QVERIFY(m_dir.isValid());
    Installation::Result result;
    db::Error err = Installation::createDatabases(m_dir.path(), &result);
    QVERIFY2(!err, qPrintable(err.description));
    err = Installation::installLogo(m_dir.path(), &result);
    QVERIFY2(!err, qPrintable(err.description));
    QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("logo/logo.png"))));
    // Returns null on failure and leaves the verdict to the QVERIFY after the four calls. QVERIFY
    // contains a bare return, which does not fit in a lambda that returns a value.
    auto open = [this](const QString& name) {
        db::Error e;
        auto d = db::Database::open(m_dir.filePath(name), QString(), &e);
        if (!d)
            qWarning() << name << e.description;
        return d;
    };
    m_master = open(QStringLiteral("PondraSta.db"));
    m_documents = open(QStringLiteral("PondraBel.db"));
    m_forms = open(QStringLiteral("PondraForm.db"));
    m_system = open(QStringLiteral("PondraSys.db"));
    QVERIFY(m_master && m_documents && m_forms && m_system);
    // One placeholder per value, so the statement reads "insert into WIE (Nr,KunNr,...) values
    // (?,?,...)" and the row is bound instead of being quoted into the SQL.
    QStringList marks;
    const QVariantList row = weighing(8000123);
    for (int i = 0; i < row.size(); ++i)
        marks << QStringLiteral("?");
    QStringList names{"Nr", "KunNr", "Name1", "Name2", "str", "Land", "Plz", "Ort", "KENNZEICHEN", "leergewicht",
                      "sorteid", "Sorte", "snr", "spediteur", "bnr", "baustelle", "anr", "auftraggeber",
                      "Gewicht", "w1datum", "w1zeit", "w1wert", "w1alibi", "w1hand", "w2datum", "w2zeit",
                      "w2wert", "w2alibi", "w2hand", "wart", "Preis", "notizen", "storniert", "absnr", "absbez",
                      "RekNr"};
    // A column added on one side only stops here with a clear message, before the database sees
    // the statement.
    QCOMPARE(names.size(), row.size());
    err = m_documents->execute(QStringLiteral("insert into WIE (%1) values (%2)")
                                   .arg(names.join(u','), marks.join(u',')),
                               row);
    QVERIFY2(!err, qPrintable(err.description));
}

// New forms are copied from FL/FF, so the template must be the same slip.
void TestStandardSlip::templateMatchesForm()
{
    FormHeader form, standard;
    bool found = false;
    // The loaders return an error object that tests true on failure. A missing form is reported
    // separately through found, so both have to be checked.
    QVERIFY(!loadHeader(*m_forms, FormTables::Document, QStringLiteral("WS"), 1, &form, &found) && found);
    QVERIFY(!loadHeader(*m_system, FormTables::Standard, QStringLiteral("WS"), 1, &standard, &found) && found);
    QCOMPARE(form.orientation, 1);
    for (int s = 0; s < SectionCount; ++s) {
        QCOMPARE(form.section(s).print, standard.section(s).print);
        QCOMPARE(form.section(s).top, standard.section(s).top);
        QCOMPARE(form.section(s).left, standard.section(s).left);
    }
    QList<FormField> fields, templ;
    QVERIFY(!loadAllFields(*m_forms, FormTables::Document, QStringLiteral("WS"), 1, &fields));
    QVERIFY(!loadAllFields(*m_system, FormTables::Standard, QStringLiteral("WS"), 1, &templ));
    // Two empty lists would pass every comparison below, so the form must have fields at all.
    QVERIFY(!fields.isEmpty());
    // QCOMPARE leaves the function on a mismatch, which keeps templ[i] within range in the loop.
    QCOMPARE(fields.size(), templ.size());
    for (int i = 0; i < fields.size(); ++i) {
        QCOMPARE(fields[i].fName, templ[i].fName);
        QCOMPARE(fields[i].x, templ[i].x);
        QCOMPARE(fields[i].y, templ[i].y);
        // Beyond matching the template, each field name must resolve to a known source.
        QVERIFY2(fields[i].source() != FieldSource::None, qPrintable(fields[i].fName));
    }
}

// The rows the form upgrades add are there, switched off, so the upgrade of
// this installation has nothing to repeat.
void TestStandardSlip::upgradeRowsSwitchedOff()
{
    QList<FormField> fields;
    QVERIFY(!loadSectionFields(*m_forms, FormTables::Document, QStringLiteral("WS"), 1, 1, &fields));
    QList<int> upgradeSorts;
    for (const FormField& f : fields) {
        // The sort number separates the two groups: from 90 upwards a row must be switched off,
        // below that it must be printable.
        if (f.sort >= 90) {
            upgradeSorts << f.sort;
            QVERIFY2(f.noPrint, qPrintable(QString::number(f.sort)));
        } else {
            QVERIFY2(!f.noPrint, qPrintable(QString::number(f.sort)));
        }
    }
    // The whole list is compared, so a gap, a duplicate or a different load order fails as well:
    // 17 rows, 90 to 106, ascending.
    QList<int> expected;
    for (int s = 90; s <= 106; ++s) // 103 to 106: the camera pictures
        expected << s;
    QCOMPARE(upgradeSorts, expected);
}

PrintSources TestStandardSlip::sources(quint32 settings) const
{
    PrintSources s;
    // The pointers are borrowed from the members, which keep ownership and outlive each engine
    // created in a test.
    s.master = m_master.get();
    s.documents = m_documents.get();
    s.forms = m_forms.get();
    s.company.einstellungen = settings;
    // The folder into which initTestCase installed logo/logo.png.
    s.programFolder = m_dir.path();
    // A fixed date keeps the output independent of the day the test runs.
    s.today = QDate(2024, 3, 5);
    return s;
}

QList<Box> TestStandardSlip::boxes(const RecordingTarget& target) const
{
    QList<Box> out;
    for (const RecordingTarget::Item& item : target.items()) {
        switch (item.kind) {
        case RecordingTarget::Kind::Text: {
            // Width and height are measured with the Qt font made from the item's own font, and
            // the position is taken as the top left corner.
            const QFontMetricsF metrics(PageTarget::qtFont(item.font));
            out.append({QRectF(item.pos, QSizeF(metrics.horizontalAdvance(item.text), metrics.height())),
                        item.text});
            break;
        }
        case RecordingTarget::Kind::Line:
            // A line may be drawn leftwards or upwards; normalized() swaps the corners so that
            // width and height are not negative.
            out.append({QRectF(item.pos, item.end).normalized(), QStringLiteral("line")});
            break;
        default:
            out.append({QRectF(item.pos, item.size), QStringLiteral("picture or box")});
        }
    }
    return out;
}

void TestStandardSlip::rendersWithinPage_data()
{
    QTest::addColumn<int>("pass");
    QTest::addColumn<quint32>("settings");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    // Labels are built from the text table with the colon appended, because the absent check
    // compares complete texts.
    const QString spediteur = tx(1779) + u':';
    const QString auftraggeber = tx(1780) + u':';
    const QString baustelle = tx(1781) + u':';
    const QString net = tx(3127) + u':';
    QTest::newRow("complete slip") << 0 << 0u
                                   << QStringList{"8000123", "MS-AB 1234", "Original", tx(4760) + " 1", net,
                                                  "12340", "17 01 07", spediteur, auftraggeber, baustelle}
                                   << QStringList{};
    // The three bits add up to 448. Together they must remove all three labels while number and
    // net weight stay.
    QTest::newRow("hauliers, clients and sites hidden")
        << 0 << (64u | 128u | 256u) << QStringList{"8000123", net}
        << QStringList{spediteur, auftraggeber, baustelle};
    // The imprints are complementary: what pass 1 must print, pass 2 must leave out, apart from
    // the net weight, which belongs to pass 2.
    QTest::newRow("first-weighing imprint") << 1 << 16u << QStringList{"MS-AB 1234", tx(1771) + u':'}
                                            << QStringList{net, tx(1772) + u':'};
    QTest::newRow("second-weighing imprint") << 2 << 16u << QStringList{net, "12340", tx(1772) + u':'}
                                             << QStringList{"MS-AB 1234", tx(1771) + u':'};
    // Bit 1 is among these four, so this row also expects no logo.
    QTest::newRow("pre-printed letterhead") << 0 << (1u | 2u | 4u | 8u) << QStringList{"8000123"}
                                            << QStringList{"Muster Wiegebetrieb GmbH"};
}

// Every section renders without field errors; nothing leaves the page or its
// 5 mm margin, and no two texts overlap, even with every column at length.
void TestStandardSlip::rendersWithinPage()
{
    QFETCH(int, pass);
    QFETCH(quint32, settings);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);

    DocumentPrintEngine engine(sources(settings));
    RecordingTarget target;
    // Number and pass go through make and parse, so the request's text form is exercised too.
    PrintRequest request = PrintRequest::parse(PrintRequest::make(8000123, pass));
    const PrintResult result = engine.printDocument(target, request, QStringLiteral("Original"));
    QVERIFY2(result.ok(), qPrintable(result.errorText));
    QVERIFY2(result.fieldErrors.isEmpty(), qPrintable(result.fieldErrors.join(u'\n')));
    QCOMPARE(target.pageCount(), 1);

    // Expected true for settings 0 with pass 0 and for 16 with pass 1; false for pass 2 and for
    // settings 15.
    bool logo = false;
    for (const RecordingTarget::Item& item : target.items())
        logo = logo || item.kind == RecordingTarget::Kind::Image;
    // The logo belongs to the complete slip and the first imprint only.
    QCOMPARE(logo, (settings & 1u) == 0 && pass != 2);

    QStringList texts;
    for (const RecordingTarget::Item& item : target.texts())
        texts << item.text;
    const QString all = texts.join(u'\n');
    // An expected string may be part of a longer text, but since items are joined by line breaks
    // it is not found when split over two.
    for (const QString& p : present)
        QVERIFY2(texts.contains(p) || all.contains(p), qPrintable(QStringLiteral("missing: ") + p));
    // Only a complete text counts here, so a longer text that merely contains the string does not
    // fail.
    for (const QString& a : absent)
        QVERIFY2(!texts.contains(a), qPrintable(QStringLiteral("printed: ") + a));

    // 5 mm in twentieths of a point: 5 / 25.4 * 1440 is about 283.
    const double margin = 283;
    const QRectF page(margin, margin, target.pageSize().width() - 2 * margin,
                      target.pageSize().height() - 2 * margin);
    const QList<Box> drawn = boxes(target);
    // The corners are tested singly because QRectF::contains() rejects a rectangle without width
    // or height, as a horizontal or vertical line has.
    for (const Box& b : drawn)
        QVERIFY2(page.contains(b.rect.topLeft()) && page.contains(b.rect.bottomRight()), qPrintable(QStringLiteral("outside: %1 at %2,%3 to %4,%5")
                                                        .arg(b.what)
                                                        .arg(b.rect.left())
                                                        .arg(b.rect.top())
                                                        .arg(b.rect.right())
                                                        .arg(b.rect.bottom())));
    for (int i = 0; i < drawn.size(); ++i) {
        // Lines, boxes and pictures may touch texts; only text against text is compared.
        if (drawn[i].what == QStringLiteral("line") || drawn[i].what == QStringLiteral("picture or box"))
            continue;
        // Starting at i + 1 compares each pair once and no text with itself.
        for (int j = i + 1; j < drawn.size(); ++j) {
            if (drawn[j].what == QStringLiteral("line") || drawn[j].what == QStringLiteral("picture or box"))
                continue;
            // Line boxes include the leading; only real overlaps count.
            const QRectF a = drawn[i].rect.adjusted(0, 20, 0, -20);
            // Both boxes lose 20 units at top and bottom, so vertical overlap up to 40 is
            // accepted: 0 to 240 and 210 to 450 become 20 to 220 and 230 to 430, which do not
            // meet.
            const QRectF b = drawn[j].rect.adjusted(0, 20, 0, -20);
            QVERIFY2(!a.intersects(b), qPrintable(QStringLiteral("overlap: \"%1\" and \"%2\"")
                                                        .arg(drawn[i].what, drawn[j].what)));
        }
    }
}

// Creates the GUI application object that font measuring needs before running the slots.
QTEST_MAIN(TestStandardSlip)
#include "tst_standardslip.moc"
