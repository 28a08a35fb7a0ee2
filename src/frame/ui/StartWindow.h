#pragma once

#include "StartUp.h"
#include "WorkstationConfig.h"

#include <QWidget>

#include <memory>

namespace pondra {

class MainWindow;

// The first window of the program: title and version. One second after it is
// shown it checks for a second running program on this workstation (which
// then ends with text 1102), else loads the main window 200 ms later. The
// main window's silent work (configuration, databases) is done while it
// waits, so the waits are all a user sees of the start.
class StartWindow : public QWidget
{
    Q_OBJECT
public:
    explicit StartWindow(const WorkstationConfig& where = WorkstationConfig(), QWidget* parent = nullptr);
    ~StartWindow() override;

    MainWindow* mainWindow() const { return m_main.get(); }

signals:
    // Another program holds this workstation: the message was shown.
    void alreadyRunning();
    void mainWindowStarted(pondra::MainWindow* window);
    // The main window's silent work is done and the start window still
    // waits: more start-up work can be done now.
    void mainWindowPrepared(pondra::MainWindow* window);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void prepareMainWindow();
    void checkInstance();
    void loadMainWindow();

    WorkstationConfig m_where;
    InstanceLock m_lock;
    std::unique_ptr<MainWindow> m_main;
    bool m_scheduled = false;
    bool m_locked = false; // this program holds the workstation's instance lock
};

} // namespace pondra
