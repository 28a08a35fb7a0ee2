// Statements are compiled once and reused: a reused statement must see what
// another connection did to the table since (new columns, a table dropped
// and made again), and a statement left half-read must not keep a lock.
#include "Database.h"
#include "Recordset.h"
#include "SchemaBuilders.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace pondra::db;
using namespace pondra::db::testing;

class TestStatementCache : public QObject
{
    Q_OBJECT

private slots:
    void reusedStatementSeesAnotherConnectionsSchema();
    void halfReadStatementReleasesItsLock();
};

namespace {

TableDef customers()
{
    TableDef def;
    def.name = QStringLiteral("KUN");
    def.fields = {field(QStringLiteral("Nr"), 4), field(QStringLiteral("Name1"), 10, 50)};
    return def;
}

QStringList fieldNames(Database& db)
{
    Error e;
    auto rs = db.openRecordset(QStringLiteral("select * from KUN where Nr = ?"), {1}, RecordsetType::Snapshot, &e);
    QStringList names;
    for (int i = 0; rs && i < rs->fieldCount(); ++i)
        names.append(rs->fieldName(i) + QLatin1Char('=') + rs->value(i).toString());
    return names;
}

} // namespace

void TestStatementCache::reusedStatementSeesAnotherConnectionsSchema()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.db"));
    Error e;
    auto first = Database::create(path, QString(), &e);
    QVERIFY(first);
    QVERIFY(!first->createTable(customers()));
    QVERIFY(!first->execute(QStringLiteral("insert into KUN (Nr, Name1) values (1, 'Adler')")));
    QCOMPARE(fieldNames(*first), QStringList({"Nr=1", "Name1=Adler"}));

    auto second = Database::open(path, QString(), &e);
    QVERIFY(second);
    QVERIFY(!second->appendField(QStringLiteral("KUN"), field(QStringLiteral("Ort"), 10, 50)));
    QVERIFY(!second->execute(QStringLiteral("update KUN set Ort = 'Bonn' where Nr = 1")));
    QCOMPARE(fieldNames(*first), QStringList({"Nr=1", "Name1=Adler", "Ort=Bonn"}));

    QVERIFY(!second->deleteTable(QStringLiteral("KUN")));
    TableDef other = customers();
    other.fields.prepend(field(QStringLiteral("Kennung"), 10, 5));
    QVERIFY(!second->createTable(other));
    QVERIFY(!second->execute(QStringLiteral("insert into KUN (Kennung, Nr, Name1) values ('K', 1, 'Berg')")));
    QCOMPARE(fieldNames(*first), QStringList({"Kennung=K", "Nr=1", "Name1=Berg"}));

    // Same names, another type: the values come back as the new type says.
    QVERIFY(!second->deleteTable(QStringLiteral("KUN")));
    TableDef flags = customers();
    flags.fields[1] = field(QStringLiteral("Name1"), 1);
    QVERIFY(!second->createTable(flags));
    QVERIFY(!second->execute(QStringLiteral("insert into KUN (Nr, Name1) values (1, True)")));
    QCOMPARE(fieldNames(*first), QStringList({"Nr=1", "Name1=true"}));
}

void TestStatementCache::halfReadStatementReleasesItsLock()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.db"));
    Error e;
    auto db = Database::create(path, QString(), &e);
    QVERIFY(db);
    QVERIFY(!db->createTable(customers()));
    for (int nr = 1; nr <= 300; ++nr)
        QVERIFY(!db->execute(QStringLiteral("insert into KUN (Nr, Name1) values (?, 'x')"), {nr}));
    {
        auto rs = db->openRecordset(QStringLiteral("select * from KUN"), RecordsetType::Snapshot, &e);
        QVERIFY(rs && !rs->eof()); // read one row of 300, then let go
    }
    // A half-read statement kept in the cache would hold the read lock and
    // stop the table from being dropped.
    QVERIFY(!db->deleteTable(QStringLiteral("KUN")));
    QVERIFY(!db->hasTable(QStringLiteral("KUN")));
}

QTEST_GUILESS_MAIN(TestStatementCache)
#include "tst_db_statementcache.moc"
