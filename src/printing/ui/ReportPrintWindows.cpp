/*
 * Turns the text of a report request into a print job with a progress window or into a modal
 * preview. Both paths parse the request, find its printer role, select that printer and build an
 * engine on the session's sources; the print path sends PDF output to a file instead and leaves
 * the selected printer alone. Selecting changes the current printer, so the remembered name has to
 * go back through restoreJobPrinter once the job or the preview is over. The outcome of a print
 * job is told in the status bar or, for a failure, in a notice.
 */
#include "ReportPrintWindows.h"

#include "Messages.h"
#include "PreviewWindow.h"
#include "PrintProgressDialog.h"
#include "PrinterDialog.h"
#include "Printers.h"
#include "Session.h"
#include "Texts.h"
#include "WorkstationConfig.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStatusBar>
#include <QTimer>

namespace pondra {

namespace {

constexpr int TextPrinting = 1355; // "Drucke Beleg...."
constexpr int TextPrintCancelled = 1478;
constexpr int TextPdfFiles = 4762;
constexpr int TextReportFailed = 5750, TextReason = 5412;
constexpr int TextNoPdfFolder = 5415, TextPdfSaved = 5416;
constexpr int StatusMs = 5000, PdfStatusMs = 10000;

// Does nothing without a parent or when its top window is not a QMainWindow. A timeout of 0 keeps
// the message until another replaces it, and an empty text clears it.
void showStatus(QWidget* parent, const QString& text, int timeoutMs = 0)
{
    if (auto* main = qobject_cast<QMainWindow*>(parent ? parent->window() : nullptr))
        main->statusBar()->showMessage(text, timeoutMs);
}

// Points times 20 give twips: a Letter page of 612 x 792 points becomes 12240 x 15840. A printer
// that is not found gets the A4 size.
QSizeF printerPortraitTwips(const QString& printerName)
{
    const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
    if (info.isNull())
        return {A4WidthTwips, A4HeightTwips};
    QPageLayout layout(info.defaultPageSize(), QPageLayout::Portrait, QMarginsF());
    return layout.fullRectPoints().size() * 20.0;
}

// Selects the request's printer for the job; returns the one to restore.
QString selectReportPrinter(const ReportRequest& request, WorkstationConfig& config)
{
    // Read before the selection below, which changes the current printer. An unset role leaves the
    // current printer in place.
    const QString remembered = currentPrinterName();
    const QString wanted = reportPrinterName(request, config);
    if (printerNameSet(wanted))
        selectPrinterByName(wanted);
    return remembered;
}

// Names the report, not a weighing: a report leaves nothing on the screen.
QString failureText(const QString& report, const QString& printer, const QString& reason)
{
    return tx(TextReportFailed).arg(report) + u'\n' + printerFailureLine(printer) + u'\n' + tx(TextReason) +
           u' ' + reason;
}

PrintResult printToPdfFolder(ReportPrintEngine& engine, const ReportRequest& request, const QString& file,
                             const PrintProgress& progress)
{
    // mkpath also succeeds when the folder already exists, so a failure here means there is no
    // folder to write to.
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return PrintResult::failure(PrintStatus::TargetFailed, tx(TextNoPdfFolder));
    PrintResult result;
    {
        // The inner block ends the target and the writer, and with them closes the file, before
        // the file may be removed below.
        QPdfWriter writer(file);
        // At 1440 dots per inch one device unit is one twip, so an A4 width of 210 mm is about
        // 11906 units.
        writer.setResolution(1440);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setCreator(QStringLiteral("Pondra"));
        writer.setTitle(engine.caption(request).trimmed());
        PainterTarget target(&writer);
        result = engine.printReport(target, request, progress);
    }
    if (!result.ok())
        QFile::remove(file); // a half-made report must not look like a finished one
    return result;
}

PrintResult printOnPrinter(ReportPrintEngine& engine, const ReportRequest& request, const PrintProgress& progress)
{
    QPrinter printer(QPrinter::HighResolution);
    // Takes the current printer, not the request's, so selectReportPrinter must have run before.
    printer.setPrinterName(currentPrinterName());
    printer.setDocName(engine.caption(request).trimmed());
    PainterTarget target(&printer, &printer);
    return engine.printReport(target, request, progress);
}

// Runs the whole job in the calling thread and returns when it is done and its outcome has been
// shown. The printer is settled first, then the progress window opened, the report made, and
// cursor and printer put back before a message appears.
void printReportWithProgress(const QString& requestText, QWidget* parent)
{
    ReportRequest request = ReportRequest::parse(requestText);
    WorkstationConfig& config = Session::instance().config;
    // With choice 0 this call reads the printer names afresh into the session's configuration, so
    // it must come before the choice is changed to 2. Both choices mean the standard printer, so
    // the change does not alter the target.
    const bool pdf = reportPrinterName(request, config) == PdfPrinterName;
    if (request.printerChoice == 0)
        request.printerChoice = 2; // read once: the file is not read again for the label below
    // A PDF job selects no printer, so it has nothing to remember and skips the restoring below as
    // well.
    const QString remembered = pdf ? QString() : selectReportPrinter(request, config);
    // Without any installed printer the configured name, so the message points at the setting to check.
    const QString configured = reportPrinterName(request, config);
    const QString current = currentPrinterName();
    const QString printer = pdf ? tx(TextPdfFiles)
                                : (current.isEmpty() && printerNameSet(configured) ? configured : current);
    ReportPrintEngine engine(sessionReportSources());

    PrintProgressDialog progressWindow(parent);
    progressWindow.setWindowTitle(engine.caption(request));
    progressWindow.setPrinterName(printer);
    // Shown without exec, because the job has to run on from here; processEvents lets the window
    // repaint and take the cancel click.
    progressWindow.show();
    showStatus(parent, tx(TextPrinting));
    QApplication::setOverrideCursor(Qt::WaitCursor);

    PrintProgress progress;
    progress.onPage = [&](int page) { progressWindow.setPage(page); };
    progress.processEvents = [] { QCoreApplication::processEvents(); };
    // The engine gets a pointer into the dialog, and onPage a reference to it, so progressWindow
    // must live until the job has returned.
    progress.cancel = progressWindow.cancelFlag();
    // The time is taken once, so the path in the final message is that of the file written.
    const QString file = reportPdfFile(config.programFolder, request.type, QDateTime::currentDateTime());
    const PrintResult result =
        pdf ? printToPdfFolder(engine, request, file, progress) : printOnPrinter(engine, request, progress);

    // Override cursors are stacked: this takes off the one set before the job.
    QApplication::restoreOverrideCursor();
    progressWindow.hide();
    if (!pdf)
        restoreJobPrinter(remembered, config);
    // The "printing" text has no timeout and must be cleared here; a successful job on a printer
    // leaves the status bar empty.
    showStatus(parent, QString());
    if (result.ok() && pdf)
        showStatus(parent, tx(TextPdfSaved) + u' ' + QDir::toNativeSeparators(file), PdfStatusMs);
    else if (result.status == PrintStatus::Cancelled)
        showStatus(parent, tx(TextPrintCancelled), StatusMs);
    else if (result.status == PrintStatus::TargetFailed || result.status == PrintStatus::DatabaseError)
        showNotice(failureText(engine.caption(request).trimmed(), printer, result.errorText),
                   MsgIcon::Warning);
}

void openReportPreview(const QString& requestText, QWidget* parent)
{
    const ReportRequest request = ReportRequest::parse(requestText);
    WorkstationConfig& config = Session::instance().config;
    const QString remembered = selectReportPrinter(request, config);
    ReportPrintEngine engine(sessionReportSources());
    PreviewWindow window(parent);
    window.setWindowTitle(engine.caption(request));
    if (parent)
        window.setGeometry(parent->window()->geometry());
    // The timer fires inside exec below, when the window is already open, so the operator sees it
    // before the pages are made. window and engine are captured by reference, which holds because
    // both live until exec returns; with window as context the call is dropped if the window is
    // gone.
    QTimer::singleShot(200, &window, [&window, &engine, request, parent] {
        showStatus(parent, tx(TextPrinting));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        window.setDocument(
            engine.preview(request, printerPortraitTwips(currentPrinterName()), window.devicePixelRatioF()));
        QApplication::restoreOverrideCursor();
        showStatus(parent, QString());
    });
    window.exec();
    // The selection has to last until here, since the delayed call reads the current printer for
    // the page size.
    restoreJobPrinter(remembered, config);
}

} // namespace

QString reportPrinterName(const ReportRequest& request, WorkstationConfig& config)
{
    if (request.printerChoice == 0) {
        // The file is read into a copy so that just the two printer names reach config and its
        // other values stay as they are in the running program.
        WorkstationConfig fresh = config;
        fresh.read();
        config.printerStandard = fresh.printerStandard;
        config.printerVordruck = fresh.printerVordruck;
    }
    // Choices other than 1 fall to the standard printer; for slips, requestPrinterName falls to
    // the form printer instead.
    return request.printerChoice == 1 ? config.printerVordruck : config.printerStandard;
}

// Characters other than letters and digits become underscores, so a type cannot add a folder to
// the path: "A/B 1" gives "A_B_1". The time goes down to the second, which keeps later runs of the
// same type apart.
QString reportPdfFile(const QString& programFolder, const QString& type, const QDateTime& when)
{
    QString safe = type;
    for (QChar& c : safe)
        if (!c.isLetterOrNumber())
            c = u'_';
    const QString name = safe + u'-' + when.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".pdf");
    return QDir(programFolder).filePath(QStringLiteral("PDF/") + name);
}

void runReportRequest(const QString& request, bool preview, QWidget* parent)
{
    if (preview)
        openReportPreview(request, parent);
    else
        printReportWithProgress(request, parent);
}

} // namespace pondra
