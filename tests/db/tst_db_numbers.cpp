// Numbers that do not fit are refused with error 3349, never wrapped.
#include "CheckedNumber.h"
#include "Database.h"
#include "Recordset.h"
#include "SchemaBuilders.h"
#include "TestDatabase.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace pondra::db;
using namespace pondra::db::testing;

// Checks the conversion from double to integer by itself, then the same limits through field
// assignment, CLng in SQL, the reading of rows and bound parameters. The data-driven tests take
// their cases from the matching _data method, and each case says whether the value fits or is
// refused. The database tests start from tableOfAllIntegers, which creates a new database in the
// shared temporary directory, so no row of one test reaches another. Failures surface in three
// places, as a returned Error, through the Error pointer or in lastError, and each test reads the
// place that fits.
class TestNumbers : public QObject
{
    Q_OBJECT

private slots:
    void checkedInteger_data();
    void checkedInteger();
    void integerFieldsRefuseWhatTheyCannotHold_data();
    void integerFieldsRefuseWhatTheyCannotHold();
    void clngOutsideLongIsAnError();
    void rowThatCannotBeReadIsAnError();
    void parameterThatCannotBeBoundIsAnError();

private:
    std::unique_ptr<Database> tableOfAllIntegers();

    QTemporaryDir m_dir;
    // Raised before each create, because all data rows run on one object and share m_dir: the
    // names run n1.db, n2.db and so on, and no create meets an existing database.
    int m_run = 0;
};

void TestNumbers::checkedInteger_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("rounding");
    QTest::addColumn<qint64>("min");
    QTest::addColumn<qint64>("max");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<qint64>("expected");
    const qint64 lo = std::numeric_limits<qint64>::min();
    const qint64 hi = std::numeric_limits<qint64>::max();
    const int zero = int(Rounding::TowardZero);
    const int even = int(Rounding::HalfToEven);
    QTest::newRow("plain") << 42.0 << zero << lo << hi << true << qint64(42);
    QTest::newRow("cut toward zero") << -2.9 << zero << lo << hi << true << qint64(-2);
    // 2.5 lies midway between 2 and 3 and goes to the even 2. Rounding halves upward would give 3
    // here, but 4 in the next case as well, so only the pair tells the two modes apart.
    QTest::newRow("half to even down") << 2.5 << even << lo << hi << true << qint64(2);
    QTest::newRow("half to even up") << 3.5 << even << lo << hi << true << qint64(4);
    QTest::newRow("1e20") << 1e20 << zero << lo << hi << false << qint64(0);
    QTest::newRow("-1e20") << -1e20 << zero << lo << hi << false << qint64(0);
    // A double cannot hold 2^63 - 1: double(hi) is 2^63 too, so a plain "value <= hi" would let
    // this one through and the cast would overflow.
    QTest::newRow("2^63 exactly") << 9223372036854775808.0 << zero << lo << hi << false << qint64(0);
    // -2^63 is exact as a double and equals lo, so the lower bound is inclusive.
    QTest::newRow("-2^63 exactly") << -9223372036854775808.0 << zero << lo << hi << true << lo;
    QTest::newRow("1e300") << 1e300 << even << lo << hi << false << qint64(0);
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << zero << lo << hi << false << qint64(0);
    // Comparisons with NaN are false, so a test for "below min or above max" alone would accept
    // it.
    QTest::newRow("nan") << std::nan("") << zero << lo << hi << false << qint64(0);
    QTest::newRow("Long max") << 2147483647.0 << even << qint64(INT32_MIN) << qint64(INT32_MAX) << true
                              << qint64(INT32_MAX);
    // The limit applies after rounding: 2147483647.5 goes to the even 2147483648, one above
    // INT32_MAX. Cut toward zero, even 2147483647.9 still fits, as the next case shows.
    QTest::newRow("Long max rounds over") << 2147483647.5 << even << qint64(INT32_MIN) << qint64(INT32_MAX)
                                          << false << qint64(0);
    QTest::newRow("Long max cut stays") << 2147483647.9 << zero << qint64(INT32_MIN) << qint64(INT32_MAX)
                                        << true << qint64(INT32_MAX);
    QTest::newRow("below Long") << -2147483649.0 << zero << qint64(INT32_MIN) << qint64(INT32_MAX) << false
                                << qint64(0);
}

void TestNumbers::checkedInteger()
{
    QFETCH(double, value);
    QFETCH(int, rounding);
    QFETCH(qint64, min);
    QFETCH(qint64, max);
    QFETCH(bool, fits);
    QFETCH(qint64, expected);
    const std::optional<qint64> n = pondra::db::checkedInteger(value, Rounding(rounding), min, max);
    QCOMPARE(n.has_value(), fits);
    if (fits)
        QCOMPARE(*n, expected);
}

// Gives a database with one empty table T, a column for each number type, or null when creating
// either fails; callers must check before use.
std::unique_ptr<Database> TestNumbers::tableOfAllIntegers()
{
    Error e;
    auto db = Database::create(pondra::test::testDatabaseLocation(m_dir.path(), QStringLiteral("n%1.db").arg(++m_run)),
                               QString(), &e);
    if (!db)
        return {};
    TableDef t;
    t.name = "T";
    t.fields = {field("b", FieldType::Byte), field("i", FieldType::Integer), field("l", FieldType::Long),
                field("g", FieldType::BigInt), field("d", FieldType::Double)};
    if (db->createTable(t))
        return {};
    return db;
}

void TestNumbers::integerFieldsRefuseWhatTheyCannotHold_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("refused");
    QTest::newRow("1e30 text on Long") << "l" << QVariant("1e30") << true;
    QTest::newRow("1e30 double on Long") << "l" << QVariant(1e30) << true;
    // Wrapped into 32 bits this would become 705032704, a believable number, which is why the
    // error matters. In the same way 70000 would become 4464 on Integer, and 256 would become 0 on
    // Byte.
    QTest::newRow("5e9 integer on Long") << "l" << QVariant(qint64(5000000000)) << true;
    QTest::newRow("Long max") << "l" << QVariant(qint64(INT32_MAX)) << false;
    QTest::newRow("70000 on Integer") << "i" << QVariant(70000) << true;
    QTest::newRow("-32768 on Integer") << "i" << QVariant("-32768") << false;
    QTest::newRow("256 on Byte") << "b" << QVariant(256) << true;
    QTest::newRow("-1 on Byte") << "b" << QVariant(-1) << true;
    QTest::newRow("1e19 on BigInt") << "g" << QVariant(1e19) << true;
    QTest::newRow("1e30 on Double") << "d" << QVariant("1e30") << false;
}

void TestNumbers::integerFieldsRefuseWhatTheyCannotHold()
{
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(bool, refused);
    auto db = tableOfAllIntegers();
    QVERIFY(db);
    auto rs = db->openRecordset("T", RecordsetType::Dynaset);
    QVERIFY(rs && rs->addNew().ok());
    const Error e = rs->setValue(column, value);
    QCOMPARE(e.number, refused ? ErrorCode::NumericOverflow : ErrorCode::None);
    if (refused)
        QVERIFY2(e.description.contains(column), qPrintable(e.description));
    // A refused setValue does not end the addNew: the row can still be saved, just without that
    // value.
    QVERIFY(rs->update().ok());
    // a refused value leaves the field empty; nothing wrapped reached the file
    auto back = db->openRecordset("select " + column + " from T", RecordsetType::Snapshot);
    QVERIFY(back && !back->eof());
    if (refused)
        QVERIFY(back->value(0).isNull());
    else
        QCOMPARE(back->value(0).toDouble(), value.toDouble());
}

void TestNumbers::clngOutsideLongIsAnError()
{
    auto db = tableOfAllIntegers();
    QVERIFY(db);
    QVERIFY(db->execute("insert into T (d) values (1e300)").ok());
    Error e;
    auto rs = db->openRecordset("select CLng(d) from T", RecordsetType::Snapshot, &e);
    // The overflow may stop the opening or show only when the first row is read; in the second
    // case a recordset exists and carries the error itself.
    if (rs)
        e = rs->lastError();
    QCOMPARE(e.number, ErrorCode::NumericOverflow);
    rs = db->openRecordset("select CLng(2147483647.4), CLng(-2.5) from T", RecordsetType::Snapshot, &e);
    QVERIFY2(rs && !rs->eof(), qPrintable(e.description));
    QCOMPARE(rs->value(0).toLongLong(), qint64(INT32_MAX));
    QCOMPARE(rs->value(1).toLongLong(), qint64(-2));
}

// A row whose reading fails is an error, not a row of Nulls that looks as if
// another user had deleted it.
void TestNumbers::rowThatCannotBeReadIsAnError()
{
    auto db = tableOfAllIntegers();
    QVERIFY(db);
    QVERIFY(db->execute("insert into T (l, d) values (1, 1e300)").ok());
    QVERIFY(db->execute("insert into T (l, d) values (2, 5)").ok());
    Error e;
    // Opening must succeed although the first row cannot be computed: the failure belongs to that
    // row alone. Its value is read before lastError, and moving to the next row clears the error.
    auto rs = db->openRecordset("select l, CLng(d) as c from T order by l", RecordsetType::Dynaset, &e);
    QVERIFY2(rs, qPrintable(e.description));
    QVERIFY(rs->value(1).isNull());
    QCOMPARE(rs->lastError().number, ErrorCode::NumericOverflow);
    rs->moveNext();
    QCOMPARE(rs->value(1).toLongLong(), qint64(5));
    QVERIFY(rs->lastError().ok());
}

void TestNumbers::parameterThatCannotBeBoundIsAnError()
{
    auto db = tableOfAllIntegers();
    QVERIFY(db);
    QVERIFY(db->execute("insert into T (g) values (-9223372036854775807 - 1)").ok());
    const QVariant huge(quint64(1) << 63); // would wrap to the row's value
    Error e;
    auto rs = db->openRecordset("select g from T where g = ?", {huge}, RecordsetType::Snapshot, &e);
    QVERIFY(!rs || !e.ok() || !rs->lastError().ok());
    // A wrapped parameter would do real damage here: it would match the only row and delete it.
    // The count below proves that the row is still there.
    QVERIFY(!db->execute("delete from T where g = ?", {huge}).ok());
    auto count = db->openRecordset("select count(*) from T", RecordsetType::Snapshot);
    QVERIFY(count && !count->eof());
    QCOMPARE(count->value(0).toInt(), 1);
}

QTEST_GUILESS_MAIN(TestNumbers)
#include "tst_db_numbers.moc"
