#pragma once
// The quick search's index in a file: made as the first start of this
// version makes it for an installation of an earlier one, its size beside
// the table's, and the triggers that keep it (gone while a bench fills rows).
namespace pondra::db {
class Database;
}

namespace bench {

// Drops the triggers that keep the file's search indexes: the file is as an
// installation of an earlier version left it (rows without an index).
void dropSearchIndexTriggers(pondra::db::Database& database);

// SearchIndex::ensure, and the chunks it fills from the event loop; seconds,
// or -1 (with a message) when it fails.
double buildSearchIndex(pondra::db::Database& database);

// Pages of a table and of its search index in the file (dbstat), in MB.
struct IndexSize
{
    double index = -1, table = -1, tableWithIndexes = -1, file = -1;
};
IndexSize searchIndexSize(pondra::db::Database& database, const char* table);

} // namespace bench
