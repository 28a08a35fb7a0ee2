// The weighing window at the main window's client size, offscreen on a real
// installation: every number, date, time and caption shows in full in both
// languages, the live weight shows the link state, the yard list takes the
// height the groups leave.
#include "DatabaseFiles.h"
#include "Installation.h"
#include "ScaleLink.h"
#include "Texts.h"
#include "WeighingInstallation.h"
#include "WeighingWindow.h"

#include <QAction>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include <memory>

using namespace pondra;
using namespace pondra::test;

// Builds the real weighing window on a temporary installation and measures it as it is laid out.
// One helper collects texts wider than their widgets, others give vertical positions in window
// coordinates, so fields in different groups can be compared. The language is held by a shared
// TextLookup, so it has to be set before a window is built and is put back after every case. The
// link test feeds a ScaleLink by hand and follows the status label through its states.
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

// Crosses both languages with and without a scale at the smaller size; the larger size is tried
// with a scale only.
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

// Walks one link through its states: no port shows 5403, an answered poll 5402, stopping 5403
// again, and waiting for the server 5404. The order matters, since each step starts from the state
// that the one before left.
void TestWeighingLayout::liveWeightShowsTheLink()
{
    auto window = makeWindow(1, QSize(1024, 738));
    auto* state = window->findChild<QLabel*>("linkState");
    auto* live = window->findChild<QLabel*>("liveWeight");
    QVERIFY(state && live);

    // A terminal on this workstation without a port: not connected.
    WorkstationConfig config;
    config.wTerminal = 1;
    ScaleLink* link = window->scaleLink();
    // The configuration has to be set before startLink, which acts on it.
    link->setConfig(config);
    link->startLink();
    QCOMPARE(state->text(), tx(5403));
    QVERIFY(state->isVisible());

    // The terminal answers a poll.
    link->receive(QStringLiteral("G,24380\r\n"));
    // receive takes the raw characters and evaluateLine reads the line: from "G,24380" the live
    // label gets 24380.
    link->evaluateLine();
    QCOMPARE(state->text(), tx(5402));
    QCOMPARE(live->text(), QString("24380"));

    link->stop();
    QCOMPARE(state->text(), tx(5403));

    // Live weight through the server.
    config.wTerminal = 2;
    config.tIntervall = 60;
    link->setConfig(config);
    // The process number keeps the name unique, so two test runs at once on one machine do not
    // meet on the same server.
    link->setServerName(QStringLiteral("PondraServer-tst-%1").arg(QCoreApplication::applicationPid()));
    // This program ends at once without offering a server, so the link stays in its waiting state
    // for the check.
    link->setServerProgram(QStringLiteral("/bin/true"));
    link->startLink();
    QCOMPARE(state->text(), tx(5404));
    // Stops the link before the window that owns the labels goes away.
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

// These cases build widgets, so the generated main() must provide a full QApplication.
QTEST_MAIN(TestWeighingLayout)
#include "tst_weighing_layout.moc"
