// Compaction: through the work file beside the database, refused while another
// program has the file open, and from the main window's menu with its backup
// first; the backup windows behind the menu entries.
#include "FileHolder.h"
#include "FileHash.h"
#include "../frame/WorkstationFixture.h"

#include "Backup.h"
#include "BackupRestore.h"
#include "BackupSqlite.h"
#include "BackupWindow.h"
#include "Compaction.h"
#include "Database.h"
#include "DatabaseFiles.h"
#include "MaintenanceMenus.h"
#include "MainWindow.h"
#include "Messages.h"
#include "Session.h"
#include "Texts.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace pondra;
using pondra::test::startMainWindow;
using pondra::test::Workstation;
using pondra::test::fileHash;
using pondra::test::runHolder;

namespace {

// count rows with long names, then all but keep deleted: free pages the compaction removes.
bool fillAndThin(const QString& path, int count, int keep)
{
    // The calls on db give back an error that tests true on failure, so each bare if below is the
    // failure branch and the last line negates its result.
    db::Error e;
    auto db = db::Database::open(path, QString(), &e);
    if (!db || db->beginTransaction())
        return false;
    // One transaction around all inserts spares a disk sync per row. With count 2000 the numbers
    // run from 8000001 to 8002000, and 200 characters of Sorte in each row make about 400 KB of
    // text.
    for (int i = 1; i <= count; ++i)
        if (db->execute(QStringLiteral("insert into WIE (Nr, Name1, Sorte) values (?, ?, ?)"),
                        {8000000 + i, QStringLiteral("Kunde %1").arg(i), QString(200, u'x')}))
            return false;
    if (db->commit())
        return false;
    // With keep 10 the rows 8000001 to 8000010 stay. SQLite normally keeps the pages freed by a
    // delete inside the file, so the file does not shrink until it is compacted.
    return !db->execute(QStringLiteral("delete from WIE where Nr > ?"), {8000000 + keep});
}

// Gives -1 when the file cannot be opened or the query fails, so that an unreadable file can't
// pass for an empty table with 0 rows.
int weighingCount(const QString& path)
{
    db::Error e;
    auto db = db::Database::open(path, QString(), &e);
    auto rs = db ? db->openRecordset(QStringLiteral("select count(*) from WIE"), db::RecordsetType::Snapshot) : nullptr;
    return rs ? rs->value(0).toInt() : -1;
}

// Keeps a database file open in a second process by running this test program again with --hold,
// which main() hands to runHolder(). Call ready() before relying on the file being held; release()
// or the destructor ends the process.
class Holder
{
public:
    explicit Holder(const QString& path)
    {
        // start() returns at once; the child may not have opened the file yet when the constructor
        // is done.
        m_process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), path});
    }
    // Ends the child in an orderly way first, since QProcess kills a process still running when it
    // is destroyed.
    ~Holder() { release(); }
    // False when nothing arrives within 30 seconds or when the first line is not exactly "ready",
    // so a child that failed to open the file is noticed.
    bool ready()
    {
        return m_process.waitForReadyRead(30000) && m_process.readLine().trimmed() == "ready";
    }
    void release()
    {
        // Makes a second call harmless, such as the destructor after an explicit release(), and
        // covers a child that never started.
        if (m_process.state() == QProcess::NotRunning)
            return;
        // The closed input is the child's signal to end. It is killed only if it has not ended 30
        // seconds later, so a test can't hang on it.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
    }

private:
    QProcess m_process;
};

// Opens the file as a program does that starts while the file is held: the
// connection is open, no statement has run. Says "open", and on a line of its
// standard input writes weighing 8009999. Exit code 0 when the write went
// into the file, 3 when it was refused, 2 when the file could not be opened.
int openThenWrite(const QString& path)
{
    sqlitefile::Handle db;
    QString reason;
    if (!db.openExisting(path, 30000, &reason))
        return 2;
    std::printf("open\n");
    // Standard output is a pipe here and therefore fully buffered. Without the flush the line
    // would stay in this process and the parent would wait for it in vain.
    std::fflush(stdout);
    char line[16];
    // Blocks until the parent has rewritten the file and sends its line; this is what fixes the
    // order open, rewrite, write. If the input ends without a line, nothing is written and the
    // exit code is 2 as well.
    if (!std::fgets(line, sizeof line, stdin))
        return 2;
    // The number lies beyond those fillAndThin() gives out for 2000 rows, which end at 8002000, so
    // the row can be told from the kept ones and raises their count by one.
    if (db.exec(QStringLiteral("insert into WIE (Nr) values (8009999)"), &reason))
        return 0;
    // The parent prints this text as the reason when the exit code is not 0.
    std::fprintf(stderr, "%s\n", reason.toLocal8Bit().constData());
    return 3;
}

// What must stay the same when a file is rewritten in place. A new file renamed over the old one
// would show another inode, and often another owner, group or mode.
struct FileIdentity
{
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    // QCOMPARE needs it; two identities are equal only if all four values agree.
    bool operator==(const FileIdentity&) const = default;
};

// A failed stat gives all zeros. Two failures would compare equal, so a caller has to check once
// that the inode is not 0.
FileIdentity identityOf(const QString& path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type
    // that st_mode also carries.
    return {st.st_ino, mode_t(st.st_mode & 07777), st.st_uid, st.st_gid};
}

// QtTest finds this overload through the argument's namespace and prints both sides of a failed
// QCOMPARE with it. The text must come from QTest::toString, because QtTest frees it with
// delete[]. The mode is shown in octal with four digits, for example 0664.
char* toString(const FileIdentity& f)
{
    return QTest::toString(QStringLiteral("inode %1 mode %2 owner %3 group %4")
                               .arg(f.inode)
                               .arg(f.mode, 4, 8, QChar(u'0'))
                               .arg(f.owner)
                               .arg(f.group));
}

// Gives the file a mode and group a new file would not get: 0664 and a group
// other than the process's own; as root also another owner.
bool giveSharedRights(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    gid_t group = getegid();
    // An owner of -1 tells chown to leave the owner as it is, which is all an ordinary user may
    // ask for.
    uid_t owner = uid_t(-1);
    // Root may give a file to any numeric owner and group, even if no account has these numbers.
    if (geteuid() == 0) {
        group = 100;
        owner = 1000;
    } else {
        // An ordinary user may only choose a group the process belongs to, so the last
        // supplementary group other than the effective one is taken. If there is none, or
        // getgroups fails with -1 and the loop does not run, the group stays the process's own and
        // only the mode is special.
        gid_t groups[64];
        const int count = getgroups(64, groups);
        for (int i = 0; i < count; ++i)
            if (groups[i] != getegid())
                group = groups[i];
    }
    return ::chmod(name.constData(), 0664) == 0 && ::chown(name.constData(), owner, group) == 0;
}

} // namespace

// A slot whose name ends in _data supplies the rows for the slot of the same name without that
// ending, which then runs once for each row and reads its values with QFETCH.
class TestCompaction : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void workFileName_data();
    void workFileName();
    void fileWithSeveralDotsGoesThroughItsWorkFile();
    void refusedWhileOpenElsewhere_data();
    void refusedWhileOpenElsewhere();
    void fileKeepsItsRightsAndItsOpenHandles_data();
    void fileKeepsItsRightsAndItsOpenHandles();
    void menuCompactsAfterABackupAndReopens();
    void menuNamesAFileItCouldNotCompact();
    void serverInstallationNamesTheServerTools_data();
    void serverInstallationNamesTheServerTools();
    void backupWindows();
    void shippedProgramCompactsFromItsMenu();
};

void TestCompaction::initTestCase()
{
    // Keeps settings of the test runs out of the user's own configuration folder. It has to be set
    // before anything reads the configuration path.
    qputenv("XDG_CONFIG_HOME", QDir::tempPath().toUtf8() + "/pondra-tst-compaction-config");
    // Done once, before a test starts a main window and triggers the entries 1218, 1224 or 1247.
    installMaintenanceMenus();
}

// The work name is cut at the first dot of the file name, not the last: a.b.db gives a.tmp, not
// a.b.tmp. Two files that differ only after the first dot therefore share a work file.
void TestCompaction::workFileName_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("work");
    QTest::newRow("plain") << "/d/PondraSta.db" << "/d/PondraSta.tmp";
    QTest::newRow("several dots") << "/d/a.b.db" << "/d/a.tmp";
    QTest::newRow("no extension") << "/d/Daten" << "/d/Daten.tmp";
}

void TestCompaction::workFileName()
{
    QFETCH(QString, file);
    QFETCH(QString, work);
    QCOMPARE(compactionWorkFile(file), work);
}

void TestCompaction::fileWithSeveralDotsGoesThroughItsWorkFile()
{
    Workstation ws;
    QVERIFY(ws.install());
    // A folder of its own for the one file, so that the listing at the end shows whatever the
    // compaction leaves behind.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.b.db"));
    QVERIFY(QFile::copy(ws.dataPath("PondraBel.db"), path));
    QVERIFY(fillAndThin(path, 2000, 10));
    // A work file left from before is replaced, never taken for the result.
    QFile stale(dir.filePath(QStringLiteral("a.tmp")));
    // The old content is no database at all; had it been taken for the result, the row count at
    // the end would fail.
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("left over");
    stale.close();
    // Measured after the rows are deleted, so the comparison below shows the removal of free pages
    // and not of rows.
    const qint64 before = QFileInfo(path).size();
    const CompactionResult result = compactDatabaseFile(path);
    QVERIFY2(result.ok(), qPrintable(result.reason));
    QVERIFY2(result.sizeAfter < before, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(result.sizeAfter)));
    // The exact list also rules out a leftover a.tmp and the -wal and -shm files SQLite may keep
    // beside a database.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.b.db"});
    QCOMPARE(weighingCount(path), 10);
}

// POSIX file locks do not conflict within one process, so a second connection of this program is a
// different case from a second program and needs its own row.
void TestCompaction::refusedWhileOpenElsewhere_data()
{
    QTest::addColumn<bool>("otherProcess");
    QTest::newRow("another program") << true;
    QTest::newRow("another connection of this program") << false;
}

void TestCompaction::refusedWhileOpenElsewhere()
{
    QFETCH(bool, otherProcess);
    Workstation ws;
    QVERIFY(ws.install());
    const QString path = ws.dataPath("PondraBel.db");
    QVERIFY(fillAndThin(path, 2000, 10));
    // Only one of the two is filled, depending on the row; both are reset further down without
    // asking which.
    std::optional<Holder> holder;
    std::unique_ptr<db::Database> mine;
    if (otherProcess) {
        holder.emplace(path);
        QVERIFY(holder->ready());
    } else {
        mine = db::Database::open(path, QString(), nullptr);
        // A query is run because a connection that has only been opened holds no lock on the file
        // yet. The recordset goes at once, the connection stays.
        QVERIFY(mine && mine->openRecordset(QStringLiteral("select * from WIE"), db::RecordsetType::Snapshot));
    }
    // Both hashes are taken once the other side has the file open, since opening it can itself
    // change the log.
    const QByteArray file = fileHash(path);
    // In WAL mode committed rows may still be only in the log, so an unchanged main file alone
    // would not prove that the data was left alone.
    const QByteArray log = fileHash(path + QStringLiteral("-wal"));
    const CompactionResult refused = compactDatabaseFile(path);
    // The outcome has to be InUse and not just a failure, so that an unrelated error can't satisfy
    // the test.
    QCOMPARE(refused.outcome, CompactionResult::InUse);
    QVERIFY(!refused.reason.isEmpty());
    QCOMPARE(fileHash(path), file);
    QCOMPARE(fileHash(path + QStringLiteral("-wal")), log);
    QVERIFY(!QFileInfo::exists(compactionWorkFile(path)));

    // With both holders gone the same call must succeed, which shows that the open file was the
    // only reason for the refusal.
    holder.reset();
    mine.reset();
    const CompactionResult done = compactDatabaseFile(path);
    QVERIFY2(done.ok(), qPrintable(done.reason));
    QVERIFY(done.sizeAfter < done.sizeBefore);
    QCOMPARE(weighingCount(path), 10);
    // A log that still held pages would belong to the file as it was before the rewrite; it has to
    // be absent or empty.
    QVERIFY(!QFileInfo::exists(path + QStringLiteral("-wal")) ||
            QFileInfo(path + QStringLiteral("-wal")).size() == 0);
}

// Compaction and restore both replace the content of a live file, so both are held to the same
// checks.
void TestCompaction::fileKeepsItsRightsAndItsOpenHandles_data()
{
    QTest::addColumn<bool>("restore");
    QTest::newRow("compaction") << false;
    QTest::newRow("restore") << true;
}

// The file is rewritten in place: owner, group, mode and inode stay, and a
// program that opened it before (and ran no statement yet, so holds no lock)
// writes into the live file afterwards, not into a deleted one.
void TestCompaction::fileKeepsItsRightsAndItsOpenHandles()
{
    QFETCH(bool, restore);
    Workstation ws;
    QVERIFY(ws.install());
    const QString path = ws.dataPath("PondraBel.db");
    const BackupSources sources = BackupSources::fromConfig(ws.config);
    QTemporaryDir saved;
    QVERIFY(fillAndThin(path, 2000, 10));
    // Made after the thinning, so the restored file also has 10 rows and the final count of 11
    // fits both cases.
    if (restore)
        QVERIFY(backUpDatabases(sources, saved.path()).ok());
    QVERIFY(giveSharedRights(path));
    const FileIdentity before = identityOf(path);
    // Rules out that stat failed here, in which case a second failure below would compare as
    // equal.
    QVERIFY(before.inode != 0);

    QProcess other;
    other.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--open-then-write"), path});
    // The rewrite must not start before the other process has the file open; otherwise it would
    // simply open the new content and prove nothing.
    QVERIFY(other.waitForReadyRead(30000));
    QCOMPARE(other.readLine().trimmed(), QByteArray("open"));
    if (restore) {
        const RestoreResult done = restoreDatabases(sources, saved.path(), ws.home.path());
        QVERIFY2(done.ok(), qPrintable(done.errors.join(u'\n')));
    } else {
        const CompactionResult done = compactDatabaseFile(path);
        QVERIFY2(done.ok(), qPrintable(done.reason));
        QVERIFY(done.sizeAfter < done.sizeBefore);
    }
    // Checked before the other program writes, so a difference can only come from the compaction
    // or the restore.
    QCOMPARE(identityOf(path), before);
    QVERIFY(!QFileInfo::exists(compactionWorkFile(path)));

    // Any line will do; it releases the waiting fgets in openThenWrite().
    other.write("go\n");
    other.closeWriteChannel();
    QVERIFY(other.waitForFinished(30000));
    QVERIFY2(other.exitCode() == 0, other.readAllStandardError().constData());
    // 10 kept rows and the one written through the old handle. Had the file been replaced by a new
    // one, that write would have gone into the deleted file and the count would still be 10.
    QCOMPARE(weighingCount(path), 11);
    QCOMPARE(identityOf(path), before);
}

void TestCompaction::menuCompactsAfterABackupAndReopens()
{
    Workstation ws;
    QVERIFY(ws.install());
    // Filled before the main window starts, so that its own connections are not in the way.
    QVERIFY(fillAndThin(ws.dataPath("PondraBel.db"), 3000, 7));
    MessageRecorder messages;
    auto main = startMainWindow(ws);
    QSignalSpy navigator(main.get(), &MainWindow::navigatorRequested);
    QVERIFY(main->menuEntry(1247)->isEnabled());
    QVERIFY(DatabaseFiles::instance().connection(DbRole::Documents)); // open as while weighing
    const qint64 before = QFileInfo(ws.dataPath("PondraBel.db")).size();
    main->menuEntry(1247)->trigger();
    // value(0) gives an empty message for an empty list, where first() would not be allowed.
    QVERIFY2(messages.messages().isEmpty(), qPrintable(messages.messages().value(0).text));
    QVERIFY(QFileInfo(ws.dataPath("PondraBel.db")).size() < before);
    const QStringList backups = QDir(ws.home.filePath(QStringLiteral("Backup"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(backups.size(), 1);
    // The backup holds the file as it was before the compaction.
    QCOMPARE(weighingCount(ws.home.filePath(QStringLiteral("Backup/%1/PondraBel.db").arg(backups[0]))), 7);
    // Asked before connection() is called, because connection() opens a file by itself and would
    // hide that the menu entry had not reopened it.
    QVERIFY(DatabaseFiles::instance().isOpen(DbRole::Documents));
    QVERIFY(DatabaseFiles::instance().isOpen(DbRole::MasterData));
    auto rs = DatabaseFiles::instance().connection(DbRole::Documents)->openRecordset(
        QStringLiteral("select count(*) from WIE"), db::RecordsetType::Snapshot);
    QVERIFY(rs);
    QCOMPARE(rs->value(0).toInt(), 7);
    // The navigator is asked for once after the files are open again.
    QCOMPARE(navigator.count(), 1);
    // DatabaseFiles::instance() is shared by the tests in this process; connections left open
    // would reach into the next test, whose files lie elsewhere.
    DatabaseFiles::instance().closeAll();
}

void TestCompaction::menuNamesAFileItCouldNotCompact()
{
    Workstation ws;
    QVERIFY(ws.install());
    const QString documents = ws.dataPath("PondraBel.db");
    QVERIFY(fillAndThin(documents, 2000, 3));
    MessageRecorder messages;
    auto main = startMainWindow(ws);
    Holder server(documents); // the weighing server keeps the documents open
    QVERIFY(server.ready());
    // Taken when the other process has the file open, so that only the menu entry can account for
    // a difference.
    const QByteArray file = fileHash(documents);
    main->menuEntry(1247)->trigger();
    // One message and no more: the refusal is reported once, with the full path of the file
    // concerned.
    QCOMPARE(messages.messages().size(), 1);
    QCOMPARE(messages.messages().first().text, tx(5541).arg(documents));
    QCOMPARE(fileHash(documents), file);
    // The failure on the documents file must not leave the program without its other connections.
    QVERIFY(DatabaseFiles::instance().isOpen(DbRole::MasterData));
    DatabaseFiles::instance().closeAll();
}

void TestCompaction::serverInstallationNamesTheServerTools_data()
{
    QTest::addColumn<int>("entry");
    QTest::newRow("backup") << 1218;
    QTest::newRow("transfer backup") << 1224;
    QTest::newRow("compaction") << 1247;
}

// With [Database] Server nothing is copied or compacted: the notice says
// which tools of the server do that instead.
void TestCompaction::serverInstallationNamesTheServerTools()
{
    QFETCH(int, entry);
    Workstation ws;
    QVERIFY(ws.install());
    MessageRecorder messages;
    auto main = startMainWindow(ws);
    // Set only after the main window has started on local files, so that just the menu entry meets
    // the server setting.
    Session::instance().config.databaseServer = QStringLiteral("postgresql://pondra@dbhost:5432/pondra");
    // A failed check returns from the function at once. The guard clears the shared setting on
    // that way out too, so that later tests don't run as a server installation.
    auto back = qScopeGuard([] { Session::instance().config.databaseServer.clear(); });
    main->menuEntry(entry)->trigger();
    QCOMPARE(messages.messages().size(), 1);
    // The user part "pondra@" of the address is left out of the notice; host, port and database
    // name remain.
    QCOMPARE(messages.messages().first().text, tx(5610).arg(QStringLiteral("postgresql://dbhost:5432/pondra")));
    QVERIFY(messages.messages().first().text.contains(QStringLiteral("pg_dump")));
    // The notice has to come before any work: not even an empty Backup folder may appear.
    QVERIFY(!QDir(ws.home.filePath(QStringLiteral("Backup"))).exists());
    DatabaseFiles::instance().closeAll();
}

void TestCompaction::backupWindows()
{
    Workstation ws;
    QVERIFY(ws.install());
    MessageRecorder messages;
    auto main = startMainWindow(ws);
    {
        BackupWindow dated(BackupWindow::Dated, main.get());
        QCOMPARE(dated.windowTitle(), tx(1218));
        // Nothing here presses a button, so exec() returns only because the window ends by itself
        // once the backup is through.
        dated.exec();
        QVERIFY(dated.succeeded());
        // The title comes first, then one line for each file in the given order.
        QCOMPARE(dated.labelText(), QStringList({tx(1218), "PondraSys.db", "PondraSta.db", "PondraBel.db",
                                                 "PondraForm.db"})
                                        .join(u'\n'));
    }
    QTemporaryDir chosen;
    QString title;
    // Takes the place of the folder dialog, which would wait for a user. An empty string stands
    // for a cancelled choice.
    BackupWindow::setFolderChooser([&](QWidget*, const QString& t) {
        title = t;
        return QString();
    });
    main->menuEntry(1224)->trigger(); // cancelled: nothing made, nothing said
    QCOMPARE(title, tx(1501));
    QVERIFY(!QFileInfo::exists(chosen.filePath(QStringLiteral("Backup-Pondra"))));
    QVERIFY(messages.messages().isEmpty());
    // The chosen folder itself receives no files; they go into its subfolder Backup-Pondra.
    BackupWindow::setFolderChooser([&](QWidget*, const QString&) { return chosen.path(); });
    main->menuEntry(1224)->trigger();
    QVERIFY(QFileInfo::exists(chosen.filePath(QStringLiteral("Backup-Pondra/PondraBel.db"))));
    const QStringList copied = {"PondraSys.db", "PondraSta.db", "PondraBel.db", "PondraForm.db"};
    // Done, and said so: where the copies are and which files they are.
    QCOMPARE(messages.messages().size(), 1);
    QCOMPARE(messages.messages().first().text,
             (QStringList{tx(5757).arg(QDir::toNativeSeparators(chosen.filePath("Backup-Pondra")))} + copied)
                 .join(u'\n'));
    // Cleared so that the single message expected next can only be that of the dated backup.
    messages.clear();
    main->menuEntry(1218)->trigger();
    // Sorted by name so that last() is the newer folder; this relies on the folder names sorting
    // in the order of time.
    const QFileInfoList dated = QDir(ws.home.filePath(QStringLiteral("Backup")))
                                    .entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QCOMPARE(dated.size(), 2); // the window above and the menu entry
    QCOMPARE(messages.messages().size(), 1);
    QCOMPARE(
        messages.messages().first().text,
        (QStringList{tx(5757).arg(QDir::toNativeSeparators(dated.last().filePath()))} + copied).join(u'\n'));
    DatabaseFiles::instance().closeAll();
}

// The real pondra on a new installation: "Datenbank komprimieren" backs up and compacts.
void TestCompaction::shippedProgramCompactsFromItsMenu()
{
    QTemporaryDir home;
    // Starts from the full environment, so that the child still finds its libraries, and then
    // overrides two entries.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PONDRA_HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString bin = qEnvironmentVariable("PONDRA_BUILD_DIR") + QStringLiteral("/src/apps/");
    QProcess admin;
    admin.setProcessEnvironment(env);
    admin.start(bin + QStringLiteral("pondra-admin"),
                {QStringLiteral("init"), home.path(), QStringLiteral("--workstation"), QStringLiteral("--home"),
                 home.path()});
    // A wrong or unset PONDRA_BUILD_DIR shows here first, as a program that cannot be started.
    QVERIFY(admin.waitForFinished(60000));
    QCOMPARE(admin.exitCode(), 0);
    // The home folder is passed both as the target of init and as --home, so the database files
    // lie directly in it.
    const QString documents = home.filePath(QStringLiteral("PondraBel.db"));
    QVERIFY(fillAndThin(documents, 3000, 5));
    const qint64 before = QFileInfo(documents).size();

    QFile script(home.filePath(QStringLiteral("compact.script")));
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Text));
    // The waits of 1000 and 3000 ms give the window time to come up and the work time to end
    // before quit; the test itself allows 90 seconds for the whole run.
    script.write("timeout 30000\nwait 1000\nmenu 1247\nwait 3000\nquit\n");
    script.close();
    QProcess office;
    office.setProcessEnvironment(env);
    office.start(bin + QStringLiteral("pondra"), {QStringLiteral("--script"), script.fileName()});
    QVERIFY(office.waitForFinished(90000));
    const QString err = QString::fromUtf8(office.readAllStandardError());
    QVERIFY2(office.exitCode() == 0, qPrintable(err));
    QVERIFY2(!err.contains(documents), qPrintable(err)); // no message names a file it could not compact
    QVERIFY2(QFileInfo(documents).size() < before,
             qPrintable(QStringLiteral("%1 -> %2\n%3").arg(before).arg(QFileInfo(documents).size()).arg(err)));
    QCOMPARE(weighingCount(documents), 5);
    const QStringList backups =
        QDir(home.filePath(QStringLiteral("Backup"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(backups.size(), 1);
    // The same four files that the transfer backup lists above, with no work file among them.
    QCOMPARE(QDir(home.filePath(QStringLiteral("Backup/") + backups[0])).entryList(QDir::Files).size(), 4);
}

// Not QTEST_MAIN, because the program also serves as its own helper process. The two modes are
// handled before QtTest sees the arguments, which it would take for names of tests.
int main(int argc, char** argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--hold") {
        // The helpers open no window, so they do without QApplication and need no display.
        QCoreApplication app(argc, argv);
        return runHolder(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 3 && QByteArray(argv[1]) == "--open-then-write") {
        QCoreApplication app(argc, argv);
        return openThenWrite(QString::fromLocal8Bit(argv[2]));
    }
    QApplication app(argc, argv);
    TestCompaction t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_compaction.moc"
