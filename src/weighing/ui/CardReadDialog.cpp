#include "CardReadDialog.h"

#include "CardReaderLink.h"
#include "FormTranslator.h"
#include "Texts.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace pondra {

CardReadDialog::CardReadDialog(const WorkstationConfig& config, db::Database* system, QWidget* parent)
    : QDialog(parent)
    , m_link(new CardReaderLink(this))
{
    setWindowTitle(QStringLiteral("1964"));
    m_link->setWorkstationConfig(config);
    m_link->setSystemDatabase(system);

    m_cardText = new QLabel(this);
    m_cardText->setObjectName(QStringLiteral("cardText"));
    m_cardText->setFrameShape(QFrame::StyledPanel);
    m_cardText->setMinimumWidth(260);
    QFont big = m_cardText->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    m_cardText->setFont(big);
    m_prompt = new QLabel(this);
    m_prompt->setObjectName(QStringLiteral("prompt"));
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("errorLine"));
    m_error->setStyleSheet(QStringLiteral("color: #b00000"));
    m_error->setWordWrap(true);

    m_cancel = new QPushButton(QStringLiteral("1113"), this);
    m_read = new QPushButton(QStringLiteral("1965"), this);
    m_accept = new QPushButton(QStringLiteral("1967"), this);
    m_delete = new QPushButton(QStringLiteral("1969"), this);
    m_accept->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_read);
    buttons->addWidget(m_accept);
    buttons->addWidget(m_delete);
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_cardText);
    layout->addWidget(m_prompt);
    layout->addWidget(m_error);
    layout->addLayout(buttons);
    translateForm(this);

    connect(m_link, &CardReaderLink::changed, this, &CardReadDialog::refresh);
    connect(m_cancel, &QPushButton::clicked, this, [this] { finishWith(QString()); });
    connect(m_read, &QPushButton::clicked, this, [this] { m_link->readAgain(); });
    connect(m_accept, &QPushButton::clicked, this, &CardReadDialog::onAccept);
    connect(m_delete, &QPushButton::clicked, this, [this] { finishWith(QStringLiteral("DEL")); });
    refresh();
}

void CardReadDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (parentWidget()) {
        QWidget* top = parentWidget()->window();
        move(top->geometry().center() - rect().center());
    }
    if (!m_started) {
        m_started = true;
        QTimer::singleShot(200, this, [this] { m_link->startRead(); });
    }
}

void CardReadDialog::closeEvent(QCloseEvent* event)
{
    m_link->close();
    QDialog::closeEvent(event);
}

void CardReadDialog::refresh()
{
    m_cardText->setText(m_link->cardText());
    m_prompt->setText(m_link->prompt());
    m_error->setText(m_link->errorLine());
    m_accept->setEnabled(m_link->acceptEnabled());
    m_read->setEnabled(!m_link->readPending());
}

// A text that yields no card id is not taken: the dialog stays and says so.
void CardReadDialog::onAccept()
{
    const QString id = m_link->cardId();
    if (id.isEmpty()) {
        m_link->close();
        m_error->setText(tx(1994));
        return;
    }
    finishWith(id);
}

void CardReadDialog::finishWith(const QString& result)
{
    m_link->close();
    m_result = result;
    if (result.isEmpty())
        reject();
    else
        accept();
}

} // namespace pondra
