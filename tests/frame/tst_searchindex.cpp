// The trigram indexes of the searched tables: made for a file that has none,
// kept by the triggers, made again when a table was rebuilt without them,
// left out for a table of an older layout.
#include "Database.h"
#include "Recordset.h"
#include "SearchIndex.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

using namespace pondra;

class TestSearchIndex : public QObject
{
    Q_OBJECT

private slots:
    void madeKeptAndRebuilt();
    void olderLayoutIsScanned();

private:
    static std::unique_ptr<db::Database> customers(const QString& path, const QStringList& columns);
    static QList<qint64> found(db::Database& db, const QString& text);
    QTemporaryDir m_dir;
};

std::unique_ptr<db::Database> TestSearchIndex::customers(const QString& path, const QStringList& columns)
{
    db::Error e;
    auto db = db::Database::create(path, QString(), &e);
    db::TableDef def;
    def.name = QStringLiteral("KUN");
    db::FieldDef nr;
    nr.name = QStringLiteral("Nr");
    nr.type = 4;
    def.fields << nr;
    for (const QString& c : columns) {
        db::FieldDef f;
        f.name = c;
        f.type = 10;
        f.size = 50;
        f.allowZeroLength = true;
        def.fields << f;
    }
    if (!db || db->createTable(def))
        return nullptr;
    return db;
}

QList<qint64> TestSearchIndex::found(db::Database& db, const QString& text)
{
    QVariant param;
    const QString restriction = SearchIndex::restriction(QStringLiteral("KUN"), text, &param);
    if (restriction.isEmpty())
        return {-1};
    db::Error e;
    auto rs = db.openRecordset(QStringLiteral("select Nr from KUN where 1=1") + restriction + QStringLiteral(" order by Nr"),
                               {param}, db::RecordsetType::Snapshot, &e);
    QList<qint64> out;
    for (; rs && !rs->eof(); rs->moveNext())
        out << rs->value(0).toLongLong();
    return rs ? out : QList<qint64>{-2};
}

void TestSearchIndex::madeKeptAndRebuilt()
{
    const QString path = m_dir.filePath(QStringLiteral("sta.db"));
    auto db = customers(path, {QStringLiteral("Name1"), QStringLiteral("Name2")});
    QVERIFY(db);
    QVERIFY(!db->execute(QStringLiteral("insert into KUN (Nr, Name1, Name2) values (1, 'Meier Bau', ''), (2, 'Schulz', 'geb. MEIER')")));
    QCOMPARE(found(*db, QStringLiteral("meier")), QList<qint64>{-1}); // not made yet: no index is used
    QVERIFY(!SearchIndex::ensure(*db));
    QCOMPARE(found(*db, QStringLiteral("meier")), QList<qint64>({1, 2}));

    // kept by the triggers: new, changed and deleted rows
    QVERIFY(!db->execute(QStringLiteral("insert into KUN (Nr, Name1) values (3, 'Hans Meierhof')")));
    QVERIFY(!db->execute(QStringLiteral("update KUN set Name2 = 'Müller' where Nr = 2")));
    QVERIFY(!db->execute(QStringLiteral("delete from KUN where Nr = 1")));
    QCOMPARE(found(*db, QStringLiteral("meier")), QList<qint64>{3});
    QCOMPARE(found(*db, QStringLiteral("MÜLL")), QList<qint64>{2});

    // A program that rebuilt the table lost the triggers and wrote rows the
    // index does not know: the next start makes the index again.
    sqlite3* h = db->sqliteHandle();
    QCOMPARE(sqlite3_exec(h, "DROP TRIGGER _pondra_search_KUN_ai; INSERT INTO KUN (Nr, Name1) VALUES (4, 'Meier Neu')",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    QCOMPARE(found(*db, QStringLiteral("meier")), QList<qint64>{3});
    QVERIFY(!SearchIndex::ensure(*db));
    QCOMPARE(found(*db, QStringLiteral("meier")), QList<qint64>({3, 4}));
    SearchIndex::forget(db->path());
    QCOMPARE(found(*db, QStringLiteral("meier")), QList<qint64>{-1});
}

void TestSearchIndex::olderLayoutIsScanned()
{
    auto db = customers(m_dir.filePath(QStringLiteral("old.db")), {QStringLiteral("Name1")});
    QVERIFY(db);
    QVERIFY(!SearchIndex::ensure(*db));
    QCOMPARE(found(*db, QStringLiteral("meier")), QList<qint64>{-1});
    QVERIFY(!db->hasTable(QStringLiteral("_pondra_search_KUN")));
}

QTEST_GUILESS_MAIN(TestSearchIndex)
#include "tst_searchindex.moc"
