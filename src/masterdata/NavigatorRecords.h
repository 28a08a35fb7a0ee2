#pragma once

#include "DbError.h"

#include <QDateTime>
#include <QString>

namespace pondra {

namespace db {
class Database;
}
class DatabaseFiles;

// Record operations of the navigator on the documents and system databases.
namespace NavigatorRecords {

constexpr qint32 FirstWeighingNumber = 8000001;

// A copy of weighing number (documents database) with the next free number:
// address and references reset, the weights and dates kept, the notes with
// "(<source number>)" appended, stamped by "COPY". Returns the new number,
// 0 when the source does not exist or the engine refused (see *error).
qint32 CopyWie(db::Database& documents, qint32 number, db::Error* error = nullptr,
               const QDateTime& now = QDateTime::currentDateTime());

enum class TransDelete { Deleted, Processed, NotFound, Failed };
// Deletes an unprocessed transfer row; a processed one is refused with
// message 2017.
TransDelete DeleteTrans(db::Database& documents, qint32 number, db::Error* error = nullptr);

// The live weight of display row 1 when it changed since the last read
// (the changed mark is reset), else "0". Never fails.
QString GetAnzeige(db::Database* system);

// The report and settings lists show their names in the user's language:
// table BERICHTE of the temporary database gets the rows of the system table
// (BERICHTE or EINSTELLUNGEN) with the text number of column 1 replaced by
// its text. Rows already there are removed first.
db::Error FillBerichte(db::Database& system, db::Database& temporary, const QString& sourceTable);
// A fresh temporary database (copied from templatePath) filled for table.
db::Error LoadBerichte(DatabaseFiles& files, const QString& templatePath, const QString& table);

} // namespace NavigatorRecords

} // namespace pondra
