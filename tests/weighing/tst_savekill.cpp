// Weighings saved by a process that is killed (SIGKILL) at random moments,
// thirty times over: every weighing the process reported saved is in the
// file afterwards, the file passes its integrity check, and the plate search
// (through the search index the same transaction keeps) finds each of them.
#include "Database.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "ListModel.h"
#include "Platform.h"
#include "QuickSearch.h"
#include "Recordset.h"
#include "WeighingStore.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <sqlite3.h>

using namespace pondra;

namespace {

void openInstallation(DatabaseFiles& files, const QString& folder)
{
    for (DbRole role : {DbRole::MasterData, DbRole::System, DbRole::Documents})
        files.setPath(role, QDir(folder).filePath(dbFileName(role)));
}

// The saving process: new weighings one after another, each reported as
// "number plate" once its save returned.
int runSaver(const QString& folder)
{
    DatabaseFiles files;
    openInstallation(files, folder);
    WeighingStore store(files.connection(DbRole::Documents), files.connection(DbRole::MasterData),
                        QStringLiteral("dd.MM.yyyy"));
    const qint64 pid = QCoreApplication::applicationPid();
    for (int i = 0;; ++i) {
        WeighingRecord r;
        r.name1 = QStringLiteral("Kunde %1").arg(i);
        r.plate = QStringLiteral("K%1Q%2Z").arg(pid).arg(i); // no plate holds another
        r.pass[0].weight = QStringLiteral("30000");
        if (const db::Error e = store.save(&r)) {
            std::fprintf(stderr, "save %d: %s\n", i, qPrintable(e.description));
            return 1;
        }
        std::printf("%s %s\n", qPrintable(r.number), qPrintable(r.plate));
        std::fflush(stdout);
    }
}

} // namespace

class TestSaveKill : public QObject
{
    Q_OBJECT

private slots:
    void killedSaverLosesNoAcknowledgedWeighing();
};

void TestSaveKill::killedSaverLosesNoAcknowledgedWeighing()
{
    QTemporaryDir dir;
    Installation::Result result;
    QVERIFY(!Installation::createDatabases(dir.path(), &result));
    QHash<qint32, QString> acknowledged;
    for (int round = 0; round < 30; ++round) {
        QProcess saver;
        saver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        saver.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--saver"), dir.path()});
        QVERIFY(saver.waitForStarted());
        // Killed after a few saves and a random moment more: before, inside
        // or after a transaction.
        const int saves = 1 + round % 7;
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += saver.readAllStandardOutput(), out.count('\n') >= saves), 30000);
        QTest::qSleep(int(QRandomGenerator::global()->bounded(15)));
        saver.kill();
        QVERIFY(saver.waitForFinished(10000));
        out += saver.readAllStandardOutput();
        // a line cut by the kill was not reported whole: not acknowledged
        for (const QByteArray& line : out.left(out.lastIndexOf('\n') + 1).split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 2)
                acknowledged.insert(parts.at(0).toInt(), QString::fromLatin1(parts.at(1)));
        }

        db::Error e;
        auto documents = db::Database::open(QDir(dir.path()).filePath(dbFileName(DbRole::Documents)), QString(), &e);
        QVERIFY2(documents, qPrintable(e.description));
        sqlite3_stmt* check = nullptr;
        QCOMPARE(sqlite3_prepare_v2(documents->sqliteHandle(), "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(check), SQLITE_ROW);
        const QString integrity = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)));
        sqlite3_finalize(check);
        QCOMPARE(integrity, QStringLiteral("ok"));
        QHash<qint32, QString> stored;
        auto rs = documents->openRecordset(QStringLiteral("select Nr, Kennzeichen from WIE"), db::RecordsetType::Snapshot, &e);
        QVERIFY2(rs, qPrintable(e.description));
        for (; !rs->eof(); rs->moveNext())
            stored.insert(qint32(rs->number(QStringLiteral("Nr"))), rs->text(QStringLiteral("Kennzeichen")));
        for (auto it = acknowledged.cbegin(); it != acknowledged.cend(); ++it)
            QVERIFY2(stored.value(it.key()) == it.value(),
                     qPrintable(QStringLiteral("round %1: weighing %2 (%3) lost").arg(round).arg(it.key()).arg(it.value())));
    }
    QVERIFY(acknowledged.size() >= 30 * 4);

    // Every acknowledged weighing is found by its plate through the index.
    DatabaseFiles files;
    openInstallation(files, dir.path());
    QVERIFY(files.connection(DbRole::Documents));
    for (auto it = acknowledged.cbegin(); it != acknowledged.cend(); ++it) {
        const QuickSearch::Result r = QuickSearch::search(QStringLiteral("WIE"), it.value(), QStringLiteral("Nr"), 3);
        QVERIFY(r.query.walks());
        ListModel model;
        QVERIFY(!model.setQuery(files.connection(DbRole::Documents), r.query));
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(qint32(model.value(0, 0).toLongLong()), it.key());
    }
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--saver")
        return runSaver(QString::fromLocal8Bit(argv[2]));
    TestSaveKill t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_savekill.moc"
