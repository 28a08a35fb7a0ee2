/*
 * Shows the print forms in a tree and starts the actions on the selected one. Each tree item
 * carries a tag, which tells a form from a top node, and a key, from which currentForm gets type
 * and number. Actions that change the catalogue rebuild the tree through fillTree; this deletes
 * all items, so a form is remembered by its key and looked up again with node. One layout editor
 * at most is open at a time, and closing the window passes through the question in exitProgram.
 */
#include "CatalogueWindow.h"

#include "DatabaseFiles.h"
#include "ExchangeFile.h"
#include "FormCatalogue.h"
#include "HeaderEditorDialog.h"
#include "HelpTopics.h"
#include "ImportDialog.h"
#include "LayoutEditorWindow.h"
#include "Messages.h"
#include "PageSketchWidget.h"
#include "Texts.h"
#include "ToolIcons.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace pondra {

namespace {

// Both values are stored in column 0, next to the visible text.
constexpr int KeyRole = Qt::UserRole + 1;
constexpr int TagRole = Qt::UserRole + 2;

// A missing item gives an empty tag, so isFormNode can be called with the result of itemAt or
// currentItem without a check.
QString tagOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, TagRole).toString() : QString();
}

bool isFormNode(const QTreeWidgetItem* item)
{
    // Form tags look like "REC;WS", those of top nodes like "TAB;WS".
    return tagOf(item).startsWith(QStringLiteral("REC"));
}

} // namespace

CatalogueWindow::CatalogueWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("catalogueWindow"));
    setWindowTitle(QStringLiteral("Druma - ") + tx(1937));
    buildToolBar();
    buildMenu();

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("catalogueTree"));
    m_tree->setHeaderHidden(true);
    // Without this policy the tree would not emit the signal that opens the menu below.
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { onCurrent(item); });
    connect(m_tree, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QTreeWidgetItem* item = m_tree->itemAt(pos);
        // A click on a top node or on empty space opens no menu, because its actions need a form.
        if (!isFormNode(item))
            return;
        // The actions work on the current item, not on the clicked one, so the clicked form has to
        // become current before the menu opens.
        m_tree->setCurrentItem(item);
        // The chosen entry runs its action; closing the menu runs none.
        m_menu->exec(m_tree->viewport()->mapToGlobal(pos));
    });

    auto* details = new QWidget(this);
    auto* detailLayout = new QVBoxLayout(details);
    m_detailHeader = new QLabel(details);
    m_detailHeader->setObjectName(QStringLiteral("detailHeader"));
    m_sketch = new PageSketchWidget(details);
    m_sketch->setObjectName(QStringLiteral("pageSketch"));
    detailLayout->addWidget(m_detailHeader);
    detailLayout->addWidget(m_sketch, 1);

    auto* split = new QSplitter(this);
    split->addWidget(m_tree);
    split->addWidget(details);
    // Extra width goes to the details; the tree keeps its own.
    split->setStretchFactor(1, 1);
    setCentralWidget(split);
    statusBar();
    resize(980, 700);
}

CatalogueWindow::~CatalogueWindow()
{
    // The editor is created without a parent, so Qt does not delete it along with this window.
    delete m_editor;
}

LayoutEditorWindow* CatalogueWindow::layoutEditor() const
{
    return m_editor;
}

void CatalogueWindow::buildToolBar()
{
    QToolBar* bar = addToolBar(QStringLiteral("catalogue"));
    bar->setObjectName(QStringLiteral("catalogueToolBar"));
    bar->setMovable(false);
    QAction* exit =
        bar->addAction(toolIcon(QStringLiteral("exit")), QString(), this, &CatalogueWindow::exitProgram);
    exit->setObjectName(QStringLiteral("exit"));
    m_edit = bar->addAction(themedIcon("document-edit", QStyle::SP_FileDialogDetailedView), tx(2081), this,
                            &CatalogueWindow::openLayout);
    m_edit->setObjectName(QStringLiteral("edit"));
    m_edit1 = bar->addAction(themedIcon("document-properties", QStyle::SP_FileDialogInfoView), tx(2078), this,
                             [this] { editHeader(0); });
    m_edit1->setObjectName(QStringLiteral("edit1"));
    QAction* help = bar->addAction(toolIcon(QStringLiteral("help")), QString());
    help->setObjectName(QStringLiteral("help"));
    connectHelpAction(help, this, QStringLiteral("uebersicht"));
    // Both stay disabled until onCurrent sees a form node.
    m_edit->setEnabled(false);
    m_edit1->setEnabled(false);
}

void CatalogueWindow::buildMenu()
{
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("catalogueMenu"));
    // The last parameter is generic because some entries pass a member function and others a
    // lambda.
    auto add = [this](QMenu* menu, const char* name, int text, auto slot) {
        QAction* a = menu->addAction(tx(text), this, slot);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    add(m_menu, "change", 2081, &CatalogueWindow::openLayout);
    add(m_menu, "changeDimensions", 2078, [this] { editHeader(0); });
    add(m_menu, "copyStandard", 4647, &CatalogueWindow::newFromStandard);
    add(m_menu, "copy", 4648, [this] { editHeader(3); });
    add(m_menu, "delete", 1014, &CatalogueWindow::deleteForm);
    QMenu* exchange = m_menu->addMenu(tx(4660));
    exchange->setObjectName(QStringLiteral("importExport"));
    add(exchange, "export", 4661, &CatalogueWindow::exportForm);
    add(exchange, "import", 4662, &CatalogueWindow::importForm);
    m_menu->addSeparator();
    // Does nothing itself; choosing it just closes the menu.
    add(m_menu, "cancel", 1113, [] {});
}

// Reports a failed connection itself, so callers simply return on null without a second message.
db::Database* CatalogueWindow::formsDatabase()
{
    db::Error err;
    db::Database* forms = DatabaseFiles::instance().connection(DbRole::PrintForms, &err);
    if (!forms)
        showDatabaseError(err, QStringLiteral("OpenDatabase"));
    return forms;
}

void CatalogueWindow::fillTree()
{
    // Deletes every item, so pointers to tree items from before this call must not be used
    // afterwards.
    m_tree->clear();
    statusBar()->showMessage(QStringLiteral(" Öffne Tabellen..."));
    db::Database* forms = formsDatabase();
    QList<CatalogueEntry> entries;
    if (!forms || loadCatalogueEntries(*forms, &entries)) {
        statusBar()->clearMessage();
        return;
    }
    // Kept across the loop: an entry that is not a main table adds its forms to the top node made
    // last. The order of the entries therefore decides where forms appear, and forms of entries
    // before the first main table are left out.
    QTreeWidgetItem* top = nullptr;
    for (const CatalogueEntry& entry : entries) {
        if (entry.mainTable) {
            top = new QTreeWidgetItem(m_tree, {entry.nodeText()});
            top->setData(0, KeyRole, entry.topKey());
            top->setData(0, TagRole, entry.topTag());
        }
        // A main table entry without display still has its top node by now, but adds no forms of
        // its own.
        if (!entry.display || !top)
            continue;
        statusBar()->showMessage(QStringLiteral(" Lade ") + entry.nodeText());
        QList<CatalogueForm> list;
        // An entry whose forms cannot be listed shows fewer or none.
        listEntryForms(*forms, entry, &list);
        for (const CatalogueForm& f : list) {
            auto* item = new QTreeWidgetItem(top, {f.text()});
            item->setData(0, KeyRole, f.key());
            item->setData(0, TagRole, f.tag());
        }
    }
    statusBar()->clearMessage();
    m_tree->expandAll();
    // Starts from a defined selection, which also brings the buttons and the details up to date.
    // Callers that want another form selected do so after fillTree.
    if (m_tree->topLevelItemCount() > 0)
        selectNode(m_tree->topLevelItem(0));
}

// Searches top nodes and forms alike and gives null when no item has the key, for instance after
// the form was deleted.
QTreeWidgetItem* CatalogueWindow::node(const QString& key) const
{
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if ((*it)->data(0, KeyRole).toString() == key)
            return *it;
    return nullptr;
}

void CatalogueWindow::selectNode(QTreeWidgetItem* item)
{
    m_tree->setCurrentItem(item);
    // setCurrentItem emits its signal only if the current item changes. The direct call refreshes
    // the details when the item was already current.
    onCurrent(item);
}

void CatalogueWindow::onCurrent(QTreeWidgetItem* item)
{
    // Forms of type FF are listed, but get neither the two buttons nor a sketch.
    const bool form = isFormNode(item) && tagOf(item) != QLatin1String("REC;FF");
    m_edit->setEnabled(form);
    m_edit1->setEnabled(form);
    if (form) {
        showDetails(item->data(0, KeyRole).toString());
    } else {
        m_detailHeader->clear();
        m_sketch->clear();
    }
}

void CatalogueWindow::showDetails(const QString& key)
{
    QString type;
    int nr = 0;
    db::Database* forms = formsDatabase();
    if (!forms || !parseFormKey(key, &type, &nr))
        return;
    m_detailHeader->setText(u' ' + tx(1418));
    FormHeader header;
    bool found = false;
    // An error converts to true, so the sketch is drawn only if reading succeeded and the header
    // exists.
    if (!loadHeader(*forms, FormTables::Document, type, nr, &header, &found) && found)
        m_sketch->setSketch(pageSketch(header));
    else
        m_sketch->clear();
}

bool CatalogueWindow::currentForm(QString* type, int* nr) const
{
    QTreeWidgetItem* item = m_tree->currentItem();
    // The test for a form node comes first and is false without a current item, so the item is not
    // used when it is null. The outputs count only if the result is true.
    return isFormNode(item) && parseFormKey(item->data(0, KeyRole).toString(), type, nr);
}

void CatalogueWindow::openLayout()
{
    QString type;
    int nr = 0;
    db::Database* forms = formsDatabase();
    if (!forms || !currentForm(&type, &nr))
        return;
    // An open editor is brought to the front and keeps its form, even if another one is selected
    // in the tree.
    if (m_editor) {
        m_editor->raise();
        m_editor->activateWindow();
        return;
    }
    m_editor = new LayoutEditorWindow(*forms);
    if (!m_editor->open(type, nr)) {
        delete m_editor;
        return;
    }
    // The key is captured instead of the item, because the tree may be rebuilt while the editor is
    // open and the item would then be gone.
    const QString key = m_tree->currentItem()->data(0, KeyRole).toString();
    connect(m_editor, &LayoutEditorWindow::closed, this, [this, key] {
        // Refreshes the sketch only if the edited form is still the selected one. The null test
        // matters: with the form gone and nothing selected, both sides would be null and compare
        // equal.
        if (QTreeWidgetItem* item = node(key); item && item == m_tree->currentItem())
            showDetails(key);
    });
    m_editor->show();
}

// Mode 3 copies the form, 1 starts a new header, and any other value edits the existing one; the
// toolbar and the menu pass 0 or 3.
void CatalogueWindow::editHeader(int mode)
{
    QString type;
    int nr = 0;
    db::Database* forms = formsDatabase();
    if (!forms || !currentForm(&type, &nr))
        return;
    const auto headerMode = mode == 3 ? HeaderRecord::Mode::Copy
                                      : (mode == 1 ? HeaderRecord::Mode::New : HeaderRecord::Mode::Edit);
    HeaderEditorDialog dialog(*forms, this);
    if (!dialog.open(headerMode, type, nr, m_tree->currentItem()->text(0)))
        return;
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The tree shows the new or renamed form; the edited one stays selected.
    const QString key = CatalogueForm{dialog.record().type(), dialog.record().number(), {}}.key();
    fillTree();
    if (QTreeWidgetItem* item = node(key))
        selectNode(item);
}

void CatalogueWindow::newFromStandard()
{
    db::Database* forms = formsDatabase();
    db::Error err;
    db::Database* system = DatabaseFiles::instance().connection(DbRole::System, &err);
    // formsDatabase has already reported its own failure; err describes the system database only.
    if (!forms)
        return;
    if (!system) {
        showDatabaseError(err, QStringLiteral("OpenDatabase"));
        return;
    }
    int nr = 0;
    if ((err = pondra::newFormFromStandard(*forms, *system, &nr))) {
        showDatabaseError(err, QStringLiteral("NewForm"));
        return;
    }
    fillTree();
    if (QTreeWidgetItem* item = node(CatalogueForm{QStringLiteral("WS"), nr, {}}.key()))
        selectNode(item);
}

void CatalogueWindow::deleteForm()
{
    QString type;
    int nr = 0;
    db::Database* forms = formsDatabase();
    if (!forms || !currentForm(&type, &nr))
        return;
    DeleteOutcome outcome = DeleteOutcome::Deleted;
    // The qualifier is needed because the member function of the same name hides the free one.
    const db::Error err = pondra::deleteForm(*forms, type, nr, &outcome);
    // Checked before err, as a refusal has its own message. Nothing was deleted, so the tree and
    // the selection can stay.
    if (outcome == DeleteOutcome::RefusedFormOne) {
        showMessage({tx(1001), QStringLiteral("Formular 1 kann nicht gelöscht werden!"), MsgIcon::Information,
                     MsgButtons::Ok});
        return;
    }
    if (err)
        showDatabaseError(err, QStringLiteral("DeleteForm"));
    // Runs after an error too, so the tree shows what the database really holds.
    fillTree();
}

void CatalogueWindow::exportForm()
{
    QString type;
    int nr = 0;
    db::Database* forms = formsDatabase();
    if (!forms || !currentForm(&type, &nr))
        return;
    // currentForm has succeeded, so there is a current item here.
    const QString key = m_tree->currentItem()->data(0, KeyRole).toString();
    const QString folder =
        QFileDialog::getExistingDirectory(this, tx(1047), QDir::rootPath(), QFileDialog::ShowDirsOnly);
    // The folder is empty when the dialog was cancelled.
    if (folder.isEmpty())
        return;
    QString written;
    const db::Error err = pondra::exportForm(*forms, key, folder, &written);
    if (err) {
        showDatabaseError(err, QStringLiteral("ExportForm"));
        return;
    }
    statusBar()->showMessage(written);
}

void CatalogueWindow::importForm()
{
    db::Database* forms = formsDatabase();
    if (!forms)
        return;
    ImportDialog dialog(*forms, this);
    dialog.exec();
    // Whether to rebuild the tree depends on the dialog's own flag, not on how it was closed.
    if (dialog.finished())
        fillTree();
}

void CatalogueWindow::exitProgram()
{
    if (showMessage({tx(1001), tx(1029), MsgIcon::Question, MsgButtons::YesNo}) != MsgAnswer::Yes)
        return;
    // Must be set before close(), otherwise closeEvent would come back here and ask again.
    m_exiting = true;
    close();
}

void CatalogueWindow::closeEvent(QCloseEvent* event)
{
    // A close from the window frame is refused at first and turned into the question. On Yes,
    // exitProgram calls close() again, and this second event passes because m_exiting is set; on
    // any other answer the window stays open.
    if (!m_exiting) {
        event->ignore();
        exitProgram();
        return;
    }
    // The editor is a separate top-level window and would not close along with this one.
    if (m_editor)
        m_editor->close();
    QMainWindow::closeEvent(event);
    QApplication::quit();
}

} // namespace pondra
