// At start-up an installation made by an earlier version gets the indexes of
// the program's schema and the seed rows it lacks, whether its databases are
// files or schemas on a server.
#include "Database.h"
#include "SchemaTestTools.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "Recordset.h"
#include "SchemaFile.h"
#include "TestDatabase.h"
#include "Upgrade.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace pondra;

using pondra::test::hasIndexOn;
using pondra::test::schemaTable;

namespace {

qint64 count(db::Database& database, const QString& sql)
{
    auto rs = database.openRecordset(sql, db::RecordsetType::Snapshot);
    return rs && !rs->eof() ? rs->value(0).toLongLong() : -1;
}

} // namespace

class TestUpgradeAdditions : public QObject
{
    Q_OBJECT

private slots:
    void missingIndexAndSeedRowsAreAdded();
};

void TestUpgradeAdditions::missingIndexAndSeedRowsAreAdded()
{
    QTemporaryDir dir;
    DatabaseFiles files;
    Installation::Result made;
    QString schemaOfDocuments = dbFileName(DbRole::Documents);
    if (test::testOnServer()) {
        QString why;
        const QString uri = test::freshTestServerDatabase(&why);
        QVERIFY2(!uri.isEmpty(), qPrintable(why));
        QVERIFY(!Installation::createServerDatabases(uri, &made));
        for (int i = 0; i < DbRoleCount; ++i) {
            if (DbRole(i) != DbRole::Temporary)
                files.setPath(DbRole(i), db::serverLocation(uri, dbFileName(DbRole(i))));
        }
        schemaOfDocuments = QFileInfo(schemaOfDocuments).completeBaseName().toLower();
    } else {
        QVERIFY(!Installation::createDatabases(dir.path(), &made));
        for (int i = 0; i < DbRoleCount; ++i)
            files.setPath(DbRole(i), QDir(dir.path()).filePath(dbFileName(DbRole(i))));
    }
    // As made by an earlier version: WIE without the index on Gewicht, the
    // system database without the material report.
    db::Database& documents = *files.connection(DbRole::Documents);
    db::TableDef wie = schemaTable(QStringLiteral("PondraBel"), QStringLiteral("WIE"));
    wie.indexes.removeIf([](const db::IndexDef& ix) { return ix.name == QLatin1String("Gewicht"); });
    QVERIFY(documents.deleteTable("WIE").ok());
    QVERIFY(documents.createTable(wie).ok());
    QVERIFY(!hasIndexOn(documents, "WIE", "Gewicht"));
    db::Database& system = *files.connection(DbRole::System);
    QVERIFY(!system.execute(QStringLiteral("delete from reports where Typ = 'WIESOR'")));
    QVERIFY(!system.execute(QStringLiteral("delete from reportfelder where type = 'WIESOR'")));

    int backups = 0;
    const auto upgrade = [&] {
        DatabaseUpgrade u(files, dir.path());
        u.setBackupAction([&backups] {
            ++backups;
            return QString();
        });
        return u.run();
    };
    UpgradeResult result = upgrade();
    QVERIFY(result.ok());
    QStringList added;
    for (const UpgradeAddition& a : std::as_const(result.additions)) {
        QVERIFY2(a.error.ok(), qPrintable(a.error.description));
        added << a.file + u'/' + a.table + u'/' + a.index;
    }
    QVERIFY2(added.contains(schemaOfDocuments + QStringLiteral("/WIE/Gewicht")), qPrintable(added.join(u',')));
    QVERIFY2(added.size() >= 2, qPrintable(added.join(u','))); // the index and the report
    QVERIFY(hasIndexOn(documents, "WIE", "Gewicht"));
    QCOMPARE(count(system, QStringLiteral("select count(*) from reports where Typ = 'WIESOR'")), 1);
    QVERIFY(count(system, QStringLiteral("select count(*) from reportfelder where type = 'WIESOR'")) > 0);
    QCOMPARE(backups, 0); // additions alone need no backup
    if (test::testOnServer()) {
        // The index is the server's own, not only an entry of the catalogue.
        QCOMPARE(count(documents, QStringLiteral("select count(*) from pg_indexes where tablename = 'wie' and "
                                                 "schemaname = '%1' and indexdef like '*gewicht*'")
                                      .arg(schemaOfDocuments)),
                 1);
    }

    result = upgrade();
    QVERIFY(result.ok());
    QVERIFY(result.additions.isEmpty());
}

QTEST_GUILESS_MAIN(TestUpgradeAdditions)
#include "tst_upgrade_additions.moc"
