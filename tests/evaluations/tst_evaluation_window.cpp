// The evaluation window in the office program, offscreen, on a demo
// installation made by pondra-admin and opened with the program's own
// start-up functions: reached from the navigator's report list and the
// register menu, preview through the report print engine, the workbook in
// Reports handed to the desktop, the picker, the column settings and "back".
#include "DatabaseFiles.h"
#include "EvaluationWindow.h"
#include "MainWindow.h"
#include "Messages.h"
#include "NavigatorListModel.h"
#include "NavigatorWindow.h"
#include "Platform.h"
#include "PreviewWindow.h"
#include "SelectionDialog.h"
#include "Session.h"
#include "SpreadsheetFixture.h"
#include "SpreadsheetSetupFrame.h"
#include "Texts.h"
#include "WeighingStation.h"
#include "WorkstationConfig.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

using namespace pondra;

// Receives what the program hands to the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public slots:
    // The desktop service calls this by its name, given as a string in initTestCase, so it must
    // stay a slot taking one QUrl.
    void open(const QUrl& url) { urls.append(url); }

public:
    QList<QUrl> urls;
};

// Runs answer on the first modal window of type T once it shows (the
// evaluation lets events run while it loads, so a single-shot timer is too early).
template <typename T> void whenModal(const std::function<void(T*)>& answer)
{
    // Call whenModal before the action that opens the window: a modal window blocks its opener,
    // and this timer then fires from the modal's own event loop.
    auto* poll = new QTimer(qApp);
    poll->setInterval(20);
    // poll and answer are captured by copy because whenModal returns long before the timer fires.
    // What answer itself captures by reference must still exist when the window shows.
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, answer] {
        // The cast gives null both when no modal window is up and when it is of another type; in
        // either case the next tick, 20 ms later, tries again.
        auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!modal)
            return;
        // Stopped before answer runs, since answer may spin the event loop while it waits and a
        // further tick would then run it a second time. deleteLater is used because the timer is
        // still emitting its signal here.
        poll->stop();
        poll->deleteLater();
        answer(modal);
    });
    poll->start();
}

class TestEvaluationWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Must stay ahead of the other functions, which Qt Test runs in the order declared: it expects
    // the current month as the period, and a period set by an earlier report would be carried over
    // within the session.
    void journalFromTheReportList();
    void registerFromTheRegisterMenu();
    void unknownKeyShowsTheLabel();
    void pickerFillsNumberAndName();
    void setupDisablesTheToolbar();
    void withoutANumberNothingIsProduced_data();
    void withoutANumberNothingIsProduced();
    void periodIsKeptForTheNextReport();
    void headingAndSpreadsheetButtons();

private:
    static EvaluationWindow* evaluationWindow(MainWindow& main)
    {
        // Searches the whole object tree below main and gives null once the window is destroyed,
        // which is how the tests see that "back" has finished.
        return main.findChild<EvaluationWindow*>();
    }
    // The key is case-sensitive: "Excel" and "excel" are two different actions. The result is
    // dereferenced unchecked, so the key must name an existing action.
    static bool visible(EvaluationWindow* w, const char* key)
    {
        return w->action(QLatin1String(key))->isVisible();
    }

    // One installation serves all test functions, so rows and files written by one are there for
    // the next. The folder is deleted with the test object.
    QTemporaryDir m_home;
    UrlCatcher m_catcher;
};

void TestEvaluationWindow::initTestCase()
{
    QVERIFY(m_home.isValid());
    QProcess admin;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // This sets the variable for the child process only; the test's own environment gets it
    // further down, before the configuration is read.
    env.insert(QStringLiteral("PONDRA_HOME"), m_home.path());
    admin.setProcessEnvironment(env);
    // Error output is merged in so that readAll can show it if the exit code is not 0.
    admin.setProcessChannelMode(QProcess::MergedChannels);
    // PONDRA_BUILD_DIR has to be set by whoever runs the test, as the tool is started from the
    // build tree.
    admin.start(qEnvironmentVariable("PONDRA_BUILD_DIR") + QStringLiteral("/src/apps/pondra-admin"),
                {QStringLiteral("init"), m_home.path(), QStringLiteral("--demo"),
                 QStringLiteral("--workstation"), QStringLiteral("--home"), m_home.path()});
    // Also false if the tool could not be started at all, so the exit code is looked at only after
    // a real run.
    QVERIFY(admin.waitForFinished(60000));
    QVERIFY2(admin.exitCode() == 0, admin.readAll().constData());

    // What the program does at start, with this installation's workstation file.
    qputenv("PONDRA_HOME", m_home.path().toLocal8Bit());
    // The order matters: the configuration is read first, then the databases are opened, and the
    // user is identified last.
    Session& session = Session::instance();
    session.readConfiguration(WorkstationConfig());
    QVERIFY(session.configurationComplete());
    const db::Error e = session.openDatabases();
    QVERIFY2(!e, qPrintable(e.description));
    session.identifyUser();
    // Only file URLs are diverted; without this the test would start a real spreadsheet program.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_catcher, "open");
}

void TestEvaluationWindow::cleanupTestCase()
{
    // The handler refers to m_catcher, so it is withdrawn while that object still exists. The
    // databases are closed before their folder is deleted.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    DatabaseFiles::instance().closeAll();
}

void TestEvaluationWindow::journalFromTheReportList()
{
    MainWindow main;
    main.show();
    NavigatorWindow* navigator = openNavigator(main, QStringLiteral("BERICHTE"));
    QVERIFY(navigator);
    QTRY_VERIFY(navigator->mainModel()->rowCount() >= 6);
    QTableView* list = navigator->mainList();
    // A click needs a position in the viewport, so the centre of the first row's first cell is
    // used. That row has to be the journal, as the key checked below shows.
    const QRect first = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first.center());

    EvaluationWindow* window = evaluationWindow(main);
    QVERIFY(window);
    QCOMPARE(window->request().key, QStringLiteral("WIEBUCH"));
    QCOMPARE(window->windowTitle(), tx(3280));
    QVERIFY(window->isVisible());
    // The navigator is only hidden, not closed, so that "back" can show the same window again.
    QVERIFY(!navigator->isVisible());
    // The journal starts with the month it is opened in, all customers by client.
    const QDate today = QDate::currentDate();
    auto* from = window->findChild<QDateEdit*>(QStringLiteral("fromDate"));
    auto* to = window->findChild<QDateEdit*>(QStringLiteral("toDate"));
    QVERIFY(from && to);
    QCOMPARE(from->date(), QDate(today.year(), today.month(), 1));
    // The last day comes from the month itself: 28 for February 2026, 31 for March.
    QCOMPARE(to->date(), QDate(today.year(), today.month(), today.daysInMonth()));
    QCOMPARE(window->findChild<QComboBox*>(QStringLiteral("choice"))->currentText(), tx(2202));
    QCOMPARE(window->findChild<QLineEdit*>(QStringLiteral("number"))->text(), tx(2200));

    // The demo weighings lie in the last 60 days.
    from->setDate(today.addDays(-70));
    to->setDate(today);
    // If the preview never shows, the value stays -1 and the check on pages fails with that number
    // in its message.
    int pages = -1;
    QString caption;
    // Set up before the trigger below, which does not return until this answer has closed the
    // preview. That is why pages and caption can be read straight after it.
    whenModal<PreviewWindow>([&](PreviewWindow* preview) {
        (void)QTest::qWaitFor([preview] { return preview->paging().pageCount() > 0; }, 30000);
        // Page count and title are copied out first, because the preview must not be relied on
        // after "exit".
        pages = preview->paging().pageCount();
        caption = preview->windowTitle();
        preview->action(QStringLiteral("exit"))->trigger();
    });
    window->action(QStringLiteral("preview"))->trigger();
    QVERIFY2(pages > 1, qPrintable(QString::number(pages)));
    // The start date in the title shows that the period typed into the window reached the report.
    QVERIFY2(caption.contains(tx(4653) + u' ' + displayDate(today.addDays(-70))), qPrintable(caption));
    QVERIFY(!DatabaseFiles::instance().isOpen(DbRole::Temporary));
    // The hidden report list read the temporary database the run replaced: it is let go.
    QCOMPARE(navigator->mainModel()->rowCount(), 0);

    // "excel": the workbook in Reports, handed to the desktop to open.
    m_catcher.urls.clear();
    // Collects the messages the program would show, so that the export can be checked to have
    // raised none.
    MessageRecorder messages;
    window->action(QStringLiteral("excel"))->trigger();
    QCOMPARE(messages.messages().size(), 0);
    const QStringList books =
        QDir(m_home.filePath(QStringLiteral("Reports"))).entryList({QStringLiteral("*.xlsx")});
    // Exactly one workbook: the folder belongs to this fresh installation, and the preview run
    // before must not have left one.
    QCOMPARE(books.size(), 1);
    const QString book = m_home.filePath(QStringLiteral("Reports/") + books.first());
    QCOMPARE(m_catcher.urls.size(), 1);
    QCOMPARE(m_catcher.urls.first().toLocalFile(), book);
    // The expected number is counted from the documents directly, with the same period and without
    // cancelled weighings, so it does not depend on the export.
    auto rs = DatabaseFiles::instance()
                  .connection(DbRole::Documents)
                  ->openRecordset(
                      QStringLiteral(
                          "select count(*) from WIE where storniert = 0 and w2datum >= ? and w2datum <= ?"),
                      {today.addDays(-70), today}, db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    // The workbook has one heading row above the data: 40 weighings give a max_row of 41.
    QCOMPARE(test::SpreadsheetFixture::readBack(book).value(QStringLiteral("max_row")).toInt(),
             rs->value(0).toInt() + 1);

    // "back": the report list again, read afresh, and the window is gone.
    window->action(QStringLiteral("back"))->trigger();
    // The window does not have to be gone when the trigger returns, so its end is waited for.
    QTRY_VERIFY(!evaluationWindow(main));
    QVERIFY(navigator->isVisible());
    QCOMPARE(navigator->currentTable(), QStringLiteral("BERICHTE"));
    QTRY_VERIFY(navigator->mainModel()->rowCount() >= 6);
}

void TestEvaluationWindow::registerFromTheRegisterMenu()
{
    db::Database* documents = DatabaseFiles::instance().connection(DbRole::Documents);
    // Register number 7 is the one expected further down, in the request and at the end of the
    // window title.
    QVERIFY(!documents->execute(
        QStringLiteral("insert into REK (Jahr, Nr, SDatum, EDatum) values (2026, 7, ?, ?)"),
        {QDate(2026, 1, 1), QDate(2026, 12, 31)}));
    // The session is shared, so this right stays granted for the test functions that follow.
    Session::instance().rights.allRights = true;
    MainWindow main;
    main.show();
    NavigatorWindow* navigator = openNavigator(main, QStringLiteral("REK"));
    QVERIFY(navigator);
    QTRY_VERIFY(navigator->listHasRows());
    // The caller owns the menu. It must live until the action has been triggered, because the
    // action was found among its children.
    std::unique_ptr<QMenu> menu(navigator->buildMainMenu());
    QAction* incoming = menu->findChild<QAction*>(QStringLiteral("reportIn"));
    // Triggering a disabled action does nothing, so this check puts the failure at its cause
    // instead of at a missing window.
    QVERIFY(incoming && incoming->isEnabled());
    incoming->trigger();

    EvaluationWindow* window = evaluationWindow(main);
    QVERIFY(window);
    QCOMPARE(window->request().key, QStringLiteral("REGISE"));
    QCOMPARE(window->request().registerNumber(), 7);
    // Titled as the register, not as the list it was opened from.
    auto text16 = DatabaseFiles::instance()
                      .connection(DbRole::MasterData)
                      ->openRecordset(QStringLiteral("select Text from STDTEXT where Nr = 16"),
                                      db::RecordsetType::Snapshot);
    // Without the check for an empty text, a missing standard text would let a bare " 7" count as
    // the right title.
    QVERIFY(text16 && !text16->eof() && !text16->text(QStringLiteral("Text")).isEmpty());
    QCOMPARE(window->windowTitle(), text16->text(QStringLiteral("Text")) + QStringLiteral(" 7"));
    QCOMPARE(window->findChild<QLabel*>(QStringLiteral("title"))->text(), window->windowTitle());
    // Only the workbook is offered for a register.
    QVERIFY(visible(window, "Excel") && visible(window, "back"));
    // The lower-case "excel" is hidden here while "Excel" above is shown.
    QVERIFY(!visible(window, "preview") && !visible(window, "print") && !visible(window, "excel"));
    QVERIFY(!window->findChild<QDateEdit*>());

    window->action(QStringLiteral("back"))->trigger();
    QTRY_VERIFY(!evaluationWindow(main));
    QCOMPARE(navigator->currentTable(), QStringLiteral("REK"));
    QVERIFY(navigator->isVisible());
}

void TestEvaluationWindow::unknownKeyShowsTheLabel()
{
    MainWindow main;
    main.show();
    // The request is split at semicolons: first the key, then the label. The key is unknown here,
    // so only the label can supply the title.
    EvaluationWindow* window = openEvaluationWindow(main, QStringLiteral("NOSUCH;Irgendwas;"));
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Irgendwas"));
    auto* label = window->findChild<QLabel*>(QStringLiteral("unavailable"));
    // isVisible is true only if the parent windows are shown too, hence main.show() above.
    QVERIFY(label && label->isVisible());
    QCOMPARE(label->text(), tx(1085));
    // The actions exist for an unknown key as well and are merely hidden; "back" stays as the way
    // out.
    for (const char* key : {"preview", "print", "Excel", "excel", "setup"})
        QVERIFY2(!visible(window, key), key);
    QVERIFY(visible(window, "back"));
}

void TestEvaluationWindow::pickerFillsNumberAndName()
{
    MainWindow main;
    main.show();
    EvaluationWindow* window = openEvaluationWindow(main, QStringLiteral("WIEKUN;Wiegungen nach Kunden;"));
    QVERIFY(window);
    QString picked;
    QString title;
    whenModal<SelectionDialog>([&](SelectionDialog* dialog) {
        title = dialog->windowTitle();
        (void)QTest::qWaitFor(
            [dialog] { return dialog->model()->isBound() && dialog->model()->rowCount() > 0; }, 30000);
        // With no rows the dialog is rejected so that the click below can return; picked then
        // stays empty and the test fails there.
        if (dialog->model()->rowCount() == 0) {
            dialog->reject();
            return;
        }
        const QVariantList row = dialog->model()->rowValues(0);
        // Builds the text the field should show, number and name joined by a colon, such as
        // "100005: Name".
        picked = row.value(0).toString() + QStringLiteral(": ") + row.value(1).toString();
        dialog->view()->selectRow(0);
        // Return takes the selected row and ends the dialog, which lets the mouse click below
        // return.
        QTest::keyClick(dialog->view(), Qt::Key_Return);
    });
    QTest::mouseClick(window->findChild<QToolButton*>(QStringLiteral("pick")), Qt::LeftButton);
    QCOMPARE(title, tx(1908));
    QVERIFY(!picked.isEmpty());
    QCOMPARE(window->findChild<QLineEdit*>(QStringLiteral("number"))->text(), picked);
    QVERIFY(window->selection().number() > 100000);
    // Everything before the first colon is the number, so a colon inside the name does no harm:
    // "100005: A: B" gives "100005".
    QCOMPARE(QString::number(window->selection().number()), picked.section(u':', 0, 0));
}

void TestEvaluationWindow::setupDisablesTheToolbar()
{
    MainWindow main;
    main.show();
    EvaluationWindow* window = openEvaluationWindow(main, QStringLiteral("WIEBUCH;Wiegebuch;"));
    QVERIFY(window);
    // The settings open as a frame inside the window, not as a modal one, so the test goes on
    // without whenModal.
    window->action(QStringLiteral("setup"))->trigger();
    auto* frame = window->findChild<SpreadsheetSetupFrame*>();
    QVERIFY(frame && frame->isVisible());
    QVERIFY(frame->list()->count() > 0);
    // Even "back" is disabled while the frame is open; only the frame's own buttons lead out, and
    // cancelling enables every action again.
    for (QAction* a : window->toolBar()->actions())
        QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
    QTest::mouseClick(frame->cancelButton(), Qt::LeftButton);
    QVERIFY(!frame->isVisible());
    for (QAction* a : window->toolBar()->actions())
        QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
}

void TestEvaluationWindow::withoutANumberNothingIsProduced_data()
{
    // The column names must match the QFETCH names in the test function, which runs once for each
    // of the three rows.
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("number");
    QTest::newRow("material, letters") << "WIESOR;Wiegungen nach Sorten;"
                                       << "abc";
    QTest::newRow("customer, letters") << "WIEKUN;Wiegungen nach Kunden;"
                                       << "abc";
    // An empty field is refused in the same way as letters.
    QTest::newRow("customer, empty") << "WIEKUN;Wiegungen nach Kunden;" << QString();
}

void TestEvaluationWindow::withoutANumberNothingIsProduced()
{
    QFETCH(QString, request);
    QFETCH(QString, number);
    MainWindow main;
    main.show();
    EvaluationWindow* window = openEvaluationWindow(main, request);
    QVERIFY(window);
    window->findChild<QLineEdit*>(QStringLiteral("number"))->setText(number);
    bool previewShown = false;
    // Runs only if a preview appears by mistake: it records that and closes the window, since the
    // trigger would otherwise block for good.
    whenModal<PreviewWindow>([&](PreviewWindow* preview) {
        previewShown = true;
        preview->action(QStringLiteral("exit"))->trigger();
    });
    MessageRecorder messages;
    window->action(QStringLiteral("preview"))->trigger();
    // Lets events still pending run before the flag is read.
    QCoreApplication::processEvents();
    QVERIFY(!previewShown);
    // Exactly one message, so the user is not told twice about the same missing number.
    QCOMPARE(messages.messages().size(), 1);
    QCOMPARE(messages.messages().first().text, tx(EvaluationNoNumberText));
    // Nothing went to the temporary table either.
    db::Database* temporary = DatabaseFiles::instance().connection(DbRole::Temporary);
    auto rs =
        temporary->openRecordset(QStringLiteral("select count(*) from WIESOR"), db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    // A refused run must stop before it fills the table, not just before it shows the preview.
    QCOMPARE(rs->value(0).toInt(), 0);
    DatabaseFiles::instance().close(DbRole::Temporary);
    // The refusal must also leave the toolbar usable, so that a number can be entered and the
    // report tried again.
    for (QAction* a : window->toolBar()->actions())
        QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
}

void TestEvaluationWindow::periodIsKeptForTheNextReport()
{
    MainWindow main;
    main.show();
    // Fixed dates in two different months cannot be mistaken for the default, which runs from the
    // first to the last day of one month.
    const QDate from(2025, 2, 3);
    const QDate to(2025, 4, 5);
    {
        EvaluationWindow* journal = openEvaluationWindow(main, QStringLiteral("WIEBUCH;Wiegebuch;"));
        QVERIFY(journal);
        journal->findChild<QDateEdit*>(QStringLiteral("fromDate"))->setDate(from);
        journal->findChild<QDateEdit*>(QStringLiteral("toDate"))->setDate(to);
        // No report is produced here: setting the dates and going back is enough for the period to
        // be kept.
        journal->action(QStringLiteral("back"))->trigger();
        // The old window has to be gone before the next one opens, as evaluationWindow does not
        // tell the two apart.
        QTRY_VERIFY(!evaluationWindow(main));
    }
    // Another report of the same session starts with that period, not today.
    for (const char* request : {"WIESOR;Wiegungen nach Sorten;", "WIEBUCHT;Wiegebuch 2;"}) {
        EvaluationWindow* next = openEvaluationWindow(main, QLatin1String(request));
        QVERIFY(next);
        QCOMPARE(next->findChild<QDateEdit*>(QStringLiteral("fromDate"))->date(), from);
        QCOMPARE(next->findChild<QDateEdit*>(QStringLiteral("toDate"))->date(), to);
        // The selection is what the report works with, so it is checked besides the visible field.
        QCOMPARE(next->selection().from, from);
        next->action(QStringLiteral("back"))->trigger();
        QTRY_VERIFY(!evaluationWindow(main));
    }
}

void TestEvaluationWindow::headingAndSpreadsheetButtons()
{
    MainWindow main;
    main.show();
    EvaluationWindow* window = openEvaluationWindow(main, QStringLiteral("WIEKUN;Wiegungen nach Kunden;"));
    QVERIFY(window);
    // The window has no frame: its heading names the report.
    auto* title = window->findChild<QLabel*>(QStringLiteral("title"));
    QVERIFY(title && title->isVisible());
    QCOMPARE(title->text(), QStringLiteral("Wiegungen nach Kunden"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Wiegungen nach Kunden"));
    // The two spreadsheet buttons differ in look and text.
    QAction* write = window->action(QStringLiteral("Excel"));
    QAction* open = window->action(QStringLiteral("excel"));
    QVERIFY(write->isVisible() && open->isVisible());
    QVERIFY(write->toolTip() != open->toolTip());
    QVERIFY(write->text() != open->text());
    // Checked before the images are compared: a missing icon would also differ from a real one and
    // pass the next line.
    QVERIFY(!write->icon().isNull() && !open->icon().isNull());
    // Icons have no comparison of their own, so both are drawn at 22 pixels and the images
    // compared.
    QVERIFY(write->icon().pixmap(22).toImage() != open->icon().pixmap(22).toImage());
}

// Creates the QApplication that the widgets and whenModal need, then runs the slots. The moc file
// is included after it because the Q_OBJECT classes are declared in this source and not in a
// header.
QTEST_MAIN(TestEvaluationWindow)
#include "tst_evaluation_window.moc"
