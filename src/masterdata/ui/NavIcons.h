#pragma once

#include <QIcon>
#include <QString>

namespace pondra {

// Whether the catalogue's image key (`data.Icon`) has an icon of its own;
// unknown keys show the icon of "tabelle".
bool isKnownNavIcon(const QString& key);
// The icon of an image key: from the desktop's icon theme, else a standard
// icon of the style, so a node always has one.
QIcon navIcon(const QString& key);

} // namespace pondra
