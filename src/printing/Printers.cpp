/*
 * Holds one current printer name for the whole process and switches it for the length of a print
 * job. selectJobPrinter returns the name that was current before, and the caller hands it to
 * restoreJobPrinter afterwards.
 */
#include "Printers.h"

#include "Texts.h"
#include "WorkstationConfig.h"

#include <QPrinterInfo>

namespace pondra {

namespace {

struct CurrentPrinter
{
    bool chosen = false;
    QString name;
};

CurrentPrinter& current()
{
    static CurrentPrinter printer;
    return printer;
}

} // namespace

QStringList installedPrinters()
{
    return QPrinterInfo::availablePrinterNames();
}

// The system default is looked up on the first call only and then kept, even when it is empty
// because no printer is installed.
QString currentPrinterName()
{
    CurrentPrinter& c = current();
    if (!c.chosen) {
        c.name = QPrinterInfo::defaultPrinterName();
        if (c.name.isEmpty()) {
            const QStringList all = installedPrinters();
            c.name = all.isEmpty() ? QString() : all.first();
        }
        c.chosen = true;
    }
    return c.name;
}

// An empty or uninstalled name leaves the current printer unchanged.
bool selectPrinterByName(const QString& name)
{
    if (name.isEmpty() || !installedPrinters().contains(name))
        return false;
    current().name = name;
    current().chosen = true;
    return true;
}

bool printerNameSet(const QString& name)
{
    return !name.isEmpty() && name != QStringLiteral("?");
}

QString printerFailureLine(const QString& printerLabel)
{
    constexpr int TextPrinter = 5411, TextNoneChosen = 5751, MenuPrinters = 1076, TextPdfFiles = 4762;
    if (printerLabel.isEmpty())
        return tx(TextNoneChosen).arg(tx(MenuPrinters), tx(TextPdfFiles));
    return tx(TextPrinter) + u' ' + printerLabel;
}

QString selectJobPrinter(int choice, WorkstationConfig& config)
{
    const QString remembered = currentPrinterName();
    // Reads into a copy so that only the two printer names in config are refreshed and its other
    // values stay.
    if (choice == 0) {
        WorkstationConfig fresh = config;
        fresh.read();
        config.printerStandard = fresh.printerStandard;
        config.printerVordruck = fresh.printerVordruck;
    }
    // Only choice 2 takes printerStandard; 0 and every other value take printerVordruck.
    const QString wanted = choice == 2 ? config.printerStandard : config.printerVordruck;
    if (printerNameSet(wanted))
        selectPrinterByName(wanted);
    return remembered;
}

void restoreJobPrinter(const QString& remembered, const WorkstationConfig& config)
{
    if (printerNameSet(config.printerVordruck))
        selectPrinterByName(remembered);
}

} // namespace pondra
