// pondra-admin verify: checks the audit trail of the workstation's documents
// database and every weighing against its last entry.
#include "AdminCommands.h"

#include "AuditVerify.h"
#include "Database.h"
#include "DatabaseFiles.h"
#include "DatabaseUri.h"
#include "Texts.h"
#include "WorkstationConfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>

using namespace pondra;
using namespace pondra::admin;

// Opens the documents database named by the workstation file, lets audit::verifyTrail check it and
// prints what that finds. The workstation file is read first because it sets the language of the
// messages, and the dates are checked before the database is opened. Done is returned only when
// the check ran through without findings; findings and errors both give Failed, and wrong
// arguments BadUsage.
int verifyMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pondra-admin"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "verify [--from DATE --to DATE]   check the audit trail and every weighing against its "
        "last entry; exit 0 when all matches, 1 otherwise"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("verify"));
    parser.addOption({QStringLiteral("home"),
                      QStringLiteral("installation folder (default: PONDRA_HOME or the "
                                     "program's folder)"),
                      QStringLiteral("folder")});
    parser.addOption({QStringLiteral("computer"), QStringLiteral("computer name of the workstation file"),
                      QStringLiteral("name")});
    parser.addOption(
        {QStringLiteral("from"), QStringLiteral("first day (YYYY-MM-DD)"), QStringLiteral("date")});
    parser.addOption({QStringLiteral("to"), QStringLiteral("last day (YYYY-MM-DD)"), QStringLiteral("date")});
    parser.process(app);
    if (parser.positionalArguments().size() != 1) {
        complain(QStringLiteral("usage: pondra-admin verify [--from DATE] [--to DATE] [--home FOLDER] "
                                "[--computer NAME]"));
        return BadUsage;
    }
    WorkstationConfig config(QStringLiteral("Pondra"), parser.value(QStringLiteral("computer")));
    if (parser.isSet(QStringLiteral("home")))
        config.programFolder = WorkstationConfig::cleanFolder(parser.value(QStringLiteral("home")));
    config.read();
    TextLookup::instance().setUp(config.language, 0);
    if (!config.complete) {
        complain(QStringLiteral("no complete workstation file %1").arg(config.filePath()));
        return Failed;
    }
    QDate from, to;
    // Pairs each option name with the variable it fills, so both days pass the same check. A day
    // that is not given stays a null date and is handed to verifyTrail like that.
    for (const auto& [name, date] : {std::pair<const char*, QDate*>{"from", &from}, {"to", &to}}) {
        const QString option = QString::fromLatin1(name);
        if (!parser.isSet(option))
            continue;
        const std::optional<QDate> d = dateValue(QStringLiteral("--") + option, parser.value(option));
        if (!d)
            return BadUsage;
        *date = *d;
    }
    const QString location = config.location(DbRole::Documents);
    // For a server, messages show its display name in place of the location string.
    const QString shownLocation = config.onServer() ? config.serverDisplayName() : location;
    db::Error err;
    // Only a local file gets its password through the connection string; a server location is
    // opened with an empty one.
    auto documents = db::Database::open(
        location, config.onServer() ? QString() : QStringLiteral(";pwd=") + config.databasePassword, &err);
    if (!documents) {
        complain(tx(5885).arg(shownLocation, withoutPasswords(err.description)));
        return Failed;
    }
    const audit::VerifyResult result = audit::verifyTrail(*documents, from, to);
    // An error is tested before the findings, so a check that broke off is not reported as a
    // result.
    if (!result.error.ok()) {
        complain(tx(5885).arg(shownLocation, withoutPasswords(result.error.description)));
        return Failed;
    }
    for (const audit::Finding& f : result.findings)
        say(audit::describe(f));
    // The findings have been printed one by one above; this adds their number and turns them into
    // a failing exit code.
    if (!result.findings.isEmpty()) {
        say(tx(5884).arg(result.findings.size()));
        return Failed;
    }
    say(tx(5883).arg(result.entries).arg(result.weighings));
    return Done;
}
