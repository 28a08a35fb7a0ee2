// The navigator's lists on a PostgreSQL server (PONDRA_TEST_SERVER): their
// ORDER BY is given by an index, also in a database an earlier version made,
// and a snapshot reads the rows a page at a time as they are visited, in
// Jet's order (Null before every value), a dynaset its rowids so too.
// Skipped without a test server.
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
    void longReadingGoesOnAfterARollback();
    void indexesOfAnEarlierVersionAreMadeAgain();
    void dynasetReadsItsRowidsByPages_data();
    void dynasetReadsItsRowidsByPages();
    void dynasetChangesWhilePagesAreLeft();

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
    // Ordered by the row key alone, which the primary key gives.
    QTest::newRow("customers, no order of their own") << "select * from KUN" << true;
    QTest::newRow("the whole table") << "KUN" << true;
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
    // counted from the row after those handed out, as on SQLite
    QCOMPARE(rs->recordCount(), kRows - 200);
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
    int mostHeld = 0;
    for (; page->size() > 0; page = rs->takeRows(200)) {
        mostHeld = std::max(mostHeld, pg->rowsHeld());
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
    // Rows handed out are not kept: at most a page (5 000 rows) and what is
    // left of the batch before it.
    QVERIFY2(mostHeld <= 5000 + 200, qPrintable(QString::number(mostHeld)));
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

// A long reading goes on by a cursor on the server; one made in a transaction
// that is rolled back is gone: the rows after it still come, each once, in order.
void TestDbPgLists::longReadingGoesOnAfterARollback()
{
    QVERIFY(m_db->beginTransaction().ok());
    Error e;
    auto rs = m_db->openRecordset(QStringLiteral("select * from T order by id"), RecordsetType::Snapshot, &e);
    QVERIFY2(rs, qPrintable(e.description));
    const int idField = rs->fieldOrdinal(QStringLiteral("Id"));
    QList<int> ids;
    auto take = [&] {
        const auto page = rs->takeRows(500);
        for (int i = 0; i < page->size(); ++i)
            ids << page->row(i).at(idField).toInt();
        return page->size();
    };
    while (ids.size() < 30000)
        QVERIFY(take() > 0);
    QVERIFY(m_db->rollback().ok());
    while (take() > 0) {
    }
    QVERIFY2(rs->lastError().ok(), qPrintable(rs->lastError().description));
    QCOMPARE(ids.size(), kRows);
    for (int i = 0; i < kRows; ++i)
        QVERIFY2(ids.at(i) == i + 1, qPrintable(QStringLiteral("row %1 is %2").arg(i + 1).arg(ids.at(i))));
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

void TestDbPgLists::dynasetReadsItsRowidsByPages_data()
{
    QTest::addColumn<QString>("jet");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<bool>("byId");
    QTest::newRow("ordered") << "select * from T order by nr DESC" << true << false;
    QTest::newRow("no order of its own") << "select Id, Nr from T where id > 0" << false << true;
    QTest::newRow("whole table") << "T" << false << true;
}

// A dynaset opens with one read of rows whatever the size of its table; the
// rowids after them come a page at a time as it is walked, each row once, in
// its order (a statement without one: the rows' order).
void TestDbPgLists::dynasetReadsItsRowidsByPages()
{
    QFETCH(QString, jet);
    QFETCH(bool, descending);
    QFETCH(bool, byId);
    Error e;
    auto rs = m_db->openRecordset(jet, RecordsetType::Dynaset, &e);
    QVERIFY2(rs, qPrintable(e.description));
    auto* pg = dynamic_cast<PgRecordset*>(rs.get());
    QVERIFY(pg);
    QVERIFY2(pg->rowsRead() <= 501, qPrintable(QString::number(pg->rowsRead())));
    QCOMPARE(rs->recordCount(), kRows);
    QVERIFY2(pg->rowsRead() <= 501, qPrintable(QString::number(pg->rowsRead())));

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
    for (; !rs->eof(); rs->moveNext()) {
        const int id = rs->value(idField).toInt();
        QVERIFY2(!ids.contains(id), qPrintable(QStringLiteral("row %1 twice").arg(id)));
        ids.insert(id);
        const QVariant nr = rs->value(nrField);
        nrs << (byId ? id : nr.isNull() ? -1 : nr.toInt());
    }
    QCOMPARE(ids.size(), kRows);
    QCOMPARE(nrs, expected);
    QCOMPARE(rs->recordCount(), kRows);
}

// Edits, deletions, additions and bookmarks of a dynaset that has read only
// some of its pages (in a transaction rolled back at the end).
void TestDbPgLists::dynasetChangesWhilePagesAreLeft()
{
    const QString jet = QStringLiteral("select * from T order by nr");
    QVERIFY(m_db->beginTransaction().ok());
    {
        Error e;
        auto rs = m_db->openRecordset(jet, RecordsetType::Dynaset, &e);
        QVERIFY2(rs, qPrintable(e.description));
        const int idField = rs->fieldOrdinal(QStringLiteral("Id"));
        const int nrField = rs->fieldOrdinal(QStringLiteral("Nr"));
        QCOMPARE(rs->recordCount(), kRows);
        // past the rows read at opening: edited to sort after every row, it
        // keeps its place and comes once
        rs->setAbsolutePosition(700);
        QCOMPARE(rs->absolutePosition(), 700);
        const int movedId = rs->value(idField).toInt();
        const QByteArray mark = rs->bookmark();
        QVERIFY(rs->edit().ok());
        QVERIFY(rs->setValue(QStringLiteral("Nr"), 999999).ok());
        QVERIFY(rs->update().ok());
        // a row on a page not read at the time
        rs->setAbsolutePosition(5000);
        const int deletedId = rs->value(idField).toInt();
        QVERIFY(rs->deleteCurrent().ok());
        QCOMPARE(rs->recordCount(), kRows - 1);

        QSet<int> ids;
        int twice = 0;
        for (rs->moveFirst(); !rs->eof(); rs->moveNext()) {
            const int id = rs->value(idField).toInt();
            twice += ids.contains(id) ? 1 : 0;
            ids.insert(id);
        }
        QCOMPARE(twice, 0);
        QCOMPARE(ids.size(), kRows - 1);
        QVERIFY(!ids.contains(deletedId));
        rs->setBookmark(mark);
        QCOMPARE(rs->value(idField).toInt(), movedId);
        QCOMPARE(rs->value(nrField).toInt(), 999999);

        // A row added before the pages are read joins after the last one.
        auto added = m_db->openRecordset(jet, RecordsetType::Dynaset, &e);
        QVERIFY2(added, qPrintable(e.description));
        QVERIFY(added->addNew().ok());
        QVERIFY(added->setValue(QStringLiteral("Nr"), -7).ok());
        QVERIFY(added->setValue(QStringLiteral("Id"), kRows + 1).ok());
        QVERIFY(added->update().ok());
        QCOMPARE(added->value(idField).toInt(), kRows + 1);
        QCOMPARE(added->absolutePosition(), kRows - 1);
        QCOMPARE(added->recordCount(), kRows);
        added->moveFirst();
        added->moveLast();
        QCOMPARE(added->value(idField).toInt(), kRows + 1);
    }
    QVERIFY(m_db->rollback().ok());
    QCOMPARE(m_raw.column(QStringLiteral("SELECT count(*) FROM t WHERE nr IS NULL OR nr = id / 3")),
             QStringList{QString::number(kRows)});
}

QTEST_GUILESS_MAIN(TestDbPgLists)
#include "tst_db_pg_lists.moc"
