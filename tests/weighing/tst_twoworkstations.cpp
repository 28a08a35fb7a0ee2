// Two workstations saving new weighings into one installation at the same
// time: every weighing is kept, under distinct numbers without gaps. In the
// _pg run the installation is on the test server.
#include "Database.h"
#include "Installation.h"
#include "TestDatabase.h"
#include "Texts.h"
#include "WeighingForm.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace pondra;

namespace {

constexpr int kSavesPerWorkstation = 500;

// A database of the installation at base: a folder, or a server's URI.
QString databaseAt(const QString& base, const QString& fileName)
{
    return db::isServerLocation(base) ? db::serverLocation(base, fileName) : base + u'/' + fileName;
}

// One workstation: new weighings saved one after the other, each marked with
// its writer and sequence so the parent can tell whether one was lost.
int runWorkstation(const QString& dir, int writer)
{
    db::Error e;
    auto docs = db::Database::open(databaseAt(dir, "PondraBel.db"), QString(), &e);
    auto master = db::Database::open(databaseAt(dir, "PondraSta.db"), QString(), &e);
    if (!docs || !master)
        return 2;
    WeighingContext c;
    c.documents = docs.get();
    c.masterData = master.get();
    c.dateFormat = "dd.MM.yyyy";
    WeighingForm form(c);
    for (int seq = 0; seq < kSavesPerWorkstation; ++seq) {
        form.clear();
        WeighingRecord r = form.record();
        r.remark = QStringLiteral("%1;%2").arg(writer).arg(seq);
        form.setFieldValues(r);
        const SaveOutcome out = form.takeHandEntry(0, QString::number(10000 + seq));
        if (!out.ok()) {
            fprintf(stderr, "workstation %d save %d: %d %s\n", writer, seq, out.error.number,
                    qPrintable(out.error.description));
            return 1;
        }
        // The number the window shows must be the row that holds this weighing.
        auto rs = docs->openRecordset("select notizen from WIE where Nr = ?", {out.number},
                                      db::RecordsetType::Snapshot);
        if (!rs || rs->eof() || rs->text("notizen") != r.remark ||
            form.record().number != QString::number(out.number)) {
            fprintf(stderr, "workstation %d save %d: number %d shows another row\n", writer, seq, out.number);
            return 1;
        }
    }
    return 0;
}

} // namespace

class TestTwoWorkstations : public QObject
{
    Q_OBJECT

private slots:
    void simultaneousNewWeighingsLoseNone();
};

void TestTwoWorkstations::simultaneousNewWeighingsLoseNone()
{
    QTemporaryDir dir;
    Installation::Result result;
    QString base = dir.path();
    if (test::testOnServer()) {
        base = test::freshTestServerDatabase(&base);
        QVERIFY2(db::isServerLocation(base), qPrintable(base));
        const db::Error err = Installation::createServerDatabases(base, &result);
        QVERIFY2(err.ok(), qPrintable(err.description));
    } else {
        QVERIFY(Installation::createDatabases(dir.path(), &result).ok());
    }
    QList<QProcess*> procs;
    for (int w = 1; w <= 2; ++w) {
        auto* p = new QProcess(this);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(), {"--workstation", base, QString::number(w)});
        procs << p;
    }
    for (QProcess* p : procs) {
        QVERIFY(p->waitForFinished(240000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
    }
    db::Error e;
    auto docs = db::Database::open(databaseAt(base, "PondraBel.db"), QString(), &e);
    QVERIFY(docs);
    auto rs = docs->openRecordset("select Nr, notizen from WIE order by +Nr", db::RecordsetType::Snapshot);
    QVERIFY(rs);
    QCOMPARE(rs->recordCount(), 2 * kSavesPerWorkstation);
    QSet<QString> marks;
    qint32 expected = FirstWeighingNumber;
    for (; !rs->eof(); rs->moveNext()) {
        QCOMPARE(qint32(rs->number("Nr")), expected++);
        marks.insert(rs->text("notizen"));
    }
    QCOMPARE(marks.size(), 2 * kSavesPerWorkstation);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--workstation") {
        TextLookup::instance().setUp(1, 0);
        return runWorkstation(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    }
    TestTwoWorkstations t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_twoworkstations.moc"
