// pondra-admin init on either backend: "init DIR" into files, or in the _pg run
// "init --server URI" into a database of its own on the test server; the
// workstation file it writes leads the programs to databases with the same
// tables and seed rows as a file installation made in-process, and a second
// run keeps what is there.
#include "Database.h"
#include "DatabaseCopy.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "TestDatabase.h"
#include "WorkstationConfig.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace pondra;

namespace {

const DbRole SharedRoles[] = {DbRole::MasterData, DbRole::System, DbRole::Documents, DbRole::PrintForms,
                              DbRole::Resource};

QString program(const QString& name)
{
    return qEnvironmentVariable("PONDRA_BUILD_DIR") + QStringLiteral("/src/apps/") + name;
}

} // namespace

class TestAdminInit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void makesEveryDatabase();
    void secondRunKeepsWhatIsThere();

private:
    // pondra-admin init with the backend's target; the output, or a failure.
    bool runInit(QByteArray* output);

    QTemporaryDir m_dir;
    QString m_home;
    QString m_reference; // the same installation made in-process into files
    QString m_server;    // the test server's database, empty for files
};

void TestAdminInit::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_home = m_dir.filePath(QStringLiteral("home"));
    m_reference = m_dir.filePath(QStringLiteral("reference"));
    QVERIFY(QDir().mkpath(m_home));
    Installation::Result result;
    QVERIFY(Installation::createDatabases(m_reference, &result).ok());
    if (test::testOnServer()) {
        QString why;
        m_server = test::freshTestServerDatabase(&why);
        QVERIFY2(!m_server.isEmpty(), qPrintable(why));
    }
}

bool TestAdminInit::runInit(QByteArray* output)
{
    QStringList arguments{"init"};
    if (m_server.isEmpty())
        arguments << QDir(m_home).filePath(QStringLiteral("data"));
    else
        arguments << "--server" << m_server;
    arguments << "--workstation" << "--demo" << "--home" << m_home << "--computer" << "WS1";
    QProcess admin;
    admin.setProcessChannelMode(QProcess::MergedChannels);
    admin.start(program("pondra-admin"), arguments);
    const bool finished = admin.waitForFinished(180000);
    *output = admin.readAll();
    return finished && admin.exitStatus() == QProcess::NormalExit && admin.exitCode() == 0;
}

void TestAdminInit::makesEveryDatabase()
{
    QByteArray output;
    QVERIFY2(runInit(&output), output.constData());

    WorkstationConfig config(QStringLiteral("Pondra"), QStringLiteral("WS1"));
    config.programFolder = m_home;
    QVERIFY(config.read());
    QVERIFY(config.complete);
    QCOMPARE(config.onServer(), !m_server.isEmpty());
    for (DbRole role : SharedRoles) {
        const QString location = config.location(role);
        QCOMPARE(db::isServerLocation(location), !m_server.isEmpty());
        db::Error err;
        auto made = db::Database::open(location, QString(), &err);
        QVERIFY2(made, qPrintable(location + QStringLiteral(": ") + err.description));
        auto reference = db::Database::open(QDir(m_reference).filePath(dbFileName(role)), QString(), &err);
        QVERIFY(reference);
        const QStringList tables = userTables(*reference);
        QCOMPARE(userTables(*made), tables);
        QCOMPARE(made->queryDefNames().size(), reference->queryDefNames().size());
        // Seed rows; master data and documents also got the demo set.
        const bool demo = role == DbRole::MasterData || role == DbRole::Documents;
        for (const QString& table : tables) {
            const qint64 seeded = tableRowCount(*reference, table, &err);
            const qint64 there = tableRowCount(*made, table, &err);
            QVERIFY2(demo ? there >= seeded : there == seeded,
                     qPrintable(QStringLiteral("%1: %2 rows, %3 seeded").arg(table).arg(there).arg(seeded)));
        }
        if (role == DbRole::Documents)
            QVERIFY(tableRowCount(*made, QStringLiteral("WIE"), &err) > 0);
    }
    // The template of the temporary database is a file of the installation folder either way.
    QVERIFY(QFileInfo::exists(QDir(m_home).filePath(dbFileName(DbRole::Temporary))));
}

void TestAdminInit::secondRunKeepsWhatIsThere()
{
    WorkstationConfig config(QStringLiteral("Pondra"), QStringLiteral("WS1"));
    config.programFolder = m_home;
    QVERIFY(config.read());
    db::Error err;
    auto documents = db::Database::open(config.location(DbRole::Documents), QString(), &err);
    QVERIFY(documents);
    const qint64 weighings = tableRowCount(*documents, QStringLiteral("WIE"), &err);
    documents.reset();

    QByteArray output;
    QVERIFY2(runInit(&output), output.constData());
    QVERIFY2(!output.contains("created " + config.location(DbRole::Documents).toUtf8()), output.constData());
    QVERIFY2(output.contains("kept " + config.location(DbRole::Documents).toUtf8()), output.constData());
    QVERIFY2(output.contains("demo data skipped"), output.constData());
    documents = db::Database::open(config.location(DbRole::Documents), QString(), &err);
    QVERIFY(documents);
    QCOMPARE(tableRowCount(*documents, QStringLiteral("WIE"), &err), weighings);
}

QTEST_GUILESS_MAIN(TestAdminInit)
#include "tst_admininit.moc"
