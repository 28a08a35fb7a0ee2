#pragma once

#include "DatabaseFiles.h"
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

    // Reads the workstation file, picks the language (the system's when the
    // configuration is incomplete), sets up the text lookup and points the
    // connections at the configured files.
    void readConfiguration(const WorkstationConfig& where);
    // With a complete configuration: opens the system database and reads the
    // company settings through the master-data database.
    db::Error openDatabases();

    bool configurationComplete() const { return config.complete; }
    // "WV1" with company bit 16, else "STD".
    QString weighingVariant() const;
};

} // namespace pondra
