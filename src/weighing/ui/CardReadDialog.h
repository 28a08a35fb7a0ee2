#pragma once

#include "CardDialogBase.h"

namespace pondra {

// "RFID-Karte lesen": reads a card on the office reader and answers the record
// editor with the card id, "DEL" (remove the assignment) or "" (cancelled).
class CardReadDialog : public CardDialogBase
{
    Q_OBJECT

public:
    CardReadDialog(const WorkstationConfig& config, db::Database* system, QWidget* parent = nullptr);

    QString result() const { return m_result; }

    QPushButton* readButton() const { return m_read; }
    QPushButton* acceptButton() const { return m_accept; }
    QPushButton* deleteButton() const { return m_delete; }

protected:
    void showEvent(QShowEvent* event) override;
    void startReading() override;

private:
    void refresh();
    void onAccept();
    void finishWith(const QString& result);

    QPushButton* m_read = nullptr;
    QPushButton* m_accept = nullptr;
    QPushButton* m_delete = nullptr;
    QString m_result;
};

} // namespace pondra
