// pondra-admin report on a demo installation made by pondra-admin init: the
// weighing journal as a PDF (read back with pdftotext -bbox) and as a
// workbook (read back with openpyxl), the material summary's group sums on
// its last page, the slip of a demo weighing, and the errors of the command
// line: a value that is not wholly a date or a number is refused before any
// file is opened or written.
#include "Database.h"
#include "FileHash.h"
#include "SpreadsheetFixture.h"
#include "Texts.h"
#include "WorkstationConfig.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace pondra;

namespace {

// Runs pondra-admin as a separate process on one temporary demo installation and checks exit code,
// error text and written files. initTestCase makes the installation, opens its document database
// and fixes the period, on which the later tests and their data functions build. Command lines go
// through report, and expected numbers are queried straight from that database, so output is
// compared with the stored weighings and not with fixed figures. Accepted commands are judged by
// their PDF or workbook, refused ones by what they leave unchanged.
QString program(const QString& name)
{
    return qEnvironmentVariable("PONDRA_BUILD_DIR") + QStringLiteral("/src/apps/") + name;
}

struct Run
{
    // Stays -1 when the command did not finish in time, which differs from the codes 0, 1 and 2
    // that the tests expect.
    int code = -1;
    QString out;
    QString err;
};

// The words of each page of a PDF in reading order (top to bottom, left to right).
struct Word
{
    // pdfWords fills the fields by position, so y has to stay ahead of x.
    double y = 0;
    double x = 0;
    QString text;
};
using Page = QList<Word>;

// Has pdftotext write the words with their coordinates to standard output and picks them out page
// by page. The list is empty if the tool fails, does not start or takes over a minute; callers
// check the page count before relying on it.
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
    for (const QString& chunk : html.split(QStringLiteral("<page")).mid(1)) {
        Page page;
        for (auto it = word.globalMatch(chunk); it.hasNext();) {
            const auto m = it.next();
            page.append({m.captured(2).toDouble(), m.captured(1).toDouble(), m.captured(3)});
        }
        // Words of one printed line may differ slightly in height. With y 100.0 and 101.5 they
        // count as one line and x decides; with 100 and 112 the smaller y comes first.
        std::sort(page.begin(), page.end(),
                  [](const Word& a, const Word& b) { return qAbs(a.y - b.y) > 2 ? a.y < b.y : a.x < b.x; });
        pages.append(page);
    }
    return pages;
}

// Every file and folder under dir with its content hash and time, so that a
// comparison shows any file written, changed or made.
QMap<QString, QString> treeOf(const QString& dir)
{
    QMap<QString, QString> tree;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // For a file, the time in milliseconds reveals a rewrite with the same content. A folder
        // is entered without its time, so its presence is what counts.
        tree.insert(info.filePath(), info.isDir() ? QStringLiteral("folder")
                                                  : QString::fromLatin1(test::fileHash(info.filePath()).toHex())
                                                        + u' '
                                                        + info.lastModified().toString(Qt::ISODateWithMs));
    }
    return tree;
}

// Makes formatted numbers comparable: "12.340" and "12 340" both give "12340". A sign is lost too,
// and text without digits gives the empty string.
QString digits(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    return text;
}

} // namespace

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
    void refusedValues_data();
    void refusedValues();
    void acceptedValues_data();
    void acceptedValues();
    void workbookNotCopied();

private:
    Run report(const QStringList& args);
    QList<qint64> journalNumbers(const QDate& from, const QDate& to);
    QStringList inHome(QStringList args) const;

    QTemporaryDir m_home;
    // Declared after m_home and so destroyed before it: the database is closed before the folder
    // is deleted. Null until initTestCase has opened it.
    std::unique_ptr<db::Database> m_documents;
    QDate m_from;
    QDate m_to;
};

// Starts pondra-admin with args and waits up to two minutes. PONDRA_HOME is set to the temporary
// installation, replacing a value from the caller's environment. On a timeout the returned Run
// keeps code -1 and empty texts, and the QProcess destructor kills the command.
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
    if (!p.waitForFinished(120000))
        return r;
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Numbers of the weighings with storniert 0, both days included, sorted by w2datum and then Nr,
// the order in which the PDF journal must print them. A query that fails gives an empty list.
QList<qint64> TestEvaluationE2e::journalNumbers(const QDate& from, const QDate& to)
{
    QList<qint64> out;
    auto rs = m_documents->openRecordset(
        QStringLiteral(
            "select Nr from WIE where w2datum >= ? and w2datum <= ? and storniert = 0 order by w2datum, Nr"),
        {from, to}, db::RecordsetType::Snapshot);
    for (; rs && !rs->eof(); rs->moveNext())
        out.append(rs->value(0).toLongLong());
    return out;
}

// QtTest calls this ahead of the tests and their data functions and runs none of them if it fails,
// so they can use m_documents and the period unchecked.
void TestEvaluationE2e::initTestCase()
{
    QVERIFY(m_home.isValid());
    const Run init = report({QStringLiteral("init"), m_home.path(), QStringLiteral("--demo"),
                             QStringLiteral("--workstation"), QStringLiteral("--home"), m_home.path()});
    QVERIFY2(init.code == 0, qPrintable(init.out + init.err));
    db::Error e;
    m_documents = db::Database::open(m_home.filePath(QStringLiteral("PondraBel.db")), {}, &e);
    QVERIFY2(m_documents, qPrintable(e.description));
    // The demo weighings lie in the last 60 days: a period of three weeks in between.
    m_to = QDate::currentDate().addDays(-10);
    // 21 days with both ends: on 31 March the period runs from 1 to 21 March.
    m_from = m_to.addDays(-20);
    // Without weighings in the period the later comparisons would set an empty list against an
    // empty list and prove nothing.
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
    // One page would not show whether rows get lost or repeated at a page break.
    QVERIFY(pages.size() > 1);
    QList<qint64> printed;
    for (const Page& page : pages) {
        for (const Word& w : page) {
            // Weighing numbers are recognised by form, a whole word of 80 and five digits such as
            // 8000001, so other words on the page drop out.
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
    const Run r = report({QStringLiteral("report"), QStringLiteral("wiebuch"), QStringLiteral("--from"),
                          m_from.toString(Qt::ISODate), QStringLiteral("--to"), m_to.toString(Qt::ISODate),
                          QStringLiteral("--xlsx"), xlsx});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    QVERIFY(QFile::exists(xlsx));
    QVERIFY(
        !QDir(m_home.filePath(QStringLiteral("Reports"))).entryList({QStringLiteral("*.xlsx")}).isEmpty());
    const QJsonObject book = test::SpreadsheetFixture::readBack(xlsx);
    const QJsonObject cells = book.value(QStringLiteral("cells")).toObject();
    const QList<qint64> expected = journalNumbers(m_from, m_to);
    // One heading row plus one row for each weighing. If the reader fails, readBack gives an empty
    // object, max_row reads as 0 and the test stops here.
    QCOMPARE(book.value(QStringLiteral("max_row")).toInt(), int(expected.size()) + 1);
    // A set leaves the row order unchecked. Together with the row count it still excludes a
    // missing or doubled weighing: n rows give n different numbers only if none repeats.
    QSet<qint64> written;
    for (int row = 2; row <= expected.size() + 1; ++row)
        written.insert(digits(cells.value(QStringLiteral("B%1").arg(row))
                                  .toObject()
                                  .value(QStringLiteral("value"))
                                  .toVariant()
                                  .toString())
                           .toLongLong());
    QCOMPARE(written, QSet<qint64>(expected.begin(), expected.end()));
}

// Sums the weights of one material in both directions in the database and looks for the two
// results in the lowest line of the PDF's last page. Rows of weight 0 do not count when the
// material is chosen.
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
    // direction is pasted into the SQL as it stands, so it has to be a literal from this method.
    // The two conditions used complement each other: w1wert 30000 with w2wert 12000 counts as
    // incoming, equal values as outgoing.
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
    const qint64 outgoing = sum("w1wert <= w2wert");
    // With both sums at 0 the two checks at the end would be skipped and the printed page would go
    // unexamined.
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
    double bottom = 0;
    for (const Word& w : last)
        bottom = std::max(bottom, w.y);
    QStringList footer;
    for (const Word& w : last) {
        if (qAbs(w.y - bottom) < 2)
            footer.append(digits(w.text));
    }
    // A sum of 0 is not looked for. The match works on digits alone and does not say in which
    // column the sum stands.
    if (incoming)
        QVERIFY2(footer.contains(QString::number(incoming)), qPrintable(footer.join(u' ')));
    if (outgoing)
        QVERIFY2(footer.contains(QString::number(outgoing)), qPrintable(footer.join(u' ')));
}

// Code 2 goes with command lines that are wrong in themselves, code 1 with well-formed ones that
// yield no report, such as a period without weighings.
void TestEvaluationE2e::refusedCommandLines_data()
{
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
    // The demo weighings are from the last 60 days, so January 2001 is a valid but empty period.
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
        if (a.endsWith(QLatin1String(".pdf")))
            a = m_home.filePath(a);
    }
    const Run r = report(args);
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY(!QFile::exists(m_home.filePath(QStringLiteral("refused.pdf"))));
}

// "@" stands for the installation folder.
QStringList TestEvaluationE2e::inHome(QStringList args) const
{
    // Works on its own copy and replaces inside an argument too: "@" becomes the folder itself,
    // "@/refused.pdf" a file in it.
    for (QString& a : args)
        a.replace(u'@', m_home.path());
    return args;
}

// Each row gives a command line, the number of the expected message text and the values for its
// placeholders in order. Range errors need four values: option, given value, lowest and highest.
// The period from initTestCase keeps the dates valid where another value is under test.
void TestEvaluationE2e::refusedValues_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("text");
    QTest::addColumn<QStringList>("fill"); // the text's placeholders
    const QString from = m_from.toString(Qt::ISODate);
    const QString to = m_to.toString(Qt::ISODate);
    const QString max = QString::number(std::numeric_limits<qint32>::max());
    const QStringList pdf{"--pdf", "@/refused.pdf"};
    const auto journal = [&](const QStringList& more, const QStringList& out = {}) {
        return QStringList{"report", "WIEBUCH", "--from", from, "--to", to} + more + out;
    };
    const auto slip = [](const QStringList& more, const QStringList& out = {}) {
        return QStringList{"slip"} + more + out;
    };

    QTest::newRow("from with text after it")
        << QStringList{"report", "WIEBUCH", "--from", "2020-01-01xyz", "--to", to, "--pdf", "@/refused.pdf"}
        << 5640 << QStringList{"--from", "2020-01-01xyz"};
    QTest::newRow("to with a time after it")
        << QStringList{"report", "WIEBUCH", "--from", from, "--to", to + "T10:00", "--pdf", "@/refused.pdf"}
        << 5640 << QStringList{"--to", to + "T10:00"};
    QTest::newRow("from in another format")
        << QStringList{"report", "WIEBUCH", "--from", "1.2.2026", "--to", to, "--pdf", "@/refused.pdf"} << 5640
        << QStringList{"--from", "1.2.2026"};
    QTest::newRow("no such day")
        << QStringList{"report", "WIEBUCH", "--from", "2026-02-30", "--to", to, "--pdf", "@/refused.pdf"} << 5640
        << QStringList{"--from", "2026-02-30"};
    QTest::newRow("from left out") << QStringList{"report", "WIEBUCH", "--to", to, "--pdf", "@/refused.pdf"}
                                   << 5644 << QStringList{"--from"};
    QTest::newRow("number with text after it")
        << journal({"--number", "100001' or '1'='1"}, pdf) << 5641 << QStringList{"--number", "100001' or '1'='1"};
    // QString's number conversion skips white space at the end, so a plain toInt would take this
    // as 100001.
    QTest::newRow("number with a line break after it")
        << journal({"--number", "100001\n"}, pdf) << 5641 << QStringList{"--number", "100001\n"};
    QTest::newRow("number with a decimal point")
        << journal({"--number", "10.5"}, pdf) << 5641 << QStringList{"--number", "10.5"};
    QTest::newRow("number beyond 32 bits")
        << journal({"--number", "99999999999"}, pdf) << 5642 << QStringList{"--number", "99999999999", "-1", max};
    // -1 is still allowed, and acceptedValues passes it; -2 is the first value below the range.
    QTest::newRow("number below -1") << journal({"--number", "-2"}, pdf) << 5642
                                     << QStringList{"--number", "-2", "-1", max};
    QTest::newRow("choice with text after it")
        << journal({"--choice", "1x"}, pdf) << 5641 << QStringList{"--choice", "1x"};
    QTest::newRow("workbook into a missing folder")
        << journal({"--xlsx", "@/missing/x.xlsx"}) << 5643 << QStringList{"--xlsx", "@/missing/x.xlsx", "@/missing"};
    QTest::newRow("report into a folder") << journal({"--pdf", "@"}) << 5645 << QStringList{"--pdf", "@"};
    QTest::newRow("slip number with text after it")
        << slip({"8000001abc"}, pdf) << 5641 << QStringList{"slip", "8000001abc"};
    QTest::newRow("slip number 0") << slip({"0"}, pdf) << 5642 << QStringList{"slip", "0", "1", max};
    QTest::newRow("pass with text after it")
        << slip({"8000001", "--pass", "1x"}, pdf) << 5641 << QStringList{"--pass", "1x"};
    QTest::newRow("pass beyond 2") << slip({"8000001", "--pass", "3"}, pdf) << 5642
                                   << QStringList{"--pass", "3", "0", "2"};
    QTest::newRow("slip into a missing folder")
        << slip({"8000001", "--pdf", "@/missing/s.pdf"}) << 5643
        << QStringList{"--pdf", "@/missing/s.pdf", "@/missing"};
}

void TestEvaluationE2e::refusedValues()
{
    QFETCH(QStringList, args);
    QFETCH(int, text);
    QFETCH(QStringList, fill);
    // The message in the workstation's language, as the command reads it.
    WorkstationConfig config;
    config.programFolder = m_home.path();
    config.read();
    QVERIFY(config.complete);
    TextLookup::instance().setUp(config.language, 0);
    QString message = tx(text);
    // arg replaces the lowest-numbered placeholder left, so the values go in from first to last.
    // They pass through inHome because the message names the full path.
    for (const QString& f : inHome(fill))
        message = message.arg(f);

    // Taken after config.read(), so that the command's own run is what lies between the two
    // pictures of the folder.
    const QMap<QString, QString> before = treeOf(m_home.path());
    // Guards the comparison below: two empty trees would be equal as well.
    QVERIFY(before.contains(m_home.filePath(QStringLiteral("PondraBel.db"))));
    const Run r = report(inHome(args));
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(QStringLiteral("pondra-admin: ") + message), qPrintable(r.err + "\nwanted: " + message));
    // No database file touched, no report, workbook or slip written anywhere, no folder made.
    QCOMPARE(treeOf(m_home.path()), before);
}

void TestEvaluationE2e::acceptedValues_data()
{
    QTest::addColumn<QStringList>("args");
    const QString from = m_from.toString(Qt::ISODate);
    const QString to = m_to.toString(Qt::ISODate);
    // The slip row needs a weighing that exists, so its number is read from the database.
    auto rs = m_documents->openRecordset(QStringLiteral("select min(Nr) from WIE where storniert = 0"), {},
                                         db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    const QString weighing = rs->value(0).toString();
    QTest::newRow("journal of all customers")
        << QStringList{"report", "WIEBUCH", "--from", from, "--to",  to,
                       "--choice", "2",     "--number", "-1", "--pdf", "@/accepted.pdf"};
    QTest::newRow("slip of the first pass")
        << QStringList{"slip", weighing, "--pass", "1", "--pdf", "@/accepted.pdf"};
}

void TestEvaluationE2e::acceptedValues()
{
    QFETCH(QStringList, args);
    const QString pdf = m_home.filePath(QStringLiteral("accepted.pdf"));
    // Both rows write the same file; without the removal the second row could pass on the first
    // row's PDF.
    QFile::remove(pdf);
    const Run r = report(inHome(args));
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    // QFileInfo gives size 0 for a missing file, so this also checks that the PDF exists.
    QVERIFY(QFileInfo(pdf).size() > 1000);
}

// The folder /proc exists, so the path is not refused with code 2 like one in a missing folder;
// the failure comes later, with code 1 and the target named in the error text.
void TestEvaluationE2e::workbookNotCopied()
{
    // A folder that exists but takes no file: the workbook made in Reports/ goes again.
    const Run r = report({QStringLiteral("report"), QStringLiteral("WIEBUCH"), QStringLiteral("--from"),
                          m_from.toString(Qt::ISODate), QStringLiteral("--to"), m_to.toString(Qt::ISODate),
                          QStringLiteral("--xlsx"), QStringLiteral("/proc/pondra-journal.xlsx")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("/proc/pondra-journal.xlsx")), qPrintable(r.err));
    // Covers all workbooks in Reports, not just this run's, so a file that journalAsWorkbook
    // leaves there counts as well.
    QCOMPARE(QDir(m_home.filePath(QStringLiteral("Reports"))).entryList({QStringLiteral("*.xlsx")}),
             QStringList());
}

QTEST_GUILESS_MAIN(TestEvaluationE2e)
#include "tst_evaluation_e2e.moc"
