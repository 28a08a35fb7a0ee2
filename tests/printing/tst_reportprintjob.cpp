// A report job as the evaluation window starts it, on the session's files:
// the report written as PDF when the standard printer is set to PDF files
// (with the status texts on the way), the message of a printer that fails,
// and the preview, empty for a type without a report form. CUPS points at a
// private socket with no scheduler, so no printer is installed.
#include "Database.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "Messages.h"
#include "PreviewWindow.h"
#include "PrinterDialog.h"
#include "ReportPrintWindows.h"
#include "Session.h"
#include "Texts.h"
#include "WorkstationConfig.h"

#include <QMainWindow>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace pondra;

// Runs runReportRequest end to end against a throwaway installation and checks what the operator
// would see: files, status texts, messages and the preview window. Before every test, and every
// data row of one, init builds fresh databases, points the shared DatabaseFiles and Session
// singletons at them and adds three journal rows; cleanup undoes this. The tests then change only
// the printer settings or the request. The job runs synchronously, so results are read right after
// the call, except for the preview, which a timer has to inspect while the call is still running.
class TestReportPrintJob : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void reportAsPdfFile();
    void failingPrinterIsNamed_data();
    void failingPrinterIsNamed();
    void preview_data();
    void preview();

private:
    void exec(DbRole role, const QString& sql, const QVariantList& params = {});

    // Lives as long as the test object, so the socket path stays inside an existing folder, while
    // m_dir is replaced for each test.
    QTemporaryDir m_cups;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestReportPrintJob::initTestCase()
{
    QVERIFY(m_cups.isValid());
    // Has to be set before the first printer look-up, because libcups keeps the server it found
    // first.
    qputenv("CUPS_SERVER", m_cups.filePath("cups.sock").toLocal8Bit());
    TextLookup::instance().setUp(1, 0);
}

void TestReportPrintJob::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    Installation::Result result;
    QVERIFY(Installation::createDatabases(m_dir->path(), &result).ok());
    DatabaseFiles& files = DatabaseFiles::instance();
    // Drops connections to the previous test's files before the roles get new paths.
    files.closeAll();
    for (DbRole role : {DbRole::MasterData, DbRole::System, DbRole::Temporary})
        files.setPath(role, QDir(m_dir->path()).filePath(dbFileName(role)));
    WorkstationConfig& config = Session::instance().config;
    config.programFolder = m_dir->path();
    // A "?" stands for no printer chosen. Both printers are set again here because
    // failingPrinterIsNamed overwrites them in the shared session.
    config.printerVordruck = QStringLiteral("?");
    config.printerStandard = PdfPrinterName;
    for (int i = 1; i <= 3; ++i)
        exec(DbRole::Temporary, "insert into WIEBUCH (Datum, Wiegung, Gewicht, Sorte) values (?, ?, ?, 'Kies')",
             {QDate(2026, 12, i), 8000000 + i, 12000 + i});
}

void TestReportPrintJob::cleanup()
{
    // Connections are closed first, since the next line deletes the folder holding their files.
    DatabaseFiles::instance().closeAll();
    m_dir.reset();
}

// A failed check returns from this helper only; the calling test is marked as failed but carries
// on.
void TestReportPrintJob::exec(DbRole role, const QString& sql, const QVariantList& params)
{
    db::Database* db = DatabaseFiles::instance().connection(role);
    QVERIFY(db);
    const db::Error e = db->execute(sql, params);
    QVERIFY2(e.ok(), qPrintable(sql + ": " + e.description));
}

void TestReportPrintJob::reportAsPdfFile()
{
    QMainWindow main;
    QStringList statusTexts;
    // Collects each text as it is shown, because the later ones replace the earlier ones in the
    // bar.
    connect(main.statusBar(), &QStatusBar::messageChanged, this, [&](const QString& t) { statusTexts.append(t); });
    MessageRecorder messages;

    runReportRequest(QStringLiteral("WIEBUCH;vom 01.12.2026 bis 31.12.2026;2"), false, &main);

    QVERIFY(messages.messages().isEmpty());
    const QFileInfoList files = QDir(m_dir->filePath("PDF")).entryInfoList({"WIEBUCH-*.pdf"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY(files.first().size() > 1000);
    QVERIFY(statusTexts.size() >= 2);
    QCOMPARE(statusTexts.first(), tx(1355));
    QCOMPARE(statusTexts.last(), tx(5416) + " " + QDir::toNativeSeparators(files.first().filePath()));
}

void TestReportPrintJob::failingPrinterIsNamed_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("formPrinter");
    QTest::addColumn<QString>("standardPrinter");
    QTest::addColumn<QString>("printerLine");
    // The form printer is set and the standard one is not, so the message must name the form
    // printer.
    QTest::newRow("configured printer not installed") << "WIEBUCH;Dezember;1"
                                                      << "Waage_Laser_OG"
                                                      << "?" << tx(5411) + " Waage_Laser_OG";
    QTest::newRow("no printer chosen") << "WIEBUCH;Dezember;2"
                                       << "?"
                                       << "?" << tx(5751).arg(tx(1076), tx(4762));
}

// No printer is installed: the job fails at the printer, and the message
// names the report (not a weighing) and the printer, or where to choose one.
void TestReportPrintJob::failingPrinterIsNamed()
{
    QFETCH(QString, request);
    QFETCH(QString, formPrinter);
    QFETCH(QString, standardPrinter);
    QFETCH(QString, printerLine);
    Session::instance().config.printerVordruck = formPrinter;
    Session::instance().config.printerStandard = standardPrinter;
    MessageRecorder messages;
    QMainWindow main;
    runReportRequest(request, false, &main);
    QCOMPARE(messages.messages().size(), 1);
    const QStringList lines = messages.messages().first().text.split(u'\n');
    QCOMPARE(lines.size(), 3);
    // The request's second part follows the report's name: "WIEBUCH;Dezember;1" gives tx(1349) and
    // " Dezember".
    QCOMPARE(lines.at(0), tx(5750).arg(tx(1349) + " Dezember"));
    QCOMPARE(lines.at(1), printerLine);
    QCOMPARE(lines.at(2), tx(5412) + " " + tx(5417));
    // A failed job must not even create the PDF folder; init's new directory starts without one.
    QVERIFY(!QDir(m_dir->filePath("PDF")).exists());
}

void TestReportPrintJob::preview_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("caption");
    QTest::newRow("journal") << "WIEBUCH;Dezember;2" << 1 << " " + tx(1349) + " Dezember";
    // The empty second part still leaves its separating space at the end of the caption.
    QTest::newRow("type without a report form") << "WIEKA;;2" << 0 << " " + tx(1987) + " ";
}

void TestReportPrintJob::preview()
{
    QFETCH(QString, request);
    QFETCH(int, pages);
    QFETCH(QString, caption);
    // Makes sure WIEKA has no form; the journal row is unaffected.
    exec(DbRole::System, "delete from reports where Typ = 'WIEKA'");
    QMainWindow main;
    // Stays at -1 if no preview was ever inspected, which sets that case apart from a preview with
    // 0 pages.
    int shownPages = -1;
    QString shownCaption;
    // Looks at the preview once its pages are made, then leaves it.
    QTimer probe;
    connect(&probe, &QTimer::timeout, this, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* preview = qobject_cast<PreviewWindow*>(w);
            // The status text tx(1355) means the pages are still being made, so this tick is
            // skipped.
            if (!preview || !preview->isVisible() || main.statusBar()->currentMessage() == tx(1355))
                continue;
            // The first tick that finds a finished preview only arms the probe; the next reads it
            // and closes it. With ticks every 300 ms, a preview ready by 300 is read at 600.
            if (probe.property("armed").toBool()) {
                shownPages = preview->paging().pageCount();
                shownCaption = preview->windowTitle();
                // Ends the preview, without which runReportRequest would not return.
                preview->reject();
            }
            probe.setProperty("armed", true); // one more round after the 200 ms start
        }
    });
    probe.start(300);
    runReportRequest(request, true, &main);
    probe.stop();
    QCOMPARE(shownPages, pages);
    QCOMPARE(shownCaption, caption);
}

QTEST_MAIN(TestReportPrintJob)
#include "tst_reportprintjob.moc"
