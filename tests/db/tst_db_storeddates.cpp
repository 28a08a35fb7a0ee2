// Dates and times bound as parameters are stored in the file's text forms,
// "yyyy-MM-dd" and "yyyy-MM-dd HH:mm:ss", exactly as Qt's formatter writes
// them (how every file so far was written): evaluations, copies and weighings
// store them by the million, so they are written without the formatter.
#include "Database.h"
#include "FieldTypes.h"
#include "SchemaBuilders.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

using namespace pondra::db;
using namespace pondra::db::testing;

// Binds each date or date-time as a parameter, inserts it through Database::execute, and reads the
// stored text back with the SQLite C interface. The data function pairs a value with the text
// expected in the file, and the test function runs once per pair with its own temporary database.
// It first holds the expected text against Qt's formatter and only then against the column, so a
// wrong table row fails apart from a wrong writer.
class TestStoredDates : public QObject
{
    Q_OBJECT

private slots:
    void storedAsQtWritesThem_data();
    void storedAsQtWritesThem();
};

void TestStoredDates::storedAsQtWritesThem_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("stored");
    const struct
    {
        const char* name;
        QVariant value;
        QString stored;
    } cases[] = {
        {"date", QDate(2026, 3, 7), QStringLiteral("2026-03-07")},
        {"date, first year", QDate(1, 1, 1), QStringLiteral("0001-01-01")},
        {"date, three-digit year", QDate(999, 12, 31), QStringLiteral("0999-12-31")},
        {"date, last year", QDate(9999, 12, 31), QStringLiteral("9999-12-31")},
        {"date, leap day", QDate(2028, 2, 29), QStringLiteral("2028-02-29")},
        {"date and time", QDateTime(QDate(2026, 11, 30), QTime(7, 5, 9)), QStringLiteral("2026-11-30 07:05:09")},
        {"midnight is the date alone", QDateTime(QDate(2026, 1, 4), QTime(0, 0)), QStringLiteral("2026-01-04")},
        {"milliseconds dropped", QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999)),
         QStringLiteral("2026-12-31 23:59:59")},
        {"a second after midnight", QDateTime(QDate(2026, 1, 4), QTime(0, 0, 1)), QStringLiteral("2026-01-04 00:00:01")},
    };
    for (const auto& c : cases)
        QTest::newRow(c.name) << c.value << c.stored;
    // beyond four digits: what Qt writes, whatever it is
    const QDate far(12026, 5, 1);
    // The expected text is computed here, so the check against Qt compares the formatter with
    // itself for these two rows; the text read back from the file is the real test.
    QTest::newRow("date, five-digit year") << QVariant(far) << far.toString(Qt::ISODate);
    const QDateTime farTime(far, QTime(8, 30));
    QTest::newRow("date and time, five-digit year")
        << QVariant(farTime) << farTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void TestStoredDates::storedAsQtWritesThem()
{
    QFETCH(QVariant, value);
    QFETCH(QString, stored);
    // the earlier writer: Qt's own formatter
    const QString qtText = value.typeId() == QMetaType::QDate
                               ? value.toDate().toString(Qt::ISODate)
                           : value.toDateTime().time() == QTime(0, 0)
                               ? value.toDateTime().date().toString(Qt::ISODate)
                               : value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // A date-time at exactly 00:00 takes the date form: 2026-01-04 00:00:00 gives 2026-01-04,
    // while one second later keeps its time part.
    QCOMPARE(qtText, stored);

    QTemporaryDir dir;
    Error e;
    auto db = Database::create(dir.filePath(QStringLiteral("dates.db")), QString(), &e);
    QVERIFY2(db, qPrintable(e.description));
    TableDef def;
    def.name = QStringLiteral("WIE");
    def.fields = {field(QStringLiteral("Nr"), FieldType::Long), field(QStringLiteral("w1datum"), FieldType::Date)};
    QVERIFY(db->createTable(def).ok());
    e = db->execute(QStringLiteral("insert into WIE (Nr, w1datum) values (?, ?)"), {8000001, value});
    QVERIFY2(e.ok(), qPrintable(e.description));

    // Reading through Recordset could turn the text back into a date, so the column is fetched
    // raw, byte for byte as stored.
    sqlite3_stmt* st = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db->sqliteHandle(), "select w1datum from WIE where Nr = 8000001", -1, &st, nullptr),
             SQLITE_OK);
    QCOMPARE(sqlite3_step(st), SQLITE_ROW);
    // SQLite owns the returned buffer and frees it at finalize, so the text is copied into a
    // QString first.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    QCOMPARE(text, stored);
}

QTEST_GUILESS_MAIN(TestStoredDates)
#include "tst_db_storeddates.moc"
