// Moving databases between backends: a demo installation's files copied into
// new databases (files here, schemas of the test server in the _pg run) with
// their definitions, rows and queries, the files left as they were.
#include "FileHash.h"
#include "Database.h"
#include "DatabaseCopy.h"
#include "DatabaseFiles.h"
#include "DemoData.h"
#include "Installation.h"
#include "TestDatabase.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <malloc.h>
#include <sqlite3.h>

using namespace pondra;
using pondra::test::fileHash;

namespace {

// Every row of a table in key order, as text, for comparing two copies.
QStringList rowsOf(db::Database& database, const db::TableDef& def)
{
    // The one list of bracketed names serves both the select and the order by, since arg()
    // replaces both %1. Sorting by every column makes the order independent of how a backend
    // stores its rows, and needs no primary key.
    QStringList names;
    for (const db::FieldDef& f : def.fields)
        names.append(u'[' + f.name + u']');
    auto rs = database.openRecordset(QStringLiteral("select %1 from [%2] order by %1")
                                         .arg(names.join(QStringLiteral(", ")), def.name),
                                     db::RecordsetType::Snapshot);
    // A failed query gives one marker row instead of an empty list, so an unreadable table is not
    // taken for an empty one.
    QStringList rows;
    if (!rs)
        return {QStringLiteral("<cannot read %1>").arg(def.name)};
    for (; !rs->eof(); rs->moveNext()) {
        QStringList values;
        for (int i = 0; i < def.fields.size(); ++i) {
            const QVariant v = rs->value(i);
            // Null gets its own mark so that it differs from an empty string, and binary data is
            // compared as hex digits. Doubles are cut to 15 significant digits, so noise in the
            // last bits does not count: 0.30000000000000004 becomes 0.3.
            values.append(v.isNull() ? QStringLiteral("<null>")
                          : v.typeId() == QMetaType::QByteArray ? QString::fromLatin1(v.toByteArray().toHex())
                          : v.typeId() == QMetaType::Double    ? QString::number(v.toDouble(), 'g', 15)
                                                                : v.toString());
        }
        rows.append(values.join(u'|'));
    }
    return rows;
}

} // namespace

// initTestCase() builds one demo installation, which copiesEveryDatabase() and
// refusesATargetWithTables() open as their source. The other two tests make small sources of their
// own, because they need known ids or a known amount of text.
class TestDatabaseCopy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void copiesEveryDatabase_data();
    void copiesEveryDatabase();
    void numberingGoesOnAfterTheCopiedRows();
    void refusesATargetWithTables();
    void aLargeTableIsNotHeldWhileCopied();

private:
    // A fresh target: a new file, or a new schema on the server.
    std::unique_ptr<db::Database> newTarget(const QString& fileName);

    // Holds the demo files, the extra sources and the folders of the targets; it is removed with
    // the test object.
    QTemporaryDir m_dir;
    QString m_source; // folder of the demo installation
};

// Qt Test runs this before the other tests and skips them when it fails, so they can rely on
// m_source being filled.
void TestDatabaseCopy::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_source = m_dir.filePath(QStringLiteral("files"));
    Installation::Result result;
    QVERIFY(Installation::createDatabases(m_source, &result).ok());
    auto master = db::Database::open(QDir(m_source).filePath(dbFileName(DbRole::MasterData)), {}, nullptr);
    auto documents = db::Database::open(QDir(m_source).filePath(dbFileName(DbRole::Documents)), {}, nullptr);
    QVERIFY(master && documents);
    DemoDataSummary summary;
    QVERIFY(fillDemoData(*master, *documents, DemoDataOptions(), &summary).ok());
    // Without weighings the row comparison of the documents database would have little to compare.
    QVERIFY(summary.weighings > 0);
}

// Gives the caller ownership of a new, empty database, or null after a warning with the reason;
// callers have to check the pointer before use.
std::unique_ptr<db::Database> TestDatabaseCopy::newTarget(const QString& fileName)
{
    // Counts over all calls, so each target gets a folder of its own (copy1, copy2 and so on). The
    // print forms database is copied by two tests under the same file name and would otherwise
    // meet its earlier copy.
    static int made = 0;
    const QString folder = m_dir.filePath(QStringLiteral("copy%1").arg(++made));
    QDir().mkpath(folder);
    const QString location = test::testDatabaseLocation(folder, fileName);
    db::Error err;
    auto target = db::Database::create(location, QString(), &err);
    if (!target)
        qWarning("cannot create %s: %s", qPrintable(location), qPrintable(err.description));
    return target;
}

void TestDatabaseCopy::copiesEveryDatabase_data()
{
    QTest::addColumn<int>("role");
    for (DbRole role : {DbRole::MasterData, DbRole::System, DbRole::Documents, DbRole::PrintForms, DbRole::Resource})
        QTest::newRow(qPrintable(dbFileName(role))) << int(role);
}

void TestDatabaseCopy::copiesEveryDatabase()
{
    QFETCH(int, role);
    const QString fileName = dbFileName(DbRole(role));
    const QString path = QDir(m_source).filePath(fileName);
    // Taken before the source is opened, so that a change made by merely opening the file would
    // also be found at the end.
    const QByteArray before = fileHash(path);
    auto source = db::Database::open(path, {}, nullptr);
    auto target = newTarget(fileName);
    QVERIFY(source && target);

    DatabaseCopyResult result;
    const db::Error err = copyDatabase(*source, *target, fileName, &result);
    QVERIFY2(err.ok(), qPrintable(err.description));
    // The source's own list of tables is the measure for the whole test: the count reported, the
    // order in the target and the loops below all go by it.
    const QStringList tables = userTables(*source);
    QCOMPARE(result.tables, tables.size());
    QCOMPARE(userTables(*target), tables); // same creation order

    qint64 rows = 0;
    for (const QString& table : tables) {
        db::TableDef from, to;
        QVERIFY(source->tableDef(table, &from).ok());
        QVERIFY2(target->tableDef(table, &to).ok(), qPrintable(table));
        QCOMPARE(to.name, from.name);
        QCOMPARE(to.attributes, from.attributes);
        // The sizes have to match before the loop indexes both lists with the same i. A failed
        // QCOMPARE leaves the function, so to.fields[i] cannot run past the end.
        QCOMPARE(to.fields.size(), from.fields.size());
        for (int i = 0; i < from.fields.size(); ++i) {
            const db::FieldDef& a = from.fields[i];
            const db::FieldDef& b = to.fields[i];
            // Passed to the checks below because a bare comparison would not say which table and
            // field differ.
            const QString where = table + u'.' + a.name;
            QCOMPARE(b.name, a.name);
            QVERIFY2(b.type == a.type, qPrintable(where));
            QVERIFY2(b.size == a.size, qPrintable(where));
            QVERIFY2(b.required == a.required, qPrintable(where));
            QVERIFY2(b.allowZeroLength == a.allowZeroLength, qPrintable(where));
            QVERIFY2(b.defaultValue == a.defaultValue, qPrintable(where + u' ' + b.defaultValue));
            QVERIFY2(b.validationRule == a.validationRule, qPrintable(where));
            QVERIFY2(b.validationText == a.validationText, qPrintable(where));
        }
        // Indexes are compared by position as well, so the copy has to keep their order and the
        // order of the fields in each.
        QCOMPARE(to.indexes.size(), from.indexes.size());
        for (int i = 0; i < from.indexes.size(); ++i) {
            const db::IndexDef& a = from.indexes[i];
            const db::IndexDef& b = to.indexes[i];
            QCOMPARE(b.name, a.name);
            QCOMPARE(b.fields, a.fields);
            QVERIFY2(b.primary == a.primary && b.unique == a.unique, qPrintable(table + u' ' + a.name));
        }
        // Each side is read with its own definition; the names were found equal above, so both
        // lists have the same columns in the same order.
        const QStringList sourceRows = rowsOf(*source, from);
        QCOMPARE(rowsOf(*target, to), sourceRows);
        // Summed over all tables to check the total that copyDatabase() reports.
        rows += sourceRows.size();
    }
    QCOMPARE(result.rows, rows);
    if (test::testOnServer()) {
        // The planner knows the copied rows: each table is analysed (-1 tuples
        // stands for a table the server never looked at).
        const QString schema = target->path().section(u'#', -1).toLower();
        // The schema is what follows the last # of the target's path, in lower case: an address
        // ending in #PondraSta gives pondrasta. The table name is put in lower case as well, since
        // pg_class is compared with exact spelling.
        for (const QString& table : tables) {
            auto rs = target->openRecordset(
                QStringLiteral("select reltuples from pg_class where relname = '%1' and relnamespace = "
                               "(select oid from pg_namespace where nspname = '%2')")
                    .arg(table.toLower(), schema),
                db::RecordsetType::Snapshot);
            // A table missing from the schema gives no row at all, which has to be told apart from
            // a table with a count of -1.
            QVERIFY2(rs && !rs->eof(), qPrintable(table + u' ' + schema));
            QVERIFY2(rs->value(0).toDouble() >= 0, qPrintable(table));
        }
    }

    // For queries only the set of names and the text of each count, not the order of creation, so
    // both lists are sorted before they are compared.
    QStringList queries = source->queryDefNames();
    QCOMPARE(result.queries, queries.size());
    QStringList copied = target->queryDefNames();
    queries.sort(Qt::CaseInsensitive);
    copied.sort(Qt::CaseInsensitive);
    QCOMPARE(copied, queries);
    for (const QString& name : queries) {
        db::QueryDef a, b;
        QVERIFY(source->queryDef(name, &a).ok() && target->queryDef(name, &b).ok());
        QCOMPARE(b.sql, a.sql);
    }
    // Closed first, so that anything written on closing is part of the hash.
    source->close();
    QCOMPARE(fileHash(path), before); // the file is only read
}

// Counters (the history's ids, transfer numbers) come from autonumber columns:
// after the copy a new row must get a number above the highest copied one.
void TestDatabaseCopy::numberingGoesOnAfterTheCopiedRows()
{
    const QString fileName = QStringLiteral("Zaehler.db");
    db::Error err;
    auto source = db::Database::create(m_dir.filePath(fileName), QString(), &err);
    QVERIFY2(source, qPrintable(err.description));
    db::TableDef def;
    def.name = QStringLiteral("HISTORY");
    db::FieldDef id;
    id.name = QStringLiteral("id");
    id.type = db::FieldType::AutoLong;
    id.autoIncrement = true;
    db::FieldDef text;
    text.name = QStringLiteral("Text");
    text.type = db::FieldType::Text;
    text.size = 50;
    def.fields = {id, text};
    def.indexes.append({QStringLiteral("PrimaryKey"), {QStringLiteral("id")}, true, true, true, false});
    QVERIFY(source->createTable(def).ok());
    // The id is left out of the insert, so the database numbers the rows 1 to 4 itself.
    for (const char* t : {"a", "b", "c", "d"})
        QVERIFY(source->execute(QStringLiteral("insert into HISTORY (Text) values (?)"), {QString::fromLatin1(t)}).ok());
    QVERIFY(source->execute(QStringLiteral("delete from HISTORY where Text = 'd'")).ok()); // highest is 3, next 5

    auto target = newTarget(fileName);
    QVERIFY(target);
    DatabaseCopyResult result;
    err = copyDatabase(*source, *target, fileName, &result);
    QVERIFY2(err.ok(), qPrintable(err.description));
    // Only the rows still there are copied: a, b and c.
    QCOMPARE(result.rows, 3);

    // Again without an id. A copy that brought the ids over but left the target's counter at its
    // start would try 1 here and hit the primary key.
    err = target->execute(QStringLiteral("insert into HISTORY (Text) values (?)"), {QStringLiteral("e")});
    QVERIFY2(err.ok(), qPrintable(err.description));
    auto rs = target->openRecordset(QStringLiteral("select id from HISTORY where Text = 'e'"),
                                    db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    // Either 4 or 5 passes: the number must lie above the copied rows, but the gap left by the
    // deleted row need not be kept.
    QVERIFY2(rs->value(0).toInt() > 3, qPrintable(rs->value(0).toString()));
}

void TestDatabaseCopy::refusesATargetWithTables()
{
    const QString fileName = dbFileName(DbRole::PrintForms);
    auto source = db::Database::open(QDir(m_source).filePath(fileName), {}, nullptr);
    auto target = newTarget(fileName);
    QVERIFY(source && target);
    db::TableDef def;
    def.name = QStringLiteral("Fremd");
    db::FieldDef f;
    f.name = QStringLiteral("Wert");
    f.type = db::FieldType::Long;
    def.fields.append(f);
    QVERIFY(target->createTable(def).ok());
    // The row gives the test something to lose: a copy that emptied or replaced the foreign table
    // would show in the count at the end.
    QVERIFY(target->execute(QStringLiteral("insert into Fremd (Wert) values (7)")).ok());

    DatabaseCopyResult result;
    const db::Error err = copyDatabase(*source, *target, fileName, &result);
    QVERIFY(!err.ok());
    // The error has to carry the name passed to copyDatabase(), so that a user moving several
    // files knows which one was refused.
    QVERIFY2(err.description.contains(fileName), qPrintable(err.description));
    // Fremd must still be the only table, so the refusal has to come before the first table of the
    // source is created.
    QCOMPARE(userTables(*target), QStringList{QStringLiteral("Fremd")});
    QCOMPARE(tableRowCount(*target, QStringLiteral("Fremd"), nullptr), 1);
}

namespace {

// The heap in use at each row the target receives: its highest value while a
// table is copied.
struct HeapWatch
{
    size_t highest = 0;
    qint64 rows = 0;

    // Called by SQLite within each insert, while the copy still holds its current rows, so the
    // reading shows what is in memory at that moment. It is static because SQLite takes a plain
    // function; self is the pointer given when the hook was set. Such a hook must not change the
    // connection it is called from.
    static void onRow(void* self, int operation, const char*, const char* table, sqlite3_int64)
    {
        auto* watch = static_cast<HeapWatch*>(self);
        // Other tables and other operations are left out, so rows can be compared with the number
        // of weighings copied.
        if (operation != SQLITE_INSERT || qstricmp(table, "WIE") != 0)
            return;
        ++watch->rows;
        watch->highest = qMax(watch->highest, mallinfo2().uordblks);
    }
};

} // namespace

// A table of 40 MB of text goes across batch by batch: the copy holds one
// batch of rows, not every row it has read (a million weighings would take
// gigabytes).
void TestDatabaseCopy::aLargeTableIsNotHeldWhileCopied()
{
    // 20 000 rows with four texts of 250 characters are 20 million characters, or 40 MB at two
    // bytes each in a QString.
    constexpr int Rows = 20000;
    db::Error err;
    auto source = db::Database::create(m_dir.filePath(QStringLiteral("Gross.db")), QString(), &err);
    QVERIFY2(source, qPrintable(err.description));
    db::TableDef def;
    def.name = QStringLiteral("WIE");
    db::FieldDef nr;
    nr.name = QStringLiteral("Nr");
    nr.type = db::FieldType::Long;
    def.fields.append(nr);
    for (int i = 1; i <= 4; ++i) {
        db::FieldDef text;
        text.name = QStringLiteral("Text%1").arg(i);
        text.type = db::FieldType::Text;
        text.size = 255;
        def.fields.append(text);
    }
    QVERIFY(source->createTable(def).ok());
    // One transaction for all the inserts; otherwise each would be committed on its own and
    // filling the table would take far longer.
    QVERIFY(source->beginTransaction().ok());
    const QString text(250, u'x');
    for (int i = 0; i < Rows; ++i)
        QVERIFY(source->execute(QStringLiteral("insert into WIE (Nr, Text1, Text2, Text3, Text4) values (?, ?, ?, ?, ?)"),
                                {8000001 + i, text, text, text, text})
                    .ok());
    QVERIFY(source->commit().ok());

    // a file, whichever backend the run tests: the heap is watched at each insert
    auto target = db::Database::create(m_dir.filePath(QStringLiteral("GrossKopie.db")), QString(), &err);
    QVERIFY2(target, qPrintable(err.description));
    HeapWatch watch;
    malloc_trim(0);
    // Read after the source is filled, so only what the copy adds counts as growth.
    const size_t before = mallinfo2().uordblks;
    sqlite3_update_hook(target->sqliteHandle(), &HeapWatch::onRow, &watch);
    DatabaseCopyResult result;
    err = copyDatabase(*source, *target, QStringLiteral("Gross.db"), &result);
    // Taken off before the first check that can leave the function: the hook points at watch, a
    // local variable, while the target is still open.
    sqlite3_update_hook(target->sqliteHandle(), nullptr, nullptr);
    QVERIFY2(err.ok(), qPrintable(err.description));
    QCOMPARE(result.rows, Rows);
    // Proves that the hook saw every insert. Had it never been called, highest would still be 0
    // and the heap check below would pass without having measured anything.
    QCOMPARE(watch.rows, Rows);
    // every row held would be 20 000 x 1 000 characters (40 MB as text)
    const double grownMb = double(watch.highest > before ? watch.highest - before : 0) / (1024 * 1024);
    // 8 MB leaves room for a batch and the database's page cache, yet is far below the 40 MB of a
    // copy that keeps every row. The difference above is taken only if highest is larger, as
    // unsigned values would wrap round.
    QVERIFY2(grownMb < 8, qPrintable(QStringLiteral("%1 MB more heap while copying").arg(grownMb)));
    // The last row inserted: 8000001 + 19999 = 8020000. It is missing if the final batch is not
    // written.
    auto last = target->openRecordset(QStringLiteral("select Nr, Text4 from WIE where Nr = 8020000"),
                                      db::RecordsetType::Snapshot);
    QVERIFY(last && !last->eof());
    QCOMPARE(last->value(1).toString(), text);
}

QTEST_GUILESS_MAIN(TestDatabaseCopy)
#include "tst_databasecopy.moc"
