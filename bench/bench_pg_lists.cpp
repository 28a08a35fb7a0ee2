// The first page of the navigator's lists (weighings, yard, customers) at
// several sizes, on SQLite and on a PostgreSQL server: the list model's first
// page (ListModel::setQuery) beside the raw statement to the same rows on the
// same backend (sqlite3 stepped to the page's rows; on the server the
// translated statement with LIMIT on a plain libpq connection), and the
// server's figure against SQLite's. Memory: the process's resident set
// before and after opening each list, and its peak (VmHWM).
// Prints figures and ratios; never passes or fails.
//   bench_pg_lists [--server URI] [WEIGHINGS ...]   (default 10000 100000 1000000;
//   customers a tenth of the weighings). Without a server a throw-away
//   cluster (scripts/pg-test-cluster) serves the run.
#include "BenchCommon.h"
#include "BenchLists.h"
#include "BenchServer.h"
#include "Database.h"
#include "JetSql.h"
#include "ListModel.h"
#include "NavigatorRules.h"
#include "SchemaFile.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

using namespace pondra;

namespace {

constexpr int kRuns = 5;

db::TableDef schemaTable(const char* file, const char* name)
{
    QList<db::TableDef> tables;
    QList<db::QueryDef> queries;
    db::loadSchemaFile(QStringLiteral(PONDRA_SOURCE_DIR "/data/schema/") + QLatin1String(file), &tables,
                       &queries);
    for (const db::TableDef& t : std::as_const(tables)) {
        if (t.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return t;
    }
    qFatal("%s is not in %s", name, file);
}

// The same rows on both backends: weighing g, one in 20000 in the yard, every
// 50th cancelled; customer g named in number order, every 1000th without a name.
QString weighingsSql(int n, bool server)
{
    const QString cast = server ? QStringLiteral("::text") : QString();
    const QString series =
        server ? QStringLiteral("generate_series(1, %1) AS s(g)").arg(n) : QStringLiteral("s");
    return (server ? QString()
                   : QStringLiteral(
                         "WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < %1) ")
                         .arg(n)) +
           QStringLiteral(
               "INSERT INTO WIE (Nr, KunNr, Name1, KENNZEICHEN, Gewicht, storniert) SELECT 8000000 + g, "
               "100001 + g % %1, 'Kunde ' || (g % %1)%2, 'HX-' || (g % 1000)%2, CASE WHEN g % 20000 = 7 THEN "
               "0 "
               "ELSE 10000 + g % 20000 END, CASE WHEN g % 50 = 0 THEN 1 ELSE 0 END FROM ")
               .arg(qMax(1, n / 10))
               .arg(cast) +
           series;
}

QString customersSql(int n, bool server)
{
    const QString name =
        server ? QStringLiteral("lpad(g::text, 7, '0')") : QStringLiteral("substr('0000000' || g, -7)");
    return (server ? QString()
                   : QStringLiteral(
                         "WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < %1) ")
                         .arg(n)) +
           QStringLiteral("INSERT INTO KUN (Nr, Name1) SELECT 100000 + g, CASE WHEN g % 1000 = 0 THEN NULL "
                          "ELSE 'Kunde ' || %1 END FROM ")
               .arg(name) +
           (server ? QStringLiteral("generate_series(1, %1) AS s(g)").arg(n) : QStringLiteral("s"));
}

struct List
{
    const char* name;
    const char* table;
    const char* orderBy; // the navigator's own when empty
    bool customers;
};

const List kLists[] = {
    {"weighings", "WIE", "", false},
    {"yard", "WIEO", "", false},
    {"customers", "KUN", "name1 ASC", true},
};

ListQuery listQuery(const List& l)
{
    ListQuery q = NavigatorRules::mainListQuery(QString::fromLatin1(l.table), QString());
    if (*l.orderBy)
        q.orderBy = QString::fromLatin1(l.orderBy);
    return q;
}

using Figures = bench::PageFigures;

Figures measureModel(db::Database& database, const ListQuery& q)
{
    const Figures f = bench::modelFirstPage(database, q, kRuns);
    if (!f.error.isEmpty())
        std::printf("  %s\n", qPrintable(f.error));
    return f;
}

// Mean of kRuns after one warm-up, microseconds.
template <typename Run> double meanOfRuns(Run run)
{
    double total = 0;
    for (int i = 0; i <= kRuns; ++i) {
        const double us = run();
        if (us < 0)
            return -1;
        if (i > 0)
            total += us / kRuns;
    }
    return total;
}

std::unique_ptr<db::Database> makeDatabase(const QString& location)
{
    db::Error e;
    auto database = db::Database::create(location, QString(), &e);
    if (database && !(e = database->createTable(schemaTable("PondraBel.tsv", "WIE"))))
        e = database->createTable(schemaTable("PondraSta.tsv", "KUN"));
    if (e) {
        std::printf("%s: %s\n", qPrintable(location), qPrintable(e.description));
        return nullptr;
    }
    return database;
}

bool fillSqlite(db::Database& database, int weighings)
{
    for (const QString& sql : {weighingsSql(weighings, false), customersSql(qMax(1, weighings / 10), false),
                               QStringLiteral("ANALYZE")}) {
        char* message = nullptr;
        if (sqlite3_exec(database.sqliteHandle(), sql.toUtf8().constData(), nullptr, nullptr, &message) !=
            SQLITE_OK) {
            std::printf("sqlite: %s\n", message);
            sqlite3_free(message);
            return false;
        }
    }
    return true;
}

using bench::ratio;

void runSize(int weighings, const QString& server)
{
    std::printf("\n%d weighings, %d customers\n", weighings, qMax(1, weighings / 10));
    QTemporaryDir dir;
    auto lite = makeDatabase(dir.filePath(QStringLiteral("lists.db")));
    if (!lite || !fillSqlite(*lite, weighings))
        return;
    const QString schema = bench::runSchema(QStringLiteral("lists%1").arg(weighings));
    auto pg = makeDatabase(server + u'#' + schema);
    bench::RawServer raw;
    QString error;
    if (!pg || !raw.connect(server, schema, &error)) {
        std::printf("server: %s\n", qPrintable(error));
        return;
    }
    if (!raw.exec(weighingsSql(weighings, true)) || !raw.exec(customersSql(qMax(1, weighings / 10), true)) ||
        !raw.exec(QStringLiteral("ANALYZE wie; ANALYZE kun")))
        return;
    std::printf("%-10s %6s %10s %10s %8s %10s %10s %8s %8s %8s %13s\n", "list", "rows", "SQLite us", "raw us",
                "ratio", "PG us", "raw PG us", "ratio", "PG/SQLite", "raw PG/SL", "PG RSS kB +");
    for (const List& l : kLists) {
        const ListQuery q = listQuery(l);
        const Figures s = measureModel(*lite, q);
        const double sRaw = meanOfRuns([&] { return bench::rawSqliteMicros(*lite, q, s.rows); });
        const Figures p = measureModel(*pg, q);
        const double pRaw = meanOfRuns([&] { return bench::rawServerMicros(raw, q, p.rows, true); });
        std::printf("%-10s %6d %10.0f %10.0f %8.2f %10.0f %10.0f %8.2f %8.2f %8.2f %13ld\n", l.name, p.rows,
                    s.us, sRaw, ratio(s.us, sRaw), p.us, pRaw, ratio(p.us, pRaw), ratio(p.us, s.us),
                    ratio(pRaw, sRaw), p.rssAfter - p.rssBefore);
        if (s.rows != p.rows)
            std::printf("  the backends show %d and %d rows\n", s.rows, p.rows);
    }
    std::printf("peak resident set so far (VmHWM): %ld kB\n", bench::statusKb("VmHWM"));
    pg.reset();
    raw.dropSchema(schema);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const bench::Arguments args = bench::parseArguments(argc, argv);
    QList<int> sizes;
    for (const QString& a : args.positional)
        sizes << qMax(1, a.toInt());
    if (sizes.isEmpty())
        sizes = {10000, 100000, 1000000};
    QString server = args.server;
    QTemporaryDir clusterDir;
    if (server.isEmpty()) {
        server = bench::startCluster(QStringLiteral(PONDRA_SOURCE_DIR), clusterDir.filePath("pg"));
        if (server.isEmpty()) {
            std::printf("pg-test-cluster did not start\n");
            return 0;
        }
    }
    std::printf("server %s; resident set at the start %ld kB\n", qPrintable(bench::shownServer(server)),
                bench::statusKb("VmRSS"));
    for (int n : sizes)
        runSize(n, server);
    if (args.server.isEmpty())
        bench::stopCluster(QStringLiteral(PONDRA_SOURCE_DIR), clusterDir.filePath("pg"));
    return 0;
}
