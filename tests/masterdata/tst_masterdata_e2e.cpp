// End to end, offscreen: a customer created in the navigator, a vehicle added
// on its tab, the customer found by quick search, and both picked in the
// weighing window's selection dialog.
#include "DatabaseFiles.h"
#include "MasterDataFixture.h"
#include "Messages.h"
#include "NavigatorListModel.h"
#include "NavigatorWindow.h"
#include "QuickSearch.h"
#include "RecordEditor.h"
#include "RecordEditorWindow.h"
#include "SelectionDialog.h"
#include "Session.h"
#include "WeighingWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace pondra;
using pondra::test::MasterDataFixture;

class TestMasterDataE2E : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void customerAndVehicleToWeighing();

private:
    static RecordEditorWindow* editorOf(const NavigatorWindow& navigator);
    static bool fill(RecordEditorWindow* window, const QString& dbfName, const QString& value);
    static void pick(const QString& search, const QString& expectedFirst);
    MasterDataFixture m_fixture;
};

void TestMasterDataE2E::initTestCase()
{
    QString error;
    QVERIFY2(m_fixture.setUp(DatabaseFiles::instance(), &error), qPrintable(error));
    Session::instance().rights.allRights = true;
}

void TestMasterDataE2E::cleanupTestCase()
{
    TextLookup::instance().setDatabaseFiles(nullptr);
    DatabaseFiles::instance().closeAll();
}

RecordEditorWindow* TestMasterDataE2E::editorOf(const NavigatorWindow& navigator)
{
    return navigator.lastEditor() ? qobject_cast<RecordEditorWindow*>(navigator.lastEditor()->parent()) : nullptr;
}

bool TestMasterDataE2E::fill(RecordEditorWindow* window, const QString& dbfName, const QString& value)
{
    for (int i = 0; i < window->editor().itemCount(); ++i) {
        if (window->editor().item(i).row.dbfName.compare(dbfName, Qt::CaseInsensitive) != 0)
            continue;
        auto* edit = qobject_cast<QLineEdit*>(window->control(i));
        if (!edit)
            return false;
        edit->setFocus();
        edit->setText(value);
        return true;
    }
    return false;
}

// Answers the next selection dialog: searches, checks the first row, takes it.
void TestMasterDataE2E::pick(const QString& search, const QString& expectedFirst)
{
    QTimer::singleShot(0, qApp, [search, expectedFirst] {
        auto* dialog = qobject_cast<SelectionDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->setSearchDelay(10);
        QTRY_VERIFY(dialog->model()->isBound());
        QTest::keyClicks(dialog->searchBox(), search);
        dialog->runSearch();
        QTRY_VERIFY(dialog->model()->rowCount() > 0);
        QStringList cells;
        for (const QVariant& v : dialog->model()->rowValues(0))
            cells.append(v.toString());
        const QString first = cells.join(QLatin1Char('|'));
        QVERIFY2(first.contains(expectedFirst), qPrintable(first));
        dialog->view()->selectRow(0);
        QTest::keyClick(dialog->view(), Qt::Key_Return);
    });
}

void TestMasterDataE2E::customerAndVehicleToWeighing()
{
    MessageRecorder messages;
    DatabaseFiles& files = DatabaseFiles::instance();
    NavigatorWindow navigator(files);
    navigator.resize(1200, 800);
    navigator.show();
    navigator.buildTree();
    QVERIFY(navigator.selectTable(QStringLiteral("KUN")));
    QCOMPARE(navigator.tabBar()->count(), 5);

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
    const QVariantList customer = navigator.mainModel()->rowValues(navigator.mainList()->currentIndex().row());
    QCOMPARE(customer.value(1).toString(), QStringLiteral("Zacharias Erdbau"));
    const QString number = customer.value(0).toString();
    QVERIFY(number.toLongLong() > 100000);
    QTRY_VERIFY(!navigator.lastEditor());

    // a vehicle on its tab "Fahrzeuge"
    navigator.selectTab(3);
    navigator.openSubRow(1);
    editor = editorOf(navigator);
    QVERIFY2(editor, "the record editor did not open for a new FZG");
    QVERIFY(fill(editor, QStringLiteral("Kennzeichen"), QStringLiteral("BN-ZE 77")));
    QVERIFY2(editor->save(), messages.messages().isEmpty() ? "save refused"
                                                           : qPrintable(messages.messages().last().text));
    QTRY_COMPARE(navigator.subModel()->rowCount(), 1);
    QCOMPARE(navigator.subModel()->rowValues(0).value(1).toString(), number); // owner

    // quick search after the typing pause
    navigator.searchTimer()->setPauseMs(20);
    navigator.selectTable(QStringLiteral("KUN"));
    QTest::keyClicks(navigator.searchBox(), QStringLiteral("zachar bonn"));
    QTRY_COMPARE(navigator.mainModel()->rowCount(), 1);
    QCOMPARE(navigator.mainModel()->value(0, 0).toString(), number);

    // the weighing window picks both through its selection dialog
    WeighingContext context = WeighingWindow::sessionContext(files);
    context.wTerminal = 0;
    WeighingWindow weighing(context, files);
    weighing.show();
    weighing.clearForm(false);
    pick(number, number);
    weighing.selectRecord(WeighingWindow::SelectCustomer);
    QCOMPARE(weighing.form().record().customerNumber, number);
    QCOMPARE(weighing.form().record().name1, QStringLiteral("Zacharias Erdbau"));
    pick(QStringLiteral("ZE 77"), QStringLiteral("BN-ZE 77"));
    weighing.selectRecord(WeighingWindow::SelectVehicle);
    QCOMPARE(weighing.form().record().plate, QStringLiteral("BN-ZE 77"));
}

QTEST_MAIN(TestMasterDataE2E)
#include "tst_masterdata_e2e.moc"
