// Backups: consistent copies of databases another program keeps writing,
// failed copies named while the others are still copied, the dated and the
// transfer folders, and restoring a backup.
#include "FileHolder.h"
#include "FileHash.h"
#include "../frame/WorkstationFixture.h"

#include "Backup.h"
#include "BackupRestore.h"
#include "Database.h"
#include "DatabaseFiles.h"
#include "Installation.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <sqlite3.h>

using namespace pondra;
using pondra::test::Workstation;
using pondra::test::fileHash;
using pondra::test::runHolder;

namespace {

// The path comes from PONDRA_BUILD_DIR. With the variable unset it starts at /src/apps, the
// program does not start, and runs through runAdmin then report exit code -1.
QString adminProgram()
{
    return qEnvironmentVariable("PONDRA_BUILD_DIR") + QStringLiteral("/src/apps/pondra-admin");
}

// Saves weighing rows one by one, each in its own transaction, and prints
// every number once it is committed, until the stop file appears.
int runWriter(const QString& path)
{
    db::Error e;
    auto db = db::Database::open(path, QString(), &e);
    if (!db)
        return 2;
    const QString stop = path + QStringLiteral(".stop");
    // The stop file is looked for between rows, so a stop request does not cut an insert short.
    // Numbers rise from 8000001 without gaps, and the loop ends with exit code 0.
    for (int nr = 8000001; !QFile::exists(stop); ++nr) {
        // The returned error converts to true on failure. One failed insert ends the writer with
        // exit code 1, which the backup test sees as a failure.
        e = db->execute(QStringLiteral("insert into WIE (Nr, Name1) values (?, ?)"),
                        {nr, QStringLiteral("Kunde %1").arg(nr)});
        if (e) {
            std::fprintf(stderr, "row %d: %d %s\n", nr, e.number, qPrintable(e.description));
            return 1;
        }
        std::printf("%d\n", nr);
        // Standard output is a pipe here and would be buffered in blocks. Without the flush the
        // test would learn of committed rows much later and have little to compare a backup with.
        std::fflush(stdout);
    }
    return 0;
}

// Returns the Nr values of WIE after an integrity check of the whole file. When the file cannot be
// opened or fails the check, the set is empty and problem is filled; otherwise problem is left as
// it was. An empty set can also mean an empty table, so callers start with an empty problem and
// look at it too.
QSet<int> weighingNumbers(const QString& path, QString* problem)
{
    QSet<int> numbers;
    db::Error e;
    auto db = db::Database::open(path, QString(), &e);
    if (!db) {
        *problem = QStringLiteral("cannot open: ") + e.description;
        return numbers;
    }
    sqlite3_stmt* check = nullptr;
    sqlite3_prepare_v2(db->sqliteHandle(), "PRAGMA integrity_check", -1, &check, nullptr);
    // A failed prepare leaves check null, so it is tested before stepping. A healthy database
    // answers with the single row "ok"; for a damaged one the first row, which is the one read
    // here, describes a fault.
    const bool row = check && sqlite3_step(check) == SQLITE_ROW;
    const QString verdict = row ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)))
                                : QStringLiteral("no answer");
    // The verdict has to be copied into a QString before this, because finalizing frees the text
    // SQLite handed out. Finalizing a null statement does nothing.
    sqlite3_finalize(check);
    if (verdict != QLatin1String("ok")) {
        *problem = QStringLiteral("integrity check: ") + verdict;
        return numbers;
    }
    auto rs = db->openRecordset(QStringLiteral("select Nr from WIE"), db::RecordsetType::Snapshot, &e);
    for (; rs && !rs->eof(); rs->moveNext())
        numbers.insert(rs->value(0).toInt());
    return numbers;
}

// Adds one row that a backup made earlier cannot contain, so that tests can tell the states before
// and after apart. False means the open or the insert failed.
bool addWeighing(const QString& path, int nr)
{
    db::Error e;
    auto db = db::Database::open(path, QString(), &e);
    return db && !db->execute(QStringLiteral("insert into WIE (Nr) values (?)"), {nr});
}

// What one run of the admin program left behind. An exit code of -1 stands for a run that did not
// start, took longer than a minute or crashed, so it cannot be mistaken for the 0 or 1 the tests
// expect.
struct AdminRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the admin program against the test's own installation. The arguments are taken by value
// because the home folder and computer name are appended after the command and its own options.
AdminRun runAdmin(const Workstation& ws, QStringList args)
{
    args << QStringLiteral("--home") << ws.home.path() << QStringLiteral("--computer") << QStringLiteral("WAAGE1");
    QProcess admin;
    admin.start(adminProgram(), args);
    AdminRun run;
    // On a timeout the default result goes back with empty texts, and the QProcess destructor
    // kills a program that is still running.
    if (!admin.waitForFinished(60000))
        return run;
    run.exitCode = admin.exitStatus() == QProcess::NormalExit ? admin.exitCode() : -1;
    run.out = QString::fromUtf8(admin.readAllStandardOutput());
    run.err = QString::fromUtf8(admin.readAllStandardError());
    return run;
}

} // namespace

// Each function without the _data ending is a test; Qt Test pairs it with the _data function of
// the same name and runs it once per row. The tests build their own folders and share no members,
// so they do not depend on their order.
class TestBackup : public QObject
{
    Q_OBJECT

private slots:
    void backupsWhileAnotherProgramWritesHoldEveryCommittedRow();
    void failedCopyIsNamedAndTheOthersAreCopied();
    void datedFolder();
    void transferFolder_data();
    void transferFolder();
    void transferArgumentSkipsTheProgramsOwnOptions_data();
    void transferArgumentSkipsTheProgramsOwnOptions();
    void restoreRefusedWhileAFileIsOpenThenBacksUpWhatItReplaces();
    void adminCheckNamesTheDamagedFile();
    void adminCompactAndRestoreLeaveAnOpenFileAlone();
};

// Runs twenty backups while a second process keeps inserting. Rows whose numbers arrived before a
// backup started must be in it; rows committed while it runs may or may not be, so the check is
// for a subset and not for equality.
void TestBackup::backupsWhileAnotherProgramWritesHoldEveryCommittedRow()
{
    Workstation ws;
    QVERIFY(ws.install());
    const QString documents = ws.dataPath("PondraBel.db");
    QProcess writer;
    // The writer reports a failed row on standard error. Forwarding it puts that message into the
    // test's output, while standard output stays readable for the numbers.
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The writer ends with the test, also when a check fails on the way.
    const auto stopWriter = qScopeGuard([&] {
        // Opening for writing creates the file, and its mere existence is the signal. The guard is
        // declared after ws and writer, so it runs before either of them is destroyed.
        QFile(documents + QStringLiteral(".stop")).open(QIODevice::WriteOnly);
        if (!writer.waitForFinished(30000))
            writer.kill();
    });
    writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--writer"), documents});
    QVERIFY(writer.waitForStarted());
    QSet<int> acknowledged;
    QByteArray pending;
    // Takes in whole lines and keeps an unfinished one for the next call. With "8000001\n80000"
    // pending, end is 7, 8000001 is recorded and "80000" stays. With no newline end is -1, nothing
    // is recorded and everything stays.
    const auto collect = [&] {
        writer.waitForReadyRead(20);
        pending += writer.readAllStandardOutput();
        const qsizetype end = pending.lastIndexOf('\n');
        for (const QByteArray& line : pending.left(end + 1).split('\n'))
            if (!line.isEmpty())
                acknowledged.insert(line.toInt());
        pending = pending.mid(end + 1);
    };
    for (int run = 0; run < 20; ++run) {
        collect();
        // QTRY_VERIFY evaluates its expression again and again, so the comma operator makes each
        // attempt read new output before the size is compared.
        if (run == 0)
            QTRY_VERIFY((collect(), acknowledged.size() > 50)); // the writer is under way
        // The copy has to be taken before the admin program starts. Numbers collected later could
        // belong to rows committed after the backup read the database.
        const QSet<int> before = acknowledged;
        QProcess admin;
        admin.start(adminProgram(), {QStringLiteral("backup"), QStringLiteral("--home"), ws.home.path(),
                                     QStringLiteral("--computer"), QStringLiteral("WAAGE1")});
        QVERIFY(admin.waitForFinished(60000));
        const QString out = QString::fromUtf8(admin.readAllStandardOutput());
        QVERIFY2(admin.exitCode() == 0, qPrintable(out + admin.readAllStandardError()));
        const QString folderLine = out.split(u'\n').first();
        QVERIFY2(folderLine.startsWith(QLatin1String("backup folder ")), qPrintable(out));
        // 14 is the length of "backup folder ", so the rest of the line is the path.
        const QString folder = folderLine.mid(14).trimmed();
        QCOMPARE(QFileInfo(folder).dir().absolutePath(), QDir(ws.home.filePath(QStringLiteral("Backup"))).absolutePath());
        QString problem;
        const QSet<int> saved = weighingNumbers(QDir(folder).filePath(QStringLiteral("PondraBel.db")), &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // Given another set, contains tests that all its elements are present; additional rows in
        // the backup are accepted.
        QVERIFY2(saved.contains(before), qPrintable(QStringLiteral("run %1: %2 acknowledged, %3 in the backup")
                                                        .arg(run)
                                                        .arg(before.size())
                                                        .arg(saved.size())));
        for (const char* other : {"PondraSys.db", "PondraSta.db", "PondraForm.db"})
            QVERIFY2(QFileInfo::exists(QDir(folder).filePath(QLatin1String(other))), other);
        // A remaining .part file would mean that a work file was not renamed or removed.
        QVERIFY(!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("PondraBel.db.part"))));
    }
    QFile(documents + QStringLiteral(".stop")).open(QIODevice::WriteOnly);
    QVERIFY(writer.waitForFinished(30000));
    QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(writer.exitCode(), 0);
    // Picks up what the writer printed between the last round and its end. More than 100 numbers,
    // against the 50 needed to begin, show that it kept going alongside the backups.
    collect();
    QVERIFY(acknowledged.size() > 100);
}

// Mixes good, missing and damaged sources in one backup. Two must fail without stopping the copies
// that come after them, and the target must hold no half-made files.
void TestBackup::failedCopyIsNamedAndTheOthersAreCopied()
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    Installation::Result created;
    QVERIFY(!Installation::createDatabases(data, &created));
    QFile broken(QDir(data).filePath(QStringLiteral("PondraBel.db")));
    QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write(QByteArray(8192, 'x')); // not a database
    broken.close();
    const QString target = dir.filePath(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(target));
    // An earlier copy of the broken file stays as it was.
    QFile earlier(QDir(target).filePath(QStringLiteral("PondraBel.db")));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier copy");
    earlier.close();

    BackupSources sources;
    // Six entries, of which "?" and the empty path count as no database: they reach neither the
    // progress callback nor the result. That leaves four files, two of which fail.
    sources.paths = {QDir(data).filePath(QStringLiteral("PondraSys.db")), QStringLiteral("?"),
                     QDir(data).filePath(QStringLiteral("missing/PondraSta.db")), QString(),
                     QDir(data).filePath(QStringLiteral("PondraBel.db")),
                     QDir(data).filePath(QStringLiteral("PondraForm.db"))};
    QStringList seen;
    const BackupResult result = backUpDatabases(sources, target, [&seen](const QString& f) { seen << f; });
    QCOMPARE(seen, QStringList({"PondraSys.db", "PondraSta.db", "PondraBel.db", "PondraForm.db"}));
    QVERIFY(!result.ok());
    QCOMPARE(int(result.files.size()), 4);
    // Failures come in the order of the sources, each starting with the file name, so the missing
    // file is named before the damaged one.
    const QStringList failures = result.failures();
    QCOMPARE(failures.size(), 2);
    QVERIFY2(failures[0].startsWith(QLatin1String("PondraSta.db: ")), qPrintable(failures[0]));
    QVERIFY2(failures[1].startsWith(QLatin1String("PondraBel.db: ")), qPrintable(failures[1]));
    // The hash is compared with that of the original text, which shows that the failed copy
    // neither replaced nor emptied the older file.
    QCOMPARE(fileHash(earlier.fileName()), QCryptographicHash::hash("earlier copy", QCryptographicHash::Sha256));
    // Opening the copies and listing their tables proves they are usable databases and not just
    // files with the right names.
    for (const char* copied : {"PondraSys.db", "PondraForm.db"}) {
        QString problem;
        db::Error e;
        auto db = db::Database::open(QDir(target).filePath(QLatin1String(copied)), QString(), &e);
        QVERIFY2(db && !db->tableNames().isEmpty(), copied);
    }
    QCOMPARE(QDir(target).entryList(QDir::Files),
             QStringList({"PondraBel.db", "PondraForm.db", "PondraSys.db"})); // no work files left

    // A backup into the databases' own folder leaves them alone.
    const QString system = QDir(data).filePath(QStringLiteral("PondraSys.db"));
    // Source and target are now the same file. The backup must report that as a failure, and the
    // equal hashes show that not a byte of the database changed.
    const QByteArray before = fileHash(system);
    sources.paths = {system};
    const BackupResult onto = backUpDatabases(sources, data);
    QVERIFY(!onto.ok());
    QCOMPARE(onto.failures().size(), 1);
    QCOMPARE(fileHash(system), before);
}

// The folder name is the local date and time to the second, so 5 March 2024, 10:15:30 gives
// 20240305-101530. A second backup with the same time must get "-2" appended instead of writing
// into the first folder.
void TestBackup::datedFolder()
{
    QCOMPARE(datedBackupFolder(QStringLiteral("/opt/pondra"), QDateTime(QDate(2024, 3, 5), QTime(10, 15, 30))),
             QStringLiteral("/opt/pondra/Backup/20240305-101530"));
    // Two backups within the same second get folders of their own.
    Workstation ws;
    QVERIFY(ws.install());
    const BackupSources sources = BackupSources::fromConfig(ws.config);
    QCOMPARE(sources.paths.size(), 4);
    const QDateTime when(QDate(2024, 3, 5), QTime(10, 15, 30));
    QString first;
    QString second;
    QVERIFY(backUpDated(sources, ws.home.path(), when, &first).ok());
    // The row added between the two backups tells them apart: the first must still lack it
    // afterwards, which it would not if the second had overwritten it.
    QVERIFY(addWeighing(ws.dataPath("PondraBel.db"), 8000001));
    QVERIFY(backUpDated(sources, ws.home.path(), when, &second).ok());
    QCOMPARE(first, datedBackupFolder(ws.home.path(), when));
    QCOMPARE(second, first + QStringLiteral("-2"));
    QString problem;
    QCOMPARE(weighingNumbers(QDir(first).filePath(QStringLiteral("PondraBel.db")), &problem), QSet<int>());
    QCOMPARE(weighingNumbers(QDir(second).filePath(QStringLiteral("PondraBel.db")), &problem), QSet<int>{8000001});
    // One check covers both reads, because weighingNumbers does not clear an earlier problem.
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// The argument is attached directly to "Backup-Pondra", and each "|" in it becomes a folder
// separator. So "-2024" changes the name itself, while "|Kunde|2024" leads two levels down.
void TestBackup::transferFolder_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QStringList>("existing"); // below Backup-Pondra before the backup
    QTest::addColumn<QString>("target");       // below the chosen folder
    QTest::addColumn<bool>("copied");
    QTest::newRow("no argument") << QString() << QStringList() << "Backup-Pondra" << true;
    // Nothing exists below the chosen folder here, yet the copy must succeed, so Backup-Pondra has
    // to be made along with Kunde.
    QTest::newRow("folder below") << "|Kunde" << QStringList() << "Backup-Pondra/Kunde" << true;
    QTest::newRow("appended to the name") << "-2024" << QStringList() << "Backup-Pondra-2024" << true;
    QTest::newRow("two levels, first there") << "|Kunde|2024" << QStringList{"Kunde"} << "Backup-Pondra/Kunde/2024"
                                             << true;
    // Only the last folder is made: with Kunde missing nothing is copied, and each file says so.
    QTest::newRow("two levels, first missing") << "|Kunde|2024" << QStringList() << "Backup-Pondra/Kunde/2024"
                                               << false;
}

void TestBackup::transferFolder()
{
    QFETCH(QString, argument);
    QFETCH(QStringList, existing);
    QFETCH(QString, target);
    QFETCH(bool, copied);
    Workstation ws;
    QVERIFY(ws.install());
    QTemporaryDir chosen;
    // The folders are made before the backup runs; for rows with an empty list not even
    // Backup-Pondra exists yet.
    for (const QString& folder : existing)
        QVERIFY(QDir().mkpath(chosen.filePath(QStringLiteral("Backup-Pondra/") + folder)));
    QCOMPARE(transferBackupFolder(chosen.path(), argument), chosen.filePath(target));
    const BackupResult result = backUpTransfer(BackupSources::fromConfig(ws.config), chosen.path(), argument);
    QCOMPARE(result.ok(), copied);
    // The four files are listed even when the folder could not be made. The folder's own failure
    // is counted separately, which gives 1 + 4 = 5 failures below.
    QCOMPARE(int(result.files.size()), 4);
    QCOMPARE(QFileInfo::exists(chosen.filePath(target + QStringLiteral("/PondraSta.db"))), copied);
    if (!copied)
        QCOMPARE(result.failures().size(), 5); // the folder and each file
}

void TestBackup::transferArgumentSkipsTheProgramsOwnOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QStringList() << QString();
    QTest::newRow("plain") << QStringList{"|Kunde"} << "|Kunde";
    // --script takes the next word as its value, so check.txt must be skipped with it, while
    // --print-messages takes none. The first word left over is the argument.
    QTest::newRow("after options") << QStringList{"--print-messages", "--script", "check.txt", "|Kunde"} << "|Kunde";
    QTest::newRow("only options") << QStringList{"--exit-when-shown", "--script", "x"} << QString();
}

void TestBackup::transferArgumentSkipsTheProgramsOwnOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QCOMPARE(transferArgument(arguments), expected);
}

// A restore is all or nothing: one open database must stop it before any file or folder is
// touched. Once the file is free, the restore first saves the current databases, so the row made
// after the backup is found in the safety folder.
void TestBackup::restoreRefusedWhileAFileIsOpenThenBacksUpWhatItReplaces()
{
    Workstation ws;
    QVERIFY(ws.install());
    const QString documents = ws.dataPath("PondraBel.db");
    const BackupSources sources = BackupSources::fromConfig(ws.config);
    QTemporaryDir saved;
    QVERIFY(backUpDatabases(sources, saved.path()).ok());
    QVERIFY(addWeighing(documents, 8000042)); // made after the backup

    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), documents});
    // The holder prints "ready" after it has queried the file, so from here on the database is
    // really open. Restoring earlier could find it still free.
    QVERIFY(holder.waitForReadyRead(30000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("ready"));
    QMap<QString, QByteArray> before;
    // Hashed after the holder has opened its file, so that the comparison covers the refused
    // restore alone.
    for (const QString& path : sources.paths)
        before[path] = fileHash(path);

    const QDateTime now = QDateTime::currentDateTime();
    RestoreResult refused = restoreDatabases(sources, saved.path(), ws.home.path(), now);
    QVERIFY(!refused.ok());
    QVERIFY(refused.restored.isEmpty());
    QCOMPARE(refused.errors.size(), 1);
    QVERIFY2(refused.errors[0].startsWith(QLatin1String("PondraBel.db: ")), qPrintable(refused.errors[0]));
    for (const QString& path : sources.paths)
        QVERIFY2(fileHash(path) == before[path], qPrintable(path));
    // The time is passed in, so the test knows which folder name the restore would have used. The
    // safety copy must not be started before the refusal.
    QVERIFY(!QFileInfo::exists(datedBackupFolder(ws.home.path(), now)));

    // Closing its standard input ends the holder's read loop, and the process exits and lets go of
    // the database.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(30000));
    // One second more gives the second attempt a folder name of its own without waiting for the
    // clock.
    const QDateTime later = now.addSecs(1);
    const RestoreResult done = restoreDatabases(sources, saved.path(), ws.home.path(), later);
    QVERIFY2(done.ok(), qPrintable(done.errors.join(u'\n')));
    QCOMPARE(done.restored, sources.paths);
    QString problem;
    QCOMPARE(weighingNumbers(documents, &problem), QSet<int>());
    QCOMPARE(done.safetyFolder, datedBackupFolder(ws.home.path(), later));
    QCOMPARE(weighingNumbers(QDir(done.safetyFolder).filePath(QStringLiteral("PondraBel.db")), &problem),
             QSet<int>{8000042});
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// Checks a sound installation first, then damages one table and expects exit code 1 with exactly
// one FAULT line, the other databases still being reported.
void TestBackup::adminCheckNamesTheDamagedFile()
{
    Workstation ws;
    QVERIFY(ws.install());
    AdminRun sound = runAdmin(ws, {QStringLiteral("check")});
    QVERIFY2(sound.exitCode == 0, qPrintable(sound.out + sound.err));
    for (const char* file : {"PondraSys.db", "PondraSta.db", "PondraBel.db", "PondraForm.db", "pondrares1.db"})
        QVERIFY2(sound.out.contains(QStringLiteral("ok     ") + ws.dataPath(file)), qPrintable(sound.out));

    // The root page of the customers table overwritten.
    qint64 offset = 0;
    {
        // The database is opened in an inner block so that this handle is gone before the file is
        // overwritten directly.
        auto db = ws.master();
        QVERIFY(db);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db->sqliteHandle(),
                           "select rootpage, (select page_size from pragma_page_size) from sqlite_master "
                           "where name = 'KUN'",
                           -1, &stmt, nullptr);
        QVERIFY(stmt && sqlite3_step(stmt) == SQLITE_ROW);
        // SQLite counts pages from 1, so page n starts at (n - 1) * page size. Root page 5 with
        // pages of 4096 bytes would give 16384.
        offset = (sqlite3_column_int64(stmt, 0) - 1) * sqlite3_column_int64(stmt, 1);
        sqlite3_finalize(stmt);
    }
    QFile master(ws.dataPath("PondraSta.db"));
    // ReadWrite keeps the contents; WriteOnly alone would empty the file and test something else.
    QVERIFY(master.open(QIODevice::ReadWrite));
    // An offset of 0 would be page 1 with the file header, and overwriting that would make the
    // whole file unreadable instead of damaging one table.
    QVERIFY(offset > 0 && master.seek(offset));
    master.write(QByteArray(512, char(0xff)));
    master.close();
    AdminRun damaged = runAdmin(ws, {QStringLiteral("check")});
    QCOMPARE(damaged.exitCode, 1);
    QVERIFY2(damaged.out.contains(QStringLiteral("FAULT  ") + ws.dataPath("PondraSta.db")), qPrintable(damaged.out));
    QVERIFY2(damaged.out.contains(QStringLiteral("ok     ") + ws.dataPath("PondraBel.db")), qPrintable(damaged.out));
    QCOMPARE(damaged.out.count(QStringLiteral("FAULT")), 1);
}

// The two commands treat an open file differently. Compacting skips it, names it and still handles
// the others; restoring does nothing at all. Both end with exit code 1 and leave the open file's
// bytes unchanged.
void TestBackup::adminCompactAndRestoreLeaveAnOpenFileAlone()
{
    Workstation ws;
    QVERIFY(ws.install());
    const QString documents = ws.dataPath("PondraBel.db");
    QTemporaryDir saved;
    QVERIFY(runAdmin(ws, {QStringLiteral("backup"), QStringLiteral("--to"), saved.path()}).exitCode == 0);
    QVERIFY(addWeighing(documents, 8000007));

    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), documents});
    // The first output is the holder's "ready", so the file is open before the hash is taken and
    // the commands run.
    QVERIFY(holder.waitForReadyRead(30000));
    const QByteArray before = fileHash(documents);
    const AdminRun compact = runAdmin(ws, {QStringLiteral("compact")});
    QCOMPARE(compact.exitCode, 1);
    QVERIFY2(compact.err.contains(QStringLiteral("not compacted ") + documents), qPrintable(compact.err));
    QVERIFY2(compact.out.contains(QStringLiteral("compacted ") + ws.dataPath("PondraSta.db")), qPrintable(compact.out));
    QCOMPARE(fileHash(documents), before);
    const AdminRun restore = runAdmin(ws, {QStringLiteral("restore"), saved.path()});
    QCOMPARE(restore.exitCode, 1);
    QVERIFY2(restore.err.contains(QStringLiteral("nothing restored")), qPrintable(restore.err));
    QCOMPARE(fileHash(documents), before);

    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(30000));
    QTest::qWait(1100); // the restore's safety folder is named after the second
    const AdminRun restored = runAdmin(ws, {QStringLiteral("restore"), saved.path()});
    QVERIFY2(restored.exitCode == 0, qPrintable(restored.out + restored.err));
    QString problem;
    QCOMPARE(weighingNumbers(documents, &problem), QSet<int>());
}

// The test program also serves as its own helper process: tests start it again with --writer or
// --hold and a database path. These modes are handled before qExec, which would reject the unknown
// options.
int main(int argc, char** argv)
{
    // Needed before anything else, since the tests ask it for the program's own path in order to
    // start the helpers.
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--writer")
        return runWriter(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && QByteArray(argv[1]) == "--hold")
        return runHolder(QString::fromLocal8Bit(argv[2]));
    TestBackup t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_backup.moc"
