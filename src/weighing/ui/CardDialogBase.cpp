/*
 * Holds what the card dialogs share: the reader link, the labels for card, prompt and error, and
 * the cancel button. A derived constructor lays out its own fields and then passes a buttonRow()
 * to finishLayout(), which translates the finished form. The first show starts the reading through
 * the virtual startReading().
 */
#include "CardDialogBase.h"

#include "CardReaderLink.h"
#include "FormTranslator.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace pondra {

CardDialogBase::CardDialogBase(int title, const WorkstationConfig& config, db::Database* system, QWidget* parent)
    : QDialog(parent)
    , m_link(new CardReaderLink(this))
{
    // The number is the text id: translateForm() puts in the text.
    setWindowTitle(QString::number(title));
    m_link->setWorkstationConfig(config);
    m_link->setSystemDatabase(system);

    m_cardText = new QLabel(this);
    m_cardText->setObjectName(QStringLiteral("cardText"));
    m_cardText->setFrameShape(QFrame::StyledPanel);
    m_cardText->setMinimumWidth(260);
    m_prompt = new QLabel(this);
    m_prompt->setObjectName(QStringLiteral("prompt"));
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("errorLine"));
    m_error->setStyleSheet(QStringLiteral("color: #b00000"));
    m_error->setWordWrap(true);
    // Not connected here: the derived dialog decides what cancelling does, including closing the
    // link.
    m_cancel = new QPushButton(QStringLiteral("1113"), this);
}

QHBoxLayout* CardDialogBase::buttonRow(std::initializer_list<QPushButton*> buttons)
{
    auto* row = new QHBoxLayout;
    for (QPushButton* b : buttons)
        row->addWidget(b);
    row->addStretch();
    row->addWidget(m_cancel);
    return row;
}

void CardDialogBase::finishLayout(QVBoxLayout* layout, QHBoxLayout* buttons)
{
    layout->addWidget(m_prompt);
    layout->addWidget(m_error);
    layout->addLayout(buttons);
    translateForm(this);
}

void CardDialogBase::showCardLines()
{
    m_cardText->setText(m_link->cardText());
    m_prompt->setText(m_link->prompt());
    m_error->setText(m_link->errorLine());
}

void CardDialogBase::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Show events can recur, for instance after minimising; the flag keeps them from starting
    // another read.
    if (!m_started) {
        m_started = true;
        // The delay returns to the event loop, so the window can be painted first. With this as
        // context the call is dropped if the dialog is destroyed earlier.
        QTimer::singleShot(200, this, [this] { startReading(); });
    }
}

void CardDialogBase::closeEvent(QCloseEvent* event)
{
    m_link->close();
    QDialog::closeEvent(event);
}

} // namespace pondra
