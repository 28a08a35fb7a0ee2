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
    void laterSlipFieldsReachEverySlipForm();
    void laterColumnsGetTheirCatalogueRows();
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

// Slip forms of an earlier version (the seed's and one of the user's, whose
// sort numbers the later fields' seed places are taken in) get the software
// identity and the four camera pictures, switched off; the next check adds nothing.
void TestUpgradeAdditions::laterSlipFieldsReachEverySlipForm()
{
    if (test::testOnServer())
        QSKIP("the slip forms are added alike on both backends; the server case is the index test's");
    QTemporaryDir dir;
    DatabaseFiles files;
    Installation::Result made;
    QVERIFY(!Installation::createDatabases(dir.path(), &made));
    for (int i = 0; i < DbRoleCount; ++i)
        files.setPath(DbRole(i), QDir(dir.path()).filePath(dbFileName(DbRole(i))));
    db::Database& forms = *files.connection(DbRole::PrintForms);
    db::Database& system = *files.connection(DbRole::System);
    const QString later = QStringLiteral("([FName] = 'SOFTWARE;' or [FName] like 'KAMERA;*')");
    QVERIFY(!forms.execute(QStringLiteral("delete from formularfelder where ") + later));
    QVERIFY(!system.execute(QStringLiteral("delete from FF where ") + later));
    // The user's second slip: a copy of the first whose section 4 already uses sort 20.
    const QString columns = QStringLiteral("[sektion], [Sort], [noprint], [X], [Y], [FontName], [FontSize], [Bold], "
                                           "[Italic], [Color], [FLength], [FName], [fx], [BukFlag], [ftyp], [fformat], "
                                           "[Text], [ttText], [Fy], [feldname], [Feldart], [abdruck], [ChangeUser]");
    const db::Error copied = forms.execute(QStringLiteral("insert into formularfelder ([type], [nr], %1) select "
                                                          "[type], 7, %1 from formularfelder where [type] = 'WS' "
                                                          "and [nr] = 1")
                                               .arg(columns));
    QVERIFY2(!copied, qPrintable(copied.description));
    QVERIFY(!forms.execute(QStringLiteral("update formularfelder set [Sort] = 20 where [type] = 'WS' and [nr] = 7 "
                                          "and [sektion] = 4 and [Sort] = (select max([Sort]) from formularfelder "
                                          "where [type] = 'WS' and [nr] = 7 and [sektion] = 4)")));
    QVERIFY(laterSlipFieldsMissing(forms, DbRole::PrintForms));

    const auto upgrade = [&] {
        DatabaseUpgrade u(files, dir.path());
        u.setBackupAction([] { return QString(); });
        return u.run();
    };
    UpgradeResult result = upgrade();
    QVERIFY(result.ok());
    for (const UpgradeAddition& a : std::as_const(result.additions))
        QVERIFY2(a.error.ok(), qPrintable(a.error.description));
    db::Database& formsAfter = *files.connection(DbRole::PrintForms); // the upgrade opens the files anew
    db::Database& systemAfter = *files.connection(DbRole::System);
    for (int form : {1, 7}) {
        const QString where = QStringLiteral("[type] = 'WS' and [nr] = %1 and ").arg(form) + later;
        QCOMPARE(count(formsAfter, QStringLiteral("select count(*) from formularfelder where ") + where), 5);
        QCOMPARE(count(formsAfter, QStringLiteral("select count(*) from formularfelder where [noprint] = 0 and ") + where), 0);
    }
    // One field to a place: sort numbers of a section stay unique.
    QCOMPARE(count(formsAfter, QStringLiteral("select count(*) from (select [nr], [sektion], [Sort] from formularfelder "
                                         "where [type] = 'WS' group by [nr], [sektion], [Sort] having count(*) > 1)")),
             0);
    QCOMPARE(count(systemAfter, QStringLiteral("select count(*) from FF where [type] = 'WS' and ") + later), 5);
    QVERIFY(!laterSlipFieldsMissing(formsAfter, DbRole::PrintForms));

    result = upgrade();
    QVERIFY(result.ok());
    QVERIFY(result.additions.isEmpty());
}

// A column of a later version reaches an old file with its row of the field
// catalogue, by which the editor and the lists know it; the user's own
// catalogue row with the seed's number keeps it, the new row takes the next.
void TestUpgradeAdditions::laterColumnsGetTheirCatalogueRows()
{
    if (test::testOnServer())
        QSKIP("the catalogue rows are added alike on both backends");
    QTemporaryDir dir;
    DatabaseFiles files;
    Installation::Result made;
    QVERIFY(!Installation::createDatabases(dir.path(), &made));
    for (int i = 0; i < DbRoleCount; ++i)
        files.setPath(DbRole(i), QDir(dir.path()).filePath(dbFileName(DbRole(i))));
    db::Database& system = *files.connection(DbRole::System);
    const QString tare = QStringLiteral("select count(*) from field where [table] = 'FZG' and [dbfname] = 'TaraDatum'");
    QCOMPARE(count(system, tare), 1);
    const qint64 seedNumber = count(system, QStringLiteral("select [fieldnr] from field where [table] = 'FZG' and "
                                                           "[dbfname] = 'TaraDatum'"));
    QVERIFY(!system.execute(QStringLiteral("update field set [dbfname] = 'Eigenes' where [table] = 'FZG' and "
                                           "[dbfname] = 'TaraDatum'")));
    QVERIFY(laterCatalogueRowsMissing(system));

    DatabaseUpgrade u(files, dir.path());
    u.setBackupAction([] { return QString(); });
    const UpgradeResult result = u.run();
    QVERIFY(result.ok());
    for (const UpgradeAddition& a : std::as_const(result.additions))
        QVERIFY2(a.error.ok(), qPrintable(a.error.description));
    db::Database& after = *files.connection(DbRole::System);
    QCOMPARE(count(after, tare), 1);
    QCOMPARE(count(after, QStringLiteral("select [fieldnr] from field where [table] = 'FZG' and [dbfname] = 'Eigenes'")),
             seedNumber);
    QCOMPARE(count(after, QStringLiteral("select [fieldnr] from field where [table] = 'FZG' and [dbfname] = 'TaraDatum'")),
             count(after, QStringLiteral("select max([fieldnr]) from field where [table] = 'FZG'")));
    QVERIFY(!laterCatalogueRowsMissing(after));
}

QTEST_GUILESS_MAIN(TestUpgradeAdditions)
#include "tst_upgrade_additions.moc"
