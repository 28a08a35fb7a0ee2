#pragma once

#include <QString>
#include <functional>

namespace pondra {

// Hand-over from the weighing window to the document print engine: the
// request "WS;<nr>;1;<pass>" (preview "WS;<nr>;1"). The engine's windows live
// in printing_ui, which this library does not link: the program installs the
// handler at start. Returns false when none is installed; otherwise returns
// after the print or preview window has closed.
using PrintEngineHandler = std::function<bool(const QString& request, bool preview)>;
void setPrintEngineHandler(PrintEngineHandler handler);
bool openPrintEngine(const QString& request, bool preview);

} // namespace pondra
