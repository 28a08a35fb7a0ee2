#include "SpreadsheetOpen.h"

#include "Messages.h"
#include "Texts.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace pondra {

bool openSpreadsheet(const QString& file, QWidget* /*parent*/)
{
    // The desktop's opener asks for a program itself when none is associated.
    if (!file.isEmpty() && QFileInfo(file).isFile() && QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
        return true;
    showNotice(tx(5500), MsgIcon::Warning);
    return false;
}

} // namespace pondra
