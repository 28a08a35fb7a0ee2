// pondra-admin: set-up and upkeep from the command line.
#include "Installation.h"
#include "Platform.h"
#include "WorkstationConfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <cstdio>

using namespace pondra;

namespace {

void print(const QString& text)
{
    std::fprintf(stdout, "%s\n", qUtf8Printable(text));
}

void printError(const QString& text)
{
    std::fprintf(stderr, "pondra-admin: %s\n", qUtf8Printable(text));
}

// A complete workstation file for this computer pointing at the databases in dir,
// with what the settings dialog writes on saving.
bool writeWorkstation(const QString& dir, const QString& home, const QString& computer)
{
    WorkstationConfig config(QStringLiteral("Pondra"), computer);
    if (!home.isEmpty())
        config.programFolder = WorkstationConfig::cleanFolder(home);
    config.read();
    const QString folder = QDir(dir).absolutePath();
    config.system = folder + QStringLiteral("/PondraSys.db");
    config.data = folder + QStringLiteral("/PondraSta.db");
    config.belege = folder + QStringLiteral("/PondraBel.db");
    config.form = folder + QStringLiteral("/PondraForm.db");
    config.reportPath = folder;
    config.storeNo = 1;
    config.lagerNo = 0;
    config.anzTage = 0;
    config.autoLoad = 1;
    if (!config.complete)
        config.language = qint16(languageFromSystem());
    const bool ok = config.write();
    if (ok)
        print(QStringLiteral("workstation file %1").arg(config.filePath()));
    else
        printError(QStringLiteral("cannot write %1").arg(config.filePath()));
    return ok;
}

int init(const QStringList& args, const QCommandLineParser& parser)
{
    if (args.size() != 2) {
        printError(QStringLiteral("usage: pondra-admin init DIR [--workstation] [--home FOLDER] [--computer NAME]"));
        return 2;
    }
    const QString dir = QDir(args[1]).absolutePath();
    Installation::Result result;
    db::Error err = Installation::createDatabases(dir, &result);
    if (!err && parser.isSet(QStringLiteral("workstation"))) {
        const QString home = parser.isSet(QStringLiteral("home")) ? parser.value(QStringLiteral("home"))
                                                                  : WorkstationConfig::defaultProgramFolder();
        err = Installation::createTemporaryTemplate(home, &result);
    }
    for (const QString& f : result.created)
        print(QStringLiteral("created %1").arg(f));
    for (const QString& f : result.kept)
        print(QStringLiteral("kept %1").arg(f));
    if (err) {
        printError(QStringLiteral("error %1: %2").arg(err.number).arg(err.description));
        return 1;
    }
    if (parser.isSet(QStringLiteral("workstation")) &&
        !writeWorkstation(dir, parser.value(QStringLiteral("home")), parser.value(QStringLiteral("computer"))))
        return 1;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pondra-admin"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Set-up and upkeep of a Pondra installation.\n\n"
                                                    "Commands:\n  init DIR   create the database files of a new "
                                                    "installation in DIR (existing files are kept)"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("init"));
    parser.addOption({QStringLiteral("workstation"), QStringLiteral("also write this computer's Pondra.ini")});
    parser.addOption({QStringLiteral("home"), QStringLiteral("installation folder (default: PONDRA_HOME or the "
                                                             "program's folder)"), QStringLiteral("folder")});
    parser.addOption({QStringLiteral("computer"), QStringLiteral("computer name of the workstation file"),
                      QStringLiteral("name")});
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.isEmpty()) {
        parser.showHelp(2);
    }
    if (args[0] == QStringLiteral("init"))
        return init(args, parser);
    printError(QStringLiteral("unknown command %1").arg(args[0]));
    return 2;
}
