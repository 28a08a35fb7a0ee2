#pragma once

#include <QMainWindow>

class QLabel;
class QMdiArea;

namespace pondra {

// The office program's main window: every working window is a child that
// fills its client area; the status bar shows messages, the weighing variant,
// the user and the computer.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Panel 1: repainted only when the text changes.
    void showStatusMessage(const QString& text);
    QString statusMessage() const;
    QLabel* statusPanel(int number) const; // 1..4

    void setComputerPanel(const QString& computerName);
    void setUserPanel(const QString& userName);
    void setVariantPanel(const QString& variant);

private:

    QMdiArea* m_area = nullptr;
    QLabel* m_panels[4] = {};
};

} // namespace pondra
