#pragma once

#include <QHash>
#include <QPen>
#include <QString>
#include <QStringList>

#include <functional>

namespace pondra {

struct FormField;
class PageTarget;

// Drawing of the graphic fields that slips and reports share.

// The pen style of a field's FLength (the classic GDI numbering).
Qt::PenStyle penStyle(int gdiStyle);

// The font families installed when it was made; each name is looked up in
// them once (without regard to case).
class InstalledFaces
{
public:
    InstalledFaces();
    bool contains(const QString& face) const;

private:
    QStringList m_families;
    mutable QHash<QString, bool> m_known;
};

// The field's font (its face when installed, else the fallback face; size 99
// keeps the current size) and palette colour set on target.
void applyFieldFont(PageTarget& target, const FormField& f, const InstalledFaces& installed);

// A box: outlined at outlineTop + field y, or filled with the field's
// "r,g,b" at fillTop + field y (outlined too when it has a width); a colour
// that is not r,g,b is reported through error and nothing is filled.
void drawFieldBox(PageTarget& target, const FormField& f, const QPen& base, double x, double outlineTop,
                  double fillTop, bool filled, const std::function<void(const QString&)>& error);

} // namespace pondra
