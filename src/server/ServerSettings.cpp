#include "ServerSettings.h"

#include "IniFile.h"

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
    data = ini.value(QStringLiteral("Database"), QStringLiteral("Data"), QStringLiteral("?"));
    system = ini.value(QStringLiteral("Database"), QStringLiteral("System"), QStringLiteral("?"));
    belege = ini.value(QStringLiteral("Database"), QStringLiteral("Belege"), QStringLiteral("?"));
    comPort = ini.int16Value(QStringLiteral("General"), QStringLiteral("COMPort"), 0);
    comPortSetting = ini.int16Value(QStringLiteral("General"), QStringLiteral("ComPortSetting"), 1);
    terminalType = ini.int16Value(QStringLiteral("General"), QStringLiteral("TerminalType"), 0);
    ip = ini.value(QStringLiteral("Server"), QStringLiteral("IP"), QString());
    port = ini.int32Value(QStringLiteral("Server"), QStringLiteral("Port"), 0);
    logging = ini.int32Value(QStringLiteral("Server"), QStringLiteral("Logging"), 0);
    return ini.exists();
}

bool ServerSettings::WriteServerSettings(const QString& programName) const
{
    IniFile ini(iniPath(programName));
    return ini.setValues({
        {QStringLiteral("Server"), QStringLiteral("IP"), ip},
        {QStringLiteral("Server"), QStringLiteral("Port"), QString::number(port)},
        {QStringLiteral("Server"), QStringLiteral("Logging"), QString::number(logging)},
    });
}

} // namespace pondra
