#pragma once

#include <QDialog>
#include <QString>
#include <initializer_list>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace pondra {

class CardReaderLink;
struct WorkstationConfig;

namespace db {
class Database;
}

// What the office card dialogs share: the reader link, the card text with
// prompt and error line, the cancel button, the read started shortly after
// opening and the link closed with the window.
class CardDialogBase : public QDialog
{
    Q_OBJECT

public:
    CardReaderLink* link() const { return m_link; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    // config: the main program's workstation settings; system: PortSettings.
    CardDialogBase(int title, const WorkstationConfig& config, db::Database* system, QWidget* parent);

    // Starts the first read once the dialog is on screen.
    virtual void startReading() = 0;
    // Shows card text, prompt and error line of the link.
    void showCardLines();

    // The buttons on the left, then the cancel button on the right.
    QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons);
    // Adds prompt, error line and buttons below what layout holds, then
    // translates the texts.
    void finishLayout(QVBoxLayout* layout, QHBoxLayout* buttons);

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    CardReaderLink* m_link = nullptr;
    QLabel* m_cardText = nullptr;
    QLabel* m_prompt = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;

private:
    bool m_started = false;
};

} // namespace pondra
