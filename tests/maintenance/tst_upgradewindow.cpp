// The upgrade window of the program's start, the program itself on an
// installation with an old print-form file, and pondra-admin upgrade.
#include "Database.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "MainWindow.h"
#include "Messages.h"
#include "SchemaFile.h"
#include "Texts.h"
#include "Upgrade.h"
#include "UpgradeTools.h"
#include "UpgradeWindow.h"
#include "WorkstationConfig.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <sqlite3.h>

using namespace pondra;

namespace {

// The path starts with PONDRA_BUILD_DIR from the test's own environment. If the variable is unset,
// the path begins at /src/apps/, the program does not start, and admin() returns -1.
QString program(const QString& name)
{
    return qEnvironmentVariable("PONDRA_BUILD_DIR") + QStringLiteral("/src/apps/") + name;
}

QString printFormPath(const QString& dir)
{
    return QDir(dir).filePath(dbFileName(DbRole::PrintForms));
}

// A print-form file from before its level table: slip 1 with one field. With
// refuseWeigher the engine refuses the weigher's caption, so one step fails.
void oldPrintForms(const QString& path, bool refuseWeigher)
{
    // The empty suffix removes the database itself, the other two SQLite's write-ahead log and its
    // shared-memory index. A log left by the installation's file would otherwise lie beside a new
    // database of the same name. A file that is not there makes remove() return false, which does
    // not matter here.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    db::Error e;
    auto database = db::Database::create(path, QString(), &e);
    // A failed check returns from this helper only. The test is marked as failed, but its caller
    // goes on with the next line.
    QVERIFY2(database, qPrintable(e.description));
    QVERIFY(createStepTable(*database, "formulare", {{"Typ", db::FieldType::Text, 10}, {"Nr", db::FieldType::Integer}},
                            false)
                .ok());
    QList<db::TableDef> tables;
    QList<db::QueryDef> queries;
    QVERIFY(db::loadSchemaFile(qEnvironmentVariable("PONDRA_SOURCE_DIR") + "/data/schema/PondraForm.tsv", &tables, &queries)
                .ok());
    // The whole current schema is loaded, but only formularfelder is created from it. The
    // formulare table above is made by hand with just its two key columns, so the upgrade finds
    // columns still to be added there.
    for (const db::TableDef& t : std::as_const(tables)) {
        if (t.name == QLatin1String("formularfelder"))
            QVERIFY(database->createTable(t).ok());
    }
    QVERIFY(database->execute("insert into formulare (Typ, Nr) values ('WS', 1)").ok());
    QVERIFY(database->execute("insert into formularfelder (type, nr, sektion, Sort) values ('WS', 1, 0, 1)").ok());
    // The trigger is set after the inserts and fires only on an update that sets Text to exactly
    // this caption. RAISE(ABORT) undoes that statement and hands 'refused' to the caller as the
    // error text, which the tests look for in the message and in the command's output.
    if (refuseWeigher)
        QCOMPARE(sqlite3_exec(database->sqliteHandle(),
                              "CREATE TRIGGER refuse BEFORE UPDATE OF Text ON formularfelder "
                              "WHEN NEW.Text = 'Wäger' BEGIN SELECT RAISE(ABORT, 'refused'); END",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
}

// Returns -1 when the file cannot be opened or its level cannot be read, so a comparison with 7
// fails instead of passing on a stale value.
int printFormLevel(const QString& dir)
{
    db::Error e;
    auto database = db::Database::open(printFormPath(dir), QString(), &e);
    int level = -1;
    if (!database || readLevel(*database, &level))
        return -1;
    return level;
}

QProcessEnvironment environment(const QString& home)
{
    // Starting from the system environment keeps the library paths and the PONDRA_ variables of
    // the test run. The inserts then replace only what ties a program to this installation, to a
    // display and to the user's own configuration folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PONDRA_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    return env;
}

// pondra-admin's output and exit code.
int admin(const QStringList& args, const QString& home, QString* output)
{
    QProcess process;
    process.setProcessEnvironment(environment(home));
    process.start(program(QStringLiteral("pondra-admin")), args);
    // False after two minutes and also when the program could not be started. The caller's output
    // then keeps the text of the run before.
    if (!process.waitForFinished(120000))
        return -1;
    *output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    // Standard output comes first and standard error after it, not in the order written, so
    // callers look for single lines and not for a sequence.
    return process.exitCode();
}

// An installation with this computer's workstation file, made by pondra-admin.
void initInstallation(const QString& home)
{
    QString output;
    // The computer name is passed explicitly because the workstation file is found by it;
    // adminCommandPrintsEachStep() must give the same name to its upgrade call.
    QCOMPARE(admin({"init", home, "--workstation", "--home", home, "--computer", QSysInfo::machineHostName()}, home,
                   &output),
             0);
}

// A workstation file for an installation in home/data, as the program's
// start reads it; with oldForms the print forms are below their level.
WorkstationConfig startConfig(const QString& home, bool oldForms)
{
    const QString data = QDir(home).filePath(QStringLiteral("data"));
    Installation::Result created;
    // This function returns a value, so the QVERIFY macros with their plain return cannot be used
    // in it; qFatal ends the whole test program instead.
    if (!Installation::createDatabases(data, &created).ok())
        qFatal("no databases in %s", qPrintable(data));
    // This must follow createDatabases(), which has just made a current print-form file at the
    // same path; the old one takes its place.
    if (oldForms)
        oldPrintForms(printFormPath(data), false);
    WorkstationConfig config(QStringLiteral("Pondra"), QStringLiteral("WAAGE1"));
    config.programFolder = home;
    config.system = QDir(data).filePath(dbFileName(DbRole::System));
    config.data = QDir(data).filePath(dbFileName(DbRole::MasterData));
    config.belege = QDir(data).filePath(dbFileName(DbRole::Documents));
    config.form = printFormPath(data);
    config.reportPath = data;
    if (!config.write())
        qFatal("no workstation file in %s", qPrintable(home));
    return config;
}

// Counts the upgrade windows the application shows.
class ShownUpgradeWindows : public QObject
{
public:
    // A filter on the application sees the events of every object in the main thread, so windows
    // that the code under test creates itself are counted too. QObject's destructor takes the
    // filter out again.
    ShownUpgradeWindows() { qApp->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Show events are counted, not distinct windows: one window shown twice would count as
        // two. Returning false below lets each event go on to its receiver.
        if (event->type() == QEvent::Show && qobject_cast<UpgradeWindow*>(watched))
            ++count;
        return false;
    }
};

} // namespace

// Qt Test calls initTestCase() first and then the slots in the order declared, running a slot once
// per row where a _data slot of its name exists. Each test builds its own temporary installation,
// but the two tests with rows also use the shared DatabaseFiles instance and therefore close it at
// their end.
class TstUpgradeWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowRunsTheUpgradeAndCloses();
    void failedStepIsNamedInOneMessage();
    void programUpgradesAtStart();
    void checkAheadSkipsTheRunOnlyWhenNothingIsPending_data();
    void checkAheadSkipsTheRunOnlyWhenNothingIsPending();
    void startShowsTheWindowOnlyWhenSomethingIsPending_data();
    void startShowsTheWindowOnlyWhenSomethingIsPending();
    void adminCommandPrintsEachStep();
};

void TstUpgradeWindow::initTestCase()
{
    // The expected texts are fetched with tx(), so the lookup must be set up before the first test
    // compares anything.
    TextLookup::instance().setUp(1, 0);
}

void TstUpgradeWindow::windowRunsTheUpgradeAndCloses()
{
    QTemporaryDir dir;
    Installation::Result created;
    QVERIFY(Installation::createDatabases(dir.path(), &created).ok());
    oldPrintForms(printFormPath(dir.path()), false);
    // A set of connections of this test's own, not the shared instance, so nothing opened here
    // carries over into another test.
    DatabaseFiles files;
    for (int i = 0; i < DbRoleCount; ++i)
        files.setPath(DbRole(i), QDir(dir.path()).filePath(dbFileName(DbRole(i))));
    MessageRecorder messages;

    UpgradeWindow window(files, dir.path());
    QCOMPARE(window.windowTitle(), tx(1473));
    QCOMPARE(window.labelText(), QStringLiteral("Check Update Level"));
    QVERIFY(window.findChild<QProgressBar*>()->isHidden());
    QVERIFY(!(window.windowFlags() & Qt::WindowCloseButtonHint));
    // Esc while the upgrade runs does not take the window away.
    QTimer::singleShot(0, &window, [&window] { QTest::keyClick(&window, Qt::Key_Escape); });
    // The zero timer can fire only once exec() runs its event loop, so the key arrives while the
    // dialog is up. If Esc closed it, exec() would return Rejected.
    QCOMPARE(window.exec(), int(QDialog::Accepted));

    // The old file counts as level 1 and the program's level is 7, so the steps 1 -> 2 up to 6 ->
    // 7 make six.
    QCOMPARE(window.result().steps.size(), 6);
    QVERIFY(window.result().ok());
    QVERIFY2(messages.messages().isEmpty(), qPrintable(messages.messages().value(0).text));
    QCOMPARE(printFormLevel(dir.path()), 7);
    QVERIFY(!files.isOpen(DbRole::PrintForms)); // closed at the end of the check
}

void TstUpgradeWindow::failedStepIsNamedInOneMessage()
{
    QTemporaryDir dir;
    Installation::Result created;
    QVERIFY(Installation::createDatabases(dir.path(), &created).ok());
    oldPrintForms(printFormPath(dir.path()), true);
    DatabaseFiles files;
    for (int i = 0; i < DbRoleCount; ++i)
        files.setPath(DbRole(i), QDir(dir.path()).filePath(dbFileName(DbRole(i))));
    MessageRecorder messages;

    UpgradeWindow window(files, dir.path());
    window.exec();
    // Checked before first() is called, since first() needs a list that is not empty.
    QCOMPARE(messages.messages().size(), 1);
    const Message& m = messages.messages().first();
    QCOMPARE(m.icon, MsgIcon::Warning);
    QCOMPARE(m.title, tx(1001));
    QVERIFY2(m.text.startsWith(tx(5571).arg("PondraForm.db", "UpdateWS3") + "\n"), qPrintable(m.text));
    QVERIFY(m.text.contains("refused"));
    // The refused step does not stop the run: the later steps still follow and the level reaches
    // 7.
    QCOMPARE(printFormLevel(dir.path()), 7);
}

// The real program: the upgrade window runs during start-up, before the main
// window stands.
void TstUpgradeWindow::programUpgradesAtStart()
{
    QTemporaryDir dir;
    initInstallation(dir.path());
    oldPrintForms(printFormPath(dir.path()), false);
    QProcess pondra;
    pondra.setProcessEnvironment(environment(dir.path()));
    // The option lets the program end by itself; without it the wait below would run into its
    // limit.
    pondra.start(program(QStringLiteral("pondra")), {QStringLiteral("--exit-when-shown")});
    QVERIFY(pondra.waitForFinished(120000));
    QCOMPARE(pondra.exitCode(), 0);
    QCOMPARE(printFormLevel(dir.path()), 7);
    // Without NoDotAndDotDot the entries "." and ".." would be counted as backups as well.
    const QStringList backups = QDir(dir.filePath("Backup")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(backups.size(), 1);
    QVERIFY(QFile::exists(dir.filePath("Backup/" + backups.first() + "/PondraForm.db")));
}

void TstUpgradeWindow::checkAheadSkipsTheRunOnlyWhenNothingIsPending_data()
{
    QTest::addColumn<bool>("oldForms");
    QTest::newRow("up to date") << false;
    QTest::newRow("print forms below their level") << true;
}

// The program checks while its start window waits; the upgrade window then
// does the work it was given while it waits, and runs the upgrade only when
// the check found something to do.
void TstUpgradeWindow::checkAheadSkipsTheRunOnlyWhenNothingIsPending()
{
    QFETCH(bool, oldForms);
    QTemporaryDir home;
    const QString data = home.filePath(QStringLiteral("data"));
    const WorkstationConfig config = startConfig(home.path(), oldForms);
    MessageRecorder messages;
    MainWindow main;
    main.prepare(config); // configuration and databases, as while the start window waits

    bool ranWhileWaiting = false;
    bool windowUp = false;
    // The call returns true when nothing is pending. The lambda is not run here but later, inside
    // exec(), and it holds references to both flags, so they must outlive the window.
    QCOMPARE(UpgradeWindow::checkAhead([&] {
                 ranWhileWaiting = true;
                 const QWidget* up = QApplication::activeModalWidget();
                 windowUp = up && qobject_cast<const UpgradeWindow*>(up) && up->isVisible();
             }),
             !oldForms);
    UpgradeWindow window(DatabaseFiles::instance(), home.path());
    QCOMPARE(window.exec(), int(QDialog::Accepted));
    // With old forms the upgrade takes the place of the waiting work, so the lambda is not called
    // at all and both flags stay false.
    QCOMPARE(ranWhileWaiting, !oldForms);
    QCOMPARE(windowUp, !oldForms);
    QCOMPARE(window.result().steps.size(), oldForms ? 6 : 0);
    QCOMPARE(printFormLevel(data), 7);
    QVERIFY(messages.messages().isEmpty());
    // The shared instance outlives this row; its connections must be closed before the temporary
    // folder goes and the next row opens another installation.
    DatabaseFiles::instance().closeAll();
}

void TstUpgradeWindow::startShowsTheWindowOnlyWhenSomethingIsPending_data()
{
    checkAheadSkipsTheRunOnlyWhenNothingIsPending_data();
}

// The program's start (UpgradeWindow::run after the check ahead): databases
// at their level make and show no window, and the work meant for its wait is
// still done; anything pending shows the window and upgrades.
void TstUpgradeWindow::startShowsTheWindowOnlyWhenSomethingIsPending()
{
    QFETCH(bool, oldForms);
    QTemporaryDir home;
    const WorkstationConfig config = startConfig(home.path(), oldForms);
    MessageRecorder messages;
    MainWindow main;
    main.prepare(config);
    bool ranWhileWaiting = false;
    QCOMPARE(UpgradeWindow::checkAhead([&] { ranWhileWaiting = true; }), !oldForms);

    // Installed after the check ahead, so only windows shown by run() are counted.
    ShownUpgradeWindows shown;
    UpgradeWindow::run(main);
    QCOMPARE(shown.count, oldForms ? 1 : 0);
    QCOMPARE(ranWhileWaiting, !oldForms);
    QCOMPARE(printFormLevel(home.filePath(QStringLiteral("data"))), 7);
    QVERIFY(messages.messages().isEmpty());

    // The next start finds everything at its level and shows nothing either.
    QVERIFY(UpgradeWindow::checkAhead());
    UpgradeWindow::run(main);
    // The counter is not reset between the runs: with old forms it stays at the 1 of the first
    // run, otherwise at 0.
    QCOMPARE(shown.count, oldForms ? 1 : 0);
    DatabaseFiles::instance().closeAll();
}

void TstUpgradeWindow::adminCommandPrintsEachStep()
{
    QTemporaryDir dir;
    initInstallation(dir.path());
    const QStringList args{"upgrade", "--home", dir.path(), "--computer", QSysInfo::machineHostName()};
    QString output;

    oldPrintForms(printFormPath(dir.path()), true);
    // One failed step is enough for exit code 1, although the steps after it run and the level
    // still ends at 7.
    QCOMPARE(admin(args, dir.path(), &output), 1);
    QVERIFY2(output.contains("backup into " + dir.path() + "/Backup/"), qPrintable(output));
    QVERIFY2(output.contains("PondraForm.db UpdateWS 1 -> 2 ok\n"), qPrintable(output));
    QVERIFY2(output.contains("PondraForm.db UpdateWS3 4 -> 5 failed: refused"), qPrintable(output));
    QVERIFY2(output.contains("PondraForm.db UpdateWS5 6 -> 7 ok\n"), qPrintable(output));
    QVERIFY2(output.contains("PondraForm.db: level 7 (program 7)"), qPrintable(output));

    // Nothing left to do: no backup, no step.
    QCOMPARE(admin(args, dir.path(), &output), 0);
    QVERIFY2(!output.contains("backup") && !output.contains("->"), qPrintable(output));
    QVERIFY2(output.contains("PondraSta.db: level 29 (program 29)"), qPrintable(output));

    // admin() replaces the output on each finished run, so the check below sees this call's text
    // only.
    QCOMPARE(admin({"upgrade", "--home", dir.path(), "--computer", "no-such-computer"}, dir.path(), &output), 1);
    QVERIFY2(output.contains("no complete workstation file"), qPrintable(output));
}

// Creates the QApplication that the widgets and the event filter need. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TstUpgradeWindow)
#include "tst_upgradewindow.moc"
