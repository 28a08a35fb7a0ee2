#pragma once

#include "PrintForm.h"

#include <QMainWindow>
#include <QPointer>

class QAction;
class QLabel;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace pondra {

namespace db {
class Database;
}
class LayoutEditorWindow;
class PageSketchWidget;

// The main window of the form designer: the tree of form types and their
// forms, the details with the page sketch of the selected form, the context
// menu of a form and the toolbar.
class CatalogueWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit CatalogueWindow(QWidget* parent = nullptr);
    ~CatalogueWindow() override;

    // Clears and fills the tree from `forms`, then selects the first node.
    void fillTree();
    QTreeWidget* tree() const { return m_tree; }
    // The node of a key ("WS;3"); nullptr when there is none.
    QTreeWidgetItem* node(const QString& key) const;
    void selectNode(QTreeWidgetItem* item);

    // The actions of the context menu on the current form node.
    void openLayout();
    void editHeader(int mode); // 0 edit, 1 new, 3 copy
    void newFromStandard();
    void deleteForm();
    void exportForm();
    void importForm();
    LayoutEditorWindow* layoutEditor() const;
    QMenu* contextMenu() const { return m_menu; }

    // The exit button: asks text 1029, ends on yes.
    void exitProgram();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildToolBar();
    void buildMenu();
    void onCurrent(QTreeWidgetItem* item);
    void showDetails(const QString& key);
    bool currentForm(QString* type, int* nr) const;
    db::Database* formsDatabase();

    QTreeWidget* m_tree = nullptr;
    QLabel* m_detailHeader = nullptr;
    PageSketchWidget* m_sketch = nullptr;
    QAction* m_edit = nullptr;
    QAction* m_edit1 = nullptr;
    QMenu* m_menu = nullptr;
    QPointer<LayoutEditorWindow> m_editor;
    bool m_exiting = false;
};

} // namespace pondra
