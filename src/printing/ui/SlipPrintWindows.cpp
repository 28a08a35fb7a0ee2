/*
 * Prints the slip named by a request text, shows its preview, and opens the printer dialog from
 * the main menu. For printing, the request's role is resolved to a printer name first; that name
 * decides between writing a PDF file here and handing the request to printSlip, and it also
 * supplies the label for the progress window and the failure notice. Printing and preview both
 * block the caller until they are finished, while events still run, and both report to the status
 * bar of the parent's main window.
 */
#include "SlipPrintWindows.h"

#include "MainWindow.h"
#include "PreviewWindow.h"
#include "PrintProgressDialog.h"
#include "PrinterDialog.h"
#include "Printers.h"
#include "Messages.h"
#include "Session.h"
#include "Texts.h"
#include "WorkstationConfig.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QPdfWriter>
#include <QStatusBar>
#include <QTimer>

namespace pondra {

namespace {

constexpr int TextSlip = 1079;
constexpr int TextPrintCancelled = 1478;
constexpr int TextPdfFiles = 4762; // "PDF-Datei"
constexpr int TextPrintFailed = 5410, TextReason = 5412;
constexpr int TextNoPdfFolder = 5415;
constexpr int TextPdfSaved = 5416;
constexpr int StdTextOriginal = 9; // the document's copy name
constexpr int StatusMs = 5000;
constexpr int PdfStatusMs = 10000; // long enough to read the path

// The leading blank is for the window title; the PDF title is trimmed. Number 42 gives a blank,
// text 1079, a blank and "42".
QString caption(const PrintRequest& request)
{
    return QStringLiteral(" ") + tx(TextSlip) + QStringLiteral(" ") + QString::number(request.number);
}

// Without a given timeout the message goes after five seconds; an empty text clears the bar at
// once.
void showStatus(QWidget* parent, const QString& text, int timeoutMs = StatusMs)
{
    if (auto* main = qobject_cast<QMainWindow*>(parent ? parent->window() : nullptr))
        main->statusBar()->showMessage(text, timeoutMs);
}

// The printer the job ends up on: the role's printer when it is installed,
// otherwise the one that is current (an unknown name leaves it selected).
// Empty when no printer is installed.
QString jobPrinterName(const PrintRequest& request, WorkstationConfig& config)
{
    const QString wanted = requestPrinterName(request, config);
    // The PDF choice is tested first because it is no installed printer and would fail the lookup.
    if (wanted == PdfPrinterName || (printerNameSet(wanted) && installedPrinters().contains(wanted)))
        return wanted;
    return currentPrinterName();
}

// The printer as the operator knows it; without any installed printer the
// configured name, so the message points at the setting to check.
QString printerLabel(const QString& jobPrinter, const PrintRequest& request, WorkstationConfig& config)
{
    if (jobPrinter == PdfPrinterName)
        return tx(TextPdfFiles);
    // Empty means there is no current printer either. The label is then the configured name, or
    // stays empty when none is set.
    if (jobPrinter.isEmpty()) {
        const QString configured = requestPrinterName(request, config);
        return printerNameSet(configured) ? configured : QString();
    }
    return jobPrinter;
}

QString failureText(const QString& printer, const QString& reason)
{
    return tx(TextPrintFailed) + u'\n' + printerFailureLine(printer) + u'\n' + tx(TextReason) + u' ' + reason;
}

// The slip as one PDF file. The company's copies (man.KopienLIE) are extra
// sheets for a paper printer; a file is printed again as often as needed, so
// writing them too would leave several files for one slip.
PrintResult printToPdf(const PrintRequest& request, const PrintProgress& progress)
{
    const PrintSources sources = sessionPrintSources();
    // Creates the folder on first use; an existing one counts as success.
    if (!QDir().mkpath(QDir(sources.programFolder).filePath(QStringLiteral("PDF")))) {
        PrintResult failed;
        failed.status = PrintStatus::TargetFailed;
        failed.errorText = tx(TextNoPdfFolder);
        return failed;
    }
    // Document 1 gives the name without a suffix. printSlipWithProgress builds this path again for
    // its message, so both calls must keep the same arguments. Printing the same number again
    // writes to the same file.
    const QString file = slipPdfFile(sources.programFolder, request.number, 1);
    PrintResult result;
    {
        QPdfWriter writer(file);
        // One device unit is one twip at this resolution, as 1440 twips make an inch.
        writer.setResolution(1440);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setCreator(QStringLiteral("Pondra"));
        writer.setTitle(caption(request).trimmed());
        PainterTarget target(&writer);
        DocumentPrintEngine engine(sources);
        result =
            engine.printDocument(target, request, engine.standardTexts().value(StdTextOriginal), progress);
    } // the writer closes the file
    // A cancelled slip must not lie among the finished ones.
    if (result.status == PrintStatus::Cancelled)
        QFile::remove(file);
    return result;
}

} // namespace

QString requestPrinterName(const PrintRequest& request, WorkstationConfig& config)
{
    if (request.printerChoice == 0) {
        // Reading into a copy keeps the other values of the running configuration; both printer
        // names are taken over, so later requests with choice 1 or 2 see them too.
        WorkstationConfig fresh = config;
        fresh.read();
        config.printerStandard = fresh.printerStandard;
        config.printerVordruck = fresh.printerVordruck;
    }
    // Choices 0 and 1 both give the form printer, unlike in reportPrinterName, where 0 gives the
    // standard printer.
    return request.printerChoice == 2 ? config.printerStandard : config.printerVordruck;
}

// Number 42 gives PDF/WS-42.pdf for document 1 and PDF/WS-42-2.pdf for document 2.
QString slipPdfFile(const QString& programFolder, qint32 number, int document)
{
    QString name = QStringLiteral("WS-%1").arg(number);
    if (document > 1)
        name += QStringLiteral("-%1").arg(document);
    return QDir(programFolder).filePath(QStringLiteral("PDF/") + name + QStringLiteral(".pdf"));
}

// Returns the job's result after the operator has been told of it, so a caller need not show a
// saved, cancelled or failed job again.
PrintResult printSlipWithProgress(const QString& requestText, QWidget* parent)
{
    const PrintRequest request = PrintRequest::parse(requestText);
    WorkstationConfig& config = Session::instance().config;
    // Settled before the job starts, so the choice between PDF and printer stays fixed even if the
    // configuration changes while events are let through.
    const QString printer = jobPrinterName(request, config);
    const bool pdf = printer == PdfPrinterName;

    PrintProgressDialog progressWindow(parent);
    progressWindow.setWindowTitle(caption(request));
    progressWindow.setPrinterName(printerLabel(printer, request, config));
    // show returns at once and the job runs on in this thread; the window stays alive through
    // processEvents.
    progressWindow.show();
    QApplication::setOverrideCursor(Qt::WaitCursor);

    PrintProgress progress;
    progress.onPage = [&](int page) { progressWindow.setPage(page); };
    progress.processEvents = [] { QCoreApplication::processEvents(); };
    // Points into progressWindow, which must therefore outlive the job.
    progress.cancel = progressWindow.cancelFlag();
    // printSlip gets the request text and not the name found above; on this path that name serves
    // the label and the messages.
    const PrintResult result = pdf ? printToPdf(request, progress) : printSlip(requestText, progress);

    QApplication::restoreOverrideCursor();
    // Hidden before a notice can open, so the application-modal progress window is not in its way.
    progressWindow.hide();
    if (result.ok() && pdf) {
        const QString file = slipPdfFile(config.programFolder, request.number, 1);
        showStatus(parent, tx(TextPdfSaved) + u' ' + QDir::toNativeSeparators(file), PdfStatusMs);
    } else if (result.status == PrintStatus::Cancelled) {
        showStatus(parent, tx(TextPrintCancelled));
    } else if (result.status == PrintStatus::TargetFailed || result.status == PrintStatus::DatabaseError) {
        showNotice(failureText(printerLabel(printer, request, config), result.errorText), MsgIcon::Warning);
    }
    return result;
}

void openSlipPreview(const QString& requestText, QWidget* parent)
{
    const PrintRequest request = PrintRequest::parse(requestText);
    PreviewWindow window(parent);
    window.setWindowTitle(caption(request));
    if (parent)
        window.setGeometry(parent->window()->geometry());
    // The 200 ms let the window appear before the pages are made, which holds up this thread. The
    // call runs inside exec below, while window still exists; as the timer's context, window also
    // cancels the call when it is destroyed first.
    QTimer::singleShot(200, &window, [&window, requestText, parent] {
        showStatus(parent, tx(1357));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        window.setDocument(previewSlip(requestText, window.devicePixelRatioF()));
        QApplication::restoreOverrideCursor();
        showStatus(parent, QString());
    });
    window.exec();
}

// A preview counts as done whatever it showed; a print returns false when it was cancelled or
// failed.
bool runSlipRequest(const QString& request, bool preview, QWidget* parent)
{
    if (preview) {
        openSlipPreview(request, parent);
        return true;
    }
    return printSlipWithProgress(request, parent).ok();
}

void connectPrinterChoice(MainWindow& main)
{
    constexpr int MenuPrinters = 1076;
    // Without this menu entry nothing is connected and the dialog cannot be opened from here.
    QAction* entry = main.menuEntry(MenuPrinters);
    if (!entry)
        return;
    // main is the context of the connection, so the captured reference is not used after the
    // window is gone.
    QObject::connect(entry, &QAction::triggered, &main, [&main] {
        // The dialog edits the session's own configuration, so saved names hold for the next job
        // without reading the file again.
        PrinterDialog dialog(&Session::instance().config, &main);
        main.setTopForm(1);
        dialog.exec();
        // exec blocks until the dialog closes, so the value set before it is taken back whether
        // the operator saved or not.
        main.setTopForm(0);
    });
}

} // namespace pondra
