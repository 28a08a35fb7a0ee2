/*
 * Turns the command message's numbers into little-endian bytes and back, and asks the operating
 * system who holds the other end of a connected socket. encodeRecord builds the sender's request
 * and encodeReply the receiver's answer; both sides decode with readUInt32. The same-user check
 * compares the peer's uid with this process's effective uid.
 */
#include "CommandWire.h"

#include <QtEndian>

#if defined(Q_OS_UNIX)
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace pondra::command {

static void appendUInt32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

QByteArray encodeRecord(quint32 kind, const QByteArray& data)
{
    QByteArray out;
    appendUInt32(out, kind);
    appendUInt32(out, quint32(data.size()));
    out.append(data);
    return out;
}

QByteArray encodeReply(CommandReply reply)
{
    QByteArray out;
    appendUInt32(out, reply);
    return out;
}

// The caller must supply at least four readable bytes, since no length is passed to check against.
quint32 readUInt32(const char* bytes)
{
    return qFromLittleEndian<quint32>(bytes);
}

PeerIdentity peerIdentity(qintptr socketDescriptor)
{
    PeerIdentity id;
#if defined(Q_OS_LINUX)
    struct ucred cred{};
    socklen_t size = sizeof(cred);
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0) {
        id.known = true;
        id.uid = cred.uid;
        id.pid = cred.pid;
    }
#elif defined(Q_OS_UNIX)
    uid_t uid = 0;
    gid_t gid = 0;
    // getpeereid tells no process id, so pid stays 0 here.
    if (::getpeereid(int(socketDescriptor), &uid, &gid) == 0) {
        id.known = true;
        id.uid = uid;
    }
#else
    Q_UNUSED(socketDescriptor);
#endif
    return id;
}

qint64 currentUserId()
{
#if defined(Q_OS_UNIX)
    return qint64(::geteuid());
#else
    return -1;
#endif
}

bool peerIsSameUser(qintptr socketDescriptor)
{
#if defined(Q_OS_UNIX)
    const PeerIdentity id = peerIdentity(socketDescriptor);
    return id.known && id.uid == currentUserId();
#else
    Q_UNUSED(socketDescriptor);
    return true; // the pipe's access rights (UserAccessOption) guard it
#endif
}

} // namespace pondra::command
