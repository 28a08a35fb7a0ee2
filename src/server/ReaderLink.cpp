/*
 * Keeps one TCP client connection for each active reader slot and turns the received bytes into
 * telegrams. The readyRead handler only adds bytes to the slot's buffer; takeTelegrams later cuts
 * one telegram per slot off it through Splitdata. supervise opens or repeats connections and uses
 * the status request to find readers that no longer answer. The connection results run through
 * onConnect, and FlagTerminal sets the connection flag and tile status that the rest reads. A slot
 * has to be loaded with loadTerminal first: a slot number that was never loaded has no entry in
 * m_slots.
 */
#include "ReaderLink.h"

#include <QTcpSocket>
#include <QTimer>

namespace pondra {

namespace {

constexpr char Stx = 2;
constexpr char Cr = 13;

const QByteArray StatusRequestTelegram = QByteArray(1, Stx) + "GR" + Cr;
const QByteArray ConfirmTelegram = QByteArray(1, Stx) + "SD " + Cr;
// Carries its CR because it is compared with a whole telegram: without a comma, the head that
// Splitdata cuts out still ends in CR.
const QByteArray NothingTelegram = QByteArray(1, Stx) + "N" + Cr;
const QByteArray RomHead = QByteArray(1, Stx) + "ROM";

// Winsock numbers of the connect errors, as the trace shows them.
int connectErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return 10061;
    case QAbstractSocket::HostNotFoundError:
        return 11001;
    case QAbstractSocket::NetworkError:
        return 10051;
    case QAbstractSocket::SocketTimeoutError:
        // The same code as our own timer's, so onConnect closes the port in both cases.
        return ReaderLink::ConnectTimedOut;
    case QAbstractSocket::RemoteHostClosedError:
        return 10054;
    default:
        // Errors without a case of their own get a number built from Qt's enum value:
        // UnknownSocketError, -1, gives 10099.
        return 10000 + int(error) + 100;
    }
}

QString flagText(bool flag)
{
    return flag ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

ReaderLink::ReaderLink(double timerScale, QObject* parent) : CardLink(parent), m_timerScale(timerScale) {}

ReaderLink::~ReaderLink()
{
    // The sockets are children of this object and are deleted by the QObject base after m_slots is
    // gone. Cutting their signals first keeps the handlers from looking up slots at that time.
    for (auto& [number, slot] : m_slots) {
        if (slot.socket) {
            slot.socket->disconnect(this);
            slot.socket->abort();
        }
    }
}

// Uses find, since the map's index operator would create an empty slot for an unknown number.
// Slots are not erased while the object lives, so the pointer stays valid.
ReaderLink::Slot* ReaderLink::slotAt(int slot)
{
    const auto it = m_slots.find(slot);
    return it == m_slots.end() ? nullptr : &it->second;
}

const ReaderLink::Slot* ReaderLink::slotAt(int slot) const
{
    const auto it = m_slots.find(slot);
    return it == m_slots.end() ? nullptr : &it->second;
}

int ReaderLink::connectTimeoutMs() const
{
    // At least 1 ms whatever the scale; a scale of 0.01 gives 210 ms.
    return qMax(1, qRound(ConnectTimeoutMs * m_timerScale));
}

// Five columns in three rows: slot 7 has index 6, so column 1 and row 1, which is (1200, 1400).
// Numbers outside 1 to 15 all get (0, 700).
QPoint ReaderLink::tilePosition(int slot)
{
    static const int lefts[] = {100, 1200, 2300, 3400, 4500};
    if (slot < 1 || slot > 15)
        return QPoint(0, 700);
    static const int tops[] = {700, 1400, 1900};
    return QPoint(lefts[(slot - 1) % 5], tops[(slot - 1) / 5]);
}

// --- Loading and connecting -------------------------------------------------

void ReaderLink::loadTerminal(int number, const QString& name, const QString& address, int port, bool active)
{
    // Creates the slot or takes the existing one. Loading a number again overwrites its settings,
    // and m_loaded still goes up, so it counts calls and not slots.
    Slot& slot = m_slots[number];
    slot.name = name;
    slot.address = address;
    // Clamped before narrowing: 70000 becomes 65535, where the bare cast would wrap to 4464.
    slot.port = quint16(qBound(0, port, 65535));
    slot.caption.clear();
    slot.status = ReaderStatus::Disconnected;
    // This first signal has an empty caption and creates the tile; the name follows with
    // FlagTerminal, for active slots only.
    emit tileChanged(number, slot.status, slot.caption);
    if (active) {
        slot.caption = name;
        createSocket(number);
        connectSocket(number);
        FlagTerminal(number, ReaderStatus::Connecting);
        // supervise skips slots without this flag, so an inactive slot stays without a connection.
        slot.aterm = true;
        slot.buffer.clear();
    }
    ++m_loaded;
}

// Gives the slot a fresh socket and, the first time, its connect timer. The handlers hold the slot
// number and look the slot up when they run; those that hold the socket too compare it with the
// slot's current one, so a replaced socket has no effect.
void ReaderLink::createSocket(int number)
{
    Slot& slot = *slotAt(number);
    if (slot.socket) {
        slot.socket->disconnect(this);
        slot.socket->abort();
        slot.socket->deleteLater();
    }
    // The local side is any address and any port, the socket's default.
    slot.socket = new QTcpSocket(this);
    // One timer serves all sockets the slot has in turn, so its handler works on the socket held
    // at that moment.
    if (!slot.connectTimer) {
        slot.connectTimer = new QTimer(this);
        slot.connectTimer->setSingleShot(true);
        connect(slot.connectTimer, &QTimer::timeout, this, [this, number] {
            Slot* s = slotAt(number);
            if (!s || !s->socket || s->socket->state() == QAbstractSocket::ConnectedState)
                return;
            s->socket->abort();
            onConnect(number, ConnectTimedOut);
        });
    }
    QTcpSocket* socket = slot.socket;
    // The timer stops first, or it would go on running beside an established connection. A stopped
    // timer also tells the error handler that the attempt is over.
    connect(socket, &QTcpSocket::connected, this, [this, number] {
        if (Slot* s = slotAt(number))
            s->connectTimer->stop();
        onConnect(number, 0);
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, number, socket](QAbstractSocket::SocketError e) {
        Slot* s = slotAt(number);
        // Only a failed connect attempt is reported; later errors are ignored.
        if (!s || s->socket != socket || !s->connectTimer->isActive())
            return;
        s->connectTimer->stop();
        onConnect(number, connectErrorCode(e));
    });
    // A telegram may arrive in several pieces, so nothing is interpreted here; Splitdata waits for
    // the CR.
    connect(socket, &QTcpSocket::readyRead, this, [this, number, socket] {
        if (Slot* s = slotAt(number); s && s->socket == socket)
            s->buffer += socket->readAll();
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, number](qint64 bytes) {
        emitTrace(QStringLiteral("OnSend for: %1 : %2").arg(number).arg(bytes));
    });
}

// The slot and its socket must exist, as both are used unchecked. loadTerminal and OpenConnection
// call createSocket before this, and ReConnect tests for both.
void ReaderLink::connectSocket(int number)
{
    Slot& slot = *slotAt(number);
    // A connect on a socket still connecting is refused by the socket layer
    // (and ignored): the running attempt keeps its time-out.
    if (slot.socket->state() == QAbstractSocket::HostLookupState ||
        slot.socket->state() == QAbstractSocket::ConnectingState)
        return;
    // Brings the socket back to the unconnected state, which connectToHost needs.
    slot.socket->abort();
    // Started before connectToHost, because the error handler drops errors that arrive while the
    // timer is not running.
    slot.connectTimer->start(connectTimeoutMs());
    slot.socket->connectToHost(slot.address, slot.port);
}

// A time-out removes the socket, so the next supervise goes through OpenConnection. Other errors
// keep the socket and the yellow tile, and the next supervise goes through ReConnect.
void ReaderLink::onConnect(int number, int errorCode)
{
    emitTrace(QStringLiteral("OnConnect for %1 : %2").arg(number).arg(errorCode));
    if (errorCode == ConnectTimedOut) {
        ClosePort(number);
        FlagTerminal(number, ReaderStatus::Disconnected);
        return;
    }
    if (errorCode != 0)
        return; // stays yellow; the next tick connects again
    FlagTerminal(number, ReaderStatus::Connected);
    // This request is not recorded in sterm, which FlagTerminal has just set to None; the next
    // supervise sends the one that is counted.
    send(number, StatusRequestTelegram);
}

void ReaderLink::OpenConnection(int number)
{
    Slot* slot = slotAt(number);
    if (!slot)
        return;
    createSocket(number);
    connectSocket(number);
    FlagTerminal(number, ReaderStatus::Connecting);
    emitTrace(QStringLiteral("LoadTerminal:%1:0 - %2").arg(number).arg(slot->socket->localPort()));
    // Half a telegram left from the old connection would otherwise become the start of the first
    // new one.
    slot->buffer.clear();
}

// Tries again on the existing socket. While an attempt is still running, connectSocket returns
// without restarting the timer. With ticks every 9 s and the 21 s time-out, the ticks at 9 and 18
// s only flag the slot yellow again, the time-out closes it at 21 s, and the tick at 27 s opens a
// new socket.
void ReaderLink::ReConnect(int number)
{
    Slot* slot = slotAt(number);
    if (!slot || !slot->socket)
        return;
    connectSocket(number);
    FlagTerminal(number, ReaderStatus::Connecting);
    emitTrace(QStringLiteral("LoadTerminal :%1:0").arg(number));
    slot->buffer.clear();
}

// Can be called repeatedly; without a socket it only flags the slot. The buffer is kept, so
// telegrams already received can still be taken, and aterm stays set, so supervise opens the slot
// again later.
void ReaderLink::ClosePort(int number)
{
    Slot* slot = slotAt(number);
    if (!slot)
        return;
    if (slot->socket) {
        slot->connectTimer->stop();
        slot->socket->disconnect(this);
        slot->socket->abort();
        // Deleted later because this can run inside a signal of the same socket, by way of
        // onConnect.
        slot->socket->deleteLater();
        slot->socket = nullptr;
        emitTrace(QStringLiteral("ClosePort for %1").arg(number));
    }
    FlagTerminal(number, ReaderStatus::Disconnected);
}

// Derives status and cterm from one value, so a slot counts as connected only with status
// Connected; an unknown value becomes Disconnected. The fields are set before the signals, so a
// handler asking isConnected gets the new state. Both signals go out even when nothing changed.
void ReaderLink::FlagTerminal(int number, int status)
{
    Slot* slot = slotAt(number);
    if (!slot)
        return;
    emitTrace(QStringLiteral("Flagterminal for: %1 Status: %2").arg(number).arg(status));
    slot->status = status == ReaderStatus::Connected || status == ReaderStatus::Connecting
                       ? status
                       : ReaderStatus::Disconnected;
    slot->cterm = status == ReaderStatus::Connected;
    if (slot->cterm)
        slot->sterm = StatusRequest::None;
    emit tileChanged(number, slot->status, slot->caption);
    emit statusChanged();
}

// True means that the socket took all the bytes for sending, not that the reader has received
// them.
bool ReaderLink::send(int number, const QByteArray& bytes)
{
    Slot* slot = slotAt(number);
    if (!slot || !slot->socket || slot->socket->state() != QAbstractSocket::ConnectedState)
        return false;
    return slot->socket->write(bytes) == bytes.size();
}

// --- Telegrams ----------------------------------------------------------------

void ReaderLink::takeTelegrams()
{
    // Further telegrams in the same buffer wait for the next call. Closing a slot from a handler
    // does not disturb the loop, because ClosePort leaves the map entry in place.
    for (auto& [number, slot] : m_slots) {
        if (!slot.buffer.isEmpty())
            Splitdata(number);
    }
}

// Takes the bytes up to and including the first CR. From STX "ROM1,5" CR STX "N" CR it takes the
// first telegram with the head STX "ROM1" and leaves STX "N" CR for the next call.
bool ReaderLink::Splitdata(int number)
{
    Slot* slot = slotAt(number);
    if (!slot)
        return false;
    const qsizetype cr = slot->buffer.indexOf(Cr);
    if (cr < 0)
        return false;
    // A copy, so the text stays intact if a handler clears the buffer.
    const QByteArray telegram = slot->buffer.left(cr + 1);
    const qsizetype comma = telegram.indexOf(',');
    const QByteArray head = comma < 0 ? telegram : telegram.left(comma);
    // A ROM telegram counts as the answer to the status request, which keeps supervise from
    // dropping the connection.
    if (head.startsWith(RomHead))
        slot->sterm = StatusRequest::None;
    const QString text = QString::fromLatin1(telegram);
    emitTrace(u'<' + text);
    // The N telegram is neither passed on nor acknowledged, but it is still removed and shown as a
    // message.
    if (head != NothingTelegram) {
        emit telegramReceived(number, text);
        // The slot may be gone if the handler closed it; send() checks.
        send(number, QByteArray(1, Cr));
        emitTrace(QStringLiteral(">ACK\r\n"));
    }
    if ((slot = slotAt(number)))
        slot->buffer.remove(0, cr + 1);
    QString shown = text;
    shown.replace(QChar(Stx), QStringLiteral("R:"));
    if (shown.endsWith(u'\r'))
        shown.chop(1); // the message window starts its own line
    emit message(shown);
    return true;
}

// --- Supervision ----------------------------------------------------------------

void ReaderLink::supervise(bool stopRequested)
{
    // A silent reader passes through these states: the first tick sends the request (Sent), the
    // second makes it Outstanding, the third closes the port (Dropped), and the fourth finds no
    // socket and opens a new one. At 9 s a tick, that is 18 s from request to drop. With
    // stopRequested both connecting branches are skipped, yet a request already sent still runs on
    // to the drop.
    for (auto& [number, slot] : m_slots) {
        if (number < 1 || !slot.aterm)
            continue;
        emitTrace(QStringLiteral("ATERM-Status for %1 : %2").arg(number).arg(flagText(slot.aterm)));
        emitTrace(QStringLiteral("STERM-Status for %1 : %2").arg(number).arg(slot.sterm));
        emitTrace(QStringLiteral("CTERM-Status for %1 : %2").arg(number).arg(flagText(slot.cterm)));
        emitTrace(QStringLiteral("Socket for %1 : %2")
                      .arg(number)
                      .arg(slot.socket && slot.socket->socketDescriptor() >= 0 ? slot.socket->socketDescriptor()
                                                                                  : -1));
        if (!slot.socket && !stopRequested) {
            OpenConnection(number);
        } else if (!slot.cterm && !stopRequested) {
            if (slot.socket)
                ReConnect(number);
        } else {
            switch (slot.sterm) {
            case StatusRequest::Sent:
                slot.sterm = StatusRequest::Outstanding;
                break;
            case StatusRequest::Outstanding:
                ClosePort(number);
                FlagTerminal(number, ReaderStatus::Disconnected);
                // Set after ClosePort, which does not touch sterm; the next successful connection
                // sets it back to None.
                slot.sterm = StatusRequest::Dropped;
                break;
            case StatusRequest::None:
                if (!stopRequested) {
                    // The result is not looked at. No handler watches for a connection closed by
                    // the reader, so cterm stays true then; because sterm moves on even after a
                    // failed send, the slot is closed two ticks later.
                    send(number, StatusRequestTelegram);
                    emitTrace(QStringLiteral(">GR -%1").arg(number));
                    slot.sterm = StatusRequest::Sent;
                }
                break;
            default:
                break;
            }
        }
    }
}

void ReaderLink::showConfirm()
{
    send(1, ConfirmTelegram);
}

// The slots stay active, so a later supervise without stopRequested would connect them again.
void ReaderLink::closeAll()
{
    for (auto it = m_slots.rbegin(); it != m_slots.rend(); ++it)
        ClosePort(it->first);
}

void ReaderLink::clickTile(int number)
{
    const Slot* slot = slotAt(number);
    if (!slot || slot->status != ReaderStatus::Connected)
        return;
    // Does not change sterm, so an unanswered click alone does not lead to a drop. Only a failed
    // send is traced.
    if (!send(number, StatusRequestTelegram)) {
        const int error = slot->socket ? connectErrorCode(slot->socket->error()) : 10038;
        emitTrace(QStringLiteral("READ for %1 :%2").arg(number).arg(error));
    }
}

// --- State ----------------------------------------------------------------------

bool ReaderLink::isConnected(int slot) const
{
    const Slot* s = slotAt(slot);
    return s && s->cterm;
}

bool ReaderLink::isActive(int slot) const
{
    const Slot* s = slotAt(slot);
    return s && s->aterm;
}

int ReaderLink::statusRequest(int slot) const
{
    const Slot* s = slotAt(slot);
    return s ? s->sterm : StatusRequest::None;
}

int ReaderLink::tileStatus(int slot) const
{
    const Slot* s = slotAt(slot);
    return s ? s->status : ReaderStatus::Disconnected;
}

QString ReaderLink::caption(int slot) const
{
    const Slot* s = slotAt(slot);
    return s ? s->caption : QString();
}

QByteArray ReaderLink::receiveBuffer(int slot) const
{
    const Slot* s = slotAt(slot);
    return s ? s->buffer : QByteArray();
}

// Also true while connecting and after a refused attempt, since only ClosePort takes the socket
// away.
bool ReaderLink::hasSocket(int slot) const
{
    const Slot* s = slotAt(slot);
    return s && s->socket;
}

} // namespace pondra
