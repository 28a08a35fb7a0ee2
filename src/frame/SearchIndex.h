#pragma once

#include "DbError.h"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace pondra::db {
class Database;
}

namespace pondra {

// Trigram indexes for the substring searches of the lists ("*meier*").
// Two kinds, both kept current by triggers, so every program that writes the
// table keeps them (the office, the server, the upkeep commands):
// - customers and weighings: a contentless FTS5 table _pondra_grams_<table>
//   of each record's search trigrams (folded as `like` folds) without
//   positions; a search intersects the lists of all its trigrams. Weighings
//   are keyed by number, so a search walks them newest first and stops after
//   a page; customers by rowid, taken from it and sorted by name (or, when
//   many match or their names sort slowly, looked up while the list walks
//   its name order, from the first match's name where that is known).
// - vehicles and materials: an FTS5 table _pondra_search_<table>, keyed by
//   the table's rowid.
namespace SearchIndex {

// A search that walks a trigram index: the statement's " from <table>" is
// replaced by `from`, whose one parameter is `trigram` (the index's query); the list's own order
// (`listOrder`, e.g. "name1 ASC") becomes `indexOrder`, which the index
// holds already. Empty when the search cannot use an index this way.
struct Walk
{
    QString table;
    QString from;
    QVariant trigram;
    QString listOrder;
    QString indexOrder;
    qint64 schemaVersion = -1; // of the file when the index was found sound

    bool isEmpty() const { return from.isEmpty(); }
};

// Creates what is missing of the indexes of the tables in database: the FTS
// table, its triggers, its rows. A table made again (an upgrade rebuild drops
// its triggers) or changed by a program that did not keep the index is
// indexed afresh. Tables the file does not hold are skipped.
db::Error ensure(db::Database& database);
// A damaged file gets nothing built into it: ensure() returns an error and
// damaged() tells it, with the engine's findings, until the file is ensured
// again and found sound. ensure() looks at the file's structure (every
// table's and index's root and first pages, a cost that does not grow with
// the rows) and runs the engine's quick_check of the whole file only before
// it writes an index into it.
bool damaged(const QString& path, QStringList* findings = nullptr);
// Whether an index of a large table is still being filled in from the event
// loop (its table is searched by scan until then).
bool filling();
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

// The walk of table's ordered index for a `like '*text*'` search: the
// records holding all of the text's trigrams; false (out untouched) when the
// table has no such index in a file this program made sure of, or the text
// cannot use it. second: a customer search's second word (the start of the
// postcode or the town), which narrows through the index too.
bool walk(const QString& table, const QString& text, Walk* out, const QString& second = {});
// Whether a statement just run on database through walk ran on the schema
// the index was found sound in; if not (another program changed the schema
// meanwhile) its rows are to be read again without the index.
bool trusted(const Walk& walk, const db::Database& database);

} // namespace SearchIndex

} // namespace pondra
