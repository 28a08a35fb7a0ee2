#pragma once

#include <QDate>
#include <QStringList>

#include <optional>

class QCommandLineParser;

namespace pondra::admin {

// Exit codes of every command.
enum : int { Done = 0, Failed = 1, BadUsage = 2 };
// A line on standard output, flushed so a caller reading it sees it at once.
void say(const QString& text);
// "pondra-admin: text" on standard error.
void complain(const QString& text);
// complain(text), then code.
int fail(int code, const QString& text);

// Command-line values, each taken only when it is wholly one; otherwise the
// refusal (text table, naming option and value) is said and nothing returned.
// A date is YYYY-MM-DD; a number is digits with an optional minus, within lowest..highest.
std::optional<QDate> dateValue(const QString& option, const QString& text);
std::optional<qint32> numberValue(const QString& option, const QString& text, qint32 lowest, qint32 highest);
// A file to be written: not a folder, and its folder exists (checked before
// anything runs, so that a refused target leaves no file anywhere).
bool outputFileValue(const QString& option, const QString& file);

// Only a URI naming a server and a database. It is written into Pondra.ini,
// so a password in it is refused: that comes from PONDRA_DB_PASSWORD.
bool validServerUri(const QString& uri);
// [Database] Server of a workstation file; false (said) when it cannot be written.
bool setServerKey(const QString& workstationFile, const QString& uri);

} // namespace pondra::admin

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

// copy --to URI: the workstation's database files onto the server, verified,
// then the workstation file switched to it (ServerCommands.cpp).
int copyMain(int argc, char** argv);

// verify [--from DATE --to DATE]: the audit trail's chain and every weighing
// against its last entry; exit 0 when all matches (VerifyCommand.cpp).
int verifyMain(int argc, char** argv);
