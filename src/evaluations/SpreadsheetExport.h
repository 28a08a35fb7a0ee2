#pragma once

#include "DbError.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace pondra {

namespace db {
class Database;
}

// One spreadsheet run of the evaluation window.
struct SpreadsheetJob
{
    QString key;           // evaluation key: WIEBUCH, WIEBUCHT, REGISE, REGISA, ...
    QString caption;       // window caption; names the worksheet and heads the journal's pages
    QString printRequest;  // the evaluation's print request "KEY;title;..."
    QString openerRequest; // the request the window was opened with (registers: number in field 3,
                           // header lines in fields 4, 5 and 6)
    QString programFolder; // the workbook goes to its folder "Reports"
    QDate today = QDate::currentDate();
    // Status-bar texts while the workbook is made; "" clears the status bar.
    std::function<void(const QString&)> status;
};

struct SpreadsheetResult
{
    enum Status { Written, NoSheet, FileInUse, Failed };
    Status status = Failed;
    QString file;      // the workbook written (Written), or the one in use (FileInUse)
    QString errorText; // Failed: what went wrong
    int rows = 0;      // data rows written
};

// Reads the layout (wsheets/wcells of the system database), the column
// selection (STDTEXT of master data) and the rows of the temporary database,
// and writes the workbook. Messages are shown here: text 2170 for a file in
// use, the writer's error for a failure; a key without a layout shows nothing.
// The caller opens result.file when the status is Written.
// Without autosave the workbook goes to the temporary folder: it is shown,
// but not kept among the reports.
SpreadsheetResult MakeExcelSheet(db::Database& system, db::Database& master, db::Database& temporary,
                                 const SpreadsheetJob& job,
                                 const std::function<void(int done, int total)>& progress = {});

// The user's own folder for workbooks that are shown but not kept (mode
// 0700, inside the runtime folder); empty when there is none.
QString userSpreadsheetFolder();

// <programFolder>/Reports/<autoname>[-E-n|-A-n].xlsx; empty without a wsheets
// row for the key or without autosave.
QString spreadsheetFileName(db::Database& system, const SpreadsheetJob& job);

// The standard text that holds the column selection of a key: 30 for the
// journals, 29 for the registers, 0 for every other key.
int selectionTextNumber(const QString& key);
// count flags, true where the column is written; a missing row, an empty text
// or a missing entry means true.
QList<bool> LoadListe(db::Database& master, const QString& key, int count);
// Stores the flags as "1|0|..." in the key's standard text.
db::Error SaveListe(db::Database& master, const QString& key, const QList<bool>& flags);

// The heading texts of the key's columns in column order, as one line each.
QStringList spreadsheetHeadings(db::Database& system, const QString& key);

} // namespace pondra
