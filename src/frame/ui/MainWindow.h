#pragma once

#include "DbError.h"
#include "WorkstationConfig.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;

namespace pondra {

class SettingsDialog;

// The office program's main window: every working window is a child that
// fills its client area; the status bar shows messages, the weighing variant,
// the user and the computer.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // The database upgrade dialog, shown modally during start-up once it exists.
    using UpgradeDialog = std::function<void(MainWindow&)>;
    static void setUpgradeDialog(UpgradeDialog dialog);
    // The windows behind menu entries that live in other subsystems (backups
    // 1224/1218, compaction 1247, form designer 1937, help 1018, the resource
    // editor ResourceEditorEntry) are registered by the program before the
    // main window is built; an entry without a handler is marked unavailable.
    using MenuHandler = std::function<void(MainWindow&)>;
    static constexpr int ResourceEditorEntry = -1;
    static void setMenuHandler(int entry, MenuHandler handler);

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The start-up sequence: configuration, texts, placement, databases, user,
    // panels, upgrade check, navigator or (first run) the settings dialog.
    // where names the installation and computer; splash is closed once the
    // window is placed.
    void startUp(const WorkstationConfig& where, QWidget* splash = nullptr);
    // The part of the start-up that shows nothing (configuration, texts,
    // databases, user): done while the start window waits. startUp() does it
    // when it has not been done.
    void prepare(const WorkstationConfig& where);

    // Panel 1: repainted only when the text changes.
    void showStatusMessage(const QString& text);
    QString statusMessage() const;
    QLabel* statusPanel(int number) const; // 1..4

    void setComputerPanel(const QString& computerName);
    void setUserPanel(const QString& userName);
    void setVariantPanel(const QString& variant);

    // Mode 1: a dialog comes to the front, the menus are disabled. Mode 0:
    // menus enabled, rights applied again, no active child.
    void setTopForm(int mode);
    void fitChild(QWidget* child);
    // Adds a working window as a child filling the client area.
    QMdiSubWindow* addChild(QWidget* child);
    QWidget* activeChild() const;
    // Closes every child but the settings dialog, at once: the working windows
    // hold database connections that a reload of the settings ends.
    void closeWorkingWindows();
    // Before closing them for a compaction, as the operator closing them would:
    // each working window that keeps work (a method "bool mayClose()", such as
    // the weighing window asking to save a changed record) is asked; false as
    // soon as one says no. Closes nothing.
    bool workingWindowsMayClose();
    QMdiArea* area() const { return m_area; }

    // "Wiegekarten" and "Extras" only with right 256.
    void applyRights();
    QMenu* menu(int textNumber) const; // by the text number of its caption
    QAction* menuEntry(int textNumber) const;
    QAction* displayEntry() const { return m_displayEntry; }
    QMenu* resourceEditorMenu() const { return m_resourceMenu; }

    SettingsDialog* settingsDialog() const;
    void showSettings();
    void showConnectedUsers();
    void showAbout();
    void showDisplaySize();

    // Ends the program without the closing question (settings saved, exit
    // buttons of the working windows that asked already).
    void setQuietExit(bool quiet) { m_quietExit = quiet; }
    void endQuietly();

    void placeWindow();

signals:
    // AutoLoad: the navigator opens once it exists.
    void navigatorRequested();
    // The start-up sequence has run.
    void started();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void showUpgradeDialog();
    void scheduleNavigator();
    void closeInOrder();
    void arrangeChildren();
    void hideChildrenWhileMinimised();
    void showChildrenAfterMinimised();
    void setMenusEnabled(bool enabled);

    // An entry that runs the registered handler of its number.
    QAction* addHandledEntry(QMenu* menu, int entry, const QString& caption);

    QMdiArea* m_area = nullptr;
    QLabel* m_panels[4] = {};
    QMenu* m_resourceMenu = nullptr;
    QMenu* m_systemMenu = nullptr;
    QAction* m_displayEntry = nullptr;
    QList<QMenu*> m_menus;
    QPointer<QWidget> m_activeChild;
    // The children that were visible when the window was minimised.
    QList<QPointer<QMdiSubWindow>> m_shownBeforeMinimise;
    bool m_minimised = false;
    bool m_loading = false;
    bool m_prepared = false;
    db::Error m_openError; // from prepare(), shown by startUp()
    bool m_closing = false;
    bool m_quietExit = false;
};

} // namespace pondra
