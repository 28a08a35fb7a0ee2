/*
 * Listens on a local socket and turns each valid command record into a signal, answering the
 * sender once the slots have returned. A new connection is checked for its user, given a timeout
 * timer, and read whenever bytes arrive until the record is complete. It then ends in one of two
 * ways: finish() answers and closes in order, reject() cuts it off without an answer. Both first
 * detach the socket from the receiver, so late bytes or a late timeout cannot start a second
 * ending. Slots may close or delete the receiver, which is why state is tested again after
 * signals.
 */
#include "ServerCommandReceiver.h"

#include "CommandWire.h"
#include "ServerCommand.h"
#include "Texts.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

namespace pondra {

using namespace command;

// The timer is a child of its socket and is found by this name, so no table of connections is
// needed.
static const char* const TimeoutTimerName = "clientTimeout";

// Finds nothing for a connection rejected before serve() gave it a timer.
static void stopTimeout(QLocalSocket* socket)
{
    if (auto* timer = socket->findChild<QTimer*>(QLatin1String(TimeoutTimerName)))
        timer->stop();
}

ServerCommandReceiver::ServerCommandReceiver(QObject* parent)
    : QObject(parent)
{
}

ServerCommandReceiver::~ServerCommandReceiver()
{
    close();
}

// Whether a receiver is alive under the path: it accepts a connection.
static bool receiverAlive(const QString& path)
{
    // Connects without sending anything, so a living receiver gets no command from the probe.
    QLocalSocket probe;
    probe.connectToServer(path);
    const bool alive = probe.waitForConnected(1000);
    probe.abort();
    return alive;
}

static int refusalText(RefusedFolder::Reason reason)
{
    switch (reason) {
    case RefusedFolder::OtherOwner:
        return 5650;
    case RefusedFolder::OpenToOthers:
        return 5651;
    case RefusedFolder::NotAFolder:
        return 5652;
    case RefusedFolder::Unusable:
        break;
    }
    return 5653;
}

// The socket path for a name in the private folder, made when missing;
// folders passed over are reported (a squatter shows in the log).
QString ServerCommandReceiver::socketPathFor(const QString& serverName)
{
    if (QDir::isAbsolutePath(serverName))
        return serverName;
#if defined(Q_OS_UNIX)
    QList<RefusedFolder> refused;
    const QString folder = serverCommandFolder(true, &refused);
    // The texts are gathered first because they serve twice: each is reported even when a later
    // folder was usable, and together they explain the failure when none was.
    QStringList reasons;
    for (const RefusedFolder& r : std::as_const(refused))
        reasons << tx(refusalText(r.reason)) + u' ' + r.path;
    for (const QString& reason : std::as_const(reasons))
        emit recordRejected(reason);
    if (folder.isEmpty()) {
        m_errorString = tx(5654) + u' ' + reasons.join(QStringLiteral("; "));
        return QString();
    }
    return folder + u'/' + serverName;
#else
    return serverCommandSocketPath(serverName);
#endif
}

bool ServerCommandReceiver::listen(const QString& serverName)
{
    // Ends an earlier listen first; under the same name the probe below would otherwise find this
    // very receiver.
    close();
    const QString path = socketPathFor(serverName);
    if (path.isEmpty())
        return false;
    // Must come before removeServer, which would take the socket file away from a server still
    // running.
    if (receiverAlive(path)) {
        m_errorString = tr("Another server already receives commands at %1").arg(path);
        return false;
    }
    QLocalServer::removeServer(path); // left behind by a server that died
    m_server = new QLocalServer(this);
    // Takes effect only when set before listen().
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        m_errorString = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    m_errorString.clear();
    connect(m_server, &QLocalServer::newConnection, this, &ServerCommandReceiver::acceptConnections);
    return true;
}

void ServerCommandReceiver::close()
{
    if (!m_server)
        return;
    m_server->close();
    delete m_server; // also ends the connections still open
    m_server = nullptr;
}

bool ServerCommandReceiver::isListening() const
{
    return m_server && m_server->isListening();
}

QString ServerCommandReceiver::errorString() const
{
    return m_errorString;
}

QString ServerCommandReceiver::socketPath() const
{
    return m_server ? m_server->fullServerName() : QString();
}

void ServerCommandReceiver::acceptConnections()
{
    // m_server is tested on each pass because a slot called from reject() or serve() may have
    // closed the receiver.
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket* socket = m_server->nextPendingConnection();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket->socketDescriptor())) {
            reject(socket, tr("connection of another user refused"));
            continue;
        }
        serve(socket);
    }
}

void ServerCommandReceiver::serve(QLocalSocket* socket)
{
    // As a child of the socket the timer goes with it. It is started once and not renewed by
    // partial data, so the limit holds for the whole record.
    auto* timer = new QTimer(socket);
    timer->setObjectName(QLatin1String(TimeoutTimerName));
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this,
            [this, socket] { reject(socket, tr("no complete command within %1 ms").arg(m_clientTimeoutMs)); });
    timer->start(m_clientTimeoutMs);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRecord(socket); });
    // Bytes may have come in before readyRead was connected, and no further signal would announce
    // them.
    readRecord(socket);
}

void ServerCommandReceiver::readRecord(QLocalSocket* socket)
{
    if (socket->bytesAvailable() < HeaderSize)
        return;
    // Only looked at, not taken: the command "X" makes a record of 10 bytes, and if 9 are there
    // the next call must find the header again.
    const QByteArray header = socket->peek(HeaderSize);
    const quint32 kind = readUInt32(header.constData());
    const quint32 length = readUInt32(header.constData() + 4);
    // Tested before waiting for the data, so an excessive length is answered at once.
    if (length > quint32(MaxDataLength)) {
        finish(socket, ReplyRefused);
        emit recordRejected(tr("command length %1 above %2 bytes").arg(length).arg(MaxDataLength));
        return;
    }
    if (socket->bytesAvailable() < HeaderSize + qint64(length))
        return;
    socket->skip(HeaderSize);
    const QByteArray data = socket->read(length);
    if (kind != CommandKind) {
        finish(socket, ReplyIgnored);
        return;
    }
    QString text = QString::fromLatin1(data);
    // Without a NUL the whole data is the command; a length of 0 gives an empty text, which is
    // still handed on.
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    if (nul >= 0)
        text.truncate(nul);

    // One record per connection. A slot may end the server; answer only what
    // is still there.
    stopTimeout(socket);
    // A slot may run an event loop; without this, further bytes could enter readRecord again
    // during the signal. The deletion on disconnect stays connected, hence the guard on the
    // socket.
    socket->disconnect(this);
    const QPointer<ServerCommandReceiver> self(this);
    const QPointer<QLocalSocket> guard(socket);
    emit commandReceived(text);
    if (self && guard)
        finish(socket, ReplyHandled);
}

void ServerCommandReceiver::finish(QLocalSocket* socket, quint32 reply)
{
    stopTimeout(socket);
    socket->disconnect(this);
    // The client has already gone, so no disconnected signal will come to delete the socket.
    if (socket->state() != QLocalSocket::ConnectedState) {
        socket->deleteLater();
        return;
    }
    socket->write(encodeReply(CommandReply(reply)));
    socket->disconnectFromServer(); // sends the reply first; deleted when disconnected
}

// The sender finds the connection closed without a reply and reports 0. The signal goes out last,
// when the socket is already detached and due for deletion.
void ServerCommandReceiver::reject(QLocalSocket* socket, const QString& reason)
{
    stopTimeout(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    emit recordRejected(reason);
}

} // namespace pondra
