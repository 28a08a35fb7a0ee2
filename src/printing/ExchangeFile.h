#pragma once

#include "DbError.h"

#include <QString>

namespace pondra {

namespace db {
class Database;
}

// The exchange file in which one print form travels between installations:
// "F0|" + the header values, then one "FF|" line per field, each value
// followed by "|"; CR LF line ends. Written in the Windows ANSI code page
// (Windows-1252), a character it lacks as "?"; read the same way, or as
// UTF-8 when the file starts with the UTF-8 byte-order mark.

// "PondraForm-" + name (every character outside 0-9, A-Z, a-z made "_") + "-" + number + ".dat".
QString exchangeFileName(const QString& formName, int number);

// Writes form typ/nr of the print-form database into folder; *writtenPath
// receives the file's path. The form must exist.
db::Error writeExchangeFile(db::Database& forms, const QString& typ, int nr, const QString& folder,
                            QString* writtenPath = nullptr);

// Checks the whole file: a header line first, then only complete record
// lines (every line ends with "|" and a line end, has as many values as the
// table has columns, and a number in every numeric column). The first fault
// is returned with its line number in the description.
db::Error checkExchangeFile(db::Database& forms, const QString& path);

// Reads an exchange file into form targetTyp/targetNr: the header is written
// (and created when missing), the form's fields are replaced by the file's.
// Only a file that passes checkExchangeFile changes anything, and then in one
// transaction, rolled back on any write fault.
db::Error readExchangeFile(db::Database& forms, const QString& path, int targetNr,
                           const QString& targetTyp = QStringLiteral("WS"));

} // namespace pondra
