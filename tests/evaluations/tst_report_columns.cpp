// The printed columns of the weighing journal and of the material and customer
// reports on a demo installation with long texts: every heading and every
// value fits its column in the face the report is drawn in, in German and
// Dutch, with a gap before the next column; and a hand weighing's mark is
// printed in its row of the material report.
#include "Database.h"
#include "DatabaseFiles.h"
#include "DemoData.h"
#include "Evaluation.h"
#include "EvaluationLoaders.h"
#include "Installation.h"
#include "PageTarget.h"
#include "Platform.h"
#include "PrintForm.h"
#include "ReportPrint.h"
#include "Texts.h"
#include "ValueFormat.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <map>

using namespace pondra;

namespace {

// initTestCase writes these four texts into both weighings below, and columnsFit searches the
// printed table for LongMaterial and LongCustomer as whole cell values.
const QString LongMaterial = QStringLiteral("Asphalt (Bitumengemisch) Deckschicht 0/11");
const QString LongCustomer = QStringLiteral("Baustoffe Münstereifel GmbH & Co. KG");
const QString LongClient = QStringLiteral("Tiefbau Hohenzollern-Nordeifel GmbH");
const QString LongWaste =
    QStringLiteral("Boden und Steine mit Ausnahme derjenigen, die unter 17 05 03 fallen");
// Both numbers have to exist among the demo weighings, because initTestCase updates those rows and
// does not insert new ones.
constexpr qint64 HandWeighing = 8000003;
constexpr qint64 TerminalWeighing = 8000004;
constexpr double Gap = 60;                                // twips of white between two columns
constexpr double LandscapeWidth = 16838;                  // A4, 297 mm
constexpr double Margin = 850;                            // the reports' left margin, mirrored on the right
// Field positions count from the left margin, so the right edge does too: 16838 - 2 * 850 = 15138
// twips.
constexpr double RightEdge = LandscapeWidth - 2 * Margin; // from the left margin

// The face the renderer draws a field in: its own when installed, else the fallback.
QFont fieldFont(const FormField& f)
{
    // The installed families are checked by name because Qt would otherwise substitute a font of
    // its own choice for a missing face, and the widths measured here would belong to that one.
    PrintFont pf;
    const QString face = f.fontName.trimmed();
    pf.face =
        QFontDatabase::families().contains(face, Qt::CaseInsensitive) ? face : QStringLiteral("Courier New");
    pf.pointSize = f.fontSize;
    pf.bold = f.bold;
    pf.italic = f.italic;
    return PageTarget::qtFont(pf);
}

QString firstLineOf(const QString& text)
{
    // Takes what stands before the first CR or LF, so "Tiefbau Hohenzollern-Nordeifel
    // GmbH\r\nAbteilung Einkauf" yields the company alone. A text without a break comes back
    // whole.
    return text.section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0);
}

// The text a data field prints for value, as the report renderer formats it.
QString printedValue(const FormField& f, const QVariant& value)
{
    // Types 1 and 2 print as plain text and lose everything after their first line; the other
    // types go through the field's number or date format.
    if (f.ftyp == 1 || f.ftyp == 2)
        return firstLineOf(plainValueText(value));
    // A null, blank or zero value prints nothing here, so it is measured as an empty text of width
    // 0.
    if (value.isNull() || value.toString().trimmed().isEmpty() || value.toString() == QLatin1String("0"))
        return {};
    return formatValue(value, f.fformat);
}

// Cells are kept by position in the table's own column order, which is what the index in a
// "PDATA;n" field name refers to. A recordset that does not open gives an empty list, which
// columnsFit catches with its row count.
QList<QVariantList> tableRows(db::Database& temporary, const QString& table)
{
    QList<QVariantList> rows;
    auto rs =
        temporary.openRecordset(QStringLiteral("select * from [%1]").arg(table), db::RecordsetType::Snapshot);
    for (; rs && !rs->eof(); rs->moveNext()) {
        QVariantList row;
        for (int i = 0; i < rs->fieldCount(); ++i)
            row.append(rs->value(i));
        rows.append(row);
    }
    return rows;
}

// Every heading and value that leaves its column on one printed line: the
// column of a field ends a gap before the next field of the line (or at the
// right margin); a right-aligned number ends where its fLength digits end.
QStringList lineOverflows(QList<FormField> line, const QList<QVariantList>& rows)
{
    // The limit of a field comes from its right neighbour, so the line must be in x order first;
    // the list is taken by value to leave the caller's order alone.
    std::sort(line.begin(), line.end(), [](const FormField& a, const FormField& b) { return a.x < b.x; });
    QStringList out;
    for (int i = 0; i < line.size(); ++i) {
        const FormField& f = line.at(i);
        // With fields at x 1000 and 3000 the first must end by 2940; the last field of a line may
        // run to 15138.
        const double limit = i + 1 < line.size() ? line.at(i + 1).x - Gap : RightEdge;
        // Advances are added to f.x without conversion, so the font has to measure in twips like
        // the layout.
        const QFontMetricsF fm(fieldFont(f));
        const auto where = QStringLiteral("section %1 x %2 %3").arg(f.sektion).arg(f.x).arg(f.fName);
        QStringList texts;
        if (f.fName.startsWith(QLatin1String("TEXT;"))) {
            // A heading holds a text number, which is looked up in the language set at this
            // moment; run() must therefore come before the measuring.
            texts << tx(f.text.toInt());
        } else {
            // "PDATA;7" reads cell 7 of the row. value() returns an empty QVariant for an index
            // past the end instead of failing.
            const int n = f.fName.section(u';', 1).toInt();
            for (const QVariantList& row : rows) {
                // Suppose fLength is 20 and the text has 30 characters: if the first 21 would
                // still fit before the limit, the field length cuts needlessly and is reported. If
                // they would not, the column is full and the cut is accepted.
                const QString t = printedValue(f, row.value(n));
                // A text is cut only where its column has no room for one more character.
                if (f.ftyp == 2 && f.fLength > 0 && t.size() > f.fLength &&
                    f.x + fm.horizontalAdvance(t.left(f.fLength + 1)) <= limit)
                    out << where + QStringLiteral(": \"%1\" cut to %2 characters").arg(t).arg(f.fLength);
                texts << (f.ftyp == 2 && f.fLength > 0 ? t.left(f.fLength) : t);
            }
        }
        // A type 0 field with a length is set flush right at the end of fLength digits, so its
        // column is as wide as that many zeros, whatever the value.
        const bool rightAligned = f.ftyp == 0 && f.fLength > 0 && !f.fName.startsWith(QLatin1String("TEXT;"));
        const double digits = rightAligned ? fm.horizontalAdvance(QString(f.fLength, u'0')) : 0;
        if (rightAligned && f.x + digits > limit)
            out << where + QStringLiteral(": %1 digits end at %2 > %3")
                               .arg(f.fLength)
                               .arg(f.x + digits)
                               .arg(limit);
        // A right-aligned number grows to the left from its digits' end, so it is held against the
        // digit width; other texts grow to the right and are held against the limit.
        for (const QString& t : std::as_const(texts)) {
            const double w = fm.horizontalAdvance(t);
            if (rightAligned ? w > digits : f.x + w > limit)
                out << where + QStringLiteral(": \"%1\" %2 twips, room %3")
                                   .arg(t)
                                   .arg(w)
                                   .arg(rightAligned ? digits : limit - f.x);
        }
    }
    return out;
}

struct Word
{
    double x = 0;
    double y = 0;
    QString text;
};

// Runs the external pdftotext, which has to be on the path. A missing tool, a timeout or an error
// exit gives an empty list, and handMarkInItsRow then fails because it finds no row.
QList<Word> pdfWords(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    // The groups are left edge, top edge and text. Markup escapes in the text are not decoded,
    // which does not matter for the digits and single letters searched here.
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([^\"]*)\" yMin=\"([^\"]*)\"[^>]*>([^<]*)</word>"));
    QList<Word> words;
    for (auto it = word.globalMatch(QString::fromUtf8(p.readAllStandardOutput())); it.hasNext();) {
        const auto m = it.next();
        words.append({m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3)});
    }
    return words;
}

// The words printed on the line of the weighing with that number.
QStringList rowWords(const QList<Word>& words, qint64 number)
{
    // The first word equal to the number fixes the height of the row; words whose top differs by
    // less than 2 points count as the same line, since faces of different size or weight need not
    // share an exact top edge.
    const QString key = QString::number(number);
    for (const Word& w : words) {
        if (w.text != key)
            continue;
        QStringList row;
        for (const Word& o : words)
            if (qAbs(o.y - w.y) < 2)
                row << o.text;
        return row;
    }
    return {};
}

} // namespace

// The tests share one installation, built once by initTestCase. An evaluation leaves its rows in
// the temporary database, so a test reads or prints them directly after its own evaluation, before
// another one runs.
class TestReportColumns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void columnsFit_data();
    void columnsFit();
    void handMarkInItsRow();

private:
    EvaluationResult run(const QString& key, int language);

    // Declared before m_files so that it is destroyed after it: the database connections go first,
    // then the folder they lie in.
    QTemporaryDir m_dir;
    DatabaseFiles m_files;
    // Number of the material carried by both changed weighings; handMarkInItsRow selects by it.
    qint64 m_material = 0;
};

void TestReportColumns::initTestCase()
{
    QVERIFY(m_dir.isValid());
    Installation::Result created;
    QCOMPARE(Installation::createDatabases(m_dir.path(), &created).description, QString());
    QCOMPARE(Installation::createTemporaryTemplate(m_dir.path(), &created).description, QString());
    for (DbRole role : {DbRole::MasterData, DbRole::System, DbRole::Documents})
        m_files.setPath(role, QDir(m_dir.path()).filePath(dbFileName(role)));
    // The temporary database lies in a subfolder of its own, not beside the three others set
    // above.
    m_files.setPath(DbRole::Temporary,
                    QDir(m_dir.path()).filePath(QStringLiteral("WS/TESTPC/PondraTemp.db")));
    db::Database& docs = *m_files.connection(DbRole::Documents);
    QCOMPARE(fillDemoData(*m_files.connection(DbRole::MasterData), docs, {}).description, QString());
    // Two completed weighings of one material with the longest texts: the
    // first weighed by hand, the other from the terminal.
    auto rs = docs.openRecordset(QStringLiteral("select sorteid from WIE where Nr = ?"), {HandWeighing},
                                 db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    // The id is taken from an existing weighing and given to both, so that one material selection
    // finds the two rows together.
    m_material = rs->value(0).toLongLong();
    for (qint64 nr : {HandWeighing, TerminalWeighing}) {
        // Only the first weighing's mark differs between the rows; w2hand is 'G' in both, so an
        // "H" in the printed row can come from w1hand alone.
        const QString mark = nr == HandWeighing ? QStringLiteral("H") : QStringLiteral("G");
        const db::Error e = docs.execute(
            QStringLiteral("update WIE set Sorte = ?, sorteid = ?, Name1 = ?, auftraggeber = ?, absnr = ?, "
                           "absbez = ?, w1hand = ?, w2hand = 'G', storniert = 0 where Nr = ?"),
            {LongMaterial, m_material, LongCustomer, LongClient + QStringLiteral("\r\nAbteilung Einkauf"),
             QStringLiteral("17 05 04"), LongWaste, mark, nr});
        QCOMPARE(e.description, QString());
    }
    // An update that matches no row need not be an error, so the count proves that both weighings
    // exist and are completed, with a net weight and a second weighing date.
    rs = docs.openRecordset(QStringLiteral("select count(*) from WIE where Nr in (?, ?) and gewicht <> 0 and "
                                           "w2datum is not null"),
                            {HandWeighing, TerminalWeighing}, db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->value(0).toInt(), 2);
}

EvaluationResult TestReportColumns::run(const QString& key, int language)
{
    // The language is set before the selection and the evaluation are made, because texts are
    // looked up in the language then in force.
    setProgramLanguage(language);
    TextLookup::instance().setUp(language, 0);
    EvaluationSelection s = defaultSelection(key + QStringLiteral(";;"), QDate::currentDate());
    // The wide period replaces the default one, so the result does not depend on the day the test
    // runs.
    s.from = QDate(2000, 1, 1);
    s.to = QDate(2099, 12, 31);
    return runEvaluation(m_files, m_dir.path(), s, EvaluationPurpose::Print);
}

void TestReportColumns::columnsFit_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("language");
    // WIEKUN has a layout of its own but prints from the table WIESOR, hence the separate key and
    // table. Language 1 is German, 2 Dutch.
    for (const auto& [key, table] :
         {std::pair{"WIEBUCH", "WIEBUCH"}, {"WIESOR", "WIESOR"}, {"WIEKUN", "WIESOR"}}) {
        QTest::addRow("%s German", key) << QString::fromLatin1(key) << QString::fromLatin1(table) << 1;
        QTest::addRow("%s Dutch", key) << QString::fromLatin1(key) << QString::fromLatin1(table) << 2;
    }
}

void TestReportColumns::columnsFit()
{
    QFETCH(QString, key);
    QFETCH(QString, table);
    QFETCH(int, language);
    const EvaluationResult r = run(key, language);
    QCOMPARE(r.status, EvaluationResult::Done);
    const QList<QVariantList> rows = tableRows(*m_files.connection(DbRole::Temporary), table);
    // Without this check an empty table would pass, since lineOverflows finds nothing wrong where
    // there are no values to measure.
    QVERIFY(rows.size() > 20);
    // The long texts reach the printed table whole; the layout decides what it shows.
    const auto holds = [&](const QString& text) {
        return std::any_of(rows.begin(), rows.end(),
                           [&](const QVariantList& row) { return row.contains(text); });
    };
    QVERIFY(holds(LongMaterial));
    QVERIFY(holds(LongCustomer));

    QList<FormField> fields;
    const db::Error e =
        loadAllFields(*m_files.connection(DbRole::System), FormTables::Report, key, 1, &fields);
    QCOMPARE(e.description, QString());
    std::map<std::pair<int, int>, QList<FormField>> lines; // headings, rows and second rows, by section and y
    for (const FormField& f : std::as_const(fields)) {
        // Fields share a printed line only when section and y are both equal. Fields of other
        // sections or with other name prefixes are not measured.
        if (f.sektion >= 2 && f.sektion <= 4 &&
            (f.fName.startsWith(QLatin1String("TEXT;")) || f.fName.startsWith(QLatin1String("PDATA;"))))
            lines[{f.sektion, f.y}].append(f);
    }
    // Guards the filter above: if it matched nothing, the loop would have no line to complain
    // about.
    QVERIFY(lines.size() >= 3);
    QStringList overflows;
    for (const auto& [where, line] : lines)
        overflows += lineOverflows(line, rows);
    // Overflows are collected over the whole layout first, so one failure names them together.
    QVERIFY2(overflows.isEmpty(), qPrintable(overflows.join(u'\n')));
}

void TestReportColumns::handMarkInItsRow()
{
    EvaluationSelection s = defaultSelection(QStringLiteral("WIESOR;;"), QDate::currentDate());
    setProgramLanguage(1);
    TextLookup::instance().setUp(1, 0);
    s.from = QDate(2000, 1, 1);
    s.to = QDate(2099, 12, 31);
    s.numberText = QString::number(m_material);
    const EvaluationResult r = runEvaluation(m_files, m_dir.path(), s, EvaluationPurpose::Print);
    QCOMPARE(r.status, EvaluationResult::Done);
    ReportSources sources;
    sources.system = m_files.connection(DbRole::System);
    sources.temporary = m_files.connection(DbRole::Temporary);
    sources.master = m_files.connection(DbRole::MasterData);
    sources.programFolder = m_dir.path();
    const QString pdf = QDir(m_dir.path()).filePath(QStringLiteral("material.pdf"));
    const PrintResult printed = printReportToPdf(sources, r.printRequest, pdf);
    // printRequest comes from the evaluation just run, and the report reads the rows that
    // evaluation left in the temporary database.
    QVERIFY2(printed.ok(), qPrintable(printed.errorText));
    const QList<Word> words = pdfWords(pdf);
    const QStringList hand = rowWords(words, HandWeighing);
    const QStringList terminal = rowWords(words, TerminalWeighing);
    // contains() compares whole words, so a number plate such as "HX-AB" does not pass for the
    // mark.
    QVERIFY2(hand.contains(QStringLiteral("H")), qPrintable(hand.join(u' ')));
    // The row must be found at all, or a missing weighing would count as one without a mark.
    QVERIFY2(!terminal.isEmpty() && !terminal.contains(QStringLiteral("H")), qPrintable(terminal.join(u' ')));
}

// Font families and metrics need a GUI application object, which this macro creates.
QTEST_MAIN(TestReportColumns)
#include "tst_report_columns.moc"
