// A new installation: database files from schema and seed rows, the
// workstation file, and pondra reaching its main window on it.
#include "FileHash.h"
#include "DatabaseFiles.h"
#include "FormTranslator.h"
#include "Installation.h"
#include "MainWindow.h"
#include "Messages.h"
#include "Session.h"
#include "Texts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace pondra;
using pondra::test::fileHash;

namespace {

// Builds the path of a built program from the environment: with PONDRA_BUILD_DIR=/b, "pondra"
// becomes /b/src/apps/pondra. If the variable is unset the path starts at /src/apps/, so the tests
// that launch a program depend on it.
QString program(const QString& name)
{
    return qEnvironmentVariable("PONDRA_BUILD_DIR") + QStringLiteral("/src/apps/") + name;
}

// Gives the field names in the order of the table definition, so an index into the list is the
// column's position. A table that can't be read gives an empty list, hence callers check the size
// before indexing.
QStringList columnNames(db::Database& database, const QString& table)
{
    db::TableDef def;
    // The returned error tests true on failure, the reverse of ok().
    if (database.tableDef(table, &def))
        return {};
    QStringList names;
    for (const db::FieldDef& f : def.fields)
        names.append(f.name);
    return names;
}

// Collects the first column of each row as text. A query that yields no recordset gives the same
// empty list as one without rows, so callers compare with values they expect to be there.
QStringList columnValues(db::Database& database, const QString& sql)
{
    QStringList out;
    auto rs = database.openRecordset(sql, db::RecordsetType::Snapshot);
    for (; rs && !rs->eof(); rs->moveNext())
        out.append(rs->value(0).toString());
    return out;
}

} // namespace

// initTestCase creates one installation in m_dir, and the slots up to
// resourceDatabaseHoldsTheTexts read it through open(). The two slots that launch the built
// programs use folders of their own, so they can't disturb it. mainWindowPanels returns to the
// shared databases, in this process, with a separate home for its workstation file.
class TstInstallation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyFileIsCreated();
    void weighingColumnsStandInTheirPlaces();
    // Qt Test calls this to fill the rows for structureLevels and doesn't run it as a test.
    void structureLevels_data();
    void structureLevels();
    void seedRows();
    void resourceDatabaseHoldsTheTexts();
    void adminInitTwiceChangesNothing();
    void pondraReachesItsMainWindow();
    void mainWindowPanels();

private:
    QTemporaryDir m_dir;
    // Filled once by initTestCase, then read by everyFileIsCreated to tell new files from those
    // found in place.
    Installation::Result m_result;
    std::unique_ptr<db::Database> open(DbRole role);
};

// Opens the installed file of one role and hands it to the caller. On failure the result is null
// and the reason goes to the test log, so each caller verifies the pointer before using it.
std::unique_ptr<db::Database> TstInstallation::open(DbRole role)
{
    db::Error err;
    auto database = db::Database::open(m_dir.filePath(dbFileName(role)), {}, &err);
    if (!database)
        qWarning() << err.number << err.description;
    return database;
}

// Runs before the other slots; if a check fails here, Qt Test skips them, as they would have no
// databases to read.
void TstInstallation::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const db::Error err = Installation::createDatabases(m_dir.path(), &m_result);
    QVERIFY2(err.ok(), qPrintable(err.description));
}

void TstInstallation::everyFileIsCreated()
{
    // The folder was empty, so each role must be reported as created and none as kept.
    QCOMPARE(m_result.created.size(), DbRoleCount);
    QVERIFY(m_result.kept.isEmpty());
    // The cast relies on the roles being numbered from 0 to DbRoleCount - 1 without gaps.
    for (int i = 0; i < DbRoleCount; ++i)
        QVERIFY(QFile::exists(m_dir.filePath(dbFileName(DbRole(i)))));
    // The trailing star also catches names that go on after ".partial".
    QVERIFY(QDir(m_dir.path()).entryList({QStringLiteral("*.partial*")}).isEmpty());
}

// Pins columns of WIE to zero-based positions, so a column inserted before them fails the test
// even when all names are still present. Positions not listed, such as 3 to 7, are left open. Case
// is ignored when names are compared.
void TstInstallation::weighingColumnsStandInTheirPlaces()
{
    auto docs = open(DbRole::Documents);
    QVERIFY(docs);
    const QStringList cols = columnNames(*docs, QStringLiteral("WIE"));
    const QList<std::pair<int, QString>> fixed = {
        {0, "Nr"},        {1, "KunNr"},     {2, "Name1"},     {8, "KENNZEICHEN"}, {10, "sorteid"},
        {11, "Sorte"},    {14, "bnr"},      {15, "baustelle"}, {18, "Gewicht"},    {19, "w1datum"},
        {20, "w1zeit"},   {21, "w1wert"},   {22, "w1alibi"},  {23, "w1hand"},     {24, "w2datum"},
        {25, "w2zeit"},   {26, "w2wert"},   {27, "w2alibi"},  {28, "w2hand"},     {29, "wart"},
        {32, "storniert"}, {33, "absnr"},   {34, "absbez"},   {35, "RekNr"},      {36, "ChangeDate"},
        {37, "ChangeTime"}, {38, "ChangeUser"}};
    // 38 is the highest position listed, so at least 39 columns are needed before cols[pos] may be
    // read. The empty list of a failed columnNames stops here too.
    QVERIFY(cols.size() > 38);
    for (const auto& [pos, name] : fixed)
        QVERIFY2(cols[pos].compare(name, Qt::CaseInsensitive) == 0,
                 qPrintable(QStringLiteral("%1: %2 instead of %3").arg(pos).arg(cols[pos], name)));
}

void TstInstallation::structureLevels_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("level");
    // These numbers are compared for equality, so a schema that moves to a new level needs its
    // number changed here as well.
    QTest::newRow("master data") << int(DbRole::MasterData) << 29;
    QTest::newRow("documents") << int(DbRole::Documents) << 33;
    QTest::newRow("print forms") << int(DbRole::PrintForms) << 7;
}

void TstInstallation::structureLevels()
{
    QFETCH(int, role);
    QFETCH(int, level);
    auto database = open(DbRole(role));
    QVERIFY(database);
    // Comparing with a list of one element checks the level and also that XUP holds exactly one
    // row.
    QCOMPARE(columnValues(*database, QStringLiteral("select Version from XUP")), QStringList{QString::number(level)});
    db::TableDef xup;
    QVERIFY(database->tableDef(QStringLiteral("XUP"), &xup).ok());
    // Only the top bit may be set. The cast keeps the comparison unsigned, since that bit makes a
    // signed 32-bit number negative.
    QCOMPARE(quint32(xup.attributes), 0x80000000u);
}

// Uses two kinds of check: whole lists are compared where the number of rows matters, while port
// settings, countries and standard texts only have to contain the listed values and may hold more.
void TstInstallation::seedRows()
{
    auto master = open(DbRole::MasterData);
    auto system = open(DbRole::System);
    QVERIFY(master && system);
    QCOMPARE(columnValues(*master, QStringLiteral("select count(*) from man")), QStringList{"1"});
    const QStringList ports = columnValues(*system, QStringLiteral("select Text from PortSettings"));
    for (const char* line : {"9600,n,8,1", "9600,e,7,1", "4800,n,8,1", "2400,e,7,1", "19200,n,8,1"})
        QVERIFY2(ports.contains(QLatin1String(line)), line);
    QCOMPARE(columnValues(*system, QStringLiteral("select Nr from ANZEIGE order by +Nr")),
             (QStringList{"1", "2", "3"}));
    const QStringList countries = columnValues(*master, QStringLiteral("select Nr from LAND"));
    for (const char* code : {"D", "NL", "B", "A", "CH", "F", "L", "PL", "CZ", "DK"})
        QVERIFY2(countries.contains(QLatin1String(code)), code);
    const QStringList texts = columnValues(*master, QStringLiteral("select Nr from STDTEXT"));
    for (const char* nr : {"4", "8", "9", "10"})
        QVERIFY2(texts.contains(QLatin1String(nr)), nr);
    QVERIFY(!columnValues(*master, QStringLiteral("select * from KOPIELIE")).isEmpty());
    // One element expected: the row '-1' must exist, and only once.
    QCOMPARE(columnValues(*master, QStringLiteral("select Nr from ABS where Nr = '-1'")), QStringList{"-1"});
}

void TstInstallation::resourceDatabaseHoldsTheTexts()
{
    auto res = open(DbRole::Resource);
    QVERIFY(res);
    const QStringList cols = columnNames(*res, QStringLiteral("STRINGS"));
    // ID is column 0, so value(1) below reads L1 and value(2) reads L2.
    QCOMPARE(cols.mid(0, 10), (QStringList{"ID", "L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9"}));
    auto rs = res->openRecordset(QStringLiteral("select * from STRINGS where ID = 1029"), db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->value(1).toString(), TextLookup::instance().tableEntry(1029));
    // The built-in table keeps the second language 5000 higher: the L2 text of ID 1029 is entry
    // 6029.
    QCOMPARE(rs->value(2).toString(), TextLookup::instance().tableEntry(6029));
}

// Runs the same init command twice on one folder. The first run must report each database as
// created, the second as kept, and the file hashes taken in between must still match afterwards.
void TstInstallation::adminInitTwiceChangesNothing()
{
    QTemporaryDir dir;
    const QString computer = QStringLiteral("WAAGE1");
    // Target folder and home are the same, so the workstation file lands beside the databases,
    // under WS/WAAGE1.
    const QStringList args{QStringLiteral("init"), dir.path(), QStringLiteral("--workstation"), QStringLiteral("--home"),
                           dir.path(), QStringLiteral("--computer"), computer};
    QProcess admin;
    admin.start(program(QStringLiteral("pondra-admin")), args);
    QVERIFY(admin.waitForFinished(60000));
    QVERIFY2(admin.exitCode() == 0, admin.readAllStandardError().constData());
    // Each file is named once, in the run that made it and in the one that keeps it.
    const auto namedOnce = [&dir](const QString& out, const QString& verb) {
        for (int i = 0; i < DbRoleCount; ++i) {
            const QString file = dir.filePath(dbFileName(DbRole(i)));
            const QString line = verb + u' ' + file;
            // The space before and the newline after the path make it match as a whole line end. A
            // count of 1 rules out a file reported under two verbs, and the second condition
            // checks that the verb is the expected one.
            QVERIFY2(out.count(u' ' + file + u'\n') == 1 && out.contains(line + u'\n'),
                     qPrintable(line + QStringLiteral(" in:\n") + out));
        }
    };
    namedOnce(QString::fromUtf8(admin.readAllStandardOutput()), QStringLiteral("created"));

    const QString ini = dir.filePath(QStringLiteral("WS/") + computer + QStringLiteral("/Pondra.ini"));
    QVERIFY(QFile::exists(ini));
    // Keys are bare names for files at the top of the folder and a full path for the workstation
    // file; the loop below tells them apart by the slash.
    QMap<QString, QByteArray> before;
    for (const QString& f : QDir(dir.path()).entryList(QDir::Files))
        before.insert(f, fileHash(dir.filePath(f)));
    before.insert(ini, fileHash(ini));

    admin.start(program(QStringLiteral("pondra-admin")), args);
    QVERIFY(admin.waitForFinished(60000));
    QCOMPARE(admin.exitCode(), 0);
    const QString out = QString::fromUtf8(admin.readAllStandardOutput());
    QVERIFY2(!out.contains(QStringLiteral("created")), qPrintable(out));
    namedOnce(out, QStringLiteral("kept"));
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QString path = it.key().contains(u'/') ? it.key() : dir.filePath(it.key());
        QVERIFY2(fileHash(path) == it.value(), qPrintable(it.key()));
    }

    // Computer name and folder repeat the --computer and --home arguments, so that the file just
    // written is the one read.
    WorkstationConfig config(QStringLiteral("Pondra"), computer);
    config.programFolder = dir.path();
    config.read();
    QVERIFY(config.complete);
    QCOMPARE(config.system, dir.filePath(QStringLiteral("PondraSys.db")));
    QCOMPARE(config.autoLoad, qint16(1));
}

void TstInstallation::pondraReachesItsMainWindow()
{
    QTemporaryDir dir;
    QProcess admin;
    // pondra is started below without a computer name, so the workstation file is made for this
    // machine's host name.
    admin.start(program(QStringLiteral("pondra-admin")),
                {QStringLiteral("init"), dir.path(), QStringLiteral("--workstation"), QStringLiteral("--home"),
                 dir.path(), QStringLiteral("--computer"), QSysInfo::machineHostName()});
    QVERIFY(admin.waitForFinished(60000));
    QCOMPARE(admin.exitCode(), 0);

    QProcess pondra;
    // Starting from the system environment keeps search paths intact; the additions point the
    // program at the new installation, need no display and keep its settings inside the temporary
    // folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PONDRA_HOME"), dir.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    pondra.setProcessEnvironment(env);
    pondra.start(program(QStringLiteral("pondra")), {QStringLiteral("--exit-when-shown")});
    QVERIFY(pondra.waitForFinished(60000));
    // Both are checked because an exit code means nothing after a crash.
    QVERIFY2(pondra.exitStatus() == QProcess::NormalExit && pondra.exitCode() == 0,
             pondra.readAllStandardError().constData());
    // New databases are at the program's levels: the start upgrades nothing, so it makes no backup.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("Backup"))));
}

void TstInstallation::mainWindowPanels()
{
    // The start sequence in-process on the installation of this test case.
    QTemporaryDir home;
    // Only the workstation file goes to the temporary home; the database paths point into m_dir.
    WorkstationConfig where(QStringLiteral("Pondra"), QStringLiteral("WAAGE2"));
    where.programFolder = home.path();
    where.system = m_dir.filePath(QStringLiteral("PondraSys.db"));
    where.data = m_dir.filePath(QStringLiteral("PondraSta.db"));
    where.belege = m_dir.filePath(QStringLiteral("PondraBel.db"));
    where.form = m_dir.filePath(QStringLiteral("PondraForm.db"));
    where.reportPath = m_dir.path();
    QVERIFY(where.write());

    Session& session = Session::instance();
    // The session needs its configuration before it can open the databases, and the variant is
    // read after that.
    session.readConfiguration(where);
    QVERIFY(session.configurationComplete());
    QVERIFY(session.openDatabases().ok());
    QCOMPARE(session.weighingVariant(), QStringLiteral("STD"));

    MainWindow window;
    translateForm(&window);
    window.setComputerPanel(session.computerName);
    window.setVariantPanel(session.weighingVariant());
    // Expected texts are written out instead of fetched with tx(), so a wrong language or a
    // missing text shows up.
    QCOMPARE(window.windowTitle(), QStringLiteral(" Pondra "));
    QCOMPARE(window.statusPanel(4)->text(), QStringLiteral(" WAAGE2 "));
    QCOMPARE(window.statusPanel(4)->toolTip(), QStringLiteral("Computername"));
    QCOMPARE(window.statusPanel(3)->toolTip(), QStringLiteral("Windows-Benutzername"));
    QCOMPARE(window.statusPanel(2)->toolTip(), QStringLiteral("Variante Ablauf Wiegung"));
    window.showStatusMessage(tx(1228));
    QCOMPARE(window.statusMessage(), QStringLiteral("Schließe Anwendung..."));
    // The open databases belong to a process-wide object and would otherwise outlast this slot,
    // still open when m_dir is removed.
    DatabaseFiles::instance().closeAll();
}

// Supplies the QApplication that the widgets in mainWindowPanels need.
QTEST_MAIN(TstInstallation)
#include "tst_installation.moc"
