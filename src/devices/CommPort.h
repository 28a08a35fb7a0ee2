#pragma once

#include "WorkstationConfig.h"

#include <QObject>
#include <QSerialPort>
#include <QString>

namespace pondra {

// One line setting text ("9600,n,8,1") taken apart.
struct LineSettings
{
    qint32 baudRate = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
};

// Parses "baud,parity,data,stop": baud a positive whole number, parity one of
// n e o m s (any case), data bits 5 to 8, stop bits 1, 1.5 or 2; blanks around
// the fields are allowed. An empty text or "*" (no PortSettings row) gives
// text 4749; any other bad text gives a description naming the bad part.
// settings is only written on success.
bool parseLineSettings(const QString& text, LineSettings* settings, QString* error);

// A numbered serial port as the weighing window, the card reader dialogs and
// the terminal server use it: set the members, open, write text, and read what
// arrived whenever received() fires. Characters are single bytes (Latin-1), so
// every byte goes through unchanged in both directions.
//
// Port number, device and line settings take effect at the next open.
class CommPort : public QObject
{
    Q_OBJECT

public:
    // Numbers of commEvent(); callers show eventText() for the error events.
    enum Event {
        EventReceive = 2,
        EventBreak = 1001,
        EventCtsTimeout = 1002,
        EventDsrTimeout = 1003,
        EventFrame = 1004,
        EventOverrun = 1006,
        EventCdTimeout = 1007,
        EventRxOver = 1008,
        EventRxParity = 1009,
        EventTxFull = 1010,
        EventDcb = 1011,
    };

    explicit CommPort(QObject* parent = nullptr);
    ~CommPort() override;

    // Where port numbers lead: key SerialPorts/COM<n> of the workstation file,
    // else the platform's device of that number.
    void setWorkstationConfig(const WorkstationConfig& config) { m_config = config; }
    // A device path used instead of the mapping (tests, simulators); empty
    // restores the mapping. The port number must still be set.
    void setDevice(const QString& device) { m_device = device; }
    // The device the next open uses; empty for port numbers below 1.
    QString device() const;

    void setCommPort(int port) { m_port = port; }
    int commPort() const { return m_port; }
    void setSettings(const QString& settings) { m_settings = settings; }
    QString settings() const { return m_settings; }
    void setDtrEnable(bool enable) { m_dtr = enable; }
    bool dtrEnable() const { return m_dtr; }
    void setRtsEnable(bool enable) { m_rts = enable; }
    bool rtsEnable() const { return m_rts; }
    // received() fires when at least this many characters wait; 0 = never.
    void setRThreshold(int count) { m_rThreshold = count; }
    int rThreshold() const { return m_rThreshold; }
    // How many characters input() takes at most; 0 = everything waiting.
    void setInputLen(int length) { m_inputLen = length; }
    int inputLen() const { return m_inputLen; }

    // Opens or closes the port. Returns false with errorString() set when the
    // port number is 0 or the setting is missing (text 4749), the setting is
    // malformed, or the device cannot be opened (the system's error text).
    // Opening an open port and closing a closed one succeed and change nothing.
    bool setPortOpen(bool open);
    bool isPortOpen() const;
    // Description of the last failure of setPortOpen() or output().
    QString errorString() const { return m_error; }
    // The failure for the operator (text 5752): the device path, what hangs on
    // it (role: the scale, the card reader) and why; the reason defaults to
    // errorString(), or "disconnected" when there is none.
    QString failureText(const QString& role, const QString& reason = QString()) const;

    // Writes the text as bytes (Latin-1), unchanged. False when the port is
    // closed or the write fails.
    bool output(const QString& text);
    // Takes what is waiting (at most inputLen() characters).
    QString input();
    int inBufferCount() const;

    // The text shown for an error event (4727..4736); empty for other numbers.
    static QString eventText(int event);

signals:
    // Characters arrived (with the threshold reached); read them with input().
    void received();
    // 2 on receipt, 1001..1011 on line errors.
    void commEvent(int event);

private:
    bool open();
    bool fail(const QString& error);
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);

    WorkstationConfig m_config;
    QSerialPort* m_serial = nullptr;
    QString m_device;
    QString m_settings;
    QString m_error;
    int m_port = 0;
    int m_rThreshold = 1;
    int m_inputLen = 0;
    bool m_dtr = true;
    bool m_rts = true;
    bool m_opening = false;
    bool m_vanished = false; // hung up, close pending
};

} // namespace pondra
