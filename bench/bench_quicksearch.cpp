// Quick search of the navigator on a large installation: 1,000,000 weighings
// and 100,000 customers. For each search text: the time from the text to the
// first rows of the navigator's list (QuickSearch + the list model's first
// fetch), beside the same statement run on the raw sqlite3 handle to the same
// number of rows. Prints figures and ratios; never passes or fails.
#include "Database.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "ListModel.h"
#include "QuickSearch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

using namespace pondra;

namespace {

constexpr int Customers = 100000;
constexpr int Weighings = 1000000;
constexpr int Runs = 5;

const char* const Names[] = {"Meier", "Müller", "Schmidt", "Schulz", "O'Brien", "Becker", "Hoffmann", "Wagner"};
const char* const Towns[] = {"Bonn", "Köln", "Hamm", "Soest", "Unna", "Dresden", "Werl", "Ahlen"};

bool fill(db::Database& sta, db::Database& bel)
{
    QElapsedTimer t;
    t.start();
    db::Error e = sta.beginTransaction();
    // the installation brings customer 100001: together 100,000 customers
    for (int i = 0; i < Customers - 1 && !e; ++i) {
        const QString name = QString::fromUtf8(Names[i % 8]) + QLatin1Char(' ') + QString::number(i);
        e = sta.execute(QStringLiteral("insert into KUN (Nr, Name1, Name2, Plz, Ort) values (?, ?, ?, ?, ?)"),
                        {100002 + i, name, QString(), QString::number(10000 + (i * 7) % 89999),
                         QString::fromUtf8(Towns[(i / 8) % 8])});
    }
    if (e || (e = sta.commit())) {
        std::printf("customers: %s\n", qPrintable(e.description));
        return false;
    }
    std::printf("filled %d customers in %.1f s\n", Customers, t.elapsed() / 1000.0);
    t.restart();
    e = bel.beginTransaction();
    for (int i = 0; i < Weighings && !e; ++i) {
        const int k = (i * 37) % (Customers - 1);
        e = bel.execute(QStringLiteral("insert into WIE (Nr, KunNr, Name1, KENNZEICHEN, Gewicht, storniert) "
                                       "values (?, ?, ?, ?, ?, ?)"),
                        {8000001 + i, 100002 + k, QString::fromUtf8(Names[k % 8]) + QLatin1Char(' ') + QString::number(k),
                         QStringLiteral("HX-%1 %2").arg(QChar(u'A' + k % 26)).arg(k % 1000), i % 100000 == 7 ? 0 : 10000 + i % 20000,
                         i % 50 == 0 ? 1 : 0});
    }
    if (e || (e = bel.commit())) {
        std::printf("weighings: %s\n", qPrintable(e.description));
        return false;
    }
    std::printf("filled %d weighings in %.1f s\n", Weighings, t.elapsed() / 1000.0);
    return true;
}

// The statement on the raw handle, stepped to rows rows; microseconds.
double rawMicros(db::Database& database, const ListQuery& q, int rows, int* found)
{
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = db::translateJetSql(q.statement()).toUtf8();
    if (sqlite3_prepare_v2(database.sqliteHandle(), sql.constData(), -1, &st, nullptr) != SQLITE_OK) {
        std::printf("raw prepare failed: %s\n", sqlite3_errmsg(database.sqliteHandle()));
        return -1;
    }
    for (int i = 0; i < q.params.size(); ++i) {
        const QVariant& v = q.params.at(i);
        if (v.typeId() == QMetaType::QString) {
            const QByteArray u = v.toString().toUtf8();
            sqlite3_bind_text(st, i + 1, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_int64(st, i + 1, v.toLongLong());
        }
    }
    int n = 0;
    while (n < rows && sqlite3_step(st) == SQLITE_ROW)
        ++n;
    sqlite3_finalize(st);
    *found = n;
    return t.nsecsElapsed() / 1000.0;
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

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    Installation::Result result;
    if (const db::Error e = Installation::createDatabases(dir.path(), &result)) {
        std::printf("installation failed: %s\n", qPrintable(e.description));
        return 0;
    }
    DatabaseFiles files;
    for (int i = 0; i < DbRoleCount; ++i)
        files.setPath(DbRole(i), dir.filePath(dbFileName(DbRole(i))));
    db::Database* sta = files.connection(DbRole::MasterData);
    db::Database* bel = files.connection(DbRole::Documents);
    if (!sta || !bel || !fill(*sta, *bel))
        return 0;

    struct Case
    {
        const char* table;
        const char* text;
        int database;
    };
    const Case cases[] = {
        {"KUN", "Meier", 2},      {"KUN", "Meier Bonn", 2}, {"KUN", "Meier 53", 2}, {"KUN", "150000", 2},
        {"KUN", "*", 2},          {"WIE", "8500000", 3},    {"WIE", "100038", 3},   {"WIE", "Meier 12", 3},
        {"WIE", "HX-B", 3},       {"WIE", "-", 3},          {"WIE", "*", 3},        {"WIEO", "O'Brien", 3},
        // Bracket patterns a user can type: each answers at once.
        {"KUN", "[]", 2},         {"KUN", "*[]*", 2},       {"KUN", "[", 2},        {"KUN", "[!]", 2},
        {"KUN", "[a-", 2},        {"KUN", "Mei[", 2},
    };
    const QString columns = QStringLiteral("Nr, Name1");
    // raw: the navigator's own statement on the bare handle; scan: the same
    // search without the trigram index (the plain like over every row).
    std::printf("\n%-5s %-12s %8s %12s %12s %8s %12s %9s\n", "list", "text", "rows", "navigator us", "raw us",
                "ratio", "scan us", "speed-up");
    for (const Case& c : cases) {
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
            raw += rawMicros(*database, r.query, model.pageSize(), &rawRows);
            ListQuery plain = r.query;
            if (const qsizetype at = plain.source.indexOf(QLatin1String(" and _rowid_ in")); at >= 0) {
                plain.source = plain.source.left(at) + plain.source.mid(plain.source.indexOf(QLatin1String("(?))"), at) + 4);
                plain.params.removeLast();
            }
            int scanRows = 0;
            scan += rawMicros(*database, plain, model.pageSize(), &scanRows);
        }
        std::printf("%-5s %-12s %8d %12.0f %12.0f %8.2f %12.0f %9.1f\n", c.table, c.text, rows, nav / Runs, raw / Runs,
                    raw > 0 ? nav / raw : 0.0, scan / Runs, nav > 0 ? scan / nav : 0.0);
    }
    files.closeAll();
    return 0;
}
