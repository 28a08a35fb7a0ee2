// Text columns sort in dictionary order (Schäfer before Schulz, ß as ss,
// case ignored), and a file whose indexes were built in another order is
// reindexed when it is opened, so index scans and integrity checks agree.
#include "Database.h"
#include "Recordset.h"
#include "SchemaBuilders.h"
#include "TestDatabase.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

using namespace pondra::db;
using namespace pondra::db::testing;

// Checks how text sorts and compares through the Database layer, and what happens to a file whose
// index was written under another order. The tests start from namesTable, which makes a database
// with one table, KUN, and a single index on Name1, and they read results back with ordered. They
// share one temporary folder, so each test needs a file name of its own. The last test also works
// on the file through SQLite's own interface, between closing it and opening it again through
// Database.
class TestTextOrder : public QObject
{
    Q_OBJECT

private slots:
    void namesInDictionaryOrder();
    void equalityStillIgnoresOnlyCase();
    void fileIndexedInAnotherOrderIsReindexed();

private:
    std::unique_ptr<Database> namesTable(const QString& file);
    static QStringList ordered(Database& db, const QString& sql);

    QTemporaryDir m_dir;
};

// Returns null when the file or the table can't be made, so callers check the pointer before using
// it. The index covers Name1 alone; Nr has none, which is why a test may insert several rows with
// the same Nr.
std::unique_ptr<Database> TestTextOrder::namesTable(const QString& file)
{
    Error e;
    auto db = Database::create(pondra::test::testDatabaseLocation(m_dir.path(), file), QString(), &e);
    if (!db)
        return nullptr;
    TableDef def;
    def.name = QStringLiteral("KUN");
    def.fields = {field(QStringLiteral("Nr"), 4), field(QStringLiteral("Name1"), 10, 50)};
    def.indexes = {indexOn(QStringLiteral("Name1"), {QStringLiteral("Name1")})};
    if (db->createTable(def))
        return nullptr;
    return db;
}

// Collects column 0 of each row in the order delivered. A statement that can't be opened gives an
// empty list, so the failure shows up as a mismatch in the caller's comparison.
QStringList TestTextOrder::ordered(Database& db, const QString& sql)
{
    QStringList names;
    Error e;
    auto rs = db.openRecordset(sql, RecordsetType::Snapshot, &e);
    for (; rs && !rs->eof(); rs->moveNext())
        names.append(rs->value(0).toString());
    return names;
}

void TestTextOrder::namesInDictionaryOrder()
{
    auto db = namesTable(QStringLiteral("order.db"));
    QVERIFY(db);
    // By plain code points Ä, Ö and ä come after z, which would put "Äpfel" behind "Zander" and
    // "Schäfer" behind "Schulz". "Straße" counts as "Strasse" and so stays ahead of "Strauss".
    const QStringList expected = {QStringLiteral("apfel"),  QStringLiteral("Äpfel"),   QStringLiteral("Mueller"),
                                  QStringLiteral("Müller"), QStringLiteral("Otto"),    QStringLiteral("Öztürk"),
                                  QStringLiteral("Schäfer"), QStringLiteral("Schulz"), QStringLiteral("Strasse"),
                                  QStringLiteral("Straße"), QStringLiteral("Strauss"), QStringLiteral("Zander")};
    QStringList shuffled = expected;
    std::reverse(shuffled.begin(), shuffled.end());
    // Swaps "Straße" and "Otto" in the reversed list, so the rows go in neither sorted nor exactly
    // backwards.
    std::swap(shuffled[2], shuffled[7]);
    int nr = 1;
    for (const QString& name : shuffled)
        QVERIFY(!db->execute(QStringLiteral("insert into KUN (Nr, Name1) values (?, ?)"), {nr++, name}));
    QCOMPARE(ordered(*db, QStringLiteral("select Name1 from KUN order by Name1 ASC")), expected);
    // The same order when the index answers (a range on the indexed column).
    QCOMPARE(ordered(*db, QStringLiteral("select Name1 from KUN where Name1 >= 'A' order by Name1")), expected);
}

void TestTextOrder::equalityStillIgnoresOnlyCase()
{
    auto db = namesTable(QStringLiteral("equal.db"));
    QVERIFY(db);
    for (const QString& name : {QStringLiteral("Müller"), QStringLiteral("Muller"), QStringLiteral("Mueller")})
        QVERIFY(!db->execute(QStringLiteral("insert into KUN (Nr, Name1) values (1, ?)"), {name}));
    // Ü and ü differ only in case and match; "Muller" and "Mueller" must stay out, however close
    // they sort.
    QCOMPARE(ordered(*db, QStringLiteral("select Name1 from KUN where Name1 = 'MÜLLER'")), QStringList{"Müller"});
    QCOMPARE(ordered(*db, QStringLiteral("select Name1 from KUN where Name1 = 'muller'")), QStringList{"Muller"});
}

// The file's index is written under a reversed order; opening it must rebuild
// the index, or integrity_check reports it out of order.
void TestTextOrder::fileIndexedInAnotherOrderIsReindexed()
{
    if (pondra::test::testOnServer())
        QSKIP("a file's own index order; the server's indexes follow its collation");
    const QString path = m_dir.filePath(QStringLiteral("old.db"));
    {
        // The block closes this connection before SQLite opens the same file directly.
        auto db = namesTable(QStringLiteral("old.db"));
        QVERIFY(db);
    }
    sqlite3* raw = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
    // SQLite passes lengths in bytes and no terminating zero, so both lengths are needed. The
    // minus turns the order round: "Zander" comes before "Adler".
    auto reversed = [](void*, int n1, const void* a, int n2, const void* b) {
        const QString s1 = QString::fromUtf8(static_cast<const char*>(a), n1);
        const QString s2 = QString::fromUtf8(static_cast<const char*>(b), n2);
        return -s1.compare(s2, Qt::CaseInsensitive);
    };
    // A collation function belongs to the connection and isn't stored in the file, so entries
    // written here keep the reversed order while later connections compare by their own function.
    QCOMPARE(sqlite3_create_collation(raw, "jet_nocase", SQLITE_UTF8, nullptr, reversed), SQLITE_OK);
    const char* fill = "insert into KUN (Nr, Name1) values (1, 'Schulz'), (2, 'Schäfer'), (3, 'Adler'), (4, 'Zander');"
                       "delete from _pondra_settings where name = 'text order';";
    QCOMPARE(sqlite3_exec(raw, fill, nullptr, nullptr, nullptr), SQLITE_OK);
    // Ends the connection with the reversed order before Database opens the file.
    sqlite3_close(raw);

    Error e;
    auto db = Database::open(path, QString(), &e);
    QVERIFY2(db, qPrintable(e.description));
    QCOMPARE(ordered(*db, QStringLiteral("select Name1 from KUN where Name1 >= 'A' order by Name1")),
             QStringList({"Adler", "Schäfer", "Schulz", "Zander"}));
}

QTEST_GUILESS_MAIN(TestTextOrder)
#include "tst_db_textorder.moc"
