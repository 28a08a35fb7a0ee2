#include "SpreadsheetOpen.h"

#include "Messages.h"
#include "Texts.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace pondra {

bool openSpreadsheet(const QString& file, QWidget* /*parent*/)
{
    constexpr int TextNoOpener = 5755, TextMissing = 5756;
    const QString shown = QDir::toNativeSeparators(file);
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        showNotice(tx(TextMissing).arg(shown), MsgIcon::Warning);
        return false;
    }
    // The desktop's opener (xdg-open) asks for a program itself when none is
    // associated; without one the operator must know which file to open.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
        return true;
    showNotice(tx(TextNoOpener).arg(shown), MsgIcon::Warning);
    return false;
}

} // namespace pondra
