/*
 * Checks where a workstation's settings file lies, what reading it yields for absent, odd or
 * oversized values, and what writing changes or leaves alone, along with the helpers for window
 * positions, locale formats, file system types and native settings. Before each test a new
 * temporary folder becomes PONDRA_HOME, and a settings object built afterwards derives its path
 * from that variable, so the order matters. Reading tests place raw bytes in the file and call
 * read(); writing tests call write() and then look at the raw bytes or read the file through a
 * second object. Table-driven tests take their rows from the slot of the same name ending in
 * _data.
 */
#include "IniFile.h"
#include "Platform.h"
#include "WorkstationConfig.h"

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace pondra;

// Qt Test calls the private slots in the order declared here: initTestCase() once, init() before
// each test function and again before each data row. A test may therefore change the environment
// or the files freely, as long as init() resets what it touched.
class TestConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void location();
    void programFolderFor_data();
    void programFolderFor();
    void twoComputersShareOneInstallation();
    void defaultsWithoutFile();
    void numbers_data();
    void numbers();
    void complete_data();
    void complete();
    void databasePassword();
    void serialDevice();

    void writeCreatesFoldersLanguageFirst();
    void writeKeepsOtherSections();
    void writeRoundTrip();
    void writeFailsWithoutInstallation();

    void parsePosition_data();
    void parsePosition();
    void positionRoundTrip();
    void defaultWindowRect_data();
    void defaultWindowRect();

    void languageFromLocale_data();
    void languageFromLocale();
    void localeValues_data();
    void localeValues();
    void workstationDateFormat_data();
    void workstationDateFormat();
    void displayedDatesAndTimes();
    void networkFileSystems_data();
    void networkFileSystems();
    void registryValues();
    void userName();

private:
    // Two calls with the same computer name give separate objects that work on the same file. The
    // tests use this to show that a value went through the file and was not just still held in
    // memory.
    WorkstationConfig config(const QString& computer = QStringLiteral("PC1")) const
    {
        return WorkstationConfig(QStringLiteral("Pondra"), computer);
    }
    // Returns void because QVERIFY leaves the enclosing function with a plain return.
    void writeFile(const WorkstationConfig& c, const QByteArray& bytes) const;
    static QByteArray fileBytes(const WorkstationConfig& c);

    // Replaced before each test; destroying the previous QTemporaryDir deletes its folder, so no
    // settings file carries over from one test to the next.
    std::unique_ptr<QTemporaryDir> m_home;
};

void TestConfig::initTestCase()
{
    // Makes QStandardPaths answer with test locations instead of the user's own folders. It has to
    // run before anything asks for such a path, hence here and not in init().
    QStandardPaths::setTestModeEnabled(true);
}

void TestConfig::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    // Must be set before a test builds its WorkstationConfig, whose programFolder comes from this
    // variable.
    qputenv("PONDRA_HOME", m_home->path().toUtf8());
    // A password in the environment wins over the one in the file, so a value left by
    // databasePassword() or by the calling shell would change what later reads return.
    qunsetenv("PONDRA_DB_PASSWORD");
}

void TestConfig::writeFile(const WorkstationConfig& c, const QByteArray& bytes) const
{
    // QFile::open() creates a missing file but not missing folders.
    QVERIFY(QDir().mkpath(c.workstationFolder()));
    QFile f(c.filePath());
    // Opened without the Text flag, so the "\r\n" in the test data reaches the disk unchanged on
    // every platform. The file is flushed and closed when f goes out of scope, before the test
    // calls read().
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened gives an empty array. A check that some text is not in the file
// therefore means something only after write() has been shown to succeed, as databasePassword()
// does.
QByteArray TestConfig::fileBytes(const WorkstationConfig& c)
{
    QFile f(c.filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Blanks around PONDRA_HOME and slashes at its end are dropped: "  /tmp/x//  " becomes /tmp/x, and
// the file is then /tmp/x/WS/WAAGE1/Druma.ini. The computer name selects the folder and the
// program name the file.
void TestConfig::location()
{
    qputenv("PONDRA_HOME", ("  " + m_home->path() + "//  ").toUtf8());
    const WorkstationConfig c(QStringLiteral("Druma"), QStringLiteral("WAAGE1"));
    QCOMPARE(c.programFolder, m_home->path());
    QCOMPARE(c.workstationFolder(), m_home->path() + QStringLiteral("/WS/WAAGE1"));
    QCOMPARE(c.filePath(), m_home->path() + QStringLiteral("/WS/WAAGE1/Druma.ini"));
    // Trailing backslashes are cut as well, and this holds on every platform, not just on Windows.
    QCOMPARE(WorkstationConfig::cleanFolder(QStringLiteral(" C:\\Pondra\\\\ ")), QStringLiteral("C:\\Pondra"));

    const WorkstationConfig here;
    // Without arguments the computer is this machine's host name, limited to 255 characters.
    QCOMPARE(here.computerName, QSysInfo::machineHostName().left(255));
    QCOMPARE(here.programName, QStringLiteral("Pondra"));
}

// The order of precedence is: a home that is not blank wins; otherwise an executable folder whose
// last part is exactly "bin" stands for the system folder; otherwise the executable's own folder
// is used.
void TestConfig::programFolderFor_data()
{
    QTest::addColumn<QString>("executableFolder");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("expected");
    const QString system = QString::fromLatin1(WorkstationConfig::SystemProgramFolder);
    QTest::newRow("build tree") << "/work/pondra/build/src/apps" << "" << "/work/pondra/build/src/apps";
    QTest::newRow("copied folder") << "/opt/pondra" << "" << "/opt/pondra";
    QTest::newRow("installed in /usr/bin") << "/usr/bin" << "" << system;
    // The slash at the end must not hide that the last part is "bin".
    QTest::newRow("installed in /usr/local/bin") << "/usr/local/bin/" << "" << system;
    QTest::newRow("binaries is no bin") << "/opt/binaries" << "" << "/opt/binaries";
    // Only the last part of the path counts, so a "bin" further up changes nothing.
    QTest::newRow("bin inside the path") << "/opt/bin/pondra" << "" << "/opt/bin/pondra";
    QTest::newRow("home wins over bin") << "/usr/bin" << " /srv/waage/ " << "/srv/waage";
    // A home of blanks only counts as not set, so the rule for "bin" applies again.
    QTest::newRow("blank home") << "/usr/bin" << "  " << system;
}

void TestConfig::programFolderFor()
{
    QFETCH(QString, executableFolder);
    QFETCH(QString, home);
    QFETCH(QString, expected);
    QCOMPARE(WorkstationConfig::programFolderFor(executableFolder, home), expected);
}

// Both files are written before either is read. If the two computers shared one file, the second
// write() would replace the first and ra would show language 1 and port 4.
void TestConfig::twoComputersShareOneInstallation()
{
    WorkstationConfig a = config(QStringLiteral("PC1"));
    WorkstationConfig b = config(QStringLiteral("PC2"));
    QVERIFY(a.filePath() != b.filePath());
    a.language = 2;
    a.comPort = 3;
    b.language = 1;
    b.comPort = 4;
    QVERIFY(a.write());
    QVERIFY(b.write());

    WorkstationConfig ra = config(QStringLiteral("PC1"));
    WorkstationConfig rb = config(QStringLiteral("PC2"));
    QVERIFY(ra.read());
    QVERIFY(rb.read());
    // The casts give both sides of QCOMPARE the same type, as the fields are 16 bits wide.
    QCOMPARE(ra.language, qint16(2));
    QCOMPARE(ra.comPort, qint16(3));
    QCOMPARE(rb.language, qint16(1));
    QCOMPARE(rb.comPort, qint16(4));
}

void TestConfig::defaultsWithoutFile()
{
    WorkstationConfig c = config();
    // Values that differ from the defaults are set first, to show that read() resets the fields
    // even when it finds no file and returns false. Without this, a read() that did nothing could
    // pass.
    c.language = 9;
    c.bgColor = 1;
    QVERIFY(!c.read());
    QCOMPARE(c.language, qint16(1));
    QCOMPARE(c.autoLoad, qint16(0));
    QCOMPARE(c.storeNo, 1);
    QCOMPARE(c.anzTage, qint16(60));
    QCOMPARE(c.bgColor, 9107443);
    QCOMPARE(c.bgColorL, 15526143);
    QCOMPARE(c.comPortSetting, qint16(1));
    QCOMPARE(c.terminalType, qint16(1));
    QCOMPARE(c.tIntervall, qint16(5));
    // "?" is the mark for a text setting that has not been made. isComplete() treats a path
    // starting with it as missing, and parsePosition() gives no rectangle for it.
    QCOMPARE(c.data, QStringLiteral("?"));
    QCOMPARE(c.position, QStringLiteral("?"));
    QCOMPARE(c.printerVordruck, QStringLiteral("?"));
    QCOMPARE(c.backupNextNumber, 1);
    QVERIFY(!c.complete);
    // The path is put together even while the setting is still "?", so a caller has to look at
    // complete before using it.
    QCOMPARE(c.resourceDatabasePath(), QStringLiteral("?/pondrares1.db"));
}

// Each row is one line of the [General] section, the field it should reach and the number expected
// there. Numbers are read from the start of the text up to the first character that does not fit.
void TestConfig::numbers_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("expected");

    // For the two colours 0 means "not set", so black cannot be chosen through the file; text
    // without a number counts as 0 and ends at the same default.
    QTest::newRow("bgColor 0 gives default") << "bgColor=0" << "bgColor" << 9107443;
    QTest::newRow("bgColor not a number") << "bgColor=gelb" << "bgColor" << 9107443;
    // The key is found although its case differs from the name used elsewhere.
    QTest::newRow("bgColor set") << "BGCOLOR=255" << "bgColor" << 255;
    QTest::newRow("bgColorL 0 gives default") << "bgColorL=0" << "bgColorL" << 15526143;
    QTest::newRow("Language leading number") << "Language=2 - Nederlands" << "language" << 2;
    // Text that does not begin with a number gives 0 here, with no error.
    QTest::newRow("AutoLoad not a number") << "AutoLoad=ja" << "autoLoad" << 0;
    QTest::newRow("TIntervall leading blank") << "TIntervall= 7" << "tIntervall" << 7;
    QTest::newRow("StoreNo 32-bit") << "StoreNo=70000" << "storeNo" << 70000;
    // A 16-bit field stops at its maximum of 32767. Plain truncation would turn 70000 into 70000 -
    // 65536 = 4464, which looks like a valid number.
    QTest::newRow("ComPort 16-bit clamped") << "comport=70000" << "comPort" << 32767;
    QTest::newRow("WSFlags") << "WSFlags=26" << "wsFlags" << 26;
}

void TestConfig::numbers()
{
    QFETCH(QString, line);
    QFETCH(QString, field);
    QFETCH(int, expected);
    WorkstationConfig c = config();
    writeFile(c, "[General]\r\n" + line.toUtf8() + "\r\n");
    QVERIFY(c.read());
    // Collects the fields, which have different widths, as int under their names, so that one
    // column of the table can select any of them.
    const QHash<QString, int> values = {
        {QStringLiteral("bgColor"), c.bgColor},       {QStringLiteral("bgColorL"), c.bgColorL},
        {QStringLiteral("language"), c.language},     {QStringLiteral("autoLoad"), c.autoLoad},
        {QStringLiteral("tIntervall"), c.tIntervall}, {QStringLiteral("storeNo"), c.storeNo},
        {QStringLiteral("comPort"), c.comPort},       {QStringLiteral("wsFlags"), c.wsFlags},
    };
    // QHash::value() returns 0 for an unknown name, so a misspelt field would otherwise pass in a
    // row that expects 0.
    QVERIFY(values.contains(field));
    QCOMPARE(values.value(field), expected);
}

// The settings are complete when all four paths are present, not empty and do not begin with "?".
void TestConfig::complete_data()
{
    QTest::addColumn<QByteArray>("database");
    QTest::addColumn<bool>("expected");

    const QByteArray all = "Data=C:/p/PondraSta.db\r\nSystem=C:/p/PondraSys.db\r\n"
                           "Belege=C:/p/PondraBel.db\r\nForm=C:/p/PondraForm.db\r\n";
    QTest::newRow("all four set") << all << true;
    // replace() changes the array it is called on, so each row works on its own copy of the
    // constant text.
    QTest::newRow("one missing") << QByteArray(all).replace("Form=C:/p/PondraForm.db\r\n", "") << false;
    QTest::newRow("one empty") << QByteArray(all).replace("Belege=C:/p/PondraBel.db", "Belege=") << false;
    // Only the first character decides: "?C:/x" is a path not yet set, while "C:/x?" in the next
    // row is an ordinary one.
    QTest::newRow("question mark with more text")
        << QByteArray(all).replace("System=C:/p/PondraSys.db", "System=?C:/x") << false;
    QTest::newRow("question mark later is fine")
        << QByteArray(all).replace("System=C:/p/PondraSys.db", "System=C:/x?") << true;
}

void TestConfig::complete()
{
    QFETCH(QByteArray, database);
    QFETCH(bool, expected);
    WorkstationConfig c = config();
    writeFile(c, "[Database]\r\n" + database);
    c.read();
    QCOMPARE(c.complete, expected);
    // The stored field and the function have to agree once read() has run.
    QCOMPARE(c.isComplete(), expected);
}

void TestConfig::databasePassword()
{
    WorkstationConfig c = config();
    writeFile(c, "[Database]\r\nPassword=fromfile\r\n");
    c.read();
    QCOMPARE(c.databasePassword, QStringLiteral("fromfile"));
    // The variable is looked up on each read(), not once at construction: the same object returns
    // the new value after reading again.
    qputenv("PONDRA_DB_PASSWORD", "fromenv");
    c.read();
    QCOMPARE(c.databasePassword, QStringLiteral("fromenv"));
    // write() stores the settings the dialog edits, never the password.
    QVERIFY(c.write());
    // The field holds the environment's value at this moment, so a write() that simply stored
    // every field would put it into the file.
    QVERIFY(!fileBytes(c).contains("fromenv"));
}

void TestConfig::serialDevice()
{
    WorkstationConfig c = config();
    // Three cases in one file: a key in lower case that must still be found, an empty entry that
    // must fall back to the default name, and a key without a port number that must not disturb
    // the others.
    writeFile(c, "[SerialPorts]\r\ncom3=/dev/ttyUSB0\r\nCOM5=\r\nCOMx=/dev/null\r\n");
    c.read();
    QCOMPARE(c.serialDevice(3), QStringLiteral("/dev/ttyUSB0"));
#ifdef Q_OS_WIN
    QCOMPARE(c.serialDevice(2), QStringLiteral("COM2"));
    QCOMPARE(c.serialDevice(5), QStringLiteral("COM5"));
#else
    // The serial devices are numbered from 0 while COM ports start at 1, so COM2 becomes
    // /dev/ttyS1 and COM5 becomes /dev/ttyS4.
    QCOMPARE(c.serialDevice(2), QStringLiteral("/dev/ttyS1"));
    QCOMPARE(c.serialDevice(5), QStringLiteral("/dev/ttyS4"));
#endif
    // Port 0 stands for no port and gives an empty name, not a device counted back from the first.
    QCOMPARE(c.serialDevice(0), QString());
}

void TestConfig::writeCreatesFoldersLanguageFirst()
{
    WorkstationConfig c = config();
    // Makes sure that the folders seen after write() were made by write() itself.
    QVERIFY(!QDir(m_home->filePath(QStringLiteral("WS"))).exists());
    c.language = 2;
    QVERIFY(c.write());
    const QList<QByteArray> lines = fileBytes(c).split('\n');
    // Guards the two index accesses below. Splitting at '\n' leaves the '\r' on each line, so the
    // comparisons also prove the CRLF line ends.
    QVERIFY(lines.size() > 2);
    QCOMPARE(lines[0], QByteArray("[General]\r"));
    QCOMPARE(lines[1], QByteArray("Language=2\r"));
}

void TestConfig::writeKeepsOtherSections()
{
    WorkstationConfig c = config();
    // The file holds things write() has to leave alone (a foreign section, a comment, the window
    // position) and two old database keys that it has to clear.
    writeFile(c, "[Server]\r\nTerminalPort=7\r\n; trace on\r\nTrace=1\r\n[General]\r\nPosition=1 , 2 , 3 , 4\r\n"
                 "[Database]\r\nLager=old\r\nTrans=old\r\n");
    QVERIFY(c.write());
    const IniFile ini(c.filePath());
    QCOMPARE(ini.value(QStringLiteral("Server"), QStringLiteral("TerminalPort")), QStringLiteral("7"));
    QCOMPARE(ini.value(QStringLiteral("Server"), QStringLiteral("Trace")), QStringLiteral("1"));
    // The comment line is looked for in the raw bytes, as it is not a value that can be asked for
    // by section and key.
    QVERIFY(fileBytes(c).contains("; trace on"));
    QCOMPARE(ini.value(QStringLiteral("General"), QStringLiteral("Position")), QStringLiteral("1 , 2 , 3 , 4"));
    // With "?" passed as the fallback, an empty result shows that the key is still in the file and
    // that its old value was cleared; a removed key would give "?".
    QCOMPARE(ini.value(QStringLiteral("Database"), QStringLiteral("Lager"), QStringLiteral("?")), QString());
    QCOMPARE(ini.value(QStringLiteral("Database"), QStringLiteral("Trans"), QStringLiteral("?")), QString());
}

// The values differ from the defaults where those are known, so a field that write() or read()
// forgets shows up as a mismatch. The file starts with two keys in another spelling, which the
// later checks on the raw bytes rely on.
void TestConfig::writeRoundTrip()
{
    WorkstationConfig c = config();
    writeFile(c, "[General]\r\nReportpath=old\r\nCOMPort=1\r\n");
    // The backslashes have to come back unchanged, so nothing may treat them as escape characters.
    c.data = QStringLiteral("D:\\daten\\PondraSta.db");
    c.system = QStringLiteral("/srv/p/PondraSys.db");
    c.belege = QStringLiteral("/srv/p/PondraBel.db");
    c.form = QStringLiteral("/srv/p/PondraForm.db");
    c.reportPath = QStringLiteral("/srv/p");
    c.language = 2;
    c.autoLoad = 1;
    // Too large for 16 bits, so it would be cut if the number passed through a narrower type.
    c.storeNo = 100000;
    c.lagerNo = 3;
    c.eurostep = 4;
    c.anzTage = 30;
    c.bgColor = 255;
    c.bgColorL = 65280;
    c.wsFlags = 1 | 8;
    c.comPort = 2;
    c.comPortSetting = 6;
    c.wTerminal = 2;
    c.terminalType = 3;
    c.tIntervall = 9;
    c.readerComPort = 4;
    c.readerComPortSetting = 7;
    QVERIFY(c.write());
    // c has never called read() since its paths were set, so write() itself must bring this field
    // up to date.
    QVERIFY(c.complete);

    WorkstationConfig r = config();
    QVERIFY(r.read());
    QCOMPARE(r.data, c.data);
    QCOMPARE(r.system, c.system);
    QCOMPARE(r.belege, c.belege);
    QCOMPARE(r.form, c.form);
    QCOMPARE(r.reportPath, c.reportPath);
    // The language is 2 here and the name still ends in 1, so that digit does not follow the
    // language.
    QCOMPARE(r.resourceDatabasePath(), QStringLiteral("/srv/p/pondrares1.db"));
    QCOMPARE(r.language, c.language);
    QCOMPARE(r.autoLoad, c.autoLoad);
    QCOMPARE(r.storeNo, c.storeNo);
    QCOMPARE(r.lagerNo, c.lagerNo);
    QCOMPARE(r.eurostep, c.eurostep);
    QCOMPARE(r.anzTage, c.anzTage);
    QCOMPARE(r.bgColor, c.bgColor);
    QCOMPARE(r.bgColorL, c.bgColorL);
    QCOMPARE(r.wsFlags, c.wsFlags);
    QVERIFY(r.hasFlag(WorkstationConfig::WideShortFields));
    QVERIFY(r.hasFlag(WorkstationConfig::ResourceEditor));
    QVERIFY(!r.hasFlag(WorkstationConfig::ShowWeightDisplay));
    // A combined mask asks for all of its bits: one flag is set and the other is not, so the
    // answer is no.
    QVERIFY(!r.hasFlag(WorkstationConfig::WideShortFields | WorkstationConfig::ShowWeightDisplay));
    QCOMPARE(r.comPort, c.comPort);
    QCOMPARE(r.comPortSetting, c.comPortSetting);
    QCOMPARE(r.wTerminal, c.wTerminal);
    QCOMPARE(r.terminalType, c.terminalType);
    QCOMPARE(r.tIntervall, c.tIntervall);
    QCOMPARE(r.readerComPort, c.readerComPort);
    QCOMPARE(r.readerComPortSetting, c.readerComPortSetting);
    QVERIFY(r.complete);

    // The names the file carries: existing keys replaced, not duplicated.
    const QByteArray bytes = fileBytes(c);
    QVERIFY(bytes.contains("ReportPath=/srv/p\r\n"));
    QVERIFY(bytes.contains("ComPort=2\r\n"));
    // contains() respects case, so this finds only the old spelling. Together with the checks
    // above it shows that the line was replaced under the new spelling.
    QVERIFY(!bytes.contains("Reportpath="));
    QVERIFY(!bytes.contains("COMPort="));

    c.printerStandard = QStringLiteral("HP LaserJet");
    c.printerVordruck = QStringLiteral("Epson LQ");
    // These three calls each store only their own part, while the rest of the file stays as
    // write() left it; the language compared at the end confirms that.
    QVERIFY(c.writePrinters());
    QVERIFY(c.writeBackupNextNumber(12));
    QVERIFY(c.writePosition(formatPosition(QRectF(10, 20, 30, 40))));
    QVERIFY(r.read());
    QCOMPARE(r.printerStandard, c.printerStandard);
    QCOMPARE(r.printerVordruck, c.printerVordruck);
    // Never set in this test, so the mark for a missing value must survive writePrinters().
    QCOMPARE(r.printerReportHoch, QStringLiteral("?"));
    QCOMPARE(r.backupNextNumber, 12);
    // The namespace is needed because the test slot of the same name hides the function inside
    // this class.
    QCOMPARE(pondra::parsePosition(r.position), std::optional<QRectF>(QRectF(10, 20, 30, 40)));
    QCOMPARE(r.language, c.language);
}

// write() may create the WS folder and the computer's folder, but not the installation folder
// itself. A wrong or unreachable path then gives false instead of a new, empty installation.
void TestConfig::writeFailsWithoutInstallation()
{
    qputenv("PONDRA_HOME", m_home->filePath(QStringLiteral("missing")).toUtf8());
    WorkstationConfig c = config();
    QVERIFY(!c.write());
    QVERIFY(!QDir(c.programFolder).exists());
}

// The four numbers are left, top, width and height. Left and top below zero become 0 while the
// size stays as it was, so "-120,-45.5,9000,7000" gives (0, 0, 9000, 7000).
void TestConfig::parsePosition_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QRectF>("expected");

    QTest::newRow("written form") << "1200 , 300 , 15360 , 11070" << true << QRectF(1200, 300, 15360, 11070);
    QTest::newRow("negative left and top") << "-120,-45.5,9000,7000" << true << QRectF(0, 0, 9000, 7000);
    // Blanks around a number and text after it are ignored: "20px" counts as 20.
    QTest::newRow("fractions and text") << " 10.5 , 20px , 30 , 40" << true << QRectF(10.5, 20, 30, 40);
    QTest::newRow("question mark") << "?" << false << QRectF();
    QTest::newRow("empty") << "" << false << QRectF();
    QTest::newRow("blank") << "  " << false << QRectF();
}

void TestConfig::parsePosition()
{
    QFETCH(QString, text);
    QFETCH(bool, present);
    QFETCH(QRectF, expected);
    const std::optional<QRectF> r = pondra::parsePosition(text);
    QCOMPARE(r.has_value(), present);
    // The optional may only be dereferenced when it holds a value; the comparison above has
    // already ended the test if that differs from the row.
    if (present)
        QCOMPARE(*r, expected);
}

void TestConfig::positionRoundTrip()
{
    QCOMPARE(formatPosition(QRectF(1200, 300, 15360, 11070)), QStringLiteral("1200 , 300 , 15360 , 11070"));
    // Numbers are written with single precision. Near 123 million neighbouring floats lie 8 apart,
    // so 123456789 becomes 123456792.
    QCOMPARE(formatPosition(QRectF(0.5, 0, 123456789, 1)), QStringLiteral("0.5 , 0 , 123456792 , 1"));
    // Fractions of a half and a quarter are exact in binary, so the round trip can be compared for
    // equality.
    const QRectF r(1234.5, 98.25, 16000, 12000);
    QCOMPARE(pondra::parsePosition(formatPosition(r)), std::optional<QRectF>(r));
}

// A work area up to 9600 wide is filled completely. A wider one gets a window of 15360 by 11070,
// centred, but never starting left of or above the work area.
void TestConfig::defaultWindowRect_data()
{
    QTest::addColumn<QRectF>("workArea");
    QTest::addColumn<QRectF>("expected");

    QTest::newRow("narrow: fill") << QRectF(0, 0, 9600, 7000) << QRectF(0, 0, 9600, 7000);
    QTest::newRow("narrow with offset") << QRectF(300, 450, 9000, 6000) << QRectF(300, 450, 9000, 6000);
    // Centring would give a left edge of (9601 - 15360) / 2 = -2879.5, which is raised to 0; the
    // top has room and becomes 1465.
    QTest::newRow("just wide enough: centred")
        << QRectF(0, 0, 9601, 14000) << QRectF(0, (14000 - 11070) / 2.0, 15360, 11070);
    QTest::newRow("full HD") << QRectF(0, 0, 28800, 15600)
                             << QRectF((28800 - 15360) / 2.0, (15600 - 11070) / 2.0, 15360, 11070);
    // The offset of the screen is added after centring: 28800 + 6720 = 35520 for the left edge and
    // 2565 for the top.
    QTest::newRow("second screen") << QRectF(28800, 0, 28800, 16200)
                                   << QRectF(28800 + (28800 - 15360) / 2.0, (16200 - 11070) / 2.0, 15360, 11070);
    // Both centred offsets are negative (-1680 and -1035), so the window starts at the corner of
    // the work area, 0 and 600, and extends beyond it to the right and below.
    QTest::newRow("low work area: caption stays on screen")
        << QRectF(0, 600, 12000, 9000) << QRectF(0, 600, 15360, 11070);
}

void TestConfig::defaultWindowRect()
{
    QFETCH(QRectF, workArea);
    QFETCH(QRectF, expected);
    QCOMPARE(pondra::defaultWindowRect(workArea), expected);
}

// Dutch in any country gives 2; all other names tested, including "C" and an empty one, give 1.
void TestConfig::languageFromLocale_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("expected");
    QTest::newRow("nl_NL") << "nl_NL" << 2;
    QTest::newRow("nl_BE") << "nl_BE" << 2;
    QTest::newRow("de_DE") << "de_DE" << 1;
    QTest::newRow("en_US") << "en_US" << 1;
    QTest::newRow("C") << "C" << 1;
    QTest::newRow("empty") << "" << 1;
}

void TestConfig::languageFromLocale()
{
    QFETCH(QString, name);
    QFETCH(int, expected);
    QCOMPARE(pondra::languageFromLocale(name), expected);
}

void TestConfig::localeValues_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QChar>("decimal");
    QTest::addColumn<QString>("dateSeparator");
    QTest::addColumn<QString>("dateFormat");

    // Two-digit years widened, month names and the C locale replaced: every
    // format reads a terminal's date back.
    QTest::newRow("German") << "de_DE" << QChar(u',') << "." << "dd.MM.yyyy";
    QTest::newRow("Dutch") << "nl_NL" << QChar(u',') << "-" << "dd-MM-yyyy";
    // Single letters for day and month are kept; only the year has to have four digits.
    QTest::newRow("US") << "en_US" << QChar(u'.') << "/" << "M/d/yyyy";
    QTest::newRow("British") << "en_GB" << QChar(u'.') << "/" << "dd/MM/yyyy";
    QTest::newRow("C") << "C" << QChar(u'.') << "." << "dd.MM.yyyy";
}

void TestConfig::localeValues()
{
    QFETCH(QString, locale);
    QFETCH(QChar, decimal);
    QFETCH(QString, dateSeparator);
    QFETCH(QString, dateFormat);
    const QLocale l(locale);
    const LocaleValues v = pondra::localeValues(l);
    QCOMPARE(v.decimalSeparator, decimal);
    QCOMPARE(v.monetaryDecimalSeparator, decimal);
    QCOMPARE(v.shortDateFormat, dateFormat);
    QCOMPARE(v.dateSeparator, dateSeparator);
    // What is shown is read back as the same day.
    const QDate day(2024, 3, 5);
    // QDate::fromString() reads a two-digit year as one in the 1900s, so a format with "yy" would
    // bring this day back as 1924. The one-digit day and month also try formats without leading
    // zeros.
    QCOMPARE(QDate::fromString(day.toString(v.shortDateFormat), v.shortDateFormat), day);
}

// The order and the separator of the locale are kept if the format can be reduced to day, month
// and four-digit year. Otherwise the whole format is replaced by dd.MM.yyyy, not repaired piece by
// piece.
void TestConfig::workstationDateFormat_data()
{
    QTest::addColumn<QString>("localeFormat");
    QTest::addColumn<QString>("expected");
    QTest::newRow("kept") << "dd.MM.yyyy" << "dd.MM.yyyy";
    QTest::newRow("two-digit year") << "yy-MM-dd" << "yyyy-MM-dd";
    QTest::newRow("month name") << "dd/MMM/yyyy" << "dd/MM/yyyy";
    QTest::newRow("weekday dropped") << "ddd dd.MM.yyyy" << "dd.MM.yyyy";
    // A blank is not accepted as separator, so the result is the fixed format and not "d MM yyyy".
    QTest::newRow("blank separator") << "d MMM yyyy" << "dd.MM.yyyy";
    QTest::newRow("two fields") << "MM/yyyy" << "dd.MM.yyyy";
    QTest::newRow("quoted text") << "dd.MM.yyyy' r.'" << "dd.MM.yyyy";
    QTest::newRow("empty") << "" << "dd.MM.yyyy";
}

void TestConfig::workstationDateFormat()
{
    QFETCH(QString, localeFormat);
    QFETCH(QString, expected);
    QCOMPARE(pondra::workstationDateFormat(localeFormat), expected);
}

void TestConfig::displayedDatesAndTimes()
{
    QCOMPARE(pondra::displayTime(QTime(10, 8, 46, 123)), QString("10:08:46"));
    QCOMPARE(pondra::displayValue(QVariant(QTime(10, 8, 46))), QString("10:08:46"));
    const QString date = pondra::displayValue(QVariant(QDate(2024, 3, 5)));
    // The text depends on the locale of the machine running the test, so it is read back with that
    // locale's format instead of being compared with a fixed string.
    QCOMPARE(QDate::fromString(date, pondra::localeValues().shortDateFormat), QDate(2024, 3, 5));
    QVERIFY(pondra::displayValue(QVariant()).isEmpty());
    // Numbers are shown as plain digits, without group separators or an exponent.
    QCOMPARE(pondra::displayValue(QVariant(qint64(8000001))), QString("8000001"));
}

void TestConfig::networkFileSystems_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("network");
    for (const char* t : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "9p"})
        QTest::newRow(t) << QByteArray(t) << true;
    // An empty type, as for a file system that could not be determined, counts as local.
    for (const char* t : {"ext4", "tmpfs", "btrfs", "xfs", "overlay", "vfat", ""})
        QTest::newRow(t) << QByteArray(t) << false;
}

void TestConfig::networkFileSystems()
{
    QFETCH(QByteArray, type);
    QFETCH(bool, network);
    QCOMPARE(isNetworkFileSystemType(type), network);
}

void TestConfig::registryValues()
{
    const QString folder = m_home->path();
    writeRegistryValues(QStringLiteral("1.4.7"), folder);
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Norvane"), QStringLiteral("Pondra"));
    QCOMPARE(s.value(QStringLiteral("Version")).toString(), QStringLiteral("1.4.7"));
    // The temporary folder may itself lie on a network drive, and then no program path is stored.
    // The expected value is therefore worked out from the real file system.
    const bool network = isNetworkFileSystemType(QStorageInfo(folder).fileSystemType());
    QCOMPARE(s.value(QStringLiteral("ProgramPath")).toString(), network ? QString() : folder);
    // The same values again leave the file as it is; a new version is written.
    const QDateTime written = QFileInfo(s.fileName()).lastModified();
    // Lets the clock move on, so that a file written again would carry a later time than the one
    // noted above.
    QTest::qWait(20);
    writeRegistryValues(QStringLiteral("1.4.7"), folder);
    QCOMPARE(QFileInfo(s.fileName()).lastModified(), written);
    writeRegistryValues(QStringLiteral("1.4.8"), folder);
    // Takes in what was changed in the storage since s loaded it.
    s.sync();
    QCOMPARE(s.value(QStringLiteral("Version")).toString(), QStringLiteral("1.4.8"));
    // These settings are not kept under m_home, so they would outlast the temporary folder if they
    // were not removed here.
    s.clear();
}

// The name depends on the account running the test, so only its limits can be checked: not empty
// and at most 255 characters.
void TestConfig::userName()
{
    const QString name = currentUserName();
    QVERIFY(!name.isEmpty());
    QVERIFY(name.size() <= 255);
}

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
