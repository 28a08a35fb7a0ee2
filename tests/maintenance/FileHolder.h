#pragma once
// A process that holds a database file open as the programs do.
#include "Database.h"
#include "Recordset.h"

#include <QString>
#include <cstdio>

namespace pondra::test {

// Opens the file, reads from it, says "ready" and keeps it open until its
// standard input closes. Exit code 2 when it cannot open the file.
inline int runHolder(const QString& path)
{
    db::Error e;
    auto db = db::Database::open(path, QString(), &e);
    if (!db || !db->openRecordset(QStringLiteral("select count(*) from WIE"), db::RecordsetType::Snapshot))
        return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    char line[16];
    while (std::fgets(line, sizeof line, stdin)) {
    }
    return 0;
}

} // namespace pondra::test
