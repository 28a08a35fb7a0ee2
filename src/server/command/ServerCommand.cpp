/*
 * Finds where the server of one installation listens and delivers a command to it, waiting for the
 * answer. A program folder is hashed into a server name, the name is placed in a folder private to
 * the user (or in a per-user pipe name), and the trimmed text is encoded as one record. The record
 * is then sent over a fresh connection, and a positive number comes back once the reply says
 * handled. The receiver resolves its path with the same functions, so both ends must keep the same
 * candidate order.
 */
#include "ServerCommand.h"

#include "CommandWire.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#else
#include <QLocalSocket>
#endif

namespace pondra {

using namespace command;

// Six bytes of the hash give 12 hex digits, so the name has 25 characters whatever the folder's
// length; a Unix socket path has to fit into the small sun_path array. Sender and server must pass
// the same folder, as another text gives another name.
QString serverCommandName(const QString& programFolder)
{
    const QFileInfo info(programFolder);
    QString folder = info.canonicalFilePath();
    if (folder.isEmpty()) // not there (yet): the same text for every program
        folder = QDir::cleanPath(info.absoluteFilePath());
    const QByteArray hash = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("PondraServer-") + QString::fromLatin1(hash.left(6).toHex());
}

#if defined(Q_OS_UNIX)

namespace {

enum class FolderState { Usable, Missing, Refused };

// Whether path is this user's own folder that nobody else may write; lstat,
// so that a link of another user to one of our folders does not count.
FolderState checkFolder(const QString& path, QList<RefusedFolder>* refused)
{
    // Every path that reaches the append below has set reason first. The mode must be exactly
    // 0700: 0750 is refused, and so is 01700, because the mask 07777 also keeps the sticky and
    // set-id bits.
    struct stat info{};
    RefusedFolder::Reason reason;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        if (errno == ENOENT)
            return FolderState::Missing;
        reason = RefusedFolder::Unusable;
    } else if (!S_ISDIR(info.st_mode))
        reason = RefusedFolder::NotAFolder;
    else if (qint64(info.st_uid) != currentUserId())
        reason = RefusedFolder::OtherOwner;
    else if ((info.st_mode & 07777) != 0700)
        reason = RefusedFolder::OpenToOthers;
    else
        return FolderState::Usable;
    if (refused)
        refused->append({path, reason});
    return FolderState::Refused;
}

bool makePrivateFolder(const QString& path, QList<RefusedFolder>* refused)
{
    // mkdir fails when someone else got there first; then the check decides.
    const mode_t oldMask = ::umask(077);
    // The mask in force makes the result exactly 0700. An inherited mask such as 0277 would leave
    // 0500, which checkFolder refuses.
    const int rc = ::mkdir(QFile::encodeName(path).constData(), 0700);
    ::umask(oldMask);
    // Setting the mask back does not fail, so errno still belongs to mkdir.
    if (rc != 0 && errno != EEXIST) {
        if (refused)
            refused->append({path, RefusedFolder::Unusable});
        return false;
    }
    // A new folder and one that appeared in the meantime pass the same test, so ownership is
    // proved and not assumed.
    return checkFolder(path, refused) == FolderState::Usable;
}

} // namespace

QString serverCommandFolder(bool create, QList<RefusedFolder>* refused)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An unsuitable runtime folder is skipped without an entry in refused, unlike the candidates
    // below.
    if (QDir::isAbsolutePath(runtime) && checkFolder(runtime, nullptr) == FolderState::Usable)
        return QDir::cleanPath(runtime);
    const QString base = QDir(QDir::tempPath()).filePath(QStringLiteral("pondra-%1").arg(currentUserId()));
    constexpr int Candidates = 8;
    // For uid 1000 the paths are pondra-1000, pondra-1000-1 and so on to pondra-1000-7. A sender,
    // which does not create, goes past missing ones as well and so still finds a server that had
    // to settle on a later candidate.
    for (int i = 0; i < Candidates; ++i) {
        const QString path = i == 0 ? base : base + u'-' + QString::number(i);
        switch (checkFolder(path, refused)) {
        case FolderState::Usable:
            return path;
        case FolderState::Missing:
            // When making the folder fails, the search goes on with the next candidate.
            if (create && makePrivateFolder(path, refused))
                return path;
            break;
        case FolderState::Refused:
            break;
        }
    }
    return QString();
}

// An empty result needs no test by the sender: connectTo refuses an empty path and the send
// returns 0.
QString serverCommandSocketPath(const QString& serverName)
{
    if (QDir::isAbsolutePath(serverName))
        return serverName;
    const QString folder = serverCommandFolder();
    return folder.isEmpty() ? QString() : folder + u'/' + serverName;
}

#else

QString serverCommandFolder(bool, QList<RefusedFolder>*)
{
    return QString();
}

QString serverCommandSocketPath(const QString& serverName)
{
    if (QDir::isAbsolutePath(serverName))
        return serverName;
    // A named pipe, per user; QLocalSocket adds the pipe prefix.
    return serverName + u'-' + qEnvironmentVariable("USERNAME", QStringLiteral("user"));
}

#endif

// Removes the blanks the callers may leave around a command; other white
// space belongs to the command.
static QString trimBlanks(const QString& text)
{
    // "  A 1 " becomes "A 1"; with nothing but spaces begin meets end and the result is empty.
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
    // Cutting to 254 leaves room for the NUL: a text of 300 characters gives 255 bytes of data,
    // the largest length the receiver accepts.
    QByteArray data = command.toLatin1().left(MaxDataLength - 1);
    data.append('\0');
    return data;
}

#if defined(Q_OS_UNIX)

// The sender on a plain local socket: the server's QLocalServer listens on a
// Unix socket, and pondra needs no Qt Network for it (a library fewer to load
// at every start).
namespace {

// Owns one non-blocking descriptor, hence not copyable. Because no call blocks by itself, all
// waiting goes through poll and is bounded by the caller's deadline.
class LocalSocket
{
public:
    // A failed socket() leaves -1, which connectTo turns into an ordinary failure.
    LocalSocket() : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
    ~LocalSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;

    int fd() const { return m_fd; }

    // A full listen queue answers EAGAIN: tried again until the deadline.
    bool connectTo(const QString& path, const QDeadlineTimer& deadline)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(path);
        // A path as long as sun_path is refused too, so that a zero byte from the cleared
        // structure still ends it.
        if (m_fd < 0 || encoded.isEmpty() || encoded.size() >= qsizetype(sizeof(address.sun_path)))
            return false;
        std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
        for (;;) {
            if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
                return true;
            if (errno == EINTR)
                continue;
            // The connection is being made in the background: the socket turns writable when that
            // ends, well or badly, and SO_ERROR tells which.
            if (errno == EINPROGRESS)
                return waitFor(POLLOUT, deadline) && socketError() == 0;
            // The poll without descriptors below is only a pause of 10 ms between attempts.
            if (errno != EAGAIN || deadline.hasExpired())
                return false;
            ::poll(nullptr, 0, 10);
        }
    }

    bool writeAll(const QByteArray& data, const QDeadlineTimer& deadline)
    {
        qsizetype done = 0;
        while (done < data.size()) {
            // May take just a part, so done marks where the next call goes on. MSG_NOSIGNAL turns
            // a closed peer into an error return; otherwise SIGPIPE could end the process.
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
            // A return of 0 means the peer closed; it falls to the last branch, and bytes read so
            // far are dropped.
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
    // True also when poll reports an error or hang-up; the caller's next send, recv or SO_ERROR
    // query then finds the cause.
    bool waitFor(short events, const QDeadlineTimer& deadline)
    {
        for (;;) {
            pollfd p{m_fd, events, 0};
            // The remaining time is computed anew on each pass, so interruptions do not lengthen
            // the wait. It is 0 once expired, and -1, poll's value for no limit, when the deadline
            // is endless.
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
    // Read before the record goes out, since the command may end the server.
    const PeerIdentity server = peerIdentity(socket.fd());

    if (!socket.writeAll(record, deadline))
        return 0;
    const QByteArray reply = socket.readExactly(ReplySize, deadline);
    // A lost, ignored or refused record all count as not confirmed.
    if (reply.size() != ReplySize || readUInt32(reply.constData()) != ReplyHandled)
        return 0;
    // Handled must stay distinguishable from 0, so an unknown process id, or one too large for
    // int, becomes 1.
    return server.pid > 0 && server.pid <= INT_MAX ? int(server.pid) : 1;
}

#else

static int waitForReply(QLocalSocket& socket, const QDeadlineTimer& deadline)
{
    // The byte count is tested before the state, so a reply that arrived just before the server
    // closed still counts.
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
    // The wait also returns false when nothing is left to write; only bytes still queued mean
    // failure.
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())) && socket.bytesToWrite() > 0)
        return 0;
    if (!waitForReply(socket, deadline))
        return 0;
    socket.disconnectFromServer();
    return 1;
}

#endif

// One deadline covers connecting, writing and the reply: with 5000 ms, a connection that took 1200
// leaves 3800 for the rest. A timeout does not prove the command was not carried out, as the reply
// alone may be late.
int SendServerCommand(const QString& command, const QString& serverName, int timeoutMs)
{
    const QString text = trimBlanks(command);
    if (text.isEmpty())
        return 0;
    return sendRecord(encodeRecord(CommandKind, commandData(text)), serverCommandSocketPath(serverName),
                      QDeadlineTimer(timeoutMs));
}

} // namespace pondra
