#pragma once

#include "NavTree.h"
#include "RecordEditorApi.h"

#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QMenu;
class QPrinter;
class QTabBar;
class QTableView;
class QTimer;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace pondra {

class DatabaseFiles;
class GroupByBox;
class GroupedListModel;
class ListLayout;
struct ListPrintJob;
class NavigatorListModel;
class QuickSearchTimer;

// The navigator: the tree of tables, the main list with its quick search,
// the tabs with the sub list, context menus and the switch to the weighing
// window. The rules live in NavigatorRules, QuickSearch, NavTree,
// NavigatorRecords and WasteRegister.
class NavigatorWindow : public QWidget
{
    Q_OBJECT

public:
    explicit NavigatorWindow(DatabaseFiles& files, QWidget* parent = nullptr);
    ~NavigatorWindow() override;

    // The record editor opens as a child of this window (the main window).
    void setEditorParent(QWidget* parent) { m_editorParent = parent; }
    // Builds the tree (100 ms after load in the program; tests call it).
    void buildTree();
    // Selects the node of a table (heading nodes clear the list); false when
    // the tree has no such node.
    bool selectTable(const QString& table);

    QTreeWidget* tree() const { return m_tree; }
    QLabel* titleBar() const { return m_title; }
    QLineEdit* searchBox() const { return m_search; }
    QuickSearchTimer* searchTimer() const { return m_searchTimer; }
    QTableView* mainList() const { return m_list; }
    GroupByBox* groupByBox() const { return m_groupBox; }
    NavigatorListModel* mainModel() const { return m_model; }
    QTabBar* tabBar() const { return m_tabs; }
    QTableView* subList() const { return m_subList; }
    NavigatorListModel* subModel() const { return m_subModel; }
    QToolBar* toolBar() const { return m_toolBar; }
    QLabel* weightDisplay() const { return m_weight; }
    QString currentTable() const { return m_table; }
    int currentDatabase() const { return m_database; }
    bool listHasRows() const { return m_hasRows; }
    // The editor opened last (nullptr when closed).
    RecordEditorEvents* lastEditor() const { return m_editor; }

    // The operations of the window.
    void showData(const QString& table, const QString& caption, int database);
    void loadGrid();
    void showSearch(const QString& text);
    void loadGrid2();
    // Opens the selected main row: mode 0 change, 1 new, 3 copy.
    void openMainRow(int mode);
    void openSubRow(int mode);
    void deleteSubRow();
    void assignRegister();
    void deleteTransfer();
    // Context menus, built for the current table and rights (tests read them).
    QMenu* buildMainMenu();
    QMenu* buildSubMenu();
    // "Fahrzeug anzeigen" of the card check: holder "Nr;owner;FZG|WKA".
    void showCardHolder(const QString& holder, const QString& cardId);
    // Selects the main row whose column 1 equals key; false when none.
    bool positionMainRow(const QString& key, int column = 0);
    void openTelephoneEditor();
    bool positionSubRow(int column, const QString& value);
    void selectTab(int tab); // 1-based
    // The weighing lists (WIE, WIEO) read again, search and row kept.
    void reloadWeighingList();


signals:
    // "waage": the weighing window takes over; selection "WIE;8000001" opens that weighing.
    void weighingRequested(const QString& selection);
    void exitRequested();
    void helpRequested(const QString& topic);
    void evaluationRequested(const QString& request);
    void settingsRequested(const QString& request);
    void statusMessage(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildToolBar();
    void buildLayout();
    void onNodeChanged(QTreeWidgetItem* item);
    void onMainRowChanged();
    void showMainModel();
    void resetGroupBox(const ListLayout& layout);
    ListPrintJob listPrintJob(QTableView* view, const QString& title) const;
    void selectFirstMainRow();
    void onEditorSaved(const RecordEditorSaved& saved);
    void reloadAfterDelete();
    void comeForward();
    void openEditor(const QString& request, int mode, bool subList);
    void previewList(bool sub);
    void refreshWeight();
    void setStatus(int textNumber);
    QVariantList mainRow() const;
    QVariantList subRow() const;

    DatabaseFiles& m_files;
    QPointer<QWidget> m_editorParent;
    QToolBar* m_toolBar = nullptr;
    QLabel* m_weight = nullptr;
    QTimer* m_weightTimer = nullptr;
    QTreeWidget* m_tree = nullptr;
    GroupedListModel* m_grouped = nullptr;
    GroupByBox* m_groupBox = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_searchRow = nullptr;
    QLabel* m_searchLabel = nullptr;
    QLineEdit* m_search = nullptr;
    QuickSearchTimer* m_searchTimer = nullptr;
    QTableView* m_list = nullptr;
    NavigatorListModel* m_model = nullptr;
    QTabBar* m_tabs = nullptr;
    QTableView* m_subList = nullptr;
    class CameraPicturesWidget* m_pictures = nullptr; // camera pictures of the selected weighing
    NavigatorListModel* m_subModel = nullptr;
    QPointer<RecordEditorEvents> m_editor;
    QString m_table;
    QString m_caption;
    QString m_subName;
    int m_database = 0;
    bool m_hasRows = false;
    bool m_loading = false;
    bool m_listStale = false; // hidden since its list was read
};

} // namespace pondra
