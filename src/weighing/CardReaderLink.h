#pragma once

#include "WorkstationConfig.h"

#include <QObject>
#include <QString>

namespace pondra {

class CommPort;

namespace db {
class Database;
}

// The office card reader on a serial line, as both card dialogs use it: open
// the port of Reader/COMPort with the line setting Reader/ComPortSetting,
// send "R", collect the card text from STX to CR. What the dialog shows is
// kept here (card text, prompt, error line, accept button); changed() fires
// whenever any of it changes.
class CardReaderLink : public QObject
{
    Q_OBJECT

public:
    static constexpr char Stx = 2;
    static constexpr char Bel = 7;
    static constexpr char Esc = 27;

    explicit CardReaderLink(QObject* parent = nullptr);
    ~CardReaderLink() override;

    // The main program's workstation settings (Pondra.ini): reader port,
    // reader line setting and the SerialPorts devices.
    void setWorkstationConfig(const WorkstationConfig& config) { m_config = config; }
    // Where the line setting numbers are looked up (PortSettings).
    void setSystemDatabase(db::Database* system) { m_system = system; }

    // Closes the port if open, opens it again and sends "R". False with the
    // error line set (1963 not configured; description and 4722 when the port
    // does not open).
    bool startRead();
    // Empties the card text, then startRead() ("Karte lesen").
    bool readAgain();
    void close();
    bool isOpen() const;

    // One receive event's text as a whole. Control characters inside a chunk
    // are taken one by one, so a telegram arriving in one piece is read too.
    void feed(const QString& chunk);

    QString cardText() const { return m_cardText; }
    // Card id of the card text; empty when it gives none.
    QString cardId() const;
    QString prompt() const { return m_prompt; }
    QString errorLine() const { return m_errorLine; }
    bool acceptEnabled() const { return m_acceptEnabled; }
    // A read request was sent and nothing has answered it yet.
    bool readPending() const { return m_readPending; }

signals:
    void changed();

private:
    void onReceived();
    void onCommEvent(int event);
    void takeText(const QString& piece);
    QString lineSetting(int number) const;
    void setError(const QString& text);

    WorkstationConfig m_config;
    db::Database* m_system = nullptr;
    CommPort* m_port = nullptr;
    QString m_cardText;
    QString m_prompt;
    QString m_errorLine;
    bool m_acceptEnabled = false;
    bool m_readPending = false;
};

} // namespace pondra
