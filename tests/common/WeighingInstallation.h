#pragma once
// The process's connections on an installation in a temporary folder, and
// the weighing window's context on them, for tests that run the window.
#include "DatabaseFiles.h"
#include "Platform.h"
#include "WeighingForm.h"

#include <QDir>

namespace pondra::test {

// Closes what files has open and points master data, system and documents at folder.
inline void useInstallation(DatabaseFiles& files, const QString& folder)
{
    files.closeAll();
    for (DbRole role : {DbRole::MasterData, DbRole::System, DbRole::Documents})
        files.setPath(role, QDir(folder).filePath(dbFileName(role)));
}

// Documents and master data from files, dates as this workstation shows them.
inline WeighingContext weighingContext(DatabaseFiles& files)
{
    WeighingContext context;
    context.documents = files.connection(DbRole::Documents);
    context.masterData = files.connection(DbRole::MasterData);
    context.dateFormat = localeValues().shortDateFormat;
    return context;
}

} // namespace pondra::test
