#pragma once

namespace pondra {

class MainWindow;

// Registers the main window's backup entries ("Datensicherung Programm",
// "Datenbanken sichern") and "Datenbank komprimieren"; called before the main
// window is built.
void installMaintenanceMenus();

// "Datenbank komprimieren": a dated backup, the working windows closed, the
// master-data and documents files compacted, the navigator opened again.
// A file that could not be compacted is named with the reason.
void compactDatabases(MainWindow& main);

} // namespace pondra
