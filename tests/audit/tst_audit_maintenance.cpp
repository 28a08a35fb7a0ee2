// What the upkeep commands leave of the audit trail, through the real
// pondra-admin: backup and restore, compaction, the upgrade (of a file that
// already has a trail and of one made before there was one) and, in the _pg
// run, copy --to the test server keep every entry as it was, and verify
// passes after each. verify on a file that is no documents database says so
// and exits 1.
#include "AuditTrail.h"
#include "Database.h"
#include "TestDatabase.h"
#include "Texts.h"
#include "WeighingForm.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace pondra;

namespace {

QString adminProgram()
{
    return qEnvironmentVariable("PONDRA_BUILD_DIR") + QStringLiteral("/src/apps/pondra-admin");
}

struct Run
{
    int exitCode = -1; // -1: crashed or hung
    QString out, err;
};

Run admin(const QString& home, QStringList args)
{
    args << QStringLiteral("--home") << home;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PONDRA_HOME"), home);
    p.setProcessEnvironment(env);
    p.start(adminProgram(), args);
    Run run;
    if (!p.waitForFinished(180000))
        return run;
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

// Every entry, in order: its number and hash.
QStringList trailOf(db::Database& documents)
{
    QStringList out;
    auto rs = documents.openRecordset(QStringLiteral("select Nr, Hash from PROT order by Nr"),
                                      db::RecordsetType::Snapshot);
    for (; rs && !rs->eof(); rs->moveNext())
        out << rs->text(QStringLiteral("Nr")) + u' ' + rs->text(QStringLiteral("Hash"));
    return out;
}

QStringList trailOfFile(const QString& path)
{
    auto documents = db::Database::open(path, QString(), nullptr);
    return documents ? trailOf(*documents) : QStringList{QStringLiteral("cannot open ") + path};
}

// A weighing weighed in, weighed out and cancelled by the office: three entries.
bool officeWork(const QString& documentsPath, const QString& masterPath)
{
    auto documents = db::Database::open(documentsPath, QString(), nullptr);
    auto master = db::Database::open(masterPath, QString(), nullptr);
    if (!documents || !master)
        return false;
    WeighingContext c;
    c.documents = documents.get();
    c.masterData = master.get();
    c.dateFormat = QStringLiteral("dd.MM.yyyy");
    WeighingForm form(c);
    form.clear();
    if (!form.takeHandEntry(0, QStringLiteral("30000")).ok() ||
        !form.takeHandEntry(1, QStringLiteral("11000")).ok())
        return false;
    form.setCancelled(true);
    return form.SaveWiegung(true).ok();
}

} // namespace

class TestAuditMaintenance : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void upkeepKeepsTheTrail();
    void upgradeGivesAnOldFileItsTrail();
    void copyToTheServerKeepsTheTrail();
    void unusableFilesAreNamed_data();
    void unusableFilesAreNamed();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home, m_documents;
};

void TestAuditMaintenance::init()
{
    TextLookup::instance().setUp(1, 0);
    m_dir = std::make_unique<QTemporaryDir>();
    m_home = m_dir->path();
    m_documents = QDir(m_home).filePath(QStringLiteral("PondraBel.db"));
    const Run made = admin(m_home, {"init", m_home, "--workstation", "--demo"});
    QVERIFY2(made.exitCode == 0, qPrintable(made.out + made.err));
    QVERIFY(officeWork(m_documents, QDir(m_home).filePath(QStringLiteral("PondraSta.db"))));
}

void TestAuditMaintenance::upkeepKeepsTheTrail()
{
    const QStringList trail = trailOfFile(m_documents);
    QVERIFY2(trail.size() > 200, qPrintable(trail.join('\n'))); // the demo weighings and the office's three
    Run check = admin(m_home, {"verify"});
    QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));

    // Backup, a new weighing, restore: the trail is the backup's again, whole.
    const QString saved = QDir(m_home).filePath(QStringLiteral("saved"));
    const Run backup = admin(m_home, {"backup", "--to", saved});
    QVERIFY2(backup.exitCode == 0, qPrintable(backup.out + backup.err));
    QCOMPARE(trailOfFile(QDir(saved).filePath(QStringLiteral("PondraBel.db"))), trail);
    QVERIFY(officeWork(m_documents, QDir(m_home).filePath(QStringLiteral("PondraSta.db"))));
    QCOMPARE(trailOfFile(m_documents).size(), trail.size() + 3);
    QTest::qWait(1100); // the restore's safety folder is named after the second
    const Run restore = admin(m_home, {"restore", saved});
    QVERIFY2(restore.exitCode == 0, qPrintable(restore.out + restore.err));
    QCOMPARE(trailOfFile(m_documents), trail);
    check = admin(m_home, {"verify"});
    QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));

    const Run compact = admin(m_home, {"compact"});
    QVERIFY2(compact.exitCode == 0, qPrintable(compact.out + compact.err));
    QVERIFY2(compact.out.contains("compacted " + m_documents), qPrintable(compact.out));
    QCOMPARE(trailOfFile(m_documents), trail);
    check = admin(m_home, {"verify"});
    QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));

    // The upgrade of a current file adds nothing to the trail.
    const Run upgrade = admin(m_home, {"upgrade"});
    QVERIFY2(upgrade.exitCode == 0, qPrintable(upgrade.out + upgrade.err));
    QCOMPARE(trailOfFile(m_documents), trail);
    check = admin(m_home, {"verify"});
    QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
}

// A documents file from before the trail: the upgrade makes the tables and
// gives each weighing there an "adopt" entry; verify passes.
void TestAuditMaintenance::upgradeGivesAnOldFileItsTrail()
{
    {
        auto documents = db::Database::open(m_documents, QString(), nullptr);
        QVERIFY(documents);
        QVERIFY(documents->deleteTable(QStringLiteral("PROT")).ok());
        QVERIFY(documents->deleteTable(QStringLiteral("PROTKOPF")).ok());
    }
    Run check = admin(m_home, {"verify"});
    QCOMPARE(check.exitCode, 1);
    QVERIFY2(check.out.contains(tx(5881).arg(8000001)), qPrintable(check.out));

    const Run upgrade = admin(m_home, {"upgrade"});
    QVERIFY2(upgrade.exitCode == 0, qPrintable(upgrade.out + upgrade.err));
    auto documents = db::Database::open(m_documents, QString(), nullptr);
    QVERIFY(documents);
    auto rs = documents->openRecordset(
        QStringLiteral("select count(*) from PROT where Aktion = 'adopt' and Programm like 'pondra-admin*'"),
        db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    auto weighings =
        documents->openRecordset(QStringLiteral("select count(*) from WIE"), db::RecordsetType::Snapshot);
    QCOMPARE(rs->value(0).toInt(), weighings->value(0).toInt());
    rs.reset();
    weighings.reset();
    documents.reset();
    check = admin(m_home, {"verify"});
    QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
}

void TestAuditMaintenance::copyToTheServerKeepsTheTrail()
{
    if (!test::testOnServer())
        QSKIP("copy --to needs the test server (the _pg run)");
    const QStringList trail = trailOfFile(m_documents);
    QString why;
    const QString server = test::freshTestServerDatabase(&why);
    QVERIFY2(!server.isEmpty(), qPrintable(why));
    const Run copy = admin(m_home, {"copy", "--to", server});
    QVERIFY2(copy.exitCode == 0, qPrintable(copy.out + copy.err));
    auto documents =
        db::Database::open(db::serverLocation(server, QStringLiteral("PondraBel.db")), QString(), nullptr);
    QVERIFY(documents);
    QCOMPARE(trailOf(*documents), trail);
    documents.reset();
    // The workstation now works on the server; the check runs there.
    const Run check = admin(m_home, {"verify"});
    QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
    QVERIFY2(check.out.contains(tx(5883).arg(trail.size()).arg(205 + 1)), qPrintable(check.out));
}

// Files that are no documents database in its place: verify names the file
// and exits 1, it does not crash.
void TestAuditMaintenance::unusableFilesAreNamed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("0 bytes") << "empty";
    QTest::newRow("foreign file") << "foreign";
    QTest::newRow("another database") << "other";
    QTest::newRow("truncated to half") << "half";
    QTest::newRow("only the first page written") << "page";
}

void TestAuditMaintenance::unusableFilesAreNamed()
{
    QFETCH(QString, kind);
    if (test::testOnServer())
        QSKIP("files only");
    QFile file(m_documents);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    QVERIFY(whole.size() > 8192);
    QFile::remove(m_documents + "-wal");
    QFile::remove(m_documents + "-shm");
    QByteArray content;
    if (kind == "foreign")
        content = QByteArray("%PDF-1.4\n") + QByteArray(5000, 'x');
    else if (kind == "half")
        content = whole.left(whole.size() / 2);
    else if (kind == "page")
        content = whole.left(4096);
    if (kind == "other") {
        QFile form(QDir(m_home).filePath("PondraForm.db"));
        QVERIFY(form.open(QIODevice::ReadOnly));
        content = form.readAll();
    }
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
    file.close();

    const Run check = admin(m_home, {"verify"});
    QCOMPARE(check.exitCode, 1);
    const QString named = tx(5885).arg(m_documents, QString());
    QVERIFY2(check.err.contains(named), qPrintable(check.out + check.err));
}

QTEST_GUILESS_MAIN(TestAuditMaintenance)
#include "tst_audit_maintenance.moc"
