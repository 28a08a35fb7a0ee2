/*
 * Builds the frame window of the program, with its menus, four status panels and an MDI area whose
 * children fill the client area. Other subsystems register menu handlers and the upgrade dialog in
 * process-wide storage; handlers must be there before the window is constructed, because the menus
 * look them up then. Captions start as text numbers and become words in prepare(), which startUp()
 * runs before it places and shows the window. The m_loading and m_closing flags keep child
 * arrangement out of start and shutdown, and every end of the program goes through closeEvent().
 */
#include "MainWindow.h"
#include "QtTranslations.h"

#include "ConnectedUsersDialog.h"
#include "FormTranslator.h"
#include "Messages.h"
#include "Platform.h"
#include "Session.h"
#include "SoftwareIdentity.h"
#include "SettingsDialog.h"
#include "StartUp.h"
#include "Texts.h"
#include "WidgetMessages.h"
#include "TextRules.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

namespace pondra {

namespace {

// Keeps the text number on an action after translation has replaced the numeric caption, so menu()
// and menuEntry() can still find it.
const char* const TextNumberProperty = "textNumber";

// A function-local static is built on first use, so registering works before any window exists and
// does not depend on the initialization order of other source files.
MainWindow::UpgradeDialog& upgradeDialog()
{
    static MainWindow::UpgradeDialog dialog;
    return dialog;
}

QHash<int, MainWindow::MenuHandler>& menuHandlers()
{
    static QHash<int, MainWindow::MenuHandler> handlers;
    return handlers;
}

// The division is done in floating point and rounded once at the end by toRect(), so fractions of
// a pixel are not simply cut off.
QRect pixelsOf(const QRectF& twips)
{
    return QRectF(twips.x() / TwipsPerPixel, twips.y() / TwipsPerPixel, twips.width() / TwipsPerPixel,
                  twips.height() / TwipsPerPixel)
        .toRect();
}

QRectF twipsOf(const QRect& pixels)
{
    return QRectF(pixels.x() * double(TwipsPerPixel), pixels.y() * double(TwipsPerPixel),
                  pixels.width() * double(TwipsPerPixel), pixels.height() * double(TwipsPerPixel));
}

// The size comes before the position: a 1920 x 1040 area at the origin gives "1920,1040,0,0".
QString sizeLine(const QRect& r)
{
    return QStringLiteral("%1,%2,%3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

constexpr int TextUnavailable = 5450;

// An entry whose window another subsystem connects to it once the program
// has built the main window; until then, or without it, it does nothing.
class ConnectedEntry : public QAction
{
public:
    using QAction::QAction;
    // Once in its menu, with our guard connected: what is there then is not
    // the window behind it (the menu itself listens too).
    void setUnserved() { m_unserved = receivers(SIGNAL(triggered(bool))); }
    // Compares the present listener count with the one noted by setUnserved(): if two listeners
    // were there then, a third one means a window has been connected.
    bool isServed() const { return receivers(SIGNAL(triggered(bool))) > m_unserved; }

private:
    // Must be noted after the guard is connected; while it is 0 the guard itself would count as a
    // window.
    int m_unserved = 0;
};

} // namespace

// Applies to the whole process and is read when startUp() reaches showUpgradeDialog(), so it may
// still be set after the window is constructed.
void MainWindow::setUpgradeDialog(UpgradeDialog dialog)
{
    upgradeDialog() = std::move(dialog);
}

// A second handler for the same entry replaces the first. An existing window keeps what it found
// when its menus were built.
void MainWindow::setMenuHandler(int entry, MenuHandler handler)
{
    menuHandlers().insert(entry, std::move(handler));
}

QAction* MainWindow::addHandledEntry(QMenu* menu, int entry, const QString& caption)
{
    QAction* a = menu->addAction(caption);
    // Entries numbered 0 or below carry no text number, so menuEntry() cannot find them by one.
    if (entry > 0)
        a->setProperty(TextNumberProperty, entry);
    // value() returns an empty function for an unregistered entry, which the test below treats as
    // having no window.
    const MenuHandler handler = menuHandlers().value(entry);
    if (!handler) {
        markUnavailable(a);
        return a;
    }
    // The lambda owns a copy of the handler, so later changes to the table do not affect this
    // entry.
    connect(a, &QAction::triggered, this, [this, handler] { handler(*this); });
    return a;
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral(" Pondra "));
    m_area = new QMdiArea(this);
    m_area->setBackground(QColor(0x40, 0x40, 0x40));
    setCentralWidget(m_area);
    // Qt also reports a null sub-window when none is active any more; the last real child stays
    // remembered so that arrangeChildren() can bring it back to the front.
    connect(m_area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
        if (sub)
            m_activeChild = sub;
    });

    for (int i = 0; i < 4; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setObjectName(QStringLiteral("statusPanel%1").arg(i + 1));
        m_panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        if (i == 0)
            statusBar()->addWidget(m_panels[i], 1);
        else
            statusBar()->addPermanentWidget(m_panels[i]);
    }
    // These are text numbers too; translateForm() turns them into the tooltips in prepare().
    m_panels[1]->setToolTip(QStringLiteral("1959"));
    m_panels[2]->setToolTip(QStringLiteral("1740"));
    m_panels[3]->setToolTip(QStringLiteral("1958"));

    // Moving the mouse over the client area or the status bar clears panel 1.
    m_area->viewport()->setMouseTracking(true);
    // A scroll area receives its mouse events on the viewport, so a filter on m_area itself would
    // miss them.
    m_area->viewport()->installEventFilter(this);
    statusBar()->setMouseTracking(true);
    statusBar()->installEventFilter(this);

    buildMenus();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenus()
{
    QMenuBar* bar = menuBar();
    // Only menus made here enter m_menus, the list setMenusEnabled() works on. The system menu
    // below is added to the bar directly and therefore stays enabled while a dialog is open.
    auto addMenu = [this, bar](const QString& caption, int number) {
        QMenu* m = bar->addMenu(caption);
        m->menuAction()->setProperty(TextNumberProperty, number);
        m_menus.append(m);
        return m;
    };
    auto addEntry = [this](QMenu* m, int number, std::function<void()> slot) {
        QAction* a = m->addAction(QString::number(number));
        a->setProperty(TextNumberProperty, number);
        connect(a, &QAction::triggered, this, std::move(slot));
        return a;
    };
    auto call = [this](void (MainWindow::*slot)()) { return std::function<void()>([this, slot] { (this->*slot)(); }); };
    // The order matters: the entry joins its menu and gets its guard first, and only then is the
    // listener count noted, so neither is mistaken for a connected window.
    auto addConnected = [this](QMenu* m, int number) {
        auto* a = new ConnectedEntry(QString::number(number), m);
        a->setProperty(TextNumberProperty, number);
        m->addAction(a);
        // Covers a trigger that arrives without the menu having been opened first, when the check
        // on aboutToShow has not yet run.
        connect(a, &QAction::triggered, this, [a] {
            if (!a->isServed()) {
                markUnavailable(a);
                showNotice(tx(TextUnavailable));
            }
        });
        a->setUnserved();
        // Checked at each opening, because the window may be connected long after the menus were
        // built. Only an entry marked unavailable is enabled again, so one disabled for another
        // reason stays disabled.
        connect(m, &QMenu::aboutToShow, a, [a] {
            if (!a->isServed()) {
                markUnavailable(a);
            } else if (a->property("unavailable").toBool()) {
                a->setProperty("unavailable", false);
                a->setToolTip(QString());
                a->setEnabled(true);
            }
        });
        return a;
    };

    QMenu* file = addMenu(QStringLiteral("1200"), 1200);
    addEntry(file, 1201, [this] { close(); });

    QMenu* cards = addMenu(QStringLiteral("1987"), 1987);
    // The card check and the printer choice belong to the weighing station and
    // the print engine.
    addConnected(cards, 1995);

    QMenu* extras = addMenu(QStringLiteral("1202"), 1202);
    // The right is checked at the click, since the user is not yet identified when the menus are
    // built.
    addEntry(extras, 1203, [this] {
        if (Session::instance().hasRight(Right::Settings))
            showSettings();
    });
    addConnected(extras, 1076);
    addEntry(extras, 1246, call(&MainWindow::showConnectedUsers));
    // Backups, compaction and the form designer are windows of other subsystems.
    for (int entry : {1224, 1218, 1247, 1937})
        addHandledEntry(extras, entry, QString::number(entry));
    addHandledEntry(extras, 5849, QStringLiteral("5849")); // the scale's raw traffic (devices)
    // No spreadsheet program is driven here: nothing to end.
    QAction* excel = extras->addAction(QStringLiteral("2173"));
    excel->setProperty(TextNumberProperty, 2173);
    markUnavailable(excel);
    excel->setVisible(false);

    QMenu* help = addMenu(QStringLiteral("?"), 0);
    addHandledEntry(help, 1018, QStringLiteral("1018"));
    addEntry(help, 1205, call(&MainWindow::showAbout));

    m_resourceMenu = addMenu(QStringLiteral("Resource-Editor"), 0);
    addHandledEntry(m_resourceMenu, ResourceEditorEntry, QStringLiteral("Start Resource-Editor "));
    // Stays hidden until prepare() knows whether the texts come from the resource database.
    m_resourceMenu->menuAction()->setVisible(false);

    // The data clean-up dialog is not part of this program.
    m_systemMenu = bar->addMenu(QString());
    QAction* cleanUp = m_systemMenu->addAction(QStringLiteral("2800"));
    cleanUp->setProperty(TextNumberProperty, 2800);
    markUnavailable(cleanUp);
    m_displayEntry = m_systemMenu->addAction(QStringLiteral("Display"), this, &MainWindow::showDisplaySize);
}

// Finds a menu by its own number and returns the first match or null. Two menus carry 0, so that
// number yields the help menu.
QMenu* MainWindow::menu(int textNumber) const
{
    for (QMenu* m : m_menus)
        if (m->menuAction()->property(TextNumberProperty).toInt() == textNumber)
            return m;
    return nullptr;
}

// Searches entries, not menus: 1203 is found, while 1202 is a menu title and gives null here.
// Menus outside m_menus are searched as well.
QAction* MainWindow::menuEntry(int textNumber) const
{
    for (QMenu* m : menuBar()->findChildren<QMenu*>())
        for (QAction* a : m->actions())
            if (a->property(TextNumberProperty).toInt() == textNumber)
                return a;
    return nullptr;
}

// Runs once; a later call returns at once, even with another configuration. It may thus be called
// ahead of startUp(), which calls it again.
void MainWindow::prepare(const WorkstationConfig& where)
{
    if (m_prepared)
        return;
    m_prepared = true;
    setWindowTitle(QStringLiteral(" Pondra "));
    // Reading the configuration sets up the texts in the user's language (the
    // system's while the configuration is incomplete).
    Session& session = Session::instance();
    session.readConfiguration(where);
    installQtTranslations(session.config.language);
    translateForm(this);
    m_resourceMenu->menuAction()->setVisible(TextLookup::instance().resourceMode());
    // Cleared before the early return, so no rights from before survive an incomplete
    // configuration; startUp() decides what applies then.
    session.rights = RightsState{};
    if (!session.configurationComplete())
        return;
    // The second pass acts only on captions that still begin with a number.
    if (TextLookup::instance().checkResourceDatabase())
        translateForm(this);
    // Shown once the window stands (the start window is still up now).
    m_openError = session.openDatabases();
    session.identifyUser();
}

// The configuration must be read before placeWindow(), which needs the stored position, and the
// window is shown before an open error is reported. Both branches restore the wait cursor exactly
// once.
void MainWindow::startUp(const WorkstationConfig& where, QWidget* splash)
{
    m_loading = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    prepare(where);
    Session& session = Session::instance();
    placeWindow();
    if (splash)
        splash->close();
    setComputerPanel(session.computerName);
    show();

    localeValues();
    writeRegistryValues(versionText(), session.config.programFolder, session.config.programName);

    if (session.configurationComplete()) {
        if (m_openError)
            showDatabaseError(m_openError, QStringLiteral("OpenDatabase"));
        setUserPanel(session.userName);
        setVariantPanel(session.weighingVariant());
        applyRights();
        showUpgradeDialog();
        scheduleNavigator();
        QApplication::restoreOverrideCursor();
    } else {
        // Without databases there is no user table: the settings stay reachable.
        session.rights.allRights = true;
        session.rights.currentUser = session.userName;
        applyRights();
        QApplication::restoreOverrideCursor();
        // Cleared before the settings open, so that resizing the window from then on arranges the
        // children again.
        m_loading = false;
        showSettings();
    }
    m_loading = false;
    // Makes up for the arrangements skipped while m_loading was set.
    arrangeChildren();
    emit started();
}

void MainWindow::showUpgradeDialog()
{
    if (upgradeDialog())
        upgradeDialog()(*this);
}

// Two timers in a row, so the window can settle first. AutoLoad is read when the first one fires,
// not when it is scheduled, and only the value 1 requests the navigator.
void MainWindow::scheduleNavigator()
{
    QTimer::singleShot(startupDelay(100), Qt::PreciseTimer, this, [this] {
        if (Session::instance().config.autoLoad != 1)
            return;
        QTimer::singleShot(startupDelay(500), Qt::PreciseTimer, this, [this] { emit navigatorRequested(); });
    });
}

void MainWindow::placeWindow()
{
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    // Left and top are those of the frame, width and height those of the window.
    const auto stored = parsePosition(Session::instance().config.position);
    // An empty or "?" position yields nothing from parsePosition(), and the default rectangle for
    // the current screen is used.
    const QRect r = pixelsOf(stored ? *stored : defaultWindowRect(twipsOf(screen()->availableGeometry())));
    resize(r.size());
    move(r.topLeft());
}

// Panels are numbered from 1: panel 1 is m_panels[0], panel 4 is m_panels[3], and any other number
// gives null.
QLabel* MainWindow::statusPanel(int number) const
{
    return number >= 1 && number <= 4 ? m_panels[number - 1] : nullptr;
}

void MainWindow::showStatusMessage(const QString& text)
{
    // An unchanged text skips the repaint and the event processing below, which keeps repeated
    // calls cheap.
    if (m_panels[0]->text() == text)
        return;
    m_panels[0]->setText(text);
    statusBar()->repaint();
    // Pending events run here, so timers and user actions may be handled before this call returns;
    // callers must be in a consistent state.
    QApplication::processEvents();
}

QString MainWindow::statusMessage() const
{
    return m_panels[0]->text();
}

void MainWindow::setComputerPanel(const QString& computerName)
{
    m_panels[3]->setText(u' ' + computerName + u' ');
}

void MainWindow::setUserPanel(const QString& userName)
{
    m_panels[2]->setText(u' ' + userName + u' ');
}

void MainWindow::setVariantPanel(const QString& variant)
{
    m_panels[1]->setText(variant);
}

void MainWindow::setMenusEnabled(bool enabled)
{
    for (QMenu* m : m_menus)
        m->menuAction()->setEnabled(enabled);
}

// Mode 1 announces a dialog and locks the menus; any other value ends that state. Each call with 1
// needs a later one with 0, or the menus stay disabled.
void MainWindow::setTopForm(int mode)
{
    if (mode == 1) {
        // The hourglass lasts until the dialog stands and events run again.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QTimer::singleShot(0, this, [] { QApplication::restoreOverrideCursor(); });
        setMenusEnabled(false);
        return;
    }
    setMenusEnabled(true);
    applyRights();
    m_activeChild = nullptr;
}

// Both lookups are used without a null test, so buildMenus() must keep creating menus 1987 and
// 1202.
void MainWindow::applyRights()
{
    const bool settings = Session::instance().hasRight(Right::Settings);
    menu(1987)->menuAction()->setVisible(settings);
    menu(1202)->menuAction()->setVisible(settings);
}

// Accepts either a sub-window or the widget inside one; for the latter the surrounding sub-window
// is resized.
void MainWindow::fitChild(QWidget* child)
{
    QWidget* frame = child;
    if (!qobject_cast<QMdiSubWindow*>(frame) && child->parentWidget()
        && qobject_cast<QMdiSubWindow*>(child->parentWidget()))
        frame = child->parentWidget();
    frame->setGeometry(QRect(QPoint(0, 0), m_area->viewport()->size()));
}

QMdiSubWindow* MainWindow::addChild(QWidget* child)
{
    QMdiSubWindow* sub = m_area->addSubWindow(child, Qt::FramelessWindowHint);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    fitChild(sub);
    sub->show();
    m_area->setActiveSubWindow(sub);
    m_activeChild = sub;
    return sub;
}

QWidget* MainWindow::activeChild() const
{
    return m_activeChild;
}

// The sub-windows are deleted even if they refuse to close, so workingWindowsMayClose() has to be
// asked beforehand. The settings dialog survives.
void MainWindow::closeWorkingWindows()
{
    for (QMdiSubWindow* sub : m_area->subWindowList(QMdiArea::CreationOrder)) {
        if (qobject_cast<SettingsDialog*>(sub->widget()))
            continue;
        // Deleted now, not later: a nested message loop must not run their
        // timers on connections that are about to close.
        sub->close();
        delete sub;
    }
}

// A window takes part by offering mayClose() to Qt's meta-object system; no common base class is
// needed. Windows without it raise no objection, and the first refusal ends the search.
bool MainWindow::workingWindowsMayClose()
{
    for (QMdiSubWindow* sub : m_area->subWindowList(QMdiArea::CreationOrder)) {
        QWidget* child = sub->widget();
        if (!child || qobject_cast<SettingsDialog*>(child) || child->metaObject()->indexOfMethod("mayClose()") < 0)
            continue;
        bool mayClose = true;
        // The direct connection runs the method within this call, so its answer is there for the
        // next line.
        QMetaObject::invokeMethod(child, "mayClose", Qt::DirectConnection, Q_RETURN_ARG(bool, mayClose));
        if (!mayClose)
            return false;
    }
    return true;
}

SettingsDialog* MainWindow::settingsDialog() const
{
    return m_area->findChild<SettingsDialog*>();
}

void MainWindow::showSettings()
{
    // Only one settings dialog exists at a time; a second request brings the open one to the
    // front.
    if (SettingsDialog* open = settingsDialog()) {
        m_area->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(open->parentWidget()));
        return;
    }
    setTopForm(1);
    auto* dialog = new SettingsDialog(this);
    connect(dialog, &SettingsDialog::closed, this, [this] { setTopForm(0); });
    addChild(dialog);
    dialog->setFocus();
}

void MainWindow::showConnectedUsers()
{
    ConnectedUsersDialog dialog(Session::instance().config.masterLockPath(), this);
    dialog.adjustSize();
    // Centres the dialog on the window: with the window's centre at 800,500 and a dialog of 400 x
    // 300, whose own centre is 199,149, it moves to 601,351.
    dialog.move(geometry().center() - dialog.rect().center());
    dialog.exec();
}

void MainWindow::showAbout()
{
    setTopForm(1);
    // The identity of the legally relevant software and the result of the start check.
    const QString problem = softwareIdentityProblem();
    showMessage({QStringLiteral(" Pondra "),
                 QStringLiteral("Pondra\n") + tx(1106) + u'\n' + softwareIdentityLine() + u'\n'
                     + (problem.isEmpty() ? tx(5901) : problem),
                 problem.isEmpty() ? MsgIcon::Information : MsgIcon::Warning, MsgButtons::Ok});
    setTopForm(0);
}

void MainWindow::showDisplaySize()
{
    const QRect work = screen()->availableGeometry();
    showMessage({QStringLiteral("Display-Size"), sizeLine(work) + u'\n' + sizeLine(geometry()),
                 MsgIcon::Information, MsgButtons::Ok});
}

void MainWindow::endQuietly()
{
    m_quietExit = true;
    close();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    if (!m_quietExit
        && showMessage({tx(1001), tx(1029), MsgIcon::Question, MsgButtons::YesNo}) != MsgAnswer::Yes) {
        event->ignore();
        return;
    }
    // Set before closeInOrder(), which processes events: a further close request arriving
    // meanwhile is accepted without asking or running the shutdown twice.
    m_closing = true;
    closeInOrder();
    event->accept();
    QCoreApplication::quit();
}

void MainWindow::closeInOrder()
{
    Session& session = Session::instance();
    // Must precede showMinimized(). A minimised window leaves the stored position alone, and pos()
    // with size() matches the move() and resize() in placeWindow().
    if (!isMinimized())
        session.config.writePosition(formatPosition(twipsOf(QRect(pos(), size()))));
    showMinimized();
    DatabaseFiles::instance().closeAll();
    showStatusMessage(tx(1228));
    QList<QMdiSubWindow*> children = m_area->subWindowList(QMdiArea::CreationOrder);
    // The newest child closes first.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        (*it)->close();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The m_closing test keeps the minimising in closeInOrder() from hiding the children.
    if (event->type() != QEvent::WindowStateChange || m_loading || m_closing)
        return;
    if (isMinimized()) {
        hideChildrenWhileMinimised();
        return;
    }
    showChildrenAfterMinimised();
    arrangeChildren();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (!m_loading && !m_closing && !isMinimized())
        arrangeChildren();
}

void MainWindow::hideChildrenWhileMinimised()
{
    if (m_minimised)
        return; // a second state change while minimised must not forget the list
    m_minimised = true;
    m_shownBeforeMinimise.clear();
    // Stacking order lists the topmost child last, so showing them again in list order suits their
    // former layering.
    for (QMdiSubWindow* sub : m_area->subWindowList(QMdiArea::StackingOrder)) {
        if (sub->isHidden())
            continue;
        m_shownBeforeMinimise.append(sub);
        sub->hide();
    }
}

// Exactly the children that were visible before come back, in their order.
void MainWindow::showChildrenAfterMinimised()
{
    if (!m_minimised)
        return;
    m_minimised = false;
    // A child deleted while the window was minimised has become null in its QPointer and is
    // skipped.
    for (const QPointer<QMdiSubWindow>& sub : std::as_const(m_shownBeforeMinimise))
        if (sub)
            sub->show();
    m_shownBeforeMinimise.clear();
}

// Every child fills the client area; the active one ends up in front. A
// child hidden on purpose (the navigator behind the weighing window, or the
// other way round) stays hidden.
void MainWindow::arrangeChildren()
{
    // Raising and activating children can emit subWindowActivated, which overwrites m_activeChild;
    // the copy preserves the real one until it is put back at the end.
    const QPointer<QWidget> active = m_activeChild;
    for (QMdiSubWindow* sub : m_area->subWindowList(QMdiArea::CreationOrder)) {
        fitChild(sub);
        if (!sub->isHidden())
            sub->raise();
    }
    if (active && !active->isHidden()) {
        active->raise();
        if (auto* sub = qobject_cast<QMdiSubWindow*>(active.data()))
            m_area->setActiveSubWindow(sub);
        active->setFocus();
    }
    m_activeChild = active;
}

// Only watches: the event is always passed on to the base class, so the area and the status bar
// still receive it.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove && !m_panels[0]->text().isEmpty())
        m_panels[0]->clear();
    return QMainWindow::eventFilter(watched, event);
}

} // namespace pondra
