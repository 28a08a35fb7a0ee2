#pragma once

struct sqlite3;

namespace pondra::db {

// Name of the collation of text columns: case-insensitive over all of Unicode.
inline constexpr const char* kTextCollation = "jet_nocase";

// Registers the Jet functions (jet_val, jet_left, ...), the Jet LIKE and the
// text collation on one connection. Every connection to our files needs them.
int registerJetFunctions(sqlite3* db);

} // namespace pondra::db
