#pragma once

#include "DbError.h"

#include <QString>
#include <QVariant>

namespace pondra::db {
class Database;
}

namespace pondra {

// Trigram indexes for the substring searches of the master-data lists
// ("*meier*"): customer names, vehicle plates and material names. Each searched table has an FTS5 table named
// _pondra_search_<table> over the columns searched together, keyed by the
// table's rowid and kept current by triggers, so every program that writes
// the table keeps it (the office, the server, the upkeep commands).
namespace SearchIndex {

// The indexed columns of a table (empty when it has no index).
QStringList columnsOf(const QString& table);

// Creates what is missing of the indexes of the tables in database: the FTS
// table, its triggers, its rows. A table made again (an upgrade rebuild drops
// its triggers) or changed by a program that did not keep the index is
// indexed afresh. Tables the file does not hold are skipped.
db::Error ensure(db::Database& database);
// The database files whose indexes this program made sure of (by path): only
// their tables are searched through an index. forget() when a file closes.
void forget(const QString& path);

// Whether a search text can use an index: three characters or more, none of
// them a wildcard, and letters whose case rule the index shares with `like`.
bool usable(const QString& text);

// The condition that narrows a `like '*text*'` search on table to the rows
// the index names: " and _rowid_ in (select ...)" with one parameter, or
// empty when the text or the table cannot use it. The `like` stays in the
// statement, so the result is exactly what the scan would find.
QString restriction(const QString& table, const QString& text, QVariant* param);

} // namespace SearchIndex

} // namespace pondra
