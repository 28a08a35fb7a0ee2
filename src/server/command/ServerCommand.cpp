#include "ServerCommand.h"

#include "CommandWire.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>

#include <climits>

namespace pondra {

using namespace command;

QString defaultServerCommandName()
{
    return QStringLiteral("PondraServer");
}

static QString userSuffix()
{
    const qint64 uid = currentUserId();
    if (uid >= 0)
        return QString::number(uid);
    return qEnvironmentVariable("USERNAME", QStringLiteral("user"));
}

QString serverCommandSocketPath(const QString& serverName)
{
    if (QDir::isAbsolutePath(serverName))
        return serverName;
    const QString name = serverName + u'-' + userSuffix();
#if defined(Q_OS_UNIX)
    return QDir(QDir::tempPath()).filePath(name);
#else
    return name; // a named pipe; QLocalSocket adds the pipe prefix
#endif
}

// Removes the blanks the callers may leave around a command; other white
// space belongs to the command.
static QString trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    return text.mid(begin, end - begin);
}

static QByteArray commandData(const QString& command)
{
    QByteArray data = command.toLatin1().left(MaxDataLength - 1);
    data.append('\0');
    return data;
}

static int waitForReply(QLocalSocket& socket, const QDeadlineTimer& deadline)
{
    while (socket.bytesAvailable() < ReplySize) {
        if (socket.state() != QLocalSocket::ConnectedState || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return 0;
    }
    const QByteArray reply = socket.read(ReplySize);
    return readUInt32(reply.constData()) == ReplyHandled ? 1 : 0;
}

int SendServerCommand(const QString& command, const QString& serverName, int timeoutMs)
{
    const QString text = trimBlanks(command);
    if (text.isEmpty())
        return 0;

    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(serverCommandSocketPath(serverName));
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return 0;
    // A socket left by another user under our name must not get our commands.
    if (!peerIsSameUser(socket.socketDescriptor()))
        return 0;
    const PeerIdentity server = peerIdentity(socket.socketDescriptor());

    socket.write(encodeRecord(CommandKind, commandData(text)));
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())) && socket.bytesToWrite() > 0)
        return 0;
    if (!waitForReply(socket, deadline))
        return 0;
    socket.disconnectFromServer();
    return server.pid > 0 && server.pid <= INT_MAX ? int(server.pid) : 1;
}

} // namespace pondra
