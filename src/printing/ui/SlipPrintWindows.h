#pragma once

#include "DocumentPrint.h"

#include <QString>

class QWidget;

namespace pondra {

class MainWindow;
struct WorkstationConfig;

// The printer a slip request goes to: the form or the standard printer by
// the request's choice, read again from the workstation file for choice 0.
QString requestPrinterName(const PrintRequest& request, WorkstationConfig& config);
// PDF output of a slip job: programFolder/PDF/WS-<number>.pdf (document 1);
// WS-<number>-<n>.pdf names a further document n. A slip job writes one file,
// the document without its paper copies.
QString slipPdfFile(const QString& programFolder, qint32 number, int document);

// Prints a slip request ("WS;8000001;1;0") with the application-modal
// progress window: on the printer of its choice or, when that role is set to
// PDF files, into the PDF folder of the installation. A failure is shown to
// the user with the printer and the reason; a PDF slip's path goes to the
// main window's status bar.
PrintResult printSlipWithProgress(const QString& request, QWidget* parent);
// The preview window of a request ("WS;8000001;1"), modal; the pages are
// made 200 ms after it is shown. Returns when the user leaves it.
void openSlipPreview(const QString& request, QWidget* parent);
// Both in one call, for the weighing window's print seam: preview or print;
// true unless the print job failed, was cancelled or printed nothing.
bool runSlipRequest(const QString& request, bool preview, QWidget* parent);

// The menu entry "Standarddrucker festlegen" opens the printer dialog, modal,
// on the session's workstation settings.
void connectPrinterChoice(MainWindow& main);

} // namespace pondra
