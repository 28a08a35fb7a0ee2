/*
 * Writes one worksheet to an .xlsx file through libxlsxwriter, in a mode that keeps only the
 * current row in memory. The calls therefore have a fixed order: begin() opens the workbook,
 * writeHeadings() fills row 0 and fixes the column count, setColumnStyles() builds the formats,
 * and writeRow() then uses both for rows in ascending order. Page setup, breaks and finishSheet()
 * act on the sheet as a whole and must come before close(). Library errors don't stop the run: the
 * first is kept in the shared Impl and reported by close().
 */
#include "SpreadsheetWriter.h"

#include <QFile>

#include <xlsxwriter.h>

#include <cmath>
#include <vector>

namespace pondra {

namespace {

constexpr double PointsPerMillimetre = 2.8; // as the layouts were always measured
// Compared with the UTF-8 size, not the character count, so an umlaut uses up two of the 255.
constexpr int HeaderFooterMaxBytes = 255;
// writeRow() first compares this with the byte count, which is never below the UTF-16 length.
// 20000 umlauts are 40000 bytes: they are decoded, but left(32767) then cuts nothing.
constexpr int MaxCellText = 32767;
constexpr int MaxPageBreaks = 1023;

// Values outside 1 to 3 give LXW_ALIGN_NONE, and the callers then set no horizontal alignment.
uint8_t alignment(int halign)
{
    switch (halign) {
    case 1:
        return LXW_ALIGN_LEFT;
    case 2:
        return LXW_ALIGN_CENTER;
    case 3:
        return LXW_ALIGN_RIGHT;
    default:
        return LXW_ALIGN_NONE;
    }
}

// Height of one text line in points: the program's own 12.75 points for 10 point type.
double lineHeight(double fontSize)
{
    // Rounded up to the next quarter point: 11 point type gives 14.025, which becomes 14.25.
    return std::ceil(fontSize * 1.275 * 4) / 4;
}

// Lines a wrapping cell of width character units needs for text: its line
// breaks, and each part wrapped at the column width.
int wrappedLines(const QString& text, double width)
{
    // One character less than the width is assumed to fit, as a reserve. At width 8.43 a line
    // takes 7 characters, so a part of 20 needs (20 + 6) / 7 = 3 lines. Below width 2 only the
    // line breaks count.
    const int perLine = width >= 2 ? int(width) - 1 : 0;
    int lines = 0;
    for (const QString& part : text.split(u'\n')) {
        const int length = int(part.size());
        lines += perLine > 0 && length > perLine ? (length + perLine - 1) / perLine : 1;
    }
    return lines;
}

// A single & starts a control code in a header or footer; doubled, it prints as itself.
QString escapeAmpersands(const QString& text)
{
    QString out = text;
    return out.replace(u'&', QStringLiteral("&&"));
}

// Empty parts leave out their section code, so three empty parts give an empty string. The page
// number takes precedence over a text on the right.
QString composePageText(const SheetPageText& t)
{
    QString out;
    if (!t.left.isEmpty())
        out += QStringLiteral("&L") + escapeAmpersands(t.left);
    if (!t.centre.isEmpty())
        out += QStringLiteral("&C") + escapeAmpersands(t.centre);
    if (t.pageNumberRight)
        out += QStringLiteral("&R&P");
    else if (!t.right.isEmpty())
        out += QStringLiteral("&R") + escapeAmpersands(t.right);
    return out;
}

} // namespace

struct SheetWriter::Impl
{
    SheetSettings settings;
    // Set from begin() until close(). It owns the sheet and all formats, so those pointers end
    // with it.
    lxw_workbook* workbook = nullptr;
    lxw_worksheet* sheet = nullptr;
    lxw_error firstError = LXW_NO_ERROR;
    int columnCount = 1; // written columns; an empty selection still has column A
    // Per written column: the data format and its wrapping twin for texts with line breaks.
    std::vector<lxw_format*> formats;
    std::vector<lxw_format*> wrapFormats;
    std::vector<lxw_row_t> breaks; // 0-terminated for the library
    std::vector<double> widths;    // per written column; 0: the program's default

    double width(int column) const
    {
        // A column without a width is measured at 8.43 characters, the program's default, because
        // writeHeadings() sets no width for it either.
        const double w = column < int(widths.size()) ? widths[size_t(column)] : 0;
        return w > 0 ? w : 8.43;
    }

    // A row whose wrapped cells need more than one line gets the height for them;
    // the row must not be written yet (rows go to disk in order).
    void fitRow(lxw_row_t row, int lines, double fontSize)
    {
        if (lines > 1)
            note(worksheet_set_row(sheet, row, lines * lineHeight(fontSize), nullptr));
    }

    // Keeps the first error only, so that later ones, which may just follow from it, don't hide
    // the cause.
    void note(lxw_error e)
    {
        if (e != LXW_NO_ERROR && firstError == LXW_NO_ERROR)
            firstError = e;
    }

    // Each call adds another format to the workbook, where it stays until closing. That is why
    // setColumnStyles() makes them once per column and not per cell.
    lxw_format* dataFormat(const SheetColumnStyle& style, bool verticalTop, bool wrap)
    {
        lxw_format* f = workbook_add_format(workbook);
        format_set_font_size(f, settings.fontSizeCell > 0 ? settings.fontSizeCell : 10);
        format_set_bottom(f, LXW_BORDER_HAIR);
        // Vertical and horizontal alignment are separate properties, so the second call below
        // doesn't undo this one.
        format_set_align(f, verticalTop ? LXW_ALIGN_VERTICAL_TOP : LXW_ALIGN_VERTICAL_CENTER);
        if (const uint8_t a = alignment(style.halign); a != LXW_ALIGN_NONE)
            format_set_align(f, a);
        if (style.format == SheetColumnStyle::Thousands)
            format_set_num_format(f, "#,##0");
        else if (style.format == SheetColumnStyle::Date)
            format_set_num_format(f, "dd.mm.yyyy");
        if (wrap)
            format_set_text_wrap(f);
        return f;
    }
};

SheetWriter::SheetWriter(const SheetSettings& settings) : d(std::make_unique<Impl>())
{
    d->settings = settings;
}

SheetWriter::~SheetWriter()
{
    if (d->workbook) {
        // Never finished: the partial file is the caller's to remove.
        workbook_close(d->workbook);
    }
}

bool SheetWriter::begin(const QString& path, const QString& name)
{
    lxw_workbook_options options = {};
    // A row is flushed to disk as soon as a later one is started, and can't be changed after that.
    options.constant_memory = LXW_TRUE;
    const QByteArray file = QFile::encodeName(path);
    d->workbook = workbook_new_opt(file.constData(), &options);
    if (!d->workbook) {
        d->note(LXW_ERROR_CREATING_XLSX_FILE);
        return false;
    }
    const QByteArray utf8Name = name.toUtf8();
    d->sheet = workbook_add_worksheet(d->workbook, name.isEmpty() ? nullptr : utf8Name.constData());
    if (!d->sheet) // a name the library refuses: its default name

        d->sheet = workbook_add_worksheet(d->workbook, nullptr);
    return d->sheet != nullptr;
}

// Needs a successful begin(), and must run before the data rows because it writes row 0.
void SheetWriter::writeHeadings(const QList<SheetColumn>& columns)
{
    d->columnCount = qMax(1, int(columns.size()));
    lxw_format* formats[4] = {};
    // One format per alignment, indexed by halign, with 0 as the default; the columns share them.
    for (int a = 0; a < 4; ++a) {
        lxw_format* f = workbook_add_format(d->workbook);
        format_set_font_size(f, d->settings.fontSize > 0 ? d->settings.fontSize : 10);
        if (d->settings.fontBold)
            format_set_bold(f);
        format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
        if (const uint8_t al = alignment(a); al != LXW_ALIGN_NONE)
            format_set_align(f, al);
        format_set_text_wrap(f);                  // "|" in a heading is a line break
        format_set_bg_color(f, LXW_COLOR_SILVER); // colour index 15
        format_set_bottom(f, LXW_BORDER_THIN);
        format_set_bottom_color(f, LXW_COLOR_BLACK);
        formats[a] = f;
    }
    if (columns.isEmpty()) {
        d->note(worksheet_write_blank(d->sheet, 0, 0, formats[0]));
        return;
    }
    d->widths.clear();
    int lines = 1;
    // The width is stored before the heading is measured, since width() looks it up by index. The
    // heading with the most lines sets the height of the row.
    for (const SheetColumn& c : columns) {
        d->widths.push_back(c.width);
        lines = qMax(lines, wrappedLines(headingText(c), d->width(int(d->widths.size()) - 1)));
    }
    d->fitRow(0, lines, d->settings.fontSize > 0 ? d->settings.fontSize : 10);
    for (int k = 0; k < columns.size(); ++k) {
        const SheetColumn& c = columns.at(k);
        lxw_format* f = formats[(c.halign >= 1 && c.halign <= 3) ? c.halign : 0];
        const QByteArray text = headingText(c).toUtf8();
        d->note(text.isEmpty() ? worksheet_write_blank(d->sheet, 0, lxw_col_t(k), f)
                               : worksheet_write_string(d->sheet, 0, lxw_col_t(k), text.constData(), f));
        if (c.width > 0)
            d->note(worksheet_set_column(d->sheet, lxw_col_t(k), lxw_col_t(k), c.width, nullptr));
    }
}

// Call after writeHeadings(), which sets the column count, and before the first writeRow(), which
// indexes both format lists by column. Columns beyond the given styles get a default one.
void SheetWriter::setColumnStyles(const QList<SheetColumnStyle>& styles, bool verticalTop)
{
    d->formats.clear();
    d->wrapFormats.clear();
    for (int k = 0; k < d->columnCount; ++k) {
        const SheetColumnStyle style = k < styles.size() ? styles.at(k) : SheetColumnStyle();
        d->formats.push_back(d->dataFormat(style, verticalTop, false));
        d->wrapFormats.push_back(d->dataFormat(style, verticalTop, true));
    }
}

// The row counts from 0 with the headings in row 0. Cells beyond the written columns are dropped,
// and missing ones are filled with a default cell.
void SheetWriter::writeRow(int row, const QList<SheetCell>& cells)
{
    const lxw_row_t r = lxw_row_t(row);
    int lines = 1;
    for (int k = 0; k < d->columnCount && k < cells.size(); ++k) {
        const SheetCell& cell = cells.at(k);
        // Only texts with a line break get the wrapping format, so only they can raise the row. At
        // default width and 10 point, a short line followed by one of 12 characters makes 1 + 2
        // lines, or 38.25 points.
        if (cell.kind == SheetCell::Text && cell.text.contains('\n'))
            lines = qMax(lines, wrappedLines(QString::fromUtf8(cell.text), d->width(k)));
    }
    d->fitRow(r, lines, d->settings.fontSizeCell > 0 ? d->settings.fontSizeCell : 10);
    for (int k = 0; k < d->columnCount; ++k) {
        const lxw_col_t col = lxw_col_t(k);
        static const SheetCell blank;
        const SheetCell& cell = k < cells.size() ? cells.at(k) : blank;
        lxw_format* f = d->formats[size_t(k)];
        switch (cell.kind) {
        case SheetCell::Text: {
            if (cell.text.contains('\n'))
                f = d->wrapFormats[size_t(k)];
            // A cell holds at most 32767 characters; longer texts are cut.
            const QByteArray utf8 = cell.text.size() > MaxCellText
                                        ? QString::fromUtf8(cell.text).left(MaxCellText).toUtf8()
                                        : cell.text;
            d->note(worksheet_write_string(d->sheet, r, col, utf8.constData(), f));
            break;
        }
        case SheetCell::Number:
            d->note(worksheet_write_number(d->sheet, r, col, cell.number, f));
            break;
        // The library stores a date as a day number; it shows as a date only through the number
        // format of a Date column.
        case SheetCell::Date: {
            lxw_datetime dt = {cell.date.year(), cell.date.month(), cell.date.day(), 0, 0, 0.0};
            d->note(worksheet_write_datetime(d->sheet, r, col, &dt, f));
            break;
        }
        // Written with its format so that the hairline below the row also runs under empty cells.
        case SheetCell::Blank:
            d->note(worksheet_write_blank(d->sheet, r, col, f));
            break;
        }
    }
}

void SheetWriter::setPage(const SheetPageText& header, const SheetPageText& footer, double headerMarginPoints)
{
    const SheetSettings& s = d->settings;
    lxw_worksheet* ws = d->sheet;
    d->note(worksheet_repeat_rows(ws, 0, 0));
    if (s.orientation == 2)
        worksheet_set_landscape(ws);
    else if (s.orientation == 1)
        worksheet_set_portrait(ws);
    // The library wants inches. A top margin of 20 mm is 56 points, about 0.78 inches.
    const auto inches = [](double points) { return points / 72.0; };
    const double top = s.topMargin * PointsPerMillimetre;
    worksheet_set_margins(ws, inches(s.leftMargin * PointsPerMillimetre),
                          inches(s.rightMargin * PointsPerMillimetre), inches(top),
                          inches(s.bottomMargin * PointsPerMillimetre));
    worksheet_fit_to_pages(ws, 1, 0); // one page wide, as many tall as needed
    // A4 like every printed report; without a size the file would mean Letter.
    worksheet_set_paper(ws, 9);

    lxw_header_footer_options headerOptions = {};
    // A negative argument places the header at three quarters of the top margin: 56 points give
    // 42.
    headerOptions.margin = inches(headerMarginPoints >= 0 ? headerMarginPoints : std::floor(top / 4 * 3));
    const QByteArray headerText = pageText(header).toUtf8();
    const QByteArray footerText = pageText(footer).toUtf8();
    // The library refuses a margin of 0 and keeps its default then.
    d->note(worksheet_set_header_opt(ws, headerText.constData(),
                                     headerOptions.margin > 0 ? &headerOptions : nullptr));
    d->note(worksheet_set_footer(ws, footerText.constData()));
}

// Each break falls above the given row, counted from 0. Rows from 0 down are skipped because 0
// ends the library's list: 0, 40, 80 becomes 40, 80, 0. Breaks after the first 1023 are dropped.
void SheetWriter::setPageBreaks(const QList<int>& rows)
{
    d->breaks.clear();
    for (int r : rows) {
        if (int(d->breaks.size()) == MaxPageBreaks)
            break;
        if (r > 0)
            d->breaks.push_back(lxw_row_t(r));
    }
    if (d->breaks.empty())
        return;
    d->breaks.push_back(0);
    d->note(worksheet_set_h_pagebreaks(d->sheet, d->breaks.data()));
}

// Keeps the heading row in view and, if asked, puts the filter over the headings and the data down
// to lastRow. Without data rows it covers the headings alone. The file itself is written by
// close().
void SheetWriter::finishSheet(int lastRow, bool filter)
{
    worksheet_freeze_panes(d->sheet, 1, 0);
    if (filter)
        d->note(
            worksheet_autofilter(d->sheet, 0, 0, lxw_row_t(qMax(0, lastRow)), lxw_col_t(d->columnCount - 1)));
    worksheet_activate(d->sheet);
}

bool SheetWriter::close(int* errorNumber, QString* errorText)
{
    lxw_error e = d->firstError;
    // The workbook is closed even after an earlier error, since this also frees the library's
    // memory. Clearing the pointer keeps the destructor from closing it again. No method that uses
    // the sheet may follow.
    if (d->workbook) {
        const lxw_error closed = workbook_close(d->workbook);
        d->workbook = nullptr;
        if (e == LXW_NO_ERROR)
            e = closed;
    }
    if (e == LXW_NO_ERROR)
        return true;
    *errorNumber = int(e);
    *errorText = QString::fromUtf8(lxw_strerror(e));
    return false;
}

QString SheetWriter::pageText(const SheetPageText& text)
{
    SheetPageText t = text;
    QString out = composePageText(t);
    // Cut the longest part until the whole fits.
    while (out.toUtf8().size() > HeaderFooterMaxBytes) {
        QString* longest = &t.centre;
        if (t.left.size() > longest->size())
            longest = &t.left;
        if (t.right.size() > longest->size())
            longest = &t.right;
        // Chops characters while the surplus is in bytes, and one character can take several, so
        // only about half is removed per pass. With plain letters 275 bytes shrink to 264, 259,
        // 256 and 255; the + 1 guarantees progress. Cutting the raw part keeps section codes and
        // doubled ampersands whole.
        longest->chop(qMax(1, int(out.toUtf8().size()) - HeaderFooterMaxBytes) / 2 + 1);
        out = composePageText(t);
    }
    return out;
}

// Drops characters that a sheet name may not contain, so "Journal 1/2024" becomes "Journal 12024".
// The result can be empty; begin() then leaves the naming to the library.
QString SheetWriter::sheetName(const QString& caption)
{
    QString name;
    for (QChar c : caption) {
        if (QStringLiteral("[]:*?/\\").contains(c) || c.category() == QChar::Other_Control)
            continue;
        name.append(c);
    }
    name = name.trimmed();
    // A name may not begin or end with an apostrophe.
    while (name.startsWith(u'\''))
        name.remove(0, 1);
    // The limit is 31 UTF-16 units; 30 are kept if the cut would split a surrogate pair. The cut
    // can expose a new apostrophe or space at the end, so the end is trimmed only afterwards.
    name = name.left(name.size() > 31 && name.at(30).isHighSurrogate() ? 30 : 31);
    while (name.endsWith(u'\'') || name.endsWith(u' '))
        name.chop(1);
    return name;
}

} // namespace pondra
