// The real pondra-server --headless (timers shortened) against the scale
// simulator on a pseudo-terminal; commands from this process and haltor. In
// the _pg run the installation is on the test server ([Database] Server).
#include "Database.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "ServerCommand.h"
#include "ServerData.h"
#include "ServerProcess.h"
#include "TestDatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace pondra;
using namespace pondra::test;

class TestServerE2E : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void serverAgainstSimulator();
    void haltorWithoutServer();
    void serviceStopSignal();
    void helpStartsNothing_data();
    void helpStartsNothing();

private:
    QString display(int row);
    QString socketPath() const;

    QTemporaryDir m_dir;
    std::unique_ptr<db::Database> m_system;
};

QString TestServerE2E::socketPath() const
{
    return serverCommandSocketPath(serverCommandName(m_dir.path()));
}

QString TestServerE2E::display(int row)
{
    QString value;
    int mark = 0;
    if (!readDisplayRow(*m_system, row, &value, &mark))
        return QStringLiteral("<missing>");
    return value;
}

void TestServerE2E::initTestCase()
{
    Installation::Result result;
    QString system = m_dir.filePath(dbFileName(DbRole::System));
    QList<IniFile::Entry> server;
    if (testOnServer()) {
        QString why;
        const QString uri = freshTestServerDatabase(&why);
        QVERIFY2(!uri.isEmpty(), qPrintable(why));
        const db::Error err = Installation::createServerDatabases(uri, &result);
        QVERIFY2(err.ok(), qPrintable(err.description));
        server.append({QStringLiteral("Database"), QStringLiteral("Server"), uri});
        system = db::serverLocation(uri, dbFileName(DbRole::System));
    } else {
        QVERIFY(!Installation::createDatabases(m_dir.path(), &result));
    }
    qputenv("PONDRA_HOME", m_dir.path().toLocal8Bit());
    qputenv("TMPDIR", m_dir.path().toLocal8Bit()); // as the server's, for its command socket
    QVERIFY(writeScaleWorkstation(m_dir.path(), server));
    db::Error e;
    m_system = db::Database::open(system, QString(), &e);
    QVERIFY2(m_system, qPrintable(e.description));
}

void TestServerE2E::serverAgainstSimulator()
{
    Simulator sim;
    QVERIFY(sim.startScale(m_dir.path(), 12340));

    QProcess server;
    QVERIFY(startServer(server, m_dir.path()));
    QVERIFY(QTest::qWaitFor([&] { return display(1) == QStringLiteral("12340"); }, 15000));

    // A second server on the same workstation ends at once.
    QProcess second;
    second.setProcessEnvironment(serverEnvironment(m_dir.path()));
    second.start(buildPath(QStringLiteral("src/apps/pondra-server")), {QStringLiteral("--headless")});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 1);

    // "A": row 2 is cleared, then the terminal's storage record arrives there.
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(socketPath()); }, 5000));
    QVERIFY(sim.command("delay 1500").startsWith("ok"));
    QVERIFY(SendServerCommand(QStringLiteral("A"), socketPath()) > 0);
    QCOMPARE(display(2), QString());
    QVERIFY(QTest::qWaitFor([&] { return display(2).startsWith(QStringLiteral("A,")); }, 8000));
    QVERIFY(display(2).contains(QStringLiteral(",12340,")));

    // "G": a poll at the next pass brings the new weight; the row keeps the
    // last reading meanwhile, never a 0 that is not on the bridge.
    QVERIFY(sim.command("w 5000").startsWith("ok"));
    QVERIFY(SendServerCommand(QStringLiteral("G"), socketPath()) > 0);
    QCOMPARE(display(1), QStringLiteral("12340"));
    QVERIFY(QTest::qWaitFor([&] { return display(1) == QStringLiteral("5000"); }, 10000));
    QVERIFY(sim.command("delay 0").startsWith("ok"));

    // The terminal's pseudo-terminal goes away and comes back: the server opens it again.
    sim.quit();
    QTest::qWait(1000);
    QVERIFY(sim.startScale(m_dir.path(), 7777));
    QVERIFY(QTest::qWaitFor([&] { return display(1) == QStringLiteral("7777"); }, 15000));

    // haltor stops it.
    const HaltorRun haltor = runHaltor(m_dir.path());
    QVERIFY(haltor.finished);
    QCOMPARE(haltor.exitCode, 0);
    QVERIFY(haltor.elapsedMs >= 2000);
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 0);
    const QByteArray output = server.readAll();
    QCOMPARE(output.count("W:Open Port"), 2); // at start and after the pty came back
    QVERIFY(output.contains("CMD: A"));
    QVERIFY(output.contains("CMD: G"));
    QVERIFY(output.contains("CMD: X"));
}

void TestServerE2E::haltorWithoutServer()
{
    const HaltorRun haltor = runHaltor(m_dir.path());
    QVERIFY(haltor.finished);
    QCOMPARE(haltor.exitCode, 1);
    QVERIFY(haltor.elapsedMs >= 2000);
}

// systemctl stop sends SIGTERM: the server ends as after "X", closing its
// port, databases and command socket, instead of being killed mid-way.
void TestServerE2E::serviceStopSignal()
{
    Simulator sim;
    QVERIFY(sim.startScale(m_dir.path(), 4321));
    QProcess server;
    QVERIFY(startServer(server, m_dir.path()));
    QVERIFY(QTest::qWaitFor([&] { return display(1) == QStringLiteral("4321"); }, 15000));
    QVERIFY(QFile::exists(socketPath()));

    server.terminate();
    server.terminate(); // a second signal changes nothing
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 0);
    QCOMPARE(server.readAll().count("CMD: X"), 1);
    QVERIFY(!QFile::exists(socketPath()));
}

void TestServerE2E::helpStartsNothing_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    QTest::newRow("pondra-server") << "src/apps/pondra-server" << "--headless";
    QTest::newRow("pondra-server -h") << "src/apps/pondra-server" << "-h";
    QTest::newRow("haltor") << "src/apps/haltor" << "";
}

// --help without any display prints the usage and ends at once: no server,
// no stop command, nothing written to the installation.
void TestServerE2E::helpStartsNothing()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    QTemporaryDir home;
    QProcessEnvironment env = serverEnvironment(home.path());
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    QStringList arguments{QStringLiteral("--help")};
    if (option == QStringLiteral("-h"))
        arguments = {option};
    else if (!option.isEmpty())
        arguments.append(option);
    process.start(buildPath(program), arguments);
    QVERIFY(process.waitForFinished(5000));
    QVERIFY(clock.elapsed() < 2000); // haltor would wait 2.2 s
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QString usage = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(usage.contains(QStringLiteral("--help")), qPrintable(usage));
    QVERIFY(usage.contains(QFileInfo(program).fileName()));
    QCOMPARE(usage.contains(QStringLiteral("--headless")), program.endsWith(QStringLiteral("pondra-server")));
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

QTEST_GUILESS_MAIN(TestServerE2E)
#include "tst_server_e2e.moc"
