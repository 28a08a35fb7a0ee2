// pondra-admin report on a demo installation made by pondra-admin init: the
// weighing journal as a PDF (read back with pdftotext -bbox) and as a
// workbook (read back with openpyxl), the material summary's group sums on
// its last page, and the errors of the command line.
#include "Database.h"
#include "SpreadsheetFixture.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace pondra;

namespace {

// Without PONDRA_BUILD_DIR the path starts at /src/apps, so the child does not start and report()
// returns its default Run.
QString program(const QString& name)
{
    return qEnvironmentVariable("PONDRA_BUILD_DIR") + QStringLiteral("/src/apps/") + name;
}

struct Run
{
    // Stays -1 when the command does not start or runs out of time, which differs from the codes
    // 0, 1 and 2 the tests expect.
    int code = -1;
    QString out;
    QString err;
};

// The words of each page of a PDF in reading order (top to bottom, left to right).
struct Word
{
    // pdfWords() fills a Word by position, so y must stay declared before x.
    double y = 0;
    double x = 0;
    QString text;
};
using Page = QList<Word>;

// Runs pdftotext, which has to be on the search path, and takes the word boxes from its standard
// output. A failed or overlong run gives an empty list, which the callers catch by checking the
// number of pages.
QList<Page> pdfWords(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([^\"]*)\" yMin=\"([^\"]*)\"[^>]*>([^<]*)</word>"));
    QList<Page> pages;
    // The piece before the first page tag is only the document head, so mid(1) drops it. A page
    // without words still adds an empty Page, which keeps the page count right.
    for (const QString& chunk : html.split(QStringLiteral("<page")).mid(1)) {
        Page page;
        for (auto it = word.globalMatch(chunk); it.hasNext();) {
            const auto m = it.next();
            // The pattern captures xMin first and yMin second; they change places here to fit the
            // member order of Word.
            page.append({m.captured(2).toDouble(), m.captured(1).toDouble(), m.captured(3)});
        }
        std::sort(page.begin(), page.end(),
                  [](const Word& a, const Word& b) { return qAbs(a.y - b.y) > 2 ? a.y < b.y : a.x < b.x; });
        pages.append(page);
    }
    return pages;
}

// Makes a formatted number comparable: "18.000 kg" becomes "18000". Signs and decimal marks go
// too, so it suits whole, non-negative values. Text without digits becomes an empty string.
QString digits(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    return text;
}

} // namespace

// One demo installation serves all tests. initTestCase() fills the members, and the tests then
// compare what the command wrote with what they query themselves from the documents database, each
// writing to a file name of its own.
class TestEvaluationE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void journalAsPdf();
    void journalAsWorkbook();
    void materialSumsOnTheLastPage();
    void refusedCommandLines_data();
    void refusedCommandLines();

private:
    Run report(const QStringList& args);
    QList<qint64> journalNumbers(const QDate& from, const QDate& to);

    // Declared before m_documents, so that the database object is destroyed before the folder is
    // removed.
    QTemporaryDir m_home;
    std::unique_ptr<db::Database> m_documents;
    QDate m_from;
    QDate m_to;
};

// Runs pondra-admin to its end and collects exit code and both output streams. The surrounding
// environment is passed on, except that PONDRA_HOME points to the test's folder and the display
// variables are taken out.
Run TestEvaluationE2e::report(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PONDRA_HOME"), m_home.path());
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the command goes offscreen itself without a display
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(program(QStringLiteral("pondra-admin")), args);
    Run r;
    // After two minutes the default Run is returned; the destructor of QProcess ends a child that
    // is still running.
    if (!p.waitForFinished(120000))
        return r;
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The expected content of a journal, straight from the table: both end dates belong to the period,
// cancelled weighings do not, and rows without a second date fail the comparison. The order is by
// date, then by number.
QList<qint64> TestEvaluationE2e::journalNumbers(const QDate& from, const QDate& to)
{
    QList<qint64> out;
    auto rs = m_documents->openRecordset(
        QStringLiteral(
            "select Nr from WIE where w2datum >= ? and w2datum <= ? and storniert = 0 order by w2datum, Nr"),
        {from, to}, db::RecordsetType::Snapshot);
    // A query that fails gives an empty list here, the same as a period without weighings.
    for (; rs && !rs->eof(); rs->moveNext())
        out.append(rs->value(0).toLongLong());
    return out;
}

void TestEvaluationE2e::initTestCase()
{
    QVERIFY(m_home.isValid());
    // A failed check in initTestCase() makes Qt Test skip all test functions, so none of them runs
    // without the installation.
    const Run init = report({QStringLiteral("init"), m_home.path(), QStringLiteral("--demo"),
                             QStringLiteral("--workstation"), QStringLiteral("--home"), m_home.path()});
    QVERIFY2(init.code == 0, qPrintable(init.out + init.err));
    db::Error e;
    m_documents = db::Database::open(m_home.filePath(QStringLiteral("PondraBel.db")), {}, &e);
    QVERIFY2(m_documents, qPrintable(e.description));
    // The demo weighings lie in the last 60 days: a period of three weeks in between.
    m_to = QDate::currentDate().addDays(-10);
    // Both ends count, so the period has 21 days: on 31 March it runs from 1 March to 21 March.
    m_from = m_to.addDays(-20);
    // Keeps the later comparisons from passing on two empty lists.
    QVERIFY(journalNumbers(m_from, m_to).size() > 20);
}

void TestEvaluationE2e::journalAsPdf()
{
    const QString pdf = m_home.filePath(QStringLiteral("journal.pdf"));
    const Run r = report({QStringLiteral("report"), QStringLiteral("WIEBUCH"), QStringLiteral("--from"),
                          m_from.toString(Qt::ISODate), QStringLiteral("--to"), m_to.toString(Qt::ISODate),
                          QStringLiteral("--pdf"), pdf});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    const QList<Page> pages = pdfWords(pdf);
    // More than one page is needed for the comparison below to cover the order across a page
    // break.
    QVERIFY(pages.size() > 1);
    QList<qint64> printed;
    for (const Page& page : pages) {
        for (const Word& w : page) {
            // The whole word must be a seven-digit number beginning with 80, as in 8000123. Dates,
            // weights with separators and longer numbers do not match, so only weighing numbers
            // are collected.
            if (QRegularExpression(QStringLiteral("^80\\d{5}$")).match(w.text).hasMatch())
                printed.append(w.text.toLongLong());
        }
    }
    // Every weighing of the period once, none from outside it, in journal order.
    QCOMPARE(printed, journalNumbers(m_from, m_to));
}

void TestEvaluationE2e::journalAsWorkbook()
{
    const QString xlsx = m_home.filePath(QStringLiteral("journal.xlsx"));
    // The key is in lower case here and in capitals in journalAsPdf(), so both spellings have to
    // be accepted.
    const Run r = report({QStringLiteral("report"), QStringLiteral("wiebuch"), QStringLiteral("--from"),
                          m_from.toString(Qt::ISODate), QStringLiteral("--to"), m_to.toString(Qt::ISODate),
                          QStringLiteral("--xlsx"), xlsx});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    QVERIFY(QFile::exists(xlsx));
    // Besides the file asked for, a workbook has to be in the Reports folder of the installation.
    QVERIFY(
        !QDir(m_home.filePath(QStringLiteral("Reports"))).entryList({QStringLiteral("*.xlsx")}).isEmpty());
    const QJsonObject book = test::SpreadsheetFixture::readBack(xlsx);
    const QJsonObject cells = book.value(QStringLiteral("cells")).toObject();
    const QList<qint64> expected = journalNumbers(m_from, m_to);
    // One heading row and one row for each weighing: 25 weighings give 26. If the reader fails,
    // the object is empty and max_row reads as 0, so the test stops here.
    QCOMPARE(book.value(QStringLiteral("max_row")).toInt(), int(expected.size()) + 1);
    QSet<qint64> written;
    // Row 1 holds the headings, so the numbers start in B2. A missing cell turns into 0, which
    // then shows up as a difference in the set.
    for (int row = 2; row <= expected.size() + 1; ++row)
        written.insert(digits(cells.value(QStringLiteral("B%1").arg(row))
                                  .toObject()
                                  .value(QStringLiteral("value"))
                                  .toVariant()
                                  .toString())
                           .toLongLong());
    // Sets leave the row order unchecked. A number written twice is still noticed, because the row
    // count is fixed above and the set would come out one short.
    QCOMPARE(written, QSet<qint64>(expected.begin(), expected.end()));
}

void TestEvaluationE2e::materialSumsOnTheLastPage()
{
    // The material weighed most often in the period, with its incoming and outgoing sums.
    auto rs = m_documents->openRecordset(
        QStringLiteral(
            "select sorteid, count(*) as n from WIE where w2datum >= ? and w2datum <= ? and storniert = 0 "
            "and gewicht <> 0 group by sorteid order by n desc"),
        {m_from, m_to}, db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    const qint64 material = rs->value(0).toLongLong();
    // The direction is a piece of SQL and cannot be bound like the values, so pass literals only.
    // A sum over no rows is null and reads as 0.
    const auto sum = [&](const char* direction) {
        auto s = m_documents->openRecordset(
            QStringLiteral(
                "select sum(gewicht) from WIE where w2datum >= ? and w2datum <= ? and storniert = 0 and "
                "sorteid = ? and ") +
                QLatin1String(direction),
            {m_from, m_to, material}, db::RecordsetType::Snapshot);
        return s && !s->eof() ? s->value(0).toLongLong() : 0;
    };
    const qint64 incoming = sum("w1wert > w2wert");
    // Equal weights fall on this side, so the two conditions never count a weighing twice.
    const qint64 outgoing = sum("w1wert <= w2wert");
    QVERIFY(incoming + outgoing > 0);

    const QString pdf = m_home.filePath(QStringLiteral("material.pdf"));
    const Run r =
        report({QStringLiteral("report"), QStringLiteral("WIESOR"), QStringLiteral("--from"),
                m_from.toString(Qt::ISODate), QStringLiteral("--to"), m_to.toString(Qt::ISODate),
                QStringLiteral("--number"), QString::number(material), QStringLiteral("--pdf"), pdf});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    const QList<Page> pages = pdfWords(pdf);
    QVERIFY(!pages.isEmpty());
    // The group footer is the lowest line of the last page.
    const Page& last = pages.last();
    // The coordinate y grows downwards, so the largest value belongs to the lowest line.
    double bottom = 0;
    for (const Word& w : last)
        bottom = std::max(bottom, w.y);
    QStringList footer;
    for (const Word& w : last) {
        if (qAbs(w.y - bottom) < 2)
            footer.append(digits(w.text));
    }
    // A direction without weight is not looked for, so the test does not depend on how a zero is
    // printed.
    if (incoming)
        QVERIFY2(footer.contains(QString::number(incoming)), qPrintable(footer.join(u' ')));
    if (outgoing)
        QVERIFY2(footer.contains(QString::number(outgoing)), qPrintable(footer.join(u' ')));
}

void TestEvaluationE2e::refusedCommandLines_data()
{
    // A command line that is refused as such expects code 2; a well-formed one that has nothing to
    // deliver expects 1.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    const QString out = QStringLiteral("refused.pdf");
    QTest::newRow("unknown key") << QStringList{"report", "NOSUCH",     "--from", "2026-01-01",
                                                "--to",   "2026-01-31", "--pdf",  out}
                                 << 2 << "unknown evaluation NOSUCH";
    QTest::newRow("from after to") << QStringList{"report", "WIEBUCH",    "--from", "2026-02-01",
                                                  "--to",   "2026-01-31", "--pdf",  out}
                                   << 2 << "lies after";
    QTest::newRow("not a date") << QStringList{"report", "WIEBUCH",    "--from", "1.2.2026",
                                               "--to",   "2026-01-31", "--pdf",  out}
                                << 2 << "is not a date";
    // The demo weighings lie in the last 60 days, so January 2001 has none.
    QTest::newRow("empty period") << QStringList{"report", "WIEBUCH",    "--from", "2001-01-01",
                                                 "--to",   "2001-01-31", "--pdf",  out}
                                  << 1 << "nothing to report";
    QTest::newRow("no output") << QStringList{"report",     "WIEBUCH", "--from",
                                              "2026-01-01", "--to",    "2026-01-31"}
                               << 2 << "usage:";
    QTest::newRow("choice not offered")
        << QStringList{"report",     "WIEBUCH",  "--from", "2026-01-01", "--to",
                       "2026-01-31", "--choice", "7",      "--pdf",      out}
        << 2 << "choice 7";
    QTest::newRow("amounts not kept here")
        << QStringList{"report", "HITKUN", "--from", "2026-01-01", "--to", "2026-12-31", "--pdf", out} << 1
        << "HITKUN: ";
}

void TestEvaluationE2e::refusedCommandLines()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    for (QString& a : args) {
        // The rows carry a bare file name, as the path belongs to this run; it is completed here.
        if (a.endsWith(QLatin1String(".pdf")))
            a = m_home.filePath(a);
    }
    const Run r = report(args);
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // All rows share this file name, so a file left behind by one row would also fail those after
    // it.
    QVERIFY(!QFile::exists(m_home.filePath(QStringLiteral("refused.pdf"))));
}

// No GUI application is needed in this process, since the reports are drawn in the child.
QTEST_GUILESS_MAIN(TestEvaluationE2e)
#include "tst_evaluation_e2e.moc"
