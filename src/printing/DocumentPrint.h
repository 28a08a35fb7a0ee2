#pragma once

#include "DatabaseFiles.h"
#include "PageTarget.h"
#include "PrintForm.h"

#include <QDate>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace pondra {

struct WorkstationConfig;

// "WS;" + weighing number + ";" + printer choice + ";" + pass.
struct PrintRequest
{
    QString formType;
    qint32 number = 0;
    int printerChoice = 0; // 0 form printer read again, 1 form printer, 2 standard printer
    int pass = 0;          // 0 complete slip, 1 first weighing, 2 second weighing; missing = 0

    static PrintRequest parse(const QString& text);
    // The request of the print button (pass given) or the preview (pass < 0: no fourth element).
    static QString make(qint32 number, int pass, int printerChoice = 1);
    bool valid() const { return formType == QStringLiteral("WS") && number > 0; }
};

enum class PrintStatus { Ok, NoRecord, NoForm, TargetFailed, Cancelled, DatabaseError, BadRequest };

struct PrintResult
{
    PrintStatus status = PrintStatus::Ok;
    QString errorText;
    int documents = 0;     // the document and its copies that were finished
    int pages = 0;         // pages of the last document
    QStringList fieldErrors; // fields that failed and were skipped

    bool ok() const { return status == PrintStatus::Ok; }
    static PrintResult failure(PrintStatus status, const QString& text)
    {
        PrintResult r;
        r.status = status;
        r.errorText = text;
        return r;
    }
};

// What a job reads: the three connections, the company settings, the program folder.
struct PrintSources
{
    db::Database* master = nullptr;
    db::Database* documents = nullptr;
    db::Database* forms = nullptr;
    CompanySettings company;
    QString programFolder;
    QDate today = QDate::currentDate();
};

// Print mode: the page counter, and a way to let pending window messages run
// (after each font and each foot); the job stops at the next such point once
// *cancel is true.
struct PrintProgress
{
    std::function<void(int page)> onPage;
    std::function<void()> processEvents;
    const bool* cancel = nullptr;
};

// The address block of a weighing: Name1, Name2 (when set), street, postcode
// and town; a country other than "D" that has a name in LAND adds the town in
// upper case and the country line. Lines joined by CR LF.
QString addressBlock(const QString& name1, const QString& name2, const QString& street, const QString& postcode,
                     const QString& town, const QString& country, const QString& countryName);
// Weighing line k (1 or 2) of a weighing record (by column position) from
// the template (standard text 10); empty when the weight is not above 0. A
// weighing without alibi number names its origin in place of "Alibi $A";
// tareDate is the date of the stored tare a stored-tare weighing took.
QString weighingLine(const QString& lineTemplate, const QVariantList& record, int k, const QDate& tareDate = {});
// Whether the slip's weighings all carry an alibi number (mark "G", alibi
// above 0): both, or the first for the first-weighing imprint (pass 1). Only
// then the slip prints the footer that promises alibi checks (standard text 7).
bool alibiFooterApplies(const QVariantList& record, int pass);

// The pages of a document preview.
class PreviewDocument
{
public:
    int pageCount() const { return int(m_pages.size()); }
    // Page n from 1; a null image outside 1..pageCount().
    QImage page(int n) const { return n >= 1 && n <= m_pages.size() ? m_pages.at(n - 1) : QImage(); }
    // Page size in twips (width and height swapped for landscape forms).
    QSizeF pageSizeTwips() const { return m_sizeTwips; }
    const PrintResult& result() const { return m_result; }

private:
    friend class DocumentPrintEngine;
    friend class ReportPrintEngine;
    QList<QImage> m_pages;
    QSizeF m_sizeTwips;
    PrintResult m_result;
};

// Turns a saved weighing into weighing slips: page flow, prepared values,
// copies. Draws on whatever PageTarget the caller provides.
class DocumentPrintEngine
{
public:
    explicit DocumentPrintEngine(const PrintSources& sources);

    // One document (no copies) with the given copy name onto target.
    PrintResult printDocument(PageTarget& target, const PrintRequest& request, const QString& copyName,
                              const PrintProgress& progress = {});
    // The document with standard text 9 as copy name, then (switch 16 off)
    // man.KopienLIE copies with the names of KOPIELIE; each from a new target.
    PrintResult printWithCopies(const PrintRequest& request,
                                const std::function<std::unique_ptr<PageTarget>()>& newJob,
                                const PrintProgress& progress = {});
    // The preview pages; scale 1 = 96 dpi.
    std::unique_ptr<PreviewDocument> preview(const PrintRequest& request, const QSizeF& portraitTwips,
                                             double scale = 1.0);

    const QHash<int, QString>& standardTexts() const { return m_standardTexts; }

private:
    PrintSources m_sources;
    QHash<int, QString> m_standardTexts;
    QHash<int, double> m_vatRates;
};

// --- The program's print functions (session connections and settings) ----

// The sources of the running program: DatabaseFiles and Session.
PrintSources sessionPrintSources(db::Error* error = nullptr);
// Preview of a request ("WS;8000001;1"); printer choice and restore as for
// printing; the page size of the current printer, else A4.
std::unique_ptr<PreviewDocument> previewSlip(const QString& request, double scale = 1.0);
// Print mode: selects the printer of the request, prints document and copies
// on it, restores the printer.
PrintResult printSlip(const QString& request, const PrintProgress& progress = {});
// The slip of a saved weighing (the document, no copies) as a PDF file.
PrintResult printSlipToPdf(const PrintSources& sources, qint32 number, const QString& file, int pass = 0);
// The slip with its copies on the installed printer of that name.
PrintResult printSlipToPrinter(const PrintSources& sources, qint32 number, const QString& printerName,
                               int pass = 0);

} // namespace pondra
