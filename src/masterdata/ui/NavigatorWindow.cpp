/*
 * Runs the navigator: a tree picks a table, the main list shows its rows, and the tabs below show
 * the records belonging to the selected row. A tree change goes through onNodeChanged to showData,
 * which rebuilds the tabs and may call loadGrid; a new main row leads to loadGrid2. m_table,
 * m_database and m_subName say what is on display, and m_loading holds back loadGrid2 while they
 * change. NavigatorRules decides what to query, open or allow, and this class carries it out. The
 * tree stays empty until buildTree is called.
 */
#include "NavigatorWindow.h"

#include "CameraPicturesWidget.h"
#include "AuditHistoryWindow.h"

#include "GroupByBox.h"
#include "ListPrint.h"
#include "ListPrintPreview.h"
#include "HelpTopics.h"

#include "NavIcons.h"
#include "TelephoneEditorWindow.h"
#include "ToolIcons.h"
#include "WidgetMessages.h"

#include "Database.h"
#include "DatabaseFiles.h"
#include "GroupedListModel.h"
#include "ListLayout.h"
#include "ListViewSetup.h"
#include "Messages.h"
#include "NavigatorListModel.h"
#include "NavigatorRecords.h"
#include "NavigatorRules.h"
#include "QuickSearch.h"
#include "RecordEditorApi.h"
#include "MainWindow.h"
#include "Session.h"
#include "TextRules.h"
#include "Texts.h"
#include "WasteRegister.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QProgressDialog>
#include <QSplitter>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QStyle>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace pondra {

namespace {

constexpr int TextRightMouseMenu = 1121;


// These roles are set on the tree's nodes in buildTree. Headings carry none, so an empty table
// name is how onNodeChanged recognises them.
constexpr int TableRole = Qt::UserRole + 1;
constexpr int DatabaseRole = Qt::UserRole + 2;
constexpr int TagRole = Qt::UserRole + 3;
constexpr int WeightPollMs = 3000;
constexpr int WeightDisplayTwips = 1500;
constexpr int TitleHeightTwips = 400;
constexpr int TreeWidthTwips = 2800;
constexpr int PrintMarginTwips = 720;
constexpr qint32 FlagWeightDisplay = 2;

// The audit trail of the selected weighing (menu entry and F7 on the list).
void openAuditHistory(QWidget* parent, DatabaseFiles& files, const QString& table, const QVariantList& row)
{
    // Other tables and an empty selection are ignored here, so the F7 handler can call this
    // without checking first.
    if ((table != QLatin1String("WIE") && table != QLatin1String("WIEO")) || row.isEmpty())
        return;
    db::Error e;
    db::Database* documents = files.connection(DbRole::Documents, &e);
    if (!documents) {
        showNotice(e.description, MsgIcon::Critical);
        return;
    }
    auto* window = new AuditHistoryWindow(*documents, leadingInt32(row.value(0).toString()), parent);
    // The window is not modal and deletes itself when closed, so no pointer to it is kept.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

// Weighings and registers live in the documents database, phone entries,
// vehicles, contacts and cards with the customers.
int subListDatabase(const QString& subList)
{
    // The results use the same database numbers as m_database, and loadGrid2 turns them into a
    // connection through NavigatorRules::databaseRole. The first two tests match by prefix, so
    // every sub list whose name starts with WIE or REP gets 3.
    return subList.startsWith(QLatin1String("WIE")) || subList.startsWith(QLatin1String("REP")) ||
                   subList == QLatin1String("AUP") || subList == QLatin1String("WABA")
               ? 3
               : 2;
}

// Reads the values behind the view's current row. Under the grouped model the view's row differs
// from the list model's, so it is mapped first. No selection or a negative mapped row gives an
// empty list, which callers treat as nothing selected.
QVariantList rowOf(const NavigatorListModel* model, const QTableView* view)
{
    const QModelIndex current = view->currentIndex();
    if (!current.isValid())
        return {};
    int row = current.row();
    if (auto* grouped = qobject_cast<const GroupedListModel*>(view->model()))
        row = grouped->sourceRow(row);
    return row >= 0 ? model->rowValues(row) : QVariantList();
}

} // namespace

NavigatorWindow::NavigatorWindow(DatabaseFiles& files, QWidget* parent) : QWidget(parent), m_files(files)
{
    setObjectName(QStringLiteral("frmConsole"));
    // Both build steps must come first: the connections and event filters below need m_search and
    // m_list, and the weight label is added to m_toolBar.
    buildToolBar();
    buildLayout();
    m_searchTimer = new QuickSearchTimer(this);
    connect(m_search, &QLineEdit::textEdited, m_searchTimer, &QuickSearchTimer::textEdited);
    connect(m_searchTimer, &QuickSearchTimer::searchRequested, this, &NavigatorWindow::showSearch);
    m_search->installEventFilter(this);
    m_list->installEventFilter(this);
    // Without the flag neither label nor timer is created, which is why refreshWeight tests
    // m_weight.
    if (Session::instance().config.hasFlag(FlagWeightDisplay)) {
        m_weight = new QLabel(QStringLiteral("0"), this);
        m_weight->setFixedWidth(twipsToPixels(WeightDisplayTwips));
        m_weight->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_weight->setFrameShape(QFrame::Panel);
        m_toolBar->addWidget(m_weight);
        m_weightTimer = new QTimer(this);
        m_weightTimer->setInterval(WeightPollMs);
        connect(m_weightTimer, &QTimer::timeout, this, &NavigatorWindow::refreshWeight);
        m_weightTimer->start();
    }
}

NavigatorWindow::~NavigatorWindow() = default;

void NavigatorWindow::buildToolBar()
{
    m_toolBar = new QToolBar(this);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setIconSize(QSize(20, 20));
    QAction* exit = m_toolBar->addAction(tx(1201));
    exit->setObjectName(QStringLiteral("exit"));
    exit->setIcon(toolIcon(QStringLiteral("exit")));
    // Answering Yes only emits a request; this widget does not close anything itself.
    connect(exit, &QAction::triggered, this, [this] {
        const MsgAnswer a = showMessage({tx(1001), tx(1029), MsgIcon::Question, MsgButtons::YesNo});
        if (a == MsgAnswer::Yes)
            emit exitRequested();
    });
    QAction* preview = m_toolBar->addAction(tx(1135));
    preview->setObjectName(QStringLiteral("preview"));
    preview->setIcon(toolIcon(QStringLiteral("preview")));
    connect(preview, &QAction::triggered, this, [this] { previewList(false); });
    QAction* subPreview = m_toolBar->addAction(tx(1135) + QStringLiteral(" 2"));
    subPreview->setObjectName(QStringLiteral("uvorschau"));
    subPreview->setIcon(toolIcon(QStringLiteral("uvorschau")));
    connect(subPreview, &QAction::triggered, this, [this] { previewList(true); });
    QAction* scale = m_toolBar->addAction(tx(1541));
    scale->setObjectName(QStringLiteral("waage"));
    scale->setIcon(toolIcon(QStringLiteral("waage")));
    connect(scale, &QAction::triggered, this, [this] { emit weighingRequested(QString()); });
    QAction* help = m_toolBar->addAction(tx(1018));
    help->setObjectName(QStringLiteral("help"));
    help->setIcon(toolIcon(QStringLiteral("help")));
    connectHelpAction(help, this, QStringLiteral("uebersicht"));
}

void NavigatorWindow::buildLayout()
{
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("navigatorTree"));
    m_tree->setHeaderHidden(true);
    m_tree->setFixedWidth(twipsToPixels(TreeWidthTwips));
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { onNodeChanged(item); });

    m_title = new QLabel(this);
    m_title->setFixedHeight(twipsToPixels(TitleHeightTwips));
    m_title->setStyleSheet(QStringLiteral("background: grey; color: white; font: bold 12pt Tahoma;"));
    m_searchLabel = new QLabel(tx(1143), this);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("search"));

    m_model = new NavigatorListModel(this);
    reportReadFailures(m_model, this);
    m_grouped = new GroupedListModel(this);
    // The grouped model wraps the plain one. The list starts on the plain model, and showMainModel
    // switches between them.
    m_grouped->setSource(m_model);
    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("mainList"));
    m_list->setModel(m_model);
    setUpListView(m_list);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QTableView::doubleClicked, this, [this] { openMainRow(0); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = buildMainMenu();
        menu->exec(m_list->viewport()->mapToGlobal(pos));
        // exec returns once the menu is closed, and deleteLater then frees it from the event loop,
        // so opened menus do not pile up under this window.
        menu->deleteLater();
    });
    // The selection model is created by setModel, so this connection must follow it. It is lost
    // when the model is swapped, and showMainModel makes it again.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &NavigatorWindow::onMainRowChanged);
    // Sorting can move the group header rows, so the spans are rebuilt before a row is selected.
    connect(m_list->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        m_model->sort(column, m_model->nextSortOrder(column));
        showMainModel();
        selectFirstMainRow();
    });

    m_tabs = new QTabBar(this);
    // Adding and removing tabs emits this signal too; loadGrid2 ignores it as long as m_loading is
    // set.
    connect(m_tabs, &QTabBar::currentChanged, this, [this] { loadGrid2(); });
    m_subModel = new NavigatorListModel(this);
    reportReadFailures(m_subModel, this);
    m_subList = new QTableView(this);
    m_subList->setObjectName(QStringLiteral("subList"));
    m_subList->setModel(m_subModel);
    setUpListView(m_subList);
    m_subList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_subList, &QTableView::doubleClicked, this, [this] { openSubRow(0); });
    connect(m_subList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = buildSubMenu();
        menu->exec(m_subList->viewport()->mapToGlobal(pos));
        menu->deleteLater();
    });

    // One widget for the search row: a list without search hides it whole
    // (a bare layout with hidden widgets let the right column collapse).
    m_searchRow = new QWidget(this);
    m_searchRow->setObjectName(QStringLiteral("searchRow"));
    auto* searchRow = new QHBoxLayout(m_searchRow);
    searchRow->setContentsMargins(0, 0, 0, 0);
    searchRow->addWidget(m_searchLabel);
    searchRow->addWidget(m_search, 1);
    auto* lower = new QWidget(this);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->addWidget(m_tabs);
    lowerLayout->addWidget(m_subList);
    m_pictures = new CameraPicturesWidget(lower);
    m_pictures->hide();
    lowerLayout->addWidget(m_pictures);
    // The group-by box sits above the main list; headers dragged onto it group the list.
    m_groupBox = new GroupByBox(this);
    m_groupBox->watchHeader(m_list->horizontalHeader());
    m_groupBox->hide();
    // The dropped columns become ascending group keys in the order of the drop. With no columns
    // left, showMainModel puts the list back on the plain model unless something else still groups
    // it.
    connect(m_groupBox, &GroupByBox::columnsChanged, this, [this](const QList<int>& columns) {
        QList<ListKey> keys;
        for (int c : columns)
            keys.append(ListKey{c, Qt::AscendingOrder});
        m_grouped->setUserGroups(keys);
        showMainModel();
        selectFirstMainRow();
    });
    auto* upper = new QWidget(this);
    auto* upperLayout = new QVBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    upperLayout->setSpacing(0);
    upperLayout->addWidget(m_groupBox);
    upperLayout->addWidget(m_list, 1);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(upper);
    split->addWidget(lower);
    // The main list takes three fifths of the height, the tabs the rest.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    // QSplitter scales these sizes to the room it has, so only their ratio of 3 to 2 matters.
    split->setSizes({3000, 2000});
    auto* right = new QVBoxLayout;
    right->addWidget(m_title);
    right->addWidget(m_searchRow);
    right->addWidget(split, 1);
    auto* body = new QHBoxLayout;
    body->addWidget(m_tree);
    body->addLayout(right, 1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_toolBar);
    outer->addLayout(body, 1);
    // The list stays hidden until loadGrid or showSearch has filled it.
    m_list->hide();
    for (QTableView* list : {m_list, m_subList}) {
        // Without tracking, Qt sends move events only while a button is held, and the hint in
        // eventFilter would not appear on plain hovering. The filter is installed last because it
        // uses both lists.
        list->viewport()->setMouseTracking(true);
        list->viewport()->installEventFilter(this);
    }
}

void NavigatorWindow::buildTree()
{
    m_tree->clear();
    db::Error e;
    db::Database* system = m_files.connection(DbRole::System, &e);
    QList<NavHeading> headings;
    // A failed connection and a failed load both end up in e, so one check covers them.
    if (system)
        e = NavTree::load(*system, NavTree::sessionFilter(), &headings);
    if (e) {
        showNotice(e.description, MsgIcon::Critical);
        return;
    }
    QFont bold = m_tree->font();
    bold.setBold(true);
    for (const NavHeading& heading : headings) {
        auto* top = new QTreeWidgetItem(m_tree, {tx(heading.captionNumber).trimmed()});
        top->setFont(0, bold);
        for (const NavNode& node : heading.nodes) {
            auto* item = new QTreeWidgetItem(top, {tx(node.captionNumber)});
            item->setIcon(0, navIcon(node.icon));
            item->setData(0, TableRole, node.table);
            item->setData(0, DatabaseRole, node.database);
            item->setData(0, TagRole, node.tag);
        }
    }
    // As wide as its longest entry, expanded or not: long captions show whole.
    const QStyle* style = m_tree->style();
    // Room beyond the text itself: the text margins on both sides, the frame, a vertical scroll
    // bar and four pixels.
    const int room = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1) + 2 * m_tree->frameWidth()
                     + style->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
    // The fixed default is the lower limit; long captions can only widen the tree.
    int widest = twipsToPixels(TreeWidthTwips);
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        // Headings are indented one step and their nodes two: with an indentation of 20, a node's
        // content starts at 40.
        const int indent = m_tree->indentation() * ((*it)->parent() ? 2 : 1);
        const int icon = (*it)->icon(0).isNull() ? 0 : style->pixelMetric(QStyle::PM_SmallIconSize) + 4;
        // Each item is measured in its own font, because the headings are bold and need more room.
        widest = qMax(widest, indent + icon + QFontMetrics((*it)->font(0)).horizontalAdvance((*it)->text(0)) + room);
    }
    m_tree->setFixedWidth(widest);
    for (int i = 0; i < 2 && i < m_tree->topLevelItemCount(); ++i)
        m_tree->topLevelItem(i)->setExpanded(true);
    // The first heading becomes current. It has no table, so no list is loaded until a node is
    // chosen.
    if (m_tree->topLevelItemCount() > 0)
        m_tree->setCurrentItem(m_tree->topLevelItem(0));
    m_tree->setFocus();
}

// Selects the first node with this table and so loads its list; false means the tree has no such
// node.
bool NavigatorWindow::selectTable(const QString& table)
{
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        if ((*it)->data(0, TableRole).toString() == table) {
            // Setting the item that is already current emits no signal, so the handler is called
            // directly to load the list again.
            if (m_tree->currentItem() == *it)
                onNodeChanged(*it);
            else
                m_tree->setCurrentItem(*it);
            return true;
        }
    }
    return false;
}

void NavigatorWindow::onNodeChanged(QTreeWidgetItem* item)
{
    // item is null when the tree is left without a current item, and that is handled like a
    // heading.
    const QString table = item ? item->data(0, TableRole).toString() : QString();
    if (table.isEmpty()) {
        // a heading: no title, no list, no tabs
        m_table.clear();
        m_title->clear();
        m_model->clear();
        m_subModel->clear();
        m_list->hide();
        m_groupBox->hide();
        while (m_tabs->count() > 0)
            m_tabs->removeTab(0);
        return;
    }
    showData(table, item->text(0), item->data(0, DatabaseRole).toInt());
}

// Switches the window to another table: titles, tabs and search row first, then the rows. m_table
// has to be set before the loading steps, because they read it rather than take it as a parameter.
void NavigatorWindow::showData(const QString& table, const QString& caption, int database)
{
    m_title->setText(QStringLiteral("   ") + caption);
    m_caption = caption;
    m_table = table;
    // A search still waiting belongs to the previous table and would otherwise run against the new
    // one.
    m_searchTimer->cancel();
    // Removing and adding tabs changes the current one each time; the flag keeps loadGrid2 from
    // querying for these passing states.
    m_loading = true;
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    m_subModel->clear();
    const NavigatorRules::TableView view = NavigatorRules::tableView(table, database);
    // The rules may name another database than the tree node does, and later loads use their
    // answer.
    m_database = view.database;
    m_searchRow->setVisible(view.searchVisible);
    m_search->setToolTip(view.searchTip ? tx(view.searchTip) : QString());
    m_title->setToolTip(view.titleTip ? tx(view.titleTip) : QString());
    for (const NavigatorRules::Tab& tab : view.tabs)
        m_tabs->addTab(tx(tab.captionNumber));
    m_loading = false;
    // These two nodes stand for folders, not lists: they open in the desktop's file manager and
    // nothing is queried.
    if (table == QLatin1String("EXP1") || table == QLatin1String("EXP2")) {
        const QString dir = Session::instance().config.programFolder; // the installation folder
        QDesktopServices::openUrl(QUrl::fromLocalFile(table == QLatin1String("EXP1") ? dir + QStringLiteral("/logo") : dir));
        return;
    }
    // Tables not loaded on selection start empty and wait for a search.
    if (view.loadOnSelect)
        loadGrid();
    else
        m_model->clear();
    // clear() does not emit textEdited, so emptying the box starts no search.
    m_search->clear();
    if (view.searchVisible)
        m_search->setFocus();
}

void NavigatorWindow::setStatus(int textNumber)
{
    emit statusMessage(textNumber ? tx(textNumber) : QString());
}

// Loads the whole of m_table. The layout comes first, since the query needs its column expression,
// and the list is shown again only if everything worked. After an error it stays hidden with
// m_hasRows false, which disables the menu entries that need a row.
void NavigatorWindow::loadGrid()
{
    // Also cancels a reload that showEvent has queued but not yet run.
    m_listStale = false;
    setStatus(1460);
    m_loading = true;
    m_list->hide();
    m_model->clear();
    ListLayout layout;
    db::Error e = ListLayout::load(m_files, NavigatorRules::definitionTable(m_table), ListLayout::Use::Navigator, &layout);
    // For database 4 LoadBerichte has to run before the query. It gets the path of the temporary
    // database file, and its error skips the steps that follow.
    if (!e && m_database == 4) {
        const Session& session = Session::instance();
        e = NavigatorRecords::LoadBerichte(
            m_files, QDir(session.config.programFolder).filePath(dbFileName(DbRole::Temporary)), m_table);
    }
    db::Database* database = e ? nullptr : m_files.connection(NavigatorRules::databaseRole(m_database), &e);
    if (database) {
        m_model->setListLayout(layout);
        m_model->setTable(m_table);
        e = m_model->setQuery(database, NavigatorRules::mainListQuery(m_table, layout.columnExpression()));
    }
    m_loading = false;
    setStatus(0);
    if (e) {
        showNotice(e.description, MsgIcon::Critical);
        m_hasRows = false;
        return;
    }
    // The user's groups must be dropped before showMainModel, which asks isGrouped to choose the
    // model.
    resetGroupBox(layout);
    showMainModel();
    applyListLayout(m_list, layout);
    m_list->show();
    m_hasRows = m_model->rowCount() > 0;
    selectFirstMainRow();
    // Selecting a row normally loads the sub list already. This call also covers an empty main
    // list, where no row change is signalled and old sub rows would stay.
    loadGrid2();
}

// A new list starts ungrouped by the user; the weighing lists have no box.
void NavigatorWindow::resetGroupBox(const ListLayout& layout)
{
    QStringList captions;
    for (const ListColumn& column : layout.columns())
        captions.append(column.caption);
    // reset sends no signal, so the grouped model has to be told separately that the user's groups
    // are gone.
    m_groupBox->reset(captions);
    m_grouped->setUserGroups({});
    m_groupBox->setVisible(NavigatorRules::showsGroupBox(m_table) && !layout.isEmpty());
}

// Applies a search text to the main list. The search may leave the list as it is, empty it, or
// supply a query. The model's present layout is used again, so unlike loadGrid this does not read
// the layout or reset the group box.
void NavigatorWindow::showSearch(const QString& text)
{
    if (m_table.isEmpty())
        return;
    m_listStale = false;
    const QuickSearch::Result r =
        QuickSearch::search(m_table, text, m_model->listLayout().columnExpression(), m_database);
    if (r.kind == QuickSearch::Kind::Nothing)
        return;
    m_loading = true;
    if (r.kind == QuickSearch::Kind::Clear) {
        m_model->clear();
        m_subModel->clear();
        m_hasRows = false;
        m_loading = false;
        return;
    }
    db::Error e;
    // The search result names its own database, which need not be m_database.
    db::Database* database = m_files.connection(NavigatorRules::databaseRole(r.database), &e);
    if (database) {
        m_model->setTable(m_table);
        e = m_model->setQuery(database, r.query);
    }
    m_loading = false;
    if (e) {
        showNotice(e.description, MsgIcon::Critical);
        m_hasRows = false;
        return;
    }
    showMainModel();
    applyListLayout(m_list, m_model->listLayout());
    m_list->show();
    m_hasRows = m_model->rowCount() > 0;
    selectFirstMainRow();
    loadGrid2();
}

void NavigatorWindow::onMainRowChanged()
{
    // The camera pictures of the weighing selected, when it has any.
    if (m_pictures) {
        // Only the two weighing tables have pictures; for the others an empty row stands in,
        // giving a null database and number 0 below.
        const QVariantList row = (m_table == QLatin1String("WIE") || m_table == QLatin1String("WIEO"))
                                     ? mainRow()
                                     : QVariantList();
        m_pictures->showWeighing(row.isEmpty() ? nullptr : m_files.connection(DbRole::Documents),
                                 row.isEmpty() ? 0 : leadingInt32(row.value(0).toString()));
        m_pictures->setVisible(!m_pictures->pictures().isEmpty());
    }
    // While the list is being refilled, row changes are passing states. The loading methods call
    // loadGrid2 themselves at the end.
    if (!m_loading)
        loadGrid2();
}

// Fills the sub list for the selected main row and the tab in front. The rules turn table and tab
// into a sub list name and the main column that holds its key.
void NavigatorWindow::loadGrid2()
{
    if (m_loading)
        return;
    // The rules count tabs from 1, Qt from 0. Without tabs the index is -1, so they receive 0.
    const NavigatorRules::SubListKey key = NavigatorRules::subListFor(m_table, m_tabs->currentIndex() + 1);
    m_subName = key.subList;
    const QVariantList row = mainRow();
    // keyColumn counts from 1: with a value of 2 the key is row.at(1), so the row needs at least
    // two values. No selected row therefore clears the sub list.
    if (key.subList.isEmpty() || row.size() < key.keyColumn) {
        m_subModel->clear();
        return;
    }
    setStatus(1285);
    ListLayout layout;
    db::Error e = ListLayout::load(m_files, NavigatorRules::subListDefinitionTable(key.subList),
                                   ListLayout::Use::Navigator, &layout);
    // An error from the layout skips both the connection and the query, and is reported once at
    // the end.
    db::Database* database =
        e ? nullptr : m_files.connection(NavigatorRules::databaseRole(subListDatabase(key.subList)), &e);
    if (database) {
        m_subModel->setListLayout(layout);
        m_subModel->setTable(key.subList);
        e = m_subModel->setQuery(database, NavigatorRules::subListQuery(key.subList, row.at(key.keyColumn - 1),
                                                                        layout.columnExpression()));
    }
    setStatus(0);
    if (e) {
        showNotice(e.description, MsgIcon::Critical);
        return;
    }
    applyListLayout(m_subList, layout);
    m_subList->raise();
    // Selecting the first row gives the change and delete entries something to act on at once.
    if (m_subModel->rowCount() > 0)
        m_subList->selectRow(0);
}

// A layout that groups shows its rows under group header rows.
void NavigatorWindow::showMainModel()
{
    QAbstractItemModel* wanted = m_grouped->isGrouped() ? static_cast<QAbstractItemModel*>(m_grouped)
                                                        : static_cast<QAbstractItemModel*>(m_model);
    // The model is set only when it really changes, because setModel also replaces the selection
    // model and loses the selection.
    if (m_list->model() != wanted) {
        QItemSelectionModel* old = m_list->selectionModel();
        m_list->setModel(wanted);
        // QTableView leaves the old selection model alive after setModel, so it is deleted here.
        // Its connection goes with it and is made again on the new one.
        delete old;
        connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                &NavigatorWindow::onMainRowChanged);
    }
    // Spans belong to the view and would stay at their old positions after rows have moved.
    m_list->clearSpans();
    if (wanted != m_grouped)
        return;
    for (int row = 0; row < m_grouped->rowCount(); ++row) {
        // A header row stretches over all columns, so its text is not cut at the width of the
        // first.
        if (m_grouped->isHeader(row))
            m_list->setSpan(row, 0, 1, m_grouped->columnCount());
    }
}

void NavigatorWindow::selectFirstMainRow()
{
    // When grouped, the first row can be a header, so the model is asked for its first data row. A
    // negative result leaves the selection alone.
    const int row = m_list->model() == m_grouped ? m_grouped->firstDataRow() : (m_model->rowCount() > 0 ? 0 : -1);
    if (row >= 0)
        m_list->selectRow(row);
}

QVariantList NavigatorWindow::mainRow() const
{
    return rowOf(m_model, m_list);
}

QVariantList NavigatorWindow::subRow() const
{
    return rowOf(m_subModel, m_subList);
}

// Acts on the selected main row: mode 0 changes it, 1 creates a new record and 3 copies. The rules
// name the target, and apart from the editor the targets are reached by signals, so this class
// needs no knowledge of those windows.
void NavigatorWindow::openMainRow(int mode)
{
    if (m_table.isEmpty())
        return;
    const QVariantList row = mainRow();
    qint32 copy = 0;
    // The copy of a weighing is made in the database before anything opens, and its number is
    // passed on to the request.
    if (mode == 3 && m_table == QLatin1String("WIE") && !row.isEmpty()) {
        db::Error e;
        db::Database* docs = m_files.connection(DbRole::Documents, &e);
        copy = docs ? NavigatorRecords::CopyWie(*docs, leadingInt32(row.value(0).toString()), &e) : 0;
        // A copy number of 0 stops here, with a notice only if the database reported an error.
        if (copy == 0) {
            if (e)
                showNotice(e.description, MsgIcon::Critical);
            return;
        }
    }
    const NavigatorRules::OpenRequest r =
        NavigatorRules::openRequest(m_table, row, mode, m_database, m_caption, copy);
    switch (r.target) {
    case NavigatorRules::OpenTarget::Editor:
        openEditor(r.request, r.mode, false);
        break;
    case NavigatorRules::OpenTarget::WeighingWindow:
        emit weighingRequested(r.request);
        break;
    case NavigatorRules::OpenTarget::Evaluation:
        emit evaluationRequested(r.request);
        break;
    case NavigatorRules::OpenTarget::Settings:
        emit settingsRequested(r.request);
        break;
    case NavigatorRules::OpenTarget::Refused:
        showMessage({tx(1001), r.refusal, MsgIcon::Warning, MsgButtons::Ok});
        break;
    case NavigatorRules::OpenTarget::Nothing:
        break;
    }
}

void NavigatorWindow::openSubRow(int mode)
{
    // A new entry gets an empty sub row, so the request takes nothing from the entry that happens
    // to be selected. The main row is passed in both cases.
    const NavigatorRules::OpenRequest r = NavigatorRules::subOpenRequest(
        m_table, m_subName, mainRow(), mode == 1 ? QVariantList() : subRow(), mode, m_caption,
        Session::instance().rights);
    // The telephone editor is used only for the first TEL entries of a KUN record; once one
    // exists, new ones go through the ordinary editor.
    if (r.target == NavigatorRules::OpenTarget::WeighingWindow)
        emit weighingRequested(r.request);
    else if (r.target == NavigatorRules::OpenTarget::Editor && mode == 1 && m_table == QLatin1String("KUN")
             && m_subName == QLatin1String("TEL") && m_subModel->rowCount() == 0)
        openTelephoneEditor();
    else if (r.target == NavigatorRules::OpenTarget::Editor)
        openEditor(r.request, r.mode, true);
}

// A customer without telephone entries gets one input per telephone kind.
void NavigatorWindow::openTelephoneEditor()
{
    const QVariantList row = mainRow();
    // The request below takes the first two values of the row.
    if (row.size() < 2)
        return;
    // The editor becomes a child of the main window where there is one. Otherwise this widget is
    // its parent, and the window flag makes it a window of its own.
    auto* main = qobject_cast<MainWindow*>(m_editorParent ? m_editorParent.data() : window());
    auto* editor = new TelephoneEditorWindow(m_files, Session::instance().userName, main ? nullptr : this);
    editor->setObjectName(QStringLiteral("telephoneEditor"));
    editor->setAttribute(Qt::WA_DeleteOnClose);
    if (!main)
        editor->setWindowFlag(Qt::Window);
    // Six fields separated by semicolons, the middle three empty: the values 12 and Example give
    // "TEL;12;;;;Example".
    const QString request =
        QStringList{QStringLiteral("TEL"), row.at(0).toString(), {}, {}, {}, row.at(1).toString()}.join(u';');
    // Nothing has been connected or shown yet, so a failed open can delete the editor directly.
    if (!editor->open(1, request)) {
        delete editor;
        return;
    }
    connect(editor, &TelephoneEditorWindow::saved, this, [this] { loadGrid2(); });
    connect(editor, &TelephoneEditorWindow::closed, this, &NavigatorWindow::comeForward);
    if (main)
        main->addChild(editor);
    editor->show();
}

// Back from a window of its own: in front again, the list it came from focused.
void NavigatorWindow::comeForward()
{
    // Inside an MDI area the parent is the subwindow frame, and that has to be shown and
    // activated. Elsewhere the cast gives null and only the widget itself is raised.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        sub->show();
        sub->raise();
        if (QMdiArea* area = sub->mdiArea())
            area->setActiveSubWindow(sub);
    }
    show();
    raise();
    m_subList->setFocus();
}

// Opens the record editor and connects its results to the lists. subList records which list it
// came from, since a deletion must reload that one; a save is sorted out by its table name in
// onEditorSaved.
void NavigatorWindow::openEditor(const QString& request, int mode, bool subList)
{
    RecordEditorOpen args;
    args.mode = mode;
    args.request = request;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    RecordEditorEvents* events = openRecordEditor(args, m_editorParent ? m_editorParent.data() : window(), m_files);
    QApplication::restoreOverrideCursor();
    m_editor = events;
    // No editor was opened, so there is nothing to connect.
    if (!events)
        return;
    connect(events, &RecordEditorEvents::saved, this, &NavigatorWindow::onEditorSaved);
    connect(events, &RecordEditorEvents::deleted, this, [this, subList] {
        if (subList)
            loadGrid2();
        else
            reloadAfterDelete();
    });
}

// The main list after a delete: the search the box shows stays applied, so
// box and list agree; without a search that loads anything, the whole table.
void NavigatorWindow::reloadAfterDelete()
{
    const QString text = m_search->text();
    // The search is asked only for its kind here; showSearch asks again and loads the rows.
    const QuickSearch::Kind kind =
        QuickSearch::search(m_table, text, m_model->listLayout().columnExpression(), m_database).kind;
    // The reload below already reflects the box, so a search still waiting would repeat it.
    m_searchTimer->cancel();
    if (text.trimmed().isEmpty() || kind == QuickSearch::Kind::Nothing) {
        m_search->clear();
        loadGrid();
        return;
    }
    showSearch(text);
}

// Brings the list up to date after a save and selects the saved record again. A record of the
// displayed table reloads the main list; one of another table is taken to belong to the sub list.
void NavigatorWindow::onEditorSaved(const RecordEditorSaved& saved)
{
    if (saved.table == m_table) {
        const NavigatorRules::AfterSave a =
            NavigatorRules::afterSave(m_table, m_search->text(), saved.key, saved.text2);
        if (a.search) {
            // Found again through the search the box shows, never by
            // loading the whole table.
            m_searchTimer->cancel();
            // setText does not emit textEdited, so the search is started by hand.
            m_search->setText(a.searchText);
            showSearch(a.searchText);
        } else {
            loadGrid();
        }
        positionMainRow(a.value, a.column);
        return;
    }
    const QString key = saved.key;
    loadGrid2();
    // TEL rows are found by text1 in their first column, other rows by the saved key.
    positionSubRow(0, saved.table == QLatin1String("TEL") ? saved.text1 : key);
}

// Selects the first row whose column holds exactly this text. Without a match it returns false and
// leaves the selection as it was.
bool NavigatorWindow::positionMainRow(const QString& key, int column)
{
    // The model reads its rows in pages, and the one sought may be on a page not read yet.
    m_model->fetchAll();
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->value(row, column).toString() == key) {
            // The search runs over the plain model, so its row number has to be translated when
            // the view shows group headers.
            m_list->selectRow(m_list->model() == m_grouped ? m_grouped->rowOf(row) : row);
            return true;
        }
    }
    return false;
}

// The sub list is never grouped, so model rows and view rows are the same here.
bool NavigatorWindow::positionSubRow(int column, const QString& value)
{
    m_subModel->fetchAll();
    for (int row = 0; row < m_subModel->rowCount(); ++row) {
        if (m_subModel->value(row, column).toString() == value) {
            m_subList->selectRow(row);
            return true;
        }
    }
    return false;
}

// Tabs are counted from 1 as in the rules, and a number outside the range is ignored.
void NavigatorWindow::selectTab(int tab)
{
    if (tab >= 1 && tab <= m_tabs->count())
        m_tabs->setCurrentIndex(tab - 1);
}

// Asks for the menu's rights again before acting, so the check does not rest on the disabled entry
// alone. An empty table name means the rules offer no deletion for this row.
void NavigatorWindow::deleteSubRow()
{
    const NavigatorRules::SubMenu menu = NavigatorRules::subMenu(m_table, m_subName, Session::instance().rights);
    const NavigatorRules::SubDelete d = NavigatorRules::subDelete(m_subName, subRow());
    if (!menu.deleteEnabled || d.table.isEmpty())
        return;
    if (showMessage({tx(1001), tx(1046), MsgIcon::Question, MsgButtons::YesNo}) != MsgAnswer::Yes)
        return;
    db::Error e;
    db::Database* master = m_files.connection(DbRole::MasterData, &e);
    // Table and condition come from the rules, while the values are passed separately as
    // parameters.
    if (master)
        e = master->execute(QStringLiteral("delete * from ") + d.table + QStringLiteral(" where ") + d.where, d.params);
    if (e)
        showNotice(e.description, MsgIcon::Critical);
    // Reloaded after a failure too, so the list shows what is really stored.
    loadGrid2();
}

// Enters the weighings of the selected register. GetWiegungen runs in this thread, so the window
// waits until its transaction has ended.
void NavigatorWindow::assignRegister()
{
    // The register number is the second value of a REK row, hence the demand for two.
    const QVariantList row = mainRow();
    if (m_table != QLatin1String("REK") || row.size() < 2)
        return;
    db::Error e;
    db::Database* docs = m_files.connection(DbRole::Documents, &e);
    if (docs) {
        // The master data connection may be null; the supplier texts then simply lack the country
        // line.
        WasteRegister reg(*docs, m_files.connection(DbRole::MasterData));
        // One transaction: the waiting frame offers no cancel.
        QProgressDialog progress(tx(1979) + QStringLiteral("....."), QString(), 0, 0, this);
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(0);
        // Without this the dialog would reset and close itself on reaching its maximum, instead of
        // staying until it goes out of scope.
        progress.setAutoReset(false);
        progress.show();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // setValue on a modal progress dialog also processes events, which keeps it painted during
        // the long call.
        e = reg.GetWiegungen(leadingInt32(row.at(1).toString()), [&progress](int value, int maximum) {
            progress.setMaximum(maximum);
            progress.setValue(value);
        });
        // The run stops a little below the maximum, so the bar is filled here. This happens after
        // an error as well.
        progress.setValue(progress.maximum());
        QApplication::restoreOverrideCursor();
    }
    if (e)
        showNotice(e.description, MsgIcon::Critical);
    loadGrid2();
}

void NavigatorWindow::deleteTransfer()
{
    const QVariantList row = mainRow();
    if (row.isEmpty())
        return;
    if (showMessage({tx(1417), tx(1046), MsgIcon::Question, MsgButtons::YesNo}) != MsgAnswer::Yes)
        return;
    db::Error e;
    db::Database* docs = m_files.connection(DbRole::Documents, &e);
    // Only a failed deletion brings a notice; after any other result the list is just reloaded.
    if (docs && NavigatorRecords::DeleteTrans(*docs, leadingInt32(row.value(0).toString()), &e) ==
                    NavigatorRecords::TransDelete::Failed)
        showNotice(e.description, MsgIcon::Critical);
    // loadGrid reads the database number from this member, so it must be set before the call.
    m_database = 3;
    loadGrid();
}

// Built anew for each click, so rights, table and m_hasRows are current. The caller has to free it
// after use.
QMenu* NavigatorWindow::buildMainMenu()
{
    const RightsState& rights = Session::instance().rights;
    const NavigatorRules::MainMenu m =
        NavigatorRules::mainMenu(m_table, rights, m_hasRows, Session::instance().company.einstellungen);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("GridOptions"));
    const auto add = [menu](const QString& name, const QString& text, bool enabled, auto slot) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        a->setEnabled(enabled);
        // The menu is the context object, so these connections end together with it.
        QObject::connect(a, &QAction::triggered, menu, slot);
        return a;
    };
    add(QStringLiteral("change"), tx(4960), m.changeEnabled, [this] { openMainRow(0); });
    if (m.newVisible)
        add(QStringLiteral("new"), tx(3191), m.newEnabled, [this] { openMainRow(1); });
    if (m.copyVisible)
        add(QStringLiteral("copy"), tx(4961), m_hasRows, [this] { openMainRow(3); });
    if (m.deleteVisible)
        add(QStringLiteral("delete"), tx(1263), m_hasRows, [this] { deleteTransfer(); });
    if (m_table == QLatin1String("WIE") || m_table == QLatin1String("WIEO")) {
        menu->addSeparator();
        // Qt shows the text after the tab in the shortcut column. The key itself is handled in
        // eventFilter.
        add(QStringLiteral("history"), tx(5860) + QStringLiteral("\tF7"), m_hasRows,
            [this] { openAuditHistory(this, m_files, m_table, mainRow()); });
    }
    if (m_table == QLatin1String("REK")) {
        menu->addSeparator();
        // The three register commands need both the right and a row to work on.
        add(QStringLiteral("assign"), tx(1163), m.registerEntries && m_hasRows, [this] { assignRegister(); });
        add(QStringLiteral("reportIn"), tx(1442), m.registerEntries && m_hasRows, [this] {
            emit evaluationRequested(NavigatorRules::registerReportRequest(true, m_caption, mainRow()));
        });
        add(QStringLiteral("reportOut"), tx(1443), m.registerEntries && m_hasRows, [this] {
            emit evaluationRequested(NavigatorRules::registerReportRequest(false, m_caption, mainRow()));
        });
    }
    return menu;
}

QMenu* NavigatorWindow::buildSubMenu()
{
    const NavigatorRules::SubMenu m = NavigatorRules::subMenu(m_table, m_subName, Session::instance().rights);
    auto* menu = new QMenu(this);
    // Change and delete need a current row; a new entry does not.
    const bool hasRow = m_subList->currentIndex().isValid();
    QAction* change = menu->addAction(tx(4960));
    change->setObjectName(QStringLiteral("change"));
    change->setEnabled(m.changeEnabled && hasRow);
    connect(change, &QAction::triggered, this, [this] { openSubRow(0); });
    QAction* add = menu->addAction(tx(3191));
    add->setObjectName(QStringLiteral("new"));
    add->setEnabled(m.newEnabled);
    connect(add, &QAction::triggered, this, [this] { openSubRow(1); });
    QAction* del = menu->addAction(tx(1263));
    del->setObjectName(QStringLiteral("delete"));
    del->setEnabled(m.deleteEnabled && hasRow);
    connect(del, &QAction::triggered, this, [this] { deleteSubRow(); });
    return menu;
}

// Shows the owner of a card and selects the card. holder is separated by semicolons:
// "55;Example;WKA" searches KUN for Example, opens tab 5 and falls back on 55 if the card column
// is missing.
void NavigatorWindow::showCardHolder(const QString& holder, const QString& cardId)
{
    const QString owner = NthField(holder, u';', 2);
    const QString kind = NthField(holder, u';', 3);
    // selectTable runs before the owner is tested, so KUN is shown even when no owner is given.
    if (!selectTable(QStringLiteral("KUN")) || owner.trimmed().isEmpty())
        return;
    m_search->setText(owner);
    showSearch(owner);
    if (!positionMainRow(owner))
        return;
    selectTab(kind == QLatin1String("WKA") ? 5 : 3);
    // The card column is found by its field name, because its position depends on the layout. The
    // comparison ignores case.
    const auto& columns = m_subModel->listLayout().columns();
    for (int i = 0; i < columns.size(); ++i) {
        if (columns.at(i).dbfName.compare(QLatin1String("CardID"), Qt::CaseInsensitive) == 0) {
            positionSubRow(i, cardId);
            return;
        }
    }
    positionSubRow(0, NthField(holder, u';', 1));
}

void NavigatorWindow::previewList(bool sub)
{
    if (sub)
        setStatus(1114);
    QTableView* view = sub ? m_subList : m_list;
    // The sub list's page header names the tab it lists.
    QString title = m_title->text().trimmed();
    if (sub && m_tabs->currentIndex() >= 0)
        title += QStringLiteral(" - ") + m_tabs->tabText(m_tabs->currentIndex());
    ListPrintJob job = listPrintJob(view, title);
    QPrinter printer(QPrinter::HighResolution);
    // The full paper width in twips, 1440 to the inch: 8.5 inches give 12240. Lists that do not
    // fit this are printed in landscape.
    const double portraitWidth = printer.pageLayout().fullRect(QPageLayout::Inch).width() * 1440.0;
    if (listNeedsLandscape(job, *view->model(), portraitWidth))
        printer.setPageOrientation(QPageLayout::Landscape);
    QAbstractItemModel* model = view->model();
    // The painter holds its own copy of job but only a pointer to the model. That is enough
    // because exec returns before this method ends.
    ListPrintPreview preview(&printer, [model, job](QPrinter* p) { printListModel(*p, *model, job); }, window());
    setStatus(0);
    preview.exec();
}

// What a list prints: its title, its column widths, its group rows.
ListPrintJob NavigatorWindow::listPrintJob(QTableView* view, const QString& title) const
{
    ListPrintJob job;
    job.title = title;
    NavigatorListModel* model = view == m_list ? m_model : m_subModel;
    for (const ListColumn& column : model->listLayout().columns())
        job.widthsTwips.append(column.widthTwips);
    // All pages are read first, so the print covers the whole list and the group flags below cover
    // every row.
    model->fetchAll();
    // groupRows gets one flag for each view row; for an ungrouped list it stays empty.
    if (view->model() == m_grouped) {
        for (int row = 0; row < m_grouped->rowCount(); ++row)
            job.groupRows.append(m_grouped->isHeader(row));
    }
    return job;
}

// While hidden the weighing window changes weighings: their lists show the
// current rows once the navigator is back. Deferred, so that a node selected
// right after showing (the yard list) loads once.
void NavigatorWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_listStale = true;
}

void NavigatorWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_listStale)
        return;
    // Both conditions are tested when the timer fires: a load in the meantime has cleared the
    // flag, and the window may be hidden again.
    QTimer::singleShot(0, this, [this] {
        if (m_listStale && isVisible())
            reloadWeighingList();
    });
}

void NavigatorWindow::reloadWeighingList()
{
    // Cleared for other tables as well, whose lists are not reloaded on return.
    m_listStale = false;
    if (m_table != QLatin1String("WIE") && m_table != QLatin1String("WIEO"))
        return;
    // The row must be read before the reload, which selects the first row. Its number then finds
    // the same weighing again if it is still listed.
    const QVariantList row = mainRow();
    const QString search = m_search->text();
    if (search.isEmpty())
        loadGrid();
    else
        showSearch(search);
    if (!row.isEmpty())
        positionMainRow(row.value(0).toString());
}

void NavigatorWindow::refreshWeight()
{
    if (m_weight)
        m_weight->setText(NavigatorRecords::GetAnzeige(m_files.connection(DbRole::System)));
}

// Handles the status hint and the keys of the search box and main list. Returning true swallows a
// key, false lets the view handle the event as usual.
bool NavigatorWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The mouse over a list tells where its commands are.
    if (event->type() == QEvent::MouseMove
        && (watched == m_list->viewport() || watched == m_subList->viewport())) {
        setStatus(TextRightMouseMenu);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // setText does not start the search timer, so it is given the text by hand and fired at once,
    // sparing the usual wait.
    if (watched == m_search && key->key() == Qt::Key_F12) {
        m_search->setText(QStringLiteral("*"));
        m_searchTimer->textEdited(m_search->text());
        m_searchTimer->fireNow();
        return true;
    }
    // Return does the same as a double click. It is swallowed so that the table does not react to
    // it too.
    if (watched == m_list && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        openMainRow(0);
        return true;
    }
    if (watched == m_list && key->key() == Qt::Key_F7) {
        openAuditHistory(this, m_files, m_table, mainRow());
        return true;
    }
    if (watched == m_list && key->key() == Qt::Key_F2) {
        // F2 follows the same rule as the menu's entry for a new record. The key is swallowed even
        // when a new record is not allowed.
        const NavigatorRules::MainMenu m = NavigatorRules::mainMenu(
            m_table, Session::instance().rights, m_hasRows, Session::instance().company.einstellungen);
        if (m.newVisible && m.newEnabled)
            openMainRow(1);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace pondra
