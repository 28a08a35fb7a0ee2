// The catalogue window on a real installation: tree, details, context menu,
// delete refusal, import dialog and the exit question.
#include "CatalogueWindow.h"
#include "DatabaseFiles.h"
#include "DesignerFixture.h"
#include "FormCatalogue.h"
#include "HeaderEditorDialog.h"
#include "ImportDialog.h"
#include "Messages.h"
#include "PageSketchWidget.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace pondra;
using pondra::test::DesignerInstallation;

// Drives the catalogue window and its dialogs as a user would and checks the result in the widgets
// and in the database. The window reaches its databases through the shared DatabaseFiles, which
// init points at a fresh installation; the tests read the same files through the installation's
// own connections. Menus and modal dialogs hold up the caller until they are answered, so a timer
// that answers them is started before they open. Messages are caught by a MessageRecorder instead.
class TestCatalogueWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void treeAndDetails();
    void contextMenuRunsOnlyTheChosenEntry();
    void deleteFromTheWindow();
    void copyThroughTheHeaderEditor();
    void importDialogNeedsANumber();
    void exitAsks();

private:
    // Right-clicks the node and answers the menu with the entry of that name (empty: Esc).
    void contextMenu(QTreeWidgetItem* item, const QString& entry);
    std::unique_ptr<DesignerInstallation> m_inst;
    std::unique_ptr<CatalogueWindow> m_window;
};

void TestCatalogueWindow::init()
{
    m_inst = std::make_unique<DesignerInstallation>();
    QVERIFY(m_inst->create());
    DatabaseFiles& files = DatabaseFiles::instance();
    // Connections left from an earlier test would still lead to that test's folder, so they are
    // closed before the new paths are set. The window comes after both, as it is handed no
    // database.
    files.closeAll();
    files.setPath(DbRole::PrintForms, m_inst->dir.filePath("PondraForm.db"));
    files.setPath(DbRole::System, m_inst->dir.filePath("PondraSys.db"));
    m_window = std::make_unique<CatalogueWindow>();
    m_window->show();
    // The context menu test takes positions from the tree, which needs a window that is really on
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->fillTree();
}

void TestCatalogueWindow::cleanup()
{
    // The window goes before the connections it works with are closed.
    m_window.reset();
    DatabaseFiles::instance().closeAll();
}

void TestCatalogueWindow::contextMenu(QTreeWidgetItem* item, const QString& entry)
{
    // Has to be set before the signal below is emitted, because the menu keeps control until it is
    // closed. The entry is captured by value.
    QTimer::singleShot(100, this, [entry] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        if (entry.isEmpty()) {
            QTest::keyClick(menu, Qt::Key_Escape);
            return;
        }
        // Entries are found by object name, not by their visible text. Making one active lets
        // Return trigger it.
        menu->setActiveAction(menu->findChild<QAction*>(entry));
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTreeWidget* tree = m_window->tree();
    // Emits the signal itself instead of sending a mouse event; visualItemRect already gives the
    // viewport coordinates it expects.
    emit tree->customContextMenuRequested(tree->visualItemRect(item).center());
}

void TestCatalogueWindow::treeAndDetails()
{
    QTreeWidget* tree = m_window->tree();
    QCOMPARE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* top = tree->topLevelItem(0);
    QCOMPARE(top->text(0), tx(1079));
    // The top node is current after filling. It stands for no form, so the edit actions are
    // disabled and the sketch is empty.
    QCOMPARE(tree->currentItem(), top);
    QCOMPARE(top->child(0)->text(0), QStringLiteral("01, Wiegeschein"));
    auto* edit = m_window->findChild<QAction*>("edit");
    auto* edit1 = m_window->findChild<QAction*>("edit1");
    QVERIFY(!edit->isEnabled() && !edit1->isEnabled());
    auto* sketch = m_window->findChild<PageSketchWidget*>("pageSketch");
    QVERIFY(sketch->isEmpty());

    m_window->selectNode(m_window->node("WS;1"));
    QVERIFY(edit->isEnabled() && edit1->isEnabled());
    QCOMPARE(m_window->findChild<QLabel*>("detailHeader")->text(), " " + tx(1418));
    QVERIFY(!sketch->isEmpty());
    // Sections 0, 1, 2 and 4 on the first page, 0 and 4 on continuation pages.
    QCOMPARE(sketch->sketch().marks.size(), 6);

    // Going back from a form to the top node must clear what the form had switched on.
    m_window->selectNode(top);
    QVERIFY(!edit->isEnabled());
    QVERIFY(sketch->isEmpty());
}

void TestCatalogueWindow::contextMenuRunsOnlyTheChosenEntry()
{
    contextMenu(m_window->node("WS;1"), QStringLiteral("copyStandard"));
    QCOMPARE(m_inst->count("select count(*) from formulare"), 2);
    // The test doesn't refill the tree here, so the menu entry has to do it.
    QVERIFY(m_window->node("WS;2"));

    // Closing the menu with Esc runs nothing, whatever was chosen before.
    contextMenu(m_window->node("WS;1"), QString());
    QCOMPARE(m_inst->count("select count(*) from formulare"), 2);
    QVERIFY(!m_window->node("WS;3"));
}

void TestCatalogueWindow::deleteFromTheWindow()
{
    int nr = 0;
    QVERIFY(newFormFromStandard(*m_inst->forms, *m_inst->system, &nr).ok());
    // Form 2 was made past the window, which can't know of it until the tree is filled again.
    m_window->fillTree();
    MessageRecorder messages;
    m_window->selectNode(m_window->node("WS;1"));
    m_window->deleteForm();
    QCOMPARE(messages.messages().size(), 1);
    QCOMPARE(messages.messages().first().text, QStringLiteral("Formular 1 kann nicht gelöscht werden!"));
    QCOMPARE(messages.messages().first().title, tx(1001));
    QVERIFY(m_window->node("WS;1"));

    // Any other form goes without a question.
    m_window->selectNode(m_window->node("WS;2"));
    m_window->deleteForm();
    // Still the one message from form 1, so deleting form 2 showed none.
    QCOMPARE(messages.messages().size(), 1);
    QVERIFY(!m_window->node("WS;2"));
    QCOMPARE(m_inst->count("select count(*) from formularfelder where nr = 2"), 0);
}

void TestCatalogueWindow::copyThroughTheHeaderEditor()
{
    QString caption;
    // Runs inside the modal dialog that editHeader opens further down. caption is captured by
    // reference, which holds because editHeader returns only after the dialog is closed.
    QTimer::singleShot(100, this, [&caption] {
        auto* dialog = qobject_cast<HeaderEditorDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        caption = dialog->windowTitle();
        auto* nr = qobject_cast<QLineEdit*>(dialog->control(QStringLiteral("Nr")));
        QVERIFY(nr);
        QVERIFY(nr->text().isEmpty()); // the user enters the new number
        nr->setText(QStringLiteral("7"));
        qobject_cast<QLineEdit*>(dialog->control(QStringLiteral("Name")))->setText(QStringLiteral("Kopie"));
        dialog->findChild<QPushButton*>(QStringLiteral("headerSave"))->click();
    });
    m_window->selectNode(m_window->node("WS;1"));
    // With 3 the editor opens for a copy: the number starts empty and the saved fields carry the
    // stamp COPY.
    m_window->editHeader(3);
    QCOMPARE(caption, tx(1340) + QStringLiteral("01, Wiegeschein"));
    QVERIFY(m_window->node("WS;7"));
    // After saving, the tree is filled again with the new form as the current node.
    QCOMPARE(m_window->tree()->currentItem()->text(0), QStringLiteral("07, Kopie"));
    QCOMPARE(m_inst->fieldColumns(7), m_inst->fieldColumns(1));
    QCOMPARE(m_inst->count("select count(*) from formularfelder where nr = 7 and ChangeUser <> 'COPY'"), 0);
}

void TestCatalogueWindow::importDialogNeedsANumber()
{
    QTemporaryDir folder;
    QString path;
    QVERIFY(exportForm(*m_inst->forms, QStringLiteral("WS;1"), folder.path(), &path).ok());
    ImportDialog dialog(*m_inst->forms);
    QCOMPARE(dialog.windowTitle(), tx(4651));
    QCOMPARE(dialog.numberField()->text(), QStringLiteral("0"));
    dialog.fileField()->setText(path);
    dialog.readButton()->click();
    // The preset number 0 is not accepted even with a valid file; the dialog stays open and
    // nothing is imported.
    QVERIFY(!dialog.finished());
    QCOMPARE(m_inst->count("select count(*) from formulare"), 1);

    // Digits only.
    dialog.numberField()->clear();
    // Sent as key presses, because setText would bypass a line edit's input check. The x is
    // dropped and the 4 stays.
    QTest::keyClicks(dialog.numberField(), "x4");
    QCOMPARE(dialog.numberField()->text(), QStringLiteral("4"));
    dialog.readButton()->click();
    QVERIFY(dialog.finished());
    QCOMPARE(m_inst->fieldColumns(4), m_inst->fieldColumns(1));
}

void TestCatalogueWindow::exitAsks()
{
    MessageRecorder messages;
    // Queued before the question is asked, since exitProgram needs the answer before it can
    // return. With No the window must stay visible.
    messages.queueAnswer(MsgAnswer::No);
    m_window->exitProgram();
    QCOMPARE(messages.messages().size(), 1);
    QCOMPARE(messages.messages().first().text, tx(1029));
    QCOMPARE(messages.messages().first().buttons, MsgButtons::YesNo);
    QVERIFY(m_window->isVisible());
}

QTEST_MAIN(TestCatalogueWindow)
#include "tst_catalogue_window.moc"
