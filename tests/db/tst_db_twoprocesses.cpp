// Two processes number and insert rows into one database at the same time.
#include "Database.h"
#include "SchemaBuilders.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace pondra::db;
using namespace pondra::db::testing;

namespace {

// Runs the test executable twice more as writer processes that insert into one table at the same
// time, then checks the outcome from the parent. main sends a start with --writer to runWriter,
// which calls insertNext once per row; any other start runs the test. The processes share only the
// database file, and its primary key on Nr decides who gets a number. With 500 rows per writer the
// table must end with 1000 rows, numbered 8000001 to 8001000.
constexpr int kRowsPerWriter = 500;

// Next number = max + 1, retried when the other process took it first.
// Even rows run inside a transaction, odd rows rely on the unique key alone.
Error insertNext(Database& db, int writer, int seq, int* retries)
{
    // Ends on success or on an error that another try can't cure; there is no limit on the number
    // of tries.
    for (;;) {
        const bool tx = seq % 2 == 0;
        if (tx) {
            if (Error e = db.beginTransaction())
                return e;
        }
        Error e;
        auto max = db.openRecordset("select max(Nr) from WIE", RecordsetType::Snapshot, &e);
        // Used while the table is empty, when max(Nr) is null.
        int next = 8000001;
        if (max && !max->value(0).isNull())
            next = max->value(0).toInt() + 1;
        // Numbers start at 8000001, so this finds no row and serves only to add one. If reading
        // the maximum failed, rs stays null and e carries that error to the checks below.
        auto rs = max ? db.openRecordset("select * from WIE where Nr = 0", RecordsetType::Dynaset, &e) : nullptr;
        if (rs) {
            e = rs->addNew();
            if (e.ok())
                e = rs->setValue("Nr", next);
            if (e.ok())
                e = rs->setValue("Writer", writer);
            if (e.ok())
                e = rs->setValue("Seq", seq);
            if (e.ok())
                e = rs->update();
        }
        // The commit can fail too; its error then takes the same path as a failed insert.
        if (e.ok() && tx)
            e = db.commit();
        if (e.ok())
            return e;
        // Ends the transaction before returning or trying again, so the next round can begin a new
        // one and read the maximum afresh.
        if (tx)
            db.rollback();
        if (e.number != ErrorCode::DuplicateKey && e.number != ErrorCode::Locked)
            return e;
        ++*retries;
    }
}

// The result is the process's exit code: 2 if the database can't be opened, 1 if a row fails for
// good, 0 when every row is in.
int runWriter(const QString& path, int writer)
{
    Error e;
    auto db = Database::open(path, QString(), &e);
    if (!db)
        return 2;
    int retries = 0;
    for (int i = 0; i < kRowsPerWriter; ++i) {
        e = insertNext(*db, writer, i, &retries);
        if (e) {
            fprintf(stderr, "writer %d row %d: %d %s\n", writer, i, e.number, qPrintable(e.description));
            return 1;
        }
    }
    printf("retries %d\n", retries);
    return 0;
}

} // namespace

class TestTwoProcesses : public QObject
{
    Q_OBJECT

private slots:
    void concurrentInsertsLoseNothing();
};

void TestTwoProcesses::concurrentInsertsLoseNothing()
{
    QTemporaryDir dir;
    const QString path = pondra::test::testDatabaseLocation(dir.path(), "PondraBel.db");
    {
        Error e;
        auto db = Database::create(path, QString(), &e);
        QVERIFY(db);
        TableDef t;
        t.name = "WIE";
        for (const char* name : {"Nr", "Writer", "Seq"})
            t.fields << field(name, FieldType::Long, 0, true);
        // Makes the second insert of a number fail with a duplicate key instead of storing it
        // twice.
        t.indexes = {indexOn("PrimaryKey", {"Nr"}, IndexKind::Primary)};
        QVERIFY(db->createTable(t).ok());
    }
    QList<QProcess*> procs;
    for (int w = 1; w <= 2; ++w) {
        auto* p = new QProcess(this);
        // Error text goes straight to the parent's stderr, while stdout stays readable for the
        // retry count.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(), {"--writer", path, QString::number(w)});
        procs << p;
    }
    // Waiting starts after both processes are launched; waiting inside the loop above would run
    // them one after the other.
    for (QProcess* p : procs) {
        QVERIFY(p->waitForFinished(240000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        qInfo("%s", p->readAllStandardOutput().trimmed().constData());
    }
    Error e;
    auto db = Database::open(path, QString(), &e);
    QVERIFY(db);
    // In SQLite the unary plus keeps the index on Nr from supplying the order, so the rows
    // themselves are sorted.
    auto rs = db->openRecordset("select Nr, Writer, Seq from WIE order by +Nr", RecordsetType::Snapshot);
    QCOMPARE(rs->recordCount(), 2 * kRowsPerWriter);
    QSet<QPair<int, int>> seen;
    int expected = 8000001;
    for (; !rs->eof(); rs->moveNext()) {
        QCOMPARE(rs->value(0).toInt(), expected++); // distinct and without gaps
        seen.insert({rs->value(1).toInt(), rs->value(2).toInt()});
    }
    // Catches a row stored twice under two numbers: 1000 rows with one repeated pair would give
    // 999.
    QCOMPARE(seen.size(), 2 * kRowsPerWriter);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Must come before qExec, which would take --writer for a test option.
    if (argc == 4 && QByteArray(argv[1]) == "--writer")
        return runWriter(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    TestTwoProcesses t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_db_twoprocesses.moc"
