// Reading one weighing by its number on a PostgreSQL server: our database
// layer (dynaset and snapshot) against a raw libpq prepared statement on the
// same table. Prints figures and ratios; never passes or fails.
// Server: argv[1], else PONDRA_TEST_SERVER, else a throw-away cluster started
// with scripts/pg-test-cluster for the run.
#include "BenchCommon.h"
#include "Database.h"
#include "SchemaFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>
#include <libpq-fe.h>

using namespace pondra::db;

namespace {

// The table holds the numbers 8000001 to 8050000, and the lookups draw from just this range.
constexpr int kRows = 50000;
constexpr int kLookups = 3000;
constexpr int kFirst = 8000001;

// Takes the definition of WIE from the schema file, so the benchmark reads rows of the full column
// width. If the table isn't found, qFatal ends the program, so no return is needed after it.
TableDef weighings()
{
    QList<TableDef> tables;
    QList<QueryDef> queries;
    loadSchemaFile(QStringLiteral(PONDRA_SOURCE_DIR "/data/schema/PondraBel.tsv"), &tables, &queries);
    for (const TableDef& t : tables) {
        if (t.name.compare(QLatin1String("WIE"), Qt::CaseInsensitive) == 0)
            return t;
    }
    qFatal("WIE is not in data/schema/PondraBel.tsv");
}

// Runs SQL without parameters and reports whether it succeeded. Commands and queries end with
// different good states, so both are accepted.
bool runRaw(PGconn* c, const char* sql)
{
    PGresult* r = PQexec(c, sql);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    if (!ok)
        fprintf(stderr, "%s\n", PQresultErrorMessage(r));
    // Only now, because the error message belongs to the result and goes away with it.
    PQclear(r);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir clusterDir;
    QString server = argc > 1 ? QString::fromLocal8Bit(argv[1]) : qEnvironmentVariable("PONDRA_TEST_SERVER");
    // Remembered here because server is filled in below; the end of main needs to know whether
    // there is a cluster to stop.
    const bool ownCluster = server.isEmpty();
    if (ownCluster) {
        server = bench::startCluster(QStringLiteral(PONDRA_SOURCE_DIR), clusterDir.filePath("pg"));
        if (server.isEmpty())
            qFatal("pg-test-cluster did not start");
    }
    // The process id keeps runs on a shared server apart: process 4711 works in bench_4711.
    const QString schema = QStringLiteral("bench_%1").arg(QCoreApplication::applicationPid());
    const QString location = server + u'#' + schema;

    Error e;
    auto db = Database::create(location, QString(), &e);
    if (!db)
        qFatal("%s", qPrintable(e.description));
    if ((e = db->createTable(weighings())))
        qFatal("%s", qPrintable(e.description));

    // The rows go in on a raw connection: filling is not what is measured.
    QUrl url(server);
    // libpq gets the same server as separate fields. The path of the URL starts with a slash,
    // which mid(1) removes: /test becomes test.
    const QByteArray conninfo = QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
                                    .arg(url.host()).arg(url.port()).arg(url.userName(), url.path().mid(1))
                                    .toUtf8();
    PGconn* raw = PQconnectdb(conninfo.constData());
    if (PQstatus(raw) != CONNECTION_OK)
        qFatal("%s", PQerrorMessage(raw));
    // With the run's schema first in the search path, the raw statements below can say just wie.
    runRaw(raw, QStringLiteral("SET client_min_messages TO warning; SET search_path TO %1, pondra_jet").arg(schema).toUtf8().constData());
    // generate_series includes both ends, hence the - 1. Number 8000001 becomes plate BN-XY 801,
    // Kunde 1 and weight 1. ANALYZE gives the planner statistics before the first lookup is timed.
    const bool filled = runRaw(raw, QStringLiteral("INSERT INTO wie (nr, kennzeichen, name1, gewicht, w1wert, w2wert, w1datum) "
                               "SELECT g, 'BN-XY ' || (g % 9999)::text, 'Kunde ' || (g % 500)::text, g % 40000, 30000, 12000, "
                               "timestamp '2024-01-01' + (g % 365) * interval '1 day' "
                               "FROM generate_series(%1, %2) g; ANALYZE wie")
                   .arg(kFirst).arg(kFirst + kRows - 1).toUtf8().constData());
    if (!filled)
        qFatal("the weighings could not be written");

    // The fixed seed draws the same numbers in each run. bounded(kRows) gives 0 to 49999, so each
    // number drawn exists in the table.
    QList<int> numbers;
    QRandomGenerator random(42);
    for (int i = 0; i < kLookups; ++i)
        numbers << kFirst + int(random.bounded(kRows));

    // Adding up the weights makes both sides fetch a value from the row they read. The clock below
    // is shared too: each round restarts it, so rounds must run one after another.
    qint64 sum = 0;
    QElapsedTimer t;
    // Prepared before the first round, so parsing the statement isn't part of the raw time.
    PGresult* prep = PQprepare(raw, "byNr", "SELECT * FROM wie WHERE nr = $1", 1, nullptr);
    PQclear(prep);
    // Raw libpq: one prepared statement, one round trip per weighing.
    auto rawRound = [&](const QList<int>& round) {
        t.start();
        for (int nr : round) {
            const QByteArray v = QByteArray::number(nr);
            // libpq reads the parameter through this pointer, so v has to live until the call
            // returns. Parameter and result both travel as text.
            const char* values[] = {v.constData()};
            PGresult* r = PQexecPrepared(raw, "byNr", 1, values, nullptr, nullptr, 0);
            if (PQntuples(r) == 1)
                sum += QByteArray(PQgetvalue(r, 0, PQfnumber(r, "gewicht"))).toLongLong();
            PQclear(r);
        }
        return t.nsecsElapsed();
    };
    // Opens a new recordset for each weighing, as a caller of the layer would, and reads the same
    // column by name.
    auto layerRound = [&](const QList<int>& round, RecordsetType type) {
        t.start();
        for (int nr : round) {
            auto rs = db->openRecordset(QStringLiteral("select * from WIE where Nr = ?"), {nr}, type);
            sum += rs->value(QStringLiteral("Gewicht")).toLongLong();
        }
        return t.nsecsElapsed();
    };
    // Rounds taking turns, the fastest round of each counted: other load on
    // the machine shows in single rounds, not in the best ones.
    constexpr int kRounds = 10;
    // 3000 lookups in 10 rounds make 300 each. kLookups should stay a multiple of kRounds, or the
    // remainder is left out.
    const int perRound = kLookups / kRounds;
    qint64 rawNs = 0, dynasetNs = 0, snapshotNs = 0;
    for (int round = 0; round < kRounds; ++round) {
        const QList<int> part = numbers.mid(round * perRound, perRound);
        // The three get the same 300 numbers, one after the other, so their times differ by method
        // and not by rows.
        const qint64 a = rawRound(part), b = layerRound(part, RecordsetType::Dynaset),
                     c = layerRound(part, RecordsetType::Snapshot);
        // The first round sets the value, because the initial 0 would win each minimum.
        rawNs = round == 0 ? a : qMin(rawNs, a);
        dynasetNs = round == 0 ? b : qMin(dynasetNs, b);
        snapshotNs = round == 0 ? c : qMin(snapshotNs, c);
    }
    // Nanoseconds of a round to microseconds per weighing: 30 000 000 ns / 300 / 1000 = 100 us.
    auto perLookup = [&](qint64 ns) { return double(ns) / perRound / 1000.0; };

    printf("PostgreSQL: one weighing of %d read by its number, best of %d rounds of %d (checksum %lld)\n", kRows,
           kRounds, perRound, static_cast<long long>(sum));
    printf("  raw libpq prepared statement   %8.1f us\n", perLookup(rawNs));
    printf("  layer, dynaset                 %8.1f us   ratio %.2f\n", perLookup(dynasetNs),
           double(dynasetNs) / double(rawNs));
    printf("  layer, snapshot                %8.1f us   ratio %.2f\n", perLookup(snapshotNs),
           double(snapshotNs) / double(rawNs));

    // CASCADE takes the table along with the schema, so a server that outlives the run doesn't
    // keep the 50 000 rows.
    runRaw(raw, QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema).toUtf8().constData());
    PQfinish(raw);
    // Both connections are closed before the run's own cluster is stopped.
    db.reset();
    if (ownCluster)
        bench::stopCluster(QStringLiteral(PONDRA_SOURCE_DIR), clusterDir.filePath("pg"));
    return 0;
}
