#pragma once

#include "DatabaseFiles.h"
#include "Users.h"
#include "WorkstationConfig.h"

namespace pondra {

// What the program knows for its run: the workstation settings, the company
// settings and the connections. Read at start and again after a settings save.
class Session
{
public:
    static Session& instance();

    WorkstationConfig config;
    CompanySettings company;
    QString computerName;
    QString userName;
    RightsState rights;

    // Reads the workstation file, picks the language (the system's when the
    // configuration is incomplete), sets up the text lookup and points the
    // connections at the configured files.
    void readConfiguration(const WorkstationConfig& where);
    // With a complete configuration: opens the system database and reads the
    // company settings through the master-data database.
    db::Error openDatabases();

    // Looks the user up in `usr` with the installation's rights offset; with
    // user management off (company bit 0x20000000 clear) every right is granted.
    void identifyUser();
    bool hasRight(qint32 bit) const { return rights.hasRight(bit); }
    // After a settings save: every connection closed, pointed at the new
    // files, and the system database opened again.
    db::Error reload(const WorkstationConfig& saved);

    bool configurationComplete() const { return config.complete; }
    // "WV1" with company bit 16, else "STD".
    QString weighingVariant() const;
};

} // namespace pondra
