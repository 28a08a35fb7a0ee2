// The program asks whether the upgrade has anything to do while the start
// window waits; when the answer is no, the upgrade window closes without
// running. A wrong "no" would leave an old file un-upgraded, and asking must
// not change a file.
#include "Database.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "SchemaTestTools.h"
#include "Upgrade.h"
#include "UpgradeTools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace pondra;

using pondra::test::hasIndexOn;
using pondra::test::schemaTable;

namespace {

// What an older program version left behind in a fresh installation.
enum class Damage { None, MissingIndex, MissingSeedForm, MasterDataBelowLevel, PrintFormsBelowLevel, DocumentsWithoutLevel };

// A failed QVERIFY in here returns from this helper alone, so the calling test goes on unless it
// asks QTest::currentTestFailed() afterwards.
void damage(DatabaseFiles& files, Damage what)
{
    switch (what) {
    case Damage::None:
        break;
    case Damage::MissingIndex: {
        db::Database& documents = *files.connection(DbRole::Documents);
        db::TableDef wie = schemaTable(QStringLiteral("PondraBel"), QStringLiteral("WIE"));
        // The table is made again from the program's own definition with this one index taken out,
        // so the missing index is the single difference the check can find in WIE.
        wie.indexes.removeIf([](const db::IndexDef& ix) { return ix.name == QLatin1String("Gewicht"); });
        QVERIFY(documents.deleteTable(QStringLiteral("WIE")).ok());
        QVERIFY(documents.createTable(wie).ok());
        QVERIFY(!hasIndexOn(documents, "WIE", "Gewicht"));
        break;
    }
    case Damage::MissingSeedForm: {
        db::Database& system = *files.connection(DbRole::System);
        // The form has its head row in reports and its field rows in reportfelder; both go, so
        // that the whole form is missing and not just a part of it.
        QVERIFY(!system.execute(QStringLiteral("delete from reports where Typ = 'WIESOR'")));
        QVERIFY(!system.execute(QStringLiteral("delete from reportfelder where type = 'WIESOR'")));
        break;
    }
    case Damage::MasterDataBelowLevel:
        // One below the program's level is the smallest gap there can be, so a check that looked
        // for larger gaps only would fail here.
        QVERIFY(writeLevel(*files.connection(DbRole::MasterData), MasterDataLevel - 1).ok());
        break;
    case Damage::PrintFormsBelowLevel:
        QVERIFY(writeLevel(*files.connection(DbRole::PrintForms), PrintFormsLevel - 1).ok());
        break;
    case Damage::DocumentsWithoutLevel:
        // Here the level is not lowered but its table dropped, so reading it finds nothing to
        // compare with.
        QVERIFY(files.connection(DbRole::Documents)->deleteTable(QStringLiteral("XUP")).ok());
        break;
    }
}

// Everything a run did or found wrong, one line each.
QStringList changes(const UpgradeResult& result)
{
    QStringList out;
    // A backup counts as a change of its own, so a run that makes one without any step or addition
    // still gives a line.
    if (result.backups > 0)
        out << QStringLiteral("backup before a change");
    for (const UpgradeStepResult& s : result.steps)
        out << describeStep(s);
    for (const UpgradeAddition& a : result.additions)
        out << describeAddition(a);
    if (result.openError)
        out << result.openError.description;
    return out;
}

} // namespace

// QTest::addColumn<Damage> and QFETCH carry the value in a QVariant, which needs this declaration;
// it has to stand at global scope, after the enum.
Q_DECLARE_METATYPE(Damage)

class TestUpgradePending : public QObject
{
    Q_OBJECT

private slots:
    void pendingExactlyWhenTheRunHasWork_data();
    void pendingExactlyWhenTheRunHasWork();
    void unreadableFileIsPending();
};

void TestUpgradePending::pendingExactlyWhenTheRunHasWork_data()
{
    QTest::addColumn<Damage>("what");
    QTest::addColumn<bool>("pending");
    // This is the one row that expects false; it catches a check that simply always answers yes.
    QTest::newRow("up to date") << Damage::None << false;
    QTest::newRow("index missing") << Damage::MissingIndex << true;
    QTest::newRow("seed form missing") << Damage::MissingSeedForm << true;
    QTest::newRow("master data below its level") << Damage::MasterDataBelowLevel << true;
    QTest::newRow("print forms below their level") << Damage::PrintFormsBelowLevel << true;
    QTest::newRow("documents without a level") << Damage::DocumentsWithoutLevel << true;
}

void TestUpgradePending::pendingExactlyWhenTheRunHasWork()
{
    QFETCH(Damage, what);
    QFETCH(bool, pending);
    QTemporaryDir dir;
    Installation::Result made;
    QVERIFY(!Installation::createDatabases(dir.path(), &made));
    DatabaseFiles files;
    for (int i = 0; i < DbRoleCount; ++i)
        files.setPath(DbRole(i), QDir(dir.path()).filePath(dbFileName(DbRole(i))));
    damage(files, what);
    // Without this return the test would go on with a half-damaged installation and report
    // follow-up failures that hide the first one.
    if (QTest::currentTestFailed())
        return;

    DatabaseUpgrade check(files, dir.path());
    QCOMPARE(check.pending(), pending);
    QCOMPARE(check.pending(), pending); // asking changed nothing
    QVERIFY(!files.isOpen(DbRole::PrintForms)); // closed, as after a run

    // The run gets an object of its own, so its result cannot rest on anything the check object
    // kept from its two answers.
    DatabaseUpgrade upgrade(files, dir.path());
    upgrade.setBackupAction([] { return QString(); });
    const QStringList done = changes(upgrade.run());
    // The answer and the run must agree: with the index missing pending is true, so done needs a
    // line (false != true); up to date, pending is false and done must be empty (true != false).
    QVERIFY2(done.isEmpty() != pending, qPrintable(done.join(u'\n')));
}

void TestUpgradePending::unreadableFileIsPending()
{
    // The run reports a file that does not open: the window must run to show it.
    QTemporaryDir dir;
    Installation::Result made;
    QVERIFY(!Installation::createDatabases(dir.path(), &made));
    DatabaseFiles files;
    for (int i = 0; i < DbRoleCount; ++i)
        files.setPath(DbRole(i), QDir(dir.path()).filePath(dbFileName(DbRole(i))));
    // Up to here files has been given paths but opened nothing, so no connection to the good file
    // is left when its content is replaced.
    QFile junk(files.path(DbRole::Documents));
    QVERIFY(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file exists and is not empty, but 8192 times 'x' is no SQLite header, so opening it as a
    // database must fail.
    junk.write(QByteArray(8192, 'x'));
    junk.close();
    DatabaseUpgrade check(files, dir.path());
    QVERIFY(check.pending());
    DatabaseUpgrade upgrade(files, dir.path());
    QVERIFY(!upgrade.run().ok());
}

QTEST_GUILESS_MAIN(TestUpgradePending)
#include "tst_upgrade_pending.moc"
