// A big list left open while the office rolls back, changes the schema or
// closes the file: none of these may read the list's remaining rows, and the
// list then goes on with the rows it would have shown. Values read by name
// and the dates and times made from stored texts stay what they were.
#include "Database.h"
#include "FieldTypes.h"
#include "Recordset.h"
#include "SchemaBuilders.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

using namespace pondra::db;
using namespace pondra::db::testing;

class TestOpenList : public QObject
{
    Q_OBJECT

private slots:
    void eventLeavesListUnread_data();
    void eventLeavesListUnread();
    void listGoesOnAfterRowsBeforeItWereRemoved();
    void listGoneWhileLetGo();
    void rowsReadAheadAreHandedOut();
    void storedValuesReadAsBefore();
    void fieldsByNameInAnyCase();
};

namespace {

constexpr int kRows = 100000;

// Rows the list's statement has produced: the list reads through seen(),
// which SQLite evaluates once for every row it steps to.
qint64 g_seen = 0;

void seenFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    ++g_seen;
    sqlite3_result_value(ctx, argv[0]);
}

struct ListFile
{
    QTemporaryDir dir;
    std::unique_ptr<Database> db;

    ListFile()
    {
        Error e;
        db = Database::create(dir.filePath(QStringLiteral("list.db")), QString(), &e);
        TableDef list;
        list.name = QStringLiteral("LST");
        list.fields = {field(QStringLiteral("Nr"), FieldType::Long),
                       field(QStringLiteral("Txt"), FieldType::Text, 20)};
        TableDef docs;
        docs.name = QStringLiteral("DOC");
        docs.fields = {field(QStringLiteral("Nr"), FieldType::Long)};
        if (db->createTable(list) || db->createTable(docs))
            return;
        sqlite3* h = db->sqliteHandle();
        sqlite3_create_function(h, "seen", 1, SQLITE_UTF8, nullptr, seenFunction, nullptr, nullptr);
        sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_exec(h,
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                     "INSERT INTO LST SELECT i, 'row ' || i FROM n",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    }

    std::unique_ptr<Recordset> openList()
    {
        return db->openRecordset(QStringLiteral("select seen(Nr) as Nr, Txt from LST"),
                                 RecordsetType::Snapshot);
    }
};

// Nr of each row in the batch.
QList<int> numbers(const RowBatch& batch)
{
    QList<int> out;
    for (int i = 0; i < batch.size(); ++i)
        out.append(batch.row(i).at(0).toInt());
    return out;
}

QList<int> range(int first, int last)
{
    QList<int> out;
    for (int i = first; i <= last; ++i)
        out.append(i);
    return out;
}

enum class Event { Rollback, NestedRollback, SchemaChange, CreateTable, Close };

void happen(Database& db, Event event)
{
    switch (event) {
    case Event::Rollback:
        QVERIFY(!db.beginTransaction());
        QVERIFY(!db.execute(QStringLiteral("insert into DOC (Nr) values (1)")));
        QVERIFY(!db.rollback());
        break;
    case Event::NestedRollback:
        QVERIFY(!db.beginTransaction());
        QVERIFY(!db.beginTransaction());
        QVERIFY(!db.execute(QStringLiteral("insert into DOC (Nr) values (1)")));
        QVERIFY(!db.rollback());
        QVERIFY(!db.rollback());
        break;
    case Event::SchemaChange:
        QVERIFY(!db.appendField(QStringLiteral("DOC"), field(QStringLiteral("Note"), FieldType::Text, 20)));
        break;
    case Event::CreateTable:
        QVERIFY(!db.execute(QStringLiteral("create table TMP (Nr long)")));
        break;
    case Event::Close:
        db.close();
        break;
    }
}

} // namespace

void TestOpenList::eventLeavesListUnread_data()
{
    QTest::addColumn<Event>("event");
    QTest::addColumn<bool>("byMoves"); // moveNext/value, else pages as the navigator's list takes them
    QTest::newRow("rollback, pages") << Event::Rollback << false;
    QTest::newRow("rollback, moves") << Event::Rollback << true;
    QTest::newRow("rollback to a savepoint") << Event::NestedRollback << false;
    QTest::newRow("field appended") << Event::SchemaChange << false;
    QTest::newRow("field appended, moves") << Event::SchemaChange << true;
    QTest::newRow("create table") << Event::CreateTable << false;
    QTest::newRow("close") << Event::Close << false;
}

void TestOpenList::eventLeavesListUnread()
{
    QFETCH(Event, event);
    QFETCH(bool, byMoves);
    ListFile file;
    QVERIFY(file.db);
    auto rs = file.openList();
    QVERIFY(rs);
    g_seen = 0;
    QList<int> read;
    auto readRows = [&](int n) {
        if (byMoves) {
            for (int i = 0; i < n && !rs->eof(); ++i, rs->moveNext())
                read.append(rs->value(QStringLiteral("Nr")).toInt());
            return;
        }
        for (int i = 0; i < n; i += 100)
            read.append(numbers(*rs->takeRows(100)));
    };
    readRows(200);
    QCOMPARE(read, range(1, 200));
    const qint64 before = g_seen;

    happen(*file.db, event);
    QCOMPARE(g_seen - before, 0); // no row beyond those read

    if (event == Event::Close) {
        QCOMPARE(rs->takeRows(100)->size(), 0); // the list ends with the file
        QCOMPARE(rs->lastError().number, ErrorCode::ObjectInvalid);
        QCOMPARE(g_seen - before, 0);
        return;
    }
    readRows(200);
    QCOMPARE(read, range(1, 400));
    // going on steps past the rows given again, never to the end of the list
    QVERIFY2(g_seen - before <= 401, qPrintable(QString::number(g_seen - before)));
    QVERIFY(!rs->lastError());
    QCOMPARE(rs->recordCount() + (byMoves ? 0 : 400), kRows); // pages taken are forgotten
}

// Rows deleted before the list's position while it was let go: the list goes
// on after the last row it showed, without a gap or a row twice.
void TestOpenList::listGoesOnAfterRowsBeforeItWereRemoved()
{
    ListFile file;
    QVERIFY(file.db);
    auto rs = file.openList();
    QVERIFY(rs);
    QList<int> read = numbers(*rs->takeRows(100));
    QVERIFY(!file.db->beginTransaction());
    QVERIFY(!file.db->execute(QStringLiteral("delete from LST where Nr <= 10")));
    QVERIFY(!file.db->commit());
    happen(*file.db, Event::SchemaChange);
    read.append(numbers(*rs->takeRows(100)));
    QCOMPARE(read, range(1, 200));
}

// Rows the snapshot read ahead (a move past them, then back) are handed out
// in pages like the others, none forgotten.
void TestOpenList::rowsReadAheadAreHandedOut()
{
    ListFile file;
    QVERIFY(file.db);
    auto rs = file.openList();
    QVERIFY(rs);
    for (int i = 0; i < 349; ++i)
        rs->moveNext();
    QVERIFY(!rs->eof());
    rs->moveFirst();
    QList<int> read;
    while (read.size() < 1000) {
        const QList<int> page = numbers(*rs->takeRows(100));
        if (page.isEmpty())
            break;
        read.append(page);
    }
    QCOMPARE(read, range(1, 1000));
}

// A list let go by a rollback and then closed or destroyed is no reader any
// more: the next rollback and schema change must not reach it.
void TestOpenList::listGoneWhileLetGo()
{
    ListFile file;
    QVERIFY(file.db);
    auto closed = file.openList();
    auto destroyed = file.openList();
    QVERIFY(closed && destroyed);
    closed->takeRows(100);
    destroyed->takeRows(100);
    happen(*file.db, Event::Rollback);
    closed->close();
    destroyed.reset();
    happen(*file.db, Event::Rollback);
    happen(*file.db, Event::SchemaChange);
    QVERIFY(!file.db->deleteTable(QStringLiteral("LST")));
    QCOMPARE(closed->takeRows(100)->size(), 0);
}

// Stored texts of a date field, odd ones included, and numbers: the value
// read is what SQLite's text makes of them, by name and by ordinal alike.
void TestOpenList::storedValuesReadAsBefore()
{
    QTemporaryDir dir;
    Error e;
    auto db = Database::create(dir.filePath(QStringLiteral("values.db")), QString(), &e);
    QVERIFY(db);
    TableDef def;
    def.name = QStringLiteral("VAL");
    def.fields = {field(QStringLiteral("Id"), FieldType::Long), field(QStringLiteral("D"), FieldType::Date),
                  field(QStringLiteral("N"), FieldType::Long), field(QStringLiteral("X"), FieldType::Double)};
    QVERIFY(!db->createTable(def));
    const QDate may6(2024, 5, 6);
    const struct
    {
        const char* stored; // SQL literal
        QVariant expected;
    } dates[] = {
        {"'2024-05-06'", QVariant(may6)},
        {"'2024-05-06 10:15:30'", QVariant(QDateTime(may6, QTime(10, 15, 30)))},
        {"'2024-05-06T10:15:30'", QVariant(QDateTime(may6, QTime(10, 15, 30)))},
        {"'2024-05-06 10:15:30.250'", QVariant(QDateTime(may6, QTime(10, 15, 30)))},
        {"'1899-12-30 00:00:01'", QVariant(QDateTime(QDate(1899, 12, 30), QTime(0, 0, 1)))},
        {"'0001-01-01'", QVariant(QDate(1, 1, 1))},
        {"'10:15:30'", QVariant(QTime(10, 15, 30))},
        {"'00:00:00'", QVariant(QTime(0, 0))},
        {"'23:59:59'", QVariant(QTime(23, 59, 59))},
        {"'24:00:00'", QVariant(QTime())},
        {"'10:61:00'", QVariant(QTime())},
        {"'1a:15:30'", QVariant(QTime())},
        {"'2024-13-01'", QVariant(QDate())},
        {"'2024-02-30'", QVariant(QDate())},
        {"'2024-02-29'", QVariant(QDate(2024, 2, 29))},
        {"'0000-01-01'", QVariant(QDate())},
        {"'abcd-ef-gh'", QVariant(QDate())},
        {"'2024-05-06 25:00:00'", QVariant(QDateTime())},
        {"'2024-05-06 1:15:30x'", QVariant(QDateTime())},
        {"'2024/05/06'", QVariant(QStringLiteral("2024/05/06"))},
        {"'10:15'", QVariant(QStringLiteral("10:15"))},
        {"' 10:15:30'", QVariant(QStringLiteral(" 10:15:30"))},
        {"''", QVariant(QString())},
        {"45000", QVariant(QStringLiteral("45000"))}, // the field keeps it as text
        {"NULL", QVariant()},
    };
    sqlite3* h = db->sqliteHandle();
    int id = 0;
    for (const auto& d : dates) {
        const QByteArray sql = QByteArray("INSERT INTO VAL VALUES (") + QByteArray::number(++id) + ", " +
                               d.stored + ", '12abc', '7,5')";
        QCOMPARE(sqlite3_exec(h, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    QCOMPARE(sqlite3_exec(h, "INSERT INTO VAL VALUES (100, NULL, 42, 2.5), (101, NULL, NULL, NULL)", nullptr,
                          nullptr, nullptr),
             SQLITE_OK);
    for (RecordsetType type : {RecordsetType::Snapshot, RecordsetType::Dynaset}) {
        auto rs = db->openRecordset(QStringLiteral("select * from VAL order by Id"), type);
        QVERIFY(rs);
        for (const auto& d : dates) {
            QVERIFY(!rs->eof());
            const QVariant v = rs->value(QStringLiteral("D"));
            QVERIFY2(
                v.typeId() == d.expected.typeId() && v == d.expected,
                qPrintable(QStringLiteral("%1 read as %2 (%3)")
                               .arg(QLatin1String(d.stored), v.toString(), QLatin1String(v.typeName()))));
            QCOMPARE(rs->value(1), v);
            // texts a number field cannot hold read as 0
            QCOMPARE(rs->value(QStringLiteral("N")), QVariant(qint32(0)));
            QCOMPARE(rs->value(QStringLiteral("X")), QVariant(0.0));
            rs->moveNext();
        }
        QCOMPARE(rs->value(QStringLiteral("n")), QVariant(qint32(42)));
        QCOMPARE(rs->value(QStringLiteral("x")), QVariant(2.5));
        rs->moveNext();
        QVERIFY(rs->value(QStringLiteral("N")).isNull());
        QVERIFY(!rs->lastError());
        QVERIFY(rs->value(QStringLiteral("X")).isNull());
    }
}

void TestOpenList::fieldsByNameInAnyCase()
{
    QTemporaryDir dir;
    Error e;
    auto db = Database::create(dir.filePath(QStringLiteral("names.db")), QString(), &e);
    QVERIFY(db);
    QVERIFY(!db->execute(QStringLiteral("create table T (Nr long, Ärger text(10), Name1 text(10))")));
    QVERIFY(!db->execute(QStringLiteral("insert into T (Nr, Ärger, Name1) values (7, 'viel', 'Adler')")));
    auto rs =
        db->openRecordset(QStringLiteral("select Nr, Ärger, Name1, Nr * 2 as Nr2, Name1 as NAME1 from T"),
                          RecordsetType::Snapshot);
    QVERIFY(rs);
    const struct
    {
        const char* name;
        int ordinal;
    } cases[] = {{"Nr", 0},    {"NR", 0},  {"nr", 0},   {"ärger", 1}, {"ÄRGER", 1}, {"name1", 2},
                 {"Name1", 2}, {"nR2", 3}, {"Nr3", -1}, {"N", -1},    {"", -1},     {"Name", -1}};
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        QCOMPARE(rs->fieldOrdinal(name), c.ordinal);
        const QVariant v = rs->value(name);
        if (c.ordinal < 0) {
            QCOMPARE(rs->lastError().number, ErrorCode::ItemNotFound);
            QVERIFY(v.isNull());
        } else {
            QCOMPARE(v, rs->value(c.ordinal));
            QVERIFY(!rs->lastError());
        }
    }
}

QTEST_GUILESS_MAIN(TestOpenList)
#include "tst_db_openlist.moc"
