// Weighings table of a realistic size: our database layer against the same
// statements on the raw sqlite3 handle. Prints figures; never passes or fails.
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
#include <sqlite3.h>

using namespace pondra::db;

namespace {

FieldDef fd(const QString& name, int type, int size = 0)
{
    FieldDef f;
    f.name = name;
    f.type = type;
    f.size = size;
    f.allowZeroLength = true;
    return f;
}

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
    IndexDef pk;
    pk.name = "PrimaryKey";
    pk.fields = {"Nr"};
    pk.primary = true;
    t.indexes << pk;
    return t;
}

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

const QStringList kNames = {"Meier Bau GmbH", "Müller Transporte", "Schmidt & Söhne", "Krüger Kies KG",
                            "Hoffmann Recycling", "Becker Erdbau", "Wagner Logistik", "Schäfer Entsorgung",
                            "Koch Tiefbau", "Richter Beton", "Klein Containerdienst", "Wolf Agrar"};
const QStringList kMaterials = {"Kies 0/16", "Sand 0/2", "Schotter 16/32", "Bauschutt", "Erdaushub",
                                "Grünschnitt", "Altholz A2", "Beton gebrochen", "Asphalt", "Mutterboden"};
const QStringList kTowns = {"BN", "K", "SU", "AW", "NR", "EU", "D", "AC"};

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
    sqlite3_bind_text(st, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
}

int columnIndex(const TableDef& t, const char* name)
{
    return t.fieldIndex(QLatin1String(name)) + 1;
}

// Fills rows with one transaction and one prepared insert of all columns.
void fill(sqlite3* h, const TableDef& t, int n)
{
    QStringList marks(t.fields.size(), QStringLiteral("?"));
    const QString sql = QStringLiteral("INSERT INTO WIE VALUES (%1)").arg(marks.join(u','));
    sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, sql.toUtf8().constData(), -1, &st, nullptr);
    QRandomGenerator r(42);
    const QDate start = QDate::currentDate().addYears(-2);
    for (int i = 0; i < n; ++i) {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        const int k = r.bounded(int(kNames.size()));
        const int m = r.bounded(int(kMaterials.size()));
        const QDate d = start.addDays(r.bounded(730));
        const int tare = r.bounded(8000, 16000);
        const int gross = tare + r.bounded(0, 26000);
        sqlite3_bind_int(st, columnIndex(t, "Nr"), 8000001 + i);
        sqlite3_bind_int(st, columnIndex(t, "KunNr"), 100001 + k);
        bindText(st, columnIndex(t, "Name1"), kNames.at(k));
        bindText(st, columnIndex(t, "Ort"), QStringLiteral("Bonn"));
        bindText(st, columnIndex(t, "KENNZEICHEN"), plate(r));
        sqlite3_bind_int(st, columnIndex(t, "sorteid"), m + 1);
        bindText(st, columnIndex(t, "Sorte"), kMaterials.at(m));
        sqlite3_bind_int(st, columnIndex(t, "Gewicht"), gross - tare);
        bindText(st, columnIndex(t, "w1datum"), d.toString(Qt::ISODate));
        bindText(st, columnIndex(t, "w1zeit"), QStringLiteral("%1:%2:00").arg(7 + r.bounded(10), 2, 10, QChar(u'0')).arg(r.bounded(60), 2, 10, QChar(u'0')));
        sqlite3_bind_int(st, columnIndex(t, "w1wert"), gross);
        bindText(st, columnIndex(t, "w1alibi"), QString::number(100000 + 2 * i));
        bindText(st, columnIndex(t, "w2datum"), d.toString(Qt::ISODate));
        bindText(st, columnIndex(t, "w2zeit"), QStringLiteral("17:30:00"));
        sqlite3_bind_int(st, columnIndex(t, "w2wert"), tare);
        bindText(st, columnIndex(t, "w2alibi"), QString::number(100001 + 2 * i));
        bindText(st, columnIndex(t, "wart"), QStringLiteral("Eingang"));
        sqlite3_bind_int(st, columnIndex(t, "storniert"), 0);
        bindText(st, columnIndex(t, "ChangeDate"), d.toString(Qt::ISODate));
        bindText(st, columnIndex(t, "ChangeUser"), QStringLiteral("bench"));
        sqlite3_step(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
}

const char* kSaveFields[] = {"KunNr", "Name1", "Ort", "KENNZEICHEN", "sorteid", "Sorte", "Gewicht", "w1datum",
                             "w1zeit", "w1wert", "w1alibi", "w1hand", "w2datum", "w2zeit", "w2wert", "w2alibi",
                             "wart", "storniert", "ChangeDate", "ChangeTime", "ChangeUser"};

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

double layerSave(Database& db, int k)
{
    QElapsedTimer t;
    t.start();
    auto max = db.openRecordset("select max(Nr) from WIE", RecordsetType::Snapshot);
    const int next = max->value(0).toInt() + 1;
    auto rs = db.openRecordset("select * from WIE where Nr = 0", RecordsetType::Dynaset);
    rs->addNew();
    rs->setValue("Nr", next);
    for (int i = 0; i < int(std::size(kSaveFields)); ++i)
        rs->setValue(QLatin1String(kSaveFields[i]), saveValue(i, k));
    if (Error e = rs->update())
        fprintf(stderr, "save failed: %s\n", qPrintable(e.description));
    return t.nsecsElapsed() / 1e6;
}

double rawSave(sqlite3* h, int k)
{
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, "SELECT max(Nr) FROM WIE", -1, &st, nullptr);
    sqlite3_step(st);
    const int next = sqlite3_column_int(st, 0) + 1;
    sqlite3_finalize(st);
    QStringList cols{"Nr"};
    for (const char* f : kSaveFields)
        cols << QLatin1String(f);
    QStringList marks(cols.size(), QStringLiteral("?"));
    sqlite3_prepare_v2(h, QStringLiteral("INSERT INTO WIE (%1) VALUES (%2)").arg(cols.join(u','), marks.join(u',')).toUtf8().constData(),
                       -1, &st, nullptr);
    sqlite3_bind_int(st, 1, next);
    for (int i = 0; i < int(std::size(kSaveFields)); ++i) {
        const QVariant v = saveValue(i, k);
        if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Bool)
            sqlite3_bind_int(st, i + 2, v.toInt());
        else if (v.typeId() == QMetaType::QDate)
            bindText(st, i + 2, v.toDate().toString(Qt::ISODate));
        else if (v.typeId() == QMetaType::QTime)
            bindText(st, i + 2, v.toTime().toString(QStringLiteral("HH:mm:ss")));
        else
            bindText(st, i + 2, v.toString());
    }
    sqlite3_step(st);
    sqlite3_finalize(st);
    return t.nsecsElapsed() / 1e6;
}

double layerRead(Database& db, int nr)
{
    QElapsedTimer t;
    t.start();
    auto rs = db.openRecordset("select * from WIE where Nr = ?", {nr}, RecordsetType::Snapshot);
    qint64 sum = 0;
    for (int i = 0; i < rs->fieldCount(); ++i)
        sum += rs->value(i).isNull() ? 0 : 1;
    Q_UNUSED(sum);
    return t.nsecsElapsed() / 1e6;
}

double rawRead(sqlite3* h, int nr)
{
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, "SELECT * FROM WIE WHERE Nr = ?", -1, &st, nullptr);
    sqlite3_bind_int(st, 1, nr);
    if (sqlite3_step(st) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(st); ++i)
            sqlite3_column_text(st, i);
    }
    sqlite3_finalize(st);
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
    sqlite3_reset(st);
    return t.nsecsElapsed() / 1e6;
}

const char* kSearch = "select Nr, Name1, KENNZEICHEN from WIE where Name1 like '*meier*' or KENNZEICHEN like "
                      "'*meier*' order by -Nr";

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

void report(const char* what, double layer, double raw)
{
    printf("%-44s layer %9.3f ms   raw %9.3f ms   ratio %6.2f\n", what, layer, raw, raw > 0 ? layer / raw : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QByteArray(argv[1]).toInt() : 1000000;
    QTemporaryDir dir;
    const QString path = argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.filePath(QStringLiteral("PondraBel.db"));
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
    sqlite3* h = db->sqliteHandle();
    QElapsedTimer t;
    t.start();
    fill(h, wie, n);
    printf("filled %d weighings in %.1f s (one transaction, prepared insert)\n", n, t.elapsed() / 1000.0);

    const int saves = 200;
    double l = 0, r = 0;
    for (int i = 0; i < saves; ++i) {
        l += layerSave(*db, i);
        r += rawSave(h, i);
    }
    report("(a) save one weighing (max+1, addNew, 21 fields)", l / saves, r / saves);

    QRandomGenerator rnd(7);
    l = r = 0;
    // PONDRA_BENCH_READS: more reads, for a profiler to see them.
    const int reads = qEnvironmentVariableIsSet("PONDRA_BENCH_READS") ? qEnvironmentVariableIntValue("PONDRA_BENCH_READS") : 1000;
    double kept = 0;
    sqlite3_stmt* keptStatement = nullptr;
    sqlite3_prepare_v3(h, "SELECT * FROM WIE WHERE Nr = ?", -1, SQLITE_PREPARE_PERSISTENT, &keptStatement, nullptr);
    for (int i = 0; i < reads; ++i) {
        // The first read of a row finds its pages cold: who goes first takes turns.
        const int nr = 8000001 + rnd.bounded(qMax(1, n));
        if (i % 2) {
            l += layerRead(*db, nr);
            r += rawRead(h, nr);
        } else {
            r += rawRead(h, nr);
            l += layerRead(*db, nr);
        }
        kept += rawReadKept(keptStatement, nr);
    }
    sqlite3_finalize(keptStatement);
    report("(b) read one weighing by number", l / reads, r / reads);
    report("    ... against a statement prepared once", l / reads, kept / reads);

    const QByteArray translated = translateJetSql(QLatin1String(kSearch)).toUtf8();
    const int searches = 5;
    l = r = 0;
    for (int i = 0; i < searches; ++i) {
        l += layerSearch(*db);
        r += rawSearch(h, translated);
    }
    report("(c) substring search, first 100 rows", l / searches, r / searches);
    printf("    translated: %s\n", translated.constData());
    return 0;
}
