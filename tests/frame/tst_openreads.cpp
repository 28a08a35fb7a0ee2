// Every program opens master data and documents the same way, and that open
// must cost as much on ten years of weighings as on one week: it reads the
// pages of the file's structure, never its rows. A damaged page deep in a
// table is still found before a search index is written into the file.
#include "WorkstationFixture.h"
#include "FileHash.h"

#include "DatabaseFiles.h"
#include "Messages.h"
#include "SearchIndex.h"

#include <QFile>
#include <QtTest>

#include <sqlite3.h>

using namespace pondra;
using pondra::test::fileHash;
using pondra::test::Workstation;

namespace {

// A VFS in front of the default one that counts the bytes the engine takes
// from main database files, by read or through the memory map.
struct Counted
{
    sqlite3_file base;
    sqlite3_file* real; // the default VFS's file, right behind this struct
    bool mainDb;
};

sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_counting;
sqlite3_io_methods g_methods;
qint64 g_bytes = 0;

sqlite3_file* real(sqlite3_file* f)
{
    return reinterpret_cast<Counted*>(f)->real;
}

int cRead(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset)
{
    if (reinterpret_cast<Counted*>(f)->mainDb)
        g_bytes += amount;
    return real(f)->pMethods->xRead(real(f), out, amount, offset);
}

int cFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** pp)
{
    const int rc = real(f)->pMethods->xFetch(real(f), offset, amount, pp);
    if (rc == SQLITE_OK && *pp && reinterpret_cast<Counted*>(f)->mainDb)
        g_bytes += amount;
    return rc;
}

int cClose(sqlite3_file* f)
{
    const int rc = real(f)->pMethods ? real(f)->pMethods->xClose(real(f)) : SQLITE_OK;
    return rc;
}

int cOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* c = reinterpret_cast<Counted*>(file);
    c->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(Counted));
    c->mainDb = flags & SQLITE_OPEN_MAIN_DB;
    const int rc = g_real->xOpen(g_real, name, c->real, flags, outFlags);
    if (!c->real->pMethods) {
        file->pMethods = nullptr;
        return rc;
    }
    if (g_methods.iVersion == 0) {
        // every method forwards; reads and fetches are counted on the way
        g_methods = *c->real->pMethods;
        g_methods.xClose = cClose;
        g_methods.xRead = cRead;
        g_methods.xWrite = [](sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
            return real(f)->pMethods->xWrite(real(f), p, n, o);
        };
        g_methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) { return real(f)->pMethods->xTruncate(real(f), n); };
        g_methods.xSync = [](sqlite3_file* f, int fl) { return real(f)->pMethods->xSync(real(f), fl); };
        g_methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) {
            return real(f)->pMethods->xFileSize(real(f), n);
        };
        g_methods.xLock = [](sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); };
        g_methods.xUnlock = [](sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); };
        g_methods.xCheckReservedLock = [](sqlite3_file* f, int* r) {
            return real(f)->pMethods->xCheckReservedLock(real(f), r);
        };
        g_methods.xFileControl = [](sqlite3_file* f, int op, void* a) {
            return real(f)->pMethods->xFileControl(real(f), op, a);
        };
        g_methods.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
        g_methods.xDeviceCharacteristics = [](sqlite3_file* f) {
            return real(f)->pMethods->xDeviceCharacteristics(real(f));
        };
        g_methods.xShmMap = [](sqlite3_file* f, int i, int size, int extend, void volatile** pp) {
            return real(f)->pMethods->xShmMap(real(f), i, size, extend, pp);
        };
        g_methods.xShmLock = [](sqlite3_file* f, int o, int n, int fl) {
            return real(f)->pMethods->xShmLock(real(f), o, n, fl);
        };
        g_methods.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
        g_methods.xShmUnmap = [](sqlite3_file* f, int del) { return real(f)->pMethods->xShmUnmap(real(f), del); };
        g_methods.xFetch = cFetch;
        g_methods.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) {
            return real(f)->pMethods->xUnfetch(real(f), o, p);
        };
    }
    file->pMethods = &g_methods;
    return rc;
}

void installCountingVfs()
{
    if (g_real)
        return;
    g_real = sqlite3_vfs_find(nullptr);
    g_counting = *g_real;
    g_counting.zName = "pondra-counting";
    g_counting.szOsFile = int(sizeof(Counted)) + g_real->szOsFile;
    g_counting.xOpen = cOpen;
    sqlite3_vfs_register(&g_counting, 1);
}

// A statement on the file, with the program's functions absent (no trigger
// that needs them may fire).
QString sqlite(const QString& path, const QString& sql, qint64* value = nullptr)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    QString error;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK
        || sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
        error = QString::fromUtf8(sqlite3_errmsg(db));
    else if (const int rc = sqlite3_step(stmt); rc == SQLITE_ROW && value)
        *value = sqlite3_column_int64(stmt, 0);
    else if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return error;
}

qint64 sqliteValue(const QString& path, const QString& sql)
{
    qint64 value = -1;
    const QString error = sqlite(path, sql, &value);
    return error.isEmpty() ? value : -1;
}

} // namespace

class TestOpenReads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { installCountingVfs(); }
    void openReadsTheStructureOnly();
    void damagedRootFoundAtOpen_data();
    void damagedRootFoundAtOpen();
    void damageDeepInATableStopsTheIndexBuild();

private:
    // An installation whose documents hold weighings, their search index
    // made by a first open; false when that failed.
    static bool installWithWeighings(Workstation& ws, int weighings);
    // The pages read while the documents open as every program opens them.
    static qint64 pagesReadAtOpen(const Workstation& ws);
};

bool TestOpenReads::installWithWeighings(Workstation& ws, int weighings)
{
    if (!ws.install())
        return false;
    DatabaseFiles files;
    files.setPath(DbRole::Documents, ws.dataPath("PondraBel.db"));
    db::Database* documents = files.connection(DbRole::Documents);
    if (!documents || documents->beginTransaction())
        return false;
    // through the program's connection, whose functions the index's triggers call
    const QString sql = QStringLiteral(
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                            "INSERT INTO WIE (Nr, KunNr, Name1, KENNZEICHEN, Sorte, Gewicht, w1datum, w1zeit, w1wert, "
                            "w2datum, w2zeit, w2wert) SELECT 8000000 + i, 10000 + i % 300, 'Bau AG ' || (i % 977), "
                            "'HH-AB ' || i, 'Kies', 12340, '2024-03-05', '10:15:30', 26340, '2024-03-05', '10:45:00', "
                            "14000 FROM n")
                            .arg(weighings);
    if (sqlite3_exec(documents->sqliteHandle(), sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        qWarning("%s", sqlite3_errmsg(documents->sqliteHandle()));
        documents->rollback();
        return false;
    }
    if (documents->commit())
        return false;
    files.closeAll();
    // the index is complete: the next open has nothing to write
    files.setPath(DbRole::Documents, ws.dataPath("PondraBel.db"));
    const bool sound = files.connection(DbRole::Documents) && !SearchIndex::damaged(ws.dataPath("PondraBel.db"));
    files.closeAll();
    return sound;
}

qint64 TestOpenReads::pagesReadAtOpen(const Workstation& ws)
{
    const qint64 before = g_bytes;
    DatabaseFiles files;
    files.setPath(DbRole::Documents, ws.dataPath("PondraBel.db"));
    if (!files.connection(DbRole::Documents) || SearchIndex::damaged(ws.dataPath("PondraBel.db")))
        return -1;
    const qint64 pages = (g_bytes - before) / sqliteValue(ws.dataPath("PondraBel.db"), QStringLiteral("PRAGMA page_size"));
    files.closeAll();
    return pages;
}

// The documents of a week and of many years open by reading the same pages
// but for the deeper trees of the large tables (one more level each at most).
void TestOpenReads::openReadsTheStructureOnly()
{
    Workstation week, years;
    QVERIFY(installWithWeighings(week, 100));
    QVERIFY(installWithWeighings(years, 40000));
    const QString large = years.dataPath("PondraBel.db");
    const qint64 filePages = sqliteValue(large, QStringLiteral("PRAGMA page_count"));
    const qint64 trees = sqliteValue(large, QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE rootpage > 0"));
    QVERIFY2(filePages > 1500 && trees > 0, qPrintable(QStringLiteral("%1 pages, %2 trees").arg(filePages).arg(trees)));

    const qint64 small = pagesReadAtOpen(week);
    const qint64 big = pagesReadAtOpen(years);
    QVERIFY(small > 0);
    QVERIFY2(big <= small + trees,
             qPrintable(QStringLiteral("%1 of %2 pages read at open, %3 for 100 weighings")
                            .arg(big)
                            .arg(filePages)
                            .arg(small)));
}

void TestOpenReads::damagedRootFoundAtOpen_data()
{
    QTest::addColumn<QString>("tree");
    QTest::newRow("table") << QStringLiteral("ZAHLUNG");
    QTest::newRow("index of a table") << QStringLiteral("WIE__KunNr");
    QTest::newRow("search index") << QStringLiteral("_pondra_grams_WIE_data");
}

// The first page of a table or index is damaged: found at open, told once,
// and nothing is written into the file.
void TestOpenReads::damagedRootFoundAtOpen()
{
    QFETCH(QString, tree);
    Workstation ws;
    QVERIFY(installWithWeighings(ws, 3000));
    const QString documents = ws.dataPath("PondraBel.db");
    const qint64 root =
        sqliteValue(documents, QStringLiteral("SELECT rootpage FROM sqlite_schema WHERE name = '%1'").arg(tree));
    const qint64 pageSize = sqliteValue(documents, QStringLiteral("PRAGMA page_size"));
    QVERIFY(root > 1 && pageSize > 0);
    {
        QFile file(documents);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.seek((root - 1) * pageSize));
        QCOMPARE(file.write(QByteArray(512, char(0x5a))), 512);
    }
    const QByteArray before = fileHash(documents);

    MessageRecorder messages;
    DatabaseFiles files;
    files.setPath(DbRole::Documents, documents);
    QVERIFY(files.connection(DbRole::Documents));
    QVERIFY(SearchIndex::damaged(documents));
    QCOMPARE(messages.messages().size(), 1);
    QVERIFY2(messages.messages().first().text.contains(documents), qPrintable(messages.messages().first().text));
    files.closeAll();
    QCOMPARE(fileHash(documents), before);
}

// A leaf in the middle of the weighings is damaged and the index must be made
// anew: the whole file is checked first, found damaged, and nothing is written.
void TestOpenReads::damageDeepInATableStopsTheIndexBuild()
{
    Workstation ws;
    QVERIFY(installWithWeighings(ws, 5000));
    const QString documents = ws.dataPath("PondraBel.db");
    QCOMPARE(sqlite(documents, QStringLiteral("DROP TRIGGER \"_pondra_grams_WIE_ai\"")), QString());
    const qint64 leaf = sqliteValue(documents, QStringLiteral("SELECT pageno FROM dbstat WHERE name = 'WIE' "
                                                              "AND pagetype = 'leaf' ORDER BY pageno LIMIT 1 OFFSET 20"));
    const qint64 root = sqliteValue(documents, QStringLiteral("SELECT rootpage FROM sqlite_schema WHERE name = 'WIE'"));
    QVERIFY(leaf > 0 && root > 0 && leaf != root);
    {
        QFile file(documents);
        const qint64 pageSize = sqliteValue(documents, QStringLiteral("PRAGMA page_size"));
        QVERIFY(file.open(QIODevice::ReadWrite) && file.seek((leaf - 1) * pageSize));
        QCOMPARE(file.write(QByteArray(512, char(0x5a))), 512);
    }
    const QByteArray before = fileHash(documents);

    MessageRecorder messages;
    DatabaseFiles files;
    files.setPath(DbRole::Documents, documents);
    QVERIFY(files.connection(DbRole::Documents)); // what can be read stays readable
    QStringList findings;
    QVERIFY(SearchIndex::damaged(documents, &findings));
    QVERIFY2(!findings.isEmpty() && findings.join(u' ').contains(QString::number(leaf)), qPrintable(findings.join(u' ')));
    QCOMPARE(messages.messages().size(), 1);
    QCOMPARE(messages.messages().first().icon, MsgIcon::Warning);
    files.closeAll();
    QCOMPARE(fileHash(documents), before);
}

QTEST_GUILESS_MAIN(TestOpenReads)

#include "tst_openreads.moc"
