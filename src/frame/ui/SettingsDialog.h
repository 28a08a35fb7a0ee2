#pragma once

#include "SettingsForm.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace pondra {

class MainWindow;

// The workstation settings, a child window of the main window. The rules
// live in SettingsForm; this window shows them and hands the edits back.
class SettingsDialog : public QWidget
{
    Q_OBJECT
public:
    // The system's folder and colour choosers; tests answer in their place.
    using FolderChooser = std::function<QString(QWidget* parent, const QString& title, const QString& start)>;
    using ColorChooser = std::function<std::optional<QColor>(QWidget* parent, const QColor& current)>;
    static void setFolderChooser(FolderChooser chooser);
    static void setColorChooser(ColorChooser chooser);
    // Starts the program again after a complete save; tests record the call
    // instead. An empty function restores the real start.
    using Restarter = std::function<bool(const QString& program, const QStringList& arguments)>;
    static void setRestarter(Restarter restarter);

    explicit SettingsDialog(MainWindow* mainWindow);

    // Windows colour numbers are 0x00BBGGRR.
    static QColor colorOf(qint32 number);
    static qint32 numberOf(const QColor& color);

    QAction* exitAction() const { return m_exit; }
    QAction* saveAction() const { return m_save; }
    QAction* searchAction() const { return m_search; }
    QLineEdit* folderField() const { return m_folder; }
    QLineEdit* comPortField() const { return m_comPort; }
    QLineEdit* readerComPortField() const { return m_readerComPort; }
    QPushButton* colorTile(int which) const { return which == 0 ? m_bgColor : m_bgColorL; }
    QListWidget* optionList() const { return m_options; }
    QComboBox* languageList() const { return m_language; }
    QComboBox* portSettingList() const { return m_portSetting; }
    QComboBox* terminalList() const { return m_terminal; }
    QComboBox* intervalList() const { return m_interval; }
    QComboBox* readerPortSettingList() const { return m_readerPortSetting; }
    QComboBox* terminalTypeList() const { return m_terminalType; }
    QComboBox* profileList() const { return m_profile; }
    QLineEdit* tcpHostField() const { return m_tcpHost; }
    QLineEdit* tcpPortField() const { return m_tcpPort; }

    void exit();
    void save();
    void search();

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildRows();
    QAction* addToolButton(const QString& caption, const QString& tip, const QKeySequence& key);
    QComboBox* addList(const QStringList& entries, int selected);
    void placeRow(int row, int labelNumber, QWidget* control, int height = 0);
    void showColor(QPushButton* tile, qint32 number);
    void chooseColor(QPushButton* tile, qint32* number);
    void takeEdits();
    // Host and port of the chosen profile; editable for a TCP profile only.
    void showTcpTarget(int profileIndex);
    // Returns whether the program ends (complete configuration).
    bool saveAndMaybeEnd();
    void restartProgram();
    void closeDialog();

    MainWindow* m_main = nullptr;
    SettingsForm m_form;
    QAction* m_exit = nullptr;
    QAction* m_save = nullptr;
    QAction* m_search = nullptr;
    QLineEdit* m_folder = nullptr;
    QPushButton* m_bgColor = nullptr;
    QListWidget* m_options = nullptr;
    QComboBox* m_language = nullptr;
    QPushButton* m_bgColorL = nullptr;
    QLineEdit* m_comPort = nullptr;
    QComboBox* m_portSetting = nullptr;
    QComboBox* m_terminal = nullptr;
    QComboBox* m_interval = nullptr;
    QLineEdit* m_readerComPort = nullptr;
    QComboBox* m_readerPortSetting = nullptr;
    QComboBox* m_terminalType = nullptr;
    QComboBox* m_profile = nullptr;
    QLineEdit* m_tcpHost = nullptr;
    QLineEdit* m_tcpPort = nullptr;
    int m_top = 0;
    bool m_closedSent = false;
    bool m_listJustClosed = false; // a drop-down closed during the current event
};

} // namespace pondra
