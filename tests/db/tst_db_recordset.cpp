// Recordsets and schema on real SQLite files, or on the test server.
#include "Database.h"
#include "SchemaBuilders.h"
#include "SchemaFile.h"
#include "TestDatabase.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace pondra::db;
using namespace pondra::db::testing;

namespace {

// Drives the database layer through its public calls against a real database and checks the
// values, positions and error numbers that come back. init creates a new database before each test
// and each data row, and cleanup closes it, so tests share only the temporary directory and the
// run counter. Many tests build a table of their own; others begin with fillPeople, and their
// expected numbers rest on its four rows and two indexes. The usual path is a TableDef given to
// createTable, rows written by execute or by addNew, setValue and update, and a second recordset
// that reads the result back. Tests that need a file or a server return early or skip on the other
// backend.
QStringList fieldNames(Database& db, const QString& table)
{
    TableDef def;
    db.tableDef(table, &def);
    QStringList out;
    for (const FieldDef& f : def.fields)
        out << f.name;
    return out;
}

} // namespace

class TestRecordset : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void missingFileIsNotCreated();
    void createRefusesExistingFile();
    void columnOrder();
    void metadataSurvivesReopen();
    void updateErrors_data();
    void updateErrors();
    void defaultsShowAtAddNew();
    void valuesAndNull();
    void takenPagesEqualTheRowsVisited();
    void emptySetAndNavigation();
    void bookmarksAndFind();
    void dateTextsAndYesNoConditions();
    void schemaStatements_data();
    void schemaStatements();
    void findOverComputedColumnsOfManyRows();
    void largeSetsReadRowsAsVisited();
    void dynasetShowsAnotherConnectionsChangeOnReturn();
    void seekOnNamedIndex();
    void snapshotIsReadOnly();
    void autoIncrementAfterUpdate();
    void editAndDelete();
    void longDataInChunks();
    void transactionRollback();
    void compactCopiesData();
    void schemaFile();
    void openSnapshotDoesNotBlockSchemaChange();
    void serverConnectionComesBack();
    void serverPasswordIsNeverShown();

private:
    void fillPeople();
    QString file(const QString& name) const { return m_dir.filePath(name); }
    // Where the database lives depends on the backend, so this may name a place on the test
    // server. Use file() for things that must be files on disk, such as a schema text or a
    // compacted copy.
    QString location(const QString& name) const { return pondra::test::testDatabaseLocation(m_dir.path(), name); }

    QTemporaryDir m_dir;
    // Open from init to cleanup. Recordsets made from it are locals of the tests, so they are gone
    // before cleanup closes it; a recordset kept as a member would break that order.
    std::unique_ptr<Database> m_db;
    // Gives each init its own name, t1.db, t2.db and so on. Create refuses a database that exists,
    // so a repeated name would fail from the second test on.
    int m_run = 0;
};

void TestRecordset::init()
{
    Error e;
    m_db = Database::create(location(QStringLiteral("t%1.db").arg(++m_run)), ";LANGID=0x0409;CP=1252;COUNTRY=0", &e);
    // When init fails, Qt Test does not run the test function, so the tests can use m_db without
    // checking it for null.
    QVERIFY2(m_db, qPrintable(e.description));
}

void TestRecordset::cleanup()
{
    m_db.reset();
}

// The rows go in by ascending Nr and take the IDs 1 to 4, which autoIncrementAfterUpdate counts
// on. "anton" and "Anton" differ only in case, for the find and seek tests. A failing QVERIFY
// returns from this helper only: the failure is recorded, but the calling test goes on.
void TestRecordset::fillPeople()
{
    TableDef t;
    t.name = "People";
    // The last two arguments of field are required and allowZeroLength: Name may be Null but not
    // an empty text, while Code, left at the defaults, takes an empty text.
    t.fields = {field("ID", FieldType::AutoLong), field("Nr", FieldType::Long, 0, true),
                field("Name", FieldType::Text, 20, false, false), field("Code", FieldType::Text, 10),
                field("Menge", FieldType::Long), field("Datum", FieldType::Date)};
    // Index 4 is Menge, so a field put in before it would move the rule to another column. "Or Is
    // Null" admits rows without a Menge, which the four rows below are.
    t.fields[4].validationRule = ">0 Or Is Null";
    t.fields[4].validationText = "Menge muss positiv sein";
    // A minus before a field name makes that index field descending: among equal names the higher
    // Nr comes first.
    t.indexes = {indexOn("PrimaryKey", {"Nr"}, IndexKind::Primary), indexOn("ByName", {"Name", "-Nr"})};
    QVERIFY(m_db->createTable(t).ok());
    auto rs = m_db->openRecordset("People", RecordsetType::Dynaset);
    const QList<QPair<int, QString>> rows = {{10, "Berta"}, {20, "anton"}, {30, "Caesar"}, {40, "Anton"}};
    for (const auto& r : rows) {
        QVERIFY(rs->addNew().ok());
        rs->setValue("Nr", r.first);
        rs->setValue("Name", r.second);
        QVERIFY(rs->update().ok());
    }
}

void TestRecordset::missingFileIsNotCreated()
{
    Error e;
    const QString path = location("nothere.db");
    QVERIFY(!Database::open(path, QString(), &e));
    QCOMPARE(e.number, ErrorCode::FileNotFound);
    if (pondra::test::testOnServer())
        return;
    QCOMPARE(e.description, QString("Could not find file '%1'.").arg(path));
    // SQLite's plain open creates a missing file, so the error alone is not enough: the failed
    // attempt must leave nothing on disk either.
    QVERIFY(!QFile::exists(path));
}

void TestRecordset::createRefusesExistingFile()
{
    Error e;
    // init has already created a database under this path, and it is still open; create must
    // refuse it rather than start it afresh.
    QVERIFY(!Database::create(m_db->path(), QString(), &e));
    QCOMPARE(e.number, ErrorCode::DatabaseExists);
    if (pondra::test::testOnServer())
        return; // no file that could hold something else
    QFile junk(file("junk.db"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    // SQLite does not look at a file's header until it first reads from it, so a bare open would
    // accept these bytes. Database::open has to notice by itself that this is no database; which
    // error it gives is left open.
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    QVERIFY(!Database::open(junk.fileName(), QString(), &e));
    QVERIFY(e.number != 0);
}

void TestRecordset::columnOrder()
{
    TableDef t;
    t.name = "Ord";
    t.fields = {field("A", FieldType::Long), field("B", FieldType::Text, 10), field("C", FieldType::Long)};
    t.indexes = {indexOn("ByC", {"C"}, IndexKind::Unique)};
    QVERIFY(m_db->createTable(t).ok());
    QVERIFY(m_db->execute("insert into Ord (A, B, C) values (1, 'b', 3)").ok());
    FieldDef d = field("D", FieldType::Text, 5);
    // Positions count from 0, so D lands between A and B. The call names the table "ord": table
    // names match without regard to case.
    d.ordinalPosition = 1;
    QVERIFY(m_db->appendField("ord", d).ok());
    QCOMPARE(fieldNames(*m_db, "Ord").join(u','), QString("A,D,B,C"));
    // Moving C to the front shifts the others right by one: A,D,B,C becomes C,A,D,B.
    QVERIFY(m_db->setFieldOrdinal("Ord", "c", 0).ok());
    QCOMPARE(fieldNames(*m_db, "ORD").join(u','), QString("C,A,D,B"));
    auto rs = m_db->openRecordset("select * from Ord", RecordsetType::Snapshot);
    QVERIFY(rs);
    QCOMPARE(rs->fieldName(0), QString("C"));
    // The row written before the changes must follow its columns by name: C is 3, A is 1, D is
    // Null because it came later, and B is 'b'. Copying by position during a rebuild would mix
    // them up.
    QCOMPARE(rs->value(0).toInt(), 3);
    QCOMPARE(rs->value(1).toInt(), 1);
    QVERIFY(rs->value(2).isNull());
    QCOMPARE(rs->value(3).toString(), QString("b"));
    // The unique index came through the rebuild.
    QCOMPARE(m_db->execute("insert into Ord (A, C) values (2, 3)").number, ErrorCode::DuplicateKey);
    QVERIFY(m_db->renameField("Ord", "A", "Aa").ok());
    QCOMPARE(fieldNames(*m_db, "Ord").join(u','), QString("C,Aa,D,B"));
    // ByC is an index on this very column, and the column must still be removable.
    QVERIFY(m_db->deleteField("Ord", "C").ok());
    QCOMPARE(fieldNames(*m_db, "Ord").join(u','), QString("Aa,D,B"));
}

void TestRecordset::metadataSurvivesReopen()
{
    TableDef t;
    t.name = "Meta";
    // Bit 31 is set, so the number does not fit a signed 32-bit integer; it comes back unchanged
    // only when it is kept in 64 bits all the way.
    t.attributes = 0x80000000LL;
    t.fields = {field("Id", FieldType::AutoLong), field("Fix", FieldType::FixedText, 8, true, false),
                field("Memo", FieldType::Memo), field("Amount", FieldType::Currency)};
    t.fields[3].defaultValue = "0";
    t.fields[3].validationRule = ">=0";
    t.fields[3].validationText = "nicht negativ";
    t.indexes = {indexOn("PrimaryKey", {"Id"}, IndexKind::Primary)};
    QVERIFY(m_db->createTable(t).ok());
    QVERIFY(m_db->createQueryDef("qMeta", "select * from Meta order by -Id").ok());
    // Query names clash without regard to case. The text "x" is no valid query, yet the error
    // expected is the one for the name.
    QCOMPARE(m_db->createQueryDef("QMETA", "x").number, ErrorCode::ObjectExists);
    // Taken before the reset, since m_db can no longer be asked afterwards. Closing and opening
    // again makes the definitions come from storage and not from anything the first object
    // remembered.
    const QString path = m_db->path();
    m_db.reset();
    Error e;
    m_db = Database::open(path, QString(), &e);
    QVERIFY(m_db);
    // Exactly one name is expected: the saved query qMeta is not listed as a table.
    QCOMPARE(m_db->tableNames(), QStringList{"Meta"});
    TableDef d;
    QVERIFY(m_db->tableDef("META", &d).ok());
    QCOMPARE(d.attributes, 0x80000000LL);
    QCOMPARE(d.fields.size(), 4);
    QCOMPARE(d.fields[0].type, FieldType::AutoLong);
    QVERIFY(d.fields[0].autoIncrement);
    QCOMPARE(d.fields[1].type, FieldType::FixedText);
    QCOMPARE(d.fields[1].size, 8);
    QVERIFY(d.fields[1].required);
    QVERIFY(!d.fields[1].allowZeroLength);
    QCOMPARE(d.fields[2].type, FieldType::Memo);
    QCOMPARE(d.fields[3].defaultValue, QString("0"));
    QCOMPARE(d.fields[3].validationRule, QString(">=0"));
    QCOMPARE(d.fields[3].validationText, QString("nicht negativ"));
    QCOMPARE(d.indexes.size(), 1);
    QVERIFY(d.indexes[0].primary);
    QueryDef q;
    QVERIFY(m_db->queryDef("qmeta", &q).ok());
    QCOMPARE(q.sql, QString("select * from Meta order by -Id"));
    // A saved query opens by its name, just as a table does.
    QVERIFY(m_db->openRecordset("qMeta", RecordsetType::Snapshot));
}

void TestRecordset::updateErrors_data()
{
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<int>("error");
    QTest::newRow("ok") << QVariantMap{{"Nr", 1}, {"Name", "x"}} << 0;
    // Nr is not set at all: leaving out a required field counts as Null and is refused at update.
    QTest::newRow("required Null") << QVariantMap{{"Name", "x"}} << ErrorCode::RequiredMissing;
    QTest::newRow("zero length refused") << QVariantMap{{"Nr", 1}, {"Name", ""}} << ErrorCode::ZeroLength;
    // Name is absent here and that is accepted, because Null and the empty text are different
    // things: Name refuses only the second.
    QTest::newRow("zero length allowed") << QVariantMap{{"Nr", 1}, {"Code", ""}} << 0;
    QTest::newRow("duplicate key") << QVariantMap{{"Nr", 10}} << ErrorCode::DuplicateKey;
    QTest::newRow("validation") << QVariantMap{{"Nr", 1}, {"Menge", -5}} << ErrorCode::ValidationFailed;
    QTest::newRow("validation passes") << QVariantMap{{"Nr", 1}, {"Menge", 5}} << 0;
    // Eleven characters for a field of ten: the text is refused, not cut.
    QTest::newRow("text too long") << QVariantMap{{"Nr", 1}, {"Code", "12345678901"}} << ErrorCode::FieldTooSmall;
}

void TestRecordset::updateErrors()
{
    QFETCH(QVariantMap, values);
    QFETCH(int, error);
    fillPeople();
    auto rs = m_db->openRecordset("select * from People", RecordsetType::Dynaset);
    QVERIFY(rs->addNew().ok());
    // Each setValue succeeds, even with a text that is too long or a number that breaks the rule:
    // those checks wait for update. The map hands out its keys in sorted order, so Menge is set
    // before Nr.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        QVERIFY(rs->setValue(it.key(), it.value()).ok());
    // A value of the wrong type is refused at once and must leave the pending one alone. If it
    // cleared Menge, the case with -5 would be saved as Null and the expected validation error
    // would not come.
    QCOMPARE(rs->setValue("Menge", "abc").number, ErrorCode::TypeMismatch);
    const Error e = rs->update();
    QCOMPARE(e.number, error);
    if (error == ErrorCode::ValidationFailed)
        QCOMPARE(e.description, QString("Menge muss positiv sein"));
    // fillPeople wrote four rows; a fifth may be there only when update succeeded.
    auto count = m_db->openRecordset("select count(*) from People", RecordsetType::Snapshot);
    QCOMPARE(count->value(0).toInt(), error == 0 ? 5 : 4);
}

void TestRecordset::defaultsShowAtAddNew()
{
    TableDef t;
    t.name = "Def";
    t.fields = {field("N", FieldType::Long), field("T", FieldType::Text, 10), field("B", FieldType::Boolean),
                field("D", FieldType::Date)};
    t.fields[0].defaultValue = "7";
    // A default is an expression, so a text needs quotes of its own inside the string: 'abc' gives
    // abc, and Date() is worked out when the row is begun.
    t.fields[1].defaultValue = "'abc'";
    t.fields[2].defaultValue = "True";
    t.fields[3].defaultValue = "Date()";
    QVERIFY(m_db->createTable(t).ok());
    auto rs = m_db->openRecordset("Def", RecordsetType::Dynaset);
    QVERIFY(rs->addNew().ok());
    // The defaults stand in the new row before anything is set or saved, so a form can show them
    // at once.
    QCOMPARE(rs->value("n").toInt(), 7);
    QCOMPARE(rs->value("T").toString(), QString("abc"));
    QCOMPARE(rs->value("B"), QVariant(true));
    QCOMPARE(rs->value("D").toDate(), QDate::currentDate());
    QVERIFY(rs->update().ok());
    // Literal defaults also reach plain INSERT statements.
    QVERIFY(m_db->execute("insert into Def (D) values (#1/2/2020#)").ok());
    // The date picks out the row of the plain INSERT, since the first row holds the current date.
    auto snap = m_db->openRecordset("select N, T, B from Def where D = #1/2/2020#", RecordsetType::Snapshot);
    QCOMPARE(snap->value("N").toInt(), 7);
    QCOMPARE(snap->value("t").toString(), QString("abc"));
    QCOMPARE(snap->value("B"), QVariant(true));
}

void TestRecordset::valuesAndNull()
{
    TableDef t;
    t.name = "V";
    t.fields = {field("L", FieldType::Long), field("B", FieldType::Boolean), field("D", FieldType::Date),
                field("T", FieldType::Text, 50), field("X", FieldType::Double), field("Z", FieldType::Date),
                field("H", FieldType::Date), field("M", FieldType::Date)};
    QVERIFY(m_db->createTable(t).ok());
    auto rs = m_db->openRecordset("V", RecordsetType::Table);
    QVERIFY(rs->addNew().ok());
    rs->setValue("L", 123456);
    rs->setValue("B", true);
    rs->setValue("D", QDateTime(QDate(2024, 3, 5), QTime(10, 15, 30)));
    // Texts are taken in the German manner: a decimal comma makes this 2.5, and the next line
    // reads day, month, year, giving 5 March 2024.
    rs->setValue("X", "2,5");
    rs->setValue("Z", "05.03.2024");
    rs->setValue("H", QTime(7, 5));
    rs->setValue("M", "00:00"); // a time alone, midnight included, stays a time
    QVERIFY(rs->update().ok());
    auto snap = m_db->openRecordset("select * from V", RecordsetType::Snapshot);
    // The value's type is checked and not only its content: a Long must arrive as an int, whatever
    // width the backend reads.
    QCOMPARE(snap->value("L").typeId(), QMetaType::Int);
    QCOMPARE(snap->value("B"), QVariant(true));
    QCOMPARE(snap->value("D").toDateTime(), QDateTime(QDate(2024, 3, 5), QTime(10, 15, 30)));
    QCOMPARE(snap->value("Z").toDate(), QDate(2024, 3, 5));
    // Comparing whole QVariants also fixes the type: a QDateTime with some base date and the time
    // 07:05 would not do.
    QCOMPARE(snap->value("H"), QVariant(QTime(7, 5)));
    QCOMPARE(snap->value("M"), QVariant(QTime(0, 0)));
    QCOMPARE(snap->value("X").toDouble(), 2.5);
    QVERIFY(snap->value("T").isNull());
    // Null is an invalid QVariant, not a typed empty one. text and number turn it into an empty
    // string and 0, so callers that must tell Null from 0 have to ask value.
    QVERIFY(!snap->value("T").isValid());
    QCOMPARE(snap->text("T"), QString());
    QCOMPARE(snap->number("T"), 0);
    // number gives True as -1, the Basic convention, while value gives a bool.
    QCOMPARE(snap->number("B"), -1);
    // An unknown name does not stop the caller: it reads as Null, and only lastError tells it from
    // a field that is really empty.
    QVERIFY(snap->value("nope").isNull());
    QCOMPARE(snap->lastError().number, ErrorCode::ItemNotFound);
    QCOMPARE(snap->fieldOrdinal("d"), 2);
    QCOMPARE(snap->fieldType(2), FieldType::Date);
    // The declared types must follow the columns a select picks: D is column 0 here but column 2
    // in the table.
    auto raw = m_db->openRecordset("select D, B from V", RecordsetType::Snapshot);
    QCOMPARE(raw->value(0).toDateTime().time(), QTime(10, 15, 30));
    // Names given with AS keep their spelling (they head exported columns).
    for (const auto type : {RecordsetType::Snapshot, RecordsetType::Dynaset}) {
        // The brackets let a name contain a space and are not part of it. Lookup by such a name
        // ignores case, as it does for table fields.
        auto named = m_db->openRecordset("select L as Menge, T as [Kunden Name], l from V", type);
        QVERIFY(named);
        QCOMPARE(named->fieldName(0), QString("Menge"));
        QCOMPARE(named->fieldName(1), QString("Kunden Name"));
        QCOMPARE(named->value("menge").toInt(), 123456);
    }
}

// A list takes its rows page by page: the same values, types included, as
// moving through the snapshot row by row gives, across page ends.
void TestRecordset::takenPagesEqualTheRowsVisited()
{
    TableDef t;
    t.name = "P";
    t.fields = {field("L", FieldType::Long), field("B", FieldType::Boolean), field("D", FieldType::Date),
                field("T", FieldType::Text, 50), field("X", FieldType::Double)};
    QVERIFY(m_db->createTable(t).ok());
    QVERIFY(m_db->beginTransaction().ok());
    // The values vary on purpose: T is Null in rows 0, 5, 10, 15 and 20, and i / 4.0 gives whole
    // and broken numbers. i also serves as the hour, so more than 24 rows would produce invalid
    // times.
    for (int i = 0; i < 23; ++i) {
        QVERIFY(m_db->execute("insert into P (L, B, D, T, X) values (?, ?, ?, ?, ?)",
                              {i, i % 2 == 0, QDateTime(QDate(2024, 1, 1 + i), QTime(i, 5)),
                               i % 5 == 0 ? QVariant() : QVariant(QStringLiteral("Zeile %1").arg(i)), i / 4.0})
                    .ok());
    }
    QVERIFY(m_db->commit().ok());
    // Doppelt is computed and has no declared type to go by, so both ways of reading must settle
    // on the same one.
    const QString sql = QStringLiteral("select L, B, D, T, X, L * 2 as Doppelt from P order by L");
    QList<QVariantList> visited;
    auto rs = m_db->openRecordset(sql, RecordsetType::Snapshot);
    for (; !rs->eof(); rs->moveNext()) {
        QVariantList row;
        for (int i = 0; i < rs->fieldCount(); ++i)
            row << rs->value(i);
        visited << row;
    }
    // The sizes cover one row a page, a short last page (four of 5 rows, then 3), a page that fits
    // the set exactly and one larger than the set.
    for (const int page : {1, 5, 23, 40}) {
        auto pages = m_db->openRecordset(sql, RecordsetType::Snapshot);
        QList<std::shared_ptr<const RowBatch>> batches;
        int pagesTaken = 0;
        while (!pages->eof()) {
            // takeRows moves the recordset on past the rows it hands out; the loop depends on that
            // to reach the end.
            batches << pages->takeRows(page);
            QVERIFY(batches.last()->size() > 0 && batches.last()->size() <= page);
            // One row a page needs 23 pages, the most for any size here, so this limit ends a loop
            // that makes no progress.
            QVERIFY(++pagesTaken <= 23);
        }
        // At the end the answer is a batch of size 0 and not a null pointer.
        QCOMPARE(pages->takeRows(page)->size(), 0);
        // The rows outlive the recordset and are made in any order (the
        // list makes those it shows, as it scrolls).
        pages.reset();
        QList<QVariantList> taken;
        for (const auto& batch : batches) {
            for (int i = 0; i < batch->size(); ++i)
                taken << QVariantList();
        }
        // Works from the last batch to the first: end drops by the batch size and is then the
        // index of its first row. With pages of 5, the last batch of 3 brings end from 23 to 20
        // and fills rows 20 to 22. That is why taken was filled with empty rows beforehand.
        for (int b = int(batches.size()) - 1, end = int(taken.size()); b >= 0; --b) {
            end -= batches.at(b)->size();
            for (int i = batches.at(b)->size() - 1; i >= 0; --i)
                taken[end + i] = batches.at(b)->row(i);
        }
        QCOMPARE(taken.size(), visited.size());
        for (int r = 0; r < visited.size(); ++r) {
            for (int c = 0; c < visited.at(r).size(); ++c) {
                // Equality of QVariants converts between number types, so an int 1 equals a double
                // 1.0; the types need a check of their own.
                QCOMPARE(taken.at(r).at(c).typeId(), visited.at(r).at(c).typeId());
                QCOMPARE(taken.at(r).at(c), visited.at(r).at(c));
            }
        }
    }
}

void TestRecordset::emptySetAndNavigation()
{
    fillPeople();
    auto empty = m_db->openRecordset("select * from People where Nr = 0", RecordsetType::Dynaset);
    QVERIFY(empty->bof());
    QVERIFY(empty->eof());
    QCOMPARE(empty->recordCount(), 0);
    // With no row to stand on, bof and eof are both true and the position is -1. Reading a field
    // is then allowed, but gives Null and sets lastError.
    QCOMPARE(empty->absolutePosition(), -1);
    QVERIFY(empty->value("Nr").isNull());
    QCOMPARE(empty->lastError().number, ErrorCode::NoCurrentRecord);
    // The minus reverses the order: 40, 30, 20, 10.
    auto rs = m_db->openRecordset("select Nr from People order by -Nr", RecordsetType::Snapshot);
    QCOMPARE(rs->recordCount(), 4);
    QVERIFY(!rs->bof() && !rs->eof());
    rs->moveLast();
    QCOMPARE(rs->value(0).toInt(), 10);
    rs->moveNext();
    QVERIFY(rs->eof());
    // eof is a place behind the last row, so one step back lands on the last row, at position 3
    // counted from 0.
    rs->movePrevious();
    QCOMPARE(rs->absolutePosition(), 3);
    rs->setAbsolutePosition(1);
    QCOMPARE(rs->value(0).toInt(), 30);
    rs->moveFirst();
    // Likewise bof is a place before the first row, reached by stepping back from it.
    rs->movePrevious();
    QVERIFY(rs->bof());
}

void TestRecordset::bookmarksAndFind()
{
    fillPeople();
    for (RecordsetType type : {RecordsetType::Snapshot, RecordsetType::Dynaset}) {
        // The order is Berta 10, anton 20, Caesar 30, Anton 40. The pattern below matches 20 and
        // 40, because like takes * as its wildcard and ignores case.
        auto rs = m_db->openRecordset("select Nr, Name from People order by +Nr", type);
        QVERIFY(rs->findFirst("Name like 'ANT*'"));
        QCOMPARE(rs->value("Nr").toInt(), 20);
        const QByteArray mark = rs->bookmark();
        QVERIFY(rs->findNext("Name like 'ANT*'"));
        QCOMPARE(rs->value("Nr").toInt(), 40);
        QVERIFY(!rs->findNext("Name like 'ANT*'"));
        QVERIFY(rs->noMatch());
        QCOMPARE(rs->value("Nr").toInt(), 40); // position kept on no match
        // findFirst starts from the top although the current row is 40: row 20 is passed over by
        // the second condition, and 30 is found. A hit also clears the noMatch left by the search
        // before.
        QVERIFY(rs->findFirst("Nr > 15 and Name <> 'anton'"));
        QCOMPARE(rs->value("Nr").toInt(), 30);
        QVERIFY(!rs->noMatch());
        // The bookmark was taken two searches earlier and must still lead to the same row.
        rs->setBookmark(mark);
        QCOMPARE(rs->value("Nr").toInt(), 20);
    }
}

// Quoted date and time texts given to a date field, and a Yes/No field
// alone as a condition, in statements and find criteria: the server's typed
// columns take them as SQLite does.
void TestRecordset::dateTextsAndYesNoConditions()
{
    TableDef t;
    t.name = "Mix";
    t.fields = {field("Nr", FieldType::Long), field("Datum", FieldType::Date), field("Flag", FieldType::Boolean),
                field("Name", FieldType::Text, 20)};
    QVERIFY(m_db->createTable(t).ok());
    // Row 1 holds a text that looks like a time in the text field Name, where it must stay text;
    // row 2 holds the same characters in Datum, where they become a time.
    QVERIFY(m_db->execute("insert into Mix (Nr, Datum, Flag, Name) values (1, '2024-03-05', -1, '10:15:30')").ok());
    QVERIFY(m_db->execute("insert into Mix (Nr, Datum, Flag, Name) values (2, '10:15:30', 0, 'b')").ok());
    QVERIFY(m_db->execute("insert into Mix (Nr, Datum, Flag) values (3, '2024-03-05 10:15:30', 1)").ok());
    // A statement that cannot be opened gives an empty string, so it shows up as a mismatch with
    // the expected numbers.
    const auto numbers = [&](const QString& sql) {
        QStringList out;
        auto rs = m_db->openRecordset(sql, RecordsetType::Snapshot);
        for (; rs && !rs->eof(); rs->moveNext())
            out << rs->value("Nr").toString();
        return out.join(u',');
    };
    // One quoted text is read in two ways, as a time beside Datum and as plain text beside Name,
    // which finds row 2 and row 1.
    QCOMPARE(numbers("select Nr from Mix where Datum = '10:15:30' or Name = '10:15:30' order by Nr"), QString("1,2"));
    // A time alone sorts before these dates, so row 2 is missing here and is found below by Datum
    // < '2024-01-01'.
    QCOMPARE(numbers("select Nr from Mix where Datum >= '2024-03-05' order by Nr"), QString("1,3"));
    // Rows 1 and 3 were stored with -1 and 1: both count as Yes.
    QCOMPARE(numbers("select Nr from Mix where Flag order by Nr"), QString("1,3"));
    QCOMPARE(numbers("select Nr from Mix where not Flag and Datum < '2024-01-01'"), QString("2"));
    // Here the Yes/No field carries its table name. Only row 2 has it off, so one row is affected.
    QVERIFY(m_db->execute("update Mix set Datum = '08:00:00' where not Mix.Flag").ok());
    QCOMPARE(m_db->rowsAffected(), 1);
    QCOMPARE(numbers("select Nr from Mix where Datum = '08:00:00'"), QString("2"));
    auto rs = m_db->openRecordset("select Nr, Datum, Flag from Mix order by Nr", RecordsetType::Snapshot);
    // The text shows that a date without a time comes back as a plain date; a QDateTime would add
    // a time to it.
    QCOMPARE(rs->value("Datum").toString(), QString("2024-03-05"));
    rs->moveNext();
    QCOMPARE(rs->value("Datum").toTime(), QTime(8, 0));
    // The second source selects Flag only inside the computed F2, yet the criteria name Flag
    // itself. Each criterion fits exactly one row, so the different order of the two sources does
    // not matter.
    for (const QString& sql : {QString("Mix"), QString("select Nr, Flag * 2 as F2, Datum from Mix order by -Nr")}) {
        auto found = m_db->openRecordset(sql, RecordsetType::Dynaset);
        QVERIFY2(found, qPrintable(sql));
        QVERIFY(found->findFirst("not Flag"));
        QCOMPARE(found->value("Nr").toInt(), 2);
        QVERIFY(found->findFirst("Flag and Datum = '2024-03-05 10:15:30'"));
        QCOMPARE(found->value("Nr").toInt(), 3);
    }
    // A field added later is known to the statements that follow.
    FieldDef more = field("Fertig", FieldType::Boolean);
    more.ordinalPosition = 4;
    QVERIFY(m_db->appendField("Mix", more).ok());
    QVERIFY(m_db->execute("update Mix set Fertig = 1 where Nr > 1").ok());
    QCOMPARE(numbers("select Nr from Mix where Fertig and not Flag"), QString("2"));
}

// Jet's ALTER TABLE and DROP TABLE go through the schema operations on both
// backends: the catalogue follows, and faults give Jet's errors.
void TestRecordset::schemaStatements_data()
{
    QTest::addColumn<QString>("jet");
    QTest::addColumn<int>("error");
    // In these texts 4 is the type number of Long and 10 that of Text. Cases that expect an error
    // list the starting fields, so a statement that fails must change nothing.
    QTest::addColumn<QString>("fields"); // of table Alt afterwards ("-" when gone), name:type:size:required
    QTest::newRow("add column text (n) not null")
        << "ALTER TABLE [Alt] ADD COLUMN [Extra] TEXT (10) NOT NULL;" << 0 << "Nr:4:0:0,Name:10:20:0,Extra:10:10:1";
    // The table is written in lower case and must be found all the same.
    QTest::newRow("add without COLUMN") << "alter table alt add Menge long" << 0 << "Nr:4:0:0,Name:10:20:0,Menge:4:0:0";
    QTest::newRow("drop column") << "ALTER TABLE Alt DROP COLUMN Name" << 0 << "Nr:4:0:0";
    QTest::newRow("drop without COLUMN") << "alter table Alt drop [name]" << 0 << "Nr:4:0:0";
    QTest::newRow("unknown type") << "ALTER TABLE Alt ADD X WHATEVER" << int(ErrorCode::InvalidType)
                                  << "Nr:4:0:0,Name:10:20:0";
    QTest::newRow("too short") << "ALTER TABLE Alt ADD" << int(ErrorCode::SyntaxError) << "Nr:4:0:0,Name:10:20:0";
    QTest::newRow("neither add nor drop") << "ALTER TABLE Alt RENAME Name TO N" << int(ErrorCode::SyntaxError)
                                          << "Nr:4:0:0,Name:10:20:0";
    QTest::newRow("drop table") << "DROP TABLE [alt]" << 0 << "-";
    QTest::newRow("drop a missing table") << "drop table Nowhere" << int(ErrorCode::TableNotFound)
                                          << "Nr:4:0:0,Name:10:20:0";
}

void TestRecordset::schemaStatements()
{
    QFETCH(QString, jet);
    QFETCH(int, error);
    QFETCH(QString, fields);
    TableDef t;
    t.name = "Alt";
    t.fields = {field("Nr", FieldType::Long), field("Name", FieldType::Text, 20)};
    QVERIFY(m_db->createTable(t).ok());
    const Error e = m_db->execute(jet);
    QCOMPARE(e.number, error);
    // With the table gone there is no definition left to compare.
    if (fields == QLatin1String("-")) {
        QVERIFY(!m_db->hasTable("Alt"));
        return;
    }
    TableDef def;
    QVERIFY(m_db->tableDef("Alt", &def).ok());
    QStringList got;
    for (const FieldDef& f : std::as_const(def.fields))
        got << QStringLiteral("%1:%2:%3:%4").arg(f.name).arg(f.type).arg(f.size).arg(int(f.required));
    QCOMPARE(got.join(u','), fields);
    // The table's columns are those the server or file holds: a select of them all works.
    QStringList names;
    for (const FieldDef& f : std::as_const(def.fields))
        names << u'[' + f.name + u']';
    Error se;
    QVERIFY2(m_db->openRecordset("select " + names.join(u',') + " from Alt", RecordsetType::Snapshot, &se),
             qPrintable(se.description));
}

// Criteria on a computed column are tried row by row, in batches on the
// server; the rows that fill up the last batch never match.
void TestRecordset::findOverComputedColumnsOfManyRows()
{
    TableDef t;
    t.name = "Many";
    t.fields = {field("Nr", FieldType::Long), field("Name", FieldType::Text, 20)};
    QVERIFY(m_db->createTable(t).ok());
    QVERIFY(!m_db->beginTransaction());
    for (int nr = 1; nr <= 150; ++nr) {
        // Row 140 alone has no name, which gives the searches below one target that only a test
        // for Null can find.
        const QVariant name = nr == 140 ? QVariant() : QVariant(QString("n%1").arg(nr));
        QVERIFY(!m_db->execute("insert into Many (Nr, Name) values (?, ?)", {nr, name}));
    }
    QVERIFY(!m_db->commit());
    for (RecordsetType type : {RecordsetType::Snapshot, RecordsetType::Dynaset}) {
        auto rs = m_db->openRecordset("select Nr, Nr * 2 as Doppelt, Name from Many order by Nr", type);
        QVERIFY(rs);
        QVERIFY(rs->findFirst("Doppelt = 260"));
        QCOMPARE(rs->value("Nr").toInt(), 130);
        // Begins behind row 130. The rows from there on all meet the first condition, so only the
        // missing name decides, and 140 is found.
        QVERIFY(rs->findNext("Doppelt > 200 and Name is null"));
        QCOMPARE(rs->value("Nr").toInt(), 140);
        // Runs through the ten rows left and finds nothing; the recordset must then stay on 140.
        QVERIFY(!rs->findNext("Doppelt > 200 and Name is null"));
        QCOMPARE(rs->value("Nr").toInt(), 140);
        // Doppelt is always even, so all 150 rows are tried without a hit.
        QVERIFY(!rs->findFirst("Doppelt = 7"));
    }
}

// Sets larger than what is read whole at opening read the rows they visit.
void TestRecordset::largeSetsReadRowsAsVisited()
{
    TableDef t;
    t.name = "Big";
    t.fields = {field("Nr", FieldType::Long), field("Name", FieldType::Text, 20)};
    t.indexes = {indexOn("ByNr", {"Nr"}, IndexKind::Unique)};
    QVERIFY(m_db->createTable(t).ok());
    // One transaction for all inserts: outside one, SQLite commits each statement to disk
    // separately, which would make 1200 rows slow.
    QVERIFY(!m_db->beginTransaction());
    for (int nr = 1; nr <= 1200; ++nr)
        QVERIFY(!m_db->execute("insert into Big (Nr, Name) values (?, ?)", {nr, QString("n%1").arg(nr)}));
    QVERIFY(!m_db->commit());
    auto rs = m_db->openRecordset("select Nr, Name from Big where Nr > 0 order by Nr desc", RecordsetType::Dynaset);
    QVERIFY(rs);
    QCOMPARE(rs->recordCount(), 1200);
    QCOMPARE(rs->fieldName(0), QString("Nr"));
    QCOMPARE(rs->value("Nr").toInt(), 1200);
    // The order is descending from 1200, so position p holds Nr 1200 - p, and 700 gives 500. The
    // jump skips rows that have not been read yet.
    rs->setAbsolutePosition(700);
    QCOMPARE(rs->value("Nr").toInt(), 500);
    QVERIFY(!rs->edit());
    QVERIFY(!rs->setValue("Name", "fünfhundert"));
    QVERIFY(!rs->update());
    // The row already visited must show the new name after update, while its neighbour 499 keeps
    // its own.
    QCOMPARE(rs->value("Name").toString(), QString("fünfhundert"));
    rs->moveNext();
    QCOMPARE(rs->value("Name").toString(), QString("n499"));
    rs->moveLast();
    QCOMPARE(rs->value("Nr").toInt(), 1);
    auto table = m_db->openRecordset("Big", RecordsetType::Table);
    QCOMPARE(table->recordCount(), 1200);
    // A table recordset has no index until one is set; seek then works in that order. By ascending
    // Nr, 500 stands at position 499.
    QVERIFY(!table->setIndex("ByNr"));
    QVERIFY(table->seek({500}));
    QCOMPARE(table->value("Name").toString(), QString("fünfhundert"));
    QCOMPARE(table->absolutePosition(), 499);
    // This set is small, so the count and the field name are checked for the other way of opening
    // too.
    auto small = m_db->openRecordset("select Nr from Big where Nr <= 3", RecordsetType::Dynaset);
    QCOMPARE(small->recordCount(), 3);
    QCOMPARE(small->fieldName(0), QString("Nr"));
}

// Another workstation's change shows when a dynaset comes back to the row.
void TestRecordset::dynasetShowsAnotherConnectionsChangeOnReturn()
{
    fillPeople();
    Error e;
    auto other = Database::open(m_db->path(), QString(), &e);
    QVERIFY2(other, qPrintable(e.description));
    auto rs = m_db->openRecordset("select Nr, Name from People order by Nr", RecordsetType::Dynaset);
    QCOMPARE(rs->value("Name").toString(), QString("Berta"));
    // Both rows have now been read once, so the old values could still be in memory when the other
    // connection changes them.
    rs->moveNext();
    QCOMPARE(rs->value("Name").toString(), QString("anton"));
    QVERIFY(!other->execute("update People set Name = 'Bertha' where Nr = 10"));
    QVERIFY(!other->execute("delete from People where Nr = 20"));
    // Coming back must read the row again; a remembered row would still say "Berta".
    rs->movePrevious();
    QCOMPARE(rs->value("Name").toString(), QString("Bertha"));
    // The deleted row keeps its place in the set, so positions do not shift, but its fields read
    // as Null.
    rs->moveNext();
    QVERIFY(rs->value("Name").isNull()); // deleted meanwhile
}

void TestRecordset::seekOnNamedIndex()
{
    fillPeople();
    auto rs = m_db->openRecordset("People", RecordsetType::Table);
    // Without an index there is no order to search in: seek fails and names that reason, rather
    // than reporting a plain no match.
    QVERIFY(!rs->seek({20}));
    QCOMPARE(rs->lastError().number, ErrorCode::NoCurrentIndex);
    QVERIFY(rs->setIndex("primarykey").ok());
    QVERIFY(rs->seek({30}));
    QCOMPARE(rs->value("Name").toString(), QString("Caesar"));
    QVERIFY(!rs->seek({31}));
    QVERIFY(rs->noMatch());
    QVERIFY(rs->setIndex("ByName").ok());
    rs->moveFirst();
    QCOMPARE(rs->value("Nr").toInt(), 40); // "Anton"/"anton" tie, Nr descending
    // ByName has two fields, but one value is enough: the search uses the leading field, ignores
    // case and stops at the first of the equal names, which is 40.
    QVERIFY(rs->seek({"ANTON"}));
    QCOMPARE(rs->value("Nr").toInt(), 40);
    QCOMPARE(rs->setIndex("nope").number, ErrorCode::ItemNotFound);
}

void TestRecordset::snapshotIsReadOnly()
{
    fillPeople();
    auto rs = m_db->openRecordset("select * from People", RecordsetType::Snapshot);
    QCOMPARE(rs->edit().number, ErrorCode::ReadOnly);
    QCOMPARE(rs->addNew().number, ErrorCode::ReadOnly);
    QCOMPARE(rs->deleteCurrent().number, ErrorCode::ReadOnly);
}

void TestRecordset::autoIncrementAfterUpdate()
{
    fillPeople();
    // No row matches, so the set starts empty. The row added below does not meet the condition
    // either, yet it stays in this set and counts as its one row.
    auto rs = m_db->openRecordset("select * from People where Nr = 0", RecordsetType::Dynaset);
    QVERIFY(rs->addNew().ok());
    rs->setValue("Nr", 50);
    // The number is given out at saving, so ID is still Null while the row is being filled in.
    QVERIFY(rs->value("ID").isNull());
    QVERIFY(rs->update().ok());
    // After update the saved row is the current one, and its new ID can be read at once: 5, after
    // the 1 to 4 of fillPeople.
    QCOMPARE(rs->value("ID").toInt(), 5);
    QCOMPARE(rs->value("Nr").toInt(), 50);
    QCOMPARE(rs->recordCount(), 1);
    // A number given (a copied row) moves the counter on: the next new row follows it.
    QVERIFY(!m_db->execute("insert into People (ID, Nr) values (100, 60)"));
    QVERIFY(rs->addNew().ok());
    rs->setValue("Nr", 70);
    QVERIFY(rs->update().ok());
    QCOMPARE(rs->value("ID").toInt(), 101);
}

void TestRecordset::editAndDelete()
{
    fillPeople();
    auto rs = m_db->openRecordset("select Nr, Name from People order by +Nr", RecordsetType::Dynaset);
    QVERIFY(rs->edit().ok());
    rs->setValue("Name", "Bertha");
    // During an edit, value gives the pending text although nothing has been saved yet.
    QCOMPARE(rs->value("Name").toString(), QString("Bertha"));
    QVERIFY(rs->update().ok());
    QCOMPARE(rs->value("Name").toString(), QString("Bertha"));
    rs->moveNext();
    QVERIFY(rs->deleteCurrent().ok());
    // After a delete the recordset still stands on the removed place, so one step leads to 30 and
    // no row is skipped.
    rs->moveNext();
    QCOMPARE(rs->value("Nr").toInt(), 30);
    QCOMPARE(rs->recordCount(), 3);
    // The edit ended with its own update and the delete needs none, so there is nothing to save
    // now.
    QCOMPARE(rs->update().number, ErrorCode::NoEditInProgress);
    auto check = m_db->openRecordset("select Name from People where Nr in (10, 20)", RecordsetType::Snapshot);
    QCOMPARE(check->recordCount(), 1);
    QCOMPARE(check->value(0).toString(), QString("Bertha"));
}

void TestRecordset::longDataInChunks()
{
    TableDef t;
    t.name = "Att";
    t.fields = {field("Nr", FieldType::Long), field("Data", FieldType::LongBinary)};
    QVERIFY(m_db->createTable(t).ok());
    QByteArray data;
    // 102400 bytes make three chunks of 32768 and one of 4096. i * 7 alone repeats every 256
    // bytes, which divides 32768, so the full chunks would be identical and a swap would go
    // unnoticed; i / 251 shifts the pattern and makes them differ.
    for (int i = 0; i < 100 * 1024; ++i)
        data.append(char((i * 7 + i / 251) & 0xff));
    auto rs = m_db->openRecordset("Att", RecordsetType::Dynaset);
    QVERIFY(rs->addNew().ok());
    rs->setValue("Nr", 1);
    for (qsizetype off = 0; off < data.size(); off += 32768)
        QVERIFY(rs->appendChunk("Data", data.mid(off, 32768)).ok());
    QVERIFY(rs->update().ok());
    auto back = m_db->openRecordset("select * from Att", RecordsetType::Snapshot);
    QByteArray read;
    // The length is not asked for: an offset at or past the end gives an empty piece, and that
    // ends the loop.
    for (qint64 off = 0;; off += 32768) {
        const QByteArray piece = back->getChunk("Data", off, 32768);
        if (piece.isEmpty())
            break;
        read += piece;
    }
    QCOMPARE(read.size(), data.size());
    QVERIFY(read == data);
}

void TestRecordset::transactionRollback()
{
    fillPeople();
    QVERIFY(m_db->beginTransaction().ok());
    QVERIFY(m_db->execute("delete * from People").ok());
    // A transaction inside another: its commit is only provisional, and the rollback of the outer
    // one undoes the insert along with the delete. Had the inner commit been final, one row would
    // be left instead of four.
    QVERIFY(m_db->beginTransaction().ok());
    QVERIFY(m_db->execute("insert into People (Nr, Name) values (99, 'x')").ok());
    QVERIFY(m_db->commit().ok());
    QVERIFY(m_db->rollback().ok());
    auto rs = m_db->openRecordset("select count(*) from People", RecordsetType::Snapshot);
    QCOMPARE(rs->value(0).toInt(), 4);
}

void TestRecordset::compactCopiesData()
{
    if (pondra::test::testOnServer())
        QSKIP("compacting copies a database file; the server keeps its own storage");
    fillPeople();
    const QString target = file("compacted.db");
    // The source stays open in m_db while it is copied.
    QVERIFY(Database::compact(m_db->path(), target, QString()).ok());
    // A second run must not overwrite the finished copy.
    QCOMPARE(Database::compact(m_db->path(), target, QString()).number, ErrorCode::DatabaseExists);
    Error e;
    auto copy = Database::open(target, QString(), &e);
    QVERIFY(copy);
    auto rs = copy->openRecordset("select count(*) from People", RecordsetType::Snapshot);
    QCOMPARE(rs->value(0).toInt(), 4);
    TableDef d;
    QVERIFY(copy->tableDef("People", &d).ok());
    // PrimaryKey and ByName must both be in the copy, not just the rows.
    QCOMPARE(d.indexes.size(), 2);
}

void TestRecordset::schemaFile()
{
    const QString path = file("schema.tsv");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Fields are separated by tabs, and field and index lines belong to the table line above them.
    // After the size come the flags, with "-" for none, then the default, the rule and the rule's
    // text. Comment lines and empty lines are skipped.
    f.write("# weighing cards\n\n"
            "table\tWKA\t0x80000000\n"
            "field\tNr\t4\t0\trequired\n"
            "field\tName\t10\t40\tzerolen\t'?'\n"
            "field\tMenge\t4\t0\t-\t0\t>=0\tnicht negativ\n"
            "index\tPrimaryKey\tNr\tprimary,unique\n"
            "index\tByName\tName,-Nr\t\n"
            "query\tqWKA\tselect * from WKA\torder by -Nr\n");
    f.close();
    QList<TableDef> tables;
    QList<QueryDef> queries;
    QVERIFY(loadSchemaFile(path, &tables, &queries).ok());
    QCOMPARE(tables.size(), 1);
    QCOMPARE(tables[0].attributes, 0x80000000LL);
    QCOMPARE(tables[0].fields.size(), 3);
    QVERIFY(tables[0].fields[0].required);
    QVERIFY(tables[0].fields[1].allowZeroLength);
    QCOMPARE(tables[0].fields[1].size, 40);
    QCOMPARE(tables[0].fields[2].validationText, QString("nicht negativ"));
    QCOMPARE(tables[0].indexes[1].fields, (QStringList{"Name", "-Nr"}));
    QCOMPARE(queries.size(), 1);
    // A query's text runs to the end of its line: the tab inside it is kept and not taken as a
    // separator.
    QCOMPARE(queries[0].sql, QString("select * from WKA\torder by -Nr"));
    QVERIFY(applySchema(*m_db, tables, queries).ok());
    QVERIFY(applySchema(*m_db, tables, queries).ok()); // existing ones are left alone
    // A dynaset over a saved query can take new rows and finds the defaults of the table beneath:
    // the quoted '?' gives a bare question mark.
    auto rs = m_db->openRecordset("qWKA", RecordsetType::Dynaset);
    QVERIFY(rs);
    QVERIFY(rs->addNew().ok());
    QCOMPARE(rs->value("Name").toString(), QString("?"));
    // Opening for writing empties the file, so it now holds one field line with no table line
    // before it, which must be refused.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("field\tNr\t4\n");
    f.close();
    tables.clear();
    queries.clear();
    QVERIFY(loadSchemaFile(path, &tables, &queries).number != 0);
}

// A list left half read must not make DROP TABLE fail; it keeps its rows.
void TestRecordset::openSnapshotDoesNotBlockSchemaChange()
{
    fillPeople();
    auto rs = m_db->openRecordset("select Nr from People order by +Nr", RecordsetType::Snapshot);
    QCOMPARE(rs->value(0).toInt(), 10);
    // SQLite reports a table as locked while a select on it is still being stepped through, so the
    // snapshot must not keep its statement open. The rows it has not visited yet must still be
    // readable afterwards.
    const Error e = m_db->execute("DROP TABLE [People]");
    QVERIFY2(e.ok(), qPrintable(e.description));
    QVERIFY(!m_db->hasTable("People"));
    QCOMPARE(rs->recordCount(), 4);
    rs->moveLast();
    QCOMPARE(rs->value(0).toInt(), 40);
}

// A workstation outlives a restart of the server: the next statement outside
// a transaction connects again; inside one the caller hears that its work is gone.
void TestRecordset::serverConnectionComesBack()
{
    if (!pondra::test::testOnServer())
        QSKIP("a database file has no connection to lose");
    fillPeople();
    Error e;
    auto other = Database::open(m_db->path(), QString(), &e);
    QVERIFY2(other, qPrintable(e.description));
    // The process number has to be asked on m_db, because it names the server process behind the
    // asking connection. The other connection ends it and so survives. A QVERIFY that fails in
    // here leaves only the lambda.
    auto killOurs = [&] {
        auto pid = m_db->openRecordset("select pg_backend_pid()", RecordsetType::Snapshot);
        QVERIFY(pid && !pid->eof());
        QVERIFY(!other->execute("select pg_terminate_backend(?)", {pid->value(0)}));
    };
    killOurs();
    auto rs = m_db->openRecordset("select count(*) from People", RecordsetType::Snapshot, &e);
    QVERIFY2(rs, qPrintable(e.description));
    QCOMPARE(rs->value(0).toInt(), 4);
    QVERIFY(!m_db->beginTransaction());
    QVERIFY(!m_db->execute("delete from People where Nr = 10"));
    killOurs();
    // Reconnecting quietly here would run this delete alone, without the one for Nr 10 that was
    // lost with the connection; the caller must get an error instead.
    QVERIFY(m_db->execute("delete from People where Nr = 20").number != 0);
    // The result does not matter, as the server has already dropped the work. The call ends the
    // transaction on this side, after which the next statement may connect again.
    m_db->rollback();
    rs = m_db->openRecordset("select count(*) from People", RecordsetType::Snapshot, &e);
    QVERIFY2(rs, qPrintable(e.description));
    // All four rows are there: neither delete has taken effect.
    QCOMPARE(rs->value(0).toInt(), 4);
}

// The password reaches the server only: not the error of a failed
// connection, not the location a database reports.
void TestRecordset::serverPasswordIsNeverShown()
{
    const QString secret = QStringLiteral("Geheim-4711");
    Error e;
    // Nothing is expected to listen on port 1, so the connection fails and an error text is
    // produced. The password goes in once through the connect string and once inside the location,
    // since either could find its way into that text.
    QVERIFY(!Database::open("postgresql://pondra@127.0.0.1:1/pondra#pondrasta", ";pwd=" + secret, &e));
    QVERIFY(e.number != 0);
    QVERIFY2(!e.description.contains(secret), qPrintable(e.description));
    QVERIFY(!Database::open("postgresql://pondra:" + secret + "@127.0.0.1:1/pondra#pondrasta", QString(), &e));
    QVERIFY2(!e.description.contains(secret), qPrintable(e.description));
    if (!pondra::test::testOnServer())
        return;
    QUrl url(m_db->path());
    url.setPassword(secret);
    const QString withPassword = url.toString();
    // Makes sure the password really is in the location handed over; otherwise the last check
    // would prove nothing.
    QVERIFY(withPassword.contains(secret));
    auto db = Database::open(withPassword, QString(), &e); // the test server trusts loopback
    QVERIFY2(db, qPrintable(e.description));
    QVERIFY(!db->path().contains(secret));
}

QTEST_GUILESS_MAIN(TestRecordset)
#include "tst_db_recordset.moc"
