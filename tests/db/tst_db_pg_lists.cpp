// The navigator's lists on a PostgreSQL server (PONDRA_TEST_SERVER): their
// ORDER BY is given by an index, also in a database an earlier version made,
// and a snapshot reads the rows a page at a time as they are visited, in
// Jet's order (Null before every value). Skipped without a test server.
#include "Database.h"
#include "PgRecordset.h"
#include "SchemaFile.h"
#include "TestDatabase.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <libpq-fe.h>

using namespace pondra::db;

namespace {

constexpr int kWeighings = 20000;
constexpr int kRows = 100000;

TableDef schemaTable(const QString& file, const QString& name)
{
    QList<TableDef> tables;
    QList<QueryDef> queries;
    loadSchemaFile(qEnvironmentVariable("PONDRA_SOURCE_DIR") + QStringLiteral("/data/schema/") + file,
                   &tables, &queries);
    for (const TableDef& t : std::as_const(tables)) {
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return t;
    }
    qFatal("%s is not in %s", qPrintable(name), qPrintable(file));
}

// The rows a test reads through the layer, written on a plain connection.
class Raw
{
public:
    ~Raw()
    {
        if (m_conn)
            PQfinish(m_conn);
    }
    bool connect(const QString& location)
    {
        m_conn = PQconnectdb(location.section(u'#', 0, 0).toUtf8().constData());
        return PQstatus(m_conn) == CONNECTION_OK &&
               exec(QStringLiteral("SET search_path TO \"%1\"").arg(location.section(u'#', 1)));
    }
    bool exec(const QString& sql)
    {
        PGresult* r = PQexec(m_conn, sql.toUtf8().constData());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        if (!ok)
            qWarning("%s: %s", qPrintable(sql), PQresultErrorMessage(r));
        PQclear(r);
        return ok;
    }
    // The first column of every row.
    QStringList column(const QString& sql)
    {
        QStringList out;
        PGresult* r = PQexec(m_conn, sql.toUtf8().constData());
        for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i)
            out << QString::fromUtf8(PQgetvalue(r, i, 0));
        if (PQresultStatus(r) != PGRES_TUPLES_OK)
            qWarning("%s: %s", qPrintable(sql), PQresultErrorMessage(r));
        PQclear(r);
        return out;
    }

private:
    PGconn* m_conn = nullptr;
};

// The server's plan of the first page of a snapshot as the recordset reads it.
QString firstPagePlan(Database& db, Raw& raw, const QString& jet)
{
    Error e;
    auto rs = db.openRecordset(jet, RecordsetType::Snapshot, &e);
    auto* pg = dynamic_cast<PgRecordset*>(rs.get());
    if (!pg) {
        qWarning("%s: %s", qPrintable(jet), qPrintable(e.description));
        return {};
    }
    const QString plan =
        raw.column(QStringLiteral("EXPLAIN SELECT * FROM (%1) AS q LIMIT 201").arg(pg->statement()))
            .join(u'\n');
    qInfo().noquote() << jet << "\n" << plan;
    return plan;
}

// The rows come by an index, not by a scan of the whole table.
bool indexed(const QString& plan)
{
    return plan.contains(QLatin1String("Index Scan")) && !plan.contains(QLatin1String("Seq Scan"));
}

// An index gives the order too: no sort of the rows (an incremental sort of
// the rows of one key, which the index gives in order, is fine).
bool indexOrdered(const QString& plan)
{
    static const QRegularExpression fullSort(QStringLiteral("(^|-> +)Sort "),
                                             QRegularExpression::MultilineOption);
    return indexed(plan) && !fullSort.match(plan).hasMatch();
}

// Indexes of the schema whose Null order is not Jet's (Null before every value).
const char* const kOutOfOrder =
    "SELECT c.relname FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid JOIN pg_class t ON t.oid = "
    "i.indrelid "
    "JOIN pg_namespace n ON n.oid = t.relnamespace WHERE n.nspname = current_schema() AND NOT i.indisprimary "
    "AND c.relam = (SELECT oid FROM pg_am WHERE amname = 'btree') "
    "AND EXISTS (SELECT 1 FROM unnest(i.indoption::int2[]) AS o WHERE (o & 1) * 2 = (o & 2))";

// nr of row g (1..kRows) of the paging fixture: ties of three, every 97th Null (-1).
int pagingNr(int g)
{
    return g % 97 == 0 ? -1 : g / 3;
}

} // namespace

class TestDbPgLists : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listOrderComesFromAnIndex_data();
    void listOrderComesFromAnIndex();
    void snapshotReadsPagesInJetOrder_data();
    void snapshotReadsPagesInJetOrder();
    void moveLastAndCountGiveEveryRow();
    void rowsChangedBeforeThePositionMoveNoRow();
    void indexesOfAnEarlierVersionAreMadeAgain();

private:
    QTemporaryDir m_dir;
    QString m_location;
    std::unique_ptr<Database> m_db;
    Raw m_raw;
};

void TestDbPgLists::initTestCase()
{
    if (!pondra::test::testOnServer())
        QSKIP("no test server (PONDRA_TEST_SERVER)");
    m_location = pondra::test::testDatabaseLocation(m_dir.path(), QStringLiteral("lists.db"));
    Error e;
    m_db = Database::create(m_location, QString(), &e);
    QVERIFY2(m_db, qPrintable(e.description));
    QVERIFY(m_db->createTable(schemaTable(QStringLiteral("PondraBel.tsv"), QStringLiteral("WIE"))).ok());
    QVERIFY(m_db->createTable(schemaTable(QStringLiteral("PondraSta.tsv"), QStringLiteral("KUN"))).ok());
    TableDef t;
    t.name = QStringLiteral("T");
    FieldDef nr;
    nr.name = QStringLiteral("Nr");
    nr.type = FieldType::Long;
    FieldDef id = nr;
    id.name = QStringLiteral("Id");
    t.fields = {nr, id};
    QVERIFY(m_db->createTable(t).ok());
    QVERIFY(m_raw.connect(m_location));
    // Weighings: five without a number, one in 400 still in the yard, every 50th cancelled.
    QVERIFY(m_raw.exec(
        QStringLiteral(
            "INSERT INTO wie (nr, kunnr, name1, gewicht, storniert) SELECT CASE WHEN g <= 5 THEN NULL ELSE "
            "8000000 + g "
            "END, 100000 + g % 997, 'Kunde ' || g % 997, CASE WHEN g % 400 = 0 THEN 0 ELSE 10000 + g END, "
            "CASE WHEN g % 50 = 0 THEN 1 ELSE 0 END FROM generate_series(1, %1) AS g")
            .arg(kWeighings)));
    QVERIFY(m_raw.exec(
        QStringLiteral("INSERT INTO kun (nr, name1) SELECT 100000 + g, CASE WHEN g % 1000 = 0 THEN "
                       "NULL ELSE 'Kunde ' || lpad(g::text, 6, '0') END FROM generate_series(1, %1) AS g")
            .arg(kWeighings)));
    QVERIFY(m_raw.exec(
        QStringLiteral("INSERT INTO t (nr, id) SELECT CASE WHEN g % 97 = 0 THEN NULL ELSE g / 3 END, g "
                       "FROM generate_series(1, %1) AS g")
            .arg(kRows)));
    QVERIFY(m_raw.exec(QStringLiteral("ANALYZE wie; ANALYZE kun; ANALYZE t")));
}

void TestDbPgLists::listOrderComesFromAnIndex_data()
{
    QTest::addColumn<QString>("jet");
    QTest::addColumn<bool>("ordered");
    QTest::newRow("navigator weighings") << "select * from WIE where storniert=0 order by nr DESC" << true;
    // The yard's few weighings come by the index on Gewicht, then are sorted.
    QTest::newRow("yard") << "select * from WIE where gewicht=0 and storniert=0 order by nr ASC" << false;
    QTest::newRow("customers by name") << "select * from KUN order by name1 ASC" << true;
    QTest::newRow("customers by number") << "select * from KUN order by Nr DESC" << true;
}

void TestDbPgLists::listOrderComesFromAnIndex()
{
    QFETCH(QString, jet);
    QFETCH(bool, ordered);
    const QString plan = firstPagePlan(*m_db, m_raw, jet);
    QVERIFY2(ordered ? indexOrdered(plan) : indexed(plan), qPrintable(plan));
}

void TestDbPgLists::snapshotReadsPagesInJetOrder_data()
{
    QTest::addColumn<QString>("jet");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<bool>("byId");
    QTest::newRow("ascending") << "select * from T order by nr ASC" << false << false;
    QTest::newRow("descending") << "select Nr, Id from T order by nr DESC" << true << false;
    QTest::newRow("filtered") << "select * from T where id > 0 order by nr" << false << false;
    QTest::newRow("whole table") << "T" << false << true;
}

// A list shows its first page after one batch of rows; going through it gives
// every row once, in Jet's order, also where ties meet a page's end.
void TestDbPgLists::snapshotReadsPagesInJetOrder()
{
    QFETCH(QString, jet);
    QFETCH(bool, descending);
    QFETCH(bool, byId);
    Error e;
    auto rs = m_db->openRecordset(jet, RecordsetType::Snapshot, &e);
    QVERIFY2(rs, qPrintable(e.description));
    auto* pg = dynamic_cast<PgRecordset*>(rs.get());
    QVERIFY(pg);
    auto page = rs->takeRows(200);
    QCOMPARE(page->size(), 200);
    QVERIFY2(pg->rowsRead() <= 1000, qPrintable(QString::number(pg->rowsRead())));
    QCOMPARE(rs->recordCount(), kRows);
    QVERIFY2(pg->rowsRead() <= 1000, qPrintable(QString::number(pg->rowsRead())));

    QList<int> expected;
    for (int g = 1; g <= kRows; ++g)
        expected << (byId ? g : pagingNr(g));
    std::sort(expected.begin(), expected.end());
    if (descending)
        std::reverse(expected.begin(), expected.end());
    QList<int> nrs;
    QSet<int> ids;
    const int nrField = rs->fieldOrdinal(QStringLiteral("Nr"));
    const int idField = rs->fieldOrdinal(QStringLiteral("Id"));
    for (; page->size() > 0; page = rs->takeRows(200)) {
        for (int i = 0; i < page->size(); ++i) {
            const QVariantList row = page->row(i);
            const int id = row.at(idField).toInt();
            QVERIFY2(!ids.contains(id), qPrintable(QStringLiteral("row %1 twice").arg(id)));
            ids.insert(id);
            nrs << (byId ? id : row.at(nrField).isNull() ? -1 : row.at(nrField).toInt());
            if (!byId && !row.at(nrField).isNull())
                QCOMPARE(row.at(nrField).toInt(), pagingNr(id));
        }
    }
    QCOMPARE(ids.size(), kRows);
    QCOMPARE(nrs, expected);
    QVERIFY(rs->eof());
}

void TestDbPgLists::moveLastAndCountGiveEveryRow()
{
    Error e;
    auto rs =
        m_db->openRecordset(QStringLiteral("select * from T order by nr DESC"), RecordsetType::Snapshot, &e);
    QVERIFY2(rs, qPrintable(e.description));
    rs->moveLast();
    QCOMPARE(rs->absolutePosition(), kRows - 1);
    QCOMPARE(rs->recordCount(), kRows);
    QVERIFY(rs->value(QStringLiteral("Nr")).isNull()); // Null sorts before every value: last when descending
    rs->moveNext();
    QVERIFY(rs->eof());
    QVERIFY(rs->findFirst(QStringLiteral("Id = 99999")));
    QCOMPARE(rs->value(QStringLiteral("Nr")).toInt(), 33333);
}

// Another workstation adds and removes rows before those a list has read:
// the list goes on after its last row, with no row twice and none left out.
void TestDbPgLists::rowsChangedBeforeThePositionMoveNoRow()
{
    Error e;
    auto rs =
        m_db->openRecordset(QStringLiteral("select * from T order by id DESC"), RecordsetType::Snapshot, &e);
    QVERIFY2(rs, qPrintable(e.description));
    QSet<int> ids;
    int twice = 0;
    auto take = [&](int n) {
        const auto page = rs->takeRows(n);
        for (int i = 0; i < page->size(); ++i) {
            const int id = page->row(i).at(rs->fieldOrdinal(QStringLiteral("Id"))).toInt();
            twice += ids.contains(id) ? 1 : 0;
            ids.insert(id);
        }
        return page->size();
    };
    QCOMPARE(take(300), 300);
    // before the list's position: 30 removed (already shown), 5 added at the top
    QVERIFY(m_raw.exec(QStringLiteral("DELETE FROM t WHERE id > %1").arg(kRows - 30)));
    QVERIFY(
        m_raw.exec(QStringLiteral("INSERT INTO t (nr, id) SELECT 0, %1 + g FROM generate_series(1, 5) AS g")
                       .arg(kRows)));
    while (take(200) > 0) {
    }
    QCOMPARE(twice, 0);
    QCOMPARE(ids.size(), kRows);
    for (int id = 1; id <= kRows; ++id)
        QVERIFY2(ids.contains(id), qPrintable(QStringLiteral("row %1 left out").arg(id)));
    QVERIFY(m_raw.exec(QStringLiteral("DELETE FROM t WHERE id > %1").arg(kRows)));
    QVERIFY(m_raw.exec(
        QStringLiteral("INSERT INTO t (nr, id) SELECT CASE WHEN g % 97 = 0 THEN NULL ELSE g / 3 END, g "
                       "FROM generate_series(%1, %2) AS g")
            .arg(kRows - 29)
            .arg(kRows)));
}

// An earlier version made its indexes with the server's Null order: opening
// the database makes them again, and the lists read them.
void TestDbPgLists::indexesOfAnEarlierVersionAreMadeAgain()
{
    const QStringList defs =
        m_raw.column(QStringLiteral("SELECT pg_get_indexdef(i.indexrelid) FROM pg_index i JOIN pg_class t ON "
                                    "t.oid = i.indrelid JOIN pg_namespace n "
                                    "ON n.oid = t.relnamespace JOIN pg_class c ON c.oid = i.indexrelid WHERE "
                                    "n.nspname = current_schema() AND "
                                    "t.relname IN ('wie', 'kun') AND NOT i.indisprimary AND c.relam = "
                                    "(SELECT oid FROM pg_am WHERE amname = 'btree')"));
    QVERIFY(defs.size() >= 4);
    for (const QString& def : defs) {
        const int at = def.startsWith(QLatin1String("CREATE UNIQUE")) ? 3 : 2;
        const QString name = def.section(u' ', at, at);
        QString old = def;
        old.replace(QLatin1String(" NULLS FIRST"), QString())
            .replace(QLatin1String(" DESC NULLS LAST"), QLatin1String(" DESC"));
        QVERIFY(m_raw.exec(QStringLiteral("DROP INDEX %1; %2").arg(name, old)));
    }
    QCOMPARE(m_raw.column(QString::fromLatin1(kOutOfOrder)).size(), defs.size());
    const QString navigator = QStringLiteral("select * from WIE where storniert=0 order by nr DESC");
    QVERIFY(!indexOrdered(firstPagePlan(*m_db, m_raw, navigator)));

    Error e;
    auto reopened = Database::open(m_location, QString(), &e);
    QVERIFY2(reopened, qPrintable(e.description));
    QCOMPARE(m_raw.column(QString::fromLatin1(kOutOfOrder)), QStringList());
    QVERIFY(indexOrdered(firstPagePlan(*reopened, m_raw, navigator)));
    QVERIFY(indexOrdered(
        firstPagePlan(*reopened, m_raw, QStringLiteral("select * from KUN order by name1 ASC"))));
    // the unique index is unique still
    QVERIFY(!reopened->execute(QStringLiteral("insert into WIE (nr) values (8000010)")).ok());
}

QTEST_GUILESS_MAIN(TestDbPgLists)
#include "tst_db_pg_lists.moc"
