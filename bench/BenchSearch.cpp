/*
 * Takes a database's search index through its stages: its triggers can be dropped, the index built
 * under a clock, and its pages counted against those of the table. Building relies on the Qt event
 * loop, because SearchIndex fills a large table in chunks from there. Sizes come from sqlite's
 * dbstat, apart from the file's own size.
 */
#include "BenchSearch.h"

#include "Database.h"
#include "SearchIndex.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#include <sqlite3.h>

using namespace pondra;

namespace bench {

void dropSearchIndexTriggers(db::Database& database)
{
    // Four tables, two kinds and three suffixes make 24 names, such as "_pondra_grams_KUN_ai". IF
    // EXISTS lets a file without some of them pass.
    for (const char* table : {"KUN", "WIE", "FZG", "ART"}) {
        for (const char* kind : {"_pondra_grams_", "_pondra_search_"}) {
            for (const char* suffix : {"_ai", "_ad", "_au"}) {
                const QByteArray sql = QByteArray("DROP TRIGGER IF EXISTS ") + kind + table + suffix;
                sqlite3_exec(database.sqliteHandle(), sql.constData(), nullptr, nullptr, nullptr);
            }
        }
    }
}

double buildSearchIndex(db::Database& database)
{
    QElapsedTimer t;
    t.start();
    if (const db::Error e = SearchIndex::ensure(database)) {
        std::printf("search index: %s\n", qPrintable(e.description));
        return -1;
    }
    // a large table's index fills from the event loop, a chunk at a time
    while (SearchIndex::filling())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    return t.elapsed() / 1000.0;
}

IndexSize searchIndexSize(db::Database& database, const char* table)
{
    // Sums the bytes of all pages whose owner matches the condition and divides by a million. The
    // result stays -1 when the query cannot be prepared or run; no matching name gives a NULL sum,
    // read as 0.
    const auto megabytes = [&database](const QString& where) {
        sqlite3_stmt* st = nullptr;
        double mb = -1;
        const QByteArray sql =
            ("select sum(pgsize) from dbstat where name in (select name from sqlite_master where " + where + ")")
                .toUtf8();
        if (sqlite3_prepare_v2(database.sqliteHandle(), sql.constData(), -1, &st, nullptr) == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW)
            mb = sqlite3_column_int64(st, 0) / 1e6;
        sqlite3_finalize(st);
        return mb;
    };
    const QString t = QString::fromLatin1(table);
    IndexSize size;
    size.table = megabytes(QStringLiteral("name = '%1'").arg(t));
    // Indexes carry their table's name in tbl_name, so this covers the table together with them.
    size.tableWithIndexes = megabytes(QStringLiteral("tbl_name = '%1'").arg(t));
    // In a glob the underscore is an ordinary character, unlike in LIKE, and the star takes in
    // every object whose name begins this way.
    size.index = megabytes(QStringLiteral("name glob '_pondra_grams_%1*'").arg(t));
    size.file = QFileInfo(database.path()).size() / 1e6;
    return size;
}

} // namespace bench
