// Report forms and spreadsheet layouts that came with a later version reach
// an installation made before it; forms the user changed stay as they are.
#include "Database.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "Recordset.h"
#include "Upgrade.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace pondra;

class TestUpgradeSeeds : public QObject
{
    Q_OBJECT

private slots:
    void missingFormsAreAdded();
    void earlierWordsBecomeTextNumbers_data();
    void earlierWordsBecomeTextNumbers();
};

namespace {

qint64 count(db::Database& db, const QString& sql)
{
    db::Error e;
    auto rs = db.openRecordset(sql, db::RecordsetType::Snapshot, &e);
    return rs && !rs->eof() ? rs->value(0).toLongLong() : -1;
}

} // namespace

void TestUpgradeSeeds::missingFormsAreAdded()
{
    QTemporaryDir dir;
    Installation::Result made;
    QVERIFY(!Installation::createDatabases(dir.path(), &made));
    db::Error e;
    auto sys = db::Database::open(dir.filePath(dbFileName(DbRole::System)), QString(), &e);
    QVERIFY(sys);
    const qint64 fields = count(*sys, QStringLiteral("select count(*) from reportfelder where type = 'WIESOR'"));
    const qint64 cells = count(*sys, QStringLiteral("select count(*) from wcells where name = 'REGISE'"));
    QVERIFY(fields > 0 && cells > 0);
    // as a file of an older version: without the material report and the
    // register layout; the journal's form changed by the user
    QVERIFY(!sys->execute(QStringLiteral("delete from reports where Typ = 'WIESOR'")));
    QVERIFY(!sys->execute(QStringLiteral("delete from reportfelder where type = 'WIESOR'")));
    QVERIFY(!sys->execute(QStringLiteral("delete from wsheets where name = 'REGISE'")));
    QVERIFY(!sys->execute(QStringLiteral("delete from wcells where name = 'REGISE'")));
    QVERIFY(!sys->execute(QStringLiteral("update reports set Name = 'Mein Wiegebuch' where Typ = 'WIEBUCH'")));
    QVERIFY(!sys->execute(QStringLiteral("delete from reportfelder where type = 'WIEBUCH' and sektion = 5")));
    const qint64 journalFields = count(*sys, QStringLiteral("select count(*) from reportfelder where type = 'WIEBUCH'"));

    const QList<UpgradeAddition> added = addMissingSeedRows(*sys, QStringLiteral("DB1"));
    QCOMPARE(added.size(), 2);
    for (const UpgradeAddition& a : added)
        QVERIFY2(a.error.ok(), qPrintable(a.error.description));
    QCOMPARE(count(*sys, QStringLiteral("select count(*) from reports where Typ = 'WIESOR' and Nr = 1")), 1);
    QCOMPARE(count(*sys, QStringLiteral("select count(*) from reportfelder where type = 'WIESOR'")), fields);
    QCOMPARE(count(*sys, QStringLiteral("select count(*) from wcells where name = 'REGISE'")), cells);
    QCOMPARE(count(*sys, QStringLiteral("select count(*) from reports where Name = 'Mein Wiegebuch'")), 1);
    QCOMPARE(count(*sys, QStringLiteral("select count(*) from reportfelder where type = 'WIEBUCH'")), journalFields);

    QVERIFY(addMissingSeedRows(*sys, QStringLiteral("DB1")).isEmpty());
}

void TestUpgradeSeeds::earlierWordsBecomeTextNumbers_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    const QString earlier = QStringLiteral(
        "1;Kunde;2;Spediteur;3;Kunde und Spediteur;4;Auftraggeber;5;Kunde und Auftraggeber;6;Spediteur und "
        "Auftraggeber;7;Kunde, Spediteur und Auftraggeber");
    const QString now = QStringLiteral("1;3260;2;1779;3;5740;4;3255;5;5741;6;5742;7;5743");
    QTest::newRow("as the earlier version wrote it") << earlier << now;
    QTest::newRow("changed by the user") << QStringLiteral("1;Kunde;2;Lieferant") << QStringLiteral("1;Kunde;2;Lieferant");
    QTest::newRow("already numbers") << now << now;
}

// The customer's role list of an earlier version was German words: a Dutch
// workstation showed "1  Kunde".
void TestUpgradeSeeds::earlierWordsBecomeTextNumbers()
{
    QFETCH(QString, stored);
    QTemporaryDir dir;
    Installation::Result made;
    QVERIFY(!Installation::createDatabases(dir.path(), &made));
    db::Error e;
    auto sys = db::Database::open(dir.filePath(dbFileName(DbRole::System)), QString(), &e);
    QVERIFY(sys);
    const QString role = QStringLiteral("from field where [table] = 'KUN' and LinkItem = 'VART'");
    QVERIFY(!sys->execute(QStringLiteral("update field set Flag = ? where [table] = 'KUN' and LinkItem = 'VART'"),
                          {stored}));

    const bool replaced = stored.contains(QStringLiteral("Spediteur und"));
    QCOMPARE(seedRowsMissing(*sys), replaced);
    const QList<UpgradeAddition> added = addMissingSeedRows(*sys, QStringLiteral("DB1"));
    QCOMPARE(added.size(), replaced ? 1 : 0);
    for (const UpgradeAddition& a : added)
        QVERIFY2(a.error.ok(), qPrintable(a.error.description));
    auto rs = sys->openRecordset(QStringLiteral("select Flag ") + role, db::RecordsetType::Snapshot, &e);
    QVERIFY(rs && !rs->eof());
    QTEST(rs->value(0).toString(), "expected");
    QVERIFY(!seedRowsMissing(*sys));
}

QTEST_GUILESS_MAIN(TestUpgradeSeeds)
#include "tst_upgrade_seeds.moc"
