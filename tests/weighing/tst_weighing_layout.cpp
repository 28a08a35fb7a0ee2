// The weighing window at the main window's client size, offscreen on a real
// installation: every number, date, time and caption shows in full in both
// languages, the live weight shows the link state and grows with the window,
// the yard list takes the height the groups leave.
#include "DatabaseFiles.h"
#include "Installation.h"
#include "DisplayRows.h"
#include "RawPty.h"
#include "ScaleLink.h"
#include "Texts.h"
#include "WeighingInstallation.h"
#include "WeighingWindow.h"

#include <QAction>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include <memory>

using namespace pondra;
using namespace pondra::test;

class TestWeighingLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void everyTextShowsInFull_data();
    void everyTextShowsInFull();
    void liveWeightShowsTheLink();
    void yardListTakesTheExtraHeight();
    void weighingRowsStayTogether_data();
    void weighingRowsStayTogether();
    void liveWeightGrowsWithTheWindow_data();
    void liveWeightGrowsWithTheWindow();
    void liveWeightFollowsEveryResize();

private:
    // The caller owns the window. It is already resized and shown on return, but a case that
    // measures must still wait for it to be exposed.
    std::unique_ptr<WeighingWindow> makeWindow(int wTerminal, QSize size);

    // Holds the installation that the windows work on. As a member it lasts for all cases and is
    // removed together with the test object.
    QTemporaryDir m_dir;
};

namespace {

// Names a widget in a failure message by its object name, or by its quoted text if it has none.
QString nameOf(const QWidget* w, const QString& text)
{
    return w->objectName().isEmpty() ? QStringLiteral("\"%1\"").arg(text) : w->objectName();
}

// Each visible line edit and label whose text is wider than the room it has.
QStringList cutTexts(const QWidget* window)
{
    QStringList cut;
    // Records a text when its width in the widget's own font exceeds the room. An exact fit
    // passes.
    auto check = [&cut](const QWidget* w, const QString& text, int room) {
        const int need = QFontMetrics(w->font()).horizontalAdvance(text);
        if (need > room)
            cut << QStringLiteral("%1 \"%2\": needs %3 px, has %4").arg(nameOf(w, text), text).arg(need).arg(room);
    };
    for (const QLineEdit* e : window->findChildren<QLineEdit*>()) {
        if (!e->isVisible() || e->text().isEmpty())
            continue;
        // A line edit without a frame loses no width to it, so the style is asked only when there
        // is one.
        const int frame = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e) : 0;
        const QMargins margins = e->textMargins();
        // The room is what is left for characters. With a contents width of 100, no text margins
        // and a frame of 1 it is 100 - 2 - 4 = 94 pixels.
        check(e, e->text(), e->contentsRect().width() - margins.left() - margins.right() - 2 * frame - 4);
    }
    for (const QLabel* l : window->findChildren<QLabel*>()) {
        // A label with word wrap may break its text over several lines, so comparing one line's
        // width would report false cuts.
        if (!l->isVisible() || l->wordWrap() || l->text().isEmpty())
            continue;
        check(l, l->text(), l->contentsRect().width());
    }
    return cut;
}

// A missing field fails the case, but QVERIFY2 returns from this helper alone and the caller
// carries on. setText also works on read-only fields, so the widest content can be put into each
// of them.
void setField(QWidget* window, const char* name, const QString& text)
{
    auto* e = window->findChild<QLineEdit*>(QLatin1String(name));
    QVERIFY2(e, name);
    e->setText(text);
}

// Gives the first y below the widget, in window coordinates: a field at 100 with height 24 gives
// 124. Plain y() would be relative to the parent.
int bottomOf(const QWidget* w)
{
    return w->mapTo(w->window(), QPoint(0, w->height())).y();
}

int topOf(const QWidget* w)
{
    return w->mapTo(w->window(), QPoint(0, 0)).y();
}

// The height of the live weight's digits as drawn: the tight box of all ten
// (round digits reach a little above the cap height and below the baseline).
int digitHeight(const QLabel* live)
{
    return QFontMetrics(live->font()).tightBoundingRect(QStringLiteral("0123456789")).height();
}

QRect rectIn(const QWidget* w, const QWidget* ancestor)
{
    return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size());
}

} // namespace

void TestWeighingLayout::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The answer is a failure text, empty on success.
    const QString failure = makeTestInstallation(DatabaseFiles::instance(), m_dir.path());
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// Runs after every data row, also a failed one, so that a Dutch row does not leave its language to
// the next case.
void TestWeighingLayout::cleanup()
{
    TextLookup::instance().setUp(1, 0);
}

std::unique_ptr<WeighingWindow> TestWeighingLayout::makeWindow(int wTerminal, QSize size)
{
    DatabaseFiles& files = DatabaseFiles::instance();
    WeighingContext context = weighingContext(files);
    // Overridden before the window is built, because the context is handed over in the
    // constructor.
    context.wTerminal = wTerminal;
    auto window = std::make_unique<WeighingWindow>(context, files);
    window->resize(size);
    window->show();
    return window;
}

void TestWeighingLayout::everyTextShowsInFull_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("wTerminal");
    QTest::addColumn<QSize>("size");
    const QSize small(1024, 738);
    const QSize large(1280, 960);
    QTest::newRow("German, scale, 1024x738") << 1 << 1 << small;
    QTest::newRow("Dutch, scale, 1024x738") << 2 << 1 << small;
    QTest::newRow("German, no scale, 1024x738") << 1 << 0 << small;
    QTest::newRow("Dutch, no scale, 1024x738") << 2 << 0 << small;
    QTest::newRow("German, scale, 1280x960") << 1 << 1 << large;
    QTest::newRow("Dutch, scale, 1280x960") << 2 << 1 << large;
    QTest::newRow("German, scale, 1280x1024") << 1 << 1 << QSize(1280, 1024);
    QTest::newRow("Dutch, scale, 1280x1024") << 2 << 1 << QSize(1280, 1024);
}

void TestWeighingLayout::everyTextShowsInFull()
{
    QFETCH(int, language);
    QFETCH(int, wTerminal);
    QFETCH(QSize, size);
    // Must come before makeWindow, so that the captions are created in the row's language.
    TextLookup::instance().setUp(language, 0);
    auto window = makeWindow(wTerminal, size);
    // Widths mean something only once the window is on screen and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Nothing forces the window beyond the main window's client area.
    QCOMPARE(window->size(), size);

    // The longest content each field takes in daily work.
    setField(window.get(), "number", "8000206");
    setField(window.get(), "weight1", "24380");
    setField(window.get(), "weight2", "999999");
    setField(window.get(), "net", "999999");
    setField(window.get(), "tare", "999999");
    for (const char* n : {"alibi1", "alibi2"})
        setField(window.get(), n, "123456");
    for (const char* n : {"date1", "date2"})
        setField(window.get(), n, "31.12.2026");
    for (const char* n : {"time1", "time2"})
        setField(window.get(), n, "23:59:59");
    setField(window.get(), "source1", "G");
    setField(window.get(), "source2", "H");
    // Takes the longer of the two movement texts in the current language, by number of characters.
    setField(window.get(), "movement", tx(1777).size() > tx(1778).size() ? tx(1777) : tx(1778));
    setField(window.get(), "customerNr", "100001");
    setField(window.get(), "materialNr", "999999");
    setField(window.get(), "documentNr", "999999");
    auto* live = window->findChild<QLabel*>("liveWeight");
    QVERIFY(live);
    live->setText("60000");
    auto* state = window->findChild<QLabel*>("linkState");
    QVERIFY(state);
    // Keeps whichever is longest, the text already shown or one of the three link states, so the
    // label is measured at its worst case.
    for (int text : {5402, 5403, 5404}) {
        if (tx(text).size() > state->text().size())
            state->setText(tx(text));
    }
    // Lets the layout react to the new texts before anything is measured.
    QCoreApplication::processEvents();

    const QStringList cut = cutTexts(window.get());
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String("; "))));

    // Every toolbar command is on the bar itself, not in its overflow menu, and
    // the master-data button shows its caption alone.
    auto* bar = window->findChild<QToolBar*>("toolbar");
    QVERIFY(bar);
    for (QAction* a : bar->actions()) {
        // A hidden command has no place on the bar and is not expected there.
        if (!a->isVisible())
            continue;
        QWidget* button = bar->widgetForAction(a);
        // A button moved to the overflow menu is hidden or lies outside the bar's rectangle;
        // either one fails.
        QVERIFY2(button && button->isVisible() && bar->rect().contains(button->geometry()),
                 qPrintable(QStringLiteral("toolbar command %1 is not on the bar").arg(a->objectName())));
    }
    auto* data = window->findChild<QAction*>("daten");
    QVERIFY(data);
    QCOMPARE(data->text(), tx(1221).trimmed());

    // A picture for the record: the German window with a connected scale.
    if (language == 1 && wTerminal == 1 && size == QSize(1024, 738) && qEnvironmentVariableIsSet("PONDRA_SCREENSHOT")) {
        WorkstationConfig config;
        config.wTerminal = 1;
        // Feeds one scale line through the link, so the picture shows a live weight and not the
        // placeholder set above.
        window->scaleLink()->setConfig(config);
        window->scaleLink()->receive(QStringLiteral("G,24380\r\n"));
        window->scaleLink()->evaluateLine();
        QVERIFY(window->grab().save(qEnvironmentVariable("PONDRA_SCREENSHOT")));
    }
}

void TestWeighingLayout::liveWeightShowsTheLink()
{
    auto window = makeWindow(1, QSize(1024, 738));
    auto* state = window->findChild<QLabel*>("linkState");
    auto* live = window->findChild<QLabel*>("liveWeight");
    QVERIFY(state && live);
    ScaleLink* link = window->scaleLink();
    db::Database* system = DatabaseFiles::instance().connection(DbRole::System);
    link->setSystemDatabase(system);
    link->setIntervalScale(0.01);

    // A terminal on this workstation without a port.
    WorkstationConfig config;
    config.wTerminal = 1;
    link->setConfig(config);
    link->startLink();
    QCOMPARE(state->text(), tx(4748));
    QVERIFY(state->isVisible());
    QVERIFY(live->text().isEmpty());
    link->stop();

    // With a port: waiting until the terminal answers a poll.
    RawPty pty;
    config.comPort = 1;
    config.serialPorts[1] = pty.slave;
    link->setConfig(config);
    link->startLink();
    QVERIFY(QTest::qWaitFor([&] { return link->portReady(); }, 5000));
    QCOMPARE(state->text(), tx(4747));
    QVERIFY(live->text().isEmpty());
    link->receive(QStringLiteral("G,24380\r\n"));
    link->evaluateLine();
    QCOMPARE(state->text(), tx(5402));
    QCOMPARE(live->text(), QString("24380"));
    link->stop();
    QVERIFY(live->text().isEmpty());

    // Live weight through the server, while its heartbeat goes on.
    config.wTerminal = 2;
    config.tIntervall = 60;
    link->setConfig(config);
    link->setServerName(QStringLiteral("PondraServer-tst-%1").arg(QCoreApplication::applicationPid()));
    link->setServerProgram(QStringLiteral("/bin/true"));
    link->startLink();
    QCOMPARE(state->text(), tx(4747));
    QVERIFY(writeDisplayRow(*system, 1, QStringLiteral("7100"), 1, true).ok());
    QVERIFY(writeDisplayRow(*system, 4, encodeServerState({1, TerminalState::Answering, {}}), 1, true).ok());
    link->poll();
    QCOMPARE(state->text(), tx(5404));
    QCOMPARE(live->text(), QString("7100"));
    link->stop();
}

// Both windows are 1024 wide and differ in height alone, so a taller list can come only from the
// extra height.
void TestWeighingLayout::yardListTakesTheExtraHeight()
{
    auto small = makeWindow(1, QSize(1024, 738));
    QVERIFY(QTest::qWaitForWindowExposed(small.get()));
    const int smallList = small->listView()->height();
    auto large = makeWindow(1, QSize(1024, 960));
    QVERIFY(QTest::qWaitForWindowExposed(large.get()));
    const int largeList = large->listView()->height();

    // The groups keep their height; the list gets (nearly) all the rest.
    const int extra = 960 - 738;
    // Three quarters is enough: of 222 extra pixels the list must take at least 222 * 3 / 4 = 166
    // in whole numbers.
    QVERIFY2(largeList - smallList >= extra * 3 / 4,
             qPrintable(QStringLiteral("list %1 -> %2 px for %3 px more window").arg(smallList).arg(largeList).arg(extra)));
    // At the default size it still shows a handful of rows.
    const int row = small->listView()->verticalHeader()->defaultSectionSize();
    // The viewport is measured because the list's full height also includes the header. Rows of 30
    // pixels would need 120 here.
    QVERIFY2(small->listView()->viewport()->height() >= 4 * row,
             qPrintable(QStringLiteral("list viewport %1 px, row %2 px").arg(small->listView()->viewport()->height()).arg(row)));
}

void TestWeighingLayout::weighingRowsStayTogether_data()
{
    QTest::addColumn<int>("wTerminal");
    QTest::newRow("scale") << 1;
    QTest::newRow("no scale") << 0;
}

// Runs at the larger size, where there is spare height that a layout could push between the rows.
void TestWeighingLayout::weighingRowsStayTogether()
{
    QFETCH(int, wTerminal);
    auto window = makeWindow(wTerminal, QSize(1280, 960));
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Number, both weighings, net and movement read as one block: no row is
    // pushed away from the one above it.
    QStringList rows = {"number", "weight1", "weight2", "net", "movement"};
    // The height of one field is the yardstick for the largest gap allowed.
    const int rowHeight = window->findChild<QLineEdit*>("number")->height();
    for (int i = 1; i < rows.size(); ++i) {
        auto* above = window->findChild<QLineEdit*>(rows[i - 1]);
        auto* below = window->findChild<QLineEdit*>(rows[i]);
        QVERIFY(above && below);
        // The distance from the lower edge of one field to the upper edge of the next: 130 - 124
        // gives a gap of 6.
        const int gap = topOf(below) - bottomOf(above);
        // One caption row (the column headers) may sit between them.
        QVERIFY2(gap <= rowHeight,
                 qPrintable(QStringLiteral("%1 px between %2 and %3").arg(gap).arg(rows[i - 1], rows[i])));
    }
}

void TestWeighingLayout::liveWeightGrowsWithTheWindow_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("digits"); // at least, in pixels
    QTest::newRow("German, 1024x738") << 1 << QSize(1024, 738) << 50;
    QTest::newRow("German, 1280x1024") << 1 << QSize(1280, 1024) << 90;
    QTest::newRow("Dutch, 1280x1024") << 2 << QSize(1280, 1024) << 90;
}

void TestWeighingLayout::liveWeightGrowsWithTheWindow()
{
    QFETCH(int, language);
    QFETCH(QSize, size);
    QFETCH(int, digits);
    TextLookup::instance().setUp(language, 0);
    auto window = makeWindow(1, size);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->size(), size);
    auto* live = window->findChild<QLabel*>("liveWeight");
    auto* panel = window->findChild<QWidget*>("liveDisplay");
    QVERIFY(live && panel);

    // The widest weight the scale shows, drawn whole inside the dark panel.
    live->setText("-88888");
    QCoreApplication::processEvents();
    QVERIFY2(digitHeight(live) >= digits,
             qPrintable(QStringLiteral("digits %1 px high").arg(digitHeight(live))));
    const QFontMetrics metrics(live->font());
    QVERIFY2(metrics.horizontalAdvance(live->text()) <= live->contentsRect().width(),
             qPrintable(QStringLiteral("\"-88888\" needs %1 px, has %2")
                            .arg(metrics.horizontalAdvance(live->text()))
                            .arg(live->contentsRect().width())));
    QVERIFY(live->height() >= metrics.height());
    QVERIFY(panel->rect().contains(rectIn(live, panel)));
    auto* unit = window->findChild<QLabel*>("liveUnit");
    QVERIFY(unit && panel->rect().contains(rectIn(unit, panel)));
    QVERIFY(window->rect().contains(rectIn(panel, window.get())));
    auto* weigh = window->findChild<QPushButton*>("weigh");
    QVERIFY(weigh && window->rect().contains(rectIn(weigh, window.get())));
    QVERIFY(QFontMetrics(weigh->font()).horizontalAdvance(weigh->text()) < weigh->width());

    // The groups below it keep their place and the yard list still shows rows.
    auto* material = window->findChild<QLineEdit*>("materialNr");
    QVERIFY(material);
    QVERIFY(bottomOf(window->findChild<QWidget*>("scaleDisplay")) < topOf(material));
    const int row = window->listView()->verticalHeader()->defaultSectionSize();
    QVERIFY2(window->listView()->viewport()->height() >= 4 * row,
             qPrintable(QStringLiteral("list viewport %1 px, row %2 px")
                            .arg(window->listView()->viewport()->height())
                            .arg(row)));

    // Without a current weight the text is empty: nothing moves.
    const QRect shown = rectIn(live, window.get());
    const int px = live->font().pixelSize();
    live->clear();
    QCoreApplication::processEvents();
    QCOMPARE(live->font().pixelSize(), px);
    QCOMPARE(rectIn(live, window.get()), shown);
}

void TestWeighingLayout::liveWeightFollowsEveryResize()
{
    auto window = makeWindow(1, QSize(1024, 738));
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto* live = window->findChild<QLabel*>("liveWeight");
    QVERIFY(live);
    const int small = live->font().pixelSize();
    const int smallDigits = digitHeight(live);

    window->resize(1280, 1024);
    QTRY_COMPARE(window->size(), QSize(1280, 1024));
    QTest::qWait(100); // the layouts settle on the larger fonts
    QVERIFY2(live->font().pixelSize() > small, qPrintable(QString::number(live->font().pixelSize())));

    // Large digits never hold the window at its larger size.
    window->resize(1024, 738);
    QTRY_COMPARE(window->size(), QSize(1024, 738));
    QCOMPARE(live->font().pixelSize(), small);
    QCOMPARE(digitHeight(live), smallDigits);
}

// These cases build widgets, so the generated main() must provide a full QApplication.
QTEST_MAIN(TestWeighingLayout)
#include "tst_weighing_layout.moc"
