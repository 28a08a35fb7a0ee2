// The weighing window offscreen against the scale-terminal simulator on a
// pseudo-terminal: both weighings of a record taken with the weigh button.
#include "Database.h"
#include "DeviceSimulator.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "ListModel.h"
#include "Messages.h"
#include "DisplayRows.h"
#include "ScaleLink.h"
#include "Texts.h"
#include "WeighingInstallation.h"
#include "WeighingWindow.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include <memory>

#include <sqlite3.h>

using namespace pondra;
using namespace pondra::test;

// Every test function builds a new installation in its own temporary directory and opens its own
// window on it, so the first weighing saved there is expected as number 8000001. The database
// files are reached through the shared DatabaseFiles::instance(), which each test sets up again
// for its directory. Widgets and actions are found by object name; after a renaming in the window,
// findChild returns null here.
class TestWeighingWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void twoPassesByTheWeighButton_data();
    void twoPassesByTheWeighButton();
    void handEntryAndTakenOverRecord();
    void savedRecordLeavesTheScreen();
    void saveStandsOutOnlyWhenItCanSave();
    void loadedWeighingKeepsPlateAndPartiesEditable();
    void failedWeighRequestSaysWhy();
    void truckAlreadyInTheYard_data();
    void truckAlreadyInTheYard();
    void keysDoWhatTheirCaptionsSay_data();
    void keysDoWhatTheirCaptionsSay();
    void weighKeyTakesTheWeighing();
    void loadedYardRecordShowsTheProvisionalNet_data();
    void loadedYardRecordShowsTheProvisionalNet();
    void yardListReadsItsLayoutOnceUntilItChanges();

private:
    void setUpInstallation(QTemporaryDir& dir);
    void setWeight(QProcess& sim, int kg);
};

// Qt Test calls a slot of this name once, before the first test function, so the text lookup is
// set up before a window is built or a message text compared.
void TestWeighingWindow::initTestCase()
{
    TextLookup::instance().setUp(1, 0);
}

void TestWeighingWindow::setUpInstallation(QTemporaryDir& dir)
{
    QVERIFY(dir.isValid());
    const QString failure = makeTestInstallation(DatabaseFiles::instance(), dir.path());
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// Sends the simulator a command line on its standard input, for example "w 30000". Waiting for the
// bytes only proves that they were handed over, not that the window has the weight, so callers go
// on to wait for the live weight label.
void TestWeighingWindow::setWeight(QProcess& sim, int kg)
{
    sim.write(QByteArray("w ") + QByteArray::number(kg) + "\n");
    QVERIFY(sim.waitForBytesWritten(2000));
}

void TestWeighingWindow::twoPassesByTheWeighButton_data()
{
    // The number serves twice in the test: as the simulator's --dialect argument and as the
    // terminalType of the workstation. Both sides of the serial line therefore speak the same
    // dialect, and the whole test runs once per row.
    QTest::addColumn<int>("dialect");
    QTest::newRow("dialect 1") << 1;
    QTest::newRow("dialect 2") << 2;
}

void TestWeighingWindow::twoPassesByTheWeighButton()
{
    QFETCH(int, dialect);
    QTemporaryDir dir;
    setUpInstallation(dir);
    MessageRecorder messages;

    QProcess sim;
    // A failed QVERIFY leaves the function early, and this guard then ends the simulator. It is
    // declared after sim and so runs while the process object still exists. On the normal path the
    // simulator has already quit, and the guard finds nothing to do.
    auto stopSim = qScopeGuard([&sim] {
        if (sim.state() != QProcess::NotRunning) {
            sim.kill();
            sim.waitForFinished(2000);
        }
    });
    sim.setWorkingDirectory(dir.path());
    // The simulator comes from the build tree named by PONDRA_BUILD_DIR; without that variable the
    // path would begin at /tools. Its state file lies in the temporary directory, so a run starts
    // without the state of an earlier one.
    sim.start(qEnvironmentVariable("PONDRA_BUILD_DIR") + "/tools/scale-sim/scale-sim",
              {"--dialect", QString::number(dialect), "--state", dir.filePath("scale.state")});
    QVERIFY2(sim.waitForStarted(5000), "scale-sim did not start");
    // The first line the simulator prints is the path of its pseudo-terminal. Waiting for a
    // complete line keeps readLine from returning half a path.
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), 5000);
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QVERIFY(device.startsWith("/dev/"));

    WorkstationConfig config;
    config.wTerminal = 1;
    config.terminalType = qint16(dialect);
    config.comPort = 1;
    config.comPortSetting = 1;
    config.tIntervall = 1;
    // The device path is entered under key 1, the same number as comPort above; change the two
    // together.
    config.serialPorts.insert(1, device);

    DatabaseFiles& files = DatabaseFiles::instance();
    WeighingContext context = weighingContext(files);
    context.wTerminal = 1;
    QVERIFY(context.documents && context.masterData);

    WeighingWindow window(context, files);
    window.setSaveWaitMs(20);
    ScaleLink* link = window.scaleLink();
    // The link gets its configuration, database and server name before window.start(). The process
    // id in the server name keeps test processes running at the same time from using the same
    // name.
    link->setConfig(config);
    link->setSystemDatabase(files.connection(DbRole::System));
    link->setServerName(QStringLiteral("PondraServer-tst-%1").arg(QCoreApplication::applicationPid()));
    link->setIntervalScale(0.1);
    window.resize(1200, 900);
    window.show();
    window.start();

    auto* weigh = window.findChild<QPushButton*>("weigh");
    auto* live = window.findChild<QLabel*>("liveWeight");
    auto* number = window.findChild<QLineEdit*>("number");
    QVERIFY(weigh && live && number);
    QTRY_VERIFY_WITH_TIMEOUT(weigh->isEnabled(), 10000);
    QCOMPARE(window.listModel()->rowCount(), 0);

    // First pass: loaded vehicle.
    setWeight(sim, 30000);
    // The click must not come before the new weight has reached the window, or the weighing could
    // be taken with an earlier value. The QTRY macros keep the event loop running while they wait,
    // which the serial traffic and the timers need.
    QTRY_COMPARE_WITH_TIMEOUT(live->text(), QString("30000"), 10000);
    QTest::mouseClick(weigh, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window.listModel()->rowCount(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(number->text(), QString("Neu"), 10000); // cleared for the next vehicle

    // The open weighing is loaded from the yard list.
    QTableView* list = window.listView();
    // visualRect gives viewport coordinates, so the clicks go to the viewport and not to the table
    // itself. An item view accepts a double click only on the index that was pressed before, hence
    // the single click first.
    const QRect cell = list->visualRect(window.listModel()->index(0, 0));
    QVERIFY(cell.isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    QTRY_COMPARE(number->text(), QString("8000001"));
    QCOMPARE(window.findChild<QLineEdit*>("weight1")->text(), QString("30000"));
    QVERIFY(weigh->isEnabled());

    // Second pass: the empty vehicle completes it.
    setWeight(sim, 12000);
    QTRY_COMPARE_WITH_TIMEOUT(live->text(), QString("12000"), 10000);
    QTest::mouseClick(weigh, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window.findChild<QLineEdit*>("weight2")->text(), QString("12000"), 10000);
    // With both weights the record is complete and leaves the yard list, which holds open
    // weighings only.
    QTRY_COMPARE_WITH_TIMEOUT(window.listModel()->rowCount(), 0, 10000);
    QCOMPARE(number->text(), QString("8000001")); // a saved record stays on screen
    QVERIFY(!weigh->isEnabled());

    // Exactly one record shows that the second pass completed the record of the first instead of
    // adding another.
    auto rs = context.documents->openRecordset("select * from WIE", db::RecordsetType::Snapshot);
    QVERIFY(rs);
    QCOMPARE(rs->recordCount(), 1);
    QCOMPARE(rs->number("Nr"), 8000001);
    verifyTerminalWeighing(*rs);

    window.close();
    sim.write("quit\n");
    QVERIFY(sim.waitForFinished(5000));
    files.closeAll();
}

void TestWeighingWindow::handEntryAndTakenOverRecord()
{
    QTemporaryDir dir;
    setUpInstallation(dir);
    MessageRecorder messages;
    DatabaseFiles& files = DatabaseFiles::instance();
    WeighingContext context = weighingContext(files);
    // The rounding checked below follows from this value: 12355 lies between the multiples 12340
    // and 12360 of 20, and the nearer one, 12360, is stored.
    context.company.vk3preis = 20;
    WeighingWindow window(context, files);
    window.setSaveWaitMs(0);
    window.show();
    window.start();

    auto* save = window.findChild<QAction*>("save");
    QVERIFY(save);
    QVERIFY(!save->isEnabled());                                    // cleared form
    QVERIFY(!window.findChild<QPushButton*>("weigh")->isVisible()); // no terminal

    // Hand entry: typed, Enter rounds to the step and saves.
    QTest::mouseClick(window.findChild<QPushButton*>("hand1"), Qt::LeftButton);
    auto* hand = window.findChild<QLineEdit*>("handValue");
    QVERIFY(hand->isVisible());
    QTest::keyClicks(hand, "12a355");
    QCOMPARE(hand->text(), QString("12355")); // the letter is refused
    QTest::keyClick(hand, Qt::Key_Return);
    QVERIFY(!hand->isVisible());
    // No waiting here: with a save wait of 0 the record is expected in the list as soon as the
    // Return key has been handled. The w1hand mark "H" tells the typed weight from one taken from
    // a scale.
    QCOMPARE(window.listModel()->rowCount(), 1);
    auto rs = context.documents->openRecordset("select * from WIE", db::RecordsetType::Snapshot);
    QCOMPARE(rs->number("w1wert"), 12360);
    QCOMPARE(rs->text("w1hand"), QString("H"));

    // Taken over by a document: loads with save disabled, edits change nothing.
    QVERIFY(context.documents->execute("update WIE set RekNr = 5").ok());
    QVERIFY(window.openWeighing(8000001));
    QCOMPARE(window.findChild<QLineEdit*>("documentNr")->text(), QString("5"));
    QVERIFY(!save->isEnabled());
    QTest::keyClicks(window.findChild<QLineEdit*>("remark"), "geaendert");
    QVERIFY(!save->isEnabled());

    // Printing a new record is refused with message 1918.
    window.newWeighing();
    window.print(PrintCommand::PrintButton);
    QVERIFY(!messages.messages().isEmpty());
    // The recorder collects the messages of the whole test, so the newest one is compared, which
    // is the one from print.
    QCOMPARE(messages.messages().last().text, tx(1918));
}

// A weighing window on a new installation, shown and started (without a
// terminal unless the context says otherwise).
struct WindowOnInstallation
{
    // Members are destroyed in reverse order: the window goes first, while the context and the
    // message recorder it works with still exist, and the temporary directory with the database
    // files goes last. Keep the window at the end and the directory at the beginning.
    QTemporaryDir dir;
    MessageRecorder messages;
    WeighingContext context;
    std::unique_ptr<WeighingWindow> window;

    // Failure is returned as a bool because a QVERIFY in here would leave only this function; the
    // caller's QVERIFY(w.open()) ends the test itself. With start set to false the window is shown
    // but not started, so that a test can configure the ScaleLink first.
    bool open(int wTerminal = 0, bool start = true)
    {
        DatabaseFiles& files = DatabaseFiles::instance();
        // makeTestInstallation returns the text of its failure, and an empty text means success.
        if (!dir.isValid() || !makeTestInstallation(files, dir.path()).isEmpty())
            return false;
        context = weighingContext(files);
        context.wTerminal = wTerminal;
        if (!context.documents || !context.masterData)
            return false;
        window = std::make_unique<WeighingWindow>(context, files);
        // Without a save wait, tests can read the database and the list right after the action
        // that saves.
        window->setSaveWaitMs(0);
        window->resize(1024, 738);
        window->show();
        if (start)
            window->start();
        return true;
    }
};

// Hand entry of a first weighing for a plate typed on a new form; the record
// is saved at once and waits in the yard list.
static void weighFirstByHand(WeighingWindow& window, const QString& plate, const QString& kg)
{
    // The keys are inserted at the cursor and do not replace the field's content, so the form must
    // be new or cleared; a plate already there would be mixed with the typed one. keyClicks sends
    // the events straight to the widget, which needs no focus for it.
    QTest::keyClicks(window.findChild<QLineEdit*>("plate"), plate);
    QTest::mouseClick(window.findChild<QPushButton*>("hand1"), Qt::LeftButton);
    auto* hand = window.findChild<QLineEdit*>("handValue");
    QTest::keyClicks(hand, kg);
    QTest::keyClick(hand, Qt::Key_Return);
}

void TestWeighingWindow::savedRecordLeavesTheScreen()
{
    WindowOnInstallation w;
    QVERIFY(w.open());
    WeighingWindow& window = *w.window;
    const WeighingContext& context = w.context;
    weighFirstByHand(window, "K-AB 1", "30000");
    QVERIFY(window.openWeighing(8000001));

    // Every toolbar command carries an icon, also without an icon theme.
    for (QAction* a : window.findChild<QToolBar*>("toolbar")->actions())
        QVERIFY2(!a->icon().isNull(), qPrintable(a->objectName()));

    // An edit marks the record changed: the save button stands out.
    auto* save = window.findChild<QAction*>("save");
    // QIcon has no comparison operator, so the cache keys are compared: a different key means that
    // another icon was set. The "image" property names the picture in use, "save" for the plain
    // one and "save1" for the highlighted one.
    const qint64 savedIcon = save->icon().cacheKey();
    QTest::keyClicks(window.findChild<QLineEdit*>("remark"), "Plane fehlt");
    QCOMPARE(save->property("image").toString(), QString("save1"));
    QVERIFY(save->icon().cacheKey() != savedIcon);

    // The toolbar's save stores it and clears the form.
    save->trigger();
    // The form is empty after saving, so the remark has to be checked in the database.
    QCOMPARE(window.findChild<QLineEdit*>("number")->text(), QString("Neu"));
    QCOMPARE(save->property("image").toString(), QString("save"));
    auto rs = context.documents->openRecordset("select notizen from WIE where Nr = 8000001",
                                               db::RecordsetType::Snapshot);
    QCOMPARE(rs->text("notizen"), QString("Plane fehlt"));
}

// Pixels of the save button's highlight colour.
static int highlightPixels(QWidget* button)
{
    // grab() renders the button into a pixmap, which also works offscreen. Only pixels of exactly
    // this colour count, not blended edge pixels, so the tests rely on zero or more than zero and
    // not on a particular number.
    const QImage image = button->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == qRgb(0xff, 0xd5, 0x4f) ? 1 : 0;
    return n;
}

// A change on a new form without a weight cannot be saved yet: the disabled
// save does not stand out. A saveable change does; in no state does a toolbar
// button change its place or size.
void TestWeighingWindow::saveStandsOutOnlyWhenItCanSave()
{
    WindowOnInstallation w;
    QVERIFY(w.open());
    WeighingWindow& window = *w.window;
    auto* bar = window.findChild<QToolBar*>("toolbar");
    QAction* save = window.findChild<QAction*>("save");
    QWidget* button = bar->widgetForAction(save);
    QVERIFY(button);
    // Collects position and size of the visible toolbar buttons in toolbar order. Actions without
    // a widget or with a hidden one are left out, so a button that appears or disappears changes
    // the list's length and fails the comparison as well.
    const auto places = [bar] {
        QList<QRect> out;
        for (QAction* a : bar->actions())
            if (QWidget* b = bar->widgetForAction(a); b && b->isVisible())
                out << b->geometry();
        return out;
    };
    // Pending layout and paint events are handled before the reference positions are taken;
    // otherwise a late first layout would look like a button that moved.
    QCoreApplication::processEvents();
    const QList<QRect> unchanged = places();
    QVERIFY(!save->isEnabled());
    QCOMPARE(highlightPixels(button), 0);

    QTest::keyClicks(window.findChild<QLineEdit*>("remark"), "Plane fehlt");
    QCoreApplication::processEvents();
    QVERIFY(!save->isEnabled());
    QCOMPARE(save->property("image").toString(), QString("save"));
    QCOMPARE(highlightPixels(button), 0);
    QCOMPARE(places(), unchanged);

    // Empties the remark typed above, so that the first weighing is entered on a clean form and
    // the later typing is the one change to the loaded record.
    window.clearForm(true);
    weighFirstByHand(window, "K-AB 1", "30000");
    QVERIFY(window.openWeighing(8000001));
    QTest::keyClicks(window.findChild<QLineEdit*>("remark"), "Plane fehlt");
    QCoreApplication::processEvents();
    QVERIFY(save->isEnabled());
    QCOMPARE(save->property("image").toString(), QString("save1"));
    QVERIFY(highlightPixels(button) > 0);
    QCOMPARE(places(), unchanged);
}

void TestWeighingWindow::loadedWeighingKeepsPlateAndPartiesEditable()
{
    WindowOnInstallation w;
    QVERIFY(w.open());
    WeighingWindow& window = *w.window;
    const WeighingContext& context = w.context;
    // The record is written by SQL because the entry helper fills in just the plate and a weight,
    // while this test needs a client, haulier, site and material as well. RekNr stays 0, since a
    // record taken over by a document cannot be saved.
    QVERIFY(context.documents->execute("insert into WIE (Nr, RekNr, KunNr, KENNZEICHEN, sorteid, Sorte, absnr, "
                                       "snr, spediteur, w1wert, w1hand, Gewicht, storniert) values (8000001, 0, "
                                       "100001, 'K-AB 1', 3, 'Sand', '17 05 04', 100001, 'Spedition', 30000, "
                                       "'H', 0, 0)")
                .ok());
    QVERIFY(window.openWeighing(8000001));
    // The field's name is passed as the failure text, so a failing run tells which of the fields
    // was read-only.
    for (const char* name : {"plate", "haulierNr", "clientNr", "siteNr", "materialNr"})
        QVERIFY2(!window.findChild<QLineEdit*>(name)->isReadOnly(), name);
    for (const char* name : {"material", "wasteKey", "wasteText"})
        QVERIFY2(window.findChild<QLineEdit*>(name)->isReadOnly(), name);

    // A mistyped plate is corrected and saved.
    auto* plate = window.findChild<QLineEdit*>("plate");
    // Selecting the old plate makes the typing replace it; otherwise the new characters would be
    // inserted into "K-AB 1".
    plate->selectAll();
    QTest::keyClicks(plate, "K-AB 11");
    window.findChild<QAction*>("save")->trigger();
    auto rs = context.documents->openRecordset("select KENNZEICHEN from WIE where Nr = 8000001",
                                               db::RecordsetType::Snapshot);
    QCOMPARE(rs->text("KENNZEICHEN"), QString("K-AB 11"));
}

// A weigh request that cannot be made says why at once: no wait panel, no
// weighing, the weigh button back for the next try.
void TestWeighingWindow::failedWeighRequestSaysWhy()
{
    WindowOnInstallation w;
    QVERIFY(w.open(2, false));
    WeighingWindow& window = *w.window;
    WorkstationConfig config;
    config.wTerminal = 2;
    ScaleLink* link = window.scaleLink();
    link->setConfig(config);
    db::Database* system = DatabaseFiles::instance().connection(DbRole::System);
    link->setSystemDatabase(system);
    link->setServerName(QStringLiteral("PondraServer-none-%1").arg(QCoreApplication::applicationPid()));
    // /bin/true starts without error and ends at once, so the link has a server program that never
    // answers a request.
    link->setServerProgram("/bin/true");
    link->startLink();
    auto* panel = window.findChild<QFrame*>("waitPanel");
    QVERIFY(panel);
    // The heartbeat of a server that has just ended.
    QVERIFY(writeDisplayRow(*system, 1, QStringLiteral("9000"), 1, true).ok());
    QVERIFY(writeDisplayRow(*system, 4, encodeServerState({1, TerminalState::Answering, {}}), 1, true).ok());
    // Polling directly makes the link read the rows now, without waiting for a timer.
    link->poll();
    QVERIFY(window.findChild<QPushButton*>("weigh")->isEnabled());
    // A failed query gives -1, which no count can be, so it is not mistaken for an empty table.
    const auto weighings = [&w] {
        auto rs = w.context.documents->openRecordset("select count(*) from WIE", db::RecordsetType::Snapshot);
        return rs ? rs->value(0).toLongLong() : -1;
    };
    const qint64 rowsBefore = weighings();

    // Cleared here so that the size of 1 below counts the messages of weigh() alone. Everything is
    // checked right after the call without waiting, because the refusal has to come at once.
    w.messages.clear();
    window.weigh();
    QVERIFY(!panel->isVisible());
    QCOMPARE(w.messages.messages().size(), 1);
    QCOMPARE(w.messages.messages().at(0).text, tx(1973) + u'\n' + tx(5621));
    QCOMPARE(w.messages.messages().at(0).icon, MsgIcon::Warning);
    QCOMPARE(weighings(), rowsBefore);
    QVERIFY(window.findChild<QPushButton*>("weigh")->isEnabled());
    link->stop();
}

void TestWeighingWindow::truckAlreadyInTheYard_data()
{
    QTest::addColumn<bool>("load");
    QTest::newRow("load the open weighing") << true;
    QTest::newRow("a new weighing all the same") << false;
}

void TestWeighingWindow::truckAlreadyInTheYard()
{
    QFETCH(bool, load);
    WindowOnInstallation w;
    QVERIFY(w.open());
    WeighingWindow& window = *w.window;
    const WeighingContext& context = w.context;
    MessageRecorder& messages = w.messages;
    weighFirstByHand(window, "K-AB 1", "30000");
    QCOMPARE(window.listModel()->rowCount(), 1);
    QVERIFY(messages.messages().isEmpty());

    // The same truck comes back; the operator starts a new weighing for it.
    messages.queueAnswer(load ? MsgAnswer::Yes : MsgAnswer::No);
    weighFirstByHand(window, "k-ab 1", "12000");
    QCOMPARE(messages.messages().size(), 1);
    QVERIFY(messages.messages().first().text.startsWith(tx(5405)));
    QVERIFY(messages.messages().first().text.contains("8000001"));

    auto rs = context.documents->openRecordset("select * from WIE order by Nr", db::RecordsetType::Snapshot);
    if (load) {
        // The second weighing completed the truck's open record.
        QCOMPARE(rs->recordCount(), 1);
        QCOMPARE(rs->number("w1wert"), 30000);
        QCOMPARE(rs->number("w2wert"), 12000);
        // The net is the difference of the two weighings: 30000 - 12000 = 18000.
        QCOMPARE(rs->number("Gewicht"), 18000);
        QCOMPARE(window.listModel()->rowCount(), 0);
    } else {
        QCOMPARE(rs->recordCount(), 2);
        // The records are sorted by Nr, so the last one is the new weighing. The first truck
        // record stays open beside it, which makes two rows in the yard list.
        rs->moveLast();
        QCOMPARE(rs->number("w1wert"), 12000);
        QCOMPARE(window.listModel()->rowCount(), 2);
    }
}

// The keys of the weighing window, as their captions say: "[F2] Neu",
// "[F3] Speichern", "[F4] Wiegen", "[F10] Drucken", "[F11] Vorschau". Pressed
// in a field of the form (the one typed into, else the remark), while the open
// weighing 8000001 of "K-AB 1" waits in the yard list.
enum class KeyStart { NewFormTyped, NewFormPlate, Loaded, LoadedTyped };

void TestWeighingWindow::keysDoWhatTheirCaptionsSay_data()
{
    // Keys are stored as int and turned back into Qt::Key when pressed. The columns after "start"
    // hold the state expected after the key, and the test compares them by column name through
    // QTEST, so a renamed column has to be renamed there too.
    QTest::addColumn<int>("key");
    QTest::addColumn<KeyStart>("start");
    QTest::addColumn<QString>("number"); // Wiegeschein afterwards
    QTest::addColumn<QString>("remark"); // the remark field afterwards
    QTest::addColumn<QString>("stored"); // notizen of 8000001 in the database
    QTest::addColumn<int>("rows");       // weighings in the database
    QTest::addColumn<bool>("marked");    // the save button marks unsaved changes it can save
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("printed"); // -1 none, 0 slip, 1 preview

    const QString remark = QStringLiteral("Plane fehlt");
    const QString empty;
    const QString fresh = QStringLiteral("Neu");
    const QString open = QStringLiteral("8000001");
    const QStringList none;
    const QStringList question = {tx(1004)};
    const int f2 = Qt::Key_F2, f3 = Qt::Key_F3, f4 = Qt::Key_F4, f10 = Qt::Key_F10, f11 = Qt::Key_F11;
    QTest::newRow("F2 new: clears a typed new form")
        << f2 << KeyStart::NewFormTyped << fresh << empty << empty << 1 << false << none << -1;
    // No answer is queued for this question. The expected stored remark shows that the recorder's
    // default answer lets the window save before it clears the form.
    QTest::newRow("F2 new: asks to save a changed weighing first")
        << f2 << KeyStart::LoadedTyped << fresh << empty << remark << 1 << false << question << -1;
    QTest::newRow("F3 save: stores the changed weighing without asking")
        << f3 << KeyStart::LoadedTyped << fresh << empty << remark << 1 << false << none << -1;
    // A remark without a weight cannot be saved, so the text stays in the field, the record
    // 8000001 keeps its empty remark and the number of weighings stays 1.
    QTest::newRow("F3 save: a new form without weights stays as typed")
        << f3 << KeyStart::NewFormTyped << fresh << remark << empty << 1 << false << none << -1;
    // Not even the question whether to load the truck's open weighing.
    QTest::newRow("F4 weigh: nothing without a scale")
        << f4 << KeyStart::NewFormPlate << fresh << empty << empty << 1 << false << none << -1;
    QTest::newRow("F10 print: the slip of the weighing shown")
        << f10 << KeyStart::Loaded << open << empty << empty << 1 << false << none << 0;
    QTest::newRow("F11 preview: the same slip on screen")
        << f11 << KeyStart::Loaded << open << empty << empty << 1 << false << none << 1;
}

void TestWeighingWindow::keysDoWhatTheirCaptionsSay()
{
    QFETCH(int, key);
    QFETCH(KeyStart, start);
    WindowOnInstallation w;
    QVERIFY(w.open());
    WeighingWindow& window = *w.window;
    weighFirstByHand(window, "K-AB 1", "30000");
    window.activateWindow();
    // A field can receive the keyboard focus only in an active window, so the test waits for the
    // activation before it calls setFocus.
    QVERIFY(QTest::qWaitForWindowActive(&window));

    auto* remark = window.findChild<QLineEdit*>("remark");
    auto* plate = window.findChild<QLineEdit*>("plate");
    QVERIFY(remark && plate);
    const bool newForm = start == KeyStart::NewFormTyped || start == KeyStart::NewFormPlate;
    if (newForm)
        window.newWeighing();
    else
        QVERIFY(window.openWeighing(8000001));
    QLineEdit* field = start == KeyStart::NewFormPlate ? plate : remark;
    field->setFocus();
    if (start == KeyStart::NewFormPlate)
        QTest::keyClicks(plate, "K-AB 1");
    else if (start != KeyStart::Loaded)
        QTest::keyClicks(remark, "Plane fehlt");
    // Messages from preparing the form do not count; the expected list covers the key press alone.
    // The signal spy is likewise created just before the key, as it records only what is emitted
    // after its construction.
    w.messages.clear();
    QSignalSpy prints(&window, &WeighingWindow::printRequested);

    // The key goes to the field with the focus and not to the window, so the test also covers that
    // the line edit does not swallow it.
    QTest::keyClick(field, Qt::Key(key));

    QTEST(window.findChild<QLineEdit*>("number")->text(), "number");
    QTEST(remark->text(), "remark");
    auto rs = w.context.documents->openRecordset("select notizen from WIE where Nr = 8000001",
                                                 db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QTEST(rs->text("notizen"), "stored");
    auto count = w.context.documents->openRecordset("select count(*) from WIE", db::RecordsetType::Snapshot);
    QVERIFY(count);
    QTEST(int(count->value(0).toLongLong()), "rows");
    QTEST(window.findChild<QAction*>("save")->property("image").toString() == QLatin1String("save1"),
          "marked");
    QStringList texts;
    for (const Message& m : w.messages.messages())
        texts.append(m.text);
    QTEST(texts, "messages");
    QFETCH(int, printed);
    // For -1 no print request may arrive, otherwise exactly one. Its second argument is the
    // preview flag: false for a printed value of 0, true for 1.
    QCOMPARE(prints.size(), printed < 0 ? 0 : 1);
    if (printed >= 0)
        QCOMPARE(prints.first().at(1).toBool(), printed == 1);
}

// F4 with a scale: the weighing the weigh button takes, from the terminal
// simulator on a pseudo-terminal.
void TestWeighingWindow::weighKeyTakesTheWeighing()
{
    WindowOnInstallation w;
    QVERIFY(w.open(1, false));
    WeighingWindow& window = *w.window;
    DeviceSimulator sim(QStringLiteral("scale-sim"));
    // The weight is given at the start, so no weight command is needed later. The simulator is
    // declared after the window's holder and is therefore destroyed before it; link->stop() at the
    // end of the test comes before both.
    QVERIFY2(sim.start({"--dialect", "1", "--weight", "30000", "--state", w.dir.filePath("scale.state")}),
             "scale-sim did not start");
    const QString device = sim.device;

    WorkstationConfig config;
    config.wTerminal = 1;
    config.terminalType = 1;
    config.comPort = 1;
    config.comPortSetting = 1;
    config.tIntervall = 1;
    config.serialPorts.insert(1, device);
    ScaleLink* link = window.scaleLink();
    link->setConfig(config);
    link->setSystemDatabase(DatabaseFiles::instance().connection(DbRole::System));
    link->setServerName(QStringLiteral("PondraServer-tst-%1").arg(QCoreApplication::applicationPid()));
    link->setIntervalScale(0.1);
    window.start();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    auto* weigh = window.findChild<QPushButton*>("weigh");
    auto* plate = window.findChild<QLineEdit*>("plate");
    QVERIFY(weigh && plate);
    // Both conditions are needed before F4: an enabled button shows that a weighing can be
    // requested, and the label shows that the 30000 kg have arrived.
    QTRY_VERIFY_WITH_TIMEOUT(weigh->isEnabled(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(window.findChild<QLabel*>("liveWeight")->text(), QString("30000"), 10000);
    plate->setFocus();
    QTest::keyClicks(plate, "K-AB 1");
    QTest::keyClick(plate, Qt::Key_F4);
    // The weighing runs through the serial line and finishes later, so the new row is waited for
    // before the database is read.
    QTRY_COMPARE_WITH_TIMEOUT(window.listModel()->rowCount(), 1, 10000);
    auto rs = w.context.documents->openRecordset("select * from WIE", db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->text("KENNZEICHEN"), QString("K-AB 1"));
    QCOMPARE(rs->number("w1wert"), 30000);
    QVERIFY(w.messages.messages().isEmpty());
    link->stop();
}

void TestWeighingWindow::loadedYardRecordShowsTheProvisionalNet_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<QString>("net"); // with 30000 kg on the scale
    // A second weight of 0 means that only one weighing was taken, and the net is then the
    // distance to the live weight whichever is heavier: 30000 - 12000 = 18000 and 41000 - 30000 =
    // 11000. With both weights present the scale plays no part: 26000 - 12000 = 14000.
    QTest::newRow("first weighing lighter") << 12000 << 0 << "18000";
    QTest::newRow("first weighing heavier") << 41000 << 0 << "11000";
    QTest::newRow("both weighings: the record's net") << 12000 << 26000 << "14000";
}

// The live weight stands still: the net of a record loaded from the yard list
// must be there at once, not only after the next change of the weight.
void TestWeighingWindow::loadedYardRecordShowsTheProvisionalNet()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(QString, net);
    WindowOnInstallation w;
    QVERIFY(w.open(1, false));
    WeighingWindow& window = *w.window;
    DeviceSimulator sim(QStringLiteral("scale-sim"));
    QVERIFY2(sim.start({"--dialect", "1", "--weight", "30000", "--state", w.dir.filePath("scale.state")}),
             "scale-sim did not start");
    WorkstationConfig config;
    config.wTerminal = 1;
    config.terminalType = 1;
    config.comPort = 1;
    config.comPortSetting = 1;
    config.tIntervall = 1;
    config.serialPorts.insert(1, sim.device);
    ScaleLink* link = window.scaleLink();
    link->setConfig(config);
    link->setSystemDatabase(DatabaseFiles::instance().connection(DbRole::System));
    link->setServerName(QStringLiteral("PondraServer-tst-%1").arg(QCoreApplication::applicationPid()));
    link->setIntervalScale(0.1);
    window.start();
    // The weight must have settled before the record is opened. A change arriving later could fill
    // in the net by itself and hide a missing calculation on loading.
    QTRY_COMPARE_WITH_TIMEOUT(window.findChild<QLabel*>("liveWeight")->text(), QString("30000"), 10000);

    QVERIFY(w.context.documents
                ->execute(QStringLiteral("insert into WIE (Nr, KENNZEICHEN, w1datum, w1zeit, w1wert, w2wert) "
                                         "values (8000001, 'K-AB 1', '2024-03-05', '10:15:30', %1, %2)")
                              .arg(first)
                              .arg(second))
                .ok());
    auto* netField = window.findChild<QLineEdit*>("net");
    QCOMPARE(netField->text(), QString("0"));
    QVERIFY(window.openWeighing(8000001));
    // Compared without waiting on purpose: a QTRY macro would let the event loop run and accept a
    // net that appears only later.
    QCOMPARE(netField->text(), net);
    link->stop();
}

// Statements that read a list's layout (the `field` rows of its table).
static int onLayoutStatement(unsigned, void* counter, void* statement, void*)
{
    // For SQLITE_TRACE_STMT, SQLite passes the prepared statement as the third argument, and
    // sqlite3_sql returns its text. A statement counts as a layout read when it mentions
    // "fieldnr", so the counter depends on that column name staying in the layout query.
    const QString sql = QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
    if (sql.contains(QLatin1String("fieldnr"), Qt::CaseInsensitive))
        ++*static_cast<int*>(counter);
    return 0;
}

void TestWeighingWindow::yardListReadsItsLayoutOnceUntilItChanges()
{
    WindowOnInstallation w;
    QVERIFY(w.open());
    WeighingWindow& window = *w.window;
    db::Database& system = *DatabaseFiles::instance().connection(DbRole::System);
    // Without an SQLite handle there is nothing to attach the trace to, so the test is skipped
    // instead of failing.
    if (!system.sqliteHandle())
        QSKIP("counts statements with SQLite's trace hook; a server tells no change of the system database");
    int reads = 0;
    // The trace begins after the window has loaded, so the first layout read is not counted.
    // SQLite keeps the address of reads; the guard is declared after it and removes the trace
    // before the counter goes out of scope.
    sqlite3_trace_v2(system.sqliteHandle(), SQLITE_TRACE_STMT, &onLayoutStatement, &reads);
    auto untrace = qScopeGuard([&system] { sqlite3_trace_v2(system.sqliteHandle(), 0, nullptr, nullptr); });
    const int columns = window.listModel()->columnCount();
    QVERIFY(columns > 1);

    weighFirstByHand(window, "K-AB 1", "30000"); // saved: the list is read again
    window.reloadList();
    window.newWeighing();
    // Saving, reloading and clearing the form refresh the rows but must leave the layout alone, so
    // the counter is still 0.
    QCOMPARE(reads, 0);
    QCOMPARE(window.listModel()->rowCount(), 1);

    // A setup tool on another connection hides a column of the yard list.
    {
        db::Error e;
        // A second connection stands for another program changing the layout. The trace belongs to
        // the window's connection and does not see this statement, and the block closes the
        // connection before the list is reloaded.
        auto other = db::Database::open(DatabaseFiles::instance().path(DbRole::System), QString(), &e);
        QVERIFY2(other, qPrintable(e.description));
        QVERIFY(!other->execute(
            QStringLiteral("update field set colshow = 0 where [table] = 'WIE' and dbfname = 'Sorte'")));
    }
    window.reloadList();
    // The reload notices the change and reads the layout once, which removes the hidden column.
    // The next reload finds nothing changed and leaves the counter at 1.
    QCOMPARE(reads, 1);
    QCOMPARE(window.listModel()->columnCount(), columns - 1);
    window.reloadList();
    QCOMPARE(reads, 1);

    // The self-weighing list has its own layout, and back the yard list's.
    window.showSelfWeighings(true);
    // Each switch between the two lists costs one read, here the second and then the third. The
    // yard list must come back with its column still hidden and its one open weighing.
    QCOMPARE(reads, 2);
    window.showSelfWeighings(false);
    QCOMPARE(reads, 3);
    QCOMPARE(window.listModel()->columnCount(), columns - 1);
    QCOMPARE(window.listModel()->rowCount(), 1);
    window.start(); // the window loads again: the layout as it stands
    QCOMPARE(reads, 4);
    QVERIFY(w.messages.messages().isEmpty());
}

// Supplies main() with a QApplication, which widgets need. The moc include after it is required
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestWeighingWindow)
#include "tst_weighing_window.moc"
