#pragma once

#include <QString>

namespace pondra {

// Name under which the terminal server accepts commands ("X" stop, "G" weight,
// "A" storage record).
QString defaultServerCommandName();

// Local socket path for a server name: a per-user name in the temporary
// folder ("PondraServer-1000"), so each user's programs meet only their own
// server. An absolute path is used as it is.
QString serverCommandSocketPath(const QString& serverName);

// Sends a command to the running server and waits until the server has
// handled it. Leading and trailing spaces are removed; an empty command is not
// sent. The text travels as Latin-1 bytes followed by a NUL and is cut to 254
// characters. Returns 0 when nothing was sent or no server of the same user
// confirmed it; otherwise a positive id of the server (its process id where
// the platform tells it, else 1).
int SendServerCommand(const QString& command, const QString& serverName = defaultServerCommandName(),
                      int timeoutMs = 5000);

} // namespace pondra
