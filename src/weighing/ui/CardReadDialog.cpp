/*
 * Runs one card read as a modal dialog and turns its outcome into a single string that the caller
 * picks up afterwards. Changes reported by the reader link go through refresh, which repaints the
 * lines and switches the buttons. The cancel, accept and delete buttons end in finishWith, which
 * closes the link before it ends the dialog.
 */
#include "CardReadDialog.h"

#include "CardReaderLink.h"
#include "Texts.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pondra {

CardReadDialog::CardReadDialog(const WorkstationConfig& config, db::Database* system, QWidget* parent)
    : CardDialogBase(1964, config, system, parent)
{
    QFont big = m_cardText->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    m_cardText->setFont(big);

    m_read = new QPushButton(QStringLiteral("1965"), this);
    m_accept = new QPushButton(QStringLiteral("1967"), this);
    m_delete = new QPushButton(QStringLiteral("1969"), this);
    m_accept->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_cardText);
    finishLayout(layout, buttonRow({m_read, m_accept, m_delete}));

    connect(m_link, &CardReaderLink::changed, this, &CardReadDialog::refresh);
    connect(m_cancel, &QPushButton::clicked, this, [this] { finishWith(QString()); });
    connect(m_read, &QPushButton::clicked, this, [this] { m_link->readAgain(); });
    connect(m_accept, &QPushButton::clicked, this, &CardReadDialog::onAccept);
    connect(m_delete, &QPushButton::clicked, this, [this] { finishWith(QStringLiteral("DEL")); });
    // Sets texts and buttons from the link's initial state, before its first changed signal.
    refresh();
}

// Centred on the window that opened it.
void CardReadDialog::showEvent(QShowEvent* event)
{
    CardDialogBase::showEvent(event);
    if (parentWidget()) {
        QWidget* top = parentWidget()->window();
        // rect() is relative to the dialog itself: for a window centred at x = 500 and a dialog
        // 300 wide, the left edge lands at 500 - 149 = 351.
        move(top->geometry().center() - rect().center());
    }
}

void CardReadDialog::startReading()
{
    m_link->startRead();
}

void CardReadDialog::refresh()
{
    showCardLines();
    m_accept->setEnabled(m_link->acceptEnabled());
    m_read->setEnabled(!m_link->readPending());
}

// A text that yields no card id is not taken: the dialog stays and says so.
void CardReadDialog::onAccept()
{
    const QString id = m_link->cardId();
    if (id.isEmpty()) {
        m_link->close();
        // Written after close(), so that a refresh set off by the closing cannot replace the
        // message.
        m_error->setText(tx(1994));
        return;
    }
    finishWith(id);
}

void CardReadDialog::finishWith(const QString& result)
{
    m_link->close();
    m_result = result;
    // "DEL" counts as accepted, so the text has to be read to tell it from a card id.
    if (result.isEmpty())
        reject();
    else
        accept();
}

} // namespace pondra
