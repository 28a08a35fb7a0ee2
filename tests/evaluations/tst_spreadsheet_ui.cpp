// The column selection frame of the spreadsheet output and the opening of a
// written workbook, on a real installation.
#include "DatabaseFiles.h"
#include "Messages.h"
#include "SpreadsheetExport.h"
#include "SpreadsheetFixture.h"
#include "SpreadsheetOpen.h"
#include "SpreadsheetSetupFrame.h"

#include <QDesktopServices>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

using namespace pondra;
using pondra::test::SpreadsheetFixture;

// Stands in for the desktop's opener: records the address it was handed.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices finds this method by its name, so it has to stay an invokable slot that
    // takes one QUrl.
    void open(const QUrl& url) { urls.append(url); }
};

// Qt Test runs the private slots in the order they are declared, with initTestCase() once at the
// start and init() before each test and each data row. Keep noProgramToOpen() behind
// openingAWorkbook(), which leaves the URL handler unset again.
class TstSpreadsheetUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { DatabaseFiles::instance().closeAll(); }
    void init();
    void frameShowsHeadingsAndTicks();
    void saveStoresTicksCancelDoesNot_data();
    void saveStoresTicksCancelDoesNot();
    void missingDatabaseIsReported();
    void openingAWorkbook();
    void noProgramToOpen();

private:
    QString storedSelection(int nr) const
    {
        auto rs = m_fx.master->openRecordset(QStringLiteral("select Text from STDTEXT where Nr = ?"), {nr},
                                             db::RecordsetType::Snapshot);
        return rs && !rs->eof() ? rs->text(QStringLiteral("Text")) : QStringLiteral("<none>");
    }

    SpreadsheetFixture m_fx;
};

void TstSpreadsheetUi::initTestCase()
{
    QString error;
    QVERIFY2(m_fx.setUp(&error), qPrintable(error));
    DatabaseFiles& files = DatabaseFiles::instance();
    // A frame built without an argument gets no DatabaseFiles from its caller; these paths point
    // the shared instance at the fixture's databases.
    files.setPath(DbRole::System, QDir(m_fx.folder()).filePath(dbFileName(DbRole::System)));
    files.setPath(DbRole::MasterData, QDir(m_fx.folder()).filePath(dbFileName(DbRole::MasterData)));
}

void TstSpreadsheetUi::init()
{
    m_fx.reset();
}

void TstSpreadsheetUi::frameShowsHeadingsAndTicks()
{
    // Stored under WIEBUCH but loaded below as WIEBUCHT: both keys have to lead to the same
    // selection.
    QVERIFY(SaveListe(*m_fx.master, QStringLiteral("WIEBUCH"), {true, false, true}).ok());
    SpreadsheetSetupFrame frame;
    QVERIFY(!frame.isVisible());
    QVERIFY(frame.load(QStringLiteral("WIEBUCHT")));
    QVERIFY(frame.isVisible());
    QVERIFY(frame.findChild<QLabel*>()->text() == tx(1572));
    QCOMPARE(frame.saveButton()->text(), tx(1013));
    QCOMPARE(frame.cancelButton()->text(), tx(1113));
    QListWidget* list = frame.list();
    QCOMPARE(list->count(), 11);
    QCOMPARE(list->item(0)->text(), tx(3250));
    QCOMPARE(list->item(1)->text(), QStringLiteral("Wiege-Nr."));
    QCOMPARE(list->currentRow(), 0);
    // The journal's stored text: two of three given, the rest ticked.
    QCOMPARE(list->item(0)->checkState(), Qt::Checked);
    // The second of the three flags was false, so only row 1 is without a tick.
    QCOMPARE(list->item(1)->checkState(), Qt::Unchecked);
    for (int i = 2; i < list->count(); ++i)
        QCOMPARE(list->item(i)->checkState(), Qt::Checked);
    // Loading another key replaces the list.
    QVERIFY(frame.load(QStringLiteral("REGISA")));
    // The list pointer taken before the second load is still used here, so load() has to refill
    // the same widget rather than make a new one.
    QCOMPARE(list->count(), 7);
    QCOMPARE(list->item(1)->checkState(), Qt::Checked);
}

void TstSpreadsheetUi::saveStoresTicksCancelDoesNot_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("stored");
    // One digit per column, each followed by a bar: the seven columns of REGISE with rows 1 and 6
    // unticked give 1|0|1|1|1|1|0|.
    QTest::newRow("Speichern") << true << "1|0|1|1|1|1|0|";
    QTest::newRow("Abbrechen") << false << "<none>";
}

void TstSpreadsheetUi::saveStoresTicksCancelDoesNot()
{
    QFETCH(bool, save);
    QFETCH(QString, stored);
    // Connections of the caller's own, not the program's.
    DatabaseFiles files;
    files.setPath(DbRole::System, QDir(m_fx.folder()).filePath(dbFileName(DbRole::System)));
    files.setPath(DbRole::MasterData, QDir(m_fx.folder()).filePath(dbFileName(DbRole::MasterData)));
    SpreadsheetSetupFrame frame(files);
    QVERIFY(frame.load(QStringLiteral("REGISE")));
    // Set up before the click, so that a signal sent while the click is handled is counted.
    QSignalSpy closed(&frame, &SpreadsheetSetupFrame::closed);
    frame.list()->item(1)->setCheckState(Qt::Unchecked);
    frame.list()->item(6)->setCheckState(Qt::Unchecked);
    QTest::mouseClick(save ? frame.saveButton() : frame.cancelButton(), Qt::LeftButton);
    QCOMPARE(closed.count(), 1);
    QVERIFY(!frame.isVisible());
    QCOMPARE(storedSelection(29), stored);
    // The neighbouring row must stay absent in both cases: saving writes row 29 only.
    QCOMPARE(storedSelection(30), QStringLiteral("<none>"));
    // What was stored comes back ticked the same way.
    QVERIFY(frame.load(QStringLiteral("REGISA")));
    // REGISA shares the selection of REGISE. After a cancel no row exists, and without one every
    // column is ticked.
    QCOMPARE(frame.list()->item(1)->checkState(), save ? Qt::Unchecked : Qt::Checked);
    QCOMPARE(frame.list()->item(2)->checkState(), Qt::Checked);
}

void TstSpreadsheetUi::missingDatabaseIsReported()
{
    DatabaseFiles files;
    // The file does not exist, so load() has to fail, leave the frame hidden and report exactly
    // one message.
    files.setPath(DbRole::System, QDir(m_fx.folder()).filePath(QStringLiteral("fehlt.db")));
    SpreadsheetSetupFrame frame(files);
    MessageRecorder messages;
    QVERIFY(!frame.load(QStringLiteral("WIEBUCH")));
    QVERIFY(!frame.isVisible());
    QCOMPARE(messages.messages().size(), 1);
    QVERIFY(!messages.messages().first().text.isEmpty());
}

void TstSpreadsheetUi::openingAWorkbook()
{
    UrlCatcher catcher;
    // From here on file addresses go to the catcher instead of a desktop program.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    MessageRecorder messages;

    const QString missing = QDir(m_fx.folder()).filePath(QStringLiteral("Reports/fehlt.xlsx"));
    // A missing workbook is reported before any opener is asked, so the catcher stays empty.
    QVERIFY(!openSpreadsheet(missing, nullptr));
    QVERIFY(catcher.urls.isEmpty());
    QCOMPARE(messages.messages().size(), 1);
    QCOMPARE(messages.messages().first().text, tx(5756).arg(QDir::toNativeSeparators(missing)));
    QCOMPARE(messages.messages().first().title, tx(1001));

    SpreadsheetJob job;
    job.key = QStringLiteral("WIEBUCH");
    job.caption = QStringLiteral("Wiegebuch");
    job.programFolder = m_fx.folder();
    const SpreadsheetResult r = MakeExcelSheet(*m_fx.system, *m_fx.master, *m_fx.temporary, job);
    QCOMPARE(r.status, SpreadsheetResult::Written);
    QVERIFY(openSpreadsheet(r.file, nullptr));
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(r.file)});
    // Still the one message from the missing file: a successful opening adds none.
    QCOMPARE(messages.messages().size(), 1);
    // Without this, noProgramToOpen() would reach the handler and not the desktop's opener.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

// No program opens it (no xdg-open on the path; offscreen has no opener at
// all): the workbook is written, and the message says which file to open by
// hand. The desktop's opener is looked for once per process, so no test
// before this one may open a file without its URL handler.
void TstSpreadsheetUi::noProgramToOpen()
{
    // An empty directory as the whole search path, so no opener can be found by name.
    QTemporaryDir emptyPath;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", emptyPath.path().toLocal8Bit());
    // Qt also accepts a program named in these variables, which would bypass the empty path.
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    // Restores the path even when a failed check returns early. Declared after emptyPath, it runs
    // before that directory is removed.
    auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    MessageRecorder messages;
    SpreadsheetJob job;
    job.key = QStringLiteral("WIEBUCH");
    job.caption = QStringLiteral("Wiegebuch");
    job.programFolder = m_fx.folder();
    const SpreadsheetResult r = MakeExcelSheet(*m_fx.system, *m_fx.master, *m_fx.temporary, job);
    QCOMPARE(r.status, SpreadsheetResult::Written);
    QVERIFY(!openSpreadsheet(r.file, nullptr));
    QCOMPARE(messages.messages().size(), 1);
    QCOMPARE(messages.messages().first().text, tx(5755).arg(QDir::toNativeSeparators(r.file)));
    QVERIFY(QFileInfo(r.file).isFile());
}

QTEST_MAIN(TstSpreadsheetUi)
#include "tst_spreadsheet_ui.moc"
