// End to end, offscreen: a customer created in the navigator, a vehicle added
// on its tab, the customer found by quick search, and both picked in the
// weighing window's selection dialog; records made through "new" in that
// dialog handed back into the weighing window.
#include "DatabaseFiles.h"
#include "MainWindow.h"
#include "MasterDataFixture.h"
#include "Messages.h"
#include "NavigatorListModel.h"
#include "GroupedListModel.h"
#include "GroupByBox.h"
#include "ListPrint.h"
#include "ListPrintPreview.h"
#include "NavIcons.h"
#include "NavigatorWindow.h"
#include "TelephoneEditorWindow.h"
#include "QuickSearch.h"
#include "RecordEditor.h"
#include "RecordEditorWindow.h"
#include "SelectionDialog.h"
#include "Session.h"
#include "WeighingStation.h"
#include "WeighingWindow.h"

#include <QAction>
#include <QLabel>
#include <QMimeData>
#include <QPdfWriter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTabBar>
#include <QTableView>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

using namespace pondra;
using pondra::test::MasterDataFixture;

// Drives the navigator, the record and telephone editors, the weighing window and the main window
// on the shared DatabaseFiles::instance(), then checks their models, forms and stored rows.
// initTestCase fills the databases once and grants all rights. What a test writes stays for the
// later ones unless it cleans up, so totals are read with select count(*) instead of being fixed
// numbers. Modal dialogs block their caller, so a zero timer that answers them is armed before the
// call that opens them. MessageRecorder collects message boxes and gives back queued answers.
class TestMasterDataE2E : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void treeIcons();
    void newFromSelectedRow();
    void registerAssignmentShowsProgress();
    void listGroupedByField();
    void groupByBox();
    void listPrintPreview();
    void customerAndVehicleToWeighing();
    void newRecordHandedBackToTheWeighingWindow_data();
    void newRecordHandedBackToTheWeighingWindow();
    void searchBoxF12ShowsEveryRecord_data();
    void searchBoxF12ShowsEveryRecord();
    void searchStaysAppliedAfterADelete();
    void settingsEntries();
    void bitListTicks();
    void telephoneEditorHandsBackToTheNavigator_data();
    void telephoneEditorHandsBackToTheNavigator();
    void weighingListsReadAgainFromTheWeighingWindow_data();
    void weighingListsReadAgainFromTheWeighingWindow();

private:
    static RecordEditorWindow* editorOf(const NavigatorWindow& navigator);
    static bool fill(RecordEditorWindow* window, const QString& dbfName, const QString& value);
    static void pick(const QString& search, const QString& expectedFirst);
    static void askForNew();
    static RecordEditorWindow* openEditor();
    MasterDataFixture m_fixture;
};

void TestMasterDataE2E::initTestCase()
{
    QString error;
    // The fixture sets up the global instance and not a private one, because the windows under
    // test and the checks both work on DatabaseFiles::instance().
    QVERIFY2(m_fixture.setUp(DatabaseFiles::instance(), &error), qPrintable(error));
    const QString added = MasterDataFixture::addMasterData(*DatabaseFiles::instance().connection(DbRole::MasterData));
    QVERIFY2(added.isEmpty(), qPrintable(added));
    // Session is shared by the whole process, so this grant holds for the tests that follow.
    Session::instance().rights.allRights = true;
}

void TestMasterDataE2E::cleanupTestCase()
{
    // The text lookup has to let go of the database files before closeAll() closes their
    // connections; in the other order it would still refer to closed files.
    TextLookup::instance().setDatabaseFiles(nullptr);
    DatabaseFiles::instance().closeAll();
}

// lastEditor() gives an object whose parent is the editor window, hence the step up. The result is
// null when no editor is open or the parent is of another type. Callers wait for lastEditor() to
// become null to know that the editor has gone.
RecordEditorWindow* TestMasterDataE2E::editorOf(const NavigatorWindow& navigator)
{
    return navigator.lastEditor() ? qobject_cast<RecordEditorWindow*>(navigator.lastEditor()->parent()) : nullptr;
}

// Finds the first field with this database name, ignoring case, and sets its text as if the user
// had gone there. It returns false both when the editor has no such field and when the field's
// control is not a line edit, for example a tick list.
bool TestMasterDataE2E::fill(RecordEditorWindow* window, const QString& dbfName, const QString& value)
{
    for (int i = 0; i < window->editor().itemCount(); ++i) {
        if (window->editor().item(i).row.dbfName.compare(dbfName, Qt::CaseInsensitive) != 0)
            continue;
        auto* edit = qobject_cast<QLineEdit*>(window->control(i));
        if (!edit)
            return false;
        // The focus moves into the field first, so filling the next field takes it away again, as
        // it does when a user tabs through the form.
        edit->setFocus();
        edit->setText(value);
        return true;
    }
    return false;
}

// Answers the next selection dialog: searches, checks the first row, takes it.
void TestMasterDataE2E::pick(const QString& search, const QString& expectedFirst)
{
    // The timer fires inside the dialog's own event loop, after the caller has opened it, so
    // pick() must run before the call that shows the dialog. The strings are captured by value
    // because pick() has returned by then.
    QTimer::singleShot(0, qApp, [search, expectedFirst] {
        auto* dialog = qobject_cast<SelectionDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->setSearchDelay(10);
        QTRY_VERIFY(dialog->model()->isBound());
        QTest::keyClicks(dialog->searchBox(), search);
        // Starts the search at once instead of waiting for the typing delay.
        dialog->runSearch();
        QTRY_VERIFY(dialog->model()->rowCount() > 0);
        QStringList cells;
        // The cells are joined with "|", so the expected text may stand in whichever column the
        // dialog shows it.
        for (const QVariant& v : dialog->model()->rowValues(0))
            cells.append(v.toString());
        const QString first = cells.join(QLatin1Char('|'));
        QVERIFY2(first.contains(expectedFirst), qPrintable(first));
        dialog->view()->selectRow(0);
        // Return on the selected row accepts the dialog. That ends its event loop and lets the
        // blocked caller go on with the chosen record.
        QTest::keyClick(dialog->view(), Qt::Key_Return);
    });
}

// Every table node shows an icon, also on a desktop without icon theme,
// and every image key of the delivered catalogue has one of its own.
void TestMasterDataE2E::treeIcons()
{
    NavigatorWindow navigator(DatabaseFiles::instance());
    navigator.buildTree();
    // The catalogue is read straight from the system database, so the tree is compared with the
    // stored image keys and not with what the window made of them.
    const auto rows = pondra::test::allRows(*DatabaseFiles::instance().connection(DbRole::System),
                                            QStringLiteral("select Table, Icon from data"));
    QHash<QString, QString> keyOf;
    for (const QVariantList& r : rows)
        keyOf.insert(r.value(0).toString(), r.value(1).toString());
    int nodes = 0;
    for (QTreeWidgetItemIterator it(navigator.tree()); *it; ++it) {
        // Top-level items only group the tables; the items below them carry the table name in
        // UserRole + 1.
        if (!(*it)->parent())
            continue;
        ++nodes;
        const QString table = (*it)->data(0, Qt::UserRole + 1).toString();
        QVERIFY2(!(*it)->icon(0).isNull(), qPrintable((*it)->text(0)));
        // An icon can be non-null and still draw nothing, so a pixmap at 16 by 16 is asked for as
        // well.
        QVERIFY2(!(*it)->icon(0).pixmap(16, 16).isNull(), qPrintable((*it)->text(0)));
        QVERIFY2(keyOf.contains(table), qPrintable(table));
        const QString key = keyOf.value(table);
        // A table without an image key is accepted, as its icon was checked above; a key that is
        // present must be a known one.
        QVERIFY2(key.isEmpty() || isKnownNavIcon(key), qPrintable(table + u' ' + key));
    }
    // Without this an empty tree would pass, since the loop would check nothing.
    QVERIFY(nodes > 0);
}

// "Neu" with a row selected hands its key to the editor: a "$K1" default
// shows it in the new record.
void TestMasterDataE2E::newFromSelectedRow()
{
    MessageRecorder messages;
    DatabaseFiles& files = DatabaseFiles::instance();
    db::Database& sys = *files.connection(DbRole::System);
    // The same statement sets the default and later empties it again; only the bound value
    // differs.
    const QString setDefault = QStringLiteral("update field set Default = ? where table = 'ART' and fieldnr = 4");
    // An Error counts as true when the statement failed, hence the negation. Other places write
    // .ok() for the same check.
    QVERIFY(!sys.execute(setDefault, {QStringLiteral("$K1")}));
    NavigatorWindow navigator(files);
    navigator.resize(1200, 800);
    navigator.show();
    navigator.buildTree();
    QVERIFY(navigator.selectTable(QStringLiteral("ART")));
    // Two rows are needed because the second one is selected. A key wrongly taken from the first
    // row would then differ from the one expected.
    QTRY_VERIFY(navigator.mainModel()->rowCount() >= 2);
    navigator.mainList()->selectRow(1);
    const QString key = navigator.mainModel()->value(1, 0).toString();
    QVERIFY(!key.isEmpty());
    // The argument is the opening mode and not a row: 1 asks for a new record, 0 opens the
    // selected one.
    navigator.openMainRow(1);
    RecordEditorWindow* editor = editorOf(navigator);
    // The default is emptied before the editor is checked, so a failure in those checks does not
    // leave "$K1" behind for later tests. The open editor has already taken its value.
    QVERIFY(!sys.execute(setDefault, {QString()}));
    QVERIFY2(editor, "the record editor did not open for a new ART");
    QCOMPARE(editor->editor().mode(), 1);
    QCOMPARE(editor->editor().request().k1, key);
    auto* shown = qobject_cast<QLineEdit*>(editor->control(editor->editor().itemByLinkName(QStringLiteral("ABSBEZ"))));
    QVERIFY(shown);
    QCOMPARE(shown->text(), key);
    QTest::keyClick(editor, Qt::Key_Escape);
    QTRY_VERIFY(!navigator.lastEditor());
}

// Records the values a shown progress dialog's bar passes through.
class ProgressWatch : public QObject
{
public:
    // Only changes after the dialog's first show event are recorded; values set earlier are not in
    // the list.
    QList<int> values;
    // Counts show events of progress dialogs, so a dialog shown twice, or a second dialog, makes
    // it 2.
    int shown = 0;
    QString label;

protected:
    // Installed on the application, the filter sees the events of every object. It returns false
    // each time, so the events still reach their receivers.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<QProgressDialog*>(watched);
        // The order of the conditions matters: the counter rises only for a show event of a
        // progress dialog. Label and bar are taken at the first one alone, which keeps the bar
        // from being connected twice and each value from being recorded twice.
        if (dialog && event->type() == QEvent::Show && ++shown == 1) {
            label = dialog->labelText();
            if (auto* bar = dialog->findChild<QProgressBar*>())
                connect(bar, &QProgressBar::valueChanged, this, [this](int v) { values.append(v); });
        }
        return false;
    }
};

// "Wiegungen dem Bericht zuordnen" shows a waiting frame that advances with
// every weighing read, up to the end.
void TestMasterDataE2E::registerAssignmentShowsProgress()
{
    MessageRecorder messages;
    DatabaseFiles& files = DatabaseFiles::instance();
    db::Database& bel = *files.connection(DbRole::Documents);
    // The register covers the whole of 2024, which decides which of the weighings below belong to
    // it.
    QCOMPARE(MasterDataFixture::insert(bel, "REK", {"Jahr", "Nr", "SDatum", "EDatum"},
                                       {2024, 900001, "2024-01-01", "2024-12-31"}),
             QString());
    const QStringList wie = {"Nr", "KunNr", "Name1", "w1datum", "w1wert", "w2datum", "w2wert", "absnr", "storniert"};
    // Only the first two belong in the register. 8100003 is dated 2023 and 8100004 has an empty
    // absnr, so the final count in REP is 2.
    const QList<QVariantList> weighings = {
        {8100001, 100100, "Müller", "2024-03-05", 30000, "2024-03-05", 12000, "170107", 0},
        {8100002, 100100, "Müller", "2024-03-06", 12000, "2024-03-06", 31000, "170107", 0},
        {8100003, 100100, "Müller", "2023-12-30", 30000, "2023-12-30", 12000, "170107", 0},
        {8100004, 100100, "Müller", "2024-03-07", 30000, "2024-03-07", 12000, "", 0},
    };
    for (const QVariantList& w : weighings)
        QCOMPARE(MasterDataFixture::insert(bel, "WIE", wie, w), QString());
    // Counts every weighing with a code, also those outside the register's period such as 8100003,
    // because the progress bar steps for each of them. Reading the number keeps the test
    // independent of other rows in WIE.
    const int withCode = pondra::test::scalar(bel, QStringLiteral("select count(*) from WIE where absnr <> ''")).toInt();

    NavigatorWindow navigator(files);
    navigator.resize(1200, 800);
    navigator.show();
    navigator.buildTree();
    QVERIFY(navigator.selectTable(QStringLiteral("REK")));
    QTRY_VERIFY(navigator.mainModel()->rowCount() > 0);
    int row = -1;
    // The row is searched by its number in column 1, so the test does not depend on how many
    // registers exist or how they are sorted.
    for (int r = 0; r < navigator.mainModel()->rowCount(); ++r) {
        if (navigator.mainModel()->value(r, 1).toInt() == 900001)
            row = r;
    }
    QVERIFY(row >= 0);
    navigator.mainList()->selectRow(row);
    ProgressWatch watch;
    // The filter is in place only around the call under test, so dialogs shown while the navigator
    // was built cannot count.
    qApp->installEventFilter(&watch);
    navigator.assignRegister();
    qApp->removeEventFilter(&watch);
    QVERIFY(messages.messages().isEmpty());
    QCOMPARE(watch.shown, 1);
    QCOMPARE(watch.label, tx(1979) + QStringLiteral("....."));
    // The bar is expected at one step per coded weighing and then at the count plus 3. With three
    // coded weighings that is 1, 2, 3, 6.
    QList<int> expected;
    for (int i = 1; i <= withCode; ++i)
        expected.append(i);
    expected.append(withCode + 3);
    // The comparison starts at the first 1, which leaves out values the bar takes before the
    // counting begins.
    QCOMPARE(watch.values.mid(watch.values.indexOf(1)), expected);
    QCOMPARE(pondra::test::scalar(bel, QStringLiteral("select count(*) from REP where RekNr = 900001")).toInt(), 2);
}

// A field row with Group = 1 shows the list under group header rows, and
// the rows under a header are the ones of that group; opening a row opens
// that record, not the one at the same position of the ungrouped list.
void TestMasterDataE2E::listGroupedByField()
{
    MessageRecorder messages;
    DatabaseFiles& files = DatabaseFiles::instance();
    db::Database& sys = *files.connection(DbRole::System);
    // Group is a reserved word in SQL, so the column name needs its brackets. The second call with
    // zeros takes the grouping away again.
    const QString setGroup = QStringLiteral("update field set [Group] = ?, groupsort = ? where table = 'KUN' and fieldnr = 6");
    QVERIFY(!sys.execute(setGroup, {1, -1})); // Ort, descending
    NavigatorWindow navigator(files);
    navigator.resize(1200, 800);
    navigator.show();
    navigator.buildTree();
    QVERIFY(navigator.selectTable(QStringLiteral("KUN")));
    navigator.showSearch(QStringLiteral("*"));
    // The list has been built by now, so the field row can be put back at once. Later tests then
    // meet an ungrouped list even if a check below fails.
    QVERIFY(!sys.execute(setGroup, {0, 0}));
    // An ungrouped list shows the navigator's own model, for which this cast gives null.
    auto* grouped = qobject_cast<GroupedListModel*>(navigator.mainList()->model());
    QVERIFY2(grouped, "the list is not grouped");
    const int ort = 5;
    QStringList towns;
    QString town;
    int expectedCount = 0;
    int counted = 0;
    // Compares the rows seen under the last header with the number written in that header. Before
    // the first header both are 0, so the first call passes.
    const auto checkCount = [&] {
        QCOMPARE(counted, expectedCount);
    };
    for (int row = 0; row < grouped->rowCount(); ++row) {
        if (grouped->isHeader(row)) {
            checkCount();
            const QString header = grouped->data(grouped->index(row, 0)).toString();
            QVERIFY2(header.startsWith(tx(3008).trimmed() + QStringLiteral(": ")), qPrintable(header));
            // A group header has to span the full width; the span equals the number of columns.
            QCOMPARE(navigator.mainList()->columnSpan(row, 0), grouped->columnCount());
            // A header reads like "Ort: Bonn (3)". The part after the first ": " is "Bonn (3)",
            // and cutting that at " (" leaves "Bonn".
            town = header.section(QStringLiteral(": "), 1).section(QStringLiteral(" ("), 0, 0);
            towns.append(town);
            // The text after the last "(" is "3)"; dropping one character leaves 3. Counting from
            // the end keeps this right when the group name itself contains a bracket.
            expectedCount = header.section(QStringLiteral("("), -1).chopped(1).toInt();
            counted = 0;
            continue;
        }
        // A data row at the very top would have no header above it.
        QVERIFY(row > 0);
        ++counted;
        QCOMPARE(grouped->data(grouped->index(row, ort)).toString(), town);
    }
    // No further header follows the last group, so its count is checked after the loop.
    checkCount();
    QStringList sorted = towns;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a > b; });
    QCOMPARE(towns, sorted);
    // A set drops duplicates, so equal sizes mean that no town has two headers.
    QCOMPARE(towns.size(), QSet<QString>(towns.begin(), towns.end()).size());
    const int customers = pondra::test::scalar(*files.connection(DbRole::MasterData),
                                               QStringLiteral("select count(*) from KUN")).toInt();
    // Each customer appears once and each town adds one header row. The sum also shows that the
    // grouped list holds all customers and not just a first page.
    QCOMPARE(grouped->rowCount(), customers + int(towns.size()));

    // The first row shown selected is a customer, and it is the one opened.
    const QModelIndex current = navigator.mainList()->currentIndex();
    QVERIFY(current.isValid() && !grouped->isHeader(current.row()));
    // The header rows push the last customer down. With 10 customers in 4 towns it stands at row
    // 13, past the end of the ungrouped list, so a row number passed on untranslated could not
    // reach this record.
    const int last = grouped->rowCount() - 1;
    navigator.mainList()->selectRow(last);
    const QString key = grouped->data(grouped->index(last, 0)).toString();
    navigator.openMainRow(0);
    RecordEditorWindow* editor = editorOf(navigator);
    QVERIFY(editor);
    QCOMPARE(editor->editor().request().k1, key);
    QTest::keyClick(editor, Qt::Key_Escape);
    QTRY_VERIFY(!navigator.lastEditor());
    QVERIFY(messages.messages().isEmpty());
}

// Column headers dropped on the box above the list group it, outer group
// first; each inner group's counts add up to its outer group's count; a click
// on a column's button ungroups; the weighing lists have no box.
void TestMasterDataE2E::groupByBox()
{
    MessageRecorder messages;
    DatabaseFiles& files = DatabaseFiles::instance();
    NavigatorWindow navigator(files);
    navigator.resize(1200, 800);
    navigator.show();
    navigator.buildTree();
    QVERIFY(navigator.selectTable(QStringLiteral("KUN")));
    navigator.showSearch(QStringLiteral("*"));
    GroupByBox* box = navigator.groupByBox();
    QVERIFY(box->isVisible());
    // The hint text stands in the box only as long as no column is in it.
    QVERIFY(box->findChild<QLabel*>()->isVisible());
    QCOMPARE(box->findChild<QLabel*>()->text(), tx(1127));

    // Plays a header drag without a mouse: the column number travels as decimal text under the
    // box's own MIME type. The enter event must be accepted first, as a real drag would not drop
    // otherwise.
    const auto drop = [box](int column) {
        QMimeData mime;
        mime.setData(QString::fromLatin1(GroupByBox::MimeType), QByteArray::number(column));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &dropped);
    };
    const int ort = 5;
    const int name = 1;
    // The order of the drops sets the nesting: the town becomes the outer group and the name the
    // inner one.
    drop(ort);
    drop(name);
    // Fetched only after the drops, because the view changes to another model when grouping
    // starts.
    auto* grouped = qobject_cast<GroupedListModel*>(navigator.mainList()->model());
    QVERIFY2(grouped, "dropping a column does not group the list");
    QCOMPARE(box->columns(), QList<int>({ort, name}));
    QVERIFY(!box->findChild<QLabel*>()->isVisible());
    // Takes the number from the last bracket of a header text, so "... (12)" gives 12.
    const auto countOf = [grouped](int row) {
        return grouped->data(grouped->index(row, 0)).toString().section(QLatin1Char('('), -1).chopped(1).toInt();
    };
    // -1 stands for "no outer group seen yet". std::max turns it into 0, which equals the empty
    // sum at the first header.
    int outerCount = -1;
    int innerSum = 0;
    int dataRows = 0;
    int outerGroups = 0;
    for (int row = 0; row < grouped->rowCount(); ++row) {
        const int level = grouped->headerLevel(row);
        if (level == 0) {
            // A new outer header closes the previous one, whose inner counts must now add up to
            // its own: inner groups of 2, 1 and 4 need an outer count of 7.
            QCOMPARE(innerSum, std::max(outerCount, 0));
            outerCount = countOf(row);
            innerSum = 0;
            ++outerGroups;
            // The first inner header follows its outer header directly, with no data row between
            // them.
            QVERIFY(grouped->isHeader(row + 1) && grouped->headerLevel(row + 1) == 1);
        } else if (level == 1) {
            innerSum += countOf(row);
        } else {
            ++dataRows;
        }
    }
    // The last outer group is closed by the end of the list and not by another header.
    QCOMPARE(innerSum, outerCount);
    // With a single outer group the sums would say little about how rows are divided.
    QVERIFY(outerGroups > 1);
    const int customers = pondra::test::scalar(*files.connection(DbRole::MasterData),
                                               QStringLiteral("select count(*) from KUN")).toInt();
    QCOMPARE(dataRows, customers);

    // The buttons are named after their column, so the town's button is "group5".
    QToolButton* button = box->findChild<QToolButton*>(QStringLiteral("group%1").arg(ort));
    QVERIFY(button);
    button->click();
    QCOMPARE(box->columns(), QList<int>({name}));
    box->findChild<QToolButton*>(QStringLiteral("group%1").arg(name))->click();
    // Taking out the last column gives the view its plain model back. The cast gives both sides of
    // the comparison the same pointer type.
    QCOMPARE(navigator.mainList()->model(), static_cast<QAbstractItemModel*>(navigator.mainModel()));

    QVERIFY(navigator.selectTable(QStringLiteral("WIE")));
    QVERIFY(!box->isVisible());
}

// The list preview stands over the main window with its own buttons; the
// printed list keeps every column inside its width, however long the text.
void TestMasterDataE2E::listPrintPreview()
{
    MessageRecorder messages;
    DatabaseFiles& files = DatabaseFiles::instance();
    db::Database& master = *files.connection(DbRole::MasterData);
    const QString longName = QStringLiteral("Transport- und Entsorgungsgesellschaft Niederrhein-Westfalen mbH & Co. KG");
    // Only the customer with the lowest number gets the long texts. Nothing sets them back, so
    // later tests see this customer with its new name and town.
    QVERIFY(!master.execute(QStringLiteral("update KUN set Name1 = ?, Ort = ? where Nr = (select min(Nr) from KUN)"),
                            {longName, QStringLiteral("Mönchengladbach-Rheindahlen-Nord")}));
    NavigatorWindow navigator(files);
    navigator.resize(1200, 800);
    navigator.show();
    navigator.buildTree();
    QVERIFY(navigator.selectTable(QStringLiteral("KUN")));
    navigator.showSearch(QStringLiteral("*"));

    QStringList buttons;
    QString caption;
    // trigger() below does not return while the preview is open, so the closure that reads and
    // closes it is queued beforehand.
    QTimer::singleShot(0, [&] {
        auto* preview = qobject_cast<ListPrintPreview*>(QApplication::activeModalWidget());
        // If another window or none is active, caption and buttons stay empty and the comparisons
        // after the call fail.
        if (!preview)
            return;
        caption = preview->windowTitle();
        for (const QString& name : {QStringLiteral("close"), QStringLiteral("pageSetup"), QStringLiteral("print")})
            buttons.append(preview->findChild<QPushButton*>(name)->text());
        // Closing the preview ends its event loop; only then does trigger() return.
        preview->findChild<QPushButton*>(QStringLiteral("close"))->click();
    });
    navigator.toolBar()->findChild<QAction*>(QStringLiteral("preview"))->trigger();
    QCOMPARE(caption, tx(1135));
    QCOMPARE(buttons, QStringList({tx(1132), tx(1133), tx(1134)}));

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("list.pdf"));
    {
        QPdfWriter writer(pdf);
        writer.setResolution(600);
        ListPrintJob job;
        job.title = QStringLiteral("Kunden");
        // The print job gets the layout's own column widths in twips, of which 1440 make an inch,
        // so the list is printed with the proportions the navigator uses.
        for (const ListColumn& column : navigator.mainModel()->listLayout().columns())
            job.widthsTwips.append(column.widthTwips);
        QVERIFY(printListModel(writer, *navigator.mainModel(), job) >= 1);
    }
    QProcess p;
    // "-bbox" writes each word with the corners of its rectangle, which the expression below picks
    // apart into four numbers and the text.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    QVERIFY(p.waitForFinished(30000));
    static const QRegularExpression re(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    struct Box { double x0, y0, x1, y1; QString text; };
    QList<Box> words;
    for (auto it = re.globalMatch(QString::fromUtf8(p.readAllStandardOutput())); it.hasNext();) {
        const auto m = it.next();
        words.append({m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                      m.captured(4).toDouble(), m.captured(5)});
    }
    // Guards the pair loop: if the expression matched nothing, there would be no pairs and the
    // overlap check would pass.
    QVERIFY(words.size() > 20);
    QVERIFY2(std::any_of(words.begin(), words.end(), [](const Box& b) { return b.text.startsWith("Transport-"); }),
             "the long name is not printed");
    // Each pair is compared once, as the inner loop starts behind the outer index.
    for (qsizetype i = 0; i < words.size(); ++i) {
        for (qsizetype j = i + 1; j < words.size(); ++j) {
            const Box& a = words[i];
            const Box& b = words[j];
            // Words count as one line when their upper edges differ by less than 1 unit. The half
            // unit in the next line lets neighbours touch: a word ending at 50 and one starting at
            // 49.8 pass, one starting at 48 overlaps.
            const bool sameLine = std::abs(a.y0 - b.y0) < 1.0;
            const bool overlap = a.x0 < b.x1 - 0.5 && b.x0 < a.x1 - 0.5;
            QVERIFY2(!(sameLine && overlap), qPrintable(a.text + QStringLiteral(" overlaps ") + b.text));
        }
    }
}

void TestMasterDataE2E::customerAndVehicleToWeighing()
{
    MessageRecorder messages;
    DatabaseFiles& files = DatabaseFiles::instance();
    NavigatorWindow navigator(files);
    navigator.resize(1200, 800);
    navigator.show();
    navigator.buildTree();
    // Every list keeps the width right of the tree, with or without its search row.
    for (const char* table : {"FZG", "WIE"}) {
        QVERIFY(navigator.selectTable(QLatin1String(table)));
        QTRY_VERIFY(navigator.mainList()->isVisible());
        QWidget* right = navigator.findChild<QWidget*>(QStringLiteral("searchRow"))->parentWidget();
        // What is left beside the tree is the most the list can have. Asking for nine tenths of it
        // leaves room for margins and a splitter.
        const int available = right->width() - navigator.findChild<QTreeWidget*>()->width();
        QVERIFY2(navigator.mainList()->width() >= available * 9 / 10,
                 qPrintable(QStringLiteral("%1: list %2 of %3 px").arg(QLatin1String(table))
                                .arg(navigator.mainList()->width())
                                .arg(available)));
    }
    QVERIFY(navigator.selectTable(QStringLiteral("KUN")));
    QCOMPARE(navigator.tabBar()->count(), 5);

    // The mouse over a list shows where its commands are (status text 1121).
    QSignalSpy status(&navigator, &NavigatorWindow::statusMessage);
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), QPointF(10, 10), QPointF(10, 10), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // The event goes to the viewport, since that is the widget inside a scrolling view that
    // receives mouse events.
    QApplication::sendEvent(navigator.subList()->viewport(), &move);
    QVERIFY(!status.isEmpty());
    QCOMPARE(status.last().at(0).toString(), tx(1121));

    // a new customer from the list's "Neu"
    navigator.openMainRow(1);
    RecordEditorWindow* editor = editorOf(navigator);
    QVERIFY2(editor, "the record editor did not open for a new KUN");
    QVERIFY(fill(editor, QStringLiteral("Name1"), QStringLiteral("Zacharias Erdbau")));
    QVERIFY(fill(editor, QStringLiteral("Ort"), QStringLiteral("Bonn")));
    QVERIFY(fill(editor, QStringLiteral("Plz"), QStringLiteral("53111")));
    const bool saved = editor->save();
    QVERIFY2(saved, messages.messages().isEmpty() ? "save refused"
                                                  : qPrintable(messages.messages().last().text));
    // the navigator shows the new customer, selected
    QTRY_VERIFY(navigator.mainList()->currentIndex().isValid());
    // The row is taken from the current index, so this also checks that the saved customer is the
    // selected one.
    const QVariantList customer = navigator.mainModel()->rowValues(navigator.mainList()->currentIndex().row());
    QCOMPARE(customer.value(1).toString(), QStringLiteral("Zacharias Erdbau"));
    const QString number = customer.value(0).toString();
    QVERIFY(number.toLongLong() > 100000);
    // found again through the quick search of its first name word
    QCOMPARE(navigator.searchBox()->text(), QStringLiteral("Zacharias"));
    // After saving, the navigator searched for the first word of the new name by itself; nothing
    // was typed here. One row shows that the search was really applied.
    QCOMPARE(navigator.mainModel()->rowCount(), 1);
    QTRY_VERIFY(!navigator.lastEditor());

    // a vehicle on its tab "Fahrzeuge"
    navigator.selectTab(3);
    // Mode 1 on the lower list starts a new vehicle for the customer selected above. The owner is
    // not filled in here, so the number checked after saving must have come from the navigator.
    navigator.openSubRow(1);
    editor = editorOf(navigator);
    QVERIFY2(editor, "the record editor did not open for a new FZG");
    QVERIFY(fill(editor, QStringLiteral("Kennzeichen"), QStringLiteral("BN-ZE 77")));
    QVERIFY2(editor->save(), messages.messages().isEmpty() ? "save refused"
                                                           : qPrintable(messages.messages().last().text));
    QTRY_COMPARE(navigator.subModel()->rowCount(), 1);
    QCOMPARE(navigator.subModel()->rowValues(0).value(1).toString(), number); // owner

    // "Neu" on the telephone tab of a customer without entries: the telephone editor
    navigator.selectTab(1);
    // The list must be seen empty first; then the one row after saving can only be the new
    // telephone entry and not a vehicle left from the previous tab.
    QTRY_COMPARE(navigator.subModel()->rowCount(), 0);
    navigator.openSubRow(1);
    auto* phones = navigator.findChild<TelephoneEditorWindow*>();
    QVERIFY2(phones, "the telephone editor did not open");
    QVERIFY(!phones->inputs().isEmpty());
    QTest::keyClicks(phones->inputs().first(), QStringLiteral("0228 123456"));
    QVERIFY(phones->save());
    QTRY_COMPARE(navigator.subModel()->rowCount(), 1);

    // quick search after the typing pause
    navigator.searchTimer()->setPauseMs(20);
    navigator.selectTable(QStringLiteral("KUN"));
    // The two words match different fields, the name and the town, and are typed in lower case, so
    // the search must combine fields and ignore case.
    QTest::keyClicks(navigator.searchBox(), QStringLiteral("zachar bonn"));
    QTRY_COMPARE(navigator.mainModel()->rowCount(), 1);
    QCOMPARE(navigator.mainModel()->value(0, 0).toString(), number);

    // Esc with a change asks like "Zurück [Esc]"; No leaves the record as it was.
    navigator.mainList()->selectRow(0);
    navigator.openMainRow(0);
    editor = editorOf(navigator);
    QVERIFY2(editor, "the record editor did not open the customer");
    QVERIFY(fill(editor, QStringLiteral("Ort"), QStringLiteral("Köln")));
    // Clears what was recorded earlier, so the single message counted below is the question asked
    // on Escape.
    messages.clear();
    // The answer has to wait in the queue before the key is pressed, because the question comes up
    // while the key is being handled.
    messages.queueAnswer(MsgAnswer::No);
    QTest::keyClick(editor, Qt::Key_Escape);
    QCOMPARE(messages.messages().size(), 1);
    QCOMPARE(messages.messages().first().text, tx(1004));
    QTRY_VERIFY(!navigator.lastEditor());
    // Reads the stored town instead of the list, which could show an old value. The recordset may
    // be null on an error, so that is tested before eof().
    auto town = files.connection(DbRole::MasterData)
                    ->openRecordset(QStringLiteral("select Ort from KUN where Nr = %1").arg(number),
                                    db::RecordsetType::Snapshot);
    QVERIFY(town && !town->eof());
    QCOMPARE(town->value(0).toString(), QStringLiteral("Bonn"));

    // the weighing window picks both through its selection dialog
    WeighingContext context = WeighingWindow::sessionContext(files);
    context.wTerminal = 0;
    WeighingWindow weighing(context, files);
    weighing.show();
    weighing.clearForm(false);
    // Searching for the customer's number gives a first row that contains it. The call must stand
    // before selectRecord(), which blocks until the dialog is answered.
    pick(number, number);
    weighing.selectRecord(WeighingWindow::SelectCustomer);
    QCOMPARE(weighing.form().record().customerNumber, number);
    QCOMPARE(weighing.form().record().name1, QStringLiteral("Zacharias Erdbau"));
    // "ZE 77" is the end of the plate "BN-ZE 77", so the search has to match inside the plate and
    // not only at its start.
    pick(QStringLiteral("ZE 77"), QStringLiteral("BN-ZE 77"));
    weighing.selectRecord(WeighingWindow::SelectVehicle);
    QCOMPARE(weighing.form().record().plate, QStringLiteral("BN-ZE 77"));
}

// The search box's tip "* oder [F12] für alle Datensätze": F12 there lists
// every record of the table, as "*" does, after a search that found none.
void TestMasterDataE2E::searchBoxF12ShowsEveryRecord_data()
{
    QTest::addColumn<QString>("table");
    // The number of the tool tip text; the material list has a text of its own.
    QTest::addColumn<int>("tip");
    QTest::newRow("customers") << "KUN" << 1289;
    QTest::newRow("sites") << "BAU" << 1289;
    QTest::newRow("materials") << "ART" << 1294;
}

void TestMasterDataE2E::searchBoxF12ShowsEveryRecord()
{
    QFETCH(QString, table);
    QFETCH(int, tip);
    MessageRecorder messages;
    DatabaseFiles& files = DatabaseFiles::instance();
    NavigatorWindow navigator(files);
    navigator.resize(1200, 800);
    navigator.show();
    navigator.activateWindow();
    // Keyboard focus takes effect only in an active window, so the test waits for that before it
    // types.
    QVERIFY(QTest::qWaitForWindowActive(&navigator));
    navigator.buildTree();
    navigator.searchTimer()->setPauseMs(20);
    QVERIFY(navigator.selectTable(table));
    QLineEdit* search = navigator.searchBox();
    QCOMPARE(search->toolTip(), tx(tip));
    // Counted in the database at run time, as earlier tests may have added records.
    const qint64 all = pondra::test::scalar(*files.connection(DbRole::MasterData),
                                            QStringLiteral("select count(*) from %1").arg(table))
                           .toLongLong();
    QVERIFY(all > 0);
    search->setFocus();
    // No record matches this text. Emptying the list first shows that the full list afterwards
    // comes from F12 and was not simply left standing.
    QTest::keyClicks(search, QStringLiteral("qqqxyz"));
    QTRY_COMPARE(navigator.mainModel()->rowCount(), 0);

    QTest::keyClick(search, Qt::Key_F12);
    QCOMPARE(search->text(), QStringLiteral("*"));
    // The model reads page by page, so the remaining pages are fetched before its row count is
    // compared with the table's.
    navigator.mainModel()->fetchAll();
    QTRY_COMPARE(qint64(navigator.mainModel()->rowCount()), all);
    QVERIFY(messages.messages().isEmpty());
}

// A customer deleted in the editor leaves the navigator with the search the
// box shows: the list holds the other matches, not every customer.
void TestMasterDataE2E::searchStaysAppliedAfterADelete()
{
    MessageRecorder messages;
    DatabaseFiles& files = DatabaseFiles::instance();
    db::Database& master = *files.connection(DbRole::MasterData);
    // Both names share the word "Testkunde", so one search finds two rows and one must remain
    // after the other is deleted.
    for (const auto& [nr, name] : {std::pair{100901, "Testkunde Eins"}, std::pair{100902, "Testkunde Zwei"}})
        QVERIFY(!master.execute(QStringLiteral("insert into KUN (Nr, Name1) values (?, ?)"),
                                {nr, QString::fromLatin1(name)}));
    // The other tests list every customer: these go again whatever happens here.
    const auto cleanUp = qScopeGuard(
        [&master] { (void)master.execute(QStringLiteral("delete * from KUN where Nr in (100901, 100902)")); });
    NavigatorWindow navigator(files);
    navigator.resize(1200, 800);
    navigator.show();
    navigator.buildTree();
    navigator.searchTimer()->setPauseMs(20);
    QVERIFY(navigator.selectTable(QStringLiteral("KUN")));
    QLineEdit* search = navigator.searchBox();
    QTest::keyClicks(search, QStringLiteral("Testkunde"));
    QTRY_COMPARE(navigator.mainModel()->rowCount(), 2);
    // Puts the selection on 100901, since openMainRow(0) opens whichever record is selected.
    QVERIFY(navigator.positionMainRow(QStringLiteral("100901")));

    navigator.openMainRow(0);
    RecordEditorWindow* editor = editorOf(navigator);
    QVERIFY(editor);
    // Deleting asks for confirmation, and the answer must be queued before the action is
    // triggered.
    messages.queueAnswer(MsgAnswer::Yes);
    editor->findChild<QAction*>(QStringLiteral("editorDelete"))->trigger();
    QTRY_VERIFY(!navigator.lastEditor());

    QCOMPARE(search->text(), QStringLiteral("Testkunde"));
    navigator.mainModel()->fetchAll();
    QCOMPARE(navigator.mainModel()->rowCount(), 1);
    QCOMPARE(navigator.mainModel()->value(0, 0).toString(), QStringLiteral("100902"));
    // The shorter list alone could come from a changed search; the count shows that the record is
    // gone from the table.
    QCOMPARE(pondra::test::scalar(master, QStringLiteral("select count(*) from KUN where Nr = 100901")).toInt(), 0);
}

// Answers the next selection dialog with "new".
void TestMasterDataE2E::askForNew()
{
    // Works like pick(): armed before the dialog opens and run inside its event loop. Triggering
    // "new" also ends the dialog, so selectRecord() returns and the caller can look for the
    // editor.
    QTimer::singleShot(0, qApp, [] {
        auto* dialog = qobject_cast<SelectionDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->newAction()->trigger();
    });
}

// Looks through the top-level windows because the editor is not reached through the weighing
// window. Hidden editors are passed over, since a closed window may exist a little longer. Null
// means that no editor is open, which callers wait for after saving.
RecordEditorWindow* TestMasterDataE2E::openEditor()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* editor = qobject_cast<RecordEditorWindow*>(w);
        if (editor && editor->isVisible())
            return editor;
    }
    return nullptr;
}

void TestMasterDataE2E::newRecordHandedBackToTheWeighingWindow_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    // Empty for all rows but the vehicles; an empty value leaves the form without a customer.
    QTest::addColumn<QString>("owner"); // customer on the form before a new vehicle
    QTest::newRow("customer") << int(WeighingWindow::SelectCustomer) << "KUN" << "Name1" << "Neukunde Ost" << "";
    QTest::newRow("haulier") << int(WeighingWindow::SelectHaulier) << "KUN" << "Name1" << "Spedition Nord" << "";
    QTest::newRow("client") << int(WeighingWindow::SelectClient) << "KUN" << "Name1" << "Bauherr West" << "";
    QTest::newRow("material") << int(WeighingWindow::SelectMaterial) << "ART" << "Bezeichnung" << "Ziegelbruch" << "";
    QTest::newRow("site") << int(WeighingWindow::SelectSite) << "BAU" << "Name1" << "Neubau Hafen" << "";
    QTest::newRow("vehicle of the customer") << int(WeighingWindow::SelectVehicle) << "FZG" << "Kennzeichen"
                                             << "HX-NEU 1" << "100100";
    // the cash customer keeps no vehicles: the new one has no owner
    QTest::newRow("vehicle without owner") << int(WeighingWindow::SelectVehicle) << "FZG" << "Kennzeichen"
                                           << "HX-NEU 2" << "100001";
}

void TestMasterDataE2E::newRecordHandedBackToTheWeighingWindow()
{
    QFETCH(int, button);
    QFETCH(QString, table);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, owner);
    MessageRecorder messages;
    DatabaseFiles& files = DatabaseFiles::instance();
    WeighingContext context = WeighingWindow::sessionContext(files);
    context.wTerminal = 0;
    WeighingWindow weighing(context, files);
    connectRecordEditor(weighing, nullptr);
    weighing.show();
    weighing.clearForm(false);
    // A new vehicle takes its owner from the customer on the form, so that customer has to be
    // there before the dialog opens.
    if (!owner.isEmpty())
        QVERIFY(weighing.form().lookupCustomer(owner.toInt()));

    askForNew();
    weighing.selectRecord(WeighingWindow::SelectButton(button));
    RecordEditorWindow* editor = openEditor();
    QVERIFY2(editor, "no record editor opened for the new record");
    QCOMPARE(editor->editor().table(), table);
    // Mode 1 is a new record, so the save below inserts and does not overwrite an existing one.
    QCOMPARE(editor->editor().mode(), 1);
    QVERIFY(fill(editor, field, value));
    QVERIFY2(editor->save(), messages.messages().isEmpty() ? "save refused"
                                                           : qPrintable(messages.messages().last().text));
    QTRY_VERIFY(!openEditor());

    const WeighingRecord& r = weighing.form().record();
    db::Database* master = files.connection(DbRole::MasterData);
    // Gives the first field of the first row as text, or an empty string when the query fails or
    // finds nothing. A new record gets the highest number, so max(Nr) names the one just saved.
    auto newest = [&](const QString& sql) {
        auto rs = master->openRecordset(sql, db::RecordsetType::Snapshot);
        return rs && !rs->eof() ? rs->value(0).toString() : QString();
    };
    switch (button) {
    case WeighingWindow::SelectCustomer:
        QCOMPARE(r.customerNumber, newest(QStringLiteral("select max(Nr) from KUN")));
        QCOMPARE(r.name1, value);
        break;
    case WeighingWindow::SelectHaulier:
        QCOMPARE(r.haulierNumber, newest(QStringLiteral("select max(Nr) from KUN")));
        // The form's text holds more than the name, so it is searched and not compared as a whole.
        QVERIFY2(r.haulierText.contains(value), qPrintable(r.haulierText));
        // The new number must go to the haulier and must not also replace the customer.
        QVERIFY(r.customerNumber != r.haulierNumber);
        break;
    case WeighingWindow::SelectClient:
        QCOMPARE(r.clientNumber, newest(QStringLiteral("select max(Nr) from KUN")));
        QVERIFY2(r.clientText.contains(value), qPrintable(r.clientText));
        break;
    case WeighingWindow::SelectMaterial:
        QCOMPARE(r.materialNumber, newest(QStringLiteral("select max(Nr) from ART")));
        QCOMPARE(r.material, value);
        break;
    case WeighingWindow::SelectSite:
        QCOMPARE(r.siteNumber, newest(QStringLiteral("select max(Nr) from BAU")));
        QVERIFY2(r.siteText.contains(value), qPrintable(r.siteText));
        break;
    case WeighingWindow::SelectVehicle:
        QCOMPARE(r.plate, value);
        // Handing back the vehicle leaves the customer that was entered before.
        QCOMPARE(r.customerNumber, owner);
        // The stored owner is 100100 for the ordinary customer but 0 for the cash customer 100001,
        // although the form keeps showing 100001.
        QCOMPARE(newest(QStringLiteral("select SRC_Nr from FZG where Kennzeichen = '%1'").arg(value)),
                 owner == QLatin1String("100001") ? QStringLiteral("0") : owner);
        break;
    }
}

// The entries of the navigator's settings catalogue reach their windows.
void TestMasterDataE2E::settingsEntries()
{
    // The program registers the backup window behind "Datenbanken sichern"
    // before its main window is built; the settings entry runs that entry.
    auto backups = std::make_shared<int>(0);
    // The handler is registered for the class and can outlive this test. It holds the counter
    // through a shared pointer, so the counter stays valid even then.
    MainWindow::setMenuHandler(1218, [backups](MainWindow&) { ++*backups; });
    MainWindow main;
    // Watches the menu action itself, so the settings entry passes only if it runs the same
    // command as the menu.
    QSignalSpy printers(main.menuEntry(1076), &QAction::triggered);
    openSettingsEntry(main, QStringLiteral("STDPRT;Druckeinstellungen;"));
    QCOMPARE(printers.count(), 1);
    MessageRecorder messages;
    openSettingsEntry(main, QStringLiteral("backup;Datensicherung;"));
    QCOMPARE(*backups, 1);
    QVERIFY(messages.messages().isEmpty());

    QString title;
    int rows = -1;
    // The history opens as a modal dialog, so it is read and rejected from inside its own event
    // loop; openSettingsEntry() returns only after that. If the closure never ran, rows would
    // still be -1 and the check would fail.
    QTimer::singleShot(0, qApp, [&] {
        auto* dialog = qobject_cast<SelectionDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        title = dialog->windowTitle();
        QTRY_VERIFY(dialog->model()->isBound());
        rows = dialog->model()->rowCount();
        dialog->reject();
    });
    openSettingsEntry(main, QStringLiteral("HIST;Änderungshistorie;"));
    QCOMPARE(title, QStringLiteral("Änderungshistorie"));
    QCOMPARE(rows, 0); // a new installation has no history yet
    QCOMPARE(printers.count() + *backups, 2); // the history list triggers no menu entry
}

// The company settings are a list of ticks: a tick saved is its bit in
// man.einstellungen, and the editor shows it ticked again.
void TestMasterDataE2E::bitListTicks()
{
    DatabaseFiles& files = DatabaseFiles::instance();
    db::Database* master = files.connection(DbRole::MasterData);
    // Starts from a known value with one bit set, so both a tick added and a tick removed can be
    // seen.
    QVERIFY(!master->execute(QStringLiteral("update man set einstellungen = 8 where Nr = 1")));
    // Opens record 1 of MAN directly, without a navigator. As in editorOf(), the window is the
    // parent of the returned object; null means that no editor opened.
    auto open = [&] {
        RecordEditorOpen args;
        args.request = QStringLiteral("MAN;1;;;;");
        RecordEditorEvents* events = openRecordEditor(args, nullptr, files);
        return events ? qobject_cast<RecordEditorWindow*>(events->parent()) : nullptr;
    };
    // itemByLinkName() gives a negative index for a missing field, which must not reach control().
    // The cast gives null when the field is not shown as a list.
    auto ticks = [](RecordEditorWindow* window) {
        const int i = window->editor().itemByLinkName(QStringLiteral("EINSTELLUNGEN"));
        return i >= 0 ? qobject_cast<QListWidget*>(window->control(i)) : nullptr;
    };
    RecordEditorWindow* editor = open();
    QVERIFY(editor);
    QListWidget* list = ticks(editor);
    QVERIFY(list);
    QVERIFY(list->count() > 5);
    // Row i of the list stands for the bit with the value 2 to the power i: row 3 is 8 and row 1
    // is 2.
    QCOMPARE(list->item(3)->checkState(), Qt::Checked); // bit 8
    QCOMPARE(list->item(1)->checkState(), Qt::Unchecked);
    list->item(1)->setCheckState(Qt::Checked); // bit 2
    list->item(3)->setCheckState(Qt::Unchecked);
    QVERIFY(editor->save());
    QTRY_VERIFY(!openEditor());
    auto rs = master->openRecordset(QStringLiteral("select einstellungen from man where Nr = 1"),
                                    db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    // From 8, adding 2 and taking 8 away leaves 2. A save that only added bits would give 10.
    QCOMPARE(rs->value(0).toLongLong(), 2);

    // A second editor reads the record afresh, so the ticks it shows come from the database and
    // not from the first window.
    editor = open();
    QVERIFY(editor && ticks(editor));
    QCOMPARE(ticks(editor)->item(1)->checkState(), Qt::Checked);
    QCOMPARE(ticks(editor)->item(3)->checkState(), Qt::Unchecked);
    editor->close();
}

namespace {

// The program's main window with its working windows, on the fixture's databases.
struct MainWindowHost
{
    // The flag is saved in the initialiser list, before the body overwrites it. Member order
    // matters: wasComplete is declared first, and main is also built before the body runs.
    MainWindowHost() : wasComplete(Session::instance().config.complete)
    {
        Session::instance().config.complete = true;
        DatabaseFiles::instance().connection(DbRole::System); // opened as at start-up
        main.resize(1200, 800);
        main.show();
    }
    ~MainWindowHost()
    {
        // The working windows are closed while the main window and the changed flag are still in
        // place; only then does the flag get its old value back.
        main.closeWorkingWindows();
        Session::instance().config.complete = wasComplete;
    }
    // A sub-window whose window is gone would cover the one behind it.
    bool noEmptyFrame() const
    {
        const auto subs = main.area()->subWindowList();
        return std::none_of(subs.begin(), subs.end(), [](QMdiSubWindow* sub) { return !sub->widget(); });
    }
    // The window inside the active sub-window, or null when there is none or it is hidden. Tests
    // cast the result to the window type they expect.
    QWidget* front() const
    {
        QMdiSubWindow* sub = main.area()->activeSubWindow();
        return sub && sub->isVisible() ? sub->widget() : nullptr;
    }
    bool wasComplete;
    MainWindow main;
};

// Clicks the real button of the action, so a disabled tool does nothing, as for a user. An unknown
// name fails the test but returns only from this function.
void clickTool(QToolBar* bar, const QString& name)
{
    for (QAction* a : bar->actions()) {
        if (a->objectName() == name) {
            QTest::mouseClick(bar->widgetForAction(a), Qt::LeftButton);
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no tool ") + name));
}

// Fetches all pages first; otherwise a number on a later page would look as if it were missing.
// The result is the first column from top to bottom.
QStringList mainColumn(NavigatorWindow* navigator)
{
    QStringList values;
    navigator->mainModel()->fetchAll();
    for (int row = 0; row < navigator->mainModel()->rowCount(); ++row)
        values.append(navigator->mainModel()->value(row, 0).toString());
    return values;
}

} // namespace

void TestMasterDataE2E::telephoneEditorHandsBackToTheNavigator_data()
{
    QTest::addColumn<QString>("leave"); // "F3", "Esc" or the "exit" tool
    QTest::addColumn<int>("customer");
    QTest::addColumn<QString>("name");
    // Each row has its own customer, so an entry stored by one row cannot be counted in the next.
    QTest::newRow("F3 saves") << "F3" << 100201 << "Fernrufanton";
    QTest::newRow("Esc asks, Yes saves") << "Esc" << 100202 << "Fernrufberta";
    QTest::newRow("Zurück asks, Yes saves") << "exit" << 100203 << "Fernrufcaesar";
}

// In the main window the telephone editor opens over the navigator; however
// it is left, the entry is stored and the navigator is in front again.
void TestMasterDataE2E::telephoneEditorHandsBackToTheNavigator()
{
    QFETCH(QString, leave);
    QFETCH(int, customer);
    QFETCH(QString, name);
    MessageRecorder messages;
    db::Database& master = *DatabaseFiles::instance().connection(DbRole::MasterData);
    QCOMPARE(MasterDataFixture::insert(master, "KUN", {"Nr", "Name1", "Ort"}, {customer, name, "Hamm"}),
             QString());

    MainWindowHost host;
    NavigatorWindow* navigator = openNavigator(host.main, QStringLiteral("KUN"));
    QVERIFY(navigator);
    QTest::keyClicks(navigator->searchBox(), name);
    // Ends the typing pause at once, so the search runs without waiting for the timer.
    navigator->searchTimer()->fireNow();
    QTRY_COMPARE(navigator->mainModel()->rowCount(), 1);
    navigator->selectTab(1);
    QTRY_COMPARE(navigator->subModel()->rowCount(), 0);
    navigator->openSubRow(1);
    // The cast fails when another window is in front, so this checks both that the editor opened
    // and that it covers the navigator.
    auto* phones = qobject_cast<TelephoneEditorWindow*>(host.front());
    QVERIFY2(phones, "the telephone editor is not in front");
    QTest::keyClicks(phones->inputs().first(), QStringLiteral("02381 4711"));

    // F3 saves directly, while Escape and the "exit" tool ask first. No answer is queued here, so
    // these two rely on the recorder's own reply leading to a save.
    if (leave == QLatin1String("F3"))
        QTest::keyClick(phones->inputs().first(), Qt::Key_F3);
    else if (leave == QLatin1String("Esc"))
        QTest::keyClick(phones->inputs().first(), Qt::Key_Escape);
    else
        clickTool(phones->findChild<QToolBar*>(), QStringLiteral("exit"));

    // The editor may close only after pending events have run, so the change of window is waited
    // for.
    QTRY_COMPARE(host.front(), navigator);
    QTRY_VERIFY(host.noEmptyFrame());
    QVERIFY(navigator->isVisible());
    QCOMPARE(messages.messages().size(), leave == QLatin1String("F3") ? 0 : 1); // "Änderungen speichern?"
    QCOMPARE(navigator->subModel()->rowCount(), 1);
    const QString stored = QStringLiteral("select count(*) from TEL where src_nr = ?");
    // Counts in the table itself, which shows that the entry was stored for this customer and not
    // just listed.
    QCOMPARE(pondra::test::scalar(master, stored, {customer}).toInt(), 1);
}

void TestMasterDataE2E::weighingListsReadAgainFromTheWeighingWindow_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("tool"); // of the weighing window
    // When true, the list is narrowed by a search first, and that search must still hold after the
    // return.
    QTest::addColumn<bool>("searched");
    QTest::newRow("open weighings, Stammdaten") << "WIEO" << "daten" << false;
    QTest::newRow("open weighings, Hofliste") << "WIEO" << "hofliste" << false;
    QTest::newRow("weighings, Stammdaten") << "WIE" << "daten" << false;
    QTest::newRow("weighings searched, Stammdaten") << "WIE" << "daten" << true;
}

// The weighing window completes and adds weighings while the navigator is
// hidden behind it: back in the navigator its weighing list shows them.
void TestMasterDataE2E::weighingListsReadAgainFromTheWeighingWindow()
{
    QFETCH(QString, list);
    QFETCH(QString, tool);
    QFETCH(bool, searched);
    MessageRecorder messages;
    db::Database& bel = *DatabaseFiles::instance().connection(DbRole::Documents);
    // Each data row inserts the same weighing numbers again. Without this, 8300003 from the row
    // before would already be listed and the inserts would meet existing numbers.
    QVERIFY(bel.execute(QStringLiteral("delete * from WIE where KunNr = 100300")).ok());
    const QStringList columns = {"Nr", "KunNr", "Name1", "w1datum", "w1wert", "gewicht", "storniert"};
    // Both start with a first weight only and gewicht 0, so they count as open and show up in
    // either list.
    for (int nr : {8300001, 8300002})
        QCOMPARE(MasterDataFixture::insert(bel, "WIE", columns,
                                           {nr, 100300, "Hofkunde", "2026-12-30", 30000, 0, 0}),
                 QString());

    MainWindowHost host;
    NavigatorWindow* navigator = openNavigator(host.main, list);
    QVERIFY(navigator);
    QCOMPARE(navigator->currentTable(), list);
    if (searched) {
        QTest::keyClicks(navigator->searchBox(), QStringLiteral("Hofkunde"));
        navigator->searchTimer()->fireNow();
    }
    QTRY_VERIFY(mainColumn(navigator).contains(QStringLiteral("8300001")));
    // Makes sure the new weighing is not there yet, so finding it later proves a fresh read.
    QVERIFY(!mainColumn(navigator).contains(QStringLiteral("8300003")));

    clickTool(navigator->toolBar(), QStringLiteral("waage"));
    auto* weighing = qobject_cast<WeighingWindow*>(host.front());
    QVERIFY2(weighing, "the weighing window is not in front");
    // While hidden, the navigator cannot be expected to follow the changes below; it has to catch
    // up when it is shown again.
    QVERIFY(!navigator->isVisible());
    // The second weighing of 8300001 and a new first weighing, 8300003.
    QVERIFY(bel.execute(QStringLiteral("update WIE set w2wert = 12000, gewicht = 18000 where Nr = 8300001"))
                .ok());
    QCOMPARE(MasterDataFixture::insert(bel, "WIE", columns,
                                       {8300003, 100300, "Hofkunde", "2026-12-31", 25000, 0, 0}),
             QString());

    // The toolbar is looked up by name, and the tool from the data row leads back to the
    // navigator.
    clickTool(weighing->findChild<QToolBar*>(QStringLiteral("toolbar")), tool);
    QTRY_COMPARE(host.front(), navigator);
    QCOMPARE(navigator->currentTable(), list);
    // Reads the list anew on each try, since the navigator may refresh only after it has come to
    // the front.
    QTRY_VERIFY(mainColumn(navigator).contains(QStringLiteral("8300003")));
    // Completed: off the open list, still on the list of all weighings.
    QCOMPARE(mainColumn(navigator).contains(QStringLiteral("8300001")), list == QLatin1String("WIE"));
    QCOMPARE(navigator->searchBox()->text(), searched ? QStringLiteral("Hofkunde") : QString());
    // The two weighings from the start and the new one make 3. More rows would mean that the
    // refresh dropped the search.
    if (searched)
        QCOMPARE(mainColumn(navigator).size(), 3); // only the search's rows
    QVERIFY(messages.messages().isEmpty());
}

QTEST_MAIN(TestMasterDataE2E)
#include "tst_masterdata_e2e.moc"
