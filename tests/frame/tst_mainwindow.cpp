// The main window: menus by rights, dialogs in front, placement, closing,
// children on minimise and restore, the connected-users dialog.
#include "ConnectedUsersDialog.h"
#include "Database.h"
#include "DatabaseFiles.h"
#include "HelpWindow.h"
#include "IniFile.h"
#include "Installation.h"
#include "MainWindow.h"
#include "QtTranslations.h"
#include "Messages.h"
#include "Platform.h"
#include "Session.h"
#include "SettingsDialog.h"
#include "StartUp.h"
#include "Texts.h"
#include "UserLockFile.h"
#include "WorkstationFixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace pondra;
using pondra::test::startMainWindow;
using pondra::test::Workstation;

namespace {

// Reads the visibility of the menu's title entry, which says whether the menu is offered, not
// whether it is popped up at the moment.
bool visibleMenu(MainWindow& w, int number)
{
    return w.menu(number)->menuAction()->isVisible();
}

} // namespace

// Most slots follow one path: install a fresh Workstation, change its settings or databases,
// create a MessageRecorder, then start the main window. The order matters, because settings are
// read at the start and the recorder has to be in place to catch messages from the start itself.
// Session and DatabaseFiles are shared by the whole process, so cleanup() closes the databases
// between tests.
class TstMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void menusByRight256_data();
    void menusByRight256();
    void settingsDisableTheMenusUntilClosed();
    void placement_data();
    void placement();
    void closingQuestion();
    void minimiseHidesChildrenAndRestoreBringsTheActiveOneBack();
    void childHiddenOnPurposeStaysHidden();
    void navigatorOpensAtStartOnlyWithAutoLoad_data();
    void navigatorOpensAtStartOnlyWithAutoLoad();
    void connectedUsersDialog();
    void displayAndAbout();
    void everyMenuEntryIsThere();
    void entriesWithoutTheirWindowSaySo_data();
    void entriesWithoutTheirWindowSaySo();
    void qtDialogsSpeakTheUsersLanguage_data();
    void qtDialogsSpeakTheUsersLanguage();
};

void TstMainWindow::initTestCase()
{
    qputenv("XDG_CONFIG_HOME", QDir::tempPath().toUtf8() + "/pondra-tst-mainwindow-config");
    // Shrinks the start-up delays to a hundredth; the navigator test relies on this when it takes
    // 200 ms of silence as proof that nothing will open.
    setStartupTimerScale(0.01);
    // No test starts the test program again.
    SettingsDialog::setRestarter([](const QString&, const QStringList&) { return true; });
}

// Qt Test runs this after each slot and each data row, also when a check has failed and left the
// slot early, so the next installation starts with no database open.
void TstMainWindow::cleanup()
{
    DatabaseFiles::instance().closeAll();
}

// Visibility depends on bit 256 of the access value: 128 | 1 is 129 and lacks it, 257 is 256 + 1
// and has it. With management off the menus show even with access 0. In the STANDARD rows the user
// has no row of their own, so that one decides.
void TstMainWindow::menusByRight256_data()
{
    QTest::addColumn<bool>("management");
    QTest::addColumn<QString>("rowName"); // "<me>" = the login name
    QTest::addColumn<int>("access");
    QTest::addColumn<bool>("visible");
    QTest::newRow("management off") << false << "<me>" << 0 << true;
    QTest::newRow("own row without 256") << true << "<me>" << (128 | 1) << false;
    QTest::newRow("own row with 256") << true << "<me>" << 256 << true;
    QTest::newRow("STANDARD without 256") << true << "STANDARD" << 128 << false;
    QTest::newRow("STANDARD with 256") << true << "STANDARD" << 257 << true;
}

void TstMainWindow::menusByRight256()
{
    QFETCH(bool, management);
    QFETCH(QString, rowName);
    QFETCH(int, access);
    QFETCH(bool, visible);

    Workstation ws;
    QVERIFY(ws.install());
    constexpr qint32 Offset = 4711; // the installation's rights offset
    // The window decodes the stored rights with this setting, so it has to be the same offset that
    // encodeRights gets below.
    QVERIFY(ws.set("Database", "RightsOffset", QString::number(Offset)));
    {
        // The block limits the life of this handle, so the test's own access to the master data
        // ends before the window starts.
        auto master = ws.master();
        QVERIFY(master);
        // This bit of einstellungen switches the rights management on; 0 switches it off.
        QVERIFY(master->execute(QStringLiteral("update man set einstellungen = ?"),
                                {management ? 0x20000000 : 0})
                    .ok());
        // Clears the seeded users first, so that the row inserted next is the only one that can
        // decide.
        QVERIFY(master->execute(QStringLiteral("delete * from usr")).ok());
        const QString name = rowName == QLatin1String("<me>") ? currentUserName() : rowName;
        QVERIFY(master->execute(QStringLiteral("insert into usr (username, Access) values (?, ?)"),
                                {name, encodeRights(access, Offset)})
                    .ok());
    }
    MessageRecorder messages;
    auto window = startMainWindow(ws);
    // Menus 1987 and 1202 follow the right, while 1200 must stay visible in each case.
    QCOMPARE(visibleMenu(*window, 1987), visible);
    QCOMPARE(visibleMenu(*window, 1202), visible);
    QVERIFY(visibleMenu(*window, 1200));
    QCOMPARE(window->statusPanel(3)->text(), u' ' + currentUserName() + u' ');

    // Without the right the settings entry does nothing even when reached.
    window->menuEntry(1203)->trigger();
    // One comparison covers both cases: with the right the dialog exists after the trigger,
    // without it there is none, and the next line checks that no message was shown either way.
    QCOMPARE(window->settingsDialog() != nullptr, visible);
    QVERIFY(messages.messages().isEmpty());
}

// The open settings dialog blocks the menus, and its closing has to do two things: enable them
// again and apply the rights anew. Changing the rights in between tells the second from a mere
// return to the earlier state.
void TstMainWindow::settingsDisableTheMenusUntilClosed()
{
    Workstation ws;
    QVERIFY(ws.install());
    MessageRecorder messages;
    auto window = startMainWindow(ws);
    window->menuEntry(1203)->trigger();
    QVERIFY(window->settingsDialog());
    for (QMenu* m : {window->menu(1200), window->menu(1987), window->menu(1202), window->resourceEditorMenu()})
        QVERIFY(!m->menuAction()->isEnabled());
    QVERIFY(window->activeChild());

    // While the dialog is open the rights change; closing applies them again.
    Session::instance().rights.allRights = false;
    // 128 lacks bit 256, so 1202 and 1987 have to disappear on closing while 1200 stays.
    Session::instance().rights.access = 128;
    // The key goes to a field inside the dialog, as when a user is typing there, and must still
    // close it.
    QTest::keyClick(window->settingsDialog()->folderField(), Qt::Key_Escape);
    // The dialog goes away through the event loop, so its end is polled for instead of checked at
    // once.
    QTRY_VERIFY(!window->settingsDialog());
    QVERIFY(window->menu(1200)->menuAction()->isEnabled());
    QVERIFY(window->menu(1200)->menuAction()->isVisible());
    QVERIFY(!visibleMenu(*window, 1202));
    QVERIFY(!visibleMenu(*window, 1987));
    QVERIFY(!window->activeChild());
    QVERIFY(messages.messages().isEmpty());
}

// The stored text is left, top, width, height with 15 units to a pixel: "1500 , 750 , 9000 , 6000"
// gives 100, 50, 600 and 400. A negative corner is moved to 0 and the size kept. Text without a
// position leaves the rectangle null, and placement() works it out from the screen.
void TstMainWindow::placement_data()
{
    QTest::addColumn<QString>("position");
    QTest::addColumn<QRect>("expected"); // null rect: the work-area rule
    QTest::newRow("stored") << "1500 , 750 , 9000 , 6000" << QRect(100, 50, 600, 400);
    QTest::newRow("negative left and top") << "-300 , -150 , 9000 , 6000" << QRect(0, 0, 600, 400);
    QTest::newRow("unset") << "?" << QRect();
    QTest::newRow("empty") << "" << QRect();
}

void TstMainWindow::placement()
{
    QFETCH(QString, position);
    QFETCH(QRect, expected);
    Workstation ws;
    QVERIFY(ws.install());
    QVERIFY(ws.set("General", "Position", position));
    MessageRecorder messages;
    auto window = startMainWindow(ws);
    if (expected.isNull()) {
        const QRect area = window->screen()->availableGeometry();
        // Up to 640 pixels (640 * 15 = 9600) the window fills the work area; from 641 on (9615) it
        // is 1024 x 738, centred. On an area of 1920 x 1080 at 0,0 its corner is at 448,171.
        expected = area.width() * 15 < 9601 ? area : QRect(0, 0, 1024, 738);
        if (area.width() * 15 >= 9601)
            expected.moveCenter(area.center());
        // Centring can push the corner outside a smaller area: at 800 x 600 it would be -112,-69
        // and is brought back to 0,0, with the size unchanged.
        expected.moveTopLeft(QPoint(std::max(expected.left(), area.left()), std::max(expected.top(), area.top())));
    }
    QCOMPARE(window->pos(), expected.topLeft()); // the frame's corner
    // Unlike pos(), size() leaves the window frame out.
    QCOMPARE(window->size(), expected.size());
}

// Goes through the same exit entry twice, first answering No, then Yes. No must leave the window,
// the child dialog and the databases as they were; Yes must close all three and store the
// position.
void TstMainWindow::closingQuestion()
{
    Workstation ws;
    QVERIFY(ws.install());
    QVERIFY(ws.set("General", "Position", QStringLiteral("1500 , 750 , 9000 , 6000")));
    MessageRecorder messages;
    auto window = startMainWindow(ws);
    window->showSettings(); // a child to be closed with the program
    QVERIFY(DatabaseFiles::instance().isOpen(DbRole::System));

    // The answer is queued before the trigger, because the question is asked and answered inside
    // it.
    messages.queueAnswer(MsgAnswer::No);
    window->menuEntry(1201)->trigger();
    QCOMPARE(messages.messages().size(), 1);
    QCOMPARE(messages.messages().first().text, tx(1029));
    QCOMPARE(messages.messages().first().title, tx(1001));
    QCOMPARE(messages.messages().first().icon, MsgIcon::Question);
    QCOMPARE(messages.messages().first().buttons, MsgButtons::YesNo);
    QVERIFY(window->isVisible());
    QVERIFY(window->settingsDialog());
    QVERIFY(DatabaseFiles::instance().isOpen(DbRole::System));

    // Moves the window away from the stored 100,50, so the position read back below can only come
    // from this closing.
    window->move(300, 200);
    messages.queueAnswer(MsgAnswer::Yes);
    window->menuEntry(1201)->trigger();
    QCOMPARE(messages.messages().size(), 2);
    QVERIFY(!window->isVisible());
    QVERIFY(!DatabaseFiles::instance().isOpen(DbRole::System));
    QCOMPARE(window->statusMessage(), tx(1228));
    QTRY_VERIFY(!window->settingsDialog());
    // Reads into a copy, so ws.config stays as it was for the second start below.
    WorkstationConfig read = ws.config;
    read.read();
    const auto stored = parsePosition(read.position);
    QVERIFY(stored);
    // Back in stored units: 300 pixels become 4500 and 200 become 3000.
    QCOMPARE(stored->topLeft(), QPointF(300 * 15, 200 * 15));

    // The quiet exit asks nothing.
    auto second = startMainWindow(ws);
    second->endQuietly();
    // Still the two questions from before, so the quiet exit added none.
    QCOMPARE(messages.messages().size(), 2);
    QVERIFY(!second->isVisible());
}

void TstMainWindow::minimiseHidesChildrenAndRestoreBringsTheActiveOneBack()
{
    Workstation ws;
    QVERIFY(ws.install());
    MessageRecorder messages;
    auto window = startMainWindow(ws);
    auto* first = new QLabel(QStringLiteral("first"));
    auto* second = new QLabel(QStringLiteral("second"));
    QMdiSubWindow* a = window->addChild(first);
    QMdiSubWindow* b = window->addChild(second);
    // Activates the child added first, so its return to the front after the restore can't be
    // explained by the order in which the children were added.
    window->area()->setActiveSubWindow(a);
    QCOMPARE(window->activeChild(), a);
    // A child fills the viewport from its top left corner, without being maximised by hand.
    QCOMPARE(a->geometry(), QRect(QPoint(0, 0), window->area()->viewport()->size()));

    window->showMinimized();
    // The change of window state arrives as an event, so hiding the children is polled for.
    QTRY_VERIFY(!a->isVisible() && !b->isVisible());
    window->showNormal();
    window->activateWindow();
    // QMdiArea reports no active child while the application itself is inactive, so the check
    // below would fail without this wait.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTRY_VERIFY(a->isVisible() && b->isVisible());
    QTRY_COMPARE(window->area()->activeSubWindow(), a);
    const QList<QMdiSubWindow*> stack = window->area()->subWindowList(QMdiArea::StackingOrder);
    // In stacking order the last entry is the topmost.
    QCOMPARE(stack.last(), a);

    window->resize(window->width() + 40, window->height() + 30);
    // The child behind must follow the new size too, not only the active one.
    QTRY_COMPARE(b->geometry(), QRect(QPoint(0, 0), window->area()->viewport()->size()));
}

// The weighing window in front, the navigator behind it hidden (or the other
// way round): resizing and restoring must not bring the hidden one back.
void TstMainWindow::childHiddenOnPurposeStaysHidden()
{
    Workstation ws;
    QVERIFY(ws.install());
    MessageRecorder messages;
    auto window = startMainWindow(ws);
    QMdiSubWindow* weighing = window->addChild(new QLabel(QStringLiteral("weighing")));
    QMdiSubWindow* navigator = window->addChild(new QLabel(QStringLiteral("navigator")));
    navigator->hide();
    window->area()->setActiveSubWindow(weighing);
    // Finds the topmost child that is visible. The stacking list also holds hidden children, so
    // its last entry alone could be the hidden navigator.
    const auto inFront = [&] {
        const QList<QMdiSubWindow*> stack = window->area()->subWindowList(QMdiArea::StackingOrder);
        QList<QMdiSubWindow*> shown;
        for (QMdiSubWindow* sub : stack)
            if (sub->isVisible())
                shown.append(sub);
        return shown.isEmpty() ? nullptr : shown.last();
    };

    window->resize(window->width() + 40, window->height() + 30);
    // Gives queued events the time to bring the navigator back. That something does not happen
    // can't be polled for, so a fixed wait stands before the check.
    QTest::qWait(20);
    // isHidden() is about the child's own state; isVisible() would also be false just because the
    // main window is minimised.
    QVERIFY(navigator->isHidden());
    QVERIFY(weighing->isVisible());
    QCOMPARE(inFront(), weighing);
    QCOMPARE(navigator->geometry(), QRect(QPoint(0, 0), window->area()->viewport()->size())); // still fitted

    // The second round starts from the state the first restore left behind, so it shows whether
    // the hidden child is still remembered as hidden.
    for (int round = 0; round < 2; ++round) {
        window->showMinimized();
        QTRY_VERIFY(!weighing->isVisible());
        QVERIFY(navigator->isHidden());
        window->showNormal();
        QTRY_VERIFY(weighing->isVisible());
        QTest::qWait(20);
        QVERIFY2(navigator->isHidden(), qPrintable(QString::number(round)));
        QCOMPARE(inFront(), weighing);
    }

    // The other way round: the navigator in front comes back, the weighing window stays hidden.
    weighing->hide();
    navigator->show();
    window->area()->setActiveSubWindow(navigator);
    window->showMinimized();
    QTRY_VERIFY(!navigator->isVisible());
    window->showNormal();
    QTRY_VERIFY(navigator->isVisible());
    QTest::qWait(20);
    QVERIFY(weighing->isHidden());
    QCOMPARE(window->activeChild(), navigator);
}

// Only the value 1 opens the navigator: a missing key counts as off, and so does 2, which rules
// out a plain test for non-zero.
void TstMainWindow::navigatorOpensAtStartOnlyWithAutoLoad_data()
{
    QTest::addColumn<QString>("autoLoad"); // "<none>": key absent
    QTest::addColumn<bool>("opens");
    QTest::newRow("absent") << "<none>" << false;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("2") << "2" << false;
}

void TstMainWindow::navigatorOpensAtStartOnlyWithAutoLoad()
{
    QFETCH(QString, autoLoad);
    QFETCH(bool, opens);
    Workstation ws;
    QVERIFY(ws.install());
    if (autoLoad == QLatin1String("<none>"))
        QVERIFY(ws.dropKey("AutoLoad"));
    else
        QVERIFY(ws.set("General", "AutoLoad", autoLoad));
    MessageRecorder messages;
    // Built by hand instead of through startMainWindow, because the spy has to be connected before
    // startUp() runs.
    auto window = std::make_unique<MainWindow>();
    QSignalSpy navigator(window.get(), &MainWindow::navigatorRequested);
    window->startUp(ws.config);
    QCOMPARE(navigator.count(), 0); // never during the start-up itself
    // wait() returns as soon as the signal arrives, so the 2000 ms are only an upper limit; the
    // other branch has to sit out its full time.
    if (opens)
        QVERIFY(navigator.wait(2000));
    else
        QTest::qWait(200); // the scaled delays are a few milliseconds
    QCOMPARE(navigator.count(), opens ? 1 : 0);
    QVERIFY(messages.messages().isEmpty());
}

// Checks the dialog in three ways: on a lock file with three users, on a missing lock file, and
// opened from the menu of a running window.
void TstMainWindow::connectedUsersDialog()
{
    QTemporaryDir dir;
    // No database is made at this path; only its name is needed, from which the lock file's path
    // is derived.
    const QString database = dir.filePath(QStringLiteral("PondraSta.db"));
    UserLockFile anna, bert, carl;
    QVERIFY(anna.enter(database, QStringLiteral("WAAGE1"), QStringLiteral("anna")));
    QVERIFY(bert.enter(database, QStringLiteral("WAAGE2"), QStringLiteral("bert")));
    QVERIFY(carl.enter(database, QStringLiteral("BUERO"), QStringLiteral("carl")));

    ConnectedUsersDialog dialog(UserLockFile::lockPathFor(database));
    QCOMPARE(dialog.windowTitle(), tx(1474));
    QCOMPARE(dialog.list()->count(), 3);
    // An entry reads as user name, then computer name in brackets.
    QCOMPARE(dialog.list()->item(0)->text(), QStringLiteral("anna (WAAGE1)"));
    QCOMPARE(dialog.list()->item(2)->text(), QStringLiteral("carl (BUERO)"));

    // Once bert has left, pressing the check button must read the lock file again and bring the
    // list from 3 to 2.
    bert.leave();
    auto* check = dialog.findChild<QPushButton*>(QStringLiteral("checkButton"));
    QCOMPARE(check->text(), tx(1476));
    QTest::mouseClick(check, Qt::LeftButton);
    QCOMPARE(dialog.list()->count(), 2);

    // A lock file that doesn't exist means nobody is connected: an empty list, not an error.
    ConnectedUsersDialog none(dir.filePath(QStringLiteral("missing.ldb")));
    QCOMPARE(none.list()->count(), 0);

    // From the menu: modal, centred on the main window, cancel closes it.
    Workstation ws;
    QVERIFY(ws.install());
    MessageRecorder messages;
    auto window = startMainWindow(ws);
    bool seen = false;
    // Set up before the trigger, because the modal dialog keeps trigger() from returning. The
    // timer fires inside the dialog's own event loop, looks at it and closes it. If no dialog is
    // found, seen stays false and the last check fails.
    QTimer::singleShot(50, this, [&] {
        auto* open = qobject_cast<ConnectedUsersDialog*>(QApplication::activeModalWidget());
        if (!open)
            return;
        seen = open->list()->count() == 1 // this program itself
            && open->list()->item(0)->text() == currentUserName() + QStringLiteral(" (WAAGE1)")
            && qAbs(open->geometry().center().x() - window->geometry().center().x()) <= 2;
        // Clicked whatever was seen, since the dialog has to close for trigger() to return.
        QTest::mouseClick(open->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    });
    window->menuEntry(1246)->trigger();
    QVERIFY(seen);
}

void TstMainWindow::displayAndAbout()
{
    Workstation ws;
    QVERIFY(ws.install());
    MessageRecorder messages;
    auto window = startMainWindow(ws);
    window->displayEntry()->trigger();
    QCOMPARE(messages.messages().size(), 1);
    QCOMPARE(messages.messages().first().title, QStringLiteral("Display-Size"));
    const QStringList lines = messages.messages().first().text.split(u'\n');
    QCOMPARE(lines.size(), 2);
    const QRect g = window->geometry();
    // The second line is width, height, x, y; a window of 600 x 400 at 100,50 gives
    // "600,400,100,50". The content of the first line is left open.
    QCOMPARE(lines[1], QStringLiteral("%1,%2,%3,%4").arg(g.width()).arg(g.height()).arg(g.x()).arg(g.y()));

    window->menuEntry(1205)->trigger();
    QCOMPARE(messages.messages().size(), 2);
    QVERIFY(messages.messages().last().text.contains(versionText()));
    QVERIFY(window->menu(1200)->menuAction()->isEnabled());
}

// Looks at the entries by number as they stand right after the start, with no handler registered
// and no menu opened. Whether a single entry changes when its menu opens is the subject of
// entriesWithoutTheirWindowSaySo.
void TstMainWindow::everyMenuEntryIsThere()
{
    installHelpWindow(); // as the program does before its main window is built
    Workstation ws;
    QVERIFY(ws.install());
    MessageRecorder messages;
    auto window = startMainWindow(ws);
    QCOMPARE(window->menu(1200)->title(), tx(1200));
    for (int n : {1201, 1995, 1203, 1076, 1246, 1224, 1218, 1247, 1937, 2173, 1018, 1205, 2800}) {
        QAction* entry = window->menuEntry(n);
        QVERIFY2(entry, qPrintable(QString::number(n)));
        QCOMPARE(entry->text(), tx(n));
        // No spreadsheet program is driven, so there is no task to end.
        QCOMPARE(entry->isVisible(), n != 2173);
    }
    // Entries of other subsystems without a registered handler (none here) are
    // disabled and say so; none does nothing silently.
    for (int n : {1224, 1218, 1247, 1937}) {
        QAction* entry = window->menuEntry(n);
        QVERIFY2(!entry->isEnabled(), qPrintable(QString::number(n)));
        QCOMPARE(entry->toolTip(), tx(5450));
    }
    // 1995 and 1076 count as enabled here although nothing serves them, because neither has been
    // triggered and no menu has been opened yet.
    for (int n : {1201, 1995, 1203, 1076, 1246, 1205, 1018})
        QVERIFY2(window->menuEntry(n)->isEnabled(), qPrintable(QString::number(n)));
    // Reached from elsewhere while nothing serves it (the navigator's settings
    // list triggers the printer entry): the reason comes as a notice.
    window->menuEntry(1076)->trigger();
    QCOMPARE(messages.messages().size(), 1);
    QCOMPARE(messages.messages().first().text, tx(5450));
    // The failed attempt also disables the entry, so the notice comes with a visible change in the
    // menu.
    QVERIFY(!window->menuEntry(1076)->isEnabled());
    QVERIFY(!window->resourceEditorMenu()->menuAction()->isVisible()); // resource mode off
    QCOMPARE(window->statusPanel(2)->text(), QStringLiteral("STD"));
    QCOMPARE(window->statusPanel(4)->text(), QStringLiteral(" WAAGE1 "));
    QCOMPARE(window->statusPanel(2)->toolTip(), tx(1959));
}

// 1995 and 1076 appear twice, without and with a receiver, so the same entry has to change its
// state; 2800 has only the disabled case.
void TstMainWindow::entriesWithoutTheirWindowSaySo_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<bool>("windowConnected"); // as the program connects it after start-up
    QTest::addColumn<bool>("enabled");
    QTest::newRow("data clean-up: not in this program") << 2800 << false << false;
    QTest::newRow("card check without the weighing station") << 1995 << false << false;
    QTest::newRow("card check with it") << 1995 << true << true;
    QTest::newRow("printers without the print engine") << 1076 << false << false;
    QTest::newRow("printers with it") << 1076 << true << true;
}

// Through the opened menu: an entry either runs its window or is disabled
// and says why; none does nothing in silence.
void TstMainWindow::entriesWithoutTheirWindowSaySo()
{
    QFETCH(int, entry);
    QFETCH(bool, windowConnected);
    QFETCH(bool, enabled);
    Workstation ws;
    QVERIFY(ws.install());
    MessageRecorder messages;
    auto window = startMainWindow(ws);
    QAction* action = window->menuEntry(entry);
    QVERIFY(action);
    int opened = 0;
    // Connected before the menu opens, because that is when an entry without a receiver becomes
    // disabled: 1076 is still enabled after the start in everyMenuEntryIsThere.
    if (windowConnected)
        connect(action, &QAction::triggered, this, [&opened] { ++opened; });
    // The entry's parent is taken to be the menu that shows it; anything else makes the cast null
    // and stops the test.
    auto* menu = qobject_cast<QMenu*>(action->parent());
    QVERIFY(menu);
    menu->popup(window->geometry().center());
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(action->isEnabled(), enabled);
    if (!enabled)
        QCOMPARE(action->toolTip(), tx(5450));
    // A real click on the middle of the entry, not trigger(), so a disabled entry has to ignore it
    // as it would for a user.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    QCOMPARE(opened, enabled ? 1 : 0);
    // A click on an enabled entry closes the menu, one on a disabled entry can leave it open;
    // Escape clears it away.
    if (menu->isVisible())
        QTest::keyClick(menu, Qt::Key_Escape);
    // In an opened menu the tooltip alone gives the reason; the notice is kept for entries
    // triggered from elsewhere.
    QVERIFY(messages.messages().isEmpty());
}

// The numbers are the program's language numbers, each with the word expected on the Cancel
// button. Both rows run in one process, so the Dutch one also covers a change from German.
void TstMainWindow::qtDialogsSpeakTheUsersLanguage_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("cancel");
    QTest::newRow("German") << 1 << "Abbrechen";
    QTest::newRow("Dutch") << 2 << "Annuleren";
}

// The standard buttons of message boxes (Yes/No under German questions before).
void TstMainWindow::qtDialogsSpeakTheUsersLanguage()
{
    QFETCH(int, language);
    QFETCH(QString, cancel);
    QVERIFY(installQtTranslations(language));
    // Built after the translations are installed, so that the button gets its text from them. The
    // box is never shown.
    QMessageBox box;
    QAbstractButton* button = box.addButton(QMessageBox::Cancel);
    // The ampersand that marks the shortcut letter is removed, as its place depends on the
    // translation and doesn't matter here.
    QCOMPARE(button->text().remove(u'&'), cancel);
}

QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
