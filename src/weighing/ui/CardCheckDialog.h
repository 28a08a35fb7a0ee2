#pragma once

#include "CardDialogBase.h"

namespace pondra {

// "Wiegekarte prüfen": reads a card and shows who holds it. "Fahrzeug
// anzeigen" hands the holder to the navigator through showCardHolder().
class CardCheckDialog : public CardDialogBase
{
    Q_OBJECT

public:
    CardCheckDialog(const WorkstationConfig& config, db::Database* system, db::Database* masterData,
                    QWidget* parent = nullptr);

    QPushButton* showButton() const { return m_show; }
    QString shownCardText() const;
    QString shownCardId() const;

signals:
    // holder: "Nr;owner;FZG" or "Nr;AdrNr;WKA" (cardHolder()). The navigator
    // opens the customer list on the owner, on its vehicles or weighing-cards
    // tab, positioned on the row with cardId.
    void showCardHolder(const QString& holder, const QString& cardId);

protected:
    void startReading() override;

private:
    void refresh();
    void onShow();

    db::Database* m_masterData = nullptr;
    QLabel* m_cardId = nullptr;
    QPushButton* m_show = nullptr;
};

} // namespace pondra
