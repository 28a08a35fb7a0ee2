// Layout editor: the grid rules and saving of FormLayout on a real form, and
// the editor window driven with mouse and key events.
#include "DemoData.h"
#include "DesignerFixture.h"
#include "DocumentPrint.h"
#include "FieldFontDialog.h"
#include "FormLayout.h"
#include "LayoutCanvas.h"
#include "LayoutEditorWindow.h"
#include "LayoutPreview.h"
#include "Messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace pondra;
using pondra::test::DesignerInstallation;

namespace {

// The net weight of the standard slip: section 1 (left 1134, top 2900), X 5504, Y 4950.
constexpr int NetSection = 1, NetSort = 27;
// A switched-off line of 10080 twips.
constexpr int LineSort = 90;

// Delivers one left-button mouse event straight to the widget with sendEvent, so its handlers have
// finished when this returns and a test can check the result at once. The position is relative to
// the target; the global one is worked out from it.
void sendMouse(QWidget* target, QEvent::Type type, const QPoint& pos)
{
    const QPointF local(pos);
    // The button state names what is still held after the event: a press and a move report the
    // left button down, a release reports none.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, local, QPointF(target->mapToGlobal(pos)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

// Qt Test runs the private slots in order. A slot ending in _data fills the table for the test of
// the same name, which then runs once per row, with init() before and cleanup() after every row,
// so no row sees another's database changes.
class TestLayout : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void snapping_data();
    void snapping();
    void dropIsRelativeToTheSection_data();
    void dropIsRelativeToTheSection();
    void spinnersAndSteps();
    void undoAndRedo();
    void saveWritesOnlyTheLayoutColumns();
    void saveRefusesAFormChangedMeanwhile();
    void previewShowsUnsavedEdits();

    void treeAndLabels();
    void dragMovesTheFieldOnTheGrid();
    void lineShowsItsColumns();
    void rowSpinnerUpMovesUp();
    void arrowKeysUndoRedo();
    void backAsksWhenChanged_data();
    void backAsksWhenChanged();
    void landscapeFormsGetALandscapeSheet();
    void fontRule_data();
    void fontRule();
    void fontDialog_data();
    void fontDialog();

private:
    // Gives the position of the net weight in this layout's field list, which is what the edit
    // methods take. Look it up again for each loaded layout.
    int net(const FormLayout& layout) const { return layout.indexOf(NetSection, NetSort); }
    // Returns null when the form can't be opened or the window isn't exposed, so callers check the
    // result before using it.
    LayoutEditorWindow* openEditor();
    // The window is built on this installation's forms database, so the installation has to
    // outlive the window.
    std::unique_ptr<DesignerInstallation> m_inst;
    // A guarded pointer: it turns null if the window is deleted elsewhere, so the delete in
    // cleanup() can't hit it twice.
    QPointer<LayoutEditorWindow> m_window;
};

void TestLayout::init()
{
    m_inst = std::make_unique<DesignerInstallation>();
    QVERIFY(m_inst->create());
}

void TestLayout::cleanup()
{
    // Must come before the next init() replaces the installation whose forms database the window
    // was given. Tests that open no window delete a null pointer here, which does nothing.
    delete m_window;
}

// Opens form WS number 1 in a new editor window and waits until it is on screen. The window is
// kept in m_window even when a step fails, so cleanup() deletes it in either case.
LayoutEditorWindow* TestLayout::openEditor()
{
    m_window = new LayoutEditorWindow(*m_inst->forms);
    if (!m_window->open(QStringLiteral("WS"), 1))
        return nullptr;
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window))
        return nullptr;
    return m_window;
}

// The grid step is 144 twips, a tenth of an inch. Values go down to the grid point at or before
// them, and negative ones become 0.
void TestLayout::snapping_data()
{
    QTest::addColumn<int>("twips");
    QTest::addColumn<int>("snapped");
    QTest::newRow("negative") << -10 << 0;
    QTest::newRow("zero") << 0 << 0;
    QTest::newRow("below one step") << 143 << 0;
    QTest::newRow("one step") << 144 << 144;
    // 1000 / 144 is 6 with a remainder, and 6 * 144 = 864; rounding to the nearest point would
    // give 1008.
    QTest::newRow("1000") << 1000 << 864;
    QTest::newRow("70 columns") << 10080 << 10080;
}

void TestLayout::snapping()
{
    QFETCH(int, twips);
    QFETCH(int, snapped);
    QCOMPARE(FormLayout::snap(twips), snapped);
}

// Offsets are added to the section origin to make a page position. Each axis is limited and
// snapped on its own: -10 becomes 0 while 1000 in the same drop becomes 864.
void TestLayout::dropIsRelativeToTheSection_data()
{
    QTest::addColumn<QPoint>("offset"); // from the section origin
    QTest::addColumn<QPoint>("stored");
    QTest::newRow("10 twips left, 1000 down") << QPoint(-10, 1000) << QPoint(0, 864);
    QTest::newRow("1000 right, 5 above") << QPoint(1000, -5) << QPoint(864, 0);
    QTest::newRow("on the grid") << QPoint(1440, 288) << QPoint(1440, 288);
}

void TestLayout::dropIsRelativeToTheSection()
{
    QFETCH(QPoint, offset);
    QFETCH(QPoint, stored);
    FormLayout layout;
    QVERIFY(layout.load(*m_inst->forms, QStringLiteral("WS"), 1).ok());
    const int i = net(layout);
    QVERIFY(i >= 0);
    // The offsets of the table only mean what they say if the section starts here, so the origin
    // is checked before the drop.
    QCOMPARE(layout.sectionOrigin(NetSection), QPoint(1134, 2900));
    // drop() takes a position on the page and returns the one it stored, relative to the section.
    // For the first row that is (1124, 3900) in and (0, 864) out.
    QCOMPARE(layout.drop(i, QPoint(1134, 2900) + offset), stored);
    QCOMPARE(QPoint(layout.field(i).x, layout.field(i).y), stored);
    QVERIFY(layout.isChanged());
}

void TestLayout::spinnersAndSteps()
{
    FormLayout layout;
    QVERIFY(layout.load(*m_inst->forms, QStringLiteral("WS"), 1).ok());
    const int i = net(layout);
    layout.setColumn(i, 5);
    layout.setRow(i, 3);
    // Columns and rows count grid steps from 0: 5 * 144 = 720 and 3 * 144 = 432.
    QCOMPARE(QPoint(layout.field(i).x, layout.field(i).y), QPoint(720, 432));
    // A step starts from the grid point at or before the field, never left of the origin.
    layout.step(i, -6, 1);
    // Column 5 less 6 would be -1 and stops at 0; row 3 plus 1 is 4, so 576.
    QCOMPARE(QPoint(layout.field(i).x, layout.field(i).y), QPoint(0, 576));
    // moveTo() stores the twips as given, without snapping, which puts the field off the grid for
    // the next step.
    layout.moveTo(i, 150, 300);
    layout.step(i, 1, 0);
    // 150 lies in column 1, so one step right gives 2 * 144 = 288. The axis with a step of 0 keeps
    // its 300 and is not pulled to the grid.
    QCOMPARE(QPoint(layout.field(i).x, layout.field(i).y), QPoint(288, 300));
    const int line = layout.indexOf(NetSection, LineSort);
    QCOMPARE(gridOf(layout.field(line).fx), 70);
    layout.setLineColumns(line, 12);
    // A line's length counts in the same steps: 12 * 144 = 1728.
    QCOMPARE(layout.field(line).fx, 1728);
}

// undo() and redo() return the index of the field they changed, so a caller knows what to refresh,
// and undo() returns -1 when there is nothing left.
void TestLayout::undoAndRedo()
{
    FormLayout layout;
    QVERIFY(layout.load(*m_inst->forms, QStringLiteral("WS"), 1).ok());
    const int i = net(layout);
    const int line = layout.indexOf(NetSection, LineSort);
    QVERIFY(!layout.canUndo() && !layout.canRedo());
    QCOMPARE(layout.undo(), -1);

    // Two edits on two different fields, so the returned indexes show that undo runs from the
    // newest edit to the oldest.
    layout.moveTo(i, 144, 288);
    layout.toggleNoPrint(line);
    QCOMPARE(layout.undo(), line);
    QVERIFY(layout.field(line).noPrint); // the line was off in the standard form
    QCOMPARE(layout.undo(), i);
    // The original position is off the grid and has to come back to the twip, so undo restores
    // stored values and doesn't snap them.
    QCOMPARE(QPoint(layout.field(i).x, layout.field(i).y), QPoint(5504, 4950));
    QVERIFY(!layout.canUndo());
    QCOMPARE(layout.redo(), i);
    QCOMPARE(layout.field(i).x, 144);
    // A new edit after an undo drops what was undone.
    layout.setColumn(i, 2);
    QVERIFY(!layout.canRedo());
    // The undone toggle was dropped by the new edit and not applied on the way: the line is still
    // switched off.
    QCOMPARE(layout.field(line).noPrint, true);
    // Only the column edit is taken back, from 288 to 144. The move that was redone before it
    // stays in force.
    QCOMPARE(layout.undo(), i);
    QCOMPARE(layout.field(i).x, 144);
}

void TestLayout::saveWritesOnlyTheLayoutColumns()
{
    // A field outside sections 0 to 5 is never touched.
    QVERIFY(!m_inst->forms->execute(
        QStringLiteral("insert into formularfelder (type, nr, sektion, Sort, X, FName) "
                       "values ('WS', 1, 6, 1, 77, 'TEXT;')")));
    // The order by section and Sort makes row r of the result match field r of the layout, which
    // the comparisons below rely on. It also puts the row of section 6 last.
    const QString all =
        QStringLiteral("select * from formularfelder where type = 'WS' and nr = 1 order by sektion, Sort");
    const QList<QVariantList> before = m_inst->rows(all);

    FormLayout layout;
    QVERIFY(layout.load(*m_inst->forms, QStringLiteral("WS"), 1).ok());
    // One less than the table holds, because the row of section 6 isn't loaded.
    QCOMPARE(layout.fieldCount(), before.size() - 1);
    const int i = net(layout);
    const int line = layout.indexOf(NetSection, LineSort);
    // Lands on (864, 288): 1000 goes down to 6 steps and 300 to 2.
    layout.drop(i, QPoint(1134 + 1000, 2900 + 300));
    layout.setFont(i, QStringLiteral("Liberation Mono"), 14, false, true, 12);
    layout.toggleNoPrint(line);
    layout.setLineColumns(line, 20);
    QCOMPARE(m_inst->rows(all), before); // nothing written before saving

    QVERIFY(layout.save(*m_inst->forms).ok());
    QVERIFY(!layout.isChanged());
    const QList<QVariantList> after = m_inst->rows(all);
    QCOMPARE(after.size(), before.size());
    // Positions within the "select *" result that save() may write. Every other column has to come
    // back from the database exactly as it was.
    const QList<int> written = {FieldColumn::NoPrint,  FieldColumn::X,        FieldColumn::Y,
                                FieldColumn::FontName, FieldColumn::FontSize, FieldColumn::Bold,
                                FieldColumn::Italic,   FieldColumn::Color,    FieldColumn::Fx};
    for (int r = 0; r < after.size(); ++r) {
        // False only for the row of section 6, whose columns are then all compared, including
        // those a save may write.
        const bool inLayout = r < layout.fieldCount();
        for (int c = 0; c < after[r].size(); ++c) {
            if (inLayout && written.contains(c)) {
                continue;
            }
            QVERIFY2(after[r][c] == before[r][c],
                     qPrintable(QStringLiteral("row %1 column %2").arg(r).arg(c)));
        }
    }
    // The layout index serves as the row number here, thanks to the ordering of the query.
    const QVariantList& netRow = after[i];
    QCOMPARE(netRow[FieldColumn::X].toInt(), 864);
    QCOMPARE(netRow[FieldColumn::Y].toInt(), 288);
    QCOMPARE(netRow[FieldColumn::FontName].toString(), QStringLiteral("Liberation Mono"));
    QCOMPARE(netRow[FieldColumn::FontSize].toDouble(), 14.0);
    QCOMPARE(netRow[FieldColumn::Bold].toBool(), false);
    QCOMPARE(netRow[FieldColumn::Italic].toBool(), true);
    QCOMPARE(netRow[FieldColumn::Color].toInt(), 12);
    QCOMPARE(after[line][FieldColumn::NoPrint].toBool(), false);
    // 20 columns of 144 twips.
    QCOMPARE(after[line][FieldColumn::Fx].toInt(), 2880);
    QCOMPARE(after.last()[FieldColumn::X].toInt(), 77);
}

// Takes away the row of another field after loading. The save has to fail as a whole, so the moved
// net weight isn't written either, and the layout stays marked as changed so that the edit isn't
// lost.
void TestLayout::saveRefusesAFormChangedMeanwhile()
{
    FormLayout layout;
    QVERIFY(layout.load(*m_inst->forms, QStringLiteral("WS"), 1).ok());
    layout.moveTo(net(layout), 0, 0);
    QVERIFY(!m_inst->forms->execute(
        QStringLiteral("delete * from formularfelder where nr = 1 and sektion = 0 and Sort = 1")));
    QVERIFY(!layout.save(*m_inst->forms).ok());
    QVERIFY(layout.isChanged());
    // count() returns the number the query selects, here X itself and not a number of rows.
    QCOMPARE(m_inst->count("select X from formularfelder where nr = 1 and sektion = 1 and Sort = 27"), 5504);
}

// Renders the same weighing three times: as saved, with edits held only in memory, and after
// undoing them. The first and last images must be equal, the middle one different.
void TestLayout::previewShowsUnsavedEdits()
{
    db::Error e;
    auto master = db::Database::open(m_inst->dir.filePath("PondraSta.db"), {}, &e);
    auto documents = db::Database::open(m_inst->dir.filePath("PondraBel.db"), {}, &e);
    QVERIFY(master && documents);
    // With no weighings yet the answer is 0, so this has to run before the demo data is filled in.
    QCOMPARE(LayoutPreview::latestWeighing(*documents), 0);
    QVERIFY(fillDemoData(*master, *documents, {}).ok());
    const qint32 weighing = LayoutPreview::latestWeighing(*documents);
    QVERIFY(weighing > 0);
    auto rs = documents->openRecordset(QStringLiteral("select Gewicht from WIE where Nr = ?"), {weighing},
                                       db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof() && rs->value(0).toInt() > 0); // a completed one

    PrintSources sources;
    // The sources hold plain pointers; the databases stay owned by this test and must live as long
    // as the rendering.
    sources.master = master.get();
    sources.documents = documents.get();
    sources.forms = m_inst->forms.get();
    FormLayout layout;
    QVERIFY(layout.load(*m_inst->forms, QStringLiteral("WS"), 1).ok());
    LayoutPreview preview;
    QString error;
    const QImage before = preview.render(layout, *m_inst->forms, sources, weighing, 0.5, &error);
    QVERIFY2(!before.isNull(), qPrintable(error));

    // The net weight moved and the slip's title switched off: the page changes, the database does not.
    layout.moveTo(net(layout), 0, 0);
    layout.toggleNoPrint(layout.indexOf(1, 2));
    const QImage after = preview.render(layout, *m_inst->forms, sources, weighing, 0.5, &error);
    QVERIFY2(!after.isNull(), qPrintable(error));
    // The same page size first, so that the difference checked next comes from the content.
    QCOMPARE(after.size(), before.size());
    QVERIFY(after != before);
    QCOMPARE(m_inst->count("select X from formularfelder where nr = 1 and sektion = 1 and Sort = 27"), 5504);
    // Undone, the page is the saved form's again.
    layout.undo();
    layout.undo();
    QCOMPARE(preview.render(layout, *m_inst->forms, sources, weighing, 0.5, &error), before);
}

// Checks the tree against the standard slip, then the labels on the canvas, and last that choosing
// a node in the tree reaches the canvas and the input fields.
void TestLayout::treeAndLabels()
{
    LayoutEditorWindow* w = openEditor();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), tx(1938) + " : " + tx(1079) + " 1");
    QTreeWidgetItem* root = w->tree()->topLevelItem(0);
    QCOMPARE(root->text(0), tx(1448));
    QVERIFY(root->font(0).bold());
    // The standard slip shows sections 0, 1, 2 and 4.
    QStringList sections;
    for (int k = 0; k < root->childCount(); ++k)
        sections << root->child(k)->text(0);
    // Sections 3 and 5 get no node, so a node's place under the root isn't its section number in
    // general; section 4 is child 3.
    QCOMPARE(sections, QStringList({tx(2012) + " 0", tx(2012) + " 1", tx(2012) + " 2", tx(2012) + " 4"}));

    const FormLayout& layout = w->layout();
    const int line = layout.indexOf(NetSection, LineSort);
    const int free = layout.indexOf(1, 26); // "1422;3127": a free label
    QTreeWidgetItem* section1 = root->child(1);
    QTreeWidgetItem* lineItem = nullptr;
    QTreeWidgetItem* freeItem = nullptr;
    for (int k = 0; k < section1->childCount(); ++k) {
        // Each field node carries its index in the layout under this role, which links the tree to
        // the layout and the labels.
        const int i = section1->child(k)->data(0, Qt::UserRole + 1).toInt();
        // Keeps an earlier match when the current node isn't the one looked for, so the order of
        // the nodes doesn't matter.
        lineItem = i == line ? section1->child(k) : lineItem;
        freeItem = i == free ? section1->child(k) : freeItem;
    }
    QVERIFY(lineItem && freeItem);
    QCOMPARE(lineItem->foreground(0).color(), QColor(Qt::blue));
    QVERIFY(lineItem->icon(0).isNull());
    QVERIFY(!freeItem->icon(0).isNull());
    QCOMPARE(freeItem->text(0), tx(1422) + ": " + tx(3127));

    // Labels: "*" for a free label, two blanks behind, none visible for a switched-off field.
    LayoutCanvas* canvas = w->canvas();
    QCOMPARE(canvas->label(free)->text(), "* " + tx(3127) + "  ");
    QVERIFY(!canvas->label(line)->isVisible());
    // One pixel is 15 twips (1440 / 96) and the division drops the rest: x is 1134 / 15 = 75, y is
    // 7850 / 15 = 523.
    QCOMPARE(canvas->label(free)->pos(), QPoint((1134 + 0) / 15, (2900 + 4950) / 15));
    QCOMPARE(canvas->label(free)->objectName(), QStringLiteral("field_1_26"));
    QCOMPARE(canvas->label(free)->property("tag").toString(), QStringLiteral("S,1,26"));

    // Choosing a tree node selects its label.
    w->tree()->setCurrentItem(freeItem);
    QCOMPARE(canvas->selected(), free);
    QCOMPARE(canvas->label(free)->palette().color(QPalette::Window), QColor(0xFF, 0xE0, 0xC0));
    QCOMPARE(canvas->label(net(layout))->palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(w->findChild<QLineEdit*>("xPos")->text(), QStringLiteral("0"));
    // The spinner shows the grid row the field lies in, 4950 / 144 = 34, although the field is 54
    // twips below that grid line.
    QCOMPARE(w->findChild<QSpinBox*>("row")->value(), 4950 / 144);
}

// Drags by sending press, move and release to the label itself. Only the release may change the
// layout, and the label, the input fields and the stored position must agree afterwards.
void TestLayout::dragMovesTheFieldOnTheGrid()
{
    LayoutEditorWindow* w = openEditor();
    QVERIFY(w);
    const int i = net(w->layout());
    QLabel* label = w->canvas()->label(i);
    const QPoint start = label->pos();
    QCOMPARE(start, QPoint((1134 + 5504) / 15, (2900 + 4950) / 15));

    // 100 pixels right and 50 down: 1500 and 750 twips, then down to the grid.
    const QPoint grab(5, 5);
    sendMouse(label, QEvent::MouseButtonPress, grab);
    QVERIFY(w->canvas()->ghost()->isVisible());
    QCOMPARE(w->canvas()->selected(), i);
    sendMouse(label, QEvent::MouseMove, grab + QPoint(40, 20));
    QCOMPARE(w->canvas()->ghost()->pos(), start + QPoint(40, 20));
    QCOMPARE(label->pos(), start); // only the ghost moves while dragging
    sendMouse(label, QEvent::MouseButtonRelease, grab + QPoint(100, 50));
    QVERIFY(!w->canvas()->ghost()->isVisible());

    // The new position comes from whole pixels: (442 + 100) * 15 - 1134 = 6996, which snaps to 48
    // * 144 = 6912. For y it is (523 + 50) * 15 - 2900 = 5695, snapped to 5616.
    const int x = FormLayout::snap((start.x() + 100) * 15 - 1134);
    const int y = FormLayout::snap((start.y() + 50) * 15 - 2900);
    QCOMPARE(QPoint(x, y), QPoint(6912, 5616));
    QCOMPARE(QPoint(w->layout().field(i).x, w->layout().field(i).y), QPoint(x, y));
    // After the drop the label sits at the snapped position and not under the mouse: x is 8046 /
    // 15 = 536, where the drag ended at 542.
    QCOMPARE(label->pos(), QPoint((1134 + x) / 15, (2900 + y) / 15));
    QCOMPARE(w->findChild<QLineEdit*>("xPos")->text(), QString::number(x));
    QCOMPARE(w->findChild<QSpinBox*>("column")->value(), x / 144);
    QVERIFY(w->layout().isChanged());

    // A click without moving selects and changes nothing.
    const int sort28 = w->layout().indexOf(1, 28);
    // A copy, since the layout's own field would show any change made by the click.
    const FormField before = w->layout().field(sort28);
    sendMouse(w->canvas()->label(sort28), QEvent::MouseButtonPress, grab);
    sendMouse(w->canvas()->label(sort28), QEvent::MouseButtonRelease, grab);
    QCOMPARE(w->canvas()->selected(), sort28);
    QCOMPARE(w->layout().field(sort28).x, before.x);
}

void TestLayout::lineShowsItsColumns()
{
    LayoutEditorWindow* w = openEditor();
    QVERIFY(w);
    const int line = w->layout().indexOf(NetSection, LineSort);
    QCOMPARE(w->layout().field(line).fx, 10080);
    w->selectField(line);
    auto* columns = w->findChild<QSpinBox*>("columns");
    // 10080 / 144 = 70 columns.
    QCOMPARE(columns->value(), 70);
    QVERIFY(columns->isVisible());
    QCOMPARE(w->findChild<QLineEdit*>("length")->text(), QStringLiteral("10080"));
    QVERIFY(!w->findChild<QLineEdit*>("fontName")->isVisible()); // a line has no font
    columns->setValue(71);
    // Changing the spinner writes to the layout at once: 71 * 144 = 10224.
    QCOMPARE(w->layout().field(line).fx, 10224);

    // A text field offers the font, not the line's length.
    w->selectField(net(w->layout()));
    QVERIFY(!columns->isVisible());
    QVERIFY(w->findChild<QLineEdit*>("fontName")->isVisible());
    QCOMPARE(w->findChild<QLineEdit*>("fontName")->text(), QStringLiteral("Courier New"));
}

// Rows count downwards, so the row spinner runs against its value: stepping up takes 1 off and
// moves the field towards the top of the page.
void TestLayout::rowSpinnerUpMovesUp()
{
    LayoutEditorWindow* w = openEditor();
    QVERIFY(w);
    const int i = net(w->layout());
    w->selectField(i);
    auto* row = w->findChild<QSpinBox*>("row");
    const int start = row->value();
    row->stepUp();
    QCOMPARE(row->value(), start - 1);
    // From row 34 to 33, so y becomes 4752; the 54 twips beyond the grid line are gone.
    QCOMPARE(w->layout().field(i).y, (start - 1) * 144);
    w->findChild<QSpinBox*>("column")->stepUp();
    // The column spinner runs the usual way: 5504 lies in column 38, and one step up gives 39 *
    // 144 = 5616.
    QCOMPARE(w->layout().field(i).x, (5504 / 144 + 1) * 144);
}

void TestLayout::arrowKeysUndoRedo()
{
    LayoutEditorWindow* w = openEditor();
    QVERIFY(w);
    w->activateWindow();
    // Activation is left to the window system and takes time; without the wait the canvas might
    // not have the keyboard focus yet.
    QVERIFY(QTest::qWaitForWindowActive(w));
    const int i = net(w->layout());
    w->selectField(i);
    w->canvas()->setFocus();
    QTest::keyClick(w->canvas(), Qt::Key_Right);
    QTest::keyClick(w->canvas(), Qt::Key_Down);
    // Each key moves one axis to the next grid point.
    QCOMPARE(QPoint(w->layout().field(i).x, w->layout().field(i).y), QPoint(5472 + 144, 4896 + 144));
    QTest::keyClick(w->canvas(), Qt::Key_Z, Qt::ControlModifier);
    // Each key press is an undo step of its own, so the first undo takes back the move down and
    // leaves the move right.
    QCOMPARE(w->layout().field(i).y, 4950);
    QCOMPARE(w->layout().field(i).x, 5616);
    QTest::keyClick(w->canvas(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w->layout().field(i).x, 5504);
    // Undo has to move the label too, not just the stored position.
    QCOMPARE(w->canvas()->label(i)->pos(), QPoint((1134 + 5504) / 15, (2900 + 4950) / 15));
    QTest::keyClick(w->canvas(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(w->layout().field(i).x, 5616);
}

// The answer travels as an int and is cast back in the test. In the unchanged row a Yes is waiting
// as well, so a question asked by mistake would show up in the message count.
void TestLayout::backAsksWhenChanged_data()
{
    QTest::addColumn<bool>("toggle");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("saved");
    QTest::newRow("unchanged") << false << int(MsgAnswer::Yes) << false;
    QTest::newRow("switched off, yes") << true << int(MsgAnswer::Yes) << true;
    QTest::newRow("switched off, no") << true << int(MsgAnswer::No) << false;
}

void TestLayout::backAsksWhenChanged()
{
    QFETCH(bool, toggle);
    QFETCH(int, answer);
    QFETCH(bool, saved);
    // Set up with its answer before the window opens, so that it is ready for whatever back()
    // asks.
    MessageRecorder messages;
    messages.queueAnswer(MsgAnswer(answer));
    LayoutEditorWindow* w = openEditor();
    QVERIFY(w);
    const int i = net(w->layout());
    w->selectField(i);
    if (toggle) {
        QTest::mouseClick(w->findChild<QCheckBox*>("noPrint"), Qt::LeftButton);
        QVERIFY(w->layout().field(i).noPrint);
        QVERIFY(!w->canvas()->label(i)->isVisible());
    }
    QSignalSpy closed(w, &LayoutEditorWindow::closed);
    w->back();
    // The window reports closing once, whether it asked or not and whichever answer it got.
    QCOMPARE(closed.size(), 1);
    QCOMPARE(messages.messages().size(), toggle ? 1 : 0);
    if (toggle) {
        QCOMPARE(messages.messages().first().text, tx(1004));
        QCOMPARE(messages.messages().first().title, tx(1002));
        QCOMPARE(messages.messages().first().buttons, MsgButtons::YesNo);
    }
    // The net weight prints in the standard form, so a value other than 0 in the database can only
    // come from a save.
    QCOMPARE(m_inst->count("select noprint from formularfelder where nr = 1 and sektion = 1 and Sort = 27") !=
                 0,
             saved);
}

void TestLayout::landscapeFormsGetALandscapeSheet()
{
    // Changed before the editor opens, since the window takes the orientation from the form it
    // loads.
    QVERIFY(!m_inst->forms->execute(QStringLiteral("update formulare set Orientation = 2 where Nr = 1")));
    LayoutEditorWindow* w = openEditor();
    QVERIFY(w);
    // The long side becomes the width: 16834 / 15 = 1122 pixels by 11904 / 15 = 793.
    QCOMPARE(w->canvas()->size(), QSize(16834 / 15, 11904 / 15));
}

// What the font dialog's OK stores: only what differs from what it showed.
// "shown" is what a dialog displays where the machine substitutes the face
// or rounds the size.
void TestLayout::fontRule_data()
{
    QTest::addColumn<QString>("shownFace");
    QTest::addColumn<double>("shownSize");
    QTest::addColumn<QString>("face");
    QTest::addColumn<double>("size");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<int>("color");
    QTest::addColumn<QString>("storedFace");
    QTest::addColumn<double>("storedSize");
    QTest::addColumn<int>("storedColor");
    // The face shown is a substitute for the stored one. Since the choice equals what was shown,
    // "Courier New" stays.
    QTest::newRow("unchanged, face substituted") << "Liberation Mono" << 10.25 << "Liberation Mono" << 10.25
                                                 << false << 1000 << "Courier New" << 10.25 << 1000;
    // 10.25 was shown as 10.3 and left alone, so the exact size is kept.
    QTest::newRow("size rounded by the dialog")
        << "Courier New" << 10.3 << "Courier New" << 10.3 << false << 1000 << "Courier New" << 10.25 << 1000;
    QTest::newRow("size only") << "Liberation Mono" << 10.3 << "Liberation Mono" << 12.0 << false << 1000
                               << "Courier New" << 12.0 << 1000;
    QTest::newRow("colour only") << "Liberation Mono" << 10.3 << "Liberation Mono" << 10.3 << false << 12
                                 << "Courier New" << 10.25 << 12;
    // Face and italic differ from what was shown and are stored; the size doesn't, so 10.25 stays.
    QTest::newRow("another face") << "Liberation Mono" << 10.3 << "DejaVu Sans" << 10.3 << true << 1000
                                  << "DejaVu Sans" << 10.25 << 1000;
}

void TestLayout::fontRule()
{
    QFETCH(QString, shownFace);
    QFETCH(double, shownSize);
    QFETCH(QString, face);
    QFETCH(double, size);
    QFETCH(bool, italic);
    QFETCH(int, color);
    QFETCH(QString, storedFace);
    QFETCH(double, storedSize);
    QFETCH(int, storedColor);
    FormField stored;
    stored.fontName = QStringLiteral("Courier New");
    stored.fontSize = 10.25;
    stored.bold = true;
    stored.color = 1000; // an RGB value of an older dialog, outside the palette
    const FontChoice shown{shownFace, shownSize, true, false, 1000};
    // Takes the stored field, what the dialog showed and what was chosen. A comparison of the
    // choice with the stored field alone would take a substituted face or a rounded size for a
    // change.
    const FormField after = fontChosen(stored, shown, {face, size, true, italic, color});
    QCOMPARE(after.fontName, storedFace);
    QCOMPARE(after.fontSize, storedSize);
    QVERIFY(after.bold);
    QCOMPARE(after.italic, italic);
    QCOMPARE(after.color, storedColor);
}

// The dialog opened from "Schrift ändern" on a "Courier New" 10 bold field,
// which this machine lacks; OK or cancel after the row's change.
void TestLayout::fontDialog_data()
{
    // "change" names what is altered in the open dialog; size and color are what the field must
    // hold afterwards. On cancel the dialog is set to 14 and the field still has 10.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("size");
    QTest::addColumn<int>("color");
    QTest::newRow("OK unchanged") << "" << true << 10.0 << 4;
    QTest::newRow("size only") << "size" << true << 14.0 << 4;
    QTest::newRow("colour only") << "colour" << true << 10.0 << 12;
    QTest::newRow("cancel") << "size" << false << 10.0 << 4;
}

void TestLayout::fontDialog()
{
    QFETCH(QString, change);
    QFETCH(bool, ok);
    QFETCH(double, size);
    QFETCH(int, color);
    // Written before the editor opens, because the layout is read from the database at that point.
    QVERIFY(m_inst->forms
                ->execute(QStringLiteral("update formularfelder set FontName = 'Courier New', FontSize = 10, "
                                         "Bold = -1, Italic = 0, Color = 4 where type = 'WS' and nr = 1 and "
                                         "sektion = ? and Sort = ?"),
                          {NetSection, NetSort})
                .ok());
    LayoutEditorWindow* w = openEditor();
    QVERIFY(w);
    const int i = net(w->layout());
    w->selectField(i);
    QVERIFY(w->findChild<QPushButton*>("fontButton")->isVisible());

    // What the dialog showed when it came up; the dialog is always closed so
    // that a fault cannot hang the test.
    bool seen = false;
    FontChoice preset;
    QString missingNote;
    // The click further down returns only once the modal dialog is closed, so nothing after it
    // could operate the dialog. This timer fires inside the dialog's own event loop and does the
    // work there.
    QTimer poll; // waits for the modal dialog to be up
    poll.setInterval(10);
    // The lambda uses this function's locals by reference, which holds because the timer is a
    // local too and is stopped before the checks.
    QObject::connect(&poll, &QTimer::timeout, w, [&] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!modal)
            return;
        // Stopped before touching the dialog, so that events handled meanwhile can't run this a
        // second time.
        poll.stop();
        auto* dialog = qobject_cast<FieldFontDialog*>(modal);
        // Some other dialog came up: close it so the click returns, and leave "seen" false so the
        // test fails below.
        if (!dialog) {
            modal->accept();
            return;
        }
        seen = true;
        // Read before any change is made, as this is what the dialog was preset with.
        preset = dialog->chosen();
        missingNote = dialog->findChild<QLabel*>("fontMissing")->text();
        auto* colour = dialog->findChild<QComboBox*>("fontColor");
        if (change == QLatin1String("size"))
            dialog->findChild<QDoubleSpinBox*>("fontSize")->setValue(14);
        // Looks the colour up by the value attached to the entry, so its place in the list and its
        // text don't matter.
        if (change == QLatin1String("colour"))
            colour->setCurrentIndex(colour->findData(12));
        if (ok)
            dialog->findChild<QPushButton*>("fontOk")->click();
        else
            dialog->reject();
    });
    poll.start();
    QTest::mouseClick(w->findChild<QPushButton*>("fontButton"), Qt::LeftButton);
    // If no dialog came up the timer is still running and would act on a later one.
    poll.stop();
    const FormField& f = w->layout().field(i);
    // The stored face stays in all rows, even where the machine draws the text with a substitute.
    QCOMPARE(f.fontName, QStringLiteral("Courier New"));
    QCOMPARE(f.fontSize, size);
    QVERIFY(f.bold);
    QVERIFY(!f.italic);
    QCOMPARE(f.color, color);

    // Preset from the field, the face by its stored name.
    QVERIFY(seen);
    QCOMPARE(preset.face, QStringLiteral("Courier New"));
    QCOMPARE(preset.size, 10.0);
    QVERIFY(preset.bold && !preset.italic);
    QCOMPARE(preset.color, 4);
    // The expected note depends on the machine: empty where the face is installed, otherwise the
    // message with the name of the face put in.
    const bool installed = QFontDatabase::families().contains(QStringLiteral("Courier New"));
    QCOMPARE(missingNote, installed ? QString() : tx(5714).arg(QStringLiteral("Courier New")));
}

// Supplies main() with a QApplication, which the widgets need. The generated moc code is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
