// Reading through a whole table of a big file (a ten-year evaluation, a copy,
// a search that scans) must not make the program as big as the file: the
// connection keeps a bounded page cache and maps no pages of the file.
#include "Database.h"
#include "FieldTypes.h"
#include "Recordset.h"
#include "SchemaBuilders.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

using namespace pondra::db;
using namespace pondra::db::testing;

namespace {

// Resident memory of this process in kB (mapped file pages included).
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

class TestFileMemory : public QObject
{
    Q_OBJECT

private slots:
    void scanningABigTableKeepsFewPages();
};

void TestFileMemory::scanningABigTableKeepsFewPages()
{
    constexpr int Rows = 40000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.db"));
    {
        Error e;
        auto db = Database::create(path, QString(), &e);
        QVERIFY2(db, qPrintable(e.description));
        TableDef def;
        def.name = QStringLiteral("WIE");
        def.fields = {field(QStringLiteral("Nr"), FieldType::Long), field(QStringLiteral("Memo"), FieldType::Memo)};
        QVERIFY(db->createTable(def).ok());
        QVERIFY(db->beginTransaction().ok());
        const QString filler(1100, u'x');
        for (int i = 0; i < Rows; ++i) {
            // one row in a thousand is found by the scan
            const QString text = i % 1000 == 7 ? filler + QStringLiteral("Wagner") : filler;
            QVERIFY(db->execute(QStringLiteral("insert into WIE (Nr, Memo) values (?, ?)"), {8000001 + i, text}).ok());
        }
        QVERIFY(db->commit().ok());
    }
    QVERIFY(QFileInfo(path).size() > 40 * 1024 * 1024);

    Error e;
    auto db = Database::open(path, {}, &e);
    QVERIFY2(db, qPrintable(e.description));
    const qint64 before = residentKb();
    auto rs = db->openRecordset(QStringLiteral("select Nr from WIE where Memo like '*Wagner*' order by Nr"),
                                RecordsetType::Snapshot, &e);
    QVERIFY2(rs, qPrintable(e.description));
    QList<int> found;
    for (; !rs->eof(); rs->moveNext())
        found.append(rs->value(0).toInt());
    const qint64 grownKb = residentKb() - before;
    QCOMPARE(found.size(), Rows / 1000);
    QCOMPARE(found.first(), 8000008);
    QCOMPARE(found.last(), 8000001 + Rows - 1000 + 7);

    int cacheBytes = 0;
    int highest = 0;
    QCOMPARE(sqlite3_db_status(db->sqliteHandle(), SQLITE_DBSTATUS_CACHE_USED, &cacheBytes, &highest, 0), SQLITE_OK);
    // the 40 MB the scan went through stay on the disk: 2 MB of cached pages
    QVERIFY2(cacheBytes <= 3 * 1024 * 1024, qPrintable(QString::number(cacheBytes)));
    QVERIFY2(grownKb < 10 * 1024, qPrintable(QStringLiteral("%1 kB more resident after the scan").arg(grownKb)));
}

QTEST_GUILESS_MAIN(TestFileMemory)
#include "tst_db_filememory.moc"
