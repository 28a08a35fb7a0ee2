// Two and eight workstations save new weighings at once, each numbered "largest + 1"
// and saved again under the next number when another one took it first: no
// weighing is lost, no number is given twice, and every workstation finds its
// weighing under the number it was told.
#include "Database.h"
#include "SchemaBuilders.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QDate>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace pondra::db;
using namespace pondra::db::testing;

namespace {

constexpr int kFirstNumber = 8000001;

// 2 500 weighings per workstation; PONDRA_NUMBERING_ROWS may ask for fewer.
int rowsPerWriter()
{
    const int rows = qEnvironmentVariableIntValue("PONDRA_NUMBERING_ROWS");
    return rows > 0 ? rows : 2500;
}

// As the weighing store saves: number and row in one transaction, the whole
// transaction again on a duplicate number or a lock. Every third row is saved
// without a transaction and relies on the unique number alone.
Error saveWeighing(Database& db, int writer, int seq, int* number, int* retries)
{
    const bool tx = seq % 3 != 2;
    for (;;) {
        if (tx) {
            // SQLite waits 10 s for the write lock; eight busy writers can starve one that long.
            if (Error e = db.beginTransaction()) {
                if (e.number != ErrorCode::Locked)
                    return e;
                ++*retries;
                continue;
            }
        }
        Error e;
        auto max = db.openRecordset("select max(Nr) from WIE", RecordsetType::Snapshot, &e);
        int next = kFirstNumber;
        if (max && !max->value(0).isNull())
            next = max->value(0).toInt() + 1;
        auto rs = max ? db.openRecordset("select * from WIE where Nr = 0 and 1 = 0", RecordsetType::Dynaset, &e)
                      : nullptr;
        if (rs) {
            e = rs->addNew();
            const QList<QPair<QString, QVariant>> values = {
                {"Nr", next}, {"Writer", writer}, {"Seq", seq},
                {"Kennzeichen", QStringLiteral("AB-%1 %2").arg(writer).arg(seq)},
                {"Gewicht", 10000 + seq}, {"Datum", QDate(2024, 3, 5)}};
            for (const auto& [name, value] : values) {
                if (e.ok())
                    e = rs->setValue(name, value);
            }
            if (e.ok())
                e = rs->update();
        }
        rs.reset();
        if (e.ok() && tx)
            e = db.commit();
        if (e.ok()) {
            *number = next;
            return e;
        }
        if (tx)
            db.rollback();
        if (e.number != ErrorCode::DuplicateKey && e.number != ErrorCode::Locked)
            return e;
        ++*retries;
    }
}

int runWriter(const QString& location, int writer, int rows)
{
    Error e;
    auto db = Database::open(location, QString(), &e);
    if (!db) {
        fprintf(stderr, "writer %d: %s\n", writer, qPrintable(e.description));
        return 2;
    }
    QList<int> numbers;
    int retries = 0;
    for (int seq = 0; seq < rows; ++seq) {
        int nr = 0;
        if ((e = saveWeighing(*db, writer, seq, &nr, &retries))) {
            fprintf(stderr, "writer %d row %d: %d %s\n", writer, seq, e.number, qPrintable(e.description));
            return 1;
        }
        numbers << nr;
    }
    // Every weighing is there under the number this workstation was told.
    for (int seq = 0; seq < rows; ++seq) {
        auto rs = db->openRecordset("select Writer, Seq, Kennzeichen from WIE where Nr = ?", {numbers.at(seq)},
                                    RecordsetType::Snapshot, &e);
        if (!rs || rs->recordCount() != 1 || rs->value(0).toInt() != writer || rs->value(1).toInt() != seq
            || rs->value(2).toString() != QStringLiteral("AB-%1 %2").arg(writer).arg(seq)) {
            fprintf(stderr, "writer %d: weighing %d is not under number %d\n", writer, seq, numbers.at(seq));
            return 3;
        }
    }
    printf("retries %d\n", retries);
    return 0;
}

std::unique_ptr<Database> weighingTable(const QString& location)
{
    Error e;
    auto db = Database::create(location, QString(), &e);
    if (!db) {
        qWarning("%s: %s", qPrintable(location), qPrintable(e.description));
        return nullptr;
    }
    TableDef t;
    t.name = "WIE";
    t.fields = {field("Nr", FieldType::Long, 0, true), field("Writer", FieldType::Long), field("Seq", FieldType::Long),
                field("Kennzeichen", FieldType::Text, 20), field("Gewicht", FieldType::Long),
                field("Datum", FieldType::Date)};
    t.indexes = {indexOn("PrimaryKey", {"Nr"}, IndexKind::Primary)};
    if (const Error made = db->createTable(t)) {
        qWarning("WIE in %s: %s", qPrintable(location), qPrintable(made.description));
        return nullptr;
    }
    return db;
}

} // namespace

class TestNumbering : public QObject
{
    Q_OBJECT

private slots:
    void workstationsLoseNoWeighing_data();
    void workstationsLoseNoWeighing();
    void duplicateInsideTransactionLeavesItUsable();

private:
    QTemporaryDir m_dir;
};

void TestNumbering::workstationsLoseNoWeighing_data()
{
    QTest::addColumn<int>("writers");
    QTest::addColumn<int>("rows");
    QTest::newRow("two workstations") << 2 << 500;
    QTest::newRow("eight workstations") << 8 << rowsPerWriter();
}

void TestNumbering::workstationsLoseNoWeighing()
{
    QFETCH(int, writers);
    QFETCH(int, rows);
    const QString location = pondra::test::testDatabaseLocation(
        m_dir.path(), QStringLiteral("PondraBel%1.db").arg(writers));
    QVERIFY(weighingTable(location));
    QList<QProcess*> procs;
    for (int w = 1; w <= writers; ++w) {
        auto* p = new QProcess(this);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 {"--writer", location, QString::number(w), QString::number(rows)});
        procs << p;
    }
    for (QProcess* p : procs) {
        QVERIFY(p->waitForFinished(280000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        qInfo("%s", p->readAllStandardOutput().trimmed().constData());
    }
    Error e;
    auto db = Database::open(location, QString(), &e);
    QVERIFY(db);
    auto rs = db->openRecordset("select Nr, Writer, Seq from WIE order by Nr", RecordsetType::Snapshot);
    const int total = writers * rows;
    QCOMPARE(rs->recordCount(), total);
    QSet<QPair<int, int>> seen;
    int expected = kFirstNumber;
    for (; !rs->eof(); rs->moveNext()) {
        QCOMPARE(rs->value(0).toInt(), expected++); // distinct and without gaps
        seen.insert({rs->value(1).toInt(), rs->value(2).toInt()});
    }
    QCOMPARE(seen.size(), total);
}

// A caller may take the next number inside the same transaction after a
// duplicate: the failed insert must not spoil the rows written before it.
void TestNumbering::duplicateInsideTransactionLeavesItUsable()
{
    auto db = weighingTable(pondra::test::testDatabaseLocation(m_dir.path(), "PondraSta.db"));
    QVERIFY(db);
    QVERIFY(!db->execute("insert into WIE (Nr, Writer) values (8000001, 0)"));
    QVERIFY(!db->beginTransaction());
    QVERIFY(!db->execute("insert into WIE (Nr, Writer) values (8000002, 1)"));
    QCOMPARE(db->execute("insert into WIE (Nr, Writer) values (8000001, 1)").number, ErrorCode::DuplicateKey);
    auto rs = db->openRecordset("WIE", RecordsetType::Dynaset);
    QVERIFY(rs && !rs->addNew());
    QVERIFY(!rs->setValue("Nr", 8000002));
    QCOMPARE(rs->update().number, ErrorCode::DuplicateKey);
    QVERIFY(!rs->setValue("Nr", 8000003));
    QVERIFY(!rs->update());
    rs.reset();
    QVERIFY(!db->commit());
    auto back = db->openRecordset("select Nr from WIE order by Nr", RecordsetType::Snapshot);
    QStringList numbers;
    for (; !back->eof(); back->moveNext())
        numbers << back->value(0).toString();
    QCOMPARE(numbers, (QStringList{"8000001", "8000002", "8000003"}));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && QByteArray(argv[1]) == "--writer")
        return runWriter(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(), QByteArray(argv[4]).toInt());
    TestNumbering t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_db_numbering.moc"
