#pragma once

#include "SpreadsheetLayout.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <memory>

namespace pondra {

// One value of a data row; texts are held as UTF-8, as the file takes them.
struct SheetCell
{
    enum Kind { Blank, Text, Number, Date };
    Kind kind = Blank;
    QByteArray text;
    double number = 0;
    QDate date;

    static SheetCell ofText(const QByteArray& utf8) { return {utf8.isEmpty() ? Blank : Text, utf8, 0, {}}; }
    static SheetCell ofText(const QString& t) { return ofText(t.toUtf8()); }
    static SheetCell ofNumber(double n) { return {Number, {}, n, {}}; }
    static SheetCell ofDate(const QDate& d) { return {d.isValid() ? Date : Blank, {}, 0, d}; }
};

// How a data column looks: alignment as wcells counts it, and its number format.
struct SheetColumnStyle
{
    enum Format { General, Thousands, Date };
    int halign = 0;
    Format format = General;
};

// Page header or footer in three parts, as plain text ("&" is escaped here).
struct SheetPageText
{
    QString left;
    QString centre;
    QString right;
    bool pageNumberRight = false; // right part: the page number
};

// Writes one worksheet with libxlsxwriter in constant-memory mode: rows go to
// disk as they are written, so memory stays flat. Rows must come in order.
class SheetWriter
{
public:
    explicit SheetWriter(const SheetSettings& settings);
    ~SheetWriter();

    bool begin(const QString& path, const QString& sheetName);
    // Row 1: the headings of the written columns, their widths; at least column A.
    void writeHeadings(const QList<SheetColumn>& columns);
    // Styles of the written columns (as many as headings, or one for an empty sheet).
    void setColumnStyles(const QList<SheetColumnStyle>& styles, bool verticalTop);
    // Data row (0-based sheet row >= 1); missing cells are written blank.
    void writeRow(int row, const QList<SheetCell>& cells);
    // Page set-up; headerMarginPoints < 0: three quarters of the top margin.
    void setPage(const SheetPageText& header, const SheetPageText& footer, double headerMarginPoints);
    // Page breaks before these rows (0-based); at most 1023 are kept.
    void setPageBreaks(const QList<int>& rows);
    // Frozen heading row and autofilter over the written columns down to lastRow.
    void finishSheet(int lastRow, bool filter);
    // Writes the file; false with the writer's error number and text.
    bool close(int* errorNumber, QString* errorText);

    // "Excel" header code text: literal parts with "&" doubled, cut to the
    // program's limit of 255 bytes.
    static QString pageText(const SheetPageText& text);
    // A worksheet name the program accepts: at most 31 characters, none of []:*?/\.
    static QString sheetName(const QString& caption);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace pondra
