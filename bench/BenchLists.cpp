/*
 * Times one list query along different routes: through ListModel, directly on the sqlite3 handle,
 * and as translated SQL on a PostgreSQL connection. All of them start from the same ListQuery,
 * whose statement and bound parameters are turned into the form each backend takes. scanQuery
 * derives a variant without the index condition, and allNumbers collects the keys of a statement
 * so that both variants can be compared.
 */
#include "BenchLists.h"

#include "BenchCommon.h"
#include "BenchServer.h"
#include "Database.h"
#include "JetSql.h"

#include <QElapsedTimer>
#include <cstdio>
#include <sqlite3.h>

using namespace pondra;

namespace bench {

namespace {

// The caller owns the statement and must finalize it; null means that preparing failed and the
// message is printed.
sqlite3_stmt* prepared(db::Database& database, const ListQuery& q)
{
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = db::translateJetSql(q.statement()).toUtf8();
    if (sqlite3_prepare_v2(database.sqliteHandle(), sql.constData(), -1, &st, nullptr) != SQLITE_OK) {
        std::printf("raw prepare failed: %s\n", sqlite3_errmsg(database.sqliteHandle()));
        return nullptr;
    }
    const QVariantList params = q.boundParams();
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params.at(i);
        if (v.typeId() == QMetaType::QString) {
            const QByteArray u = v.toString().toUtf8();
            // sqlite counts parameters from 1. It has to copy the text, because u is gone at the
            // end of this pass.
            sqlite3_bind_text(st, i + 1, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_int64(st, i + 1, v.toLongLong());
        }
    }
    return st;
}

} // namespace

PageFigures modelFirstPage(db::Database& database, const ListQuery& q, int runs)
{
    PageFigures f;
    // Makes runs + 1 passes, the first of them untimed. With 4 runs, passes 1 to 4 each add a
    // quarter of their time, which sums to the mean.
    for (int run = 0; run <= runs; ++run) {
        const long rss = statusKb("VmRSS");
        QElapsedTimer t;
        t.start();
        ListModel model;
        if (const db::Error e = model.setQuery(&database, q)) {
            f.error = q.statement() + QStringLiteral(": ") + e.description;
            return f;
        }
        const double us = t.nsecsElapsed() / 1000.0;
        f.rows = model.rowCount();
        if (run > 0)
            f.us += us / runs;
        // The second memory reading happens while the model is still alive, so its rows are
        // included.
        if (run == runs) {
            f.rssBefore = rss;
            f.rssAfter = statusKb("VmRSS");
        }
    }
    return f;
}

double rawSqliteMicros(db::Database& database, const ListQuery& q, int rows, int* found)
{
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* st = prepared(database, q);
    if (!st)
        return -1;
    int n = 0;
    // The limit is tested before stepping, so no row beyond the page is fetched. Reading each
    // column as text makes sqlite decode it, as a real reader would.
    for (; n < rows && sqlite3_step(st) == SQLITE_ROW; ++n) {
        for (int c = 0; c < sqlite3_column_count(st); ++c)
            sqlite3_column_text(st, c);
    }
    sqlite3_finalize(st);
    if (found)
        *found = n;
    return t.nsecsElapsed() / 1000.0;
}

double rawServerMicros(const RawServer& server, const ListQuery& q, int rows, bool limited, int* found)
{
    QElapsedTimer t;
    t.start();
    QList<QByteArray> params;
    for (const QVariant& v : q.boundParams())
        params << paramText(v);
    QByteArray sql = db::translateJetSql(q.statement(), db::SqlDialect::PostgreSql).toUtf8();
    // The time covers translation, transfer and reading of the values; without the limit libpq
    // receives the complete result before touch reads the first rows.
    if (limited)
        sql += " LIMIT " + QByteArray::number(rows);
    const Result r(server.run(sql, params));
    if (!r.ok()) {
        std::printf("raw server statement failed: %s\n", qPrintable(r.error()));
        return -1;
    }
    const int n = r.touch(rows);
    if (found)
        *found = n;
    return t.nsecsElapsed() / 1000.0;
}

ListQuery scanQuery(const ListQuery& q)
{
    ListQuery plain = q;
    plain.walk = {};
    // Cuts from the marker through the next "(?))": "a like ? and _rowid_ in (f(?)) x" becomes "a
    // like ? x". The parameter of the removed condition has to be the last one, since that is the
    // one dropped. A source without the marker only loses its walk.
    if (const qsizetype at = plain.source.indexOf(QLatin1String(" and _rowid_ in")); at >= 0) {
        plain.source = plain.source.left(at) + plain.source.mid(plain.source.indexOf(QLatin1String("(?))"), at) + 4);
        plain.params.removeLast();
    }
    return plain;
}

QList<qint64> allNumbers(db::Database& database, const ListQuery& q)
{
    QList<qint64> numbers;
    sqlite3_stmt* st = prepared(database, q);
    // After a failed prepare the loop is skipped and the list stays empty; finalizing a null
    // statement does nothing.
    while (st && sqlite3_step(st) == SQLITE_ROW)
        numbers.append(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    return numbers;
}

} // namespace bench
