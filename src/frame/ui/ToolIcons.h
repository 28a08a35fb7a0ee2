#pragma once

class QIcon;
class QString;

namespace pondra {

// The icon of a toolbar image key ("exit", "neu", "save", "save1", "print",
// "preview", "hofliste", "help", "trans", "daten", "waage", "uvorschau"): the
// desktop's icon theme where it has one (freedesktop names), else the
// style's own picture, so a button always shows an icon. A null icon for an
// unknown key.
QIcon toolIcon(const QString& key);

// A freedesktop theme icon, else the style's standard picture (a
// QStyle::StandardPixmap), so an icon always shows without a theme.
QIcon themedIcon(const char* themeName, int standardPixmap);

} // namespace pondra
