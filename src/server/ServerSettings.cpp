/*
 * Loads the terminal server's settings from the workstation's INI file, explains which database
 * entries are missing and writes the card reader's address back. ReadServerSettings fills config
 * first and then the server's own fields, replacing the database paths when config places them on
 * a server. missingDatabaseSettings judges the values in memory, so it belongs after a read. All
 * three methods get the file's path from iniPath and so agree on it when given the same name.
 */
#include "ServerSettings.h"

#include "DatabaseFiles.h"
#include "IniFile.h"
#include "Texts.h"

#include <QDir>

namespace pondra {

namespace {

QString effectiveName(const QString& programName)
{
    return programName.isEmpty() ? QStringLiteral("PondraServer") : programName;
}

} // namespace

ServerSettings::ServerSettings(const QString& programFolder, const QString& computerName)
    : config(QStringLiteral("Pondra"), computerName)
{
    if (!programFolder.isEmpty())
        config.programFolder = WorkstationConfig::cleanFolder(programFolder);
}

QString ServerSettings::iniPath(const QString& programName) const
{
    return QDir(config.workstationFolder()).filePath(effectiveName(programName) + QStringLiteral(".ini"));
}

bool ServerSettings::ReadServerSettings(const QString& programName)
{
    // The workstation reader gives the password and the serial device map.
    config.programName = effectiveName(programName);
    config.read();

    const IniFile ini(iniPath(programName));
    // The "?" default marks an absent key; missingDatabaseSettings tests for exactly this text, so
    // change both together.
    data = ini.value(QStringLiteral("Database"), QStringLiteral("Data"), QStringLiteral("?"));
    system = ini.value(QStringLiteral("Database"), QStringLiteral("System"), QStringLiteral("?"));
    belege = ini.value(QStringLiteral("Database"), QStringLiteral("Belege"), QStringLiteral("?"));
    if (config.onServer()) {
        // [Database] Server of the same file puts all three on the server.
        data = config.location(DbRole::MasterData);
        system = config.location(DbRole::System);
        belege = config.location(DbRole::Documents);
    }
    comPort = ini.int16Value(QStringLiteral("General"), QStringLiteral("COMPort"), 0);
    // This is the Nr of a PortSettings row, not the line setting itself; TerminalServer looks it
    // up with GetPortSetting.
    comPortSetting = ini.int16Value(QStringLiteral("General"), QStringLiteral("ComPortSetting"), 1);
    terminalType = ini.int16Value(QStringLiteral("General"), QStringLiteral("TerminalType"), 0);
    ip = ini.value(QStringLiteral("Server"), QStringLiteral("IP"), QString());
    port = ini.int32Value(QStringLiteral("Server"), QStringLiteral("Port"), 0);
    logging = ini.int32Value(QStringLiteral("Server"), QStringLiteral("Logging"), 0);
    // Trimmed so that a value of blanks counts as empty, which TerminalServer::resolveProfile
    // takes as no profile.
    terminalProfile = ini.value(QStringLiteral("Server"), QStringLiteral("TerminalProfile"), QString()).trimmed();
    // The same object is read again when the server restarts in its process; without clearing, the
    // overrides would pile up.
    terminalOverrides.clear();
    const QString overrides = QStringLiteral("ServerTerminal");
    for (const QString& key : ini.keys(overrides))
        terminalOverrides.append({key, ini.value(overrides, key)});
    // The fields are filled either way; with no file they hold the defaults.
    return ini.exists();
}

QString ServerSettings::missingDatabaseSettings(const QString& programName) const
{
    const QString path = iniPath(programName);
    if (!IniFile(path).exists())
        return tx(5431).arg(path);
    // This refusal goes before the key check, so its text is returned even when all three keys are
    // set.
    if (config.serverHoldsPassword)
        return config.serverRefusal();
    QStringList missing;
    const QList<std::pair<QString, const QString*>> keys = {
        {QStringLiteral("Data"), &data}, {QStringLiteral("System"), &system}, {QStringLiteral("Belege"), &belege}};
    for (const auto& [key, value] : keys) {
        // With Data set, System blank and Belege absent, the list becomes "[Database] System,
        // [Database] Belege".
        if (value->trimmed().isEmpty() || *value == QLatin1String("?"))
            missing << QStringLiteral("[Database] %1").arg(key);
    }
    return missing.isEmpty() ? QString() : tx(5430).arg(path, missing.join(QStringLiteral(", ")));
}

bool ServerSettings::WriteServerSettings(const QString& programName) const
{
    IniFile ini(iniPath(programName));
    // TerminalServer::saveSettings relies on this result: on false it restores the earlier
    // settings and does not restart.
    return ini.setValues({
        {QStringLiteral("Server"), QStringLiteral("IP"), ip},
        {QStringLiteral("Server"), QStringLiteral("Port"), QString::number(port)},
        {QStringLiteral("Server"), QStringLiteral("Logging"), QString::number(logging)},
    });
}

} // namespace pondra
