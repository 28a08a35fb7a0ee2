// pondra-admin init --server and copy --to: an installation's databases on a
// PostgreSQL server, made new or moved there from the workstation's files.
#include "AdminCommands.h"

#include "Database.h"
#include "DatabaseCopy.h"
#include "DatabaseUri.h"
#include "IniFile.h"
#include "Installation.h"
#include "Platform.h"
#include "Texts.h"
#include "WorkstationConfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <cstdio>

using namespace pondra;
using namespace pondra::admin;

namespace {

// Moves a workstation's database files onto a PostgreSQL server and then points the workstation
// file at it. copyMain checks the address and the workstation file, and copyInstallation examines
// the targets, copies one database after another and sets the server key last. Until that key is
// written the workstation file goes on naming the local files. When copyDatabase fails,
// emptySchemas removes the tables made so far. validServerUri and setServerKey also serve the init
// command, and both refuse an address that holds a password.
int failWith(const db::Error& err)
{
    complain(QStringLiteral("error %1: %2").arg(err.number).arg(withoutPasswords(err.description)));
    return Failed;
}

WorkstationConfig workstationOf(const QCommandLineParser& parser)
{
    // The folder is set before read(), since afterwards it could no longer influence where read()
    // looks. The result may be incomplete, and the caller has to test that.
    WorkstationConfig config(QStringLiteral("Pondra"), parser.value(QStringLiteral("computer")));
    if (parser.isSet(QStringLiteral("home")))
        config.programFolder = WorkstationConfig::cleanFolder(parser.value(QStringLiteral("home")));
    config.read();
    return config;
}

// The databases that move: all but the temporary one, which stays a file of
// each workstation. The resource file is optional (made when first needed).
struct Move
{
    DbRole role;
    // The local file that is opened as the source.
    QString file;
    // The place on the server; messages show only the part after the last '#'.
    QString location;
};

// After a failed copy the tables this run made go again, so that the copy can
// be repeated once the cause is put right.
void emptySchemas(const QStringList& locations)
{
    // Deletes all user tables it finds, so it may only be given locations that were missing or
    // without tables before this run. A location that cannot be opened is passed over.
    for (const QString& location : locations) {
        if (auto target = db::Database::open(location, QString(), nullptr)) {
            for (const QString& table : userTables(*target))
                target->deleteTable(table);
        }
    }
}

int copyInstallation(const WorkstationConfig& config, const QString& uri)
{
    QList<Move> moves;
    for (DbRole role : {DbRole::MasterData, DbRole::System, DbRole::Documents, DbRole::PrintForms,
                        DbRole::Resource}) {
        const QString file = config.location(role);
        // Only the resource file may be absent; the other roles stay in the list whether or not
        // their file exists.
        if (role == DbRole::Resource && !QFileInfo::exists(file)) {
            say(QStringLiteral("no resource database %1: made on the server when first needed").arg(file));
            continue;
        }
        moves.append({role, file, db::serverLocation(uri, dbFileName(role))});
    }
    // Every target checked before anything is written: a schema with tables
    // belongs to another installation (or an earlier copy).
    for (const Move& m : moves) {
        db::Error err;
        auto target = db::Database::open(m.location, QString(), &err);
        // FileNotFound means the schema does not exist yet, which is fine because the copy loop
        // creates it. Other errors stop here, while nothing has been written.
        if (!target && err.number != db::ErrorCode::FileNotFound)
            return failWith(err);
        if (target && !userTables(*target).isEmpty()) {
            complain(tx(5611).arg(m.location.section(u'#', -1)));
            return Failed;
        }
    }
    QStringList written;
    for (const Move& m : moves) {
        const QString name = QFileInfo(m.file).fileName();
        db::Error err;
        // A local file is opened with the password in its connection string. The server locations
        // get an empty one, as their password comes from the environment.
        auto source = db::Database::open(m.file, QStringLiteral(";pwd=") + config.databasePassword, &err);
        if (!source) {
            complain(tx(5615).arg(m.file, withoutPasswords(err.description)));
            return Failed;
        }
        // A schema that exists without tables is used as it is; create is tried only when there is
        // none.
        auto target = db::Database::open(m.location, QString(), &err);
        if (!target && err.number == db::ErrorCode::FileNotFound)
            target = db::Database::create(m.location, QString(), &err);
        if (!target) {
            complain(tx(5615).arg(name, withoutPasswords(err.description)));
            emptySchemas(written);
            return Failed;
        }
        // Noted before the copy starts, so that a half-filled target is emptied too if
        // copyDatabase fails.
        written.append(m.location);
        DatabaseCopyResult copied;
        if ((err = copyDatabase(*source, *target, name, &copied))) {
            complain(tx(5615).arg(name, withoutPasswords(err.description)));
            // Closed first because emptySchemas opens the same location again to delete its
            // tables.
            target.reset();
            emptySchemas(written);
            return Failed;
        }
        say(tx(5613).arg(name).arg(copied.tables).arg(copied.rows));
    }
    // Without the key the workstation would go on using its files, so the copies are taken back
    // and a later run finds the schemas empty again.
    if (!setServerKey(config.filePath(), uri)) {
        emptySchemas(written);
        return Failed;
    }
    say(tx(5614).arg(config.filePath(), withoutPasswords(uri)));
    return Done;
}

} // namespace

namespace pondra::admin {

bool validServerUri(const QString& uri)
{
    if (holdsPassword(uri)) {
        // Said before any workstation file is read: in the computer's language.
        if (TextLookup::instance().tableEntry(5730).isEmpty())
            TextLookup::instance().setUp(languageFromSystem(), 0);
        complain(passwordInAddressMessage(uri));
        return false;
    }
    // Strict parsing refuses a malformed address where Qt's default mode would try to correct it.
    const QUrl url(uri, QUrl::StrictMode);
    // The path must hold more than the slash: "/" has size 1 and names no database, "/pondra" has
    // 7. A fragment is refused because '#' sets off the schema in the locations built from this
    // address.
    return db::isServerLocation(uri) && url.isValid() && !url.host().isEmpty() && url.path().size() > 1
        && !url.hasFragment() && url.password().isEmpty();
}

bool setServerKey(const QString& workstationFile, const QString& uri)
{
    // Checked here again although the callers have done so, since the address is about to be
    // written into a file.
    if (holdsPassword(uri)) {
        complain(passwordInAddressMessage(uri));
        return false;
    }
    if (IniFile(workstationFile).setValue(QStringLiteral("Database"), QStringLiteral("Server"), uri))
        return true;
    complain(QStringLiteral("cannot write %1").arg(workstationFile));
    return false;
}

} // namespace pondra::admin

int copyMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pondra-admin"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("copy --to postgresql://USER@HOST:PORT/DBNAME\n"
                       "Copies the databases of this workstation's file onto the server (the temporary\n"
                       "database stays a file of each workstation), counts every table's rows on both\n"
                       "sides and then sets the workstation file's [Database] Server. The files are only\n"
                       "read. The password comes from PONDRA_DB_PASSWORD or [Database] Password."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("copy"));
    parser.addOption({QStringLiteral("to"), QStringLiteral("the server"), QStringLiteral("uri")});
    parser.addOption({QStringLiteral("home"), QStringLiteral("installation folder (default: PONDRA_HOME or the "
                                                             "program's folder)"), QStringLiteral("folder")});
    parser.addOption({QStringLiteral("computer"), QStringLiteral("computer name of the workstation file"),
                      QStringLiteral("name")});
    parser.process(app);
    const QString uri = parser.value(QStringLiteral("to")).trimmed();
    // The only positional argument is the word copy itself, as the address comes through --to. An
    // address with a password gets its own message before this usage text.
    if (parser.positionalArguments().size() != 1 || !validServerUri(uri)) {
        complain(QStringLiteral("usage: pondra-admin copy --to postgresql://USER@HOST:PORT/DBNAME [--home FOLDER] "
                                "[--computer NAME] (the password comes from PONDRA_DB_PASSWORD or [Database] "
                                "Password, never from the URI)"));
        return BadUsage;
    }
    const WorkstationConfig config = workstationOf(parser);
    // From here on messages use the workstation's language, which is known only once its file has
    // been read.
    TextLookup::instance().setUp(config.language, 0);
    if (config.serverHoldsPassword) {
        complain(config.serverRefusal());
        return Failed;
    }
    if (!config.complete) {
        complain(QStringLiteral("no complete workstation file %1").arg(config.filePath()));
        return Failed;
    }
    if (config.onServer()) {
        complain(QStringLiteral("%1 uses the server %2 already").arg(config.filePath(), config.serverDisplayName()));
        return Failed;
    }
    // The server's password for this process's connections, when only the file has it.
    if (qEnvironmentVariableIsEmpty("PONDRA_DB_PASSWORD") && !config.databasePassword.isEmpty())
        qputenv("PONDRA_DB_PASSWORD", config.databasePassword.toUtf8());
    // The password has to be in the environment by now, because the server locations are opened
    // without one. A value that was already set there takes precedence over the file's.
    return copyInstallation(config, uri);
}
