#pragma once

#include "ReportPrint.h"

#include <QDateTime>
#include <QString>

class QWidget;

namespace pondra {

struct WorkstationConfig;

// The printer role of a report request: 1 the form printer, 2 the standard
// printer, 0 the standard printer read again from the workstation file
// (config is updated).
QString reportPrinterName(const ReportRequest& request, WorkstationConfig& config);
// PDF output of a report when its printer role is set to PDF files:
// programFolder/PDF/<type>-<yyyyMMdd-HHmmss>.pdf.
QString reportPdfFile(const QString& programFolder, const QString& type, const QDateTime& when);

// The report of a request with the session's sources: preview (in the
// preview window the slips use, modal, pages made 200 ms after it is shown)
// or print (printer of the request, progress window with cancel, printer
// restored). The main window's status bar shows text 1355 while the report is
// made. A failed print job is shown to the user with the printer and reason.
void runReportRequest(const QString& request, bool preview, QWidget* parent);

} // namespace pondra

// The same at global scope, as the evaluation window calls it.
using pondra::runReportRequest;
