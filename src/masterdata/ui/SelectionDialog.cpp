/*
 * Lets the user pick one row from a list in a modal dialog and returns the choice as text.
 * SelectionRules interprets the request, supplies the queries and forms the answer, while the
 * dialog binds the model and handles keys. select runs the whole cycle: setRequest, a delayed
 * loadList once shown, then one of three endings, taking a row, asking for a new record or going
 * back. Each ending tells the rules before the dialog closes, because the answer is read from
 * them.
 */
#include "SelectionDialog.h"

#include "FormTranslator.h"
#include "ListViewSetup.h"
#include "TextRules.h"
#include "Texts.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace pondra {

SelectionDialog::SelectionDialog(QWidget* parent, DatabaseFiles& files)
    : QDialog(parent), m_rules(files), m_files(files), m_model(new ListModel(this)),
      m_toolBar(new QToolBar(this)), m_searchLabel(new QLabel(QStringLiteral("1143"), this)),
      m_search(new QLineEdit(this)), m_view(new QTableView(this)), m_searchTimer(new QTimer(this))
{
    setModal(true);
    reportReadFailures(m_model, this);
    m_back = m_toolBar->addAction(style()->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("3189"));
    m_copy =
        m_toolBar->addAction(style()->standardIcon(QStyle::SP_DialogApplyButton), QStringLiteral("3190"));
    m_new = m_toolBar->addAction(style()->standardIcon(QStyle::SP_FileIcon), QStringLiteral("3191"));
    m_back->setObjectName(QStringLiteral("back"));
    m_copy->setObjectName(QStringLiteral("copy"));
    m_new->setObjectName(QStringLiteral("new"));
    m_search->setObjectName(QStringLiteral("search"));
    m_view->setObjectName(QStringLiteral("list"));

    auto* searchLine = new QHBoxLayout;
    searchLine->addWidget(m_searchLabel);
    searchLine->addWidget(m_search, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_toolBar);
    layout->addLayout(searchLine);
    layout->addWidget(m_view, 1);

    m_view->setModel(m_model);
    setUpListView(m_view);
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(SelectionRules::SearchDelayMs);

    connect(m_back, &QAction::triggered, this, &SelectionDialog::reject);
    connect(m_copy, &QAction::triggered, this, &SelectionDialog::takeOverCurrent);
    connect(m_new, &QAction::triggered, this, [this] {
        m_rules.requestNew();
        done(QDialog::Accepted);
    });
    // Each typed character restarts the single-shot timer, so the search runs once, after typing
    // has paused for the set delay.
    connect(m_search, &QLineEdit::textEdited, this, [this] { m_searchTimer->start(); });
    connect(m_searchTimer, &QTimer::timeout, this, &SelectionDialog::runSearch);
    connect(m_view, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            takeOverCurrent();
    });
    connect(m_view->horizontalHeader(), &QHeaderView::sectionClicked, this, &SelectionDialog::sortByColumn);
    m_search->installEventFilter(this);
    m_view->installEventFilter(this);
    // Runs last, when all widgets and actions carrying a text number exist.
    translateForm(this);
}

// Blocks until the dialog ends. Both strings are input and output: the request is overwritten with
// the answer.
void SelectionDialog::select(QWidget* parent, QString* request, QString* callerContext, DatabaseFiles& files)
{
    SelectionDialog dialog(parent, files);
    dialog.setRequest(*request, *callerContext);
    dialog.exec();
    *request = dialog.answer();
    *callerContext = dialog.callerContext();
}

// Only prepares the dialog. The search box stays hidden and the list empty until loadList, which
// m_loadPending orders from showEvent.
void SelectionDialog::setRequest(const QString& request, const QString& callerContext)
{
    m_rules.open(request, callerContext);
    setWindowTitle(m_rules.request().title);
    m_new->setVisible(m_rules.newVisible());
    m_searchLabel->setVisible(false);
    m_search->setVisible(false);
    m_model->clear();
    m_loadPending = true;
}

void SelectionDialog::setSearchDelay(int ms)
{
    m_searchTimer->setInterval(ms);
}

void SelectionDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    place();
    if (m_loadPending)
        QTimer::singleShot(100, this, [this] {
            // Tested again because a second show within the 100 ms starts another timer; the first
            // to fire loads and clears the flag.
            if (m_loadPending)
                loadList();
        });
}

// Below the caller, as wide as the main window's inner area less 200 twips.
void SelectionDialog::place()
{
    QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
    if (!main)
        return;
    const QRect inner = main->geometry();
    const int top = m_rules.request().top > 0 ? twipsToPixels(m_rules.request().top) : inner.top();
    const int indent = twipsToPixels(200);
    // Reaches down to the main window's bottom edge: with that window at 100 and 900 high, a top
    // of 400 leaves 900 - (400 - 100) = 600. When too little room is left, the dialog keeps its
    // own geometry.
    const int height = inner.height() - (top - inner.top());
    if (height > 100 && inner.width() > indent + 100)
        setGeometry(inner.left() + indent, top, inner.width() - indent, height);
}

// The layout is loaded before the query because bind applies it to the view. Without an initial
// query the list stays empty until the user searches.
void SelectionDialog::loadList()
{
    m_loadPending = false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    setWindowTitle(m_rules.title());
    const bool search = m_rules.searchVisible();
    m_searchLabel->setVisible(search);
    m_search->setVisible(search);
    m_search->setToolTip(m_rules.searchToolTip());
    if (const db::Error e = m_rules.loadLayout())
        showDatabaseError(e, QString());
    m_model->setListLayout(m_rules.layout());
    m_model->setMarkColumns(m_rules.blockedColumn(), m_rules.noteColumn());
    ListQuery query;
    if (m_rules.initialQuery(&query))
        bind(query);
    else
        m_model->clear();
    QGuiApplication::restoreOverrideCursor();
    if (search)
        m_search->setFocus();
    else
        m_view->setFocus();
}

void SelectionDialog::runSearch()
{
    // Enter and the arrow keys call this directly, so the timer is stopped; otherwise the same
    // search would run again and reset the current row.
    m_searchTimer->stop();
    ListQuery query;
    if (!m_rules.searchQuery(m_search->text(), &query)) {
        m_model->clear();
        return;
    }
    bind(query);
}

// A failed connection and a failed query end in the same place: the list is emptied, so no old
// rows remain to be picked, and the error is shown. The sort arrow is hidden because the new rows
// are not sorted by a header click.
void SelectionDialog::bind(const ListQuery& query)
{
    db::Error error;
    db::Database* database = m_files.connection(m_rules.databaseRole(), &error);
    if (database)
        error = m_model->setQuery(database, query);
    if (error) {
        m_model->clear();
        showDatabaseError(error, QString());
        return;
    }
    applyListLayout(m_view, m_rules.layout());
    m_view->horizontalHeader()->setSortIndicatorShown(false);
    selectFirstRow();
}

void SelectionDialog::selectFirstRow()
{
    if (m_model->rowCount() > 0)
        m_view->setCurrentIndex(m_model->index(0, 0));
}

void SelectionDialog::sortByColumn(int column)
{
    if (!m_model->isBound())
        return;
    const Qt::SortOrder order = m_model->nextSortOrder(column);
    m_model->sort(column, order);
    m_view->horizontalHeader()->setSortIndicatorShown(true);
    m_view->horizontalHeader()->setSortIndicator(column, order);
    selectFirstRow();
}

// Without a current row, -1 goes to rowValues, and the dialog still ends as accepted.
void SelectionDialog::takeOverCurrent()
{
    const QModelIndex current = m_view->currentIndex();
    m_rules.takeOver(m_model->rowValues(current.isValid() ? current.row() : -1));
    done(QDialog::Accepted);
}

// QDialog also routes Esc and the title bar's close button here, so those count as going back too.
void SelectionDialog::reject()
{
    m_rules.back();
    QDialog::reject();
}

// Enter is consumed in both the search box and the list, so QDialog does not handle it as well.
bool SelectionDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // A pending search runs first, so Enter answers with what was typed.
        if (watched == m_search && m_searchTimer->isActive())
            runSearch();
        takeOverCurrent();
        return true;
    }
    if (watched == m_search && movesInList(key->key())) {
        moveInList(key);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool SelectionDialog::movesInList(int key)
{
    return key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_PageDown || key == Qt::Key_PageUp;
}

// The arrows and page keys in the search box move the list's current row while
// the focus stays in the box, so Enter takes the row the user moved to. A
// pending search runs first: its new list would put the row back to the first.
void SelectionDialog::moveInList(const QKeyEvent* key)
{
    if (m_searchTimer->isActive())
        runSearch();
    // With no current row, the first key press only selects the first one.
    if (!m_view->currentIndex().isValid()) {
        selectFirstRow();
        return;
    }
    // The list gets a copy, as the original is still being delivered to the search box. The copy
    // passes eventFilter again with the view as target, where the search box test fails, so it
    // does not come back here.
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
    QCoreApplication::sendEvent(m_view, &copy);
}

} // namespace pondra
