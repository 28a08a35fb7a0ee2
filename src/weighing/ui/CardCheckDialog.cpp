#include "CardCheckDialog.h"

#include "Card.h"
#include "CardReaderLink.h"
#include "FormTranslator.h"
#include "Messages.h"
#include "Texts.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace pondra {

CardCheckDialog::CardCheckDialog(const WorkstationConfig& config, db::Database* system, db::Database* masterData,
                                 QWidget* parent)
    : QDialog(parent)
    , m_link(new CardReaderLink(this))
    , m_masterData(masterData)
{
    setWindowTitle(QStringLiteral("1995"));
    m_link->setWorkstationConfig(config);
    m_link->setSystemDatabase(system);

    m_cardText = new QLabel(this);
    m_cardText->setObjectName(QStringLiteral("cardText"));
    m_cardText->setFrameShape(QFrame::StyledPanel);
    m_cardText->setMinimumWidth(260);
    m_cardId = new QLabel(this);
    m_cardId->setObjectName(QStringLiteral("cardId"));
    m_cardId->setFrameShape(QFrame::StyledPanel);
    m_prompt = new QLabel(this);
    m_prompt->setObjectName(QStringLiteral("prompt"));
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("errorLine"));
    m_error->setStyleSheet(QStringLiteral("color: #b00000"));
    m_error->setWordWrap(true);

    m_cancel = new QPushButton(QStringLiteral("1113"), this);
    m_show = new QPushButton(QStringLiteral("1996"), this);
    m_show->setDefault(true);

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("3111"), m_cardText);
    fields->addRow(QStringLiteral("3110"), m_cardId);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_show);
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(m_prompt);
    layout->addWidget(m_error);
    layout->addLayout(buttons);
    translateForm(this);

    connect(m_link, &CardReaderLink::changed, this, &CardCheckDialog::refresh);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_link->close();
        reject();
    });
    connect(m_show, &QPushButton::clicked, this, &CardCheckDialog::onShow);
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

void CardCheckDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_started) {
        m_started = true;
        QTimer::singleShot(200, this, [this] { m_link->readAgain(); });
    }
}

void CardCheckDialog::closeEvent(QCloseEvent* event)
{
    m_link->close();
    QDialog::closeEvent(event);
}

void CardCheckDialog::refresh()
{
    m_cardText->setText(m_link->cardText());
    m_cardId->setText(m_link->cardId());
    m_prompt->setText(m_link->prompt());
    m_error->setText(m_link->errorLine());
    m_show->setEnabled(m_link->acceptEnabled());
}

void CardCheckDialog::onShow()
{
    const QString cardId = m_cardId->text();
    const QString holder = m_masterData ? cardHolder(*m_masterData, cardId) : QString();
    if (holder.isEmpty()) {
        showNotice(tx(1997));
        return;
    }
    m_link->close();
    emit showCardHolder(holder, cardId);
    accept();
}

} // namespace pondra
