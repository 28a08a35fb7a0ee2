#include "MaintenanceMenus.h"

#include "BackupWindow.h"
#include "Compaction.h"
#include "DatabaseFiles.h"
#include "MainWindow.h"
#include "Messages.h"
#include "Session.h"
#include "Texts.h"

namespace pondra {

namespace {

// A file in use has its own text with just the path; for other failures the reason is added.
void reportCompaction(const QString& path, const CompactionResult& result)
{
    if (result.ok())
        return;
    const QString text = result.outcome == CompactionResult::InUse ? tx(5541).arg(path)
                                                                    : tx(5542).arg(path, result.reason);
    showNotice(text, MsgIcon::Warning);
}

} // namespace

void compactDatabases(MainWindow& main)
{
    // The working windows close as when the operator closes them: a changed
    // record is saved (and so backed up) or discarded first, or the
    // compaction is cancelled.
    if (!main.workingWindowsMayClose())
        return;
    // Nothing is compacted without a backup of what it rewrites.
    if (!BackupWindow::run(BackupWindow::Dated, &main)) {
        showNotice(tx(5543), MsgIcon::Warning);
        return;
    }
    main.closeWorkingWindows();
    main.showStatusMessage(tx(1048));
    DatabaseFiles& files = DatabaseFiles::instance();
    const WorkingDatabasesCompaction done =
        compactWorkingDatabases(files, [&main](const QString& text) { main.showStatusMessage(text); });
    main.showStatusMessage(QString());
    reportCompaction(files.path(DbRole::MasterData), done.masterData);
    reportCompaction(files.path(DbRole::Documents), done.documents);
    emit main.navigatorRequested();
}

namespace {

// Backups and compaction copy database files; a server's databases are kept
// with the server's own tools, which the notice names.
bool refusedOnServer()
{
    const WorkstationConfig& config = Session::instance().config;
    if (!config.onServer())
        return false;
    showNotice(tx(5610).arg(config.serverDisplayName()), MsgIcon::Information);
    return true;
}

} // namespace

void installMaintenanceMenus()
{
    MainWindow::setMenuHandler(1218, [](MainWindow& main) {
        if (!refusedOnServer())
            BackupWindow::runAndReport(BackupWindow::Dated, &main);
    });
    MainWindow::setMenuHandler(1224, [](MainWindow& main) {
        if (!refusedOnServer())
            BackupWindow::runAndReport(BackupWindow::Transfer, &main);
    });
    MainWindow::setMenuHandler(1247, [](MainWindow& main) {
        if (!refusedOnServer())
            compactDatabases(main);
    });
}

} // namespace pondra
