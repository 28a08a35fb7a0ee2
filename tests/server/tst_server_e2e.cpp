// The real pondra-server --headless (timers shortened) against the scale
// simulator on a pseudo-terminal; commands from this process and haltor.
#include "Database.h"
#include "IniFile.h"
#include "Installation.h"
#include "ServerCommand.h"
#include "ServerData.h"
#include "WorkstationConfig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>

using namespace pondra;

namespace {

QString buildPath(const QString& relative)
{
    return qEnvironmentVariable("PONDRA_BUILD_DIR") + u'/' + relative;
}

struct Sim
{
    std::unique_ptr<QProcess> process;

    bool start(const QString& dir, int weight)
    {
        process = std::make_unique<QProcess>();
        process->start(buildPath(QStringLiteral("tools/scale-sim/scale-sim")),
                       {QStringLiteral("--dialect"), QStringLiteral("1"), QStringLiteral("--weight"),
                        QString::number(weight), QStringLiteral("--state"), dir + QStringLiteral("/scale.state"),
                        QStringLiteral("--link"), dir + QStringLiteral("/scale")});
        return process->waitForStarted() && process->waitForReadyRead(5000) && !process->readLine().isEmpty();
    }
    bool command(const QByteArray& line)
    {
        process->write(line + '\n');
        return process->waitForReadyRead(3000) && process->readLine().startsWith("ok");
    }
    void quit()
    {
        if (!process)
            return;
        process->write("quit\n");
        if (!process->waitForFinished(3000))
            process->kill();
        process.reset();
    }
    ~Sim() { quit(); }
};

} // namespace

class TestServerE2E : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void serverAgainstSimulator();
    void haltorWithoutServer();
    void serviceStopSignal();

private:
    QString display(int row);
    QProcessEnvironment environment() const;
    QString socketPath() const;

    QTemporaryDir m_dir;
    std::unique_ptr<db::Database> m_system;
};

QProcessEnvironment TestServerE2E::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PONDRA_HOME"), m_dir.path());
    env.insert(QStringLiteral("PONDRA_TIMER_SCALE"), QStringLiteral("0.1"));
    env.insert(QStringLiteral("TMPDIR"), m_dir.path()); // the command socket lives here
    return env;
}

QString TestServerE2E::socketPath() const
{
    return m_dir.filePath(QStringLiteral("PondraServer-") + QString::number(::getuid()));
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
    QVERIFY(!Installation::createDatabases(m_dir.path(), &result));
    qputenv("PONDRA_HOME", m_dir.path().toLocal8Bit());
    WorkstationConfig config;
    QDir().mkpath(config.workstationFolder());
    IniFile ini(config.filePath());
    QVERIFY(ini.setValues({
        {QStringLiteral("Database"), QStringLiteral("Data"), m_dir.filePath(QStringLiteral("PondraSta.db"))},
        {QStringLiteral("Database"), QStringLiteral("System"), m_dir.filePath(QStringLiteral("PondraSys.db"))},
        {QStringLiteral("Database"), QStringLiteral("Belege"), m_dir.filePath(QStringLiteral("PondraBel.db"))},
        {QStringLiteral("General"), QStringLiteral("COMPort"), QStringLiteral("1")},
        {QStringLiteral("General"), QStringLiteral("ComPortSetting"), QStringLiteral("1")},
        {QStringLiteral("General"), QStringLiteral("TerminalType"), QStringLiteral("1")},
        {QStringLiteral("SerialPorts"), QStringLiteral("COM1"), m_dir.filePath(QStringLiteral("scale"))},
    }));
    db::Error e;
    m_system = db::Database::open(m_dir.filePath(QStringLiteral("PondraSys.db")), QString(), &e);
    QVERIFY(m_system);
}

void TestServerE2E::serverAgainstSimulator()
{
    Sim sim;
    QVERIFY(sim.start(m_dir.path(), 12340));

    QProcess server;
    server.setProcessEnvironment(environment());
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(buildPath(QStringLiteral("src/apps/pondra-server")), {QStringLiteral("--headless")});
    QVERIFY(server.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return display(1) == QStringLiteral("12340"); }, 15000));

    // A second server on the same workstation ends at once.
    QProcess second;
    second.setProcessEnvironment(environment());
    second.start(buildPath(QStringLiteral("src/apps/pondra-server")), {QStringLiteral("--headless")});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 1);

    // "A": row 2 is cleared, then the terminal's storage record arrives there.
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(socketPath()); }, 5000));
    QVERIFY(sim.command("delay 1500"));
    QVERIFY(SendServerCommand(QStringLiteral("A"), socketPath()) > 0);
    QCOMPARE(display(2), QString());
    QVERIFY(QTest::qWaitFor([&] { return display(2).startsWith(QStringLiteral("A,")); }, 8000));
    QVERIFY(display(2).contains(QStringLiteral(",12340,")));

    // "G": the live weight drops to 0, then the next answer brings the new weight.
    QVERIFY(sim.command("w 5000"));
    QVERIFY(SendServerCommand(QStringLiteral("G"), socketPath()) > 0);
    QCOMPARE(display(1), QStringLiteral("0"));
    QVERIFY(QTest::qWaitFor([&] { return display(1) == QStringLiteral("5000"); }, 10000));
    QVERIFY(sim.command("delay 0"));

    // The terminal's pseudo-terminal goes away and comes back: the server opens it again.
    sim.quit();
    QTest::qWait(1000);
    QVERIFY(sim.start(m_dir.path(), 7777));
    QVERIFY(QTest::qWaitFor([&] { return display(1) == QStringLiteral("7777"); }, 15000));

    // haltor stops it.
    QProcess haltor;
    haltor.setProcessEnvironment(environment());
    QElapsedTimer clock;
    clock.start();
    haltor.start(buildPath(QStringLiteral("src/apps/haltor")), {});
    QVERIFY(haltor.waitForFinished(10000));
    QCOMPARE(haltor.exitCode(), 0);
    QVERIFY(clock.elapsed() >= 2000);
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
    QProcess haltor;
    haltor.setProcessEnvironment(environment());
    QElapsedTimer clock;
    clock.start();
    haltor.start(buildPath(QStringLiteral("src/apps/haltor")), {});
    QVERIFY(haltor.waitForFinished(10000));
    QCOMPARE(haltor.exitCode(), 1);
    QVERIFY(clock.elapsed() >= 2000);
}

// systemctl stop sends SIGTERM: the server ends as after "X", closing its
// port, databases and command socket, instead of being killed mid-way.
void TestServerE2E::serviceStopSignal()
{
    Sim sim;
    QVERIFY(sim.start(m_dir.path(), 4321));
    QProcess server;
    server.setProcessEnvironment(environment());
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(buildPath(QStringLiteral("src/apps/pondra-server")), {QStringLiteral("--headless")});
    QVERIFY(server.waitForStarted());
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

QTEST_GUILESS_MAIN(TestServerE2E)
#include "tst_server_e2e.moc"
