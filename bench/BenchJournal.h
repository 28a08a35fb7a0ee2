#pragma once
// The references of the journal's figures: a plain libxlsxwriter program
// writing the cells `pondra-admin report WIEBUCH --xlsx` writes, straight from
// the weighings, and a bare QPdfWriter writer of the journal's texts on as
// many pages as the report printed.
#include <QDate>
#include <QString>

struct sqlite3;

namespace pondra::db {
class Database;
}

namespace bench {

// Heading row, one format per column, dates, numbers and texts, the client's
// first line, material cells joined with the waste code; the weighings of
// from..to that are not cancelled, in date and number order (constant-memory
// mode). Rows written, -1 on a failure.
long rawJournalXlsx(sqlite3* documents, const QString& file, const QDate& from, const QDate& to);

// The rows of the journal's table WIEBUCH (in the temporary database the
// evaluation filled) on pages pages, per row the same values in two lines.
// Pages written.
int bareJournalPdf(pondra::db::Database& temporary, const QString& file, int pages);

} // namespace bench
