#include "WeighingStation.h"

#include "DatabaseFiles.h"
#include "MainWindow.h"
#include "Session.h"
#include "WeighingWindow.h"

namespace pondra {

WeighingWindow* openWeighingWindow(MainWindow& main)
{
    DatabaseFiles& files = DatabaseFiles::instance();
    if (!Session::instance().configurationComplete() || !files.isOpen(DbRole::System))
        return nullptr;
    auto* window = new WeighingWindow(WeighingWindow::sessionContext(files), files);
    main.addChild(window);
    QObject::connect(window, &WeighingWindow::exitRequested, &main, [&main] { main.endQuietly(); });
    window->start();
    return window;
}

} // namespace pondra
