/*
 * Runs a read request against a serial card reader and keeps the outcome for a dialog to show.
 * startRead() opens the port and sends the request; received text then goes through onReceived()
 * into feed(), which splits it at control characters and lets takeText() add the pieces to the
 * card text. Line errors take a separate path into the error line. cardId() is worked out anew
 * from the collected text on each call.
 */
#include "CardReaderLink.h"

#include "Card.h"
#include "CommPort.h"
#include "Database.h"
#include "Texts.h"

namespace pondra {

namespace {
constexpr int TextCardReader = 5753;
} // namespace

CardReaderLink::CardReaderLink(QObject* parent)
    : QObject(parent)
    , m_port(new CommPort(this))
{
    connect(m_port, &CommPort::received, this, &CardReaderLink::onReceived);
    connect(m_port, &CommPort::commEvent, this, &CardReaderLink::onCommEvent);
}

CardReaderLink::~CardReaderLink()
{
    m_port->setPortOpen(false);
}

// "*" stands for no setting found: no database, a failed query or no such row.
QString CardReaderLink::lineSetting(int number) const
{
    if (!m_system)
        return QStringLiteral("*");
    auto rs = m_system->openRecordset(QStringLiteral("select Text from PortSettings where Nr = ?"), {number},
                                      db::RecordsetType::Snapshot);
    if (!rs || rs->eof())
        return QStringLiteral("*");
    return rs->text(QStringLiteral("Text"));
}

void CardReaderLink::setError(const QString& text)
{
    m_errorLine = text;
    emit changed();
}

// Each failure leaves through setError(), which also emits changed(); the pending flag is set only
// once "R" has gone out.
bool CardReaderLink::startRead()
{
    m_port->setPortOpen(false);
    m_readPending = false;
    m_errorLine.clear();
    const int port = m_config.readerComPort;
    const int setting = m_config.readerComPortSetting;
    if (port == 0 || setting == 0) {
        setError(tx(1963));
        return false;
    }
    m_port->setWorkstationConfig(m_config);
    m_port->setInputLen(0);
    m_port->setDtrEnable(true);
    m_port->setRtsEnable(true);
    m_port->setRThreshold(1);
    m_port->setSettings(lineSetting(setting));
    m_port->setCommPort(port);
    if (!m_port->setPortOpen(true)) {
        setError(m_port->failureText(tx(TextCardReader)));
        return false;
    }
    if (!m_port->output(QStringLiteral("R"))) {
        setError(m_port->errorString());
        return false;
    }
    m_readPending = true;
    m_prompt = tx(1966);
    emit changed();
    return true;
}

bool CardReaderLink::readAgain()
{
    m_cardText.clear();
    m_acceptEnabled = false;
    return startRead();
}

void CardReaderLink::close()
{
    m_port->setPortOpen(false);
    if (m_readPending) {
        m_readPending = false;
        emit changed();
    }
}

bool CardReaderLink::isOpen() const
{
    return m_port->isPortOpen();
}

QString CardReaderLink::cardId() const
{
    return cardIdFromReaderText(m_cardText);
}

void CardReaderLink::onReceived()
{
    feed(m_port->input());
}

void CardReaderLink::onCommEvent(int event)
{
    const QString text = CommPort::eventText(event);
    if (!text.isEmpty())
        setError(text);
}

// A piece of text between control characters: appended when it starts with a
// printable character, dropped otherwise (a leading blank included).
void CardReaderLink::takeText(const QString& piece)
{
    // Appending joins a text split over two chunks: "xxxx0C" then "0D80" gives "xxxx0C0D80", card
    // id "12;3456". Accept is enabled from the first piece on, before an id can be formed.
    if (piece.isEmpty() || piece.at(0).unicode() <= 32)
        return;
    m_cardText += piece;
    m_prompt.clear();
    m_acceptEnabled = true;
    m_readPending = false;
}

void CardReaderLink::feed(const QString& chunk)
{
    bool touched = false;
    QString piece;
    auto flush = [&] {
        if (!piece.isEmpty()) {
            takeText(piece);
            piece.clear();
            touched = true;
        }
    };
    for (QChar c : chunk) {
        switch (c.unicode()) {
        case Esc:
        case Bel:
            // Flushed before the clearing, so text ahead of the control character goes with the
            // rest and cannot turn up after it.
            flush();
            m_cardText.clear();
            m_prompt = tx(1966);
            m_acceptEnabled = false;
            m_readPending = false;
            touched = true;
            break;
        case '\r':
        case '\n':
            flush();
            break;
        case Stx:
            flush();
            m_cardText.clear();
            touched = true;
            break;
        default:
            piece += c;
        }
    }
    // piece lives only for this call, so text still without a line end is taken now and the next
    // chunk adds to it.
    flush();
    if (touched)
        emit changed();
}

} // namespace pondra
