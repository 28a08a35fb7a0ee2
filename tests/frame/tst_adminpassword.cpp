// The real pondra-admin and pondra-server with a database password where it
// must not be: in the server address of init --server and copy --to (refused
// with exit 2, the workstation file left as it was), in the driver's
// connection error, in a workstation file's stored address (refused, the
// databases not opened); the password never in their output. The workstation
// file they write is not readable by other users.
#include "ClosedPort.h"
#include "IniFile.h"
#include "WorkstationConfig.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>


using namespace pondra;
using pondra::test::closedPort;
using pondra::test::ownerOnly;

namespace {

const QByteArray Secret = "Sekr3tPw";

QString program(const QString& name)
{
    return qEnvironmentVariable("PONDRA_BUILD_DIR") + QStringLiteral("/src/apps/") + name;
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QByteArray both() const { return out + err; }
};

} // namespace

class TestAdminPassword : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void addressWithPasswordIsRefused_data();
    void addressWithPasswordIsRefused();
    void connectionErrorShowsNoPassword_data();
    void connectionErrorShowsNoPassword();
    void storedAddressWithPasswordIsRefused();
    void workstationFileStaysPrivate();

private:
    Run run(const QString& name, const QStringList& arguments, const QByteArray& password = QByteArray());
    Run admin(const QStringList& arguments, const QByteArray& password = QByteArray())
    {
        return run(QStringLiteral("pondra-admin"), arguments, password);
    }
    QStringList where() const { return {"--home", m_home, "--computer", "WS1"}; }
    QString workstationFile(const QString& computer) const
    {
        return QStringLiteral("%1/WS/%2/Pondra.ini").arg(m_home, computer);
    }

    QTemporaryDir m_dir;
    QString m_home;
    quint16 m_port = 1;
};

Run TestAdminPassword::run(const QString& name, const QStringList& arguments, const QByteArray& password)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("PONDRA_DB_PASSWORD"));
    env.insert(QStringLiteral("PONDRA_HOME"), m_home);
    if (!password.isEmpty())
        env.insert(QStringLiteral("PONDRA_DB_PASSWORD"), QString::fromUtf8(password));
    p.setProcessEnvironment(env);
    p.start(program(name), arguments);
    Run r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

void TestAdminPassword::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_home = m_dir.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(m_home));
    m_port = closedPort();
    const Run r =
        admin(QStringList{"init", m_dir.filePath(QStringLiteral("data")), "--workstation"} + where());
    QVERIFY2(r.exitCode == 0, r.both().constData());
    QVERIFY(QFile::exists(workstationFile(QStringLiteral("WS1"))));
}

void TestAdminPassword::addressWithPasswordIsRefused_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("uri");
    const QString server = QStringLiteral("postgresql://pondra@127.0.0.1:%1/pondra").arg(m_port);
    const QString secret = QString::fromUtf8(Secret);
    const QList<std::pair<const char*, QString>> uris = {
        {"user info", QStringLiteral("postgresql://pondra:%1@127.0.0.1:%2/pondra").arg(secret).arg(m_port)},
        {"only parameter", server + "?password=" + secret},
        {"last parameter", server + "?sslmode=disable&password=" + secret},
        {"encoded key", server + "?pass%77ord=" + secret},
        {"capitals", server + "?PASSWORD=" + secret},
        {"keyword/value", "host=127.0.0.1 dbname=pondra password=" + secret},
    };
    for (const char* command : {"init", "copy"}) {
        for (const auto& [name, uri] : uris)
            QTest::addRow("%s, %s", command, name) << QString::fromLatin1(command) << uri;
    }
}

// Refused before anything is done: no connection (the port is closed, so an
// attempt would say so), nothing written, the password nowhere in the output.
void TestAdminPassword::addressWithPasswordIsRefused()
{
    QFETCH(QString, command);
    QFETCH(QString, uri);
    const QString file = workstationFile(QStringLiteral("WS1"));
    const QByteArray before = contents(file);
    const Run r = command == QLatin1String("init")
                      ? admin(QStringList{"init", "--server", uri, "--workstation"} + where())
                      : admin(QStringList{"copy", "--to", uri} + where());
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(!r.out.contains(Secret) && !r.err.contains(Secret), r.both().constData());
    QVERIFY2(r.err.contains("PONDRA_DB_PASSWORD"), r.err.constData());
    QVERIFY2(!r.both().contains("127.0.0.1\", port"), r.both().constData()); // never tried to connect
    QCOMPARE(contents(file), before);
    QCOMPARE(QFile::permissions(file), ownerOnly());
}

void TestAdminPassword::connectionErrorShowsNoPassword_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("init") << "init";
    QTest::newRow("copy") << "copy";
}

// The password given the proper way reaches the driver, which cannot connect:
// its error is shown, the password is not.
void TestAdminPassword::connectionErrorShowsNoPassword()
{
    QFETCH(QString, command);
    const QString uri = QStringLiteral("postgresql://pondra@127.0.0.1:%1/pondra?sslmode=disable").arg(m_port);
    const Run r = command == QLatin1String("init")
                      ? admin(QStringList{"init", "--server", uri} + where(), Secret)
                      : admin(QStringList{"copy", "--to", uri} + where(), Secret);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("127.0.0.1"), r.both().constData());
    QVERIFY2(!r.both().contains(Secret), r.both().constData());
}

// A workstation file whose [Database] Server holds a password: pondra-admin
// copy and upgrade and pondra-server refuse it and say how to give the password instead.
void TestAdminPassword::storedAddressWithPasswordIsRefused()
{
    const QString host = QSysInfo::machineHostName();
    WorkstationConfig config(QStringLiteral("Pondra"), host);
    config.programFolder = m_home;
    QVERIFY(config.write());
    const QString stored = QStringLiteral("postgresql://pondra@127.0.0.1:%1/pondra?password=%2")
                               .arg(m_port)
                               .arg(QString::fromUtf8(Secret));
    QVERIFY(
        IniFile(config.filePath()).setValue(QStringLiteral("Database"), QStringLiteral("Server"), stored));

    const Run copy =
        admin({"copy", "--to", QStringLiteral("postgresql://pondra@127.0.0.1:%1/other").arg(m_port), "--home",
               m_home, "--computer", host});
    QCOMPARE(copy.exitCode, 1);
    QVERIFY2(copy.err.contains(config.filePath().toUtf8()) && copy.err.contains("PONDRA_DB_PASSWORD"),
             copy.err.constData());
    QVERIFY2(!copy.both().contains(Secret), copy.both().constData());

    const Run upgrade = admin({"upgrade", "--home", m_home, "--computer", host});
    QVERIFY2(upgrade.exitCode != 0, upgrade.both().constData());
    QVERIFY2(upgrade.err.contains("PONDRA_DB_PASSWORD"), upgrade.both().constData());
    QVERIFY2(!upgrade.both().contains(Secret), upgrade.both().constData());

    const Run server = run(QStringLiteral("pondra-server"), {"--headless"});
    QVERIFY2(server.exitCode != 0, server.both().constData());
    QVERIFY2(server.both().contains("PONDRA_DB_PASSWORD"), server.both().constData());
    QVERIFY2(!server.both().contains(Secret), server.both().constData());
    QVERIFY2(!server.both().contains("127.0.0.1\", port"),
             server.both().constData()); // never tried to connect
}

// 0600 after init, and again after init rewrites a file an older version left 0644.
void TestAdminPassword::workstationFileStaysPrivate()
{
    const QString file = workstationFile(QStringLiteral("WS1"));
    QCOMPARE(QFile::permissions(file), ownerOnly());
    QVERIFY(QFile::setPermissions(file, ownerOnly() | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const Run r =
        admin(QStringList{"init", m_dir.filePath(QStringLiteral("data")), "--workstation"} + where());
    QVERIFY2(r.exitCode == 0, r.both().constData());
    QCOMPARE(QFile::permissions(file), ownerOnly());
}

QTEST_GUILESS_MAIN(TestAdminPassword)
#include "tst_adminpassword.moc"
