/*
 * Keeps one print handler for the whole program and passes requests to it, answering false while
 * none is set.
 */
#include "WeighingPrint.h"

namespace pondra {

namespace {
PrintEngineHandler& handler()
{
    static PrintEngineHandler h;
    return h;
}
} // namespace

void setPrintEngineHandler(PrintEngineHandler h)
{
    handler() = std::move(h);
}

bool openPrintEngine(const QString& request, bool preview)
{
    return handler() ? handler()(request, preview) : false;
}

} // namespace pondra
