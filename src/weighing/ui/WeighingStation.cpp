/*
 * Ties the weighing window, the navigator and the evaluation windows to one main window and lets
 * them take each other's place. What has been opened so far is kept in a WorkingWindows object
 * hanging below the main window. The open functions create a window on first need, add it to the
 * main window and connect its signals to lambdas that call back into the functions here. showChild
 * and hideChild then switch between the windows. Until the configuration is complete and the
 * system database is open, the open functions give nullptr.
 */
#include "WeighingStation.h"

#include "Card.h"
#include "CardCheckDialog.h"
#include "CardReadDialog.h"
#include "DatabaseFiles.h"
#include "EvaluationWindow.h"
#include "MainWindow.h"
#include "Messages.h"
#include "NavigatorListModel.h"
#include "NavigatorWindow.h"
#include "RecordEditorApi.h"
#include "RecordEditorWindow.h"
#include "ScaleLink.h"
#include "SelectionDialog.h"
#include "Session.h"
#include "TextRules.h"
#include "Texts.h"
#include "WeighingWindow.h"
#include "WidgetMessages.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

namespace pondra {

namespace {

constexpr int MenuCardCheck = 1995;
constexpr int MenuPrinters = 1076;
constexpr int MenuBackup = 1218;

// The two working windows of one main window.
class WorkingWindows : public QObject
{
public:
    using QObject::QObject;
    ~WorkingWindows() override
    {
        // A weighing window built ahead that never reached the main window.
        if (weighing && !weighing->parent())
            delete weighing;
    }
    // QPointers turn null when a window is destroyed, so the next open call builds a new one
    // instead of using a dead pointer.
    QPointer<WeighingWindow> weighing;
    QPointer<NavigatorWindow> navigator;
    // Kept apart from the pointer because a window built ahead exists without being connected or
    // started.
    bool weighingStarted = false;

    // Found by name: without Q_OBJECT a findChild by type would match any QObject child.
    static WorkingWindows& of(MainWindow& main)
    {
        static const QString name = QStringLiteral("pondraWorkingWindows");
        if (auto* w = main.findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
            return *static_cast<WorkingWindows*>(w);
        auto* created = new WorkingWindows(&main);
        created->setObjectName(name);
        return *created;
    }
};

bool databasesReady()
{
    return Session::instance().configurationComplete() && DatabaseFiles::instance().isOpen(DbRole::System);
}

// The window itself or the sub-window that holds it in the main window's area.
QWidget* frameOf(QWidget* child)
{
    // Inside the MDI area the child's parent is its sub-window. Hiding just the child would leave
    // an empty frame, so show, hide and close work on the frame.
    auto* sub = qobject_cast<QMdiSubWindow*>(child->parentWidget());
    return sub ? static_cast<QWidget*>(sub) : child;
}

void showChild(MainWindow& main, QWidget* child)
{
    QWidget* frame = frameOf(child);
    frame->show();
    child->show();
    main.fitChild(child);
    frame->raise();
    child->setFocus();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(frame))
        main.area()->setActiveSubWindow(sub);
}

void hideChild(QWidget* child)
{
    if (child)
        frameOf(child)->hide();
}

} // namespace

void prepareWeighingWindow(MainWindow& main)
{
    WorkingWindows& windows = WorkingWindows::of(main);
    if (windows.weighing || !databasesReady())
        return;
    DatabaseFiles& files = DatabaseFiles::instance();
    // Built without a parent, so it stays hidden and unowned until addChild takes it; up to then
    // ~WorkingWindows is responsible for deleting it.
    windows.weighing = new WeighingWindow(WeighingWindow::sessionContext(files), files);
}

WeighingWindow* openWeighingWindow(MainWindow& main)
{
    WorkingWindows& windows = WorkingWindows::of(main);
    if (windows.weighing && windows.weighingStarted)
        return windows.weighing;
    if (!databasesReady())
        return nullptr;
    // Does nothing when the window was built ahead. As databasesReady() has just been checked, the
    // pointer is set after this call in either case.
    prepareWeighingWindow(main);
    WeighingWindow* window = windows.weighing;
    if (!window->parent())
        main.addChild(window);
    // From here on a further call returns early; running the rest twice would connect the signals
    // twice and start the window again.
    windows.weighingStarted = true;
    QObject::connect(window, &WeighingWindow::exitRequested, &main, [&main] { main.endQuietly(); });
    QObject::connect(window, &WeighingWindow::navigatorRequested, &main,
                     [&main](const QString& node) { openNavigator(main, node); });
    connectRecordEditor(*window, &main);
    // The scale link works with this workstation's settings (WTerminal, port,
    // dialect, interval, company clock bit, date format, ANZEIGE).
    ScaleLink* link = window->scaleLink();
    // Settings and the failure message have to be in place before start(), which starts the link.
    link->configureFromSession();
    QObject::connect(link, &ScaleLink::serverStartFailed, window,
                     [](const QString& message) { showNotice(message, MsgIcon::Critical); });
    window->start();
    return window;
}

NavigatorWindow* openNavigator(MainWindow& main, const QString& node)
{
    WorkingWindows& windows = WorkingWindows::of(main);
    if (!windows.navigator) {
        if (!databasesReady())
            return nullptr;
        auto* navigator = new NavigatorWindow(DatabaseFiles::instance());
        windows.navigator = navigator;
        navigator->setEditorParent(&main);
        main.addChild(navigator);
        QObject::connect(navigator, &NavigatorWindow::weighingRequested, &main,
                         [&main](const QString& selection) { showWeighingWindow(main, selection); });
        QObject::connect(navigator, &NavigatorWindow::exitRequested, &main, [&main] { main.endQuietly(); });
        QObject::connect(navigator, &NavigatorWindow::statusMessage, &main, &MainWindow::showStatusMessage);
        QObject::connect(navigator, &NavigatorWindow::settingsRequested, &main,
                         [&main](const QString& request) { openSettingsEntry(main, request); });
        QObject::connect(navigator, &NavigatorWindow::evaluationRequested, &main,
                         [&main](const QString& request) { openEvaluationWindow(main, request); });
        // Comes after the connections, so that status messages sent while the tree is built reach
        // the main window.
        navigator->buildTree();
    }
    hideChild(windows.weighing);
    showChild(main, windows.navigator);
    if (!node.isEmpty())
        windows.navigator->selectTable(node);
    return windows.navigator;
}

EvaluationWindow* openEvaluationWindow(MainWindow& main, const QString& request)
{
    if (!databasesReady())
        return nullptr;
    auto* window = new EvaluationWindow(request, DatabaseFiles::instance());
    main.addChild(window);
    hideChild(WorkingWindows::of(main).navigator);
    showChild(main, window);
    QObject::connect(window, &EvaluationWindow::statusMessage, &main, &MainWindow::showStatusMessage);
    // The report list of the navigator reads the temporary database an evaluation replaces.
    if (NavigatorWindow* navigator = WorkingWindows::of(main).navigator) {
        // The rows are dropped only while the navigator shows database 4; lists from its other
        // databases are left alone.
        QObject::connect(window, &EvaluationWindow::temporaryDatabaseReplaced, navigator, [navigator] {
            if (navigator->currentDatabase() == 4)
                navigator->mainModel()->clear();
        });
    }
    // The lambda belongs to the main window and can outlive the evaluation window, hence the
    // guarded pointer. The navigator is shown first, then the evaluation's frame is closed.
    QPointer<EvaluationWindow> guard(window);
    QObject::connect(window, &EvaluationWindow::backRequested, &main, [&main, guard](bool registerList) {
        openNavigator(main, registerList ? QStringLiteral("REK") : QStringLiteral("BERICHTE"));
        if (guard)
            frameOf(guard)->close();
    });
    return window;
}

WeighingWindow* showWeighingWindow(MainWindow& main, const QString& selection)
{
    WeighingWindow* window = openWeighingWindow(main);
    if (!window)
        return nullptr;
    // Hidden only once the weighing window is known to exist; when opening fails, the navigator
    // stays visible.
    hideChild(WorkingWindows::of(main).navigator);
    showChild(main, window);
    if (!selection.isEmpty())
        window->openFromSelection(selection);
    return window;
}

void checkWeighingCard(MainWindow& main)
{
    DatabaseFiles& files = DatabaseFiles::instance();
    CardCheckDialog dialog(Session::instance().config, files.connection(DbRole::System),
                           files.connection(DbRole::MasterData), &main);
    QObject::connect(&dialog, &CardCheckDialog::showCardHolder, &main,
                     [&main](const QString& holder, const QString& cardId) {
                         if (NavigatorWindow* navigator = openNavigator(main, {}))
                             navigator->showCardHolder(holder, cardId);
                     });
    main.setTopForm(1);
    dialog.exec();
    main.setTopForm(0);
}

void connectRecordEditor(WeighingWindow& window, QWidget* editorParent)
{
    // The editor may save after the weighing window has gone, so the callback holds a guarded
    // pointer. With an editorParent that is no main window, main is null and the result is handed
    // over without bringing the window to the front.
    QPointer<WeighingWindow> target(&window);
    auto* main = qobject_cast<MainWindow*>(editorParent);
    openRecordEditorFor(window, editorParent, DatabaseFiles::instance(), [target, main](const RecordEditorSaved& saved) {
        if (!target || saved.handBackSlot < 0)
            return;
        if (main)
            showChild(*main, target);
        target->SetAdresse(saved.handBackSlot, saved.handBackKey, saved.handBackText);
    });
}

void openSettingsEntry(MainWindow& main, const QString& request)
{
    // Fields count from 1: "STDPRT;Druckeinstellungen;" gives STDPRT. Case and outer blanks do not
    // matter, and an unknown key does nothing.
    const QString key = NthField(request, u';', 1).trimmed().toUpper();
    auto trigger = [&main](int menuText) { triggerOrExplain(main.menuEntry(menuText)); };
    if (key == QLatin1String("STDPRT")) {
        trigger(MenuPrinters);
    } else if (key == QLatin1String("BACKUP")) {
        trigger(MenuBackup);
    } else if (key == QLatin1String("DBUSER")) {
        openNavigator(main, QStringLiteral("USR"));
    } else if (key == QLatin1String("HIST")) {
        // The second field is carried over: "HIST;KUN;" becomes "HISTORY;0;KUN;". What the dialog
        // writes back into both strings is not used.
        QString list = QStringLiteral("HISTORY;0;") + NthField(request, u';', 2) + u';';
        QString context;
        SelectionDialog::select(&main, &list, &context, DatabaseFiles::instance());
    }
}

bool pickCard(QWidget* parent, const WorkstationConfig& config, DatabaseFiles& files, QString* cardId)
{
    db::Error error;
    // Fetched before the dialog opens, so that no card is read that could not be assigned
    // afterwards.
    db::Database* master = files.connection(DbRole::MasterData, &error);
    if (!master) {
        showNotice(error.description, MsgIcon::Critical);
        return false;
    }
    CardReadDialog dialog(config, files.connection(DbRole::System), parent);
    dialog.exec();
    // The value returned by exec() is not needed: CardReadDialog::result() hides QDialog::result()
    // and gives the card id, "DEL" or an empty text.
    switch (assignCard(*master, dialog.result(), cardId, &error)) {
    case CardAssignment::Assigned:
    case CardAssignment::Cleared:
        return true;
    case CardAssignment::Refused:
        showNotice(tx(1968), MsgIcon::Warning);
        return false;
    case CardAssignment::Unchanged:
        break;
    }
    // Reached with Unchanged, which a database error can accompany; without one the method ends
    // silently.
    if (error)
        showNotice(error.description, MsgIcon::Critical);
    return false;
}

void installCardPicker()
{
    // Session and databases are looked up at each click, so the picker works with the settings
    // valid at that time.
    RecordEditorWindow::setCardPicker([](QWidget* parent, QString* cardId) {
        return pickCard(parent, Session::instance().config, DatabaseFiles::instance(), cardId);
    });
}

void connectWorkingWindows(MainWindow& main)
{
    // Meant to run once per main window, because a second run would double the connections below.
    installCardPicker();
    QObject::connect(&main, &MainWindow::navigatorRequested, &main, [&main] { openNavigator(main, {}); });
    if (QAction* entry = main.menuEntry(MenuCardCheck))
        QObject::connect(entry, &QAction::triggered, &main, [&main] { checkWeighingCard(main); });
}

} // namespace pondra
