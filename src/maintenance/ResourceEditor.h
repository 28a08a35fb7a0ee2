#pragma once

#include "DbError.h"

#include <QString>

#include <functional>

namespace pondra {

namespace db {
class Database;
}

// The rules of the resource editor: the translators' export of one language
// of `STRINGS` and its rebuild from the program's own string table.
namespace ResourceEditor {

constexpr int FirstLanguage = 1;
constexpr int LastLanguage = 9;

// "LanData<n>.txt" in the program folder.
QString exportPath(const QString& programFolder, int language);

struct ExportResult
{
    int rows = 0;      // lines written; 0 for an empty table (no file then)
    db::Error error;   // reading STRINGS failed
    QString fileError; // writing the file failed (the old file stays)
    bool ok() const { return error.ok() && fileError.isEmpty(); }
};

// Called with the number of rows once before writing (total) and with the
// row position after every line.
using ExportProgress = std::function<void(int position, int rows)>;

// One line per row in ascending ID: ID;text; with CR LF. An empty STRINGS
// writes nothing and leaves any file alone. The file is replaced only once
// it is completely written.
ExportResult exportLanguage(db::Database& resources, int language, const QString& path,
                            const ExportProgress& progress = {});

// The raw entry of the program's string table (no block offset, "" when absent).
using TableEntry = std::function<QString(int number)>;

// Deletes every row of STRINGS and adds one row per number 1000..N-1 whose
// first-language entry is not empty: L1 = that entry, L2..L9 = the entries
// one to eight blocks further (Null when missing). Rows that fail are skipped;
// the whole rebuild is one transaction, so a failure to finish it leaves the
// table as it was. Returns the rows added.
int reloadStrings(db::Database& resources, int blockSize, const TableEntry& entry,
                  db::Error* error = nullptr);

// The block size the program's string table holds (text 2; 0 when unreadable).
int programBlockSize();
// The program's own table (TextLookup::tableEntry).
TableEntry programTable();

} // namespace ResourceEditor

} // namespace pondra
