#pragma once

#include "WorkstationConfig.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QString>

class QTcpSocket;
class QTimer;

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

class TrafficLog;

// A numbered serial port as the weighing window, the card reader dialogs and
// the terminal server use it: set the members, open, write text, and read what
// arrived whenever received() fires. Characters are single bytes (Latin-1), so
// every byte goes through unchanged in both directions.
//
// Port number, device and line settings take effect at the next open.
//
// A terminal with Ethernet is reached the same way through a TCP target
// (setTcpTarget): the callers keep their calls and signals. Opening starts the
// connection and returns at once; the port counts as open while it is being
// made, and what is written meanwhile goes out once it stands. A connection
// that cannot be made (refused, no answer within the connect time-out, host
// unreachable) or that the terminal closes is reported like a serial device
// that vanished: commEvent(EventDcb), isPortOpen() false, errorString() says
// why and failureText() names host:port; the caller opens it again as it
// does for a device that came back.
//
// What a TCP peer sends is bounded: at most MaxTcpBytesPerSecond are taken a
// second (a terminal sends far less: 115200 baud are 11.5 kB/s), and at most
// MaxWaitingBytes wait unread on either transport; the rest is dropped and
// reported as EventRxOver, at most once a second.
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

    static constexpr int MaxTcpBytesPerSecond = 32 * 1024;
    static constexpr int MaxWaitingBytes = 64 * 1024;
    static constexpr int DefaultConnectTimeoutMs = 3000;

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

    // TCP instead of the serial device; an empty host returns to the serial
    // port. Port number, device and line settings do not matter for TCP.
    void setTcpTarget(const QString& host, quint16 port);
    bool isTcp() const { return !m_host.isEmpty(); }
    QString tcpHost() const { return m_host; }
    quint16 tcpPort() const { return m_tcpPort; }
    // "host:port" ("[::1]:4001" for an IPv6 address).
    QString tcpTargetText() const;
    // How long making a TCP connection may take before it counts as failed.
    void setConnectTimeout(int ms) { m_connectTimeoutMs = qMax(1, ms); }
    int connectTimeout() const { return m_connectTimeoutMs; }
    // TCP: the connection is still being made (the port counts as open).
    bool isConnecting() const;

    // Every byte written and received is recorded there too; nullptr = none.
    void setTrafficLog(TrafficLog* log) { m_traffic = log; }
    // The process's log of that role (TrafficLog::forRole); empty = none.
    void setTrafficRole(const QString& role);
    TrafficLog* trafficLog() const { return m_traffic; }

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
    // TCP: false only when the target is no target (port 0) or the connection
    // fails at once; later failures come as a vanished device (see above).
    bool setPortOpen(bool open);
    bool isPortOpen() const;
    // Description of the last failure of setPortOpen() or output().
    QString errorString() const { return m_error; }
    // The failure for the operator (text 5752): the device path, what hangs on
    // it (role: the scale, the card reader) and why; the reason defaults to
    // errorString(), or "disconnected" when there is none. TCP (text 5840):
    // host:port instead of the device, and the connection's own reason
    // (refused, no answer, closed by the terminal) in place of a plain
    // "disconnected".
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
    // TCP: the connection opened by setPortOpen() now stands (isConnecting() false).
    void connectionMade();

private:
    bool open();
    bool openTcp();
    void closeTcp();
    bool fail(const QString& error);
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    void onTcpReadyRead();
    void onTcpError(QAbstractSocket::SocketError error);
    void tcpLost(const QString& reason);
    // Takes arrived bytes into the input buffer (bounded), records them and
    // fires received() when the threshold is reached.
    void take(const QByteArray& bytes);
    void reportOverflow();

    WorkstationConfig m_config;
    QSerialPort* m_serial = nullptr;
    QTcpSocket* m_socket = nullptr;
    QTimer* m_connectTimer = nullptr;
    TrafficLog* m_traffic = nullptr;
    QByteArray m_input;          // arrived, not yet taken by input()
    QString m_host;
    quint16 m_tcpPort = 0;
    int m_connectTimeoutMs = DefaultConnectTimeoutMs;
    bool m_tcpOpen = false;      // a connection was started and not closed by us
    bool m_quiet = false;        // closing on purpose: no lost connection
    QElapsedTimer m_rateWindow;  // the second the received bytes are counted in
    qint64 m_rateBytes = 0;
    bool m_overflowReported = false;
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
