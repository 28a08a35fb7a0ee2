#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace pondra {

class CardReaderLink;
struct WorkstationConfig;

namespace db {
class Database;
}

// "RFID-Karte lesen": reads a card on the office reader and answers the record
// editor with the card id, "DEL" (remove the assignment) or "" (cancelled).
class CardReadDialog : public QDialog
{
    Q_OBJECT

public:
    // config: the main program's workstation settings; system: PortSettings.
    CardReadDialog(const WorkstationConfig& config, db::Database* system, QWidget* parent = nullptr);

    QString result() const { return m_result; }
    CardReaderLink* link() const { return m_link; }

    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* readButton() const { return m_read; }
    QPushButton* acceptButton() const { return m_accept; }
    QPushButton* deleteButton() const { return m_delete; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();
    void onAccept();
    void finishWith(const QString& result);

    CardReaderLink* m_link = nullptr;
    QLabel* m_cardText = nullptr;
    QLabel* m_prompt = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_read = nullptr;
    QPushButton* m_accept = nullptr;
    QPushButton* m_delete = nullptr;
    QString m_result;
    bool m_started = false;
};

} // namespace pondra
