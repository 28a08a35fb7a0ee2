/*
 * Maps image keys to icons through one fixed table, which both public functions search by way of
 * findSpec. Each row pairs a theme icon name with a style icon to fall back on, and themedIcon
 * gets both.
 */
#include "NavIcons.h"

#include "ToolIcons.h"

#include <QStyle>

namespace pondra {

namespace {

// The pointers refer to string literals, so a row needs no cleanup and the table can be constexpr.
struct IconSpec
{
    const char* key;
    const char* themeName; // freedesktop icon naming
    QStyle::StandardPixmap fallback;
};

// Image keys of the catalogue rows.
constexpr IconSpec Icons[] = {
    {"tabelle", "x-office-spreadsheet", QStyle::SP_FileIcon},
    {"kunden", "x-office-address-book", QStyle::SP_DirHomeIcon},
    {"fahrzeuge", "go-next", QStyle::SP_ArrowRight},
    {"sorten", "package-x-generic", QStyle::SP_DriveFDIcon},
    {"baustellen", "go-home", QStyle::SP_DirHomeIcon},
    {"kontakte", "contact-new", QStyle::SP_FileDialogContentsView},
    {"telefon", "phone", QStyle::SP_DriveNetIcon},
    {"karten", "media-flash", QStyle::SP_DriveCDIcon},
    {"wiegungen", "document-open", QStyle::SP_FileDialogDetailedView},
    {"hofliste", "document-properties", QStyle::SP_FileDialogListView},
    {"selbstwiegungen", "go-down", QStyle::SP_ArrowDown},
    {"register", "x-office-spreadsheet", QStyle::SP_FileDialogDetailedView},
    {"abfall", "user-trash", QStyle::SP_TrashIcon},
    {"laender", "applications-internet", QStyle::SP_DriveNetIcon},
    {"mwst", "accessories-calculator", QStyle::SP_FileDialogInfoView},
    {"texte", "accessories-text-editor", QStyle::SP_FileIcon},
    {"kopien", "edit-copy", QStyle::SP_FileLinkIcon},
    {"gruppen", "folder", QStyle::SP_DirIcon},
    {"wertelisten", "format-justify-fill", QStyle::SP_FileDialogListView},
    {"berichte", "x-office-document", QStyle::SP_FileDialogContentsView},
    {"firma", "applications-office", QStyle::SP_ComputerIcon},
    {"benutzer", "system-users", QStyle::SP_DirHomeIcon},
    {"einstellungen", "preferences-system", QStyle::SP_FileDialogDetailedView},
};

// Compares without regard to case or outer blanks, so " Kunden " finds "kunden". The keys in the
// table therefore have to be lower case, or they would never match. An unknown or empty key gives
// nullptr, which callers must test.
const IconSpec* findSpec(const QString& key)
{
    const QString k = key.trimmed().toLower();
    for (const IconSpec& spec : Icons) {
        if (k == QLatin1String(spec.key))
            return &spec;
    }
    return nullptr;
}

} // namespace

bool isKnownNavIcon(const QString& key)
{
    return findSpec(key) != nullptr;
}

QIcon navIcon(const QString& key)
{
    const IconSpec* spec = findSpec(key);
    // The row for "tabelle" has to stay first in the table, since unknown keys take whatever
    // stands at index 0. isKnownNavIcon is the way to tell such a key from a real "tabelle".
    if (!spec)
        spec = &Icons[0];
    return themedIcon(spec->themeName, spec->fallback);
}

} // namespace pondra
