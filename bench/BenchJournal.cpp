/*
 * Writes the two reference documents that the journal's figures are compared with, an Excel file
 * and a PDF. The Excel side queries WIE through sqlite3 and streams each row into libxlsxwriter;
 * the PDF side walks the finished table WIEBUCH through the database layer and draws its texts
 * with QPainter. The two functions share no state, and both hand back a count that lets a caller
 * check how much was written.
 */
#include "BenchJournal.h"

#include "Database.h"

#include <QFile>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cstring>
#include <sqlite3.h>
#include <xlsxwriter.h>

namespace bench {

long rawJournalXlsx(sqlite3* db, const QString& file, const QDate& from, const QDate& to)
{
    lxw_workbook_options options = {};
    // In constant-memory mode the library writes a row out as soon as a later one begins, so rows
    // have to be written in ascending order, as the loop below does.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(QFile::encodeName(file).constData(), &options);
    if (!wb)
        return -1;
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Wiegebuch");
    lxw_format* head = workbook_add_format(wb);
    format_set_bold(head);
    format_set_bg_color(head, LXW_COLOR_SILVER);
    format_set_bottom(head, LXW_BORDER_THIN);
    // Two formats for each column that differ only in text wrapping; wrap is for cells holding two
    // lines. The workbook owns them all and frees them in workbook_close.
    lxw_format* fmt[11];
    lxw_format* wrap[11];
    for (int k = 0; k < 11; ++k) {
        for (lxw_format** f : {&fmt[k], &wrap[k]}) {
            *f = workbook_add_format(wb);
            format_set_font_size(*f, 9);
            format_set_bottom(*f, LXW_BORDER_HAIR);
            format_set_align(*f, LXW_ALIGN_VERTICAL_TOP);
            if (k == 0)
                format_set_num_format(*f, "dd.mm.yyyy");
            if (k == 6)
                format_set_num_format(*f, "#,##0");
        }
        format_set_text_wrap(wrap[k]);
        worksheet_write_string(ws, 0, lxw_col_t(k), "Heading", head);
    }
    sqlite3_stmt* st = nullptr;
    // ISO dates sort as text in calendar order, so plain string comparison selects the range. The
    // constant twelfth column is not read; it keeps absnr and absbez at 12 and 13, the positions
    // bareJournalPdf also uses.
    sqlite3_prepare_v2(db,
                       "SELECT w2datum, nr, kennzeichen, wart, anr, auftraggeber, gewicht, sorteid, sorte, "
                       "kunnr, name1, '', absnr, absbez FROM WIE WHERE w2datum >= ? AND w2datum <= ? AND "
                       "storniert = 0 ORDER BY w2datum, nr",
                       -1, &st, nullptr);
    // SQLITE_STATIC makes sqlite keep the bare pointers, so both byte arrays must live until the
    // statement is finalized.
    const QByteArray fromText = from.toString(Qt::ISODate).toUtf8();
    const QByteArray toText = to.toString(Qt::ISODate).toUtf8();
    sqlite3_bind_text(st, 1, fromText.constData(), -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, toText.constData(), -1, SQLITE_STATIC);
    lxw_row_t row = 1;
    // A NULL column becomes an empty text, so the string functions below never get a null pointer.
    // The returned pointer is only good until the next step.
    auto text = [st](int c) {
        const unsigned char* t = sqlite3_column_text(st, c);
        return t ? reinterpret_cast<const char*>(t) : "";
    };
    while (sqlite3_step(st) == SQLITE_ROW) {
        const char* d = text(0);
        // Builds the date from its digits: for "2024-05-31" the year is 2000 + 0 + 20 + 4, the
        // month 0 + 5 and the day 30 + 1, skipping the separators at 4 and 7. A shorter text
        // leaves the date cell unwritten.
        if (std::strlen(d) >= 10) {
            lxw_datetime dt = {(d[0] - '0') * 1000 + (d[1] - '0') * 100 + (d[2] - '0') * 10 + (d[3] - '0'),
                               (d[5] - '0') * 10 + (d[6] - '0'),
                               (d[8] - '0') * 10 + (d[9] - '0'),
                               0,
                               0,
                               0};
            worksheet_write_datetime(ws, row, 0, &dt, fmt[0]);
        }
        worksheet_write_number(ws, row, 1, sqlite3_column_int(st, 1), fmt[1]);
        worksheet_write_string(ws, row, 2, text(2), fmt[2]);
        worksheet_write_string(ws, row, 3, text(3), fmt[3]);
        worksheet_write_number(ws, row, 4, sqlite3_column_int(st, 4), fmt[4]);
        const char* client = text(5);
        // Cuts at the first line break of either kind: "Meyer\r\nHof" has its break at 5 and is
        // written as "Meyer".
        worksheet_write_string(
            ws, row, 5, QByteArray(client, qsizetype(std::strcspn(client, "\r\n"))).constData(), fmt[5]);
        worksheet_write_number(ws, row, 6, sqlite3_column_int(st, 6), fmt[6]);
        // Without a waste code the material number stays a numeric cell. With one, number and code
        // share a text cell on two lines, which needs the wrapping format.
        const QByteArray absnr(text(12));
        if (absnr.isEmpty()) {
            worksheet_write_number(ws, row, 7, sqlite3_column_int(st, 7), fmt[7]);
            worksheet_write_string(ws, row, 8, text(8), fmt[8]);
        } else {
            worksheet_write_string(ws, row, 7, (QByteArray(text(7)) + '\n' + absnr).constData(), wrap[7]);
            worksheet_write_string(ws, row, 8, (QByteArray(text(8)) + '\n' + text(13)).constData(), wrap[8]);
        }
        worksheet_write_number(ws, row, 9, sqlite3_column_int(st, 9), fmt[9]);
        worksheet_write_string(ws, row, 10, text(10), fmt[10]);
        ++row;
    }
    sqlite3_finalize(st);
    // row started at 1 below the heading and stands one past the last row, so row - 1 is the
    // number written. Closing is what assembles the file, so its result decides between success
    // and -1.
    return workbook_close(wb) == LXW_NO_ERROR ? long(row) - 1 : -1;
}

int bareJournalPdf(pondra::db::Database& temporary, const QString& file, int pages)
{
    long rows = 0;
    if (auto count = temporary.openRecordset(QStringLiteral("select count(*) from [WIEBUCH]"),
                                             pondra::db::RecordsetType::Snapshot))
        rows = count->eof() ? 0 : count->value(0).toLongLong();
    QPdfWriter writer(file);
    // At 1440 units an inch the coordinates below are twentieths of a point: rows lie 600 units
    // apart and columns 950.
    writer.setResolution(1440);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("Arial"), 9));
    auto rs = temporary.openRecordset(QStringLiteral("select * from [WIEBUCH] order by Datum"),
                                      pondra::db::RecordsetType::Snapshot);
    // Rounds up so the rows fit on the wanted pages: 101 rows on 10 pages give 110 / 10 = 11 a
    // page. The lower bound of 1 keeps the modulo below from dividing by zero.
    const long perPage = std::max(1L, (rows + pages - 1) / std::max(1, pages));
    long row = 0;
    int page = 1;
    for (; rs && !rs->eof(); rs->moveNext(), ++row) {
        // The painter has already begun page 1, and a new page is started only when a row is there
        // to go on it. With 11 rows a page, row 11 opens page 2 and row 22 page 3.
        if (row == perPage * page) {
            writer.newPage();
            ++page;
        }
        // The position restarts on each page: row 13 at 11 a page is the third there, at 1400 + 2
        // * 600 = 2600.
        const double y = 1400 + (row % perPage) * 600.0;
        for (int c = 0; c < 11; ++c) {
            const QString text = c == 0 ? rs->value(c).toDate().toString(QStringLiteral("dd.MM.yyyy"))
                                        : rs->value(c).toString();
            painter.drawText(QPointF(600 + c * 950, y), text);
        }
        // The second line of the row, 250 units lower, puts the waste code and its text under
        // columns 7 and 8.
        painter.drawText(QPointF(600 + 7 * 950, y + 250), rs->value(12).toString());
        painter.drawText(QPointF(600 + 8 * 950, y + 250), rs->value(13).toString());
    }
    // Ending the painter completes the PDF while the writer still exists.
    painter.end();
    return page;
}

} // namespace bench
