/*
 * Times single reads of a weighing in pairs, once through the database layer and once on a kept
 * sqlite3 statement. The layer functions open a new recordset for each call, while the raw ones
 * bind, step and reset a statement that the caller prepared and still owns. Both sides fetch the
 * values, so the times include more than finding the row.
 */
#include "BenchReads.h"

#include "Database.h"

#include <QElapsedTimer>
#include <sqlite3.h>

using namespace pondra::db;

namespace bench {

const char* const LookupStatement = "select Name1, Gewicht from WIE where Nr = ?";

double layerRead(Database& db, int nr, const QStringList& names)
{
    QElapsedTimer t;
    t.start();
    auto rs = db.openRecordset(QStringLiteral("select * from WIE where Nr = ?"), {nr}, RecordsetType::Snapshot);
    qint64 sum = 0;
    for (const QString& name : names)
        sum += rs->value(name).isNull() ? 0 : 1;
    // Runs only when no names were given; otherwise the loop above has already read the fields.
    for (int i = 0; names.isEmpty() && i < rs->fieldCount(); ++i)
        sum += rs->value(i).isNull() ? 0 : 1;
    Q_UNUSED(sum);
    return t.nsecsElapsed() / 1e6;
}

double rawReadKept(sqlite3_stmt* st, int nr)
{
    QElapsedTimer t;
    t.start();
    sqlite3_bind_int(st, 1, nr);
    if (sqlite3_step(st) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(st); ++i)
            sqlite3_column_text(st, i);
    }
    // A statement must be reset before it can be bound again, so this readies it for the next
    // number.
    sqlite3_reset(st);
    return t.nsecsElapsed() / 1e6;
}

double layerLookup(Database& db, int nr)
{
    QElapsedTimer t;
    t.start();
    auto rs = db.openRecordset(QLatin1String(LookupStatement), {nr}, RecordsetType::Snapshot);
    const bool found = !rs->eof() && !rs->value(QStringLiteral("Name1")).isNull()
                       && rs->value(QStringLiteral("Gewicht")).toInt() >= 0;
    Q_UNUSED(found);
    return t.nsecsElapsed() / 1e6;
}

// Expects LookupStatement's column order: the name as text at 0, the weight as an integer at 1.
double rawLookupKept(sqlite3_stmt* st, int nr)
{
    QElapsedTimer t;
    t.start();
    sqlite3_bind_int(st, 1, nr);
    if (sqlite3_step(st) == SQLITE_ROW) {
        sqlite3_column_text(st, 0);
        sqlite3_column_int(st, 1);
    }
    sqlite3_reset(st);
    return t.nsecsElapsed() / 1e6;
}

} // namespace bench
