#pragma once

namespace pondra {

class MainWindow;
class WeighingWindow;

// Opens the weighing window as a child of the main window, started with the
// session's settings. Its exit button ends the program (it has asked 1029).
// nullptr when the configuration is incomplete or the system database is closed.
WeighingWindow* openWeighingWindow(MainWindow& main);

} // namespace pondra
