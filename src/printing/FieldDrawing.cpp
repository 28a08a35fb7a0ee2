/*
 * Turns the stored settings of a form field into fonts, pens and boxes on a page target. The same
 * members serve different ends: fontSize is a point size for text but a line width in pixels for a
 * box, where fLength selects the pen style and fformat holds the fill colour.
 */
#include "FieldDrawing.h"

#include "PageTarget.h"
#include "PrintForm.h"
#include "TextRules.h"

#include <QFontDatabase>
#include <QStringList>

namespace pondra {

Qt::PenStyle penStyle(int gdiStyle)
{
    switch (gdiStyle) {
    case 1: return Qt::DashLine;
    case 2: return Qt::DotLine;
    case 3: return Qt::DashDotLine;
    case 4: return Qt::DashDotDotLine;
    case 5: return Qt::NoPen;
    default: return Qt::SolidLine;
    }
}

InstalledFaces::InstalledFaces()
    : m_families(QFontDatabase::families())
{
}

bool InstalledFaces::contains(const QString& face) const
{
    // A face that was not found is remembered too, so a missing font does not cost a list search
    // for each field.
    auto it = m_known.constFind(face);
    if (it == m_known.constEnd())
        it = m_known.insert(face, m_families.contains(face, Qt::CaseInsensitive));
    return *it;
}

void applyFieldFont(PageTarget& target, const FormField& f, const InstalledFaces& installed)
{
    static const QString FallbackFace = QStringLiteral("Courier New");
    PrintFont font = target.font();
    font.face = f.fontName.trimmed();
    if (font.face.isEmpty() || !installed.contains(font.face))
        font.face = FallbackFace;
    if (f.fontSize != 99)
        font.pointSize = f.fontSize;
    font.bold = f.bold;
    font.italic = f.italic;
    target.setFont(font);
    // An invalid palette colour leaves the target's text colour as it was, while a box falls back
    // to black.
    const QColor c = paletteColor(f.color);
    if (c.isValid())
        target.setTextColor(c);
}

void drawFieldBox(PageTarget& target, const FormField& f, const QPen& base, double x, double outlineTop,
                  double fillTop, bool filled, const std::function<void(const QString&)>& error)
{
    QPen pen = base;
    pen.setStyle(penStyle(f.fLength));
    // Width 0 keeps the width of the base pen for an outlined box; a filled box then gets no
    // outline.
    if (f.fontSize != 0)
        pen.setWidthF(f.fontSize * TwipsPerPixel);
    const QColor c = paletteColor(f.color);
    pen.setColor(c.isValid() ? c : Qt::black);
    if (!filled) {
        target.drawRect(QRectF(x, f.y + outlineTop, f.fx, f.fy), pen);
        return;
    }
    // Fill colour "r,g,b"; fx and Fy are width and height as for an outline box.
    const QRectF rect(x, f.y + fillTop, f.fx, f.fy);
    const QStringList rgb = f.fformat.split(u',');
    // Each part is limited to 0-255, so "300,0,0" fills with 255,0,0.
    if (rgb.size() == 3)
        target.fillRect(rect, QColor(qBound(0, leadingInt32(rgb[0]), 255), qBound(0, leadingInt32(rgb[1]), 255),
                                     qBound(0, leadingInt32(rgb[2]), 255)));
    else
        error(QStringLiteral("fill colour \"%1\" is not r,g,b").arg(f.fformat));
    if (f.fontSize != 0)
        target.drawRect(rect, pen);
}

} // namespace pondra
