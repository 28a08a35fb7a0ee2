#pragma once
// One weighing read by its number, as the office reads it, and the raw
// statement prepared once that reads the same: the times of one call, ms.
#include <QStringList>

struct sqlite3_stmt;

namespace pondra::db {
class Database;
}

namespace bench {

// The layer: "select * from WIE where Nr = ?", every field's value; by the
// names given (the way the office reads a weighing), else by position.
double layerRead(pondra::db::Database& db, int nr, const QStringList& names = {});
// The raw statement "SELECT * FROM WIE WHERE Nr = ?" prepared once, every column.
double rawReadKept(sqlite3_stmt* st, int nr);

// A small look-up: two fields of one row, as a dialog checks a number.
extern const char* const LookupStatement; // "select Name1, Gewicht from WIE where Nr = ?"
double layerLookup(pondra::db::Database& db, int nr);
double rawLookupKept(sqlite3_stmt* st, int nr);

} // namespace bench
