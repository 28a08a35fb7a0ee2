// The shipped office program weighs from the terminal: the real pondra
// executable on a demo installation made by pondra-admin, configured only
// through its Pondra.ini, under the C locale, driven through its own windows
// by a script (--script); the scale terminal is the simulator on a
// pseudo-terminal, directly (WTerminal 1) or through a pondra-server that
// pondra starts itself (WTerminal 2). The slip of the weighing is then printed
// into a PDF by pondra-admin. In the _pg run the demo installation is first
// moved onto the test server by pondra-admin copy, and everything after that
// works on the server.
#include "Database.h"
#include "DatabaseFiles.h"
#include "IniFile.h"
#include "ServerProcess.h"
#include "TestDatabase.h"
#include "WeighingInstallation.h"
#include "WorkstationConfig.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace pondra;

namespace {

QString program(const QString& name)
{
    return qEnvironmentVariable("PONDRA_BUILD_DIR") + QStringLiteral("/") + name;
}

// Reads a process's output line by line until a line holds the mark.
bool waitForLine(QProcess& process, const QByteArray& mark, int timeoutMs, QByteArray* seen)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine();
            seen->append(line);
            if (line.contains(mark))
                return true;
        }
        if (process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(200);
    }
    return false;
}

qint64 number(db::Database& database, const QString& sql)
{
    auto rs = database.openRecordset(sql, db::RecordsetType::Snapshot);
    return rs && !rs->eof() ? rs->value(0).toLongLong() : -1;
}

} // namespace

class TestOfficeE2e : public QObject
{
    Q_OBJECT

private slots:
    void weighsFromTheTerminal_data();
    void weighsFromTheTerminal();
};

void TestOfficeE2e::weighsFromTheTerminal_data()
{
    QTest::addColumn<int>("wTerminal");
    QTest::addColumn<int>("dialect");
    QTest::newRow("terminal on this workstation, dialect 1") << 1 << 1;
    QTest::newRow("terminal on this workstation, dialect 2") << 1 << 2;
    QTest::newRow("through pondra-server, dialect 1") << 2 << 1;
}

void TestOfficeE2e::weighsFromTheTerminal()
{
    QFETCH(int, wTerminal);
    QFETCH(int, dialect);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString home = dir.path();
    const QProcessEnvironment env = test::officeEnvironment(home);

    QProcess admin;
    admin.setProcessEnvironment(env);
    admin.setProcessChannelMode(QProcess::MergedChannels);
    admin.start(program("src/apps/pondra-admin"), {"init", home, "--workstation", "--home", home, "--demo"});
    QVERIFY(admin.waitForFinished(60000));
    QVERIFY2(admin.exitCode() == 0, admin.readAll().constData());

    QString server;
    if (test::testOnServer()) {
        QString why;
        server = test::freshTestServerDatabase(&why);
        QVERIFY2(!server.isEmpty(), qPrintable(why));
        QProcess copy;
        copy.setProcessEnvironment(env);
        copy.setProcessChannelMode(QProcess::MergedChannels);
        copy.start(program("src/apps/pondra-admin"), {"copy", "--to", server, "--home", home});
        QVERIFY(copy.waitForFinished(120000));
        const QByteArray said = copy.readAll();
        QVERIFY2(copy.exitCode() == 0, said.constData());
        QVERIFY2(said.contains("PondraBel.db"), said.constData());
    }

    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(program("tools/scale-sim/scale-sim"), {"--dialect", QString::number(dialect), "--weight", "30000",
                                                     "--state", QDir(home).filePath("scale.state")});
    QVERIFY(sim.waitForStarted(5000));
    QVERIFY(sim.waitForReadyRead(5000));
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QVERIFY2(device.startsWith("/dev/"), qPrintable(device));
    auto stopSim = qScopeGuard([&sim] {
        sim.kill();
        sim.waitForFinished(3000);
    });

    // Only the workstation file says where the scale is.
    qputenv("PONDRA_HOME", home.toLocal8Bit());
    const WorkstationConfig where;
    QVERIFY(IniFile(where.filePath())
                .setValues({{"General", "WTerminal", QString::number(wTerminal)},
                            {"General", "COMPort", "1"},
                            {"General", "ComPortSetting", "1"},
                            {"General", "TerminalType", QString::number(dialect)},
                            {"General", "TIntervall", "2"},
                            {"SerialPorts", "COM1", device}}));

    DatabaseFiles& files = DatabaseFiles::instance();
    if (server.isEmpty())
        test::useInstallation(files, home);
    else
        test::useServerInstallation(files, server);
    db::Database* documents = files.connection(DbRole::Documents);
    db::Database* system = files.connection(DbRole::System);
    QVERIFY(documents && system);
    const qint64 open = number(*documents, "select count(*) from WIE where gewicht=0 and storniert=0");
    const qint64 expected = number(*documents, "select max(Nr) from WIE") + 1;
    QVERIFY(open > 0 && expected > 8000001);

    const QString screenshot = QDir(home).filePath("weighing.png");
    QFile script(QDir(home).filePath("weigh.script"));
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Text));
    // The demo workstation opens the navigator at start (AutoLoad 1); the
    // operator goes to the weighing window from there.
    script.write(QStringLiteral("timeout 30000\n"
                                "click waage\n"
                                "text liveWeight 30000\n"
                                "enabled weigh\n"
                                "echo live-weight-seen\n"
                                "click weigh\n"
                                "rows yardList %1\n"
                                "echo first-weighing-saved\n"
                                "dclick yardList %2\n"
                                "text number %3\n"
                                "text weight1 30000\n"
                                "text liveWeight 12000\n"
                                "click weigh\n"
                                "text weight2 12000\n"
                                "rows yardList %2\n"
                                "screenshot %4\n"
                                "quit\n")
                     .arg(open + 1)
                     .arg(open)
                     .arg(expected)
                     .arg(screenshot)
                     .toUtf8());
    script.close();

    // pondra starts a server with WTerminal 2; it goes with the test, whatever happens.
    auto stopServer = qScopeGuard([&env] {
        QProcess haltor;
        haltor.setProcessEnvironment(env);
        haltor.start(program("src/apps/haltor"), {});
        haltor.waitForFinished(15000);
    });
    QProcess office;
    office.setProcessEnvironment(env);
    office.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer sinceStart;
    sinceStart.start();
    office.start(program("src/apps/pondra"), {"--script", script.fileName()});
    QVERIFY(office.waitForStarted(5000));
    auto stopOffice = qScopeGuard([&office] {
        if (office.state() != QProcess::NotRunning) {
            office.kill();
            office.waitForFinished(3000);
        }
    });

    // The live weight reaches the display table within seconds of the start.
    QString shown;
    const bool published = QTest::qWaitFor(
        [&] {
            auto rs = system->openRecordset("select * from ANZEIGE where Nr = 1", db::RecordsetType::Snapshot);
            shown = rs && !rs->eof() ? rs->value(1).toString() : QString();
            return shown == QLatin1String("30000");
        },
        20000);
    QVERIFY2(published, qPrintable(QStringLiteral("ANZEIGE row 1 shows '%1'").arg(shown)));
    QVERIFY2(sinceStart.elapsed() < 15000, qPrintable(QString::number(sinceStart.elapsed())));

    QByteArray out;
    const bool firstSaved = waitForLine(office, "first-weighing-saved", 60000, &out);
    QVERIFY2(firstSaved, (out + office.readAllStandardError()).constData());
    // The empty truck comes back.
    sim.write("w 12000\n");
    QVERIFY(sim.waitForBytesWritten(5000));
    QVERIFY(office.waitForFinished(90000));
    out += office.readAllStandardOutput();
    const QByteArray errors = office.readAllStandardError();
    QVERIFY2(office.exitCode() == 0, (out + errors).constData());
    QVERIFY2(out.contains("ok: quit"), out.constData());
    QVERIFY(QFile::exists(screenshot));
    // pondra entered itself in the list of users of the master data, on a
    // server in the installation folder (here the same place as beside the file).
    QVERIFY(QFile::exists(QDir(home).filePath("PondraSta.ldb")));

    auto rs = documents->openRecordset(QStringLiteral("select * from WIE where Nr = %1").arg(expected),
                                       db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    test::verifyTerminalWeighing(*rs);
    rs.reset();

    // The weighing's slip from the same databases, by pondra-admin.
    const QString pdf = QDir(home).filePath("slip.pdf");
    QProcess slip;
    slip.setProcessEnvironment(env);
    slip.setProcessChannelMode(QProcess::MergedChannels);
    slip.start(program("src/apps/pondra-admin"), {"slip", QString::number(expected), "--pdf", pdf, "--home", home});
    QVERIFY(slip.waitForFinished(60000));
    QVERIFY2(slip.exitCode() == 0, slip.readAll().constData());
    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    QVERIFY(text.waitForFinished(30000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(printed.contains(QString::number(expected)), qPrintable(printed));

    if (wTerminal == 2) {
        // pondra started the server; haltor stops it.
        stopServer.dismiss();
        QProcess haltor;
        haltor.setProcessEnvironment(env);
        haltor.start(program("src/apps/haltor"), {});
        QVERIFY(haltor.waitForFinished(15000));
        QCOMPARE(haltor.exitCode(), 0); // a server took the stop command
    }
    files.closeAll();
}

QTEST_GUILESS_MAIN(TestOfficeE2e)
#include "tst_office_e2e.moc"
