#pragma once

#include <QByteArray>
#include <QtGlobal>

// Wire format of the server command message, shared by sender and receiver.
//
// Request:  kind (uint32 LE) | length (uint32 LE) | length bytes of data
//           kind 3 carries a command: Latin-1 text followed by a NUL,
//           length = characters + 1, at most 255.
// Reply:    one uint32 LE status (CommandReply), then the server closes.
namespace pondra::command {

constexpr quint32 CommandKind = 3;
constexpr int MaxDataLength = 255; // bytes of data, NUL included
constexpr int HeaderSize = 8;
constexpr int ReplySize = 4;

enum CommandReply : quint32 {
    ReplyHandled = 1, // a command record was handed to the server
    ReplyIgnored = 2, // a record of another kind; nothing done
    ReplyRefused = 3, // the record was malformed (length above 255)
};

QByteArray encodeRecord(quint32 kind, const QByteArray& data);
QByteArray encodeReply(CommandReply reply);
quint32 readUInt32(const char* bytes);

struct PeerIdentity
{
    bool known = false; // false where the platform cannot tell
    qint64 uid = -1;
    qint64 pid = 0;     // 0 when unknown
};

// The user and process at the other end of a connected local socket.
PeerIdentity peerIdentity(qintptr socketDescriptor);

// Whether the peer runs as the same user as this process. Where the platform
// cannot tell, the socket's access rights are the only guard and this is true.
bool peerIsSameUser(qintptr socketDescriptor);

// The effective user id of this process, -1 where there is none.
qint64 currentUserId();

} // namespace pondra::command
