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

// "Wiegekarte prüfen": reads a card and shows who holds it. "Fahrzeug
// anzeigen" hands the holder to the navigator through showCardHolder().
class CardCheckDialog : public QDialog
{
    Q_OBJECT

public:
    CardCheckDialog(const WorkstationConfig& config, db::Database* system, db::Database* masterData,
                    QWidget* parent = nullptr);

    CardReaderLink* link() const { return m_link; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* showButton() const { return m_show; }
    QString shownCardText() const;
    QString shownCardId() const;

signals:
    // holder: "Nr;owner;FZG" or "Nr;AdrNr;WKA" (cardHolder()). The navigator
    // opens the customer list on the owner, on its vehicles or weighing-cards
    // tab, positioned on the row with cardId.
    void showCardHolder(const QString& holder, const QString& cardId);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();
    void onShow();

    CardReaderLink* m_link = nullptr;
    db::Database* m_masterData = nullptr;
    QLabel* m_cardText = nullptr;
    QLabel* m_cardId = nullptr;
    QLabel* m_prompt = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_show = nullptr;
    bool m_started = false;
};

} // namespace pondra
