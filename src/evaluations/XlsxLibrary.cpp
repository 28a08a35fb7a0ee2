// The spreadsheet library is loaded when the first workbook is written, not
// at program start: it brings the crypto library along, and mapping both made
// every start of the office program a few milliseconds slower for a feature
// used now and then. Each libxlsxwriter function the writer calls has a
// forwarder here; a function used without one is a link error.
#include <xlsxwriter.h>

#include "LazyLibrary.h"

namespace {

// The loader object is a function-local static, so it is constructed at the first call of a
// forwarder rather than at program start, and C++ makes that construction safe between threads.
// The forwarders all go through this one object, so the text lxw_strerror takes from it comes from
// the same loader that the lookups used.
pondra::LazyLibrary& library()
{
    // The number in the file name has to fit the xlsxwriter.h used for compiling: the forwarders
    // take their signatures from that header, and nothing here compares them with the library that
    // is loaded.
    static pondra::LazyLibrary lib("libxlsxwriter.so.4", "The spreadsheet library cannot be loaded: ");
    return lib;
}

// F is a function type, as decltype gives for a function's name, so the result is a pointer with
// the header's exact signature. Type and name are given separately and must mean the same
// function: the compiler cannot notice a string that names another one.
template <typename F>
F* function(const char* name)
{
    return library().function<F>(name);
}

} // namespace

extern "C" {

// Pattern of the forwarders: the static pointer is looked up at the first call and kept, null
// included, so a failed lookup is not tried again while the program runs. A null workbook is how
// the caller learns here that the library is not there.
lxw_workbook *workbook_new_opt(const char *filename, lxw_workbook_options *options)
{
    // decltype only reads the type of the forwarder being defined and does not call it; the string
    // finds the library's function of the same name.
    static auto* real = function<decltype(workbook_new_opt)>("workbook_new_opt");
    return real ? real(filename, options) : nullptr;
}

lxw_format *workbook_add_format(lxw_workbook *workbook)
{
    static auto* real = function<decltype(workbook_add_format)>("workbook_add_format");
    return real ? real(workbook) : nullptr;
}

// Null has two causes: no library function, or a sheet name that libxlsxwriter itself refuses,
// such as one over 31 characters.
lxw_worksheet *workbook_add_worksheet(lxw_workbook *workbook, const char *sheetname)
{
    static auto* real = function<decltype(workbook_add_worksheet)>("workbook_add_worksheet");
    return real ? real(workbook, sheetname) : nullptr;
}

// The library writes the file and frees the workbook here, so the handle and its sheets and
// formats must not be used afterwards. Without the library the error code is non-zero, so the call
// cannot be taken for a written file.
lxw_error workbook_close(lxw_workbook *workbook)
{
    static auto* real = function<decltype(workbook_close)>("workbook_close");
    return real ? real(workbook) : LXW_ERROR_CREATING_XLSX_FILE;
}

char *lxw_strerror(lxw_error error_num)
{
    static auto* real = function<decltype(lxw_strerror)>("lxw_strerror");
    // Without the real function the loader's text is returned whatever error_num is, because the
    // code was then only a substitute made by a forwarder. The cast serves the header's char*
    // return type; callers must only read the text.
    return real ? real(error_num) : const_cast<char*>(library().error().c_str());
}

// The void functions have no way to report a failed lookup and then do nothing. The failure has to
// be noticed through the forwarders that return a pointer or an lxw_error.
void format_set_align(lxw_format *format, uint8_t alignment)
{
    static auto* real = function<decltype(format_set_align)>("format_set_align");
    if (real)
        real(format, alignment);
}

void format_set_bg_color(lxw_format *format, lxw_color_t color)
{
    static auto* real = function<decltype(format_set_bg_color)>("format_set_bg_color");
    if (real)
        real(format, color);
}

void format_set_bold(lxw_format *format)
{
    static auto* real = function<decltype(format_set_bold)>("format_set_bold");
    if (real)
        real(format);
}

void format_set_bottom(lxw_format *format, uint8_t style)
{
    static auto* real = function<decltype(format_set_bottom)>("format_set_bottom");
    if (real)
        real(format, style);
}

void format_set_bottom_color(lxw_format *format, lxw_color_t color)
{
    static auto* real = function<decltype(format_set_bottom_color)>("format_set_bottom_color");
    if (real)
        real(format, color);
}

void format_set_font_size(lxw_format *format, double size)
{
    static auto* real = function<decltype(format_set_font_size)>("format_set_font_size");
    if (real)
        real(format, size);
}

void format_set_num_format(lxw_format *format, const char *num_format)
{
    static auto* real = function<decltype(format_set_num_format)>("format_set_num_format");
    if (real)
        real(format, num_format);
}

void format_set_text_wrap(lxw_format *format)
{
    static auto* real = function<decltype(format_set_text_wrap)>("format_set_text_wrap");
    if (real)
        real(format);
}

void worksheet_activate(lxw_worksheet *worksheet)
{
    static auto* real = function<decltype(worksheet_activate)>("worksheet_activate");
    if (real)
        real(worksheet);
}

// Rows and columns count from 0 and the last ones are included: headings in row 0 over columns A
// to C with data down to row 10 are 0, 0, 10, 2.
lxw_error worksheet_autofilter(lxw_worksheet *worksheet, lxw_row_t first_row, lxw_col_t first_col, lxw_row_t last_row, lxw_col_t last_col)
{
    static auto* real = function<decltype(worksheet_autofilter)>("worksheet_autofilter");
    return real ? real(worksheet, first_row, first_col, last_row, last_col) : LXW_ERROR_CREATING_XLSX_FILE;
}

void worksheet_fit_to_pages(lxw_worksheet *worksheet, uint16_t width, uint16_t height)
{
    static auto* real = function<decltype(worksheet_fit_to_pages)>("worksheet_fit_to_pages");
    if (real)
        real(worksheet, width, height);
}

void worksheet_freeze_panes(lxw_worksheet *worksheet, lxw_row_t row, lxw_col_t col)
{
    static auto* real = function<decltype(worksheet_freeze_panes)>("worksheet_freeze_panes");
    if (real)
        real(worksheet, row, col);
}

// The same error code is returned for a failed lookup in each lxw_error forwarder, also where no
// file is being created. It only says that the call had no effect.
lxw_error worksheet_repeat_rows(lxw_worksheet *worksheet, lxw_row_t first_row, lxw_row_t last_row)
{
    static auto* real = function<decltype(worksheet_repeat_rows)>("worksheet_repeat_rows");
    return real ? real(worksheet, first_row, last_row) : LXW_ERROR_CREATING_XLSX_FILE;
}

lxw_error worksheet_set_column(lxw_worksheet *worksheet, lxw_col_t first_col, lxw_col_t last_col, double width, lxw_format *format)
{
    static auto* real = function<decltype(worksheet_set_column)>("worksheet_set_column");
    return real ? real(worksheet, first_col, last_col, width, format) : LXW_ERROR_CREATING_XLSX_FILE;
}

lxw_error worksheet_set_row(lxw_worksheet *worksheet, lxw_row_t row, double height, lxw_format *format)
{
    static auto* real = function<decltype(worksheet_set_row)>("worksheet_set_row");
    return real ? real(worksheet, row, height, format) : LXW_ERROR_CREATING_XLSX_FILE;
}

lxw_error worksheet_set_footer(lxw_worksheet *worksheet, const char *string)
{
    static auto* real = function<decltype(worksheet_set_footer)>("worksheet_set_footer");
    return real ? real(worksheet, string) : LXW_ERROR_CREATING_XLSX_FILE;
}

// The array arrives as a bare pointer without a count; the library reads up to the first 0, so the
// caller must end the list with one.
lxw_error worksheet_set_h_pagebreaks(lxw_worksheet *worksheet, lxw_row_t breaks[])
{
    static auto* real = function<decltype(worksheet_set_h_pagebreaks)>("worksheet_set_h_pagebreaks");
    return real ? real(worksheet, breaks) : LXW_ERROR_CREATING_XLSX_FILE;
}

lxw_error worksheet_set_header_opt(lxw_worksheet *worksheet, const char *string, lxw_header_footer_options *options)
{
    static auto* real = function<decltype(worksheet_set_header_opt)>("worksheet_set_header_opt");
    return real ? real(worksheet, string, options) : LXW_ERROR_CREATING_XLSX_FILE;
}

void worksheet_set_landscape(lxw_worksheet *worksheet)
{
    static auto* real = function<decltype(worksheet_set_landscape)>("worksheet_set_landscape");
    if (real)
        real(worksheet);
}

// The order is left, right, top, bottom. All four are doubles, so swapped arguments would compile
// unnoticed.
void worksheet_set_margins(lxw_worksheet *worksheet, double left, double right, double top, double bottom)
{
    static auto* real = function<decltype(worksheet_set_margins)>("worksheet_set_margins");
    if (real)
        real(worksheet, left, right, top, bottom);
}

void worksheet_set_paper(lxw_worksheet *worksheet, uint8_t paper_type)
{
    static auto* real = function<decltype(worksheet_set_paper)>("worksheet_set_paper");
    if (real)
        real(worksheet, paper_type);
}

void worksheet_set_portrait(lxw_worksheet *worksheet)
{
    static auto* real = function<decltype(worksheet_set_portrait)>("worksheet_set_portrait");
    if (real)
        real(worksheet);
}

lxw_error worksheet_write_blank(lxw_worksheet *worksheet, lxw_row_t row, lxw_col_t col, lxw_format *format)
{
    static auto* real = function<decltype(worksheet_write_blank)>("worksheet_write_blank");
    return real ? real(worksheet, row, col, format) : LXW_ERROR_CREATING_XLSX_FILE;
}

lxw_error worksheet_write_datetime(lxw_worksheet *worksheet, lxw_row_t row, lxw_col_t col, lxw_datetime *datetime, lxw_format *format)
{
    static auto* real = function<decltype(worksheet_write_datetime)>("worksheet_write_datetime");
    return real ? real(worksheet, row, col, datetime, format) : LXW_ERROR_CREATING_XLSX_FILE;
}

lxw_error worksheet_write_number(lxw_worksheet *worksheet, lxw_row_t row, lxw_col_t col, double number, lxw_format *format)
{
    static auto* real = function<decltype(worksheet_write_number)>("worksheet_write_number");
    return real ? real(worksheet, row, col, number, format) : LXW_ERROR_CREATING_XLSX_FILE;
}

// Called once per text cell, so the cost of forwarding matters most here: after the first call it
// is the check of the static and the test for null.
lxw_error worksheet_write_string(lxw_worksheet *worksheet, lxw_row_t row, lxw_col_t col, const char *string, lxw_format *format)
{
    static auto* real = function<decltype(worksheet_write_string)>("worksheet_write_string");
    return real ? real(worksheet, row, col, string, format) : LXW_ERROR_CREATING_XLSX_FILE;
}

} // extern "C"
