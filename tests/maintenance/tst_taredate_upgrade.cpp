// A master-data file made before vehicles kept the day of their stored tare
// gets the column FZG.TaraDatum at the next start; its vehicles stay, their
// tares without date (asked about before use), and the next start adds nothing.
#include "Database.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "Recordset.h"
#include "SchemaTestTools.h"
#include "TestDatabase.h"
#include "Upgrade.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace pondra;

// Checks that the upgrade adds one missing column to a filled table, and does so once. A complete
// installation is made, on the test server or in a temporary folder, and its vehicle table is
// replaced by one without the column, holding a single vehicle. The first run must report the
// addition, keep the stored tare of 12000 and leave the new date null. The column must then take a
// date, and a second run must find nothing pending and add nothing.
class TestTareDateUpgrade : public QObject
{
    Q_OBJECT

private slots:
    void oldVehicleTableGetsTheTareDate();
};

void TestTareDateUpgrade::oldVehicleTableGetsTheTareDate()
{
    QTemporaryDir dir;
    DatabaseFiles files;
    Installation::Result made;
    if (test::testOnServer()) {
        QString why;
        const QString uri = test::freshTestServerDatabase(&why);
        QVERIFY2(!uri.isEmpty(), qPrintable(why));
        QVERIFY(!Installation::createServerDatabases(uri, &made));
        for (int i = 0; i < DbRoleCount; ++i) {
            // The Temporary role gets no server location, while the folder branch below sets a
            // path for every role.
            if (DbRole(i) != DbRole::Temporary)
                files.setPath(DbRole(i), db::serverLocation(uri, dbFileName(DbRole(i))));
        }
    } else {
        QVERIFY(!Installation::createDatabases(dir.path(), &made));
        for (int i = 0; i < DbRoleCount; ++i)
            files.setPath(DbRole(i), QDir(dir.path()).filePath(dbFileName(DbRole(i))));
    }
    db::Database& master = *files.connection(DbRole::MasterData);
    db::TableDef fzg = test::schemaTable(QStringLiteral("PondraSta"), QStringLiteral("FZG"));
    QVERIFY(fzg.fieldIndex("TaraDatum") >= 0);
    // Taking the field out of the current definition keeps the rest of the table equal to the
    // schema, so the date column is the one thing FZG lacks.
    fzg.fields.removeIf([](const db::FieldDef& f) { return f.name == QLatin1String("TaraDatum"); });
    QVERIFY(master.deleteTable("FZG").ok());
    QVERIFY(master.createTable(fzg).ok());
    QVERIFY(master.execute("insert into FZG (Nr, SRC_Nr, Name, Kennzeichen, Leergewicht, CardID, Inaktiv, Version) "
                           "values (1, 100001, 'Barverkauf', 'BN-A 1', 12000, '', 0, 1)")
                .ok());

    const auto pending = [&] { return DatabaseUpgrade(files, dir.path()).pending(); };
    const auto upgrade = [&] {
        DatabaseUpgrade u(files, dir.path());
        // This action copies nothing and returns at once, so the run goes on without a real
        // backup.
        u.setBackupAction([] { return QString(); });
        return u.run();
    };
    QVERIFY(pending());
    UpgradeResult result = upgrade();
    QVERIFY(result.ok());
    QStringList added;
    for (const UpgradeAddition& a : std::as_const(result.additions)) {
        QVERIFY2(a.error.ok(), qPrintable(a.error.description));
        // For an added column the index member carries the column's name, which is why the entry
        // looked for is FZG/TaraDatum.
        added << a.table + u'/' + a.index;
    }
    QVERIFY2(added.contains("FZG/TaraDatum"), qPrintable(added.join(u',')));

    auto rs = master.openRecordset("select Leergewicht, TaraDatum from FZG where Nr = 1", db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->value(0).toInt(), 12000);
    QVERIFY(rs->value(1).isNull());
    rs.reset();
    QVERIFY(master.execute("update FZG set TaraDatum = ? where Nr = 1", {QDate(2026, 11, 2)}).ok());
    rs = master.openRecordset("select TaraDatum from FZG where Nr = 1", db::RecordsetType::Snapshot);
    QCOMPARE(rs->value(0).toDate(), QDate(2026, 11, 2));
    rs.reset();

    QVERIFY(!pending());
    result = upgrade();
    QVERIFY(result.ok());
    QVERIFY(result.additions.isEmpty());
}

QTEST_GUILESS_MAIN(TestTareDateUpgrade)
#include "tst_taredate_upgrade.moc"
