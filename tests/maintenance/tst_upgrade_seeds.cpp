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

// Calls addMissingSeedRows directly on an open system database, without DatabaseUpgrade, so
// levels, backups and the other databases play no part in the result.
class TestUpgradeSeeds : public QObject
{
    Q_OBJECT

private slots:
    void missingFormsAreAdded();
};

namespace {

qint64 count(db::Database& db, const QString& sql)
{
    // The error is taken but not looked at: a failed query shows as -1, which no real count can
    // be, so it is not mistaken for an empty table.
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
    // Both counts are taken before anything is deleted, because they are what the restored form
    // and layout are measured against.
    const qint64 fields = count(*sys, QStringLiteral("select count(*) from reportfelder where type = 'WIESOR'"));
    const qint64 cells = count(*sys, QStringLiteral("select count(*) from wcells where name = 'REGISE'"));
    // With 0 or -1 here the later comparisons could succeed without a single row having been
    // restored.
    QVERIFY(fields > 0 && cells > 0);
    // as a file of an older version: without the material report and the
    // register layout; the journal's form changed by the user
    QVERIFY(!sys->execute(QStringLiteral("delete from reports where Typ = 'WIESOR'")));
    QVERIFY(!sys->execute(QStringLiteral("delete from reportfelder where type = 'WIESOR'")));
    QVERIFY(!sys->execute(QStringLiteral("delete from wsheets where name = 'REGISE'")));
    QVERIFY(!sys->execute(QStringLiteral("delete from wcells where name = 'REGISE'")));
    QVERIFY(!sys->execute(QStringLiteral("update reports set Name = 'Mein Wiegebuch' where Typ = 'WIEBUCH'")));
    // The second change by the user is a deletion: a form with fields missing must not be taken
    // for a missing form and filled up again.
    QVERIFY(!sys->execute(QStringLiteral("delete from reportfelder where type = 'WIEBUCH' and sektion = 5")));
    // Counted after the deletion, unlike fields and cells, since here the reduced number is the
    // one to be kept.
    const qint64 journalFields = count(*sys, QStringLiteral("select count(*) from reportfelder where type = 'WIEBUCH'"));

    const QList<UpgradeAddition> added = addMissingSeedRows(*sys, QStringLiteral("DB1"));
    // One entry for each form or layout, not for each row: WIESOR and REGISE make two, however
    // many fields and cells they bring, and the changed WIEBUCH makes none.
    QCOMPARE(added.size(), 2);
    for (const UpgradeAddition& a : added)
        QVERIFY2(a.error.ok(), qPrintable(a.error.description));
    QCOMPARE(count(*sys, QStringLiteral("select count(*) from reports where Typ = 'WIESOR' and Nr = 1")), 1);
    QCOMPARE(count(*sys, QStringLiteral("select count(*) from reportfelder where type = 'WIESOR'")), fields);
    QCOMPARE(count(*sys, QStringLiteral("select count(*) from wcells where name = 'REGISE'")), cells);
    // The journal's head row is found by the user's name for it, so writing the seed row over it
    // would give 0 here.
    QCOMPARE(count(*sys, QStringLiteral("select count(*) from reports where Name = 'Mein Wiegebuch'")), 1);
    QCOMPARE(count(*sys, QStringLiteral("select count(*) from reportfelder where type = 'WIEBUCH'")), journalFields);

    // A second call finds all rows in place and adds nothing, so it can be repeated at each start
    // without making duplicates.
    QVERIFY(addMissingSeedRows(*sys, QStringLiteral("DB1")).isEmpty());
}

QTEST_GUILESS_MAIN(TestUpgradeSeeds)
#include "tst_upgrade_seeds.moc"
