// Starting pondra: the start window, and one program per workstation.
#include "DatabaseFiles.h"
#include "Installation.h"
#include "Messages.h"
#include "StartUp.h"
#include "StartWindow.h"
#include "MainWindow.h"
#include "Texts.h"
#include "WorkstationConfig.h"
#include "WorkstationFixture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

using namespace pondra;

namespace {

// Takes the build folder from the environment. When PONDRA_BUILD_DIR is unset the path starts at
// /src/apps/, and the first wait for the process fails.
QString program(const QString& name)
{
    return qEnvironmentVariable("PONDRA_BUILD_DIR") + QStringLiteral("/src/apps/") + name;
}

} // namespace

// Checks at two levels that one workstation runs one program at a time: with StartWindow and
// InstanceLock objects inside this process, and with real pondra processes. The process tests
// share a pattern: a temporary home, a first program that takes the lock, then further programs
// started on the same home. The timer scale set in initTestCase() acts on this process alone, so
// the started programs run at their normal speed and need long timeouts.
class TstStartUp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void secondProgramOnTheSameWorkstationEnds();
    void startWindowLoadsTheMainWindow();
    void mainWindowWorkIsDoneWhileTheStartWindowWaits();
    void lockHeldOnlyWhileTheHolderRuns();
    void lockWaitsForTheHolderToEnd();
    void restartArguments_data();
    void restartArguments();
    void restartedProgramWaitsForTheEndingOne();

private:
    QProcessEnvironment environment(const QString& home) const;
    // A failed check in here returns from this function alone, so callers test currentTestFailed()
    // before they go on. The caller owns first and has to end it.
    void startFirstProgram(const QString& home, QProcess& first);
};

void TstStartUp::initTestCase()
{
    // Has to come before any window is created, so that settings looked up in this process do not
    // come from the user's own configuration folder.
    qputenv("XDG_CONFIG_HOME", QDir::tempPath().toUtf8() + "/pondra-tst-startup-config");
    // Shortens the start window's second to about 10 ms.
    setStartupTimerScale(0.01);
}

QProcessEnvironment TstStartUp::environment(const QString& home) const
{
    // Starts from the inherited variables; insert() replaces those that are already set.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PONDRA_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Lies inside the temporary home, so no settings carry over from one test to the next.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8")); // the message's language
    return env;
}

// A new installation in home with a pondra running on it that holds its
// workstation's lock.
void TstStartUp::startFirstProgram(const QString& home, QProcess& first)
{
    QProcess admin;
    // The computer name given here must be the one used for the lock path below, or the wait would
    // look for a file in another workstation's folder.
    admin.start(program(QStringLiteral("pondra-admin")),
                {QStringLiteral("init"), home, QStringLiteral("--workstation"), QStringLiteral("--home"), home,
                 QStringLiteral("--computer"), QSysInfo::machineHostName()});
    // Also returns false if the program could not be started, so a wrong build folder shows up
    // here.
    QVERIFY(admin.waitForFinished(60000));
    QCOMPARE(admin.exitCode(), 0);
    first.setProcessEnvironment(environment(home));
    first.start(program(QStringLiteral("pondra")), {QStringLiteral("--print-messages")});
    QVERIFY(first.waitForStarted());
    WorkstationConfig where(QStringLiteral("Pondra"), QSysInfo::machineHostName());
    where.programFolder = home;
    // The temporary object is asked for its path and never acquires the lock, so it cannot get in
    // the way of the first program.
    const QString lock = InstanceLock(where.workstationFolder()).path();
    // A started process does not hold the lock yet. Without this wait a second program could get
    // there first and the tests would see the roles reversed.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lock), 20000);
}

void TstStartUp::secondProgramOnTheSameWorkstationEnds()
{
    QTemporaryDir home;
    // Declared after home and so destroyed before it: if a check fails, the process is killed
    // before its folder is removed.
    QProcess first;
    startFirstProgram(home.path(), first);
    if (QTest::currentTestFailed())
        return;

    QProcess second;
    second.setProcessEnvironment(environment(home.path()));
    second.start(program(QStringLiteral("pondra")), {QStringLiteral("--exit-when-shown")});
    QVERIFY(second.waitForFinished(30000));
    const QString err = QString::fromUtf8(second.readAllStandardError());
    // Title, program name and text 1102 follow each other with no blank between name and text,
    // just as startWindowLoadsTheMainWindow() expects "Pondra" + tx(1102).
    QVERIFY2(err.contains(QStringLiteral("Hinweis: PondraDiese Anwendung ist bereits gestartet!")), qPrintable(err));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);

    // The first program is untouched.
    QCOMPARE(first.state(), QProcess::Running);
    // kill() leaves the program no chance to clean up, so the third start also covers a holder
    // that ended without releasing its lock itself.
    first.kill();
    QVERIFY(first.waitForFinished(10000));

    // Once the holder is gone, the next program starts normally.
    QProcess third;
    third.setProcessEnvironment(environment(home.path()));
    third.start(program(QStringLiteral("pondra")), {QStringLiteral("--exit-when-shown")});
    QVERIFY(third.waitForFinished(30000));
    const QString thirdErr = QString::fromUtf8(third.readAllStandardError());
    QVERIFY2(!thirdErr.contains(QStringLiteral("bereits gestartet")), qPrintable(thirdErr));
    QCOMPARE(third.exitCode(), 0);
}

void TstStartUp::startWindowLoadsTheMainWindow()
{
    QTemporaryDir home;
    WorkstationConfig where(QStringLiteral("Pondra"), QStringLiteral("WAAGE1"));
    where.programFolder = home.path();
    MessageRecorder messages;
    StartWindow start(where);
    QCOMPARE(start.findChild<QLabel*>(QStringLiteral("versionLabel"))->text(),
             QStringLiteral("Version ") + versionText());
    // The spy is connected before show() so that no signal is missed; wait() then runs the event
    // loop the start window depends on.
    QSignalSpy started(&start, &StartWindow::mainWindowStarted);
    start.show();
    QVERIFY(started.wait(5000));
    QVERIFY(!start.isVisible());
    QVERIFY(start.mainWindow()->isVisible());
    QVERIFY(start.mainWindow()->settingsDialog()); // no workstation file: first run
    QVERIFY(messages.messages().isEmpty());

    // A second start window on the same workstation in this process is refused.
    StartWindow again(where);
    // The first start window is still in scope and keeps the lock, which is why this one is
    // refused.
    QSignalSpy refused(&again, &StartWindow::alreadyRunning);
    again.show();
    QVERIFY(refused.wait(5000));
    QCOMPARE(messages.messages().size(), 1);
    QCOMPARE(messages.messages().first().icon, MsgIcon::Warning);
    QCOMPARE(messages.messages().first().text, QStringLiteral("Pondra") + tx(1102));
    QVERIFY(!again.mainWindow());
}

void TstStartUp::mainWindowWorkIsDoneWhileTheStartWindowWaits()
{
    test::Workstation ws;
    QVERIFY(ws.install());
    // Closes what earlier tests may have left open; otherwise isOpen() below would not prove that
    // the start window opened the database.
    DatabaseFiles::instance().closeAll();
    setStartupTimerScale(1); // the start window's real second
    MessageRecorder messages;
    StartWindow start(ws.config);
    QSignalSpy started(&start, &StartWindow::mainWindowStarted);
    start.show();
    // Long enough for the loading, yet well inside the second for which the start window stays
    // visible.
    QTest::qWait(300);
    // Still the start window, but configuration and databases are ready.
    QVERIFY(start.isVisible());
    QVERIFY(started.isEmpty());
    QVERIFY(start.mainWindow());
    QVERIFY(!start.mainWindow()->isVisible());
    QVERIFY(DatabaseFiles::instance().isOpen(DbRole::MasterData));
    QVERIFY(started.wait(5000));
    // The scale applies to the whole process, so it goes back to the short value for the tests
    // that follow.
    setStartupTimerScale(0.01);
    QVERIFY(start.mainWindow()->isVisible());
    QVERIFY(messages.messages().isEmpty());
    start.mainWindow()->hide();
    DatabaseFiles::instance().closeAll();
}

void TstStartUp::lockHeldOnlyWhileTheHolderRuns()
{
    QTemporaryDir home;
    {
        InstanceLock a(home.path());
        QVERIFY(a.acquire());
        InstanceLock b(home.path());
        // Two objects in one process count as two holders. The lock goes with a at the closing
        // brace, and c then gets it.
        QVERIFY(!b.acquire());
    }
    InstanceLock c(home.path());
    QVERIFY(c.acquire());
    // A folder that cannot be made does not stop the program.
    QFile blocker(home.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // "file" is a regular file, so no folder can be created below it; acquire() still reports
    // success.
    InstanceLock d(home.filePath(QStringLiteral("file/WS/X")));
    QVERIFY(d.acquire());
}

void TstStartUp::lockWaitsForTheHolderToEnd()
{
    QTemporaryDir home;
    // Kept in a pointer so that the other thread can end the holder at a chosen moment.
    auto holder = std::make_unique<InstanceLock>(home.path());
    QVERIFY(holder->acquire());

    // The holder keeps the lock: refused once the wait is over.
    InstanceLock refused(home.path());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!refused.acquire(300));
    // Leaves 50 ms of tolerance below the 300 ms asked for.
    QVERIFY(clock.elapsed() >= 250);

    // The holder ends during the wait: the waiting lock gets it. The wait
    // blocks this thread, so the holder ends on another.
    QThread* ender = QThread::create([&holder] {
        QThread::msleep(200);
        holder.reset();
    });
    ender->start();
    InstanceLock waiting(home.path());
    // The result is stored and checked after the thread has ended: a failing QVERIFY here would
    // return while the thread still refers to holder.
    const bool acquired = waiting.acquire(10000);
    ender->wait();
    delete ender;
    QVERIFY(acquired);
    QVERIFY(!InstanceLock(home.path()).acquire());
}

void TstStartUp::restartArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("none") << QStringList() << QStringList{"--restarted"};
    QTest::newRow("kept") << QStringList{"--print-messages", "x"}
                          << QStringList{"--print-messages", "x", "--restarted"};
    // Both existing flags are dropped and one is appended: three arguments become two, with the
    // flag last.
    QTest::newRow("restarted once") << QStringList{"--restarted", "--print-messages", "--restarted"}
                                    << QStringList{"--print-messages", "--restarted"};
}

void TstStartUp::restartArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    // The qualification is needed because this test function hides the free function of the same
    // name.
    QCOMPARE(pondra::restartArguments(arguments), expected);
    QVERIFY(isRestart(expected));
    QVERIFY(!isRestart(QStringList{"--restarted-not"}));
}

// The program started again by a save still finds the old one running for a
// moment; it waits instead of refusing.
void TstStartUp::restartedProgramWaitsForTheEndingOne()
{
    QTemporaryDir home;
    QProcess first;
    startFirstProgram(home.path(), first);
    if (QTest::currentTestFailed())
        return;

    QProcess restarted;
    restarted.setProcessEnvironment(environment(home.path()));
    // Without --restarted this start would be refused like the second program in
    // secondProgramOnTheSameWorkstationEnds().
    restarted.start(program(QStringLiteral("pondra")),
                    {QStringLiteral("--exit-when-shown"), QStringLiteral("--restarted")});
    QVERIFY(restarted.waitForStarted());
    // Well past the start window's second: the check has begun and waits.
    QTest::qWait(2500);
    // Still running means neither refused nor shown, since --exit-when-shown would have ended it
    // in the second case.
    QCOMPARE(restarted.state(), QProcess::Running);
    first.kill();
    QVERIFY(first.waitForFinished(10000));

    QVERIFY(restarted.waitForFinished(30000));
    const QString err = QString::fromUtf8(restarted.readAllStandardError());
    QVERIFY2(!err.contains(QStringLiteral("bereits gestartet")), qPrintable(err));
    QCOMPARE(restarted.exitStatus(), QProcess::NormalExit);
    QCOMPARE(restarted.exitCode(), 0);
}

QTEST_MAIN(TstStartUp)
#include "tst_startup.moc"
