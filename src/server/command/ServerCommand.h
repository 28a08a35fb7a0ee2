#pragma once

#include <QList>
#include <QString>

namespace pondra {

// Name under which the terminal server of the installation in programFolder
// accepts commands ("X" stop, "G" weight, "A" storage record):
// "PondraServer-" and a short hash of the folder's canonical path, so that
// two installations of one user each meet only their own server.
QString serverCommandName(const QString& programFolder);

// Why a folder was not taken for the command socket (see serverCommandFolder).
struct RefusedFolder
{
    enum Reason { OtherOwner, OpenToOthers, NotAFolder, Unusable }; // Unusable: cannot be read or made
    QString path;
    Reason reason;
};

// The folder for command sockets that only this user can write:
// XDG_RUNTIME_DIR when it is the user's own folder with mode 0700, else the
// first of $TMPDIR/pondra-<uid>, pondra-<uid>-1 ... pondra-<uid>-7 that is.
// A folder of another user or one open to others (put there to catch or block
// our commands) is passed over and listed in refused. With create, a missing
// folder of that list is made with mode 0700 (the receiver does so; senders
// only look). Empty when none is usable.
QString serverCommandFolder(bool create = false, QList<RefusedFolder>* refused = nullptr);

// Local socket path for a server name: the name in serverCommandFolder() on
// Unix (empty when there is none), a per-user pipe name elsewhere. An
// absolute path is used as it is.
QString serverCommandSocketPath(const QString& serverName);

// Sends a command to the running server and waits until the server has
// handled it. Leading and trailing spaces are removed; an empty command is not
// sent. The text travels as Latin-1 bytes followed by a NUL and is cut to 254
// characters. Returns 0 when nothing was sent or no server of the same user
// confirmed it; otherwise a positive id of the server (its process id where
// the platform tells it, else 1).
int SendServerCommand(const QString& command, const QString& serverName, int timeoutMs = 5000);

} // namespace pondra
