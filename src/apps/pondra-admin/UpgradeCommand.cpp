// pondra-admin upgrade: the database upgrade that the program runs at start,
// on the databases of a workstation file, without a window.
#include "AdminCommands.h"

#include "Database.h"
#include "DatabaseFiles.h"
#include "Session.h"
#include "Upgrade.h"
#include "WorkstationConfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

using namespace pondra;
using namespace pondra::admin;

namespace {

// Prints one line for each database that has a structure level: its own level beside the one this
// program expects. It asks the databases again instead of relying on the upgrade's result, so the
// lines show the state actually reached, also after an upgrade that stopped early.
void printLevels(DatabaseFiles& files)
{
    const std::pair<DbRole, int> levels[] = {
        {DbRole::MasterData, MasterDataLevel}, {DbRole::Documents, DocumentsLevel}, {DbRole::PrintForms, PrintFormsLevel}};
    for (const auto& [role, current] : levels) {
        const QString name = QFileInfo(files.path(role)).fileName();
        db::Database* database = files.connection(role);
        // readLevel fills this through the pointer. An error from it counts as true and leads to
        // the "no level table" line, where the value isn't printed.
        int level = 0;
        if (!database)
            say(QStringLiteral("%1: cannot be opened").arg(name));
        else if (readLevel(*database, &level))
            say(QStringLiteral("%1: no level table (program %2)").arg(name).arg(current));
        else
            say(QStringLiteral("%1: level %2 (program %3)").arg(name).arg(level).arg(current));
    }
    files.close(DbRole::PrintForms);
}

} // namespace

// Exit codes are 2 for wrong usage, 1 for a failure and 0 when the upgrade ended well. The order
// is fixed: read the configuration, open the databases, run the upgrade, print the levels, close.
int upgradeMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pondra-admin"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Brings the workstation's database files to the program's structure levels, as the program "
                       "does at start: a dated backup before the first change, then each step, then the indexes "
                       "older files lack."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("upgrade"), QStringLiteral("the command"));
    parser.addOption({QStringLiteral("home"), QStringLiteral("installation folder (default: PONDRA_HOME or the "
                                                             "program's folder)"), QStringLiteral("folder")});
    parser.addOption({QStringLiteral("computer"), QStringLiteral("computer name of the workstation file"),
                      QStringLiteral("name")});
    parser.process(app);
    // main() has matched the word "upgrade" before calling, so counting is enough: one argument is
    // the command itself, a second one is too many.
    if (parser.positionalArguments().size() != 1)
        return fail(2, QStringLiteral("usage: pondra-admin upgrade [--home FOLDER] [--computer NAME]"));

    // Carries just the computer name and folder to look in. The settings that were read are in
    // session.config afterwards, which the rest of the function uses.
    WorkstationConfig where(QStringLiteral("Pondra"), parser.value(QStringLiteral("computer")));
    if (parser.isSet(QStringLiteral("home")))
        where.programFolder = WorkstationConfig::cleanFolder(parser.value(QStringLiteral("home")));
    Session& session = Session::instance();
    session.readConfiguration(where);
    // Tested before opening, since the database locations come from this configuration.
    if (!session.configurationComplete())
        return fail(1, QStringLiteral("no complete workstation file %1").arg(session.config.filePath()));
    // As at the program's start: the system database open and the company settings read.
    if (db::Error err = session.openDatabases())
        return fail(1, QStringLiteral("error %1: %2").arg(err.number).arg(err.description));

    // The shared set of connections: the upgrade works through it, printLevels reads through it,
    // and closeAll() below ends it.
    DatabaseFiles& files = DatabaseFiles::instance();
    DatabaseUpgrade upgrade(files, session.config.programFolder);
    // The handlers are set before run(), which reports through them while it works. An empty
    // failure text means that the backup succeeded and folder names it; otherwise the text is the
    // reason.
    upgrade.setBackupHandler([](const QString& folder, const QString& failure) {
        if (failure.isEmpty())
            say(QStringLiteral("backup into %1").arg(folder));
        else
            say(QStringLiteral("backup failed, nothing changed:\n%1").arg(failure));
    });
    upgrade.setStepHandler([](const UpgradeStepResult& step) { say(describeStep(step)); });
    upgrade.setAdditionHandler([](const UpgradeAddition& addition) { say(describeAddition(addition)); });
    const UpgradeResult result = upgrade.run();
    // An error here doesn't end the command at once: the levels are still printed, so the user
    // sees how far each database got. The exit code below comes from result.ok().
    if (result.openError)
        say(QStringLiteral("check ended: error %1: %2").arg(result.openError.number).arg(result.openError.description));
    printLevels(files);
    // Comes after printLevels, which still needs the connections.
    files.closeAll();
    return result.ok() ? 0 : 1;
}
