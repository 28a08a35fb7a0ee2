/*
 * Delivers one text command to a running server and reports whether that server confirmed it. The
 * text is trimmed, cut and framed, the server name becomes a socket path or pipe name, and
 * sendRecord then connects, writes the record and waits for the reply. On Unix this runs over a
 * non-blocking socket, elsewhere over QLocalSocket. One deadline covers connecting, writing and
 * reading together, so a slow connect leaves less time for the reply.
 */
#include "ServerCommand.h"

#include "CommandWire.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <climits>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#else
#include <QLocalSocket>
#endif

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

// The receiver's listen() builds its path with this same function, so both programs must agree on
// its result. On Unix that includes the temporary folder: with different TMPDIR values they would
// miss each other.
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
    // Stops at begin, so a text of blanks only ends up empty and is not sent.
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    return text.mid(begin, end - begin);
}

static QByteArray commandData(const QString& command)
{
    // One byte is kept free for the NUL, so the length stays within what the receiver accepts: "X"
    // gives 2 bytes, a command of 300 characters gives 255.
    QByteArray data = command.toLatin1().left(MaxDataLength - 1);
    data.append('\0');
    return data;
}

#if defined(Q_OS_UNIX)

// The sender on a plain local socket: the server's QLocalServer listens on a
// Unix socket, and pondra needs no Qt Network for it (a library fewer to load
// at every start).
namespace {

class LocalSocket
{
public:
    // Non-blocking, so that waiting happens in waitFor() under the deadline. If socket() fails,
    // m_fd is -1 and connectTo() returns false.
    LocalSocket() : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
    ~LocalSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;

    int fd() const { return m_fd; }

    // A full listen queue answers EAGAIN: tried again until the deadline.
    bool connectTo(const QString& path, const QDeadlineTimer& deadline)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(path);
        // A path as long as sun_path is refused too: the zeroed byte left after the copy ends the
        // string.
        if (m_fd < 0 || encoded.isEmpty() || encoded.size() >= qsizetype(sizeof(address.sun_path)))
            return false;
        std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
        for (;;) {
            if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
                return true;
            if (errno == EINTR)
                continue;
            // The connection is still being made. Writable only means the attempt has ended, so
            // SO_ERROR must tell whether it succeeded.
            if (errno == EINPROGRESS)
                return waitFor(POLLOUT, deadline) && socketError() == 0;
            // Other errors, such as a missing socket file, fail at once; only a full queue is
            // worth the short pause below.
            if (errno != EAGAIN || deadline.hasExpired())
                return false;
            ::poll(nullptr, 0, 10);
        }
    }

    bool writeAll(const QByteArray& data, const QDeadlineTimer& deadline)
    {
        qsizetype done = 0;
        while (done < data.size()) {
            // May take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
            // into an error instead of a SIGPIPE that would end the program.
            const ssize_t n = ::send(m_fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
            if (n > 0)
                done += n;
            else if (n < 0 && errno == EINTR)
                continue;
            else if (n < 0 && errno == EAGAIN && waitFor(POLLOUT, deadline))
                continue;
            else
                return false;
        }
        return true;
    }

    // Exactly size bytes, or an empty array when the peer closed or the deadline passed.
    QByteArray readExactly(int size, const QDeadlineTimer& deadline)
    {
        QByteArray data(size, Qt::Uninitialized);
        qsizetype done = 0;
        while (done < size) {
            // Returns 0 when the peer has closed; errno means nothing then, so it is looked at
            // only for negative results.
            const ssize_t n = ::recv(m_fd, data.data() + done, size_t(size - done), 0);
            if (n > 0)
                done += n;
            else if (n < 0 && errno == EINTR)
                continue;
            else if (n < 0 && errno == EAGAIN && waitFor(POLLIN, deadline))
                continue;
            else
                return {};
        }
        return data;
    }

private:
    bool waitFor(short events, const QDeadlineTimer& deadline)
    {
        for (;;) {
            pollfd p{m_fd, events, 0};
            // The remaining time is worked out anew after each interruption. It is 0 once the
            // deadline has passed, so poll only looks, and -1 for a deadline that never expires,
            // which poll takes as no limit.
            const int rc = ::poll(&p, 1, int(qMin<qint64>(deadline.remainingTime(), INT_MAX)));
            if (rc > 0)
                return true;
            if (rc == 0 || errno != EINTR)
                return false;
        }
    }

    int socketError() const
    {
        int error = 0;
        socklen_t size = sizeof(error);
        return ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 ? error : errno;
    }

    int m_fd;
};

} // namespace

// The server's id when it confirmed the record, else 0.
static int sendRecord(const QByteArray& record, const QString& path, const QDeadlineTimer& deadline)
{
    LocalSocket socket;
    if (!socket.connectTo(path, deadline))
        return 0;
    // A socket left by another user under our name must not get our commands.
    if (!peerIsSameUser(socket.fd()))
        return 0;
    const PeerIdentity server = peerIdentity(socket.fd());

    if (!socket.writeAll(record, deadline))
        return 0;
    const QByteArray reply = socket.readExactly(ReplySize, deadline);
    // The size is tested first because readUInt32 would read past an empty array. An ignored or
    // refused record counts as not confirmed.
    if (reply.size() != ReplySize || readUInt32(reply.constData()) != ReplyHandled)
        return 0;
    // An unknown pid (0) or one too large for int becomes 1, so a confirmed command never returns
    // 0.
    return server.pid > 0 && server.pid <= INT_MAX ? int(server.pid) : 1;
}

#else

static int waitForReply(QLocalSocket& socket, const QDeadlineTimer& deadline)
{
    // The bytes are counted before the state is looked at, so a reply that arrived together with
    // the server's close still counts.
    while (socket.bytesAvailable() < ReplySize) {
        if (socket.state() != QLocalSocket::ConnectedState || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return 0;
    }
    const QByteArray reply = socket.read(ReplySize);
    return readUInt32(reply.constData()) == ReplyHandled ? 1 : 0;
}

static int sendRecord(const QByteArray& record, const QString& path, const QDeadlineTimer& deadline)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return 0;
    socket.write(record);
    // The wait also returns false when nothing is left to write; only bytes still pending mean
    // failure.
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())) && socket.bytesToWrite() > 0)
        return 0;
    if (!waitForReply(socket, deadline))
        return 0;
    socket.disconnectFromServer();
    return 1;
}

#endif

int SendServerCommand(const QString& command, const QString& serverName, int timeoutMs)
{
    const QString text = trimBlanks(command);
    if (text.isEmpty())
        return 0;
    // " X " travels as 10 bytes: kind 3 and length 2 in four bytes each, then 'X' and the NUL.
    return sendRecord(encodeRecord(CommandKind, commandData(text)), serverCommandSocketPath(serverName),
                      QDeadlineTimer(timeoutMs));
}

} // namespace pondra
