#pragma once
// The navigator's lists as the benches time them: the list model's first page
// (ListModel::setQuery) and the raw statement to the same rows on the same
// backend (sqlite3 stepped to the page's rows; on the server the translated
// statement on a plain libpq connection), and the search statement without
// its trigram index, which is the plain scan the index must agree with.
#include "ListModel.h"

namespace pondra::db {
class Database;
}

namespace bench {

class RawServer;

struct PageFigures
{
    double us = 0; // mean of the runs after one warm-up
    int rows = 0;
    long rssBefore = 0, rssAfter = 0; // kB around the last run
    QString error;                    // set when the list did not open
};
PageFigures modelFirstPage(pondra::db::Database& database, const pondra::ListQuery& q, int runs);

// One run of the statement on the raw sqlite3 handle, stepped to rows rows
// (every column read); microseconds, -1 when it does not prepare. found: rows read.
double rawSqliteMicros(pondra::db::Database& database, const pondra::ListQuery& q, int rows, int* found = nullptr);
// The translated statement on the raw server connection, libpq taking the
// whole result (limited: with LIMIT rows, as the recordset reads a page).
double rawServerMicros(const RawServer& server, const pondra::ListQuery& q, int rows, bool limited, int* found = nullptr);

// The search without the trigram index: the plain like over every row.
pondra::ListQuery scanQuery(const pondra::ListQuery& q);

// The first column of every row of the statement (the list's numbers), for
// comparing what two statements find.
QList<qint64> allNumbers(pondra::db::Database& database, const pondra::ListQuery& q);

} // namespace bench
