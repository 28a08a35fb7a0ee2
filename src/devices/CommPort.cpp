#include "CommPort.h"

#include "Texts.h"

#include <QFileInfo>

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
{
    connect(m_serial, &QSerialPort::readyRead, this, &CommPort::onReadyRead);
    connect(m_serial, &QSerialPort::errorOccurred, this, &CommPort::onError);
}

CommPort::~CommPort() = default;

QString CommPort::device() const
{
    if (m_port < 1)
        return QString();
    return m_device.isEmpty() ? m_config.serialDevice(m_port) : m_device;
}

bool CommPort::setPortOpen(bool open)
{
    m_error.clear();
    if (open == isPortOpen())
        return true;
    m_serial->close(); // also a hung-up line whose close is still queued
    return open ? this->open() : true;
}

QString CommPort::failureText(const QString& role, const QString& reason) const
{
    const QString path = device().isEmpty() ? QStringLiteral("COM%1").arg(m_port) : device();
    const QString why = !reason.isEmpty() ? reason : !m_error.isEmpty() ? m_error : tx(TextDisconnected);
    return tx(TextPortFailed).arg(path, role, why);
}

bool CommPort::isPortOpen() const
{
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

bool CommPort::output(const QString& text)
{
    m_error.clear();
    if (!isPortOpen())
        return fail(QSerialPort::tr("Device is not open"));
    const QByteArray bytes = text.toLatin1();
    if (m_serial->write(bytes) != bytes.size())
        return fail(m_serial->errorString());
    return true;
}

QString CommPort::input()
{
    if (!m_serial->isOpen())
        return QString();
    const QByteArray bytes = m_inputLen > 0 ? m_serial->read(m_inputLen) : m_serial->readAll();
    return QString::fromLatin1(bytes);
}

int CommPort::inBufferCount() const
{
    return m_serial->isOpen() ? int(m_serial->bytesAvailable()) : 0;
}

void CommPort::onReadyRead()
{
    if (m_rThreshold < 1 || m_serial->bytesAvailable() < m_rThreshold)
        return;
    emit commEvent(EventReceive);
    emit received();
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
                if (m_vanished)
                    m_serial->close();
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
