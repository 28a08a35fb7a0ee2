// Only sound database files are restored, backed up and called sound: an
// empty, foreign, cut or random file, a folder an interrupted backup left,
// are refused before any file changes. Every backup gets a folder of its own,
// and nothing is written into a damaged documents file.
#include "../frame/WorkstationFixture.h"
#include "FileHash.h"

#include "DatabaseFiles.h"
#include "Messages.h"
#include "SearchIndex.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <sqlite3.h>

using namespace pondra;
using pondra::test::fileHash;
using pondra::test::Workstation;

namespace {

// The files of one installation. The tests hash all of them and look for all of them in each
// backup.
const char* const kFiles[] = {"PondraSys.db", "PondraSta.db", "PondraBel.db", "PondraForm.db"};

// An exit code of -1 means the program did not end normally, so a crash or a timeout can't be
// mistaken for the refusal that the tests expect as 1.
struct AdminRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

AdminRun runAdmin(const Workstation& ws, QStringList args)
{
    // args is the function's own copy; the options for the test home and computer go after the
    // caller's command.
    args << QStringLiteral("--home") << ws.home.path() << QStringLiteral("--computer")
         << QStringLiteral("WAAGE1");
    QProcess admin;
    admin.start(qEnvironmentVariable("PONDRA_BUILD_DIR") + QStringLiteral("/src/apps/pondra-admin"), args);
    AdminRun run;
    // On a timeout, or when the program can't be started, the defaults go back: -1 and empty
    // texts. The QProcess kills a child still running as it goes out of scope.
    if (!admin.waitForFinished(60000))
        return run;
    run.exitCode = admin.exitStatus() == QProcess::NormalExit ? admin.exitCode() : -1;
    run.out = QString::fromUtf8(admin.readAllStandardOutput());
    run.err = QString::fromUtf8(admin.readAllStandardError());
    return run;
}

// Talks to SQLite directly and not through the program's own classes, so it can also make files
// the program would refuse. The file is created if it does not exist, which spoil() relies on
// after removing it.
bool sqlite(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    // Needed after a failed open too, since SQLite usually hands out a handle even then; closing a
    // null handle does nothing.
    sqlite3_close(db);
    return ok;
}

// Byte offset of a table's root page.
qint64 rootPageOffset(const QString& path, const char* table)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    qint64 offset = -1;
    // Both values come back in one row: the root page number and the page size in bytes.
    const QByteArray sql =
        QByteArray("select rootpage, (select page_size from pragma_page_size) from sqlite_master "
                   "where name = '") +
        table + "'";
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        offset = (sqlite3_column_int64(stmt, 0) - 1) * sqlite3_column_int64(stmt, 1);
    // The statement has to go first, because sqlite3_close refuses while one is left. Finalizing a
    // null statement is harmless.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return offset;
}

// Also right for empty content: 0 bytes written equal a size of 0, and the truncation has emptied
// the file.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// Overwrites the first bytes of a page in the middle of the file (the root of
// a table no slip or list reads), so that the engine's quick_check fails.
bool damage(const QString& path)
{
    const qint64 offset = rootPageOffset(path, "ZAHLUNG");
    QFile f(path);
    // The offset must be above 0, which excludes both the failure value -1 and page 1 with the
    // file header. ReadWrite keeps the rest of the content, where WriteOnly would truncate it. The
    // 512 bytes lie within the page, so the file size does not change.
    return offset > 0 && f.open(QIODevice::ReadWrite) && f.seek(offset) &&
           f.write(QByteArray(512, char(0x5a))) == 512;
}

// The ways a file can be unsound, from obvious ones to those that only a look at the content
// shows. spoil() produces them and badFilesData() lists them as rows.
enum class Bad { Empty, Foreign, NoProgramTables, NoLevel, Truncated, Random, Missing, PartLeft };

// Turns the sound documents file at path into the bad case.
bool spoil(Bad kind, const QString& path)
{
    // False means that the case could not be set up, so a test stops there and does not run on
    // against a sound file.
    switch (kind) {
    case Bad::Empty:
        return writeFile(path, {});
    case Bad::Foreign:
        // The file is removed first; otherwise the new table would only be added to the sound
        // database. What results is valid SQLite, so the engine's own check would find nothing
        // wrong with it.
        return QFile::remove(path) && sqlite(path, "create table kunden (id integer, name text);"
                                                   "insert into kunden values (1, 'Meier')");
    case Bad::NoProgramTables:
        // The level row is there but tables such as WIE are not, so reading the level alone would
        // not reveal this file.
        return QFile::remove(path) &&
               sqlite(path, "create table XUP (Version integer); insert into XUP values (33)");
    case Bad::NoLevel:
        // The reverse of the case before: the tables are there, the row with the level is not.
        return sqlite(path, "delete from XUP");
    case Bad::Truncated: {
        QFile f(path);
        // The header at the start survives the cut, so the file still looks like SQLite until its
        // pages are read.
        return f.open(QIODevice::ReadWrite) && f.resize(f.size() / 2);
    }
    case Bad::Random: {
        // 64 * 1024 bytes are filled as 16384 numbers of 4 bytes; fillRange counts numbers, hence
        // the division by 4.
        QByteArray bytes(64 * 1024, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        return writeFile(path, bytes);
    }
    case Bad::Missing:
        return QFile::remove(path);
    case Bad::PartLeft:
        // A backup stopped while copying: the copy under its work name, the next file missing.
        return QFile::copy(path, path + QStringLiteral(".part")) && QFile::remove(path);
    }
    return false;
}

// Shared by three tests. The .part case is left out for live files, because such a copy is what a
// backup leaves in its target folder.
void badFilesData(bool withPart)
{
    QTest::addColumn<Bad>("kind");
    QTest::newRow("empty") << Bad::Empty;
    QTest::newRow("foreign SQLite file") << Bad::Foreign;
    QTest::newRow("SQLite without the program tables") << Bad::NoProgramTables;
    QTest::newRow("structure level missing") << Bad::NoLevel;
    QTest::newRow("cut to half") << Bad::Truncated;
    QTest::newRow("random bytes") << Bad::Random;
    QTest::newRow("missing") << Bad::Missing;
    if (withPart)
        QTest::newRow(".part file left") << Bad::PartLeft;
}

// Keyed by file name, so one QCOMPARE of two maps covers the four files.
QMap<QString, QByteArray> hashes(const Workstation& ws)
{
    QMap<QString, QByteArray> out;
    for (const char* file : kFiles)
        out[QLatin1String(file)] = fileHash(ws.dataPath(file));
    return out;
}

// A Backup folder that does not exist gives an empty list, the same as one without backups.
QStringList backupFolders(const Workstation& ws)
{
    return QDir(ws.home.filePath(QStringLiteral("Backup"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

// Lets the enum be stored in a test data column and fetched again with QFETCH.
Q_DECLARE_METATYPE(Bad)

class TestSoundFiles : public QObject
{
    Q_OBJECT

private slots:
    void restoreRefusesABadBackup_data() { badFilesData(true); }
    void restoreRefusesABadBackup();
    void checkCallsABadFileDamaged_data() { badFilesData(false); }
    void checkCallsABadFileDamaged();
    void backupRefusesABadFile_data() { badFilesData(false); }
    void backupRefusesABadFile();
    void everyBackupGetsItsOwnFolder();
    void slipWritesNothingIntoADamagedFile();
    void programOpensADamagedFileWithoutIndex();
};

void TestSoundFiles::restoreRefusesABadBackup()
{
    QFETCH(Bad, kind);
    Workstation ws;
    QVERIFY(ws.install());
    QTemporaryDir saved;
    QVERIFY(runAdmin(ws, {QStringLiteral("backup"), QStringLiteral("--to"), saved.path()}).exitCode == 0);
    // Only the copy of the documents file is spoiled; the other three stay sound and could be
    // restored by themselves.
    QVERIFY(spoil(kind, QDir(saved.path()).filePath(QStringLiteral("PondraBel.db"))));
    // The live files differ from the backup: a restore would show.
    {
        // The braces drop the connection before the hashes are taken, so that closing it can't
        // change a file afterwards.
        auto master = ws.master();
        QVERIFY(
            master &&
            master->execute(QStringLiteral("insert into KUN (Nr, Name1) values (4711, 'after the backup')"))
                .ok());
    }
    const QMap<QString, QByteArray> before = hashes(ws);

    const AdminRun run = runAdmin(ws, {QStringLiteral("restore"), saved.path()});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QLatin1String("PondraBel.db")), qPrintable(run.err));
    QVERIFY2(run.err.contains(QLatin1String("nothing restored")), qPrintable(run.err));
    // The row added to the master data must survive as well: one bad file has to stop the restore
    // of the sound ones too.
    QCOMPARE(hashes(ws), before);
    QVERIFY2(backupFolders(ws).isEmpty(), qPrintable(backupFolders(ws).join(u' '))); // no safety backup begun
}

void TestSoundFiles::checkCallsABadFileDamaged()
{
    QFETCH(Bad, kind);
    Workstation ws;
    QVERIFY(ws.install());
    const QString documents = ws.dataPath("PondraBel.db");
    QVERIFY(spoil(kind, documents));
    const QByteArray before = fileHash(documents);

    const AdminRun run = runAdmin(ws, {QStringLiteral("check")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.contains(QStringLiteral("FAULT  ") + documents), qPrintable(run.out));
    // Exactly one fault, so the three sound files are not reported along with the bad one.
    QCOMPARE(run.out.count(QLatin1String("FAULT")), 1);
    // The check must only read; a repair or a newly written structure would change the hash.
    QCOMPARE(fileHash(documents), before);
    QCOMPARE(QFileInfo::exists(documents), kind != Bad::Missing); // nothing made in its place
}

void TestSoundFiles::backupRefusesABadFile()
{
    QFETCH(Bad, kind);
    Workstation ws;
    QVERIFY(ws.install());
    const QString documents = ws.dataPath("PondraBel.db");
    QVERIFY(spoil(kind, documents));
    const QByteArray before = fileHash(documents);

    const AdminRun run = runAdmin(ws, {QStringLiteral("backup")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QLatin1String("not copied: PondraBel.db: ")), qPrintable(run.err));
    QCOMPARE(fileHash(documents), before);
    QCOMPARE(QFileInfo::exists(documents), kind != Bad::Missing);
    const QStringList folders = backupFolders(ws);
    // The folder is made even though one file is refused, and it keeps the copies that worked.
    QCOMPARE(folders.size(), 1);
    const QDir folder(ws.home.filePath(QStringLiteral("Backup/") + folders.first()));
    // The sound files are copied; the bad one neither copied nor left half-made.
    QCOMPARE(folder.entryList(QDir::Files), QStringList({"PondraForm.db", "PondraSta.db", "PondraSys.db"}));
    // A folder without the documents file is no backup to restore.
    const AdminRun restore = runAdmin(ws, {QStringLiteral("restore"), folder.path()});
    QCOMPARE(restore.exitCode, 1);
    QVERIFY2(restore.err.contains(QLatin1String("PondraBel.db: missing from the backup")),
             qPrintable(restore.err));
}

void TestSoundFiles::everyBackupGetsItsOwnFolder()
{
    Workstation ws;
    QVERIFY(ws.install());
    QSet<QString> reported;
    // Runs this close together can fall into the same second, so a folder name made from the time
    // alone would not be enough to keep them apart.
    for (int i = 0; i < 20; ++i) {
        const AdminRun run = runAdmin(ws, {QStringLiteral("backup")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        reported.insert(run.out.split(u'\n').first());
    }
    // The set drops duplicates: 20 entries mean that each run reported a different folder. The
    // count on disk below confirms that none was shared or overwritten.
    QCOMPARE(reported.size(), 20);
    const QStringList folders = backupFolders(ws);
    QCOMPARE(folders.size(), 20);
    for (const QString& name : folders)
        for (const char* file : kFiles)
            QVERIFY2(QFileInfo::exists(
                         ws.home.filePath(QStringLiteral("Backup/%1/%2").arg(name, QLatin1String(file)))),
                     qPrintable(name + u'/' + QLatin1String(file)));
}

void TestSoundFiles::slipWritesNothingIntoADamagedFile()
{
    Workstation ws;
    const QString dbDir = ws.home.filePath(QStringLiteral("db"));
    QVERIFY(runAdmin(ws, {QStringLiteral("init"), dbDir, QStringLiteral("--workstation")}).exitCode == 0);
    const QString documents = QDir(dbDir).filePath(QStringLiteral("PondraBel.db"));
    // A complete weighing, so that nothing but the damage can stop the slip: 26340 - 14000 =
    // 12340. It is inserted before the damage is done, as the engine might refuse it afterwards.
    QVERIFY(sqlite(documents,
                   "insert into WIE (Nr, KunNr, Name1, KENNZEICHEN, Sorte, Gewicht, w1datum, w1zeit, "
                   "w1wert, w2datum, w2zeit, w2wert) values (8000042, 10001, 'Bau AG', 'HH-AB 123', 'Kies', "
                   "12340, '2024-03-05', '10:15:30', 26340, '2024-03-05', '10:45:00', 14000)"));
    QVERIFY(damage(documents));
    const qint64 size = QFileInfo(documents).size();
    const QByteArray before = fileHash(documents);

    const AdminRun run =
        runAdmin(ws, {QStringLiteral("slip"), QStringLiteral("8000042"), QStringLiteral("--pdf"),
                      ws.home.filePath(QStringLiteral("slip.pdf"))});
    QCOMPARE(run.exitCode, 1);
    // The message names the damaged file by its full path, not merely a slip that could not be
    // made.
    QVERIFY2(run.err.contains(documents + QStringLiteral(" is damaged")), qPrintable(run.err));
    QCOMPARE(QFileInfo(documents).size(), size);
    QCOMPARE(fileHash(documents), before);
    // No PDF may be left either, not even an empty one.
    QVERIFY(!QFileInfo::exists(ws.home.filePath(QStringLiteral("slip.pdf"))));
}

void TestSoundFiles::programOpensADamagedFileWithoutIndex()
{
    Workstation ws;
    QVERIFY(ws.install());
    const QString documents = ws.dataPath("PondraBel.db");
    QVERIFY(damage(documents));
    const QByteArray before = fileHash(documents);
    MessageRecorder messages;
    // A local object with a single path set by hand, so the shared instance and its connections
    // stay out of this test.
    DatabaseFiles files;
    files.setPath(DbRole::Documents, documents);
    db::Database* database = files.connection(DbRole::Documents);
    QVERIFY(database); // what can be read stays readable
    QVERIFY(SearchIndex::damaged(database->path()));
    // One warning for the opening, not one for each later access in this test.
    QCOMPARE(messages.messages().size(), 1);
    QVERIFY2(messages.messages().first().text.contains(documents),
             qPrintable(messages.messages().first().text));
    QCOMPARE(messages.messages().first().icon, MsgIcon::Warning);
    // Closed before the last hash, because SQLite may still write to a file when its last
    // connection ends; neither opening nor closing may have changed it.
    files.closeAll();
    QCOMPARE(fileHash(documents), before);
}

// Runs with QCoreApplication, since the tests here open no window and need no display.
QTEST_GUILESS_MAIN(TestSoundFiles)

#include "tst_soundfiles.moc"
