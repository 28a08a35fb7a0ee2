// pondra-admin report: one evaluation of the workstation's databases as a PDF
// file, a spreadsheet or a print job, through the loaders, the report print
// engine and the spreadsheet writer the evaluation window uses.
#include "AdminCommands.h"

#include "Database.h"
#include "DatabaseFiles.h"
#include "Evaluation.h"
#include "EvaluationLoaders.h"
#include "Messages.h"
#include "ReportPrint.h"
#include "Session.h"
#include "SpreadsheetExport.h"
#include "Texts.h"
#include "WorkstationConfig.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopeGuard>
#include <cstdio>
#include <limits>

using namespace pondra;
using namespace pondra::admin;

namespace {

// Turns one command line into one evaluation run and one output. reportMain settles the usage
// questions first, then readValues fills a ReportValues before the session opens its databases.
// Those values replace parts of the default selection, runEvaluation loads the rows, and the print
// request it returns goes on to either writeSpreadsheet or printReport. Both helpers rely on the
// databases reportMain has opened, so neither can run before openDatabases has succeeded. Wrong
// options end in BadUsage, trouble during the work in Failed, and success in 0.
const char* const Usage =
    "usage: pondra-admin report KEY --from YYYY-MM-DD --to YYYY-MM-DD [--number N] [--choice C] "
    "(--pdf FILE | --xlsx FILE | --printer NAME) [--home FOLDER] [--computer NAME]";

// The caption the navigator's list gives the evaluation (its BERICHTE name), else the key.
QString captionOf(db::Database* system, const QString& key)
{
    // A null connection, a key without a row and a Name that gives no positive number all end at
    // the last line, so the caller gets the key as caption.
    if (system) {
        auto rs = system->openRecordset(QStringLiteral("select Name from BERICHTE where Bericht = ?"), {key},
                                        db::RecordsetType::Snapshot);
        // Name is not shown as it stands: its leading number picks the text, so a Name of 42 would
        // give tx(42).
        if (rs && !rs->eof() && leadingInt32(rs->value(0).toString()) > 0)
            return tx(leadingInt32(rs->value(0).toString()));
    }
    return key;
}

// "number: name" as the picker button fills the number field.
QString pickedNumber(db::Database* master, const QString& list, qint32 number)
{
    // The name stays empty without a connection, without a list or without a matching row, and
    // then the bare number is returned. Number 17 with the name Miller gives "17: Miller", without
    // a name just "17".
    QString name;
    if (master && !list.isEmpty()) {
        // A table name cannot be a bound parameter, so the list goes into the statement itself;
        // the caller passes the pickerList of the evaluation's controls. The number is bound.
        auto rs = master->openRecordset(QStringLiteral("select * from %1 where nr = ?").arg(list), {number},
                                        db::RecordsetType::Snapshot);
        // ART keeps its name in another column than the other lists; a new list without a Name1
        // column needs a case of its own here.
        if (rs && !rs->eof())
            name = rs->text(list == QLatin1String("ART") ? QStringLiteral("Bezeichnung")
                                                         : QStringLiteral("Name1"));
    }
    return name.isEmpty() ? QString::number(number) : QString::number(number) + QStringLiteral(": ") + name;
}

// argc is taken by reference because Qt goes on using it for the life of the application object; a
// copy local to this function would be gone on return. The platform variable must be set before
// the constructor runs, as Qt chooses its platform plugin there.
std::unique_ptr<QGuiApplication> makeApplication(int& argc, char** argv)
{
    // Reports need fonts and printers: a GUI application, offscreen without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}

// Lets MakeExcelSheet write the workbook where it chooses, then copies it to the target the user
// named.
int writeSpreadsheet(const EvaluationSelection& selection, const QString& printRequest, const QString& target)
{
    DatabaseFiles& files = DatabaseFiles::instance();
    db::Error e;
    // Each connection is asked for only when the one before was given, so testing the last pointer
    // covers all three and e describes the first that was refused.
    db::Database* system = files.connection(DbRole::System, &e);
    db::Database* master = system ? files.connection(DbRole::MasterData, &e) : nullptr;
    db::Database* temporary = master ? files.connection(DbRole::Temporary, &e) : nullptr;
    if (!temporary)
        return fail(Failed, QStringLiteral("error %1: %2").arg(e.number).arg(e.description));
    SpreadsheetJob job;
    job.key = selection.key();
    job.caption = selection.request.caption;
    // Two requests travel in the job: the one the evaluation run returned for printing, and the
    // text held by the selection.
    job.printRequest = printRequest;
    job.openerRequest = selection.request.text;
    job.programFolder = Session::instance().config.programFolder;
    const SpreadsheetResult result = MakeExcelSheet(*system, *master, *temporary, job);
    // Only Written leaves the switch without returning, so the code below can count on
    // result.file.
    switch (result.status) {
    case SpreadsheetResult::Written:
        break;
    case SpreadsheetResult::NoSheet:
        return fail(Failed, QStringLiteral("no spreadsheet layout (wsheets) for %1").arg(job.key));
    case SpreadsheetResult::FileInUse:
        return fail(Failed, tx(2170) + QStringLiteral(" ") + result.file);
    case SpreadsheetResult::Failed:
        return fail(Failed, result.errorText);
    }
    // Both paths are made absolute so that a relative target compares equal to the full path of
    // the same file. Without this test, a target that is the workbook itself would be removed
    // before it could be copied.
    if (QFileInfo(result.file).absoluteFilePath() != QFileInfo(target).absoluteFilePath()) {
        // QFile::copy does not overwrite, so an earlier file of that name has to go first. After a
        // successful copy the workbook at result.file stays there too.
        QFile::remove(target);
        if (!QFile::copy(result.file, target)) {
            // A run that fails leaves no workbook behind, not even the one in Reports/.
            QFile::remove(result.file);
            return fail(Failed, QStringLiteral("cannot write %1").arg(target));
        }
    }
    say(QStringLiteral("%1: %2 row(s) to %3").arg(job.key).arg(result.rows).arg(target));
    return 0;
}

int printReport(const EvaluationSelection& selection, const QString& printRequest,
                const QCommandLineParser& parser)
{
    // sessionReportSources reports trouble only through e, so the sources are not used before e
    // has been tested.
    db::Error e;
    const ReportSources sources = sessionReportSources(&e);
    if (e)
        return fail(Failed, QStringLiteral("error %1: %2").arg(e.number).arg(e.description));
    // reportMain has made sure that exactly one output is set and sends xlsx elsewhere, so without
    // pdf the printer option must be there.
    const bool toPdf = parser.isSet(QStringLiteral("pdf"));
    // QDir serves only to make the file path absolute, and the file need not exist yet. A printer
    // name is passed on unchanged.
    const QString output = toPdf ? QDir(parser.value(QStringLiteral("pdf"))).absolutePath()
                                 : parser.value(QStringLiteral("printer"));
    const PrintResult result = toPdf ? printReportToPdf(sources, printRequest, output)
                                     : printReportToPrinter(sources, printRequest, output);
    // Skipped fields are reported but do not fail the run: the code passed is 0 and the result is
    // dropped.
    for (const QString& f : result.fieldErrors)
        fail(0, QStringLiteral("field skipped: %1").arg(f));
    // A print run can fail without an error text of its own; the user then still gets a message.
    if (!result.ok())
        return fail(Failed,
                    result.errorText.isEmpty() ? QStringLiteral("nothing printed") : result.errorText);
    say(QStringLiteral("%1: %2 page(s) to %3").arg(selection.key()).arg(result.pages).arg(output));
    return 0;
}

// The checked values of the command line.
struct ReportValues
{
    // While this is false, from and to stay null dates and reportMain keeps the dates of the
    // default selection.
    bool needsDates = false;
    QDate from;
    QDate to;
    // Stays 0 without --number, and the request of a spreadsheetOnly evaluation then carries that
    // 0.
    qint32 number = 0;
    QString choiceText; // empty: the evaluation's default choice
};

// Without --choice nothing is changed and true is returned. Otherwise the number must lead one of
// the texts the evaluation offers.
bool readChoice(const QCommandLineParser& parser, const EvaluationControls& controls, const QString& key,
                ReportValues* values)
{
    if (!parser.isSet(QStringLiteral("choice")))
        return true;
    // The full qint32 range is let through because the list of offered choices decides what is
    // valid, not a range.
    const auto choice = numberValue(QStringLiteral("--choice"), parser.value(QStringLiteral("choice")),
                                    std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    if (!choice)
        return false;
    // The whole offered text is kept, not the number: with an offered text "2 customer", --choice
    // 2 stores "2 customer". The loop runs to the end, so the last match would win.
    for (const QString& text : controls.choices) {
        if (leadingInt32(text) == *choice)
            values->choiceText = text;
    }
    if (values->choiceText.isEmpty()) {
        complain(QStringLiteral("choice %1 is not offered by %2").arg(*choice).arg(key));
        return false;
    }
    return true;
}

// Dates, numbers and the output file; false (said) at the first refused one.
bool readValues(const QCommandLineParser& parser, const EvaluationControls& controls, const QString& key,
                ReportValues* values)
{
    // An evaluation that asks only for a year needs the dates as well, because reportMain takes
    // the year from --from: 2024-03-01 gives 2024.
    values->needsDates = controls.dates != EvaluationDates::None || controls.year;
    if (values->needsDates) {
        // --to is looked at only once --from has passed, so one test of to covers both and both
        // may be dereferenced below.
        const auto from = dateValue(QStringLiteral("--from"), parser.value(QStringLiteral("from")));
        const auto to =
            from ? dateValue(QStringLiteral("--to"), parser.value(QStringLiteral("to"))) : std::nullopt;
        if (!to)
            return false;
        // Equal days pass and give a period of one day.
        if (*from > *to) {
            complain(QStringLiteral("--from %1 lies after --to %2")
                         .arg(from->toString(Qt::ISODate), to->toString(Qt::ISODate)));
            return false;
        }
        values->from = *from;
        values->to = *to;
    }
    if (parser.isSet(QStringLiteral("number"))) {
        // -1 stands for all.
        const auto number = numberValue(QStringLiteral("--number"), parser.value(QStringLiteral("number")),
                                        -1, std::numeric_limits<qint32>::max());
        if (!number)
            return false;
        values->number = *number;
    }
    if (!readChoice(parser, controls, key, values))
        return false;
    // At most one of these is set, since reportMain has already refused several outputs. A printer
    // name is not checked here.
    for (const char* file : {"pdf", "xlsx"}) {
        const QString name = QLatin1String(file);
        if (parser.isSet(name) && !outputFileValue(QStringLiteral("--") + name, parser.value(name)))
            return false;
    }
    return true;
}

} // namespace

int reportMain(int argc, char** argv)
{
    auto app = makeApplication(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pondra-admin"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes one evaluation of this workstation's databases."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("report"), QStringLiteral("the command"));
    parser.addPositionalArgument(QStringLiteral("KEY"),
                                 QStringLiteral("WIEBUCH, WIEBUCHT, WIESOR, WIEKUN, WIEKA, "
                                                "WIESELB, REGISE, REGISA, ..."));
    // The value name makes QCommandLineParser expect a value after the option; with an empty one
    // it would be a plain switch.
    const auto option = [&parser](const char* name, const char* help, const char* value) {
        parser.addOption({QLatin1String(name), QLatin1String(help), QLatin1String(value)});
    };
    option("from", "first day of the period", "YYYY-MM-DD");
    option("to", "last day of the period", "YYYY-MM-DD");
    option("number", "customer, client or material number (-1 all); the register number of REGISE/REGISA",
           "N");
    option("choice", "journal: 1 client, 2 customer; transfers: 0 all, 1 processed, 2 not processed", "C");
    option("pdf", "write the report into this PDF file", "file");
    option("xlsx", "write the spreadsheet into this file", "file");
    option("printer", "print the report on this installed printer", "name");
    option("home", "installation folder (default: PONDRA_HOME or the program's folder)", "folder");
    option("computer", "computer name of the workstation file", "name");
    // process() ends the program itself for --help and for unknown options, so the code below sees
    // only options declared above.
    parser.process(*app);
    // Messages raised by the shared code are printed and answered with Ok at once, so the run does
    // not wait for anyone.
    setMessageHandler([](const Message& m) {
        fail(0, m.text);
        return MsgAnswer::Ok;
    });

    const QStringList args = parser.positionalArguments();
    // Neither none nor several outputs will do: --pdf together with --xlsx counts 2 and is refused
    // like 0. The two positional arguments are the word report itself and the key.
    int outputs = 0;
    for (const char* o : {"pdf", "xlsx", "printer"})
        outputs += parser.isSet(QLatin1String(o)) ? 1 : 0;
    if (args.size() != 2 || outputs != 1)
        return fail(BadUsage, QLatin1String(Usage));
    // Keys are compared in capitals, so " wiesor" becomes WIESOR; the refusal below shows the word
    // as it was typed.
    const QString key = args[1].trimmed().toUpper();
    if (!isEvaluationKey(key))
        return fail(BadUsage, QStringLiteral("unknown evaluation %1").arg(args[1]));
    const EvaluationControls controls = evaluationControls(key);
    if (controls.spreadsheetOnly && !parser.isSet(QStringLiteral("xlsx")))
        return fail(BadUsage, QStringLiteral("%1 is written only as a spreadsheet (--xlsx)").arg(key));

    WorkstationConfig where(QStringLiteral("Pondra"), parser.value(QStringLiteral("computer")));
    if (parser.isSet(QStringLiteral("home")))
        where.programFolder = WorkstationConfig::cleanFolder(parser.value(QStringLiteral("home")));
    Session& session = Session::instance();
    // Only the workstation file is read here (for the language of the messages): every
    // value is checked before a database is opened or a file written.
    session.readConfiguration(where);
    ReportValues values;
    if (!readValues(parser, controls, key, &values))
        return BadUsage;
    // Tested only after the values, so a wrong option gives BadUsage even when the workstation
    // file is incomplete.
    if (!session.configurationComplete())
        return fail(Failed, QStringLiteral("no complete workstation file %1").arg(session.config.filePath()));
    // closeFiles is declared after app, and locals are destroyed in reverse order. It also stands
    // before openDatabases, so connections from a partly failed opening are closed as well.
    DatabaseFiles& files = DatabaseFiles::instance();
    // The connections end before the application object does, on every way out.
    const auto closeFiles = qScopeGuard([&files] { files.closeAll(); });
    if (db::Error err = session.openDatabases())
        return fail(Failed, QStringLiteral("error %1: %2").arg(err.number).arg(err.description));

    // The request is a list of fields each ended by a semicolon, KEY;caption; and for a
    // spreadsheetOnly evaluation also the number, as in KEY;caption;12;
    QString request = key + u';' + captionOf(files.connection(DbRole::System), key) + u';';
    if (controls.spreadsheetOnly)
        request += QString::number(values.number) + u';';
    // The selection starts from the defaults for today, and only what the command line gave is
    // replaced below.
    EvaluationSelection selection = defaultSelection(request, QDate::currentDate());
    if (values.needsDates) {
        selection.from = values.from;
        selection.to = values.to;
        selection.year = values.from.year();
    }
    if (!values.choiceText.isEmpty())
        selection.choiceText = values.choiceText;
    // A number is taken over only if the evaluation has a number field. -1 puts in that field's
    // preset, while 17 is looked up and becomes "17: name".
    if (parser.isSet(QStringLiteral("number")) && controls.numberLabel)
        selection.numberText = values.number == -1 ? controls.numberPreset
                                                   : pickedNumber(files.connection(DbRole::MasterData),
                                                                  controls.pickerList, values.number);

    const bool spreadsheet = parser.isSet(QStringLiteral("xlsx"));
    const EvaluationResult run =
        runEvaluation(files, session.config.programFolder, selection,
                      spreadsheet ? EvaluationPurpose::Spreadsheet : EvaluationPurpose::Print);
    // NoSelection counts as BadUsage, unlike the other failures, because the user can cure it with
    // other options.
    switch (run.status) {
    case EvaluationResult::Done:
        break;
    case EvaluationResult::Unavailable:
        return fail(Failed, QStringLiteral("%1: %2").arg(key, tx(EvaluationUnavailableText)));
    case EvaluationResult::NoSelection:
        return fail(BadUsage,
                    QStringLiteral("%1 needs --choice and --number (or --number -1 for all)").arg(key));
    case EvaluationResult::Failed:
        return fail(Failed, QStringLiteral("error %1: %2").arg(run.error.number).arg(run.error.description));
    }
    // Checked before either writer is called, so a run without rows ends as Failed and produces no
    // output. The period is named only when dates were used.
    if (run.rows == 0) {
        const QString period =
            values.needsDates ? QStringLiteral(" from %1 to %2")
                                    .arg(values.from.toString(Qt::ISODate), values.to.toString(Qt::ISODate))
                              : QString();
        return fail(Failed, QStringLiteral("%1: nothing to report%2").arg(key, period));
    }
    return spreadsheet ? writeSpreadsheet(selection, run.printRequest, parser.value(QStringLiteral("xlsx")))
                       : printReport(selection, run.printRequest, parser);
}
