#pragma once

#include <QIcon>
#include <QMainWindow>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSystemTrayIcon;

namespace pondra {

class TerminalServer;

// The server's status window: toolbar, reader tiles, message window, status
// bar with the terminal heartbeat, the settings frame, and the tray icon.
// Hidden at start while a tray icon's double-click can show it; without a
// system tray it is shown at start and "close" only minimises it.
class ServerWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit ServerWindow(TerminalServer* server, QWidget* parent = nullptr);
    ~ServerWindow() override;

    // Where the reader link places its slot tiles.
    QWidget* tileArea() const { return m_tiles; }
    // Status picture 0..3: neither, reader, terminal, both.
    static QIcon statusIcon(int number);
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    QString messageText() const;
    QFrame* settingsFrame() const { return m_settingsFrame; }
    QAction* stopAction() const { return m_stopAction; }

    void showSettings();
    void saveSettings();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildToolbar();
    void buildSettingsFrame();
    void showStatus(int icon);
    void appendMessage(const QString& line);
    void stopServer();
    void hideWindow();
    void removeTray();

    TerminalServer* m_server;
    QAction* m_stopAction = nullptr;
    QWidget* m_tiles = nullptr;
    QPlainTextEdit* m_messages = nullptr;
    QLabel* m_heartbeat = nullptr;
    QFrame* m_settingsFrame = nullptr;
    QLineEdit* m_ipEdit = nullptr;
    QLineEdit* m_portEdit = nullptr;
    QCheckBox* m_loggingBox = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
};

} // namespace pondra
