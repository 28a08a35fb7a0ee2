// pondra-admin: set-up and upkeep from the command line.
#include "AdminCommands.h"
#include "Database.h"
#include "DatabaseFiles.h"
#include "AuditTrail.h"
#include "DemoData.h"
#include "DocumentPrint.h"
#include "Installation.h"
#include "Platform.h"
#include "Printers.h"
#include "SearchIndex.h"
#include "SoftwareIdentity.h"
#include "Texts.h"
#include "Session.h"
#include "WorkstationConfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>
#include <limits>
#include <memory>

using namespace pondra;
using namespace pondra::admin;

namespace {

// A complete workstation file for this computer, with what the settings
// dialog writes on saving, pointing at the databases in dir or, with a
// server URI, at the server.
bool writeWorkstation(const QCommandLineParser& parser, const QString& dir, const QString& serverUri)
{
    WorkstationConfig config(QStringLiteral("Pondra"), parser.value(QStringLiteral("computer")));
    if (parser.isSet(QStringLiteral("home")))
        config.programFolder = WorkstationConfig::cleanFolder(parser.value(QStringLiteral("home")));
    // Reading first means that settings not assigned below go back into the file as they were
    // read.
    config.read();
    // With a server the file paths are left as they were read, and setServerKey adds the address
    // further down.
    if (serverUri.isEmpty()) {
        const QString folder = QDir(dir).absolutePath();
        // These names must agree with those dbFileName gives for the same folder, which init uses;
        // otherwise the workstation would look for files that were not created.
        config.system = folder + QStringLiteral("/PondraSys.db");
        config.data = folder + QStringLiteral("/PondraSta.db");
        config.belege = folder + QStringLiteral("/PondraBel.db");
        config.form = folder + QStringLiteral("/PondraForm.db");
        config.reportPath = folder;
    }
    // These four are set on each run, also over the values of a complete file.
    config.storeNo = 1;
    config.lagerNo = 0;
    config.anzTage = 0;
    config.autoLoad = 1;
    // A complete file keeps its language; otherwise the system's language is taken.
    if (!config.complete)
        config.language = qint16(languageFromSystem());
    if (!config.write()) {
        complain(QStringLiteral("cannot write %1").arg(config.filePath()));
        return false;
    }
    // The key goes into the file that write() has just put in place. setServerKey prints its own
    // message when it fails.
    if (!serverUri.isEmpty() && !setServerKey(config.filePath(), serverUri))
        return false;
    say(QStringLiteral("workstation file %1").arg(config.filePath()));
    return true;
}

// The demo set goes only into databases this run has just created, never
// into data that was there before.
bool addDemoData(const QString& master, const QString& documents, const Installation::Result& result)
{
    // The locations are compared as plain strings, so init has to build them exactly as
    // Installation::Result lists them. Both databases must be new: if only one was created,
    // nothing is filled.
    if (!result.created.contains(master) || !result.created.contains(documents)) {
        // Shows the schema name after '#' for a server and the bare file name otherwise. Skipping
        // counts as success, so init goes on to the workstation file.
        say(QStringLiteral("demo data skipped: %1 and %2 existed already")
                .arg(db::isServerLocation(master) ? master.section(u'#', -1) : QFileInfo(master).fileName(),
                     db::isServerLocation(documents) ? documents.section(u'#', -1) : QFileInfo(documents).fileName()));
        return true;
    }
    db::Error err;
    auto masterDb = db::Database::open(master, QString(), &err);
    // Opened only if the first database was, so err keeps the reason of the first failure.
    auto documentsDb = masterDb ? db::Database::open(documents, QString(), &err) : nullptr;
    DemoDataSummary summary;
    // Each step runs only when those before it succeeded, so the single test of err below covers
    // opening, filling and starting the trail.
    if (documentsDb)
        err = fillDemoData(*masterDb, *documentsDb, DemoDataOptions(), &summary);
    if (documentsDb && !err)
        err = audit::adoptUntracked(*documentsDb); // the demo weighings start the trail
    if (err) {
        complain(QStringLiteral("demo data: error %1: %2").arg(err.number).arg(err.description));
        return false;
    }
    // Each arg() fills the lowest marker still open, so the calls must stay in the order of %1 to
    // %8.
    say(QStringLiteral("demo data: %1 customers, %2 vehicles (%3 with cards), %4 weighing cards, %5 materials, "
                       "%6 sites, %7 weighings, %8 open")
            .arg(summary.customers)
            .arg(summary.vehicles)
            .arg(summary.vehicleCards)
            .arg(summary.weighingCards)
            .arg(summary.materials)
            .arg(summary.sites)
            .arg(summary.weighings)
            .arg(summary.openWeighings));
    return true;
}

// init DIR, or init --server URI: the databases of a new installation (files
// in DIR, or schemas on the server), with --workstation this computer's
// workstation folder and file, with --demo the sample set.
int init(const QStringList& args, const QCommandLineParser& parser)
{
    const bool onServer = parser.isSet(QStringLiteral("server"));
    const QString uri = parser.value(QStringLiteral("server")).trimmed();
    // With --server the word init is the only positional argument, since the address belongs to
    // the option. Without it there must be two, as in "init DIR".
    if (onServer && (args.size() != 1 || !validServerUri(uri)))
        return fail(BadUsage, QStringLiteral("usage: pondra-admin init --server postgresql://USER@HOST:PORT/DBNAME "
                                             "[--demo] [--workstation] [--home FOLDER] [--computer NAME] (the "
                                             "password comes from PONDRA_DB_PASSWORD, never from the URI)"));
    if (!onServer && args.size() != 2)
        return fail(BadUsage, QStringLiteral("usage: pondra-admin init DIR | --server URI [--demo] [--workstation] "
                                             "[--home FOLDER] [--computer NAME]"));
    const QString dir = onServer ? QString() : QDir(args[1]).absolutePath();
    // Gives a role's location in either kind of installation, so that the demo step need not know
    // which one it is.
    const auto locate = [&](DbRole role) {
        return onServer ? db::serverLocation(uri, dbFileName(role)) : QDir(dir).filePath(dbFileName(role));
    };
    // The installation steps below share this one result, which gathers what was created and what
    // was kept.
    Installation::Result result;
    db::Error err = onServer ? Installation::createServerDatabases(uri, &result)
                             : Installation::createDatabases(dir, &result);
    // The template of the temporary database and the logo belong to the workstation, so they go
    // into its home folder and not into DIR or onto the server.
    if (!err && parser.isSet(QStringLiteral("workstation"))) {
        const QString home = parser.isSet(QStringLiteral("home")) ? parser.value(QStringLiteral("home"))
                                                                  : WorkstationConfig::defaultProgramFolder();
        err = Installation::createTemporaryTemplate(home, &result);
        if (!err)
            err = Installation::installLogo(home, &result);
    }
    // Printed before the error is looked at, so that a run that stopped halfway still shows what
    // it made.
    for (const QString& f : result.created)
        say(QStringLiteral("created %1").arg(f));
    for (const QString& f : result.kept)
        say(QStringLiteral("kept %1").arg(f));
    if (err)
        return fail(Failed, QStringLiteral("error %1: %2").arg(err.number).arg(err.description));
    // Without --demo the function is not called at all. A failure here ends the run before the
    // workstation file is written.
    if (parser.isSet(QStringLiteral("demo"))
        && !addDemoData(locate(DbRole::MasterData), locate(DbRole::Documents), result))
        return Failed;
    // Comes last, so that no workstation file is pointed at databases whose creation or filling
    // has failed.
    if (parser.isSet(QStringLiteral("workstation")) && !writeWorkstation(parser, dir, onServer ? uri : QString()))
        return Failed;
    return Done;
}

// Prints a saved weighing's slip into a PDF file or on an installed printer,
// with the databases of this computer's workstation file.
int slip(const QStringList& args, const QCommandLineParser& parser)
{
    const bool toPdf = parser.isSet(QStringLiteral("pdf"));
    // The comparison is true when both outputs are given and also when neither is, so exactly one
    // gets through. The two arguments are the word slip and the number.
    if (args.size() != 2 || toPdf == parser.isSet(QStringLiteral("printer")))
        return fail(BadUsage, QStringLiteral("usage: pondra-admin slip NUMBER (--pdf FILE | --printer NAME) "
                                             "[--pass 0|1|2] [--home FOLDER] [--computer NAME]"));
    WorkstationConfig where(QStringLiteral("Pondra"), parser.value(QStringLiteral("computer")));
    if (parser.isSet(QStringLiteral("home")))
        where.programFolder = WorkstationConfig::cleanFolder(parser.value(QStringLiteral("home")));
    Session& session = Session::instance();
    // The workstation file gives the messages' language; the values are checked before anything opens.
    session.readConfiguration(where);
    // Slip numbers start at 1. The pass is looked at only once the number is valid, so the test of
    // pass below covers both and both may be dereferenced later.
    const auto number = numberValue(QStringLiteral("slip"), args[1], 1, std::numeric_limits<qint32>::max());
    const auto pass = number
                          ? numberValue(QStringLiteral("--pass"), parser.value(QStringLiteral("pass")), 0, 2)
                          : std::nullopt;
    // The output file is checked only for a PDF; a printer name goes unchecked to the print call.
    if (!pass || (toPdf && !outputFileValue(QStringLiteral("--pdf"), parser.value(QStringLiteral("pdf")))))
        return BadUsage;
    if (!session.configurationComplete()) {
        complain(QStringLiteral("no complete workstation file %1").arg(session.config.filePath()));
        return Failed;
    }
    if (db::Error err = session.openDatabases()) {
        complain(QStringLiteral("error %1: %2").arg(err.number).arg(err.description));
        return Failed;
    }
    // Nothing is printed from (or written into) a file that fails its check.
    for (const DbRole role : {DbRole::MasterData, DbRole::Documents}) {
        // The check comes after the opening because the path is taken from the connection. A role
        // without a connection is passed over here.
        const db::Database* database = DatabaseFiles::instance().connection(role);
        if (database && SearchIndex::damaged(database->path()))
            return fail(Failed, QStringLiteral("not printed: %1 is damaged; see pondra-admin check")
                                    .arg(database->path()));
    }
    db::Error err;
    // Trouble is reported through err only, so the sources are not used before it has been tested.
    const PrintSources sources = sessionPrintSources(&err);
    if (err) {
        complain(QStringLiteral("error %1: %2").arg(err.number).arg(err.description));
        return 1;
    }
    // The PDF path is made absolute, and the closing message therefore shows the full path; the
    // printer name stays as given.
    const QString output = toPdf ? QDir(parser.value(QStringLiteral("pdf"))).absolutePath()
                                 : parser.value(QStringLiteral("printer"));
    const PrintResult result = toPdf ? printSlipToPdf(sources, *number, output, *pass)
                                     : printSlipToPrinter(sources, *number, output, *pass);
    // Fields that were left out are named but do not change the exit code, which depends on
    // result.ok() alone.
    for (const QString& e : result.fieldErrors)
        complain(QStringLiteral("field skipped: %1").arg(e));
    if (!result.ok()) {
        complain(result.errorText);
        return 1;
    }
    say(QStringLiteral("slip %1: %2 document(s), %3 page(s) to %4")
            .arg(*number)
            .arg(result.documents)
            .arg(result.pages)
            .arg(output));
    return 0;
}

// Slips need fonts and printers, so that command runs a GUI application (offscreen without a display).
std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv)
{
    // The raw arguments are searched because the application object must exist before the parser
    // can process them. The word counts at any position, so a folder called slip also leads to a
    // GUI application, which can do all that the plain one does.
    bool needsGui = false;
    for (int i = 1; i < argc; ++i)
        needsGui = needsGui || QByteArray(argv[i]) == "slip";
    if (!needsGui)
        return std::make_unique<QCoreApplication>(argc, argv);
    // Has to happen before the object is constructed, since Qt chooses its platform then. A
    // platform or display named in the environment is left to decide.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}

// The identity of the legally relevant software, and whether this
// executable is still the one the build sealed. A changed executable still
// runs (upkeep must stay possible), but says so on every start.
bool checkSoftwareIdentity(int argc, char** argv)
{
    // The return value tells main only whether a version request was answered here, not whether
    // the executable passed its check. The system's language is used because no workstation file
    // has been read yet.
    TextLookup::instance().setUp(languageFromSystem(), 0);
    const QString problem = softwareIdentityProblem();
    // Goes to stderr, so that the normal output of a command stays free of it.
    if (!problem.isEmpty())
        std::fprintf(stderr, "pondra-admin: %s\n", qUtf8Printable(problem));
    // Answered only when it is the sole argument.
    if (argc == 2 && (qstrcmp(argv[1], "--version") == 0 || qstrcmp(argv[1], "-v") == 0)) {
        std::printf("pondra-admin %s\n%s\n", qUtf8Printable(versionText()), qUtf8Printable(softwareIdentityLine()));
        // The confirming line is printed only when no problem was found; the problem itself has
        // already gone to stderr.
        if (problem.isEmpty())
            std::printf("%s\n", qUtf8Printable(tx(5901)));
        return true;
    }
    return false;
}

} // namespace

// Chooses the command. reportMain, copyMain and verifyMain each create their own application
// object, and Qt allows only one at a time, so they have to be picked from the raw arguments
// before makeApplication is called here.
int main(int argc, char** argv)
{
    // The identity is asked for again to set the exit code, so a script can tell a changed
    // executable from an unchanged one by running --version.
    if (checkSoftwareIdentity(argc, argv))
        return softwareIdentityProblem().isEmpty() ? 0 : 1;
    // The commands chosen this way must be the first word after the program's name. init and slip
    // are found by the parser below and may follow options.
    if (argc > 1 && qstrcmp(argv[1], "upgrade") == 0)
        return upgradeMain(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "report") == 0)
        return reportMain(argc, argv);
    if (argc > 1 && isMaintenanceCommand(argv[1]))
        return maintenanceMain(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "copy") == 0)
        return copyMain(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "verify") == 0)
        return verifyMain(argc, argv);
    // The holder owns the object until main returns; app is only a reference to it.
    auto appHolder = makeApplication(argc, argv);
    QCoreApplication& app = *appHolder;
    QCoreApplication::setApplicationName(QStringLiteral("pondra-admin"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Set-up and upkeep of a Pondra installation.\n\n"
                                                    "Commands:\n  init DIR   create the database files of a new "
                                                    "installation in DIR (existing files are kept)\n"
                                                    "  init --server URI   the same as schemas on a PostgreSQL "
                                                    "server (postgresql://USER@HOST:PORT/DBNAME)\n"
                                                    "  copy --to URI   move this workstation's database files onto "
                                                    "the server (copy --help)\n"
                                                    "  slip NUMBER --pdf FILE | --printer NAME   print the slip of "
                                                    "a saved weighing\n"
                                                    "  report KEY --from DATE --to DATE --pdf FILE | --xlsx FILE | "
                                                    "--printer NAME   one evaluation (report --help)\n"
                                                    "  backup [--to DIR], compact, check, restore BACKUPFOLDER   "
                                                    "upkeep of the database files (backup --help)\n"
                                                    "  upgrade   bring the database files up to this version "
                                                    "(upgrade --help)\n"
                                                    "  verify [--from DATE --to DATE]   check the audit trail of "
                                                    "the weighings (verify --help)"));
    parser.addHelpOption();
    // Declared so that the help lists it; given alone, it has been answered by
    // checkSoftwareIdentity long before this point.
    parser.addOption({QStringLiteral("version"), QStringLiteral("show the program's version and the identity of "
                                                                "its legally relevant software")});
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("init, slip, report, backup, compact, check, restore, upgrade, copy"));
    parser.addOption({QStringLiteral("workstation"), QStringLiteral("also write this computer's Pondra.ini")});
    parser.addOption({QStringLiteral("home"), QStringLiteral("installation folder (default: PONDRA_HOME, else the "
                                                             "program's folder; /var/lib/pondra for "
                                                             "programs in a bin folder)"), QStringLiteral("folder")});
    parser.addOption({QStringLiteral("server"), QStringLiteral("init: make the databases on this PostgreSQL server; "
                                                               "the password comes from PONDRA_DB_PASSWORD"),
                      QStringLiteral("uri")});
    parser.addOption({QStringLiteral("demo"), QStringLiteral("fill newly created database files with sample data")});
    parser.addOption({QStringLiteral("computer"), QStringLiteral("computer name of the workstation file"),
                      QStringLiteral("name")});
    parser.addOption({QStringLiteral("pdf"), QStringLiteral("slip: write the slip into this PDF file"),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("printer"), QStringLiteral("slip: print on this installed printer"),
                      QStringLiteral("name")});
    // The default "0" is what slip reads when --pass is not given, so its range check passes and
    // the complete slip is printed.
    parser.addOption({QStringLiteral("pass"), QStringLiteral("slip: 0 complete slip, 1 first, 2 second weighing"),
                      QStringLiteral("pass"), QStringLiteral("0")});
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    // showHelp ends the process with that exit code, so args[0] is sure to exist below.
    if (args.isEmpty()) {
        parser.showHelp(2);
    }
    if (args[0] == QStringLiteral("init"))
        return init(args, parser);
    if (args[0] == QStringLiteral("slip"))
        return slip(args, parser);
    // Reached only by words that none of the comparisons above has claimed.
    complain(QStringLiteral("unknown command %1").arg(args[0]));
    return 2;
}
