#pragma once

#include <QStringList>

class QCommandLineParser;

// Command groups of pondra-admin that live in files of their own. Each takes
// the whole command line (argv[1] is its command), makes its own application
// object and parser, and returns the exit code: 0 done, 1 failed, 2 bad usage.
// main() hands a command to its group before it builds anything itself.

// report KEY --from --to [--number] [--choice] (--pdf | --xlsx | --printer): one
// evaluation of the workstation's databases (ReportCommand.cpp).
int reportMain(int argc, char** argv);

// upgrade [--home FOLDER] [--computer NAME]: the database upgrade of the
// program's start, without a window, printing each step (UpgradeCommand.cpp).
int upgradeMain(int argc, char** argv);

// backup [--to DIR], compact, check, restore BACKUPFOLDER: upkeep of the
// workstation's database files (MaintenanceCommands.cpp).
bool isMaintenanceCommand(const char* command);
int maintenanceMain(int argc, char** argv);

// init --server URI [--demo] [--workstation]: a new installation's databases as
// schemas on a PostgreSQL server (ServerCommands.cpp); args and parser are init's.
int initServer(const QStringList& args, const QCommandLineParser& parser);
// copy --to URI: the workstation's database files onto the server, verified,
// then the workstation file switched to it (ServerCommands.cpp).
int copyMain(int argc, char** argv);
