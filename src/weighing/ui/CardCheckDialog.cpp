/*
 * Shows the card that the link has read and, on request, looks up its holder in the master data.
 * The base class calls startReading() after the window appears; each change of the link then runs
 * refresh(), which copies its state into the labels. onShow() works from the displayed id and ends
 * the dialog only when a holder is found.
 */
#include "CardCheckDialog.h"

#include "Card.h"
#include "CardReaderLink.h"
#include "Messages.h"
#include "Texts.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pondra {

CardCheckDialog::CardCheckDialog(const WorkstationConfig& config, db::Database* system, db::Database* masterData,
                                 QWidget* parent)
    : CardDialogBase(1995, config, system, parent)
    , m_masterData(masterData)
{
    m_cardId = new QLabel(this);
    m_cardId->setObjectName(QStringLiteral("cardId"));
    m_cardId->setFrameShape(QFrame::StyledPanel);
    m_show = new QPushButton(QStringLiteral("1996"), this);
    m_show->setDefault(true);

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("3111"), m_cardText);
    fields->addRow(QStringLiteral("3110"), m_cardId);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    // Comes after all widgets with numeric captions exist, because it translates the whole form.
    finishLayout(layout, buttonRow({m_show}));

    connect(m_link, &CardReaderLink::changed, this, &CardCheckDialog::refresh);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_link->close();
        reject();
    });
    connect(m_show, &QPushButton::clicked, this, &CardCheckDialog::onShow);
    // Sets labels and button to the link's initial state, before its first change signal.
    refresh();
}

QString CardCheckDialog::shownCardText() const
{
    return m_cardText->text();
}

QString CardCheckDialog::shownCardId() const
{
    return m_cardId->text();
}

void CardCheckDialog::startReading()
{
    m_link->readAgain();
}

void CardCheckDialog::refresh()
{
    showCardLines();
    m_cardId->setText(m_link->cardId());
    m_show->setEnabled(m_link->acceptEnabled());
}

void CardCheckDialog::onShow()
{
    const QString cardId = m_cardId->text();
    const QString holder = m_masterData ? cardHolder(*m_masterData, cardId) : QString();
    // An unknown card or a null master database ends here; the link stays open, so another card
    // can be tried.
    if (holder.isEmpty()) {
        showNotice(tx(1997));
        return;
    }
    m_link->close();
    emit showCardHolder(holder, cardId);
    accept();
}

} // namespace pondra
