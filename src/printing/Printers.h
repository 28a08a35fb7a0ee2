#pragma once

#include <QString>
#include <QStringList>

namespace pondra {

struct WorkstationConfig;

// The installed printers (CUPS queues) and the printer the program prints on.
QStringList installedPrinters();
// The device name of the program's printer; the system's default printer
// until one is selected; empty when no printer is installed.
QString currentPrinterName();
// Makes the installed printer of that name the program's printer. A name no
// installed printer has leaves the current printer and returns false.
bool selectPrinterByName(const QString& name);
// A configured printer name: not empty and not "?".
bool printerNameSet(const QString& name);
// The printer line of a failure message: the printer as the operator knows
// it, or, when empty, that none is chosen and which menu entry chooses one.
QString printerFailureLine(const QString& printerLabel);

// Printer choice of a print request: 1 the form printer, 2 the standard
// printer, 0 the form printer read again from the workstation file (config is
// updated). Returns the printer that was current before, for restorePrinter.
QString selectJobPrinter(int choice, WorkstationConfig& config);
// After the job: selects the remembered printer again when a form printer is
// configured.
void restoreJobPrinter(const QString& remembered, const WorkstationConfig& config);

} // namespace pondra
