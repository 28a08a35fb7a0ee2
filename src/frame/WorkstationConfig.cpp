/*
 * Holds the settings of one workstation and derives paths, device names and database locations
 * from them. The constructor only settles the program folder and computer name, which determine
 * the settings file; read() then fills the fields, and write() stores most of them again.
 * Printers, window position and the backup number have writers of their own, so that they can be
 * saved without touching the rest. A "?" stands for a path that is not set. At the end are the
 * functions that convert window positions, in twips, to and from text.
 */
#include "WorkstationConfig.h"

#include "DatabaseFiles.h"
#include "DatabaseUri.h"
#include "IniFile.h"
#include "TextRules.h"
#include "Texts.h"
#include "UserLockFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QSysInfo>
#include <QUrl>

#include <cmath>

namespace pondra {

namespace {

const QString Database = QStringLiteral("Database");
const QString General = QStringLiteral("General");
const QString Reader = QStringLiteral("Reader");
const QString Printer = QStringLiteral("Printer");
const QString Backup = QStringLiteral("Backup");
const QString SerialPorts = QStringLiteral("SerialPorts");
const QString Terminal = QStringLiteral("Terminal");
const QString TerminalProfileKey = QStringLiteral("TerminalProfile");

constexpr int MaxComputerName = 255;

// read() puts "?" in place of a path the file does not have, so both forms count as missing.
bool isMissingPath(const QString& path)
{
    return path.isEmpty() || path.startsWith(u'?');
}

// Decimal text of a single-precision number: at most 7 significant digits and
// never an exponent, so that the number rule reads it back.
QString singleText(double v)
{
    const float f = float(v);
    QString s = QString::number(double(f), 'g', 7);
    // The 'g' format switches to an exponent for very large and very small numbers. 12345678 would
    // become "1.234568e+07" and is written as "12345678" instead; 0.00001 would become "1e-05" and
    // is written as "0".
    if (s.contains(u'e'))
        s = QString::number(std::fabs(f) < 1.0f ? 0.0 : double(f), 'f', 0);
    return s;
}

} // namespace

// Loads nothing yet: the fields keep their initial values until read() is called. An empty
// computerName means this machine's host name.
WorkstationConfig::WorkstationConfig(const QString& programName, const QString& computerName)
    : programFolder(defaultProgramFolder()),
      computerName((computerName.isEmpty() ? QSysInfo::machineHostName() : computerName).left(MaxComputerName)),
      programName(programName)
{
}

QString WorkstationConfig::cleanFolder(const QString& folder)
{
    QString f = folder.trimmed();
    // Paths are joined with "/" later, so trailing separators go: "/opt/pondra//" becomes
    // "/opt/pondra". A bare "/" becomes empty and then counts as not given.
    while (f.endsWith(u'/') || f.endsWith(u'\\'))
        f.chop(1);
    return f;
}

// A given home folder wins. Otherwise an executable in a folder named exactly "bin", such as
// /usr/bin, uses SystemProgramFolder, and one in /opt/pondra uses that folder itself.
QString WorkstationConfig::programFolderFor(const QString& executableFolder, const QString& home)
{
    const QString fromHome = cleanFolder(home);
    if (!fromHome.isEmpty())
        return fromHome;
    const QString folder = cleanFolder(executableFolder);
    // Without any separator this is -1, and mid(0) below then compares the whole name.
    const qsizetype slash = qMax(folder.lastIndexOf(u'/'), folder.lastIndexOf(u'\\'));
    if (folder.mid(slash + 1) == QLatin1String("bin"))
        return QString::fromLatin1(SystemProgramFolder);
    return folder;
}

QString WorkstationConfig::defaultProgramFolder()
{
    const QString home = qEnvironmentVariable("PONDRA_HOME");
    // applicationDirPath needs an application object. Before one exists, the current directory
    // takes the place of the executable's folder.
    if (QCoreApplication::instance())
        return programFolderFor(QCoreApplication::applicationDirPath(), home);
    const QString fromHome = cleanFolder(home);
    return fromHome.isEmpty() ? cleanFolder(QDir::currentPath()) : fromHome;
}

QString WorkstationConfig::workstationFolder() const
{
    return programFolder + QStringLiteral("/WS/") + computerName;
}

QString WorkstationConfig::filePath() const
{
    return workstationFolder() + u'/' + programName + QStringLiteral(".ini");
}

QString WorkstationConfig::resourceDatabasePath() const
{
    // This test comes before the server test, so a refused address never yields a usable location.
    if (serverHoldsPassword)
        return QStringLiteral("?");
    if (onServer())
        return db::serverLocation(databaseServer, dbFileName(DbRole::Resource));
    return reportPath + QStringLiteral("/pondrares1.db");
}

QString WorkstationConfig::location(DbRole role) const
{
    // These two roles are settled before the server is looked at: the temporary database stays a
    // file in the workstation folder even when the others are on a server, and the resource
    // database makes its own server test.
    switch (role) {
    case DbRole::Resource:
        return resourceDatabasePath();
    case DbRole::Temporary:
        return temporaryDatabasePath();
    default:
        break;
    }
    if (serverHoldsPassword)
        return QStringLiteral("?"); // refused, see serverRefusal()
    if (onServer())
        return db::serverLocation(databaseServer, dbFileName(role));
    switch (role) {
    case DbRole::MasterData:
        return data;
    case DbRole::System:
        return system;
    case DbRole::Documents:
        return belege;
    default:
        return form;
    }
}

// The address for display loses user name, password, query and fragment. One that cannot be parsed
// is shown as "?" rather than as its raw text.
QString WorkstationConfig::serverDisplayName() const
{
    QUrl url(databaseServer);
    url.setUserInfo(QString());
    url.setQuery(QString());
    url.setFragment(QString());
    return url.isValid() ? url.toString() : QStringLiteral("?");
}

// Empty when nothing was refused; otherwise the message is given the path of the settings file
// that holds the address.
QString WorkstationConfig::serverRefusal() const
{
    return serverHoldsPassword ? tx(5731).arg(filePath()) : QString();
}

QString WorkstationConfig::temporaryDatabasePath() const
{
    return QDir(workstationFolder()).filePath(dbFileName(DbRole::Temporary));
}

QString WorkstationConfig::masterLockPath() const
{
    if (onServer())
        return QDir(programFolder).filePath(QStringLiteral("PondraSta.ldb"));
    return UserLockFile::lockPathFor(data);
}

bool WorkstationConfig::isComplete() const
{
    // On a server the four file paths are not used, so they may stay unset.
    if (onServer())
        return true;
    return !isMissingPath(data) && !isMissingPath(system) && !isMissingPath(belege) && !isMissingPath(form);
}

QString WorkstationConfig::serialDevice(int port) const
{
    // Ports count from 1; anything lower means no port and gives an empty name.
    if (port < 1)
        return QString();
    const QString configured = serialPorts.value(port);
    // A device named in the SerialPorts section wins over the system's usual name. Without one,
    // port 1 is COM1 on Windows but /dev/ttyS0 elsewhere, where the numbers start at 0.
    if (!configured.isEmpty())
        return configured;
#ifdef Q_OS_WIN
    return QStringLiteral("COM") + QString::number(port);
#else
    return QStringLiteral("/dev/ttyS") + QString::number(port - 1);
#endif
}

QString WorkstationConfig::terminalProfileName() const
{
    // A named profile takes precedence over the terminal type. Types other than 0, 1 and 2 have no
    // profile and give an empty name.
    if (!terminalProfile.isEmpty())
        return terminalProfile;
    switch (terminalType) {
    case 0:
    case 1:
        return QStringLiteral("dialect1");
    case 2:
        return QStringLiteral("dialect2");
    default:
        return QString();
    }
}

// The result is empty both for an absent key and for one stored without a value.
QString WorkstationConfig::terminalOverride(const QString& key) const
{
    for (const auto& [k, value] : terminalOverrides)
        if (k.compare(key, Qt::CaseInsensitive) == 0)
            return value;
    return QString();
}

void WorkstationConfig::setTerminalOverride(const QString& key, const QString& value)
{
    for (qsizetype i = 0; i < terminalOverrides.size(); ++i) {
        if (terminalOverrides[i].first.compare(key, Qt::CaseInsensitive) != 0)
            continue;
        // An empty value removes the entry. The loop is left right after removeAt, so the shifted
        // indexes are not used.
        if (value.isEmpty())
            terminalOverrides.removeAt(i);
        else
            terminalOverrides[i].second = value;
        return;
    }
    if (!value.isEmpty())
        terminalOverrides.append({key, value});
}

// Returns whether the file exists, not whether its settings suffice; that is in complete. Without
// a file the fields take the defaults given here.
bool WorkstationConfig::read()
{
    const IniFile ini(filePath());
    auto text = [&ini](const QString& section, const char* key, const QString& def) {
        return ini.value(section, QLatin1String(key), def);
    };
    auto i16 = [&ini](const QString& section, const char* key, qint16 def) {
        return ini.int16Value(section, QLatin1String(key), def);
    };
    auto colour = [&ini](const char* key, qint32 def) {
        const qint32 v = ini.int32Value(General, QLatin1String(key), def);
        // A stored 0 counts as unset and gives the default colour.
        return v == 0 ? def : v;
    };
    const QString unset = QStringLiteral("?");

    data = text(Database, "Data", unset);
    system = text(Database, "System", unset);
    belege = text(Database, "Belege", unset);
    form = text(Database, "Form", unset);
    const QString envPassword = qEnvironmentVariable("PONDRA_DB_PASSWORD");
    // A password in the environment takes precedence over the one in the file.
    databasePassword = envPassword.isEmpty() ? text(Database, "Password", QString()) : envPassword;
    // A stored address with a password is refused, and kept only without it
    // so that no message shows the password.
    const QString server = text(Database, "Server", QString()).trimmed();
    // The test needs the address as stored, because the next line keeps it only without its
    // password.
    serverHoldsPassword = holdsPassword(server);
    databaseServer = withoutPasswords(server);
    rightsOffset = ini.int32Value(Database, QStringLiteral("RightsOffset"), 0);

    reportPath = text(General, "Reportpath", unset);
    language = i16(General, "Language", 1);
    autoLoad = i16(General, "AutoLoad", 0);
    storeNo = ini.int32Value(General, QStringLiteral("StoreNo"), 1);
    lagerNo = i16(General, "LagerNo", 0);
    eurostep = i16(General, "Eurostep", 0);
    anzTage = i16(General, "AnzTage", 60);
    importValue = i16(General, "Import", 0);
    position = text(General, "Position", unset);
    position2 = text(General, "Position2", unset);
    position3 = text(General, "Position3", unset);
    positionF = text(General, "PositionF", unset);
    bgColor = colour("bgColor", DefaultBgColor);
    bgColorL = colour("bgColorL", DefaultBgColorL);
    wsFlags = ini.int32Value(General, QStringLiteral("WSFlags"), 0);
    comPort = i16(General, "COMPort", 0);
    comPortSetting = i16(General, "ComPortSetting", 1);
    wTerminal = i16(General, "WTerminal", 0);
    terminalType = i16(General, "TerminalType", 1);
    tIntervall = i16(General, "TIntervall", 5);
    weighTimeout = i16(General, "WeighTimeout", 10);
    // A timeout of zero or less is replaced by the default of 10.
    if (weighTimeout <= 0)
        weighTimeout = 10;
    terminalProfile = text(General, "TerminalProfile", QString()).trimmed();
    // Emptied first, so that a second read() does not add the same entries again.
    terminalOverrides.clear();
    for (const QString& key : ini.keys(Terminal))
        terminalOverrides.append({key, ini.value(Terminal, key)});

    readerComPort = i16(Reader, "COMPort", 0);
    readerComPortSetting = i16(Reader, "ComPortSetting", 0);

    printerStandard = text(Printer, "Standard", unset);
    printerVordruck = text(Printer, "Vordruck", unset);
    printerReportHoch = text(Printer, "ReportHoch", unset);
    printerReportQuer = text(Printer, "ReportQuer", unset);

    backupNextNumber = ini.int32Value(Backup, QStringLiteral("NextNumber"), 1);

    serialPorts.clear();
    for (const QString& key : ini.keys(SerialPorts)) {
        if (!key.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive))
            continue;
        bool ok = false;
        // "COM3" gives port 3. Keys such as "COMx" or "COM0", and entries without a device, are
        // skipped, and serialDevice falls back to the usual name for those ports.
        const int port = key.mid(3).toInt(&ok);
        const QString device = ini.value(SerialPorts, key);
        if (ok && port > 0 && !device.isEmpty())
            serialPorts.insert(port, device);
    }

    // Has to follow the reading of the paths and the server address, on which it depends.
    complete = isComplete();
    return ini.exists();
}

bool WorkstationConfig::write()
{
    IniFile ini(filePath());
    const QString languageText = QString::number(language);
    // Language is written on its own first, as a probe: if this fails, the workstation folder may
    // not exist yet.
    bool languageOk = ini.setValue(General, QStringLiteral("Language"), languageText);
    if (!languageOk) {
        // First write on this computer: make WS/<computer> (never the
        // installation folder itself) and try again.
        QDir(programFolder).mkdir(QStringLiteral("WS"));
        QDir(programFolder + QStringLiteral("/WS")).mkdir(computerName);
        // The results of mkdir are ignored, since WS may already be there; this second attempt
        // decides.
        languageOk = ini.setValue(General, QStringLiteral("Language"), languageText);
    }

    auto n = [](qint32 v) { return QString::number(v); };
    // The server address and the password are not in this list, so a password taken from the
    // environment does not end up in the file.
    const QList<IniFile::Entry> rest = {
        {Database, QStringLiteral("Data"), data},
        {Database, QStringLiteral("System"), system},
        {Database, QStringLiteral("Belege"), belege},
        {Database, QStringLiteral("Form"), form},
        {Database, QStringLiteral("Lager"), QString()},
        {Database, QStringLiteral("Trans"), QString()},
        {General, QStringLiteral("ReportPath"), reportPath},
        {General, QStringLiteral("AutoLoad"), n(autoLoad)},
        {General, QStringLiteral("StoreNo"), n(storeNo)},
        {General, QStringLiteral("LagerNo"), n(lagerNo)},
        {General, QStringLiteral("Eurostep"), n(eurostep)},
        {General, QStringLiteral("AnzTage"), n(anzTage)},
        {General, QStringLiteral("bgColor"), n(bgColor)},
        {General, QStringLiteral("bgColorL"), n(bgColorL)},
        {General, QStringLiteral("WSFlags"), n(wsFlags)},
        {General, QStringLiteral("ComPort"), n(comPort)},
        {General, QStringLiteral("ComPortSetting"), n(comPortSetting)},
        {General, QStringLiteral("WTerminal"), n(wTerminal)},
        {General, QStringLiteral("TerminalType"), n(terminalType)},
        {General, QStringLiteral("TIntervall"), n(tIntervall)},
        {Reader, QStringLiteral("ComPort"), n(readerComPort)},
        {Reader, QStringLiteral("ComPortSetting"), n(readerComPortSetting)},
    };
    QList<IniFile::Entry> all = rest;
    // The profile key only where it is used: a file without it keeps meaning
    // what TerminalType says.
    auto hasKey = [&ini](const QString& section, const QString& key) {
        for (const QString& k : ini.keys(section))
            if (k.compare(key, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    // When the file already has the key, an empty profile is written too, so that the old name
    // does not stay in force.
    if (!terminalProfile.isEmpty() || hasKey(General, TerminalProfileKey))
        all.append({General, TerminalProfileKey, terminalProfile});
    for (const auto& [key, value] : terminalOverrides)
        all.append({Terminal, key, value});
    const bool restOk = ini.setValues(all);
    // The paths may have been changed since read(), so this is worked out again.
    complete = isComplete();
    return languageOk && restOk;
}

// Changes only the file; the position field keeps what read() loaded.
bool WorkstationConfig::writePosition(const QString& text) const
{
    return IniFile(filePath()).setValue(General, QStringLiteral("Position"), text);
}

bool WorkstationConfig::writePrinters() const
{
    return IniFile(filePath()).setValues({
        {Printer, QStringLiteral("Standard"), printerStandard},
        {Printer, QStringLiteral("Vordruck"), printerVordruck},
        {Printer, QStringLiteral("ReportHoch"), printerReportHoch},
        {Printer, QStringLiteral("ReportQuer"), printerReportQuer},
    });
}

bool WorkstationConfig::writeBackupNextNumber(qint32 number)
{
    if (!IniFile(filePath()).setValue(Backup, QStringLiteral("NextNumber"), QString::number(number)))
        return false;
    // Changed only after the file has taken the number, so that the two do not drift apart when
    // writing fails.
    backupNextNumber = number;
    return true;
}

// Gives left, top, width and height, for example "120 , 300 , 15360 , 11070". The numbers use "."
// as decimal point, so commas occur only between fields, as parsePosition expects.
QString formatPosition(const QRectF& twips)
{
    return QStringList{singleText(twips.left()), singleText(twips.top()), singleText(twips.width()),
                       singleText(twips.height())}
        .join(QStringLiteral(" , "));
}

std::optional<QRectF> parsePosition(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t.startsWith(u'?'))
        return std::nullopt;
    auto field = [&t](int n) { return leadingNumber(NthField(t, u',', n)); };
    // Left and top are raised to at least 0, while width and height are taken as they are: "-150 ,
    // 300 , 9600 , 7200" gives 0, 300, 9600, 7200. A missing field reads as 0.
    return QRectF(std::max(0.0, field(1)), std::max(0.0, field(2)), field(3), field(4));
}

QRectF defaultWindowRect(const QRectF& workAreaTwips)
{
    constexpr double MinWidth = 9601;
    constexpr double Width = 15360;
    constexpr double Height = 11070;
    const QRectF& wa = workAreaTwips;
    // At 15 twips per pixel, 640 pixels are 9600 twips, so an area of that width or less is filled
    // completely.
    if (wa.width() < MinWidth)
        return wa;
    const double left = wa.left() + (wa.width() - Width) / 2;
    const double top = wa.top() + (wa.height() - Height) / 2;
    // An area of 28800 by 15600 twips at the origin puts the window at 6720, 2265. If the area is
    // smaller than the window, the centred corner would lie outside it (a width of 12000 gives
    // -1680), so it is moved to the area's edge and the window extends past the opposite side.
    return QRectF(std::max(wa.left(), left), std::max(wa.top(), top), Width, Height);
}

} // namespace pondra
