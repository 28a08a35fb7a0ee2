// Quick search of the navigator on a large installation: 1,000,000 weighings
// and 100,000 customers. For each search text: the time from the text to the
// first rows of the navigator's list (QuickSearch + the list model's first
// fetch), beside the same statement run on the raw sqlite3 handle to the same
// number of rows. With a server (--server URI or PONDRA_BENCH_SERVER) the same
// rows go into schemas of their own there, and each case runs on both
// backends in turn, the server's raw side being the translated statement on a
// plain libpq connection. Prints figures and ratios; never passes or fails.
//   bench_quicksearch [--server URI] [WEIGHINGS [CUSTOMERS]]
#include "BenchCommon.h"
#include "BenchLists.h"
#include "BenchSearch.h"
#include "BenchServer.h"
#include "Database.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "JetSql.h"
#include "ListModel.h"
#include "QuickSearch.h"
#include "SearchIndex.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

using namespace pondra;

namespace {

int Customers = 100000;
int Weighings = 1000000;
// PONDRA_BENCH_RUNS and PONDRA_BENCH_ONLY (a search text) for profiling one case.
int Runs = 5;

const char* const Names[] = {"Meier", "Müller", "Schmidt", "Schulz", "O'Brien", "Becker", "Hoffmann", "Wagner"};
const char* const Towns[] = {"Bonn", "Köln", "Hamm", "Soest", "Unna", "Dresden", "Werl", "Ahlen"};

// Customer i and weighing i: the same rows on every backend.
QVariantList customerRow(int i)
{
    const QString name = QString::fromUtf8(Names[i % 8]) + QLatin1Char(' ') + QString::number(i);
    return {100002 + i, name, QString(), QString::number(10000 + (i * 7) % 89999), QString::fromUtf8(Towns[(i / 8) % 8])};
}

QVariantList weighingRow(int i)
{
    const int k = (i * 37) % (Customers - 1);
    return {8000001 + i, 100002 + k, QString::fromUtf8(Names[k % 8]) + QLatin1Char(' ') + QString::number(k),
            QStringLiteral("HX-%1 %2").arg(QChar(u'A' + k % 26)).arg(k % 1000), i % 100000 == 7 ? 0 : 10000 + i % 20000,
            i % 50 == 0 ? 1 : 0};
}

const QStringList CustomerColumns = {"Nr", "Name1", "Name2", "Plz", "Ort"};
const QStringList WeighingColumns = {"Nr", "KunNr", "Name1", "KENNZEICHEN", "Gewicht", "storniert"};

void dropIndexTriggers(db::Database& database)
{
    bench::dropSearchIndexTriggers(database);
}

// What the first start of this version does for an installation of an
// earlier one: the search indexes made from the rows.
bool makeIndexes(db::Database& sta, db::Database& bel)
{
    for (db::Database* database : {&sta, &bel}) {
        const double seconds = bench::buildSearchIndex(*database);
        if (seconds < 0)
            return false;
        std::printf("made the search indexes of %s in %.1f s (in chunks, from the event loop)\n", qPrintable(QFileInfo(database->path()).fileName()),
                    seconds);
    }
    return true;
}

// The pages of a table and of its search index in the file (dbstat), in MB.
void reportIndexSize(db::Database& database, const char* table)
{
    const bench::IndexSize s = bench::searchIndexSize(database, table);
    std::printf("search index of %s: %.1f MB; the table %.1f MB (%.2f), with its own indexes %.1f MB (%.2f); file %.1f MB\n",
                table, s.index, s.table, bench::ratio(s.index, s.table), s.tableWithIndexes,
                bench::ratio(s.index, s.tableWithIndexes), s.file);
}

// One weighing saved in a transaction of its own, as the office saves it,
// with the search index's triggers and without: mean microseconds of each.
void measureSaveCost(db::Database& bel)
{
    const auto saveMany = [&bel](int first) {
        QElapsedTimer t;
        t.start();
        constexpr int Count = 200;
        for (int i = 0; i < Count; ++i) {
            bel.execute(QStringLiteral("insert into WIE (Nr, KunNr, Name1, KENNZEICHEN, Gewicht, storniert) "
                                       "values (?, ?, ?, ?, ?, ?)"),
                        weighingRow(first + i));
        }
        return t.nsecsElapsed() / 1000.0 / Count;
    };
    const double indexed = saveMany(Weighings);
    dropIndexTriggers(bel);
    const double plain = saveMany(Weighings + 200);
    std::printf("save one weighing (own transaction): %.0f us with the search index, %.0f us without (%.2f)\n",
                indexed, plain, plain > 0 ? indexed / plain : 0.0);
    bel.execute(QStringLiteral("delete from WIE where Nr >= ?"), {8000001 + Weighings});
}

bool fill(db::Database& sta, db::Database& bel)
{
    dropIndexTriggers(sta);
    dropIndexTriggers(bel);
    QElapsedTimer t;
    t.start();
    db::Error e = sta.beginTransaction();
    // the installation brings customer 100001: together 100,000 customers
    for (int i = 0; i < Customers - 1 && !e; ++i)
        e = sta.execute(QStringLiteral("insert into KUN (Nr, Name1, Name2, Plz, Ort) values (?, ?, ?, ?, ?)"), customerRow(i));
    if (e || (e = sta.commit())) {
        std::printf("customers: %s\n", qPrintable(e.description));
        return false;
    }
    std::printf("filled %d customers in %.1f s\n", Customers, t.elapsed() / 1000.0);
    t.restart();
    e = bel.beginTransaction();
    for (int i = 0; i < Weighings && !e; ++i)
        e = bel.execute(QStringLiteral("insert into WIE (Nr, KunNr, Name1, KENNZEICHEN, Gewicht, storniert) "
                                       "values (?, ?, ?, ?, ?, ?)"),
                        weighingRow(i));
    if (e || (e = bel.commit())) {
        std::printf("weighings: %s\n", qPrintable(e.description));
        return false;
    }
    std::printf("filled %d weighings in %.1f s\n", Weighings, t.elapsed() / 1000.0);
    return makeIndexes(sta, bel);
}

// The same rows on the server, written on the raw connection of each schema:
// one transaction, multi-row inserts.
bool fillServer(bench::RawServer& sta, bench::RawServer& bel)
{
    QElapsedTimer t;
    t.start();
    bench::RowWriter customers(sta, QStringLiteral("KUN"), CustomerColumns);
    bool ok = sta.exec(QStringLiteral("BEGIN"));
    for (int i = 0; i < Customers - 1 && ok; ++i)
        ok = customers.add(customerRow(i));
    ok = ok && customers.finish() && sta.exec(QStringLiteral("COMMIT; ANALYZE kun"));
    if (!ok)
        return false;
    std::printf("server: filled %d customers in %.1f s (one transaction, multi-row inserts)\n", Customers, t.elapsed() / 1000.0);
    t.restart();
    bench::RowWriter weighings(bel, QStringLiteral("WIE"), WeighingColumns);
    ok = bel.exec(QStringLiteral("BEGIN"));
    for (int i = 0; i < Weighings && ok; ++i)
        ok = weighings.add(weighingRow(i));
    ok = ok && weighings.finish() && bel.exec(QStringLiteral("COMMIT; ANALYZE wie"));
    if (ok)
        std::printf("server: filled %d weighings in %.1f s (one transaction, multi-row inserts)\n", Weighings, t.elapsed() / 1000.0);
    return ok;
}

double rawMicros(db::Database& database, const ListQuery& q, int rows, int* found)
{
    return bench::rawSqliteMicros(database, q, rows, found);
}

// PONDRA_BENCH_PLAN=1: the statement and SQLite's plan for it, to see which index a search takes.
void printPlan(db::Database& database, const ListQuery& q)
{
    if (!qEnvironmentVariableIsSet("PONDRA_BENCH_PLAN"))
        return;
    const QByteArray sql = db::translateJetSql(q.statement()).toUtf8();
    std::printf("  %s\n", sql.constData());
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(database.sqliteHandle(), "EXPLAIN QUERY PLAN " + sql, -1, &st, nullptr) != SQLITE_OK)
        return;
    while (sqlite3_step(st) == SQLITE_ROW)
        std::printf("    %s\n", reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
    sqlite3_finalize(st);
}

// The server side: the two schemas, the layer's connections and the raw ones.
struct Server
{
    QString staSchema, belSchema;
    DatabaseFiles files;
    bench::RawServer rawSta, rawBel;

    ~Server()
    {
        files.closeAll();
        rawSta.dropSchema(staSchema);
        rawBel.dropSchema(belSchema);
    }
};

bool setUpServer(const QString& uri, Server* s)
{
    s->staSchema = bench::runSchema(QStringLiteral("pondrasta"));
    s->belSchema = bench::runSchema(QStringLiteral("pondrabel"));
    QString error;
    if (!s->rawSta.connect(uri, s->staSchema, &error) || !s->rawBel.connect(uri, s->belSchema, &error)) {
        std::printf("server %s: %s\n", qPrintable(bench::shownServer(uri)), qPrintable(error));
        return false;
    }
    const QString sta = uri + u'#' + s->staSchema;
    const QString bel = uri + u'#' + s->belSchema;
    for (const auto& [location, base] : {std::pair{sta, QStringLiteral("PondraSta")}, std::pair{bel, QStringLiteral("PondraBel")}}) {
        if (const db::Error e = Installation::createDatabase(location, base)) {
            std::printf("server %s: %s\n", qPrintable(base), qPrintable(e.description));
            return false;
        }
    }
    std::printf("server: schemas %s and %s on %s\n", qPrintable(s->staSchema), qPrintable(s->belSchema),
                qPrintable(bench::shownServer(uri)));
    if (!fillServer(s->rawSta, s->rawBel))
        return false;
    s->files.setPath(DbRole::MasterData, sta);
    s->files.setPath(DbRole::Documents, bel);
    return s->files.connection(DbRole::MasterData) && s->files.connection(DbRole::Documents);
}

// libpq takes in the whole result.
double rawServerMicros(const bench::RawServer& server, const ListQuery& q, int rows, int* found)
{
    return bench::rawServerMicros(server, q, rows, false, found);
}

struct Case
{
    const char* table;
    const char* text;
    int database;
};

// Mean microseconds of one case on one backend.
struct Timing
{
    bool measured = false;
    int rows = 0;
    double nav = 0, raw = 0;
};

// One case on the server, as the SQLite loop runs it (run 0 warms up).
Timing measureServer(Server& s, const Case& c, const QString& columns)
{
    Timing m;
    for (int run = 0; run <= Runs; ++run) {
        if (run == 1)
            m.nav = m.raw = 0;
        QElapsedTimer t;
        t.start();
        const QuickSearch::Result r =
            QuickSearch::search(QString::fromUtf8(c.table), QString::fromUtf8(c.text), columns, c.database);
        if (r.kind != QuickSearch::Kind::Query)
            return m;
        ListModel model;
        const bool documents = r.database == 3;
        db::Database* database = s.files.connection(documents ? DbRole::Documents : DbRole::MasterData);
        if (const db::Error e = model.setQuery(database, r.query)) {
            std::printf("server %s %s: %s\n", c.table, c.text, qPrintable(e.description));
            return m;
        }
        m.rows = model.rowCount();
        m.nav += t.nsecsElapsed() / 1000.0;
        int rawRows = 0;
        m.raw += rawServerMicros(documents ? s.rawBel : s.rawSta, r.query, model.pageSize(), &rawRows);
        if (run == 0 && (r.query.walks() || r.query.source.contains(QLatin1String("_rowid_ in"))))
            std::printf("server %s %s: the statement names a trigram index\n", c.table, c.text);
    }
    m.measured = true;
    m.nav /= Runs;
    m.raw /= Runs;
    return m;
}

using bench::ratio;

void reportServer(const Case* cases, int count, const QList<Timing>& lite, const QList<Timing>& server)
{
    std::printf("\nPostgreSQL: the same rows and cases, each case run on both backends in turn. On the server the\n"
                "search's like is served by pg_trgm indexes (made when the database opens).\n");
    std::printf("%-5s %-12s %8s %12s %12s %8s %12s %12s\n", "list", "text", "rows", "navigator us", "raw us", "ratio",
                "nav PG/SQLite", "raw PG/SQLite");
    for (int i = 0; i < count; ++i) {
        const Timing& p = server.at(i);
        const Timing& l = lite.at(i);
        if (!p.measured)
            continue;
        std::printf("%-5s %-12s %8d %12.0f %12.0f %8.2f %13.2f %13.2f\n", cases[i].table, cases[i].text, p.rows, p.nav,
                    p.raw, ratio(p.nav, p.raw), ratio(p.nav, l.nav), ratio(p.raw, l.raw));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const bench::Arguments args = bench::parseArguments(argc, argv);
    if (!args.positional.isEmpty()) {
        Weighings = qMax(1, args.positional.at(0).toInt());
        Customers = args.positional.size() > 1 ? args.positional.at(1).toInt() : Weighings / 10;
        Customers = qMax(2, Customers);
    }
    // PONDRA_BENCH_DIR: the installation is made and filled there once and
    // used as it is by later runs (for profiling one case).
    QTemporaryDir tempDir;
    const QString kept = qEnvironmentVariable("PONDRA_BENCH_DIR");
    const QDir dir(kept.isEmpty() ? tempDir.path() : kept);
    const bool reuse = !kept.isEmpty() && QFileInfo::exists(dir.filePath(dbFileName(DbRole::Documents)));
    Installation::Result result;
    if (!reuse) {
        QDir().mkpath(dir.path());
        if (const db::Error e = Installation::createDatabases(dir.path(), &result)) {
            std::printf("installation failed: %s\n", qPrintable(e.description));
            return 0;
        }
    }
    DatabaseFiles files;
    for (int i = 0; i < DbRoleCount; ++i)
        files.setPath(DbRole(i), dir.filePath(dbFileName(DbRole(i))));
    db::Database* sta = files.connection(DbRole::MasterData);
    db::Database* bel = files.connection(DbRole::Documents);
    if (!sta || !bel || (!reuse && !fill(*sta, *bel)))
        return 0;
    if (!reuse)
        measureSaveCost(*bel);
    if (!makeIndexes(*sta, *bel))
        return 0;
    reportIndexSize(*sta, "KUN");
    reportIndexSize(*bel, "WIE");
    std::fflush(stdout);

    std::unique_ptr<Server> server;
    if (!args.server.isEmpty()) {
        server = std::make_unique<Server>();
        if (!setUpServer(args.server, server.get())) {
            std::printf("server: not measured (see the message above)\n");
            server.reset();
        }
        std::fflush(stdout);
    }

    // Names, plates and places of one to three words; common, rare and absent.
    const Case cases[] = {
        {"KUN", "Meier", 2},        {"KUN", "müller", 2},      {"KUN", "O'Brien", 2},    {"KUN", "Hoffmann 4711", 2},
        {"KUN", "Meier Bonn", 2},   {"KUN", "Meier 53", 2},    {"KUN", "Schulz Köln", 2}, {"KUN", "Wagner 9999", 2},
        {"KUN", "Becker 1234 Werl", 2}, {"KUN", "Wagner", 2}, {"KUN", "Wagner Ahlen", 2}, {"KUN", "kerd", 2},    {"KUN", "Zimmermann", 2}, {"KUN", "ffma", 2},
        {"KUN", "150000", 2},       {"KUN", "*", 2},           {"WIE", "8500000", 3},    {"WIE", "100038", 3},
        {"WIE", "Meier", 3},        {"WIE", "Meier 12", 3},    {"WIE", "Müller 99", 3},  {"WIE", "Hoffmann 4711", 3},
        {"WIE", "HX-B", 3},         {"WIE", "HX-B 12", 3},     {"WIE", "hx-z 999", 3},   {"WIE", "X-Q 7", 3},
        {"WIE", "N-AB", 3},         {"WIE", "kerd", 3},        {"WIE", "Zimmermann", 3}, {"WIE", "rien", 3},
        {"WIE", "-", 3},            {"WIE", "*", 3},           {"WIEO", "O'Brien", 3},
        // Bracket patterns a user can type: each answers at once.
        {"KUN", "[]", 2},         {"KUN", "*[]*", 2},       {"KUN", "[", 2},        {"KUN", "[!]", 2},
        {"KUN", "[a-", 2},        {"KUN", "Mei[", 2},
    };
    const QString columns = QStringLiteral("Nr, Name1");
    QList<Timing> liteTimings, serverTimings;
    // raw: the navigator's own statement on the bare handle; scan: the same
    // search without the trigram index (the plain like over every row).
    std::printf("\n%-5s %-12s %8s %12s %12s %8s %12s %9s\n", "list", "text", "rows", "navigator us", "raw us",
                "ratio", "scan us", "speed-up");
    Runs = qMax(1, qEnvironmentVariableIntValue("PONDRA_BENCH_RUNS") ?: Runs);
    const QByteArray only = qgetenv("PONDRA_BENCH_ONLY");
    // PONDRA_BENCH_NAV_ONLY=1: only the navigator's side runs, for a profile of it.
    const bool navOnly = qEnvironmentVariableIsSet("PONDRA_BENCH_NAV_ONLY");
    double slowest = 0;
    const char* slowestText = "";
    for (const Case& c : cases) {
        if (!only.isEmpty() && only != c.text)
            continue;
        double nav = 0;
        double raw = 0;
        double scan = 0;
        int rows = 0;
        int rawRows = 0;
        // Run 0 warms the caches of both sides and is not counted.
        for (int run = 0; run <= Runs; ++run) {
            if (run == 1)
                nav = raw = scan = 0;
            QElapsedTimer t;
            t.start();
            const QuickSearch::Result r =
                QuickSearch::search(QString::fromUtf8(c.table), QString::fromUtf8(c.text), columns, c.database);
            if (r.kind != QuickSearch::Kind::Query)
                break; // a text the navigator does not search (one character)
            ListModel model;
            db::Database* database = r.database == 3 ? bel : sta;
            if (const db::Error e = model.setQuery(database, r.query)) {
                std::printf("%s %s: %s\n", c.table, c.text, qPrintable(e.description));
                break;
            }
            rows = model.rowCount();
            if (run == 0)
                printPlan(*database, r.query);
            nav += t.nsecsElapsed() / 1000.0;
            if (navOnly)
                continue;
            raw += rawMicros(*database, r.query, model.pageSize(), &rawRows);
            const ListQuery plain = bench::scanQuery(r.query);
            int scanRows = 0;
            scan += rawMicros(*database, plain, model.pageSize(), &scanRows);
            if (scanRows != rawRows)
                std::printf("%s %s: the scan finds %d rows, the index %d\n", c.table, c.text, scanRows, rawRows);
        }
        const bool textSearch = QString::fromUtf8(c.text).size() >= 3 && !QString::fromUtf8(c.text).contains(u'[')
                                && !QString::fromUtf8(c.text).at(0).isDigit();
        if (textSearch && nav / Runs > slowest) {
            slowest = nav / Runs;
            slowestText = c.text;
        }
        std::printf("%-5s %-12s %8d %12.0f %12.0f %8.2f %12.0f %9.1f\n", c.table, c.text, rows, nav / Runs, raw / Runs,
                    raw > 0 ? nav / raw : 0.0, scan / Runs, nav > 0 ? scan / nav : 0.0);
        std::fflush(stdout);
        liteTimings.append({true, rows, nav / Runs, raw / Runs});
        if (server) {
            // The index is used for every file its program made sure of: the
            // server's turn comes while the files are out of that list.
            SearchIndex::forget(sta->path());
            SearchIndex::forget(bel->path());
            serverTimings.append(measureServer(*server, c, columns));
            SearchIndex::ensure(*sta);
            SearchIndex::ensure(*bel);
        }
    }
    std::printf("slowest text search on SQLite (names, plates, places): \"%s\", %.0f us\n", slowestText, slowest);
    if (server)
        reportServer(cases, int(std::size(cases)), liteTimings, serverTimings);
    server.reset();
    files.closeAll();
    return 0;
}
