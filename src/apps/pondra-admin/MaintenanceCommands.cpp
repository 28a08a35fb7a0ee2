// pondra-admin backup, compact, check and restore: upkeep of the workstation's
// database files while the office programs may keep running.
#include "AdminCommands.h"

#include "Backup.h"
#include "BackupRestore.h"
#include "Compaction.h"
#include "IntegrityCheck.h"
#include "Texts.h"
#include "WorkstationConfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <cstdio>

using namespace pondra;
using namespace pondra::admin;

namespace {

// Only for the usage line of a refused call; compact and check take no arguments of their own, so
// their name is the whole usage.
QString usageOf(const QString& command)
{
    if (command == QLatin1String("backup"))
        return QStringLiteral("backup [--to DIR]");
    if (command == QLatin1String("restore"))
        return QStringLiteral("restore BACKUPFOLDER");
    return command;
}

// The workstation file of --home / --computer, read without opening any database.
bool readWorkstation(const QCommandLineParser& parser, WorkstationConfig* config)
{
    *config = WorkstationConfig(QStringLiteral("Pondra"), parser.value(QStringLiteral("computer")));
    // The folder is replaced between construction and read(), so that the settings are read with
    // --home already in force; the complaint below names the file through the same config.
    if (parser.isSet(QStringLiteral("home")))
        config->programFolder = WorkstationConfig::cleanFolder(parser.value(QStringLiteral("home")));
    config->read();
    if (!config->complete) {
        complain(QStringLiteral("no complete workstation file %1").arg(config->filePath()));
        return false;
    }
    return true;
}

// Shared by backup and compact: finished copies go to standard output, failures to standard error,
// and the return value is the exit code.
int report(const BackupResult& result)
{
    for (const BackupFileResult& f : result.files)
        if (f.ok)
            say(QStringLiteral("copied %1 to %2").arg(f.source, f.target));
    for (const QString& line : result.failures())
        complain(QStringLiteral("not copied: %1").arg(line));
    // A result without a single file counts as failed even when it holds no error, so an empty
    // backup never ends with exit code 0.
    return result.ok() && !result.files.empty() ? Done : Failed;
}

int backup(const QCommandLineParser& parser, const WorkstationConfig& config)
{
    const BackupSources sources = BackupSources::fromConfig(config);
    // With --to the copies go into the named folder itself, without a dated subfolder; a relative
    // name is taken from the current directory.
    if (parser.isSet(QStringLiteral("to")))
        return report(backUpDatabases(sources, QDir(parser.value(QStringLiteral("to"))).absolutePath()));
    QString folder;
    const BackupResult result = backUpDated(sources, config.programFolder, QDateTime::currentDateTime(), &folder);
    // backUpDated fills in the folder through its pointer. It is printed before the result is
    // judged, so it appears even when some copies failed.
    say(QStringLiteral("backup folder %1").arg(folder));
    return report(result);
}

// A dated backup first; then the master-data and documents files, each only
// while no program has it open.
int compact(const WorkstationConfig& config)
{
    QString folder;
    const BackupResult saved =
        backUpDated(BackupSources::fromConfig(config), config.programFolder, QDateTime::currentDateTime(), &folder);
    say(QStringLiteral("backup folder %1").arg(folder));
    // One failed copy, or a backup of no files, ends the command here, before either database has
    // been touched.
    if (report(saved) != Done) {
        complain(QStringLiteral("nothing compacted: the backup failed"));
        return Failed;
    }
    int rc = Done;
    // The two files are handled independently: when the first is refused, the second is still
    // tried, and the exit code is 1 although one of them was compacted.
    for (const QString& path : {config.data, config.belege}) {
        const CompactionResult result = compactDatabaseFile(path);
        if (result.ok()) {
            say(QStringLiteral("compacted %1: %2 -> %3 bytes").arg(path).arg(result.sizeBefore).arg(result.sizeAfter));
            continue;
        }
        complain(QStringLiteral("not compacted %1: %2").arg(path, result.reason));
        rc = Failed;
    }
    return rc;
}

int check(const WorkstationConfig& config)
{
    // Once a file has a fault, rc stays Failed; later good files do not reset it, and the loop
    // still goes through the remaining files. Faults are printed on standard output with the good
    // files, so the listing stays in one piece.
    int rc = Done;
    for (const IntegrityTarget& file : integrityCheckFiles(config)) {
        const IntegrityReport r = checkDatabaseIntegrity(file.path, file.role);
        if (r.ok) {
            say(QStringLiteral("ok     %1").arg(file.path));
            continue;
        }
        rc = Failed;
        say(QStringLiteral("FAULT  %1").arg(file.path));
        for (const QString& problem : r.problems)
            say(QStringLiteral("       %1").arg(problem));
    }
    return rc;
}

int restore(const QString& backupFolder, const WorkstationConfig& config)
{
    // The same BackupSources that backup copies from name the files to be replaced here. The
    // backup folder is made absolute from the current directory, not from the program folder.
    const RestoreResult result = restoreDatabases(BackupSources::fromConfig(config),
                                                  QDir(backupFolder).absolutePath(), config.programFolder);
    if (!result.safetyFolder.isEmpty() && result.errors.isEmpty())
        say(QStringLiteral("replaced files backed up in %1").arg(result.safetyFolder));
    for (const QString& path : result.restored)
        say(QStringLiteral("restored %1").arg(path));
    for (const QString& line : result.errors)
        complain(line);
    // A restore can end partway: then the restored files and the errors are both listed, and this
    // line is left out. It appears only when there were errors and no file was restored.
    if (!result.errors.isEmpty() && result.restored.isEmpty())
        complain(QStringLiteral("nothing restored"));
    return result.ok() ? Done : Failed;
}

} // namespace

// The comparison is exact and case-sensitive, and a null command matches nothing. A name added to
// this list also needs its own branch in maintenanceMain, where whatever is not backup, compact or
// check is run as restore.
bool isMaintenanceCommand(const char* command)
{
    for (const char* name : {"backup", "compact", "check", "restore"})
        if (qstrcmp(command, name) == 0)
            return true;
    return false;
}

// Expects argv[1] to exist and to be one of the names isMaintenanceCommand accepts; it is read
// here without another check.
int maintenanceMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pondra-admin"));
    const QString command = QString::fromLocal8Bit(argv[1]);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("backup [--to DIR]      copy the database files into Backup/yyyymmdd-hhmmss or DIR\n"
                       "compact                back up, then compact the master-data and documents files\n"
                       "check                  integrity check of every database file (exit 1 on a fault)\n"
                       "restore BACKUPFOLDER   copy a backup back while no program has the files open"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("backup, compact, check, restore"));
    parser.addOption({QStringLiteral("home"), QStringLiteral("installation folder (default: PONDRA_HOME or the "
                                                             "program's folder)"), QStringLiteral("folder")});
    parser.addOption({QStringLiteral("computer"), QStringLiteral("computer name of the workstation file"),
                      QStringLiteral("name")});
    parser.addOption({QStringLiteral("to"), QStringLiteral("backup: target folder"), QStringLiteral("dir")});
    // process() ends the program itself for --help and for unknown options, so the code below sees
    // only options declared above.
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    // The command itself is among the positional arguments: "restore FOLDER" gives 2, "check"
    // gives 1. A --to with any command but backup is refused as bad usage instead of being
    // silently ignored.
    const int wanted = command == QLatin1String("restore") ? 2 : 1;
    if (args.size() != wanted || (parser.isSet(QStringLiteral("to")) && command != QLatin1String("backup"))) {
        complain(QStringLiteral("usage: pondra-admin %1 [--home FOLDER] [--computer NAME]").arg(usageOf(command)));
        return BadUsage;
    }
    WorkstationConfig config;
    if (!readWorkstation(parser, &config))
        return Failed;
    // Tested after the workstation file is read, because that file decides it, and before any
    // command starts, so nothing is copied or changed for a server workstation.
    if (config.onServer()) {
        // These work on database files; a server's databases are kept with its own tools.
        TextLookup::instance().setUp(config.language, 0);
        // tx() needs the text table, which is set up just above in the workstation's language.
        complain(tx(5610).arg(config.serverDisplayName()));
        return Failed;
    }
    if (command == QLatin1String("backup"))
        return backup(parser, config);
    if (command == QLatin1String("compact"))
        return compact(config);
    if (command == QLatin1String("check"))
        return check(config);
    // args[1] is present because the count check above demanded two arguments for restore.
    return restore(args[1], config);
}
