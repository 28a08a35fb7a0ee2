#pragma once

#include "DocumentPrint.h"

#include <QDate>
#include <QSizeF>
#include <QString>
#include <memory>

namespace pondra {

// "WIEBUCH;vom 01.12.2026 bis 31.12.2026;0": type, title addition, printer
// choice (0 or missing: the standard printer read again from the workstation
// file, 1 the form printer, 2 the standard printer).
struct ReportRequest
{
    QString type;
    QString title;
    int printerChoice = 0;

    static ReportRequest parse(const QString& text);
};

// What a report job reads: the report forms (system database), the prepared
// data (temporary database), VAT rates and the logo name (master data).
struct ReportSources
{
    db::Database* system = nullptr;
    db::Database* temporary = nullptr;
    db::Database* master = nullptr;
    CompanySettings company;
    QString programFolder;
    QDate today = QDate::currentDate();
};

// The session's connections (system, temporary, master data) and settings.
ReportSources sessionReportSources(db::Error* error = nullptr);

// Prints an evaluation's data table, one row after the other, on the report
// form of its type: group footers with their sums, page breaks with the foot
// and the continuation heads, the totals block and the foot at the end.
class ReportPrintEngine
{
public:
    explicit ReportPrintEngine(const ReportSources& sources);

    // " " + the type's text + " " + the title addition.
    QString caption(const ReportRequest& request) const;
    // One document (no copies) onto target. A type without a report form
    // prints nothing (status NoForm, target untouched).
    PrintResult printReport(PageTarget& target, const ReportRequest& request, const PrintProgress& progress = {});
    // The preview pages; scale 1 = 96 dpi. No pages when nothing is printed.
    std::unique_ptr<PreviewDocument> preview(const ReportRequest& request, const QSizeF& portraitTwips,
                                             double scale = 1.0);
    // The most data rows the last report held at once: a batch, however
    // many rows its table has.
    int rowsHeldAtMost() const { return m_rowsHeld; }

private:
    ReportSources m_sources;
    QHash<int, double> m_vatRates;
    QString m_logoName;
    int m_rowsHeld = 0;
};

// The report of a request text as a PDF file (A4).
PrintResult printReportToPdf(const ReportSources& sources, const QString& request, const QString& file);
// The report on the installed printer of that name.
PrintResult printReportToPrinter(const ReportSources& sources, const QString& request, const QString& printerName);

} // namespace pondra
