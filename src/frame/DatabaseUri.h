#pragma once

#include <QString>

namespace pondra {

// A server's address (postgresql://user@host:port/dbname, or libpq's
// keyword/value form) never carries the password: that is given as
// PONDRA_DB_PASSWORD, [Database] Password or in ~/.pgpass, because the
// address is written into workstation files and shown in messages.

// Whether text holds a password anywhere: in the user info (user:secret@),
// or as a parameter "password" (?password=, &password=, "password = x" of
// the keyword/value form), also when the key is percent-encoded or in capitals.
bool holdsPassword(const QString& text);

// text (an address, a connection string or a message quoting one) without
// any password: user info cut to the user, password parameters removed.
// Text without a password comes back unchanged.
QString withoutPasswords(const QString& text);

// The refusal of an address that holds a password (text table), naming it
// without the password.
QString passwordInAddressMessage(const QString& address);

} // namespace pondra
