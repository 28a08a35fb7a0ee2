// The weighing journal of 100 000 rows as a workbook: MakeExcelSheet against
// plain libxlsxwriter writing the same cells from the same rows, against only
// reading the rows; peak memory after each; and the journal as PDF pages per
// second. Prints figures; never passes or fails.
#include "Database.h"
#include "Installation.h"
#include "ReportPrint.h"
#include "SpreadsheetExport.h"
#include "SpreadsheetRows.h"
#include "Texts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/resource.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>

using namespace pondra;

namespace {

// MakeExcelSheet must report exactly this many rows, or the run stops.
constexpr int Rows = 100000;
constexpr int PdfRows = 10000;
constexpr int Runs = 5;

// Linux gives ru_maxrss in kilobytes. It is a high-water mark that never falls, so each printed
// peak includes everything the process did before.
double peakRssMb()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Memory resident now, which unlike the peak can fall again. "VmRSS:   51200 kB" loses its
// six-character label, is trimmed and split, and gives 51200 / 1024 = 50 MB. Without a readable
// status file the result is 0.
double currentRssMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Journal rows as the evaluation leaves them: a month of weighings, every
// third with a waste code, client texts of realistic length.
bool fillJournal(sqlite3* db, int rows)
{
    // Emptying the table first lets main() fill it a second time with fewer rows. The transaction
    // spares a commit for every insert.
    sqlite3_exec(db, "DELETE FROM WIEBUCH; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    // Fourteen columns but thirteen markers: Bemerkung is a fixed empty text, so absnr and abstext
    // are parameters 12 and 13.
    const char* sql =
        "INSERT INTO WIEBUCH (Datum, Wiegung, KENNZEICHEN, wart, anr, auftraggeber, Gewicht, sorteid, "
        "Sorte, KunNr, kunde, Bemerkung, absnr, abstext) VALUES (?,?,?,?,?,?,?,?,?,?,?,'',?,?)";
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        return false;
    const QDate first(2026, 3, 1);
    for (int i = 0; i < rows; ++i) {
        // Integer division spreads the rows evenly over 31 days in ascending order: of 100000
        // rows, row 0 falls on 1 March and row 99999 on day offset 30, 31 March. That is the
        // period the print requests in main() name.
        const QByteArray date = first.addDays(i * 31 / rows).toString(Qt::ISODate).toUtf8();
        const QByteArray plate = QStringLiteral("HX-AB %1").arg(100 + i % 900).toUtf8();
        const QByteArray client =
            QStringLiteral("Auftraggeber Nummer %1 GmbH & Co. KG").arg(i % 250).toUtf8();
        const QByteArray customer = QStringLiteral("Müller Baustoffe %1").arg(i % 400).toUtf8();
        const QByteArray material = QStringLiteral("Sorte %1 Bauschutt gemischt").arg(i % 40).toUtf8();
        const bool waste = i % 3 == 0;
        // SQLITE_TRANSIENT makes SQLite copy the text, whose buffer goes at the end of this pass;
        // the literals below live on and can be SQLITE_STATIC.
        sqlite3_bind_text(st, 1, date.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 2, 8000001 + i);
        sqlite3_bind_text(st, 3, plate.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, i % 2 ? "Eingang" : "Ausgang", -1, SQLITE_STATIC);
        sqlite3_bind_int(st, 5, 100000 + i % 250);
        sqlite3_bind_text(st, 6, client.constData(), -1, SQLITE_TRANSIENT);
        // Weights run from 5000 to 34999; the factor 37 keeps neighbouring rows from having
        // neighbouring weights.
        sqlite3_bind_int(st, 7, 5000 + (i * 37) % 30000);
        sqlite3_bind_int(st, 8, 1 + i % 40);
        sqlite3_bind_text(st, 9, material.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 10, 100100 + i % 400);
        sqlite3_bind_text(st, 11, customer.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 12, waste ? "170107" : "", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 13, waste ? "Gemische aus Beton, Ziegeln, Fliesen" : "", -1, SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE)
            return false;
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Reading only: every value of every row, as the export reads them.
qint64 readOnly(db::Database& temporary)
{
    SheetRowReader reader;
    // In SQLite a unary plus before a column keeps an index on it from serving the ordering.
    reader.open(temporary, QStringLiteral("select * from WIEBUCH order by  +datum"));
    // Counts the values that are not null, at most 14 for each row, so 1400000 for the full
    // journal.
    qint64 touched = 0;
    while (reader.next()) {
        for (int i = 0; i < 14; ++i)
            touched += reader.value(i).isNull() ? 0 : 1;
    }
    return touched;
}

// The same cells straight from sqlite3 into libxlsxwriter: heading row,
// one format per column, dates, numbers and texts, material cells joined.
bool rawXlsx(sqlite3* db, const QString& file)
{
    lxw_workbook_options options = {};
    // In this mode libxlsxwriter writes each row out when the next one begins instead of holding
    // the sheet in memory, so rows must be written in ascending order.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(QFile::encodeName(file).constData(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Wiegebuch");
    lxw_format* head = workbook_add_format(wb);
    format_set_bold(head);
    format_set_bg_color(head, LXW_COLOR_SILVER);
    format_set_bottom(head, LXW_BORDER_THIN);
    // Eleven sheet columns come from fourteen table columns: Bemerkung is left out, and the waste
    // number and text join columns 7 and 8. Wrapping belongs to a format, not a cell, hence a
    // second set for the joined cells.
    lxw_format* fmt[11];
    lxw_format* wrap[11];
    for (int k = 0; k < 11; ++k) {
        for (lxw_format** f : {&fmt[k], &wrap[k]}) {
            *f = workbook_add_format(wb);
            format_set_font_size(*f, 9);
            format_set_bottom(*f, LXW_BORDER_HAIR);
            format_set_align(*f, LXW_ALIGN_VERTICAL_TOP);
            // Column 0 holds the date, which Excel stores as a number and shows as a date only
            // through this format; column 6 is the weight.
            if (k == 0)
                format_set_num_format(*f, "dd.mm.yyyy");
            if (k == 6)
                format_set_num_format(*f, "#,##0");
        }
        format_set_text_wrap(wrap[k]);
        worksheet_write_string(ws, 0, lxw_col_t(k), "Heading", head);
    }
    sqlite3_stmt* st = nullptr;
    // The indexes below count on the table's own column order, because the statement selects
    // everything.
    sqlite3_prepare_v2(db, "SELECT * FROM WIEBUCH ORDER BY Datum", -1, &st, nullptr);
    lxw_row_t row = 1;
    // The lambda copies st, so it has to come after the prepare. The text it returns belongs to
    // SQLite and lasts until the next step at the latest.
    auto text = [st](int c) { return reinterpret_cast<const char*>(sqlite3_column_text(st, c)); };
    while (sqlite3_step(st) == SQLITE_ROW) {
        const char* d = text(0);
        // Takes the digits by position and so needs the ISO form fillJournal() writes:
        // "2026-03-01" gives 2*1000 + 0*100 + 2*10 + 6 = 2026, then 3 and 1. The time fields stay
        // zero.
        lxw_datetime dt = {(d[0] - '0') * 1000 + (d[1] - '0') * 100 + (d[2] - '0') * 10 + (d[3] - '0'),
                           (d[5] - '0') * 10 + (d[6] - '0'),
                           (d[8] - '0') * 10 + (d[9] - '0'),
                           0,
                           0,
                           0};
        worksheet_write_datetime(ws, row, 0, &dt, fmt[0]);
        worksheet_write_number(ws, row, 1, sqlite3_column_int(st, 1), fmt[1]);
        worksheet_write_string(ws, row, 2, text(2), fmt[2]);
        worksheet_write_string(ws, row, 3, text(3), fmt[3]);
        worksheet_write_number(ws, row, 4, sqlite3_column_int(st, 4), fmt[4]);
        worksheet_write_string(ws, row, 5, text(5), fmt[5]);
        worksheet_write_number(ws, row, 6, sqlite3_column_int(st, 6), fmt[6]);
        // A NULL column gives a null pointer and thus an empty array, so NULL and empty text both
        // take the branch without waste code.
        const QByteArray absnr(text(12));
        if (absnr.isEmpty()) {
            worksheet_write_number(ws, row, 7, sqlite3_column_int(st, 7), fmt[7]);
            worksheet_write_string(ws, row, 8, text(8), fmt[8]);
        } else {
            // Row 0 of the journal gives "1", a line break and "170107". The joined cell is text,
            // while the plain branch writes the same column as a number.
            worksheet_write_string(ws, row, 7, (QByteArray(text(7)) + '\n' + absnr).constData(), wrap[7]);
            worksheet_write_string(ws, row, 8, (QByteArray(text(8)) + '\n' + text(13)).constData(), wrap[8]);
        }
        worksheet_write_number(ws, row, 9, sqlite3_column_int(st, 9), fmt[9]);
        worksheet_write_string(ws, row, 10, text(10), fmt[10]);
        ++row;
    }
    sqlite3_finalize(st);
    // Closing is what completes the file on disk, and it also frees the workbook with its sheets
    // and formats.
    return workbook_close(wb) == LXW_NO_ERROR;
}

// Wall-clock milliseconds of one call, taken from nanoseconds so that short runs keep their
// fractions.
template <typename F> double timed(F run)
{
    QElapsedTimer t;
    t.start();
    run();
    return double(t.nsecsElapsed()) / 1e6;
}

// The fastest of Runs calls counts, since other load can only make a run slower. The start value
// lies above any real time, so the first run replaces it.
template <typename F> double bestOf(F run)
{
    double best = 1e18;
    for (int i = 0; i < Runs; ++i)
        best = std::min(best, timed(run));
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    // The platform plugin is chosen when the application object is made, so this must come first.
    // It lets the bench run without a display, and a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TextLookup::instance().setUp(1, 0);
    // Declared before the databases, so it is destroyed after them: they are closed before the
    // folder is deleted.
    QTemporaryDir dir;
    Installation::Result created;
    if (db::Error e = Installation::createDatabases(dir.path(), &created)) {
        std::fprintf(stderr, "installation: %s\n", qPrintable(e.description));
        return 1;
    }
    db::Error e;
    auto system = db::Database::open(dir.filePath(QStringLiteral("PondraSys.db")), {}, &e);
    auto master = db::Database::open(dir.filePath(QStringLiteral("PondraSta.db")), {}, &e);
    auto temporary = db::Database::open(dir.filePath(QStringLiteral("PondraTemp.db")), {}, &e);
    if (!system || !master || !temporary || !fillJournal(temporary->sqliteHandle(), Rows)) {
        std::fprintf(stderr, "set-up failed: %s\n", qPrintable(e.description));
        return 1;
    }
    std::printf("weighing journal, %d rows, best of %d runs\n", Rows, Runs);
    std::printf("  peak RSS after filling the rows:   %7.1f MB\n", peakRssMb());

    qint64 touched = 0;
    // Reading comes before both writers, because the peak printed for it could not be told from
    // theirs afterwards.
    const double readMs = bestOf([&] { touched = readOnly(*temporary); });
    std::printf("  reading the rows only:             %7.0f ms  (%lld values)  peak RSS %.1f MB\n", readMs,
                touched, peakRssMb());

    // Plain writer and MakeExcelSheet take turns, so a busy machine slows both alike.
    const QString raw = dir.filePath(QStringLiteral("raw.xlsx"));
    SpreadsheetJob job;
    job.key = QStringLiteral("WIEBUCH");
    job.caption = QStringLiteral("Wiegebuch");
    job.printRequest = QStringLiteral("WIEBUCH;vom 01.03.2026 bis 31.03.2026;");
    job.programFolder = dir.path();
    const double rssBefore = currentRssMb();
    SpreadsheetResult result;
    double rawMs = 1e18;
    double exportMs = 1e18;
    for (int i = 0; i < Runs; ++i) {
        rawMs = std::min(rawMs, timed([&] { rawXlsx(temporary->sqliteHandle(), raw); }));
        exportMs =
            std::min(exportMs, timed([&] { result = MakeExcelSheet(*system, *master, *temporary, job); }));
        // A failed or short export would give a flattering time, so each run is checked before its
        // figure can be printed.
        if (result.status != SpreadsheetResult::Written || result.rows != Rows) {
            std::fprintf(stderr, "MakeExcelSheet failed: %s\n", qPrintable(result.errorText));
            return 1;
        }
    }
    std::printf("  plain libxlsxwriter, same cells:   %7.0f ms\n", rawMs);
    std::printf(
        "  MakeExcelSheet:                    %7.0f ms  peak RSS %.1f MB  (resident %.1f MB before, %.1f MB "
        "after)\n",
        exportMs, peakRssMb(), rssBefore, currentRssMb());
    std::printf("  workbook %.1f MB, plain %.1f MB\n", QFileInfo(result.file).size() / 1048576.0,
                QFileInfo(raw).size() / 1048576.0);
    // Both times are the fastest of their runs; 1.00 would mean no cost over the plain writer. The
    // goal is only printed, not tested.
    std::printf("  ratio MakeExcelSheet / plain libxlsxwriter: %.2f  (goal <= 1.3)\n", exportMs / rawMs);
    std::printf("  ratio MakeExcelSheet / reading only:        %.2f\n", exportMs / readMs);

    // The printed journal: fewer rows, the figure is pages per second.
    if (!fillJournal(temporary->sqliteHandle(), PdfRows))
        return 1;
    // The sources hold plain pointers; the databases stay owned by main() and must outlive the
    // printing.
    ReportSources sources;
    sources.system = system.get();
    sources.temporary = temporary.get();
    sources.master = master.get();
    sources.programFolder = dir.path();
    QElapsedTimer t;
    t.start();
    const PrintResult pdf =
        printReportToPdf(sources, QStringLiteral("WIEBUCH;vom 01.03.2026 bis 31.03.2026;0"),
                         dir.filePath(QStringLiteral("journal.pdf")));
    const double pdfMs = double(t.nsecsElapsed()) / 1e6;
    if (!pdf.ok()) {
        std::printf("journal as PDF: failed: %s\n", qPrintable(pdf.errorText));
        return 0;
    }
    // For example, 200 pages in 4000 ms are 200 * 1000 / 4000 = 50.0 pages a second.
    std::printf("journal as PDF, %d rows: %d pages in %.0f ms = %.1f pages/s  peak RSS %.1f MB\n", PdfRows,
                pdf.pages, pdfMs, pdf.pages * 1000.0 / pdfMs, peakRssMb());
    return 0;
}
