// Weighings table of a realistic size: our database layer against the same
// statements on the raw sqlite3 handle. With a server (--server URI or
// PONDRA_BENCH_SERVER) the same rows go into a schema of their own there too,
// and the layer is measured against the same translated statements on a raw
// libpq connection. Prints figures; never passes or fails.
//   bench_weighings [--server URI] [N [PATH]]
#include "BenchCommon.h"
#include "BenchReads.h"
#include "BenchServer.h"
#include "Database.h"
#include "JetSql.h"
#include "SchemaFile.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <libpq-fe.h>
#include <sqlite3.h>

using namespace pondra::db;

namespace {

using bench::layerLookup;
using bench::layerRead;
using bench::peakMb;
using bench::rawLookupKept;
using bench::rawReadKept;

// Takes the type as a bare number and leaves size at 0 where no length is given. Each field made
// here has allowZeroLength set, so an empty text is not ruled out by the definition.
FieldDef fd(const QString& name, int type, int size = 0)
{
    FieldDef f;
    f.name = name;
    f.type = type;
    f.size = size;
    f.allowZeroLength = true;
    return f;
}

// The definition wieDefinition falls back on. Each entry reads name, {type, size}: {"Name1", {10,
// 50}} becomes fd("Name1", 10, 50). Names listed in kFillFields and kSaveFields must stay in this
// table, because the fill and the saves look their columns up by these names.
TableDef inlineWie()
{
    TableDef t;
    t.name = "WIE";
    const QList<QPair<QString, QPair<int, int>>> cols = {
        {"Nr", {4, 0}},         {"KunNr", {4, 0}},      {"Name1", {10, 50}},      {"Name2", {10, 50}},
        {"str", {10, 50}},      {"Land", {10, 5}},      {"Plz", {10, 10}},        {"Ort", {10, 50}},
        {"KENNZEICHEN", {10, 20}}, {"leergewicht", {4, 0}}, {"sorteid", {4, 0}}, {"Sorte", {10, 50}},
        {"snr", {4, 0}},        {"spediteur", {10, 50}}, {"bnr", {4, 0}},         {"baustelle", {10, 50}},
        {"anr", {4, 0}},        {"auftraggeber", {12, 0}}, {"Gewicht", {4, 0}},   {"w1datum", {8, 0}},
        {"w1zeit", {8, 0}},     {"w1wert", {4, 0}},     {"w1alibi", {10, 20}},    {"w1hand", {1, 0}},
        {"w2datum", {8, 0}},    {"w2zeit", {8, 0}},     {"w2wert", {4, 0}},       {"w2alibi", {10, 20}},
        {"w2hand", {1, 0}},     {"wart", {10, 20}},     {"notizen", {12, 0}},     {"extra", {10, 50}},
        {"storniert", {1, 0}},  {"absnr", {10, 20}},    {"absbez", {10, 100}},    {"RekNr", {4, 0}},
        {"ChangeDate", {8, 0}}, {"ChangeTime", {8, 0}}, {"ChangeUser", {10, 30}}};
    for (const auto& c : cols)
        t.fields << fd(c.first, c.second.first, c.second.second);
    // Both ways of saving look up max(Nr) and the reads select by Nr, so the key on Nr is part of
    // what is measured.
    IndexDef pk;
    pk.name = "PrimaryKey";
    pk.fields = {"Nr"};
    pk.primary = true;
    t.indexes << pk;
    return t;
}

// Looks for WIE in the schema file, ignoring case, and returns the first match. A file that is
// absent, fails to load or holds no such table leads to the inline definition. Either way *source
// is set, and main prints it, so a run's figures can be matched to the table they were taken on.
TableDef wieDefinition(QString* source)
{
    const QString path = QStringLiteral(PONDRA_SOURCE_DIR) + QStringLiteral("/data/schema/PondraBel.tsv");
    QList<TableDef> tables;
    QList<QueryDef> queries;
    if (QFile::exists(path) && loadSchemaFile(path, &tables, &queries).ok()) {
        for (const TableDef& t : tables) {
            if (t.name.compare(QLatin1String("WIE"), Qt::CaseInsensitive) == 0) {
                *source = path;
                return t;
            }
        }
    }
    *source = QStringLiteral("inline definition");
    return inlineWie();
}

// Twelve names; saveValue relies on that count with its k % 12, while fillRow asks for the size.
// Only the first contains "meier", so kSearch finds about one filled row in twelve, some 83,000 of
// a million, far more than the 100 rows read.
const QStringList kNames = {"Meier Bau GmbH", "Müller Transporte", "Schmidt & Söhne", "Krüger Kies KG",
                            "Hoffmann Recycling", "Becker Erdbau", "Wagner Logistik", "Schäfer Entsorgung",
                            "Koch Tiefbau", "Richter Beton", "Klein Containerdienst", "Wolf Agrar"};
// A material's place plus one is its sorteid: "Kies 0/16" is 1, "Mutterboden" is 10. saveValue
// counts on ten entries.
const QStringList kMaterials = {"Kies 0/16", "Sand 0/2", "Schotter 16/32", "Bauschutt", "Erdaushub",
                                "Grünschnitt", "Altholz A2", "Beton gebrochen", "Asphalt", "Mutterboden"};
const QStringList kTowns = {"BN", "K", "SU", "AW", "NR", "EU", "D", "AC"};

// Gives plates such as "BN-AB 1234"; the number runs from 1 to 9998, as the upper bound is
// excluded. Each call takes four draws from the shared generator, so another draw here would
// change all values that follow in the fill.
QString plate(QRandomGenerator& r)
{
    const QString letters = QStringLiteral("ABCDEFGHKLMNPRSTUVWXYZ");
    return QStringLiteral("%1-%2%3 %4")
        .arg(kTowns.at(r.bounded(int(kTowns.size()))))
        .arg(letters.at(r.bounded(int(letters.size()))))
        .arg(letters.at(r.bounded(int(letters.size()))))
        .arg(r.bounded(1, 9999));
}

void bindText(sqlite3_stmt* st, int i, const QString& s)
{
    const QByteArray u = s.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once. Without the copy the statement would
    // point into u, which is gone when this function returns, before the statement is stepped.
    sqlite3_bind_text(st, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
}

// SQLite numbers parameters from 1 and fieldIndex counts from 0, hence the added one. The result
// fits only an insert with one marker per table column in table order, as fill prepares it.
int columnIndex(const TableDef& t, const char* name)
{
    return t.fieldIndex(QLatin1String(name)) + 1;
}

// The columns a filled weighing has, in the order fillRow gives them.
const char* kFillFields[] = {"Nr",      "KunNr",   "Name1",   "Ort",     "KENNZEICHEN", "sorteid", "Sorte",
                             "Gewicht", "w1datum", "w1zeit",  "w1wert",  "w1alibi",     "w2datum", "w2zeit",
                             "w2wert",  "w2alibi", "wart",    "storniert", "ChangeDate", "ChangeUser"};

// Weighing i; the same generator gives the same rows on every backend.
QVariantList fillRow(QRandomGenerator& r, const QDate& start, int i)
{
    // The order of the draws is part of the data: moving, adding or dropping one gives different
    // rows for the same seed.
    const int k = r.bounded(int(kNames.size()));
    const int m = r.bounded(int(kMaterials.size()));
    // Adds 0 to 729 days to a start two years back, so no weighing lies in the future.
    const QDate d = start.addDays(r.bounded(730));
    const int tare = r.bounded(8000, 16000);
    // Gross is never below tare, so the net weight gross - tare is 0 to 25999 and never negative.
    // With tare at most 15999, gross stays at or below 41998.
    const int gross = tare + r.bounded(0, 26000);
    // Numbers run on without gaps from 8000001, which lets main pick an existing row by adding a
    // random offset below n. The values appended from here on must keep the order and count of
    // kFillFields, since they are matched to columns by position alone.
    QVariantList row{8000001 + i, 100001 + k, kNames.at(k), QStringLiteral("Bonn")};
    row << plate(r) << m + 1 << kMaterials.at(m) << gross - tare << d;
    // Hours 7 to 16, so the first weighing is at 16:59 at the latest and comes before the second,
    // fixed at 17:30 the same day. Drawing the hour in its own statement also settles that it is
    // drawn before the minute.
    const int hour = 7 + r.bounded(10);
    // The w1alibi numbers are even and the w2alibi numbers odd, so none repeats within the fill:
    // row 0 gets 100000 and 100001, row 1 gets 100002 and 100003.
    row << QTime(hour, r.bounded(60)) << gross << QString::number(100000 + 2 * i) << d << QTime(17, 30)
        << tare << QString::number(100001 + 2 * i) << QStringLiteral("Eingang") << 0 << d
        << QStringLiteral("bench");
    return row;
}

// Picks the storage form by the variant's type. Bool goes with int, since as text it would be
// stored as "false" rather than 0. Dates become yyyy-MM-dd and times HH:mm:ss, forms whose text
// order is also their order in time. Other types are bound as their text.
void bindValue(sqlite3_stmt* st, int i, const QVariant& v)
{
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Bool)
        sqlite3_bind_int(st, i, v.toInt());
    else if (v.typeId() == QMetaType::QDate)
        bindText(st, i, v.toDate().toString(Qt::ISODate));
    else if (v.typeId() == QMetaType::QTime)
        bindText(st, i, v.toTime().toString(QStringLiteral("HH:mm:ss")));
    else
        bindText(st, i, v.toString());
}

// Fills rows with one transaction and one prepared insert of all columns.
void fill(sqlite3* h, const TableDef& t, int n)
{
    // The insert names no columns, so it needs exactly one marker for each column of the table,
    // including those the fill leaves empty.
    QStringList marks(t.fields.size(), QStringLiteral("?"));
    const QString sql = QStringLiteral("INSERT INTO WIE VALUES (%1)").arg(marks.join(u','));
    // Without the enclosing transaction each insert would commit by itself, and filling a million
    // rows would take far longer.
    sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, sql.toUtf8().constData(), -1, &st, nullptr);
    // Seed and start date must match those in fillServer, or the two backends would be timed on
    // different rows.
    QRandomGenerator r(42);
    const QDate start = QDate::currentDate().addYears(-2);
    for (int i = 0; i < n; ++i) {
        // A stepped statement takes new bindings only after a reset. The reset keeps the old
        // values, so they are cleared as well; columns that kFillFields does not name then stay
        // NULL.
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        const QVariantList row = fillRow(r, start, i);
        for (int c = 0; c < row.size(); ++c)
            bindValue(st, columnIndex(t, kFillFields[c]), row.at(c));
        sqlite3_step(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
}

// The same rows on the server: one transaction, multi-row inserts.
bool fillServer(bench::RawServer& server, int n)
{
    // Column names in fillRow's order, so that each row can be handed to the writer as it comes.
    QStringList columns;
    for (const char* f : kFillFields)
        columns << QLatin1String(f);
    if (!server.exec(QStringLiteral("BEGIN")))
        return false;
    bench::RowWriter writer(server, QStringLiteral("WIE"), columns);
    QRandomGenerator r(42);
    const QDate start = QDate::currentDate().addYears(-2);
    bool ok = true;
    // Stops at the first row the writer refuses; ok then also skips the commit below.
    for (int i = 0; i < n && ok; ++i)
        ok = writer.add(fillRow(r, start, i));
    // finish comes before COMMIT so that rows the writer still holds go into the same transaction.
    ok = ok && writer.finish() && server.exec(QStringLiteral("COMMIT"));
    // Brings the planner's statistics up to date after the bulk load. Otherwise the first timed
    // statements could be planned as if the table were still empty.
    return ok && server.exec(QStringLiteral("ANALYZE wie"));
}

// The position in this list is the case number in saveValue: 0 is KunNr, 20 is ChangeUser.
// Inserting or moving a name means renumbering the cases there.
const char* kSaveFields[] = {"KunNr", "Name1", "Ort", "KENNZEICHEN", "sorteid", "Sorte", "Gewicht", "w1datum",
                             "w1zeit", "w1wert", "w1alibi", "w1hand", "w2datum", "w2zeit", "w2wert", "w2alibi",
                             "wart", "storniert", "ChangeDate", "ChangeTime", "ChangeUser"};

// Value of field kSaveFields[i] for save number k. With k = 13 the customer is 100002 "Müller
// Transporte" and the material 4 "Bauschutt", so number and name agree just as in the filled rows.
// The weights are fixed: 26000 - 14000 = 12000. The default serves ChangeUser, the last field.
QVariant saveValue(int i, int k)
{
    switch (i) {
    case 0: return 100001 + k % 12;
    case 1: return kNames.at(k % 12);
    case 2: return QStringLiteral("Bonn");
    case 3: return QStringLiteral("BN-AB %1").arg(k);
    case 4: return 1 + k % 10;
    case 5: return kMaterials.at(k % 10);
    case 6: return 12000;
    case 7: case 12: case 18: return QDate::currentDate();
    case 8: case 13: case 19: return QTime(10, 15, 30);
    case 9: return 26000;
    case 10: case 15: return QString::number(900000 + k);
    case 11: return false;
    case 14: return 14000;
    case 16: return QStringLiteral("Eingang");
    case 17: return 0;
    default: return QStringLiteral("bench");
    }
}

// One save through the layer, including the look-up of the next number. main lets it take turns
// with rawSave on the same table, each asking for the maximum anew: after a fill of a million rows
// the first layer save gets 9000001 and the raw save after it 9000002.
double layerSave(Database& db, int k)
{
    QElapsedTimer t;
    t.start();
    auto max = db.openRecordset("select max(Nr) from WIE", RecordsetType::Snapshot);
    const int next = max->value(0).toInt() + 1;
    // No weighing has number 0, so this recordset opens empty and serves only to add the new row;
    // no existing rows are fetched for it.
    auto rs = db.openRecordset("select * from WIE where Nr = 0", RecordsetType::Dynaset);
    rs->addNew();
    rs->setValue("Nr", next);
    for (int i = 0; i < int(std::size(kSaveFields)); ++i)
        rs->setValue(QLatin1String(kSaveFields[i]), saveValue(i, k));
    // A failed save is reported, but its time still counts in the mean.
    if (Error e = rs->update())
        fprintf(stderr, "save failed: %s\n", qPrintable(e.description));
    return t.nsecsElapsed() / 1e6;
}

// Written in the Jet dialect, with * as the wildcard. The layer gets it as it stands, the raw
// sides get a translation. A pattern that begins with a wildcard leaves an index no prefix to
// search by, so names and plates have to be compared row by row.
const char* kSearch = "select Nr, Name1, KENNZEICHEN from WIE where Name1 like '*meier*' or KENNZEICHEN like "
                      "'*meier*' order by -Nr";

// Nr and the saved fields, as the raw insert lists them.
QString saveColumns()
{
    // Nr stands first, which shifts the saved fields by one against kSaveFields; both raw inserts
    // depend on this.
    QStringList cols{"Nr"};
    for (const char* f : kSaveFields)
        cols << QLatin1String(f);
    return cols.join(u',');
}

// Takes the same steps as layerSave on the bare handle. Both statements are prepared and finalized
// on each call, so that cost is part of the time.
double rawSave(sqlite3* h, int k)
{
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, "SELECT max(Nr) FROM WIE", -1, &st, nullptr);
    sqlite3_step(st);
    // Must be read before the finalize, which ends the row's life. On an empty table max(Nr) is
    // NULL, read as 0, and the first number is 1.
    const int next = sqlite3_column_int(st, 0) + 1;
    sqlite3_finalize(st);
    QStringList marks(int(std::size(kSaveFields)) + 1, QStringLiteral("?"));
    sqlite3_prepare_v2(h, QStringLiteral("INSERT INTO WIE (%1) VALUES (%2)").arg(saveColumns(), marks.join(u',')).toUtf8().constData(),
                       -1, &st, nullptr);
    sqlite3_bind_int(st, 1, next);
    // Parameter 1 is Nr, so field i goes to i + 2: KunNr, field 0, is parameter 2, and ChangeUser,
    // field 20, is parameter 22.
    for (int i = 0; i < int(std::size(kSaveFields)); ++i)
        bindValue(st, i + 2, saveValue(i, k));
    // No transaction is open here, so this step also commits, and the commit's cost is in the
    // time.
    sqlite3_step(st);
    sqlite3_finalize(st);
    return t.nsecsElapsed() / 1e6;
}

// The server's side of the raw figures: the layer's statements translated for
// the server, run on a plain libpq connection with bound parameters.
struct ServerStatements
{
    // Translated once, when the object is made, so the raw server figures contain no translation.
    // read is used twice: sent as a statement by rawRead, and prepared under the name byNr by
    // setUpServer.
    QByteArray max, insert, read, search;

    ServerStatements()
    {
        auto pg = [](const QString& jet) { return translateJetSql(jet, SqlDialect::PostgreSql).toUtf8(); };
        QStringList marks(int(std::size(kSaveFields)) + 1, QStringLiteral("?"));
        max = pg(QStringLiteral("SELECT max(Nr) FROM WIE"));
        insert = pg(QStringLiteral("INSERT INTO WIE (%1) VALUES (%2)").arg(saveColumns(), marks.join(u',')));
        read = pg(QStringLiteral("SELECT * FROM WIE WHERE Nr = ?"));
        search = pg(QLatin1String(kSearch));
    }
};

void reportServerError(const bench::Result& r, const char* what)
{
    // One counter for the whole run, whatever the statement: after three failures the rest stay
    // silent, so a loop of a thousand reads does not flood the output.
    static int shown = 0;
    if (!r.ok() && shown++ < 3)
        fprintf(stderr, "server %s: %s\n", what, qPrintable(r.error()));
}

double rawSave(const bench::RawServer& server, const ServerStatements& sql, int k)
{
    QElapsedTimer t;
    t.start();
    int next = 0;
    {
        bench::Result max(server.run(sql.max, {}));
        reportServerError(max, "max");
        next = max.value(0, 0).toInt() + 1;
    }
    // Nr first and then the 21 saved fields, matching the column order of saveColumns; libpq gets
    // them as text.
    QList<QByteArray> params{QByteArray::number(next)};
    for (int i = 0; i < int(std::size(kSaveFields)); ++i)
        params << bench::paramText(saveValue(i, k));
    bench::Result r(server.run(sql.insert, params));
    reportServerError(r, "insert");
    return t.nsecsElapsed() / 1e6;
}

double rawRead(const bench::RawServer& server, const ServerStatements& sql, int nr)
{
    QElapsedTimer t;
    t.start();
    bench::Result r(server.run(sql.read, {QByteArray::number(nr)}));
    reportServerError(r, "read");
    r.touch(1);
    return t.nsecsElapsed() / 1e6;
}

// Needs the statement byNr, which setUpServer prepares on this same connection; a prepared
// statement in PostgreSQL belongs to its session.
double rawReadKept(const bench::RawServer& server, int nr)
{
    QElapsedTimer t;
    t.start();
    bench::Result r(server.runPrepared("byNr", {QByteArray::number(nr)}));
    reportServerError(r, "read");
    r.touch(1);
    return t.nsecsElapsed() / 1e6;
}

// libpq reads a statement's whole result; the first 100 rows are used.
double rawSearch(const bench::RawServer& server, const ServerStatements& sql)
{
    QElapsedTimer t;
    t.start();
    bench::Result r(server.run(sql.search, {}));
    reportServerError(r, "search");
    r.touch(100);
    return t.nsecsElapsed() / 1e6;
}

double rawRead(sqlite3* h, int nr)
{
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, "SELECT * FROM WIE WHERE Nr = ?", -1, &st, nullptr);
    // The time this returns is dropped. The timer started above counts instead, as it also covers
    // preparing and finalizing.
    rawReadKept(st, nr);
    sqlite3_finalize(st);
    return t.nsecsElapsed() / 1e6;
}

// Includes whatever the layer spends on turning kSearch into SQL, whereas rawSearch is handed the
// finished statement. Reading ends after 100 rows or at the end of the list; value(1) is Name1.
double layerSearch(Database& db)
{
    QElapsedTimer t;
    t.start();
    auto rs = db.openRecordset(QLatin1String(kSearch), RecordsetType::Snapshot);
    for (int i = 0; i < 100 && !rs->eof(); ++i, rs->moveNext())
        rs->value(1);
    return t.nsecsElapsed() / 1e6;
}

double rawSearch(sqlite3* h, const QByteArray& sql)
{
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, sql.constData(), -1, &st, nullptr);
    for (int i = 0; i < 100 && sqlite3_step(st) == SQLITE_ROW; ++i)
        sqlite3_column_text(st, 1);
    sqlite3_finalize(st);
    return t.nsecsElapsed() / 1e6;
}

// The office rolls back while the navigator's weighing list is open at its
// third page: what the rollback costs, in time and memory, and what reading
// the list on costs afterwards.
void rollbackWithListOpen(Database& db)
{
    // The two pages taken here leave the list at row 200, so the page read after the rollback is
    // the third.
    auto list = db.openRecordset("select * from WIE order by Nr", RecordsetType::Snapshot);
    list->takeRows(100);
    list->takeRows(100);
    // A peak never falls, so the two figures differ only if the rollback pushes memory above all
    // that the run has needed before.
    const double before = peakMb();
    QElapsedTimer t;
    t.start();
    db.beginTransaction();
    // Matches no row, so the table stays as it was, yet the transaction has a writing statement to
    // roll back.
    db.execute("delete from WIE where Nr = 0");
    if (Error e = db.rollback())
        fprintf(stderr, "rollback failed: %s\n", qPrintable(e.description));
    const double rollback = t.nsecsElapsed() / 1e6;
    const double after = peakMb();
    t.restart();
    const auto page = list->takeRows(100);
    const double next = t.nsecsElapsed() / 1e6;
    printf("(d) rollback, weighing list open at row 200   %9.3f ms   peak memory %.0f -> %.0f MB\n", rollback,
           before, after);
    // With at least 300 filled rows the first Nr should read 8000201, which shows that the list
    // went on at the right place. -1 means the page came back empty.
    printf("    its next page of 100 rows (first Nr %d)    %9.3f ms\n",
           page->size() > 0 ? page->row(0).at(0).toInt() : -1, next);
}

void report(const char* what, double layer, double raw)
{
    printf("%-44s layer %9.3f ms   raw %9.3f ms   ratio %6.2f\n", what, layer, raw, raw > 0 ? layer / raw : 0.0);
}

// Mean milliseconds of one backend's figures.
struct Figures
{
    // main first uses these as running sums. byName and lookup are filled for SQLite only, and
    // kept only on the raw side, since the layer has no such reading.
    double save = 0, read = 0, kept = 0, search = 0, byName = 0, lookup = 0;
};

// db and raw are two connections to the same schema. Whoever ends the run closes db first and then
// drops the schema through raw.
struct Server
{
    QString schema;
    std::unique_ptr<Database> db;
    bench::RawServer raw;
    ServerStatements sql;
    Figures layer, rawFigures;
};

// The weighings table in a schema of this run on the server, with the same rows.
bool setUpServer(const QString& uri, const TableDef& wie, int n, Server* s)
{
    // Returns false at the first step that fails and leaves the clean-up to main, which drops the
    // schema. The table must exist before the fill, and also before byNr is prepared, since
    // PostgreSQL checks a statement's tables when preparing it.
    s->schema = bench::runSchema(QStringLiteral("pondrabel"));
    QString error;
    if (!s->raw.connect(uri, s->schema, &error)) {
        fprintf(stderr, "server %s: %s\n", qPrintable(bench::shownServer(uri)), qPrintable(error));
        return false;
    }
    Error e;
    s->db = Database::create(uri + u'#' + s->schema, QString(), &e);
    // The assignment inside the condition leaves in e the error of whichever step failed, creating
    // the database or creating the table, so one message serves both.
    if (!s->db || (e = s->db->createTable(wie))) {
        fprintf(stderr, "server %s: %s\n", qPrintable(bench::shownServer(uri)), qPrintable(e.description));
        return false;
    }
    QElapsedTimer t;
    t.start();
    if (!fillServer(s->raw, n) || !s->raw.prepare("byNr", s->sql.read))
        return false;
    printf("server: filled %d weighings in %.1f s (one transaction, multi-row inserts) into schema %s on %s\n", n,
           t.elapsed() / 1000.0, qPrintable(s->schema), qPrintable(bench::shownServer(uri)));
    printf("server: %s\n", qPrintable(s->raw.durability()));
    return true;
}

using bench::ratio;

// Expects means, not sums: main divides the figures before calling it.
void reportServer(const Server& s, const Figures& liteLayer, const Figures& liteRaw)
{
    printf("\nPostgreSQL (same rows, timed in the same loops; raw = the translated statement on libpq):\n");
    report("(a) save one weighing (max+1, addNew, 21 fields)", s.layer.save, s.rawFigures.save);
    report("(b) read one weighing by number", s.layer.read, s.rawFigures.read);
    report("    ... against a statement prepared once", s.layer.read, s.rawFigures.kept);
    report("(c) substring search, first 100 rows", s.layer.search, s.rawFigures.search);
    printf("    translated: %s\n", s.sql.search.constData());
    printf("\n%-30s %12s %12s %12s %12s\n", "ratios of this run", "SQLite", "PostgreSQL", "PG/SQLite", "PG/SQLite");
    printf("%-30s %12s %12s %12s %12s\n", "", "layer/raw", "layer/raw", "layer", "raw");
    // Arguments are SQLite layer, SQLite raw, server layer, server raw. With 0.2, 0.1, 0.6 and 0.4
    // ms the line shows 2.00 and 1.50 for layer against raw, then 3.00 and 4.00 for the server
    // against SQLite.
    auto line = [](const char* what, double ll, double lr, double pl, double pr) {
        printf("%-30s %12.2f %12.2f %12.2f %12.2f\n", what, ratio(ll, lr), ratio(pl, pr), ratio(pl, ll), ratio(pr, lr));
    };
    line("(a) save one weighing", liteLayer.save, liteRaw.save, s.layer.save, s.rawFigures.save);
    line("(b) read one by number", liteLayer.read, liteRaw.read, s.layer.read, s.rawFigures.read);
    line("    raw prepared once", liteLayer.read, liteRaw.kept, s.layer.read, s.rawFigures.kept);
    line("(c) substring search", liteLayer.search, liteRaw.search, s.layer.search, s.rawFigures.search);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bench::Arguments args = bench::parseArguments(argc, argv);
    const int n = args.positional.size() > 0 ? args.positional.at(0).toInt() : 1000000;
    // Declared before db, so it is destroyed after it: the database is closed before its directory
    // is removed.
    QTemporaryDir dir;
    const QString path = args.positional.size() > 1 ? args.positional.at(1) : dir.filePath(QStringLiteral("PondraBel.db"));
    // A file already at PATH is deleted, so never name a database that is still needed.
    QFile::remove(path);
    Error e;
    auto db = Database::create(path, QString(), &e);
    if (!db) {
        fprintf(stderr, "%s\n", qPrintable(e.description));
        return 1;
    }
    QString source;
    TableDef wie = wieDefinition(&source);
    // Indexes the weighing list and the evaluations use.
    for (const char* f : {"KunNr", "sorteid", "w2datum"}) {
        if (wie.fieldIndex(QLatin1String(f)) < 0)
            continue;
        IndexDef ix;
        ix.name = QLatin1String(f);
        ix.fields = {QLatin1String(f)};
        // Only an index on exactly this one field counts as present; one that merely begins with
        // it does not keep the new one from being added.
        bool have = false;
        for (const IndexDef& x : wie.indexes)
            have = have || x.fields == ix.fields;
        if (!have)
            wie.indexes << ix;
    }
    if (Error ce = db->createTable(wie)) {
        fprintf(stderr, "create WIE: %s\n", qPrintable(ce.description));
        return 1;
    }
    printf("WIE from %s: %d columns, %d indexes\n", qPrintable(source), int(wie.fields.size()), int(wie.indexes.size()));
    // The raw side works on the layer's own connection, so both share one page cache and the same
    // settings, and each sees the other's saved rows at once.
    sqlite3* h = db->sqliteHandle();
    QElapsedTimer t;
    t.start();
    fill(h, wie, n);
    printf("filled %d weighings in %.1f s (one transaction, prepared insert)\n", n, t.elapsed() / 1000.0);
    fflush(stdout);

    std::unique_ptr<Server> server;
    if (!args.server.isEmpty()) {
        server = std::make_unique<Server>();
        // A server that cannot be set up costs only its own figures: the pointer goes back to
        // null, which the loops below test, and the SQLite part runs on.
        if (!setUpServer(args.server, wie, n, server.get())) {
            printf("server: not measured (see the message above)\n");
            server->db.reset();
            server->raw.dropSchema(server->schema);
            server.reset();
        }
        fflush(stdout);
    }

    Figures liteLayer, liteRaw;
    // PONDRA_BENCH_SAVES: more saves, for a profiler to see them.
    const int saves = qEnvironmentVariableIsSet("PONDRA_BENCH_SAVES") ? qEnvironmentVariableIntValue("PONDRA_BENCH_SAVES") : 200;
    for (int i = 0; i < saves; ++i) {
        liteLayer.save += layerSave(*db, i);
        liteRaw.save += rawSave(h, i);
        if (server) {
            server->layer.save += layerSave(*server->db, i);
            server->rawFigures.save += rawSave(server->raw, server->sql, i);
        }
    }
    report("(a) save one weighing (max+1, addNew, 21 fields)", liteLayer.save / saves, liteRaw.save / saves);

    // A fixed seed, so runs with the same n and the same number of reads ask for the same rows.
    QRandomGenerator rnd(7);
    // PONDRA_BENCH_READS: more reads, for a profiler to see them.
    const int reads = qEnvironmentVariableIsSet("PONDRA_BENCH_READS") ? qEnvironmentVariableIntValue("PONDRA_BENCH_READS") : 1000;
    sqlite3_stmt* keptStatement = nullptr;
    sqlite3_prepare_v3(h, "SELECT * FROM WIE WHERE Nr = ?", -1, SQLITE_PREPARE_PERSISTENT, &keptStatement, nullptr);
    for (int i = 0; i < reads; ++i) {
        // The first read of a row finds its pages cold: who goes first takes
        // turns, and the statement prepared once (always last) is not timed
        // on warm pages against a layer that found them cold.
        const int nr = 8000001 + rnd.bounded(qMax(1, n));
        // Its time is thrown away; it brings the row's pages into the cache before either side is
        // timed. The server gets no such read, there only the taking of turns evens things out.
        rawReadKept(keptStatement, nr);
        if (i % 2) {
            liteLayer.read += layerRead(*db, nr);
            liteRaw.read += rawRead(h, nr);
        } else {
            liteRaw.read += rawRead(h, nr);
            liteLayer.read += layerRead(*db, nr);
        }
        liteRaw.kept += rawReadKept(keptStatement, nr);
        if (!server)
            continue;
        if (i % 2) {
            server->layer.read += layerRead(*server->db, nr);
            server->rawFigures.read += rawRead(server->raw, server->sql, nr);
        } else {
            server->rawFigures.read += rawRead(server->raw, server->sql, nr);
            server->layer.read += layerRead(*server->db, nr);
        }
        server->rawFigures.kept += rawReadKept(server->raw, nr);
    }
    report("(b) read one weighing by number", liteLayer.read / reads, liteRaw.read / reads);
    report("    ... against a statement prepared once", liteLayer.read / reads, liteRaw.kept / reads);

    // The same, every field by name; and a small look-up of two fields, each
    // against its raw statement prepared once.
    QStringList names;
    for (const FieldDef& f : wie.fields)
        names << f.name;
    sqlite3_stmt* lookupStatement = nullptr;
    sqlite3_prepare_v3(h, bench::LookupStatement, -1, SQLITE_PREPARE_PERSISTENT, &lookupStatement, nullptr);
    // Kept apart from liteRaw.kept, which belongs to the first loop's rows; (b2) thus compares
    // both sides on the same numbers.
    double keptAgain = 0;
    for (int i = 0; i < reads; ++i) {
        const int nr = 8000001 + rnd.bounded(qMax(1, n));
        rawReadKept(keptStatement, nr); // the row's pages warm for all that follow
        keptAgain += rawReadKept(keptStatement, nr);
        liteLayer.byName += layerRead(*db, nr, names);
        liteRaw.lookup += rawLookupKept(lookupStatement, nr);
        liteLayer.lookup += layerLookup(*db, nr);
    }
    // Both statements must be finalized before db goes, as SQLite cannot fully close a connection
    // that still has prepared statements.
    sqlite3_finalize(lookupStatement);
    sqlite3_finalize(keptStatement);
    report("(b2) read one weighing by number, by names", liteLayer.byName / reads, keptAgain / reads);
    report("(b3) small look-up (2 fields), prepared once", liteLayer.lookup / reads, liteRaw.lookup / reads);

    // Translated once, outside the timed loop.
    const QByteArray translated = translateJetSql(QLatin1String(kSearch)).toUtf8();
    const int searches = 5;
    for (int i = 0; i < searches; ++i) {
        liteLayer.search += layerSearch(*db);
        liteRaw.search += rawSearch(h, translated);
        if (server) {
            server->layer.search += layerSearch(*server->db);
            server->rawFigures.search += rawSearch(server->raw, server->sql);
        }
    }
    report("(c) substring search, first 100 rows", liteLayer.search / searches, liteRaw.search / searches);
    printf("    translated: %s\n", translated.constData());
    rollbackWithListOpen(*db);

    if (server) {
        // Turns the sums into means. The SQLite reports above divide for themselves, so this must
        // stay after them or they would divide twice. byName and lookup remain sums, as
        // reportServer does not use them.
        for (Figures* f : {&liteLayer, &liteRaw, &server->layer, &server->rawFigures}) {
            f->save /= saves;
            f->read /= reads;
            f->kept /= reads;
            f->search /= searches;
        }
        reportServer(*server, liteLayer, liteRaw);
        server->db.reset();
        server->raw.dropSchema(server->schema);
    }
    return 0;
}
