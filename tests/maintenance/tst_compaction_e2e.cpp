// The shipped pondra on a private X server: a remark typed with real key
// presses into the weighing window, then "Datenbank komprimieren" from the
// menu. The changed record is asked about (1004, answered with its first
// button "Ja" by the scripted run) and saved before the backup and the
// compaction, instead of being closed away with its window.
#include "ServerProcess.h"
#include "XDisplay.h"

#include "Database.h"
#include "Recordset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace pondra;

namespace {

QString program(const QString& relative)
{
    return qEnvironmentVariable("PONDRA_BUILD_DIR") + u'/' + relative;
}

// The German text of that number, as the program shows it.
QString germanText(int number)
{
    QFile table(qEnvironmentVariable("PONDRA_SOURCE_DIR") + QStringLiteral("/data/strings/de.tsv"));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QByteArray key = QByteArray::number(number) + '\t';
    while (!table.atEnd()) {
        const QByteArray line = table.readLine();
        if (line.startsWith(key))
            return QString::fromUtf8(line.mid(key.size())).trimmed();
    }
    return {};
}

// Open weighings 8000001..8000000+count, all but the first deleted again:
// free pages for the compaction, one weighing in the yard list.
bool oneOpenWeighingAndFreePages(const QString& path, int count)
{
    db::Error e;
    auto db = db::Database::open(path, QString(), &e);
    if (!db || db->beginTransaction())
        return false;
    for (int i = 1; i <= count; ++i)
        if (db->execute(QStringLiteral(
                            "insert into WIE (Nr, Name1, Sorte, gewicht, storniert) values (?, ?, ?, 0, 0)"),
                        {8000000 + i, QStringLiteral("Kunde %1").arg(i), QString(200, u'x')}))
            return false;
    if (db->commit())
        return false;
    return !db->execute(QStringLiteral("delete from WIE where Nr > 8000001"));
}

// "Nr: notizen" of the weighings with a remark.
QStringList storedRemarks(const QString& path)
{
    db::Error e;
    auto db = db::Database::open(path, QString(), &e);
    auto rs =
        db ? db->openRecordset(QStringLiteral("select Nr, notizen from WIE where notizen <> '' order by Nr"),
                               db::RecordsetType::Snapshot)
           : nullptr;
    QStringList out;
    for (; rs && !rs->eof(); rs->moveNext())
        out << rs->value(0).toString() + QStringLiteral(": ") + rs->value(1).toString();
    return out;
}

// Waits for the rectangle file a "where" line of the script writes.
QRect rectFrom(const QString& file, int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> v = f.readAll().trimmed().split(' ');
            if (v.size() == 4)
                return QRect(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt());
        }
        QTest::qWait(50);
    }
    return {};
}

bool touch(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::WriteOnly);
}

} // namespace

class TestCompactionE2e : public QObject
{
    Q_OBJECT

private slots:
    void typedRemarkSurvivesTheCompaction_data();
    void typedRemarkSurvivesTheCompaction();
};

void TestCompactionE2e::typedRemarkSurvivesTheCompaction_data()
{
    QTest::addColumn<bool>("loaded"); // the open weighing 8000001 loaded from the yard list first
    QTest::addColumn<QStringList>("stored");
    QTest::newRow("typed new form: saved as a new weighing") << false << QStringList{"8000002: Plane fehlt"};
    QTest::newRow("changed open weighing: saved") << true << QStringList{"8000001: Plane fehlt"};
}

void TestCompactionE2e::typedRemarkSurvivesTheCompaction()
{
    QFETCH(bool, loaded);
    test::XDisplay x;
    QVERIFY2(x.isRunning(), qPrintable(x.error()));
    QTemporaryDir dir;
    const QString home = dir.path();
    const QProcessEnvironment env = x.environment(test::officeEnvironment(home));
    QProcess admin;
    admin.setProcessEnvironment(env);
    admin.setProcessChannelMode(QProcess::MergedChannels);
    admin.start(
        program(QStringLiteral("src/apps/pondra-admin")),
        {QStringLiteral("init"), home, QStringLiteral("--workstation"), QStringLiteral("--home"), home});
    QVERIFY(admin.waitForFinished(60000));
    QVERIFY2(admin.exitCode() == 0, admin.readAll().constData());
    const QString documents = QDir(home).filePath(QStringLiteral("PondraBel.db"));
    QVERIFY(oneOpenWeighingAndFreePages(documents, 3000));
    const qint64 before = QFileInfo(documents).size();

    const QString typed = QStringLiteral("Plane fehlt");
    // The navigator opens over the weighing window at start; its scale button
    // brings the weighing window back.
    QStringList script = {QStringLiteral("timeout 30000"), QStringLiteral("visible frmConsole"),
                          QStringLiteral("where waage %1/scale.rect").arg(home),
                          QStringLiteral("exists %1/go0").arg(home), QStringLiteral("wait 1000")};
    if (loaded)
        script << QStringLiteral("where yardList %1/list.rect 0").arg(home)
               << QStringLiteral("exists %1/go1").arg(home) << QStringLiteral("text number 8000001");
    script << QStringLiteral("where remark %1/remark.rect").arg(home)
           << QStringLiteral("exists %1/go2").arg(home) << QStringLiteral("text remark ") + typed
           << QStringLiteral("menu 1247") << QStringLiteral("wait 3000") << QStringLiteral("quit");
    QFile file(QDir(home).filePath(QStringLiteral("compact.script")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
    file.write(script.join(u'\n').toUtf8() + '\n');
    file.close();

    QProcess office;
    office.setProcessEnvironment(env);
    office.start(program(QStringLiteral("src/apps/pondra")), {QStringLiteral("--script"), file.fileName()});
    QVERIFY(office.waitForStarted(10000));
    auto stop = qScopeGuard([&office] {
        if (office.state() != QProcess::NotRunning) {
            office.kill();
            office.waitForFinished(5000);
        }
    });
    const QRect scale = rectFrom(home + QStringLiteral("/scale.rect"));
    QVERIFY2(!scale.isEmpty(), office.readAllStandardError().constData());
    QVERIFY2(x.click(scale), qPrintable(x.error()));
    QVERIFY(touch(home + QStringLiteral("/go0")));
    if (loaded) {
        const QRect row = rectFrom(home + QStringLiteral("/list.rect"));
        QVERIFY2(!row.isEmpty(), office.readAllStandardError().constData());
        QVERIFY2(x.click(row.center(), 1, true), qPrintable(x.error()));
        QVERIFY(touch(home + QStringLiteral("/go1")));
    }
    const QRect remark = rectFrom(home + QStringLiteral("/remark.rect"));
    QVERIFY2(!remark.isEmpty(), office.readAllStandardError().constData());
    QVERIFY2(x.click(remark), qPrintable(x.error()));
    QVERIFY2(x.type(typed), qPrintable(x.error()));
    QVERIFY(touch(home + QStringLiteral("/go2")));

    QVERIFY(office.waitForFinished(90000));
    const QString err = QString::fromUtf8(office.readAllStandardError());
    QVERIFY2(office.exitCode() == 0, qPrintable(err));
    const QString question = germanText(1004);
    QVERIFY(!question.isEmpty());
    QVERIFY2(err.contains(question), qPrintable(err));
    QTEST(storedRemarks(documents), "stored");
    // Saved before the backup: the backup holds it too.
    const QStringList backups =
        QDir(home + QStringLiteral("/Backup")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(backups.size(), 1);
    QTEST(storedRemarks(home + QStringLiteral("/Backup/") + backups[0] + QStringLiteral("/PondraBel.db")),
          "stored");
    const qint64 after = QFileInfo(documents).size();
    QVERIFY2(after < before, qPrintable(QStringLiteral("%1 -> %2\n%3").arg(before).arg(after).arg(err)));
}

QTEST_MAIN(TestCompactionE2e)
#include "tst_compaction_e2e.moc"
