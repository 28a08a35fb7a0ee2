// `pondra-admin report WIEBUCH --xlsx` as the command runs it (the loader
// copies the weighings into the temporary table, MakeExcelSheet writes the
// workbook) against a plain libxlsxwriter program writing the same cells
// straight from the same weighings, at 10 000, 100 000 and 1 000 000 rows
// (arguments choose other sizes). Each run is a child process of its own, so
// its peak memory (VmHWM) is its own. Then the journal as PDF against a bare
// writer of the same texts on as many pages. Prints figures; never passes or fails.
#include "BenchCommon.h"
#include "BenchJournal.h"
#include "Database.h"
#include "DatabaseFiles.h"
#include "Evaluation.h"
#include "EvaluationLoaders.h"
#include "Installation.h"
#include "ReportPrint.h"
#include "SpreadsheetExport.h"
#include "SpreadsheetRows.h"
#include "Texts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

using namespace pondra;

namespace {

// Size of the printed journal only; the row counts given as arguments affect just the spreadsheet
// comparison.
constexpr int PdfRows = 10000;
// fillWeighings spreads its dates over this year and both children select by it, so the filled
// dates and the selected range must stay the same. Otherwise part of the rows would drop out of
// the workbooks.
const QDate First(2026, 1, 1);
const QDate Last(2026, 12, 31);

double statusMb(const char* key)
{
    return bench::statusKb(key) / 1024.0;
}

// Journal rows as the evaluation leaves them: a month of weighings, every
// third with a waste code, client texts of realistic length.
bool fillJournal(sqlite3* db, int rows)
{
    // The DELETE commits by itself, then BEGIN opens one transaction around the inserts. Without
    // it SQLite would commit after each row, and filling would take far longer.
    sqlite3_exec(db, "DELETE FROM WIEBUCH; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    // Fourteen columns but thirteen parameters: Bemerkung is a literal empty text, so absnr is
    // parameter 12 and abstext 13. Adding a column shifts the bind numbers below.
    const char* sql =
        "INSERT INTO WIEBUCH (Datum, Wiegung, KENNZEICHEN, wart, anr, auftraggeber, Gewicht, sorteid, "
        "Sorte, KunNr, kunde, Bemerkung, absnr, abstext) VALUES (?,?,?,?,?,?,?,?,?,?,?,'',?,?)";
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        return false;
    const QDate first(2026, 3, 1);
    for (int i = 0; i < rows; ++i) {
        // The integer division spreads the rows evenly and in ascending order over 31 days. With
        // 10 000 rows, rows 0 to 322 fall on 1 March, row 323 is the first of 2 March, and row
        // 9999 gives 309969 / 10000 = 30, so 31 March.
        const QByteArray date = first.addDays(i * 31 / rows).toString(Qt::ISODate).toUtf8();
        const QByteArray plate = QStringLiteral("HX-AB %1").arg(100 + i % 900).toUtf8();
        const QByteArray client =
            QStringLiteral("Auftraggeber Nummer %1 GmbH & Co. KG").arg(i % 250).toUtf8();
        const QByteArray customer = QStringLiteral("Müller Baustoffe %1").arg(i % 400).toUtf8();
        const QByteArray material = QStringLiteral("Sorte %1 Bauschutt gemischt").arg(i % 40).toUtf8();
        const bool waste = i % 3 == 0;
        // SQLITE_TRANSIENT makes SQLite copy the text, since the byte arrays last only for this
        // pass of the loop. The literals further down live as long as the program and can be bound
        // as SQLITE_STATIC.
        sqlite3_bind_text(st, 1, date.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 2, 8000001 + i);
        sqlite3_bind_text(st, 3, plate.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, i % 2 ? "Eingang" : "Ausgang", -1, SQLITE_STATIC);
        sqlite3_bind_int(st, 5, 100000 + i % 250);
        sqlite3_bind_text(st, 6, client.constData(), -1, SQLITE_TRANSIENT);
        // Weights lie between 5000 and 34999 and jump from row to row: row 1000 gives 37000 %
        // 30000 = 7000, so 12000. The result depends on the row number alone, which makes runs
        // comparable.
        sqlite3_bind_int(st, 7, 5000 + (i * 37) % 30000);
        sqlite3_bind_int(st, 8, 1 + i % 40);
        sqlite3_bind_text(st, 9, material.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 10, 100100 + i % 400);
        sqlite3_bind_text(st, 11, customer.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 12, waste ? "170107" : "", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 13, waste ? "Gemische aus Beton, Ziegeln, Fliesen" : "", -1, SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE)
            return false;
        // A stepped statement must be reset before it can be bound and run again. Old bindings
        // survive the reset, but the next pass overwrites each of the thirteen.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A year of weighings in the documents database: every third with a waste
// code, client texts of realistic length, every fiftieth cancelled.
bool fillWeighings(sqlite3* db, int rows)
{
    // As in fillJournal, the old rows go first and the inserts then share one transaction.
    sqlite3_exec(db, "DELETE FROM WIE; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    const char* sql =
        "INSERT INTO WIE (w2datum, Nr, KENNZEICHEN, wart, anr, auftraggeber, Gewicht, sorteid, Sorte, KunNr, "
        "Name1, absnr, absbez, storniert, w1wert, w2wert) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        return false;
    }
    const int days = int(First.daysTo(Last)) + 1;
    for (int i = 0; i < rows; ++i) {
        // The product is taken in 64 bits because i * 365 leaves the int range at about 5.9
        // million rows, and the size is free to choose by argument. The last of 10 000 rows gets
        // 9999 * 365 / 10000 = 364 days, which is 31 December.
        const QByteArray date = First.addDays(qint64(i) * days / rows).toString(Qt::ISODate).toUtf8();
        const QByteArray plate = QStringLiteral("HX-AB %1").arg(100 + i % 900).toUtf8();
        // Here the client text has a second line after a CR LF, unlike the one in fillJournal, so
        // both workbook writers have to deal with a line break in the source text.
        const QByteArray client =
            QStringLiteral("Auftraggeber Nummer %1 GmbH & Co. KG\r\nHafenstr. 1").arg(i % 250).toUtf8();
        const QByteArray customer = QStringLiteral("Müller Baustoffe %1").arg(i % 400).toUtf8();
        const QByteArray material = QStringLiteral("Sorte %1 Bauschutt gemischt").arg(i % 40).toUtf8();
        const bool waste = i % 3 == 0;
        // Kept in a variable because three columns must agree: w1wert is 10000 + net and w2wert is
        // 10000, so their difference is the Gewicht. Row 0 has 15000, 10000 and 5000.
        const int net = 5000 + (i * 37) % 30000;
        sqlite3_bind_text(st, 1, date.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 2, 8000001 + i);
        sqlite3_bind_text(st, 3, plate.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, i % 2 ? "Eingang" : "Ausgang", -1, SQLITE_STATIC);
        sqlite3_bind_int(st, 5, 100000 + i % 250);
        sqlite3_bind_text(st, 6, client.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 7, net);
        sqlite3_bind_int(st, 8, 1 + i % 40);
        sqlite3_bind_text(st, 9, material.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 10, 100100 + i % 400);
        sqlite3_bind_text(st, 11, customer.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 12, waste ? "170107" : "", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 13, waste ? "Gemische aus Beton, Ziegeln, Fliesen" : "", -1, SQLITE_STATIC);
        // Rows 49, 99, 149 and so on are cancelled, which makes 200 of 10 000.
        sqlite3_bind_int(st, 14, i % 50 == 49 ? 1 : 0);
        sqlite3_bind_int(st, 15, 10000 + net);
        sqlite3_bind_int(st, 16, 10000);
        if (sqlite3_step(st) != SQLITE_DONE)
            return false;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Wall-clock milliseconds of one call. A result of run is dropped, so callers hand theirs out
// through a captured variable, as journalPdf does with pdf.
template <typename F> double timed(F run)
{
    QElapsedTimer t;
    t.start();
    run();
    return double(t.nsecsElapsed()) / 1e6;
}

// Where the databases of one benchmark installation lie. The parent hands a child only the folder,
// and both derive the same file names from it.
struct Paths
{
    QString folder;
    QString documents() const { return QDir(folder).filePath(dbFileName(DbRole::Documents)); }
    QString temporary() const { return QDir(folder).filePath(QStringLiteral("WS/BENCH/PondraTemp.db")); }
};

// Three databases lie directly in the folder; the temporary one has its place below the
// workstation's folder. Paths must be set before connections are asked for, as realChild does.
void setPaths(DatabaseFiles& files, const Paths& paths)
{
    for (DbRole role : {DbRole::MasterData, DbRole::System, DbRole::Documents})
        files.setPath(role, QDir(paths.folder).filePath(dbFileName(role)));
    files.setPath(DbRole::Temporary, paths.temporary());
}

EvaluationSelection journalSelection()
{
    // The default selection supplies the remaining fields; the period is then replaced by the
    // whole year that fillWeighings covers.
    EvaluationSelection s = defaultSelection(QStringLiteral("WIEBUCH;Wiegebuch;"), First);
    s.from = First;
    s.to = Last;
    s.choiceText = tx(2202);
    s.numberText = tx(2200);
    return s;
}

// Child: what `pondra-admin report WIEBUCH --xlsx` does. Prints "ms rows peakMB".
int realChild(const Paths& paths)
{
    DatabaseFiles files;
    setPaths(files, paths);
    // One clock runs over loading and writing. loadMs is a reading in between, so the workbook's
    // share is ms - loadMs, while the figure reported to the parent is the sum.
    QElapsedTimer t;
    t.start();
    const EvaluationSelection selection = journalSelection();
    const EvaluationResult run =
        runEvaluation(files, paths.folder, selection, EvaluationPurpose::Spreadsheet);
    if (run.status != EvaluationResult::Done) {
        std::fprintf(stderr, "evaluation failed: %s\n", qPrintable(run.error.description));
        return 1;
    }
    const double loadMs = double(t.nsecsElapsed()) / 1e6;
    // The job takes over the key of the selection and the print request that the evaluation
    // returned, so the sheet belongs to the rows just loaded into the temporary database.
    SpreadsheetJob job;
    job.key = selection.key();
    job.caption = QStringLiteral("Wiegebuch");
    job.printRequest = run.printRequest;
    job.programFolder = paths.folder;
    const SpreadsheetResult sheet =
        MakeExcelSheet(*files.connection(DbRole::System), *files.connection(DbRole::MasterData),
                       *files.connection(DbRole::Temporary), job);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (sheet.status != SpreadsheetResult::Written) {
        std::fprintf(stderr, "MakeExcelSheet failed: %s\n", qPrintable(sheet.errorText));
        return 1;
    }
    // Resident memory splits into the process's own and the mapped database files.
    std::fprintf(
        stderr,
        "  loading %.0f ms, workbook %.0f ms (%s); at the end resident: own %.1f MB, mapped files %.1f MB\n",
        loadMs, ms - loadMs, qPrintable(sheet.file), statusMb("RssAnon"), statusMb("RssFile"));
    // Standard output carries this one line only, because runChild splits it at blanks and wants
    // exactly three fields. The breakdown above therefore goes to stderr.
    std::printf("%.1f %d %.1f\n", ms, sheet.rows, bench::peakMb());
    return 0;
}

// Child: the plain program on the same weighings. Prints "ms rows peakMB".
int plainChild(const Paths& paths)
{
    sqlite3* db = nullptr;
    // Opened before the clock starts and read-only, so this side leaves the weighings unchanged
    // for the run that follows.
    if (sqlite3_open_v2(QFile::encodeName(paths.documents()).constData(), &db, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK)
        return 1;
    QElapsedTimer t;
    t.start();
    // A negative result means failure. The figures are printed even then, but the exit code 1
    // makes runChild discard them.
    const bool ok = bench::rawJournalXlsx(db, QDir(paths.folder).filePath(QStringLiteral("plain.xlsx")), First, Last) >= 0;
    const double ms = double(t.nsecsElapsed()) / 1e6;
    sqlite3_close(db);
    // The 0 fills the place of the row count, which the parent prints for the real command only.
    std::printf("%.1f 0 %.1f\n", ms, bench::peakMb());
    return ok ? 0 : 1;
}

// Collects several runs of one mode. The time starts at a huge value so that the first run's
// minimum replaces it, and the peak starts at 0 for the same reason with the maximum.
struct Figures
{
    double ms = 1e18;
    double peakMb = 0;
    int rows = 0;
};

// Starts this same program again with a mode and a folder, which main passes to realChild or
// plainChild, and merges the printed line into best.
bool runChild(const QString& mode, const Paths& paths, Figures* best)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {mode, paths.folder});
    // Waits without limit: the default of 30 s could cut off a run with a million rows.
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(mode), child.readAllStandardError().constData());
        return false;
    }
    const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
    if (f.size() != 3)
        return false;
    // The fastest time but the highest peak: other load only makes a run slower, whereas memory is
    // judged by its worst case. The two may come from different runs.
    best->ms = std::min(best->ms, f[0].toDouble());
    best->rows = f[1].toInt();
    best->peakMb = std::max(best->peakMb, f[2].toDouble());
    return true;
}

// Creates empty databases in folder; the caller fills in the rows. An Error counts as true when
// something went wrong, hence the negation in the last line.
bool makeInstallation(const QString& folder)
{
    Installation::Result created;
    if (db::Error e = Installation::createDatabases(folder, &created)) {
        std::fprintf(stderr, "installation: %s\n", qPrintable(e.description));
        return false;
    }
    return !Installation::createTemporaryTemplate(folder, &created);
}

// The spreadsheet at one size: the real command and the plain program take
// turns, so a busy machine slows both alike.
bool spreadsheetAt(int rows, QList<double>* peaks)
{
    QTemporaryDir dir;
    Paths paths{dir.path()};
    if (!makeInstallation(paths.folder))
        return false;
    {
        // The block releases the parent's handle on the documents database before the children
        // open the same file.
        db::Error e;
        auto documents = db::Database::open(paths.documents(), {}, &e);
        if (!documents || !fillWeighings(documents->sqliteHandle(), rows))
            return false;
    }
    // A million rows take long enough that one run has to do; smaller sizes take the best of
    // three.
    const int runs = rows >= 1000000 ? 1 : 3;
    Figures real;
    Figures plain;
    for (int i = 0; i < runs; ++i) {
        if (!runChild(QStringLiteral("--plain"), paths, &plain) ||
            !runChild(QStringLiteral("--real"), paths, &real))
            return false;
    }
    std::printf("%8d weighings (%d in the workbook), best of %d: report --xlsx %7.0f ms, plain libxlsxwriter "
                "%7.0f ms, ratio %.2f (goal <= 1.3); peak %6.1f MB, plain %5.1f MB\n",
                rows, real.rows, runs, real.ms, plain.ms, real.ms / plain.ms, real.peakMb, plain.peakMb);
    // Only the real command's peak is kept, for main's comparison between the smallest and largest
    // size.
    peaks->append(real.peakMb);
    return true;
}

// The printed journal: the report engine against the bare writer of the same
// pages; keep names a folder that holds the PDF files afterwards.
bool journalPdf(const QString& keep = {})
{
    QTemporaryDir temporaryDir;
    const QDir dir(keep.isEmpty() ? temporaryDir.path() : keep);
    if (!makeInstallation(dir.path()))
        return false;
    db::Error e;
    auto system = db::Database::open(dir.filePath(QStringLiteral("PondraSys.db")), {}, &e);
    auto master = db::Database::open(dir.filePath(QStringLiteral("PondraSta.db")), {}, &e);
    // This is PondraTemp.db in the folder itself, not the workstation path from Paths. It is
    // filled directly, without the evaluation loader, so the times below cover printing alone.
    auto temporary = db::Database::open(dir.filePath(QStringLiteral("PondraTemp.db")), {}, &e);
    if (!system || !master || !temporary || !fillJournal(temporary->sqliteHandle(), PdfRows))
        return false;
    // Holds plain pointers; the three handles above keep ownership and must outlive the printing.
    ReportSources sources;
    sources.system = system.get();
    sources.temporary = temporary.get();
    sources.master = master.get();
    sources.programFolder = dir.path();
    double reportMs = 1e18;
    double bareMs = 1e18;
    // Declared outside the loop because the page count is needed by the bare writer and again in
    // the final line.
    PrintResult pdf;
    for (int i = 0; i < 3; ++i) {
        // The report has to come first in each pass, since the bare writer is told to fill the
        // number of pages it produced.
        reportMs = std::min(reportMs, timed([&] {
                                pdf = printReportToPdf(
                                    sources, QStringLiteral("WIEBUCH;vom 01.03.2026 bis 31.03.2026;0"),
                                    dir.filePath(QStringLiteral("journal.pdf")));
                            }));
        if (!pdf.ok()) {
            std::printf("journal as PDF: failed: %s\n", qPrintable(pdf.errorText));
            return false;
        }
        bareMs = std::min(
            bareMs, timed([&] { bench::bareJournalPdf(*temporary, dir.filePath(QStringLiteral("bare.pdf")), pdf.pages); }));
    }
    std::printf(
        "journal as PDF, %d rows, best of 3: %d pages in %.0f ms = %.1f pages/s; bare writer %.0f ms; "
        "ratio %.2f (goal <= 1.5)\n",
        PdfRows, pdf.pages, reportMs, pdf.pages * 1000.0 / reportMs, bareMs, reportMs / bareMs);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Must happen before QGuiApplication is constructed, which loads the platform plugin. A
    // platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TextLookup::instance().setUp(1, 0);
    const QStringList args = app.arguments().mid(1);
    // The child modes come before the sizes are read; otherwise a child would start a benchmark of
    // its own.
    if (args.size() == 2 && args[0] == QLatin1String("--real"))
        return realChild({args[1]});
    if (args.size() == 2 && args[0] == QLatin1String("--plain"))
        return plainChild({args[1]});
    // By hand: an installation with n weighings in a new folder (then
    // "--real FOLDER" writes its workbook), or the journal PDFs kept in one.
    if (args.size() == 3 && args[0] == QLatin1String("--make")) {
        db::Error e;
        std::unique_ptr<db::Database> documents;
        // If the installation fails, documents stays null and the exit code is 1.
        if (makeInstallation(args[1]))
            documents = db::Database::open(Paths{args[1]}.documents(), {}, &e);
        return documents && fillWeighings(documents->sqliteHandle(), args[2].toInt()) ? 0 : 1;
    }
    if (args.size() == 2 && args[0] == QLatin1String("--pdf"))
        return journalPdf(args[1]) ? 0 : 1;
    QList<int> sizes;
    for (const QString& a : args)
        sizes.append(a.toInt());
    if (sizes.isEmpty())
        sizes = {10000, 100000, 1000000};
    QList<double> peaks;
    for (int rows : sizes) {
        if (!spreadsheetAt(rows, &peaks))
            return 1;
    }
    // Compares the last size with the first, so sizes should be given in ascending order. By
    // default this is the peak at 1 000 000 rows over the peak at 10 000; a single size has
    // nothing to compare.
    if (peaks.size() > 1)
        std::printf("peak at %d rows / peak at %d rows: %.2f (goal <= 1.3, and under 150 MB)\n", sizes.last(),
                    sizes.first(), peaks.last() / peaks.first());
    return journalPdf() ? 0 : 1;
}
