#pragma once

#include "WorkstationConfig.h"

#include <QList>
#include <QPair>
#include <QString>

namespace pondra {

// What the terminal server reads from the main program's workstation file
// (WS/<computer>/Pondra.ini). Section Server belongs to the server alone; it
// writes only IP, Port and Logging there.
struct ServerSettings
{
    // Location of the file, the database password and the SerialPorts map.
    WorkstationConfig config;

    // [Database]
    QString data = QStringLiteral("?");
    QString system = QStringLiteral("?");
    QString belege = QStringLiteral("?");
    // [General]
    qint16 comPort = 0;
    qint16 comPortSetting = 1;
    qint16 terminalType = 0; // 0 here, unlike the main program: no dialect
    // [Server]
    QString ip;
    qint32 port = 0;
    qint32 logging = 0;
    // [Server] TerminalProfile: the profile (terminals/<name>.ini) of the
    // terminal this server drives; empty: TerminalType decides as it always did.
    QString terminalProfile;
    // [ServerTerminal]: keys of that profile overridden for this server, in file order.
    QList<QPair<QString, QString>> terminalOverrides;

    // An empty computerName means this computer; an empty programFolder the
    // installation folder.
    explicit ServerSettings(const QString& programFolder = QString(), const QString& computerName = QString());

    // Reads the file programName + ".ini" of the workstation folder; an empty
    // name stands for "PondraServer". Missing keys keep their defaults.
    // Returns whether the file exists.
    bool ReadServerSettings(const QString& programName);
    // Writes IP, Port and Logging (decimal) into section Server.
    bool WriteServerSettings(const QString& programName) const;

    QString iniPath(const QString& programName) const;

    // Why the databases cannot be found from the file read last: the file's
    // path and the database keys it lacks (or that it does not exist); empty
    // when all three are there.
    QString missingDatabaseSettings(const QString& programName) const;
};

} // namespace pondra
