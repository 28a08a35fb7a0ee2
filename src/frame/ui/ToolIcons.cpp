/*
 * Turns toolbar image keys into icons through a fixed table, where each key has a theme name and a
 * style picture that themedIcon() uses when the theme lacks the name.
 */
#include "ToolIcons.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>

namespace pondra {

namespace {

// Both names are string literals, so the table needs no memory management and can be constexpr.
struct IconName
{
    const char* key;
    const char* themeName;
    QStyle::StandardPixmap fallback;
};

constexpr IconName Icons[] = {
    {"exit", "application-exit", QStyle::SP_DialogCloseButton},
    {"daten", "x-office-address-book", QStyle::SP_FileDialogDetailedView},
    {"neu", "document-new", QStyle::SP_FileIcon},
    {"save", "document-save", QStyle::SP_DialogSaveButton},
    {"save1", "document-save", QStyle::SP_DialogApplyButton},
    {"print", "document-print", QStyle::SP_DialogOkButton},
    {"preview", "document-print-preview", QStyle::SP_FileDialogContentsView},
    {"uvorschau", "document-print-preview", QStyle::SP_FileDialogInfoView},
    {"hofliste", "view-list-details", QStyle::SP_FileDialogListView},
    {"help", "help-contents", QStyle::SP_DialogHelpButton},
    {"trans", "view-refresh", QStyle::SP_BrowserReload},
    {"waage", "go-previous", QStyle::SP_ArrowBack},
};

} // namespace

QIcon toolIcon(const QString& key)
{
    for (const IconName& icon : Icons) {
        // The comparison is exact and case-sensitive: "waage" gives "go-previous" or else
        // SP_ArrowBack, while "Waage" falls through to the null icon.
        if (key != QLatin1String(icon.key))
            continue;
        return themedIcon(icon.themeName, icon.fallback);
    }
    return {};
}

QIcon themedIcon(const char* themeName, int standardPixmap)
{
    const QIcon fallback = QApplication::style()->standardIcon(QStyle::StandardPixmap(standardPixmap));
    return QIcon::fromTheme(QLatin1String(themeName), fallback);
}

} // namespace pondra
