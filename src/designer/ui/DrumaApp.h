#pragma once

class QApplication;

namespace pondra {

// The form designer program: the product name on the command line names the
// workstation configuration to use ("druma Pondra"); one running copy per
// workstation. --exit-when-shown ends once the catalogue is filled (exit code
// 1 when an error was shown), --script FILE runs scripted checks on its
// windows. Returns the exit code.
int runDruma(QApplication& app);

} // namespace pondra
