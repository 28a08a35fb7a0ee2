#include "CommPort.h"

#include "Texts.h"
#include "TrafficLog.h"

#include <QFileInfo>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace pondra {

namespace {

constexpr int TextMissingParameters = 4749;
constexpr int TextOpenFailed = 4722;
constexpr int TextPortFailed = 5752; // "The port %1 (%2) cannot be opened: %3"
constexpr int TextNotSerial = 5754;
constexpr int TextDisconnected = 5633;
constexpr int TextTxFull = 4735;
// TCP: "No connection to %1 (%2): %3" and its reasons.
constexpr int TextTcpFailed = 5840;
constexpr int TextTcpRefused = 5841;
constexpr int TextTcpTimeout = 5842;
constexpr int TextTcpUnreachable = 5843;
constexpr int TextTcpHostUnknown = 5844;
constexpr int TextTcpClosed = 5845;
constexpr int TextTcpBadPort = 5846;
constexpr int TextTcpOther = 5847;

bool fieldError(QString* error, const QString& text, const QString& what)
{
    if (error)
        *error = QStringLiteral("%1: %2 (\"%3\")").arg(tx(TextOpenFailed), what, text);
    return false;
}

bool parseParity(const QString& field, QSerialPort::Parity* parity)
{
    if (field.size() != 1)
        return false;
    switch (field.at(0).toLower().unicode()) {
    case 'n': *parity = QSerialPort::NoParity; return true;
    case 'e': *parity = QSerialPort::EvenParity; return true;
    case 'o': *parity = QSerialPort::OddParity; return true;
    case 'm': *parity = QSerialPort::MarkParity; return true;
    case 's': *parity = QSerialPort::SpaceParity; return true;
    default: return false;
    }
}

bool parseStopBits(const QString& field, QSerialPort::StopBits* stop)
{
    if (field == QLatin1String("1"))
        *stop = QSerialPort::OneStop;
    else if (field == QLatin1String("1.5"))
        *stop = QSerialPort::OneAndHalfStop;
    else if (field == QLatin1String("2"))
        *stop = QSerialPort::TwoStop;
    else
        return false;
    return true;
}

// Whether the line behind an open descriptor has hung up (pty master closed,
// adapter unplugged). Reads then return nothing, which Qt reports as a read
// error again and again.
bool hungUp(qintptr handle)
{
#ifdef Q_OS_UNIX
    pollfd p{int(handle), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
#else
    Q_UNUSED(handle);
    return false;
#endif
}

bool isDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

bool parseLineSettings(const QString& text, LineSettings* settings, QString* error)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("*")) {
        if (error)
            *error = tx(TextMissingParameters);
        return false;
    }
    const QStringList fields = trimmed.split(QLatin1Char(','));
    if (fields.size() != 4)
        return fieldError(error, text,
                          QStringLiteral("expected baud rate, parity, data bits and stop bits, found %1 field(s)")
                              .arg(fields.size()));

    LineSettings result;
    const QString baud = fields.at(0).trimmed();
    bool ok = isDigits(baud);
    const qlonglong rate = ok ? baud.toLongLong(&ok) : 0;
    if (!ok || rate < 1 || rate > 4000000)
        return fieldError(error, text, QStringLiteral("invalid baud rate \"%1\"").arg(baud));
    result.baudRate = qint32(rate);

    const QString parity = fields.at(1).trimmed();
    if (!parseParity(parity, &result.parity))
        return fieldError(error, text, QStringLiteral("invalid parity \"%1\" (n, e, o, m or s)").arg(parity));

    const QString data = fields.at(2).trimmed();
    if (data.size() != 1 || data.at(0) < QLatin1Char('5') || data.at(0) > QLatin1Char('8'))
        return fieldError(error, text, QStringLiteral("invalid data bits \"%1\" (5 to 8)").arg(data));
    result.dataBits = QSerialPort::DataBits(data.at(0).unicode() - '0');

    const QString stop = fields.at(3).trimmed();
    if (!parseStopBits(stop, &result.stopBits))
        return fieldError(error, text, QStringLiteral("invalid stop bits \"%1\" (1, 1.5 or 2)").arg(stop));

    if (settings)
        *settings = result;
    return true;
}

namespace {

// Why a device cannot be opened, in the program's own words where the reason
// is one an operator can act on; the system's text otherwise.
QString openFailure(QSerialPort::SerialPortError error, const QString& systemText, const QString& device)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return tx(5630);
    case QSerialPort::PermissionError: {
        // Qt reports a port that another program holds (its lock file) the
        // same way as missing rights: the device's own rights tell them apart.
        const QFileInfo file(device);
        return file.isReadable() && file.isWritable() ? tx(5632) : tx(5631);
    }
    default:
        // Qt has no error of its own for a device that is no terminal (a
        // plain file, /dev/null); only the system's text tells.
        return systemText == qt_error_string(ENOTTY) ? tx(TextNotSerial) : systemText;
    }
}

} // namespace

CommPort::CommPort(QObject* parent)
    : QObject(parent)
    , m_serial(new QSerialPort(this))
    , m_socket(new QTcpSocket(this))
    , m_connectTimer(new QTimer(this))
{
    connect(m_serial, &QSerialPort::readyRead, this, &CommPort::onReadyRead);
    connect(m_serial, &QSerialPort::errorOccurred, this, &CommPort::onError);
    // Qt takes at most this much from the system at a time: a flood is read
    // in bounded steps between other events.
    m_socket->setReadBufferSize(MaxWaitingBytes);
    connect(m_socket, &QTcpSocket::readyRead, this, &CommPort::onTcpReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &CommPort::onTcpError);
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        m_connectTimer->stop();
        emit connectionMade();
    });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] { tcpLost(tx(TextTcpClosed)); });
    m_connectTimer->setSingleShot(true);
    connect(m_connectTimer, &QTimer::timeout, this, [this] {
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            return;
        tcpLost(tx(TextTcpTimeout).arg(QString::number(m_connectTimeoutMs / 1000.0)));
        closeTcp();
    });
}

CommPort::~CommPort() = default;

QString CommPort::device() const
{
    if (m_port < 1)
        return QString();
    return m_device.isEmpty() ? m_config.serialDevice(m_port) : m_device;
}

void CommPort::setTcpTarget(const QString& host, quint16 port)
{
    m_host = host.trimmed();
    m_tcpPort = port;
}

QString CommPort::tcpTargetText() const
{
    const QString host = m_host.contains(u':') ? u'[' + m_host + u']' : m_host;
    return host + u':' + QString::number(m_tcpPort);
}

void CommPort::setTrafficRole(const QString& role)
{
    m_traffic = role.isEmpty() ? nullptr : &TrafficLog::forRole(role);
}

bool CommPort::isConnecting() const
{
    return isPortOpen() && m_socket->state() != QAbstractSocket::ConnectedState;
}

bool CommPort::setPortOpen(bool open)
{
    m_error.clear();
    if (open == isPortOpen())
        return true;
    m_serial->close(); // also a hung-up line whose close is still queued
    closeTcp();
    m_input.clear();
    if (!open)
        return true;
    return isTcp() ? openTcp() : this->open();
}

QString CommPort::failureText(const QString& role, const QString& reason) const
{
    if (isTcp()) {
        // A plain "disconnected" says less than the connection's own reason.
        const bool generic = reason.isEmpty() || reason == tx(TextDisconnected);
        const QString why = !generic ? reason : !m_error.isEmpty() ? m_error : tx(TextDisconnected);
        return tx(TextTcpFailed).arg(tcpTargetText(), role, why);
    }
    const QString path = device().isEmpty() ? QStringLiteral("COM%1").arg(m_port) : device();
    const QString why = !reason.isEmpty() ? reason : !m_error.isEmpty() ? m_error : tx(TextDisconnected);
    return tx(TextPortFailed).arg(path, role, why);
}

bool CommPort::isPortOpen() const
{
    if (m_tcpOpen)
        return !m_vanished && m_socket->state() != QAbstractSocket::UnconnectedState;
    return m_serial->isOpen() && !m_vanished;
}

bool CommPort::fail(const QString& error)
{
    m_error = error;
    return false;
}

bool CommPort::open()
{
    if (m_port < 1)
        return fail(tx(TextMissingParameters));
    LineSettings line;
    QString error;
    if (!parseLineSettings(m_settings, &line, &error))
        return fail(error);

    // Errors while opening are the caller's failure, not line events.
    m_opening = true;
    m_vanished = false;
    m_serial->setPortName(device());
    bool ok = m_serial->open(QIODevice::ReadWrite);
    if (ok) {
        ok = m_serial->setBaudRate(line.baudRate) && m_serial->setParity(line.parity)
            && m_serial->setDataBits(line.dataBits) && m_serial->setStopBits(line.stopBits)
            && m_serial->setFlowControl(QSerialPort::NoFlowControl);
        if (!ok) {
            // Opened but refuses line settings: a plain file or some other
            // device that is no serial port.
            error = tx(TextNotSerial);
            m_serial->close();
        }
    } else {
        error = openFailure(m_serial->error(), m_serial->errorString(), device());
    }
    if (ok) {
        // Pseudo-terminals and some adapters have no modem lines; the port
        // works all the same, so a refusal here is not an open failure.
        m_serial->setDataTerminalReady(m_dtr);
        m_serial->setRequestToSend(m_rts);
    }
    m_serial->clearError();
    m_opening = false;
    return ok ? true : fail(error);
}

bool CommPort::openTcp()
{
    if (m_tcpPort == 0)
        return fail(tx(TextTcpBadPort).arg(m_tcpPort));
    m_vanished = false;
    m_rateWindow.invalidate();
    m_rateBytes = 0;
    m_overflowReported = false;
    // A failure while connectToHost runs (an address refused at once) is
    // this call's failure, not a lost connection.
    m_opening = true;
    m_tcpOpen = true;
    m_socket->connectToHost(m_host, m_tcpPort);
    m_opening = false;
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
        const QString why = m_error.isEmpty() ? tx(TextTcpOther).arg(m_socket->errorString()) : m_error;
        closeTcp();
        return fail(why);
    }
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        m_connectTimer->start(m_connectTimeoutMs);
    return true;
}

void CommPort::closeTcp()
{
    m_connectTimer->stop();
    if (!m_tcpOpen)
        return;
    m_quiet = true;
    m_socket->abort();
    m_quiet = false;
    m_tcpOpen = false;
}

void CommPort::onTcpError(QAbstractSocket::SocketError error)
{
    QString why;
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: why = tx(TextTcpRefused); break;
    case QAbstractSocket::RemoteHostClosedError: why = tx(TextTcpClosed); break;
    case QAbstractSocket::HostNotFoundError: why = tx(TextTcpHostUnknown); break;
    case QAbstractSocket::NetworkError: why = tx(TextTcpUnreachable) + QStringLiteral(" (") + m_socket->errorString() + u')'; break;
    case QAbstractSocket::SocketTimeoutError:
        why = tx(TextTcpTimeout).arg(QString::number(m_connectTimeoutMs / 1000.0));
        break;
    default: why = tx(TextTcpOther).arg(m_socket->errorString()); break;
    }
    if (m_opening) {
        m_error = why;
        return;
    }
    tcpLost(why);
}

// The connection failed or ended: the device vanished for the caller, who
// opens it again. The socket stays as it is until then; what arrived before
// the end can still be read.
void CommPort::tcpLost(const QString& reason)
{
    if (m_quiet || m_opening || !m_tcpOpen || m_vanished)
        return;
    m_vanished = true;
    m_error = reason;
    m_connectTimer->stop();
    emit commEvent(EventDcb);
}

bool CommPort::output(const QString& text)
{
    m_error.clear();
    if (!isPortOpen())
        return fail(QSerialPort::tr("Device is not open"));
    const QByteArray bytes = text.toLatin1();
    if (m_tcpOpen) {
        // A peer that takes nothing must not make the queue grow without end.
        if (m_socket->bytesToWrite() + bytes.size() > MaxWaitingBytes)
            return fail(tx(TextTxFull));
        if (m_socket->write(bytes) != bytes.size())
            return fail(tx(TextTcpOther).arg(m_socket->errorString()));
    } else if (m_serial->write(bytes) != bytes.size()) {
        return fail(m_serial->errorString());
    }
    if (m_traffic)
        m_traffic->record(TrafficLog::Direction::ToDevice, bytes);
    return true;
}

QString CommPort::input()
{
    if (m_inputLen > 0 && m_input.size() > m_inputLen) {
        const QByteArray bytes = m_input.left(m_inputLen);
        m_input.remove(0, m_inputLen);
        return QString::fromLatin1(bytes);
    }
    return QString::fromLatin1(std::exchange(m_input, QByteArray()));
}

int CommPort::inBufferCount() const
{
    return int(m_input.size());
}

void CommPort::onReadyRead()
{
    take(m_serial->readAll());
}

void CommPort::onTcpReadyRead()
{
    if (!m_rateWindow.isValid() || m_rateWindow.elapsed() >= 1000) {
        m_rateWindow.start();
        m_rateBytes = 0;
        m_overflowReported = false;
    }
    const qint64 available = m_socket->bytesAvailable();
    const qint64 allowed = qBound<qint64>(0, MaxTcpBytesPerSecond - m_rateBytes, available);
    const QByteArray bytes = m_socket->read(allowed);
    m_rateBytes += bytes.size();
    if (available > allowed) {
        // Beyond any terminal's rate: read and dropped, so it neither piles
        // up here nor delays what comes after.
        (void)m_socket->skip(available - allowed);
        reportOverflow();
    }
    take(bytes);
}

void CommPort::take(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    const qsizetype room = qMax<qsizetype>(0, MaxWaitingBytes - m_input.size());
    const QByteArray kept = bytes.size() > room ? bytes.left(room) : bytes;
    if (m_traffic)
        m_traffic->record(TrafficLog::Direction::FromDevice, bytes);
    m_input += kept;
    if (kept.size() < bytes.size())
        reportOverflow();
    if (m_rThreshold < 1 || m_input.size() < m_rThreshold)
        return;
    emit commEvent(EventReceive);
    emit received();
}

void CommPort::reportOverflow()
{
    if (!m_rateWindow.isValid() || m_rateWindow.elapsed() >= 1000) {
        m_rateWindow.start();
        m_rateBytes = 0;
        m_overflowReported = false;
    }
    if (m_overflowReported)
        return;
    m_overflowReported = true;
    emit commEvent(EventRxOver);
}

// Qt reports fewer line conditions than the old control did (no break, modem
// line timeouts, framing or parity errors); what it does report is mapped to
// the nearest event.
void CommPort::onError(QSerialPort::SerialPortError error)
{
    if (m_opening || m_vanished)
        return;
    if (error == QSerialPort::ReadError && hungUp(m_serial->handle()))
        error = QSerialPort::ResourceError;
    int event = 0;
    switch (error) {
    case QSerialPort::ReadError: event = EventOverrun; break;
    case QSerialPort::WriteError: event = EventTxFull; break;
    case QSerialPort::ResourceError:
    case QSerialPort::UnsupportedOperationError:
    case QSerialPort::UnknownError: event = EventDcb; break;
    default: return;
    }
    m_serial->clearError();
    // A vanished device (adapter unplugged, pty master closed) cannot be used
    // again; closing tells the caller through isPortOpen() to open it anew.
    // Queued: QSerialPort is still inside its own read handling here. A
    // caller that reopened the port meanwhile cleared m_vanished.
    if (error == QSerialPort::ResourceError) {
        m_vanished = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_vanished) {
                    m_serial->close();
                    m_input.clear();
                }
            },
            Qt::QueuedConnection);
    }
    emit commEvent(event);
}

QString CommPort::eventText(int event)
{
    switch (event) {
    case EventBreak: return tx(4727);
    case EventCdTimeout: return tx(4728);
    case EventCtsTimeout: return tx(4729);
    case EventDsrTimeout: return tx(4730);
    case EventFrame: return tx(4731);
    case EventOverrun: return tx(4732);
    case EventRxOver: return tx(4733);
    case EventRxParity: return tx(4734);
    case EventTxFull: return tx(4735);
    case EventDcb: return tx(4736);
    default: return QString();
    }
}

} // namespace pondra
