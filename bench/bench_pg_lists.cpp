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
#include "BenchServer.h"
#include "Database.h"
#include "JetSql.h"
#include "ListModel.h"
#include "NavigatorRules.h"
#include "SchemaFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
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

// kB of a line of /proc/self/status ("VmRSS", "VmHWM").
long statusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key) + 1).trimmed().split(' ').value(0).toLong();
    }
    return -1;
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

struct Figures
{
    double nav = 0, raw = 0;
    int rows = 0;
    long rssBefore = 0, rssAfter = 0;
};

// The model's first page, microseconds (mean of kRuns after one warm-up).
Figures measureModel(db::Database& database, const ListQuery& q)
{
    Figures f;
    for (int run = 0; run <= kRuns; ++run) {
        const long rss = statusKb("VmRSS");
        QElapsedTimer t;
        t.start();
        ListModel model;
        if (const db::Error e = model.setQuery(&database, q)) {
            std::printf("  %s: %s\n", qPrintable(q.statement()), qPrintable(e.description));
            return f;
        }
        const double us = t.nsecsElapsed() / 1000.0;
        f.rows = model.rowCount();
        if (run > 0)
            f.nav += us / kRuns;
        if (run == kRuns) {
            f.rssBefore = rss;
            f.rssAfter = statusKb("VmRSS");
        }
    }
    return f;
}

double rawSqlite(db::Database& database, const ListQuery& q, int rows)
{
    double total = 0;
    const QByteArray sql = db::translateJetSql(q.statement()).toUtf8();
    for (int run = 0; run <= kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(database.sqliteHandle(), sql.constData(), -1, &st, nullptr) != SQLITE_OK)
            return -1;
        for (int n = 0; n < rows && sqlite3_step(st) == SQLITE_ROW; ++n) {
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                sqlite3_column_text(st, c);
        }
        sqlite3_finalize(st);
        if (run > 0)
            total += t.nsecsElapsed() / 1000.0 / kRuns;
    }
    return total;
}

double rawServer(const bench::RawServer& server, const ListQuery& q, int rows)
{
    double total = 0;
    const QByteArray sql = db::translateJetSql(q.statement(), db::SqlDialect::PostgreSql).toUtf8() +
                           " LIMIT " + QByteArray::number(rows);
    for (int run = 0; run <= kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        const bench::Result r(server.run(sql, {}));
        if (!r.ok()) {
            std::printf("  raw: %s\n", qPrintable(r.error()));
            return -1;
        }
        r.touch(rows);
        if (run > 0)
            total += t.nsecsElapsed() / 1000.0 / kRuns;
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

double ratio(double a, double b)
{
    return b > 0 ? a / b : 0.0;
}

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
        const double sRaw = rawSqlite(*lite, q, s.rows);
        const Figures p = measureModel(*pg, q);
        const double pRaw = rawServer(raw, q, p.rows);
        std::printf("%-10s %6d %10.0f %10.0f %8.2f %10.0f %10.0f %8.2f %8.2f %8.2f %13ld\n", l.name, p.rows,
                    s.nav, sRaw, ratio(s.nav, sRaw), p.nav, pRaw, ratio(p.nav, pRaw), ratio(p.nav, s.nav),
                    ratio(pRaw, sRaw), p.rssAfter - p.rssBefore);
        if (s.rows != p.rows)
            std::printf("  the backends show %d and %d rows\n", s.rows, p.rows);
    }
    std::printf("peak resident set so far (VmHWM): %ld kB\n", statusKb("VmHWM"));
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
        QProcess start;
        start.start(QStringLiteral(PONDRA_SOURCE_DIR "/scripts/pg-test-cluster"),
                    {"start", clusterDir.filePath("pg")});
        if (!start.waitForFinished(120000) || start.exitCode() != 0) {
            std::printf("pg-test-cluster did not start\n");
            return 0;
        }
        server = QString::fromUtf8(start.readAllStandardOutput()).trimmed().section(u'\n', -1);
    }
    std::printf("server %s; resident set at the start %ld kB\n", qPrintable(bench::shownServer(server)),
                statusKb("VmRSS"));
    for (int n : sizes)
        runSize(n, server);
    if (args.server.isEmpty())
        QProcess::execute(QStringLiteral(PONDRA_SOURCE_DIR "/scripts/pg-test-cluster"),
                          {"stop", clusterDir.filePath("pg")});
    return 0;
}
