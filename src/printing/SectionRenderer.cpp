/*
 * Prints the fields of one form section for a weighing slip onto a page target. renderSection
 * works out where the section starts, asks decidePrint about each field in turn and hands the
 * printable ones to renderField, which places the field and branches on its source. Lines, boxes
 * and pictures are drawn straight away; text sources first set their font, because widths and line
 * heights are measured with it. The print position and the pen live in members and carry over from
 * field to field and from section to section, so the order of calls matters. A field that fails
 * leaves an entry in the error list and the section goes on.
 */
#include "SectionRenderer.h"

#include "FieldDrawing.h"

#include "DatabaseFiles.h"
#include "PageTarget.h"
#include "SoftwareIdentity.h"
#include "TextRules.h"
#include "Texts.h"
#include "ValueFormat.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QImageReader>
#include <QMutex>

namespace pondra {

namespace {


bool isBreakChar(QChar c)
{
    return c == u' ' || c == u'.' || c == u',' || c == u';' || c == u':' || c == u'-';
}

QString withoutLeadingBlanks(const QString& s)
{
    int i = 0;
    while (i < s.size() && s.at(i) == u' ')
        ++i;
    return s.mid(i);
}

// The added CR LF ends the last line, so the piece after the final LF is empty and can be dropped:
// "a CR LF b" gives "a" and "b". An empty value still gives one empty line, and a value that
// already ends in CR LF gives an empty line at its end.
QStringList splitLines(const QString& value)
{
    QStringList lines = (value + QStringLiteral("\r\n")).split(u'\n');
    lines.removeLast();
    for (QString& l : lines)
        l.remove(u'\r');
    return lines;
}

// The logo, decoded once per version of its file: every slip prints it, and
// reading it again took about a tenth of a slip. A file that changes (size or
// time) is read again; a file that fails is not kept.
QImage readLogo(const QString& path, QString* error)
{
    struct Cached
    {
        QDateTime modified;
        qint64 size = -1;
        QImage image;
    };
    static QMutex mutex;
    static QHash<QString, Cached> cache;
    const QFileInfo info(path);
    // Held until the function returns, decoding included, so two threads never read the logo at
    // the same time or change the cache under each other.
    QMutexLocker lock(&mutex);
    const auto it = cache.constFind(path);
    // The exists() test keeps a deleted file from being served out of the cache; the read below
    // then fails and drops its entry.
    if (it != cache.constEnd() && info.exists() && it->modified == info.lastModified() &&
        it->size == info.size())
        return it->image;
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) {
        cache.remove(path);
        *error = reader.errorString();
        return {};
    }
    cache.insert(path, {info.lastModified(), info.size(), image});
    return image;
}

// A whole number in the text ("2207"), 0 otherwise.
int textNumber(const QString& text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

} // namespace

// With fLength 10, "Sand, gravel and" has no break character at index 9 and searches back to the
// blank at index 5. That gives "Sand, " and then "gravel and", which fits with exactly 10
// characters. The break character stays at the end of its piece.
QStringList wrapMultiLine(const QString& value, int fLength, bool stripLeadingBlanks)
{
    QStringList out;
    for (QString line : splitLines(value)) {
        if (stripLeadingBlanks)
            line = withoutLeadingBlanks(line);
        // Each round that goes on takes at least one character off the line, so the loop ends even
        // for fLength 1.
        forever {
            if (fLength <= 0 || line.size() <= fLength) {
                out.append(line);
                break;
            }
            int i = fLength - 1;
            while (i >= 0 && !isBreakChar(line.at(i)))
                --i;
            if (i < 0)
                break; // no place to break: the rest of this line is not printed
            QString piece = line.left(i + 1);
            line = line.mid(i + 1);
            if (stripLeadingBlanks) {
                piece = withoutLeadingBlanks(piece);
                if (piece.isEmpty())
                    break;
                // Blanks after the break would indent the next printed line. If only blanks were
                // left, the line is now empty and the loop ends without adding a blank line.
                line = withoutLeadingBlanks(line);
            }
            out.append(piece);
            if (line.isEmpty())
                break;
        }
    }
    return out;
}

// The target and the header are kept by reference and must outlive the renderer; the values are
// copied into it. The pen starts black, solid and one pixel wide, for lines that come before any
// field sets a width.
SectionRenderer::SectionRenderer(PageTarget& target, const FormHeader& header, const SlipValues& values)
    : m_target(target)
    , m_header(header)
    , m_values(values)
    , m_pen(QPen(Qt::black, TwipsPerPixel, Qt::SolidLine))
{
}

// Cancelling is final: once the callback has returned false it is not asked again. Without a
// callback the job simply continues.
bool SectionRenderer::yieldNow()
{
    if (m_yield && !m_cancelled && !m_yield())
        m_cancelled = true;
    return !m_cancelled;
}

// The BukFlag gives the first answer and every later test can only turn it off. The result, with
// those later tests included, is what the next field receives as previous: if a BukFlag 10 field
// is hidden by HideHaulier, a following field with BukFlag 3 is hidden too.
bool SectionRenderer::decidePrint(int section, const FormField& f, bool previous) const
{
    bool print;
    switch (f.bukFlag) {
    case 0: print = true; break;
    case 10: print = !m_values.has(CompanyBit::HideHaulier); break;
    case 11: print = !m_values.has(CompanyBit::HideClient); break;
    case 12: print = !m_values.has(CompanyBit::HideSite); break;
    default: print = previous; break; // no rule of its own
    }
    if (f.noPrint)
        print = false;
    if (section == 0) {
        if (f.sort == 1 && m_values.has(CompanyBit::SlipNoSort1))
            print = false;
        if (f.sort == 2 && m_values.has(CompanyBit::SlipNoSort2))
            print = false;
        if ((f.sort == 10 || f.sort == 11) && m_values.has(CompanyBit::SlipNoSort10And11))
            print = false;
    }
    if (section == 4 && (f.sort == 1 || f.sort == 2) && m_values.has(CompanyBit::SlipSection4NoSort1And2))
        print = false;
    if (!fieldInPass(f.abdruck, m_values.pass))
        print = false;
    return print;
}

void SectionRenderer::renderSection(int section, const QList<FormField>& fields)
{
    m_section = section;
    m_startY = m_y;
    const SectionGeometry& g = m_header.section(section);
    m_left = g.left;
    // Text starts at m_fieldTop, lines and boxes use m_lineTop. They differ in section 3, where
    // text follows the print position while lines stay at the fixed section top, and in section 2
    // when it starts at position 0.
    switch (section) {
    case 0:
    case 1: m_fieldTop = m_lineTop = g.top; break;
    case 2:
        m_fieldTop = m_startY;
        m_lineTop = m_startY != 0 ? m_startY : g.top;
        break;
    case 3:
        m_fieldTop = m_startY;
        m_lineTop = g.top;
        break;
    case 4: m_fieldTop = m_lineTop = m_values.footLine; break;
    default: m_fieldTop = m_lineTop = m_startY; break;
    }
    // With posPrinter set, every section follows the print position, including those that
    // otherwise have a fixed top.
    if (m_header.posPrinter)
        m_fieldTop = m_lineTop = m_startY;

    // Until a field prints, resetting m_y to m_fieldPos below must change nothing, so a section
    // that prints no field leaves the position where it was.
    m_fieldPos = m_y;
    bool previous = false;
    for (const FormField& f : fields) {
        if (m_cancelled)
            return;
        previous = decidePrint(section, f, previous);
        m_keepY = false;
        if (previous)
            renderField(f);
        // Setting a font moves m_y up and multi-line output moves it down; this puts it back to
        // the field's own y, so y() after the section is that of the last printed field. m_keepY
        // is cleared for each field, so an address block keeps its lower position only when it is
        // the last field in the list.
        if (!m_keepY)
            m_y = m_fieldPos;
    }
}

void SectionRenderer::fieldError(const FormField& f, const QString& what)
{
    m_errors.append(QStringLiteral("%1/%2 %3: %4").arg(m_section).arg(f.sort).arg(f.fName, what));
}

// After the font is set the position moves up by that font's line height: a field at y 1000 with a
// line height of 240 is drawn from 760. With font size 0 there is neither a shift nor a yield.
bool SectionRenderer::setFieldFont(const FormField& f)
{
    if (f.fontSize == 0)
        return true; // the field before it decides font, colour and position
    applyFieldFont(m_target, f, m_families);
    m_y -= m_target.lineHeight();
    return yieldNow();
}

void SectionRenderer::printText(double x, const QString& text)
{
    // A text with line breaks prints its further lines at the page's left edge.
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // m_y grows only between lines, so it ends on the last line and not below it. Only the pair CR
    // LF breaks a line; a single CR or LF is removed from the text.
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            m_y += m_target.lineHeight();
        QString line = lines.at(i);
        line.remove(u'\r').remove(u'\n');
        m_x = i == 0 ? x : 0;
        if (!line.isEmpty())
            m_target.drawText(QPointF(m_x, m_y), line);
    }
}

// The field is as wide as fLength zeros in the current font. If 8 zeros measure 800 and the text
// 300, it starts 500 to the right of x. A text wider than the field begins left of x, and fLength
// 0 prints from x without aligning.
void SectionRenderer::printRightAligned(const FormField& f, double x, const QString& text)
{
    if (f.fLength != 0)
        x += m_target.textWidth(QString(f.fLength, u'0')) - m_target.textWidth(text);
    printText(x, text);
}

// Empty lines draw nothing but take up their pitch. Three lines from y 1000 with pitch 240 stand
// at 1000, 1240 and 1480, and m_y ends at 1720, one pitch below the last line, unlike in
// printText.
void SectionRenderer::printLines(double x, const QStringList& lines, double pitch, bool centred)
{
    const double y0 = m_y;
    int k = 0;
    for (const QString& line : lines) {
        m_y = y0 + k * pitch;
        m_x = centred ? x - m_target.textWidth(line) / 2 : x;
        if (!line.isEmpty())
            m_target.drawText(QPointF(m_x, m_y), line);
        ++k;
    }
    m_y = y0 + k * pitch;
}

void SectionRenderer::renderField(const FormField& f)
{
    const double x = m_left + f.x;
    m_fieldPos = f.y + m_fieldTop;
    m_y = m_fieldPos;
    m_x = x;
    const FieldSource source = f.source();
    // These sources return before setFieldFont, so they leave the current font alone and are not
    // moved up by a line height.
    switch (source) {
    case FieldSource::Line: renderLine(f, x); return;
    case FieldSource::Box: renderBox(f, x, false); return;
    case FieldSource::BoxF: renderBox(f, x, true); return;
    case FieldSource::Pict: renderPicture(f, x); return;
    case FieldSource::CameraPicture: renderCameraPicture(f, x); return;
    // Nothing is printed, but m_fieldPos is already set, so such a field still moves the print
    // position.
    case FieldSource::None:
    case FieldSource::InvoiceOnly: return;
    default: break;
    }
    if (!setFieldFont(f))
        return;
    switch (source) {
    case FieldSource::KData: renderKData(f, x); break;
    case FieldSource::Wiegung1: printText(x, m_values.line1); break;
    case FieldSource::Wiegung2: printText(x, m_values.line2); break;
    case FieldSource::Adresse: renderAddress(f, x); break;
    case FieldSource::StdText: renderStdText(f, x); break;
    case FieldSource::Text: printText(x, textFieldLabel(f.feldname)); break;
    case FieldSource::Text1: {
        // A positive whole number selects a text through tx, so "2207" prints tx(2207); other
        // content, "0" included, prints as it stands.
        const int n = textNumber(f.text);
        printText(x, n > 0 ? tx(n) : f.text);
        break;
    }
    case FieldSource::Texts: printText(x, f.text); break;
    case FieldSource::CopyName: printText(x, m_values.copyName); break;
    case FieldSource::Seite: {
        const QString label = f.text.trimmed().isEmpty() ? QString() : tx(leadingInt32(f.text)) + u' ';
        printText(x, label + formatValue(m_values.page, f.fformat));
        break;
    }
    case FieldSource::Layout: {
        const QString label = f.text.isEmpty() ? QString() : f.text + u' ';
        printText(x, label + formatValue(m_values.formNumber, f.fformat));
        break;
    }
    case FieldSource::PDatum: printText(x, shortDateText(m_values.today)); break;
    case FieldSource::BelegNr: printText(x, m_values.documentNumber); break;
    case FieldSource::SoftwareIdentity: printText(x, softwareIdentityLine()); break;
    default: break;
    }
}

void SectionRenderer::renderKData(const FormField& f, double x)
{
    const int n = f.argument();
    // The column comes from the form, so it may not exist in this record; the field is then
    // reported and left out.
    if (n < 0 || n >= m_values.record.size()) {
        fieldError(f, QStringLiteral("no column %1 in the weighing record").arg(n));
        return;
    }
    const QVariant value = m_values.record.at(n);
    if (f.ftyp == RenderType::Plain) {
        printText(x, plainValueText(value));
    } else if (f.ftyp == RenderType::Formatted) {
        printText(x, formatValue(value, f.fformat));
    } else if (f.ftyp == RenderType::FirstLine) {
        const QString t = plainValueText(value);
        const int cr = t.indexOf(u'\r');
        printText(x, cr < 0 ? t : t.left(cr));
    } else if (RenderType::rightAligned(f.ftyp)) {
        printRightAligned(f, x, formatValue(value, f.fformat));
    } else if (f.ftyp == RenderType::MultiLine) {
        // For multi-line fields fformat holds the distance between lines, not a number or date
        // picture.
        printLines(x, wrapMultiLine(plainValueText(value), f.fLength, true), leadingNumber(f.fformat), false);
    }
}

void SectionRenderer::renderAddress(const FormField& f, double x)
{
    if (f.ftyp == RenderType::Plain) {
        printText(x, m_values.address);
    } else if (f.ftyp == RenderType::MultiLine) {
        // Leading blanks are kept here, unlike in the other multi-line fields, so indented address
        // lines stay indented.
        printLines(x, wrapMultiLine(m_values.address, f.fLength, false), leadingNumber(f.fformat), false);
        m_keepY = true;
    }
}

void SectionRenderer::renderStdText(const FormField& f, double x)
{
    const QString text = m_values.standardTexts.value(f.argument());
    if (f.ftyp == RenderType::Plain)
        printText(x, text);
    else if (f.ftyp == RenderType::Formatted)
        printLines(x, splitLines(text), leadingNumber(f.fformat), true);
    else if (f.ftyp == RenderType::MultiLine)
        printLines(x, wrapMultiLine(text, f.fLength, true), leadingNumber(f.fformat), false);
}

// Line fields reuse the text columns: fLength selects the pen style and fontSize is the width in
// pixels.
void SectionRenderer::setPen(const FormField& f)
{
    m_pen.setStyle(penStyle(f.fLength));
    m_pen.setWidthF(f.fontSize * TwipsPerPixel);
}

void SectionRenderer::renderLine(const FormField& f, double x)
{
    // Size 0 keeps the style and width of the last pen set, even if that was in an earlier
    // section.
    if (f.fontSize != 0)
        setPen(f);
    // The colour goes into a copy, so it does not carry over to later fields as style and width
    // do.
    QPen pen = m_pen;
    const QColor c = paletteColor(f.color);
    pen.setColor(c.isValid() ? c : Qt::black);
    const double y = f.y + m_lineTop;
    // fx is the x position where the line ends, not its length, and the section's left edge is not
    // added to it.
    m_target.drawLine(QPointF(x, y), QPointF(f.fx, y), pen);
}

void SectionRenderer::renderBox(const FormField& f, double x, bool filled)
{
    drawFieldBox(m_target, f, m_pen, x, m_lineTop, m_startY, filled,
                 [this, &f](const QString& what) { fieldError(f, what); });
}

// A weighing without a picture of that camera prints nothing there. The
// picture keeps its proportions inside fx by Fy, at the field's position,
// in its full resolution.
void SectionRenderer::renderCameraPicture(const FormField& f, double x)
{
    const QByteArray jpeg = m_values.cameraPictures.value(f.argument());
    if (jpeg.isEmpty())
        return;
    QImage image;
    if (!image.loadFromData(jpeg, "JPEG") || image.isNull()) {
        fieldError(f, QStringLiteral("camera picture %1 cannot be read").arg(f.argument()));
        return;
    }
    if (f.fx <= 0 || f.fy <= 0) {
        m_target.drawImage(QPointF(x, m_y), image);
        return;
    }
    // The smaller ratio makes the whole picture fit: 1600 by 1200 pixels in a frame of 4800 by
    // 2400 twips gives min(3, 2) = 2 twips per pixel, so 3200 by 2400 twips. With 1440 twips to
    // the inch of 0.0254 m that is 28346 dots per metre. Only the resolution is changed, no pixel
    // is resampled.
    const double scale = qMin(f.fx / double(image.width()), f.fy / double(image.height())); // twips per pixel
    const double dotsPerMeter = 1440.0 / 0.0254 / scale;
    image.setDotsPerMeterX(qRound(dotsPerMeter));
    image.setDotsPerMeterY(qRound(dotsPerMeter));
    m_target.drawImage(QPointF(x, m_y), image);
}

void SectionRenderer::renderPicture(const FormField& f, double x)
{
    const QString name = NthField(m_values.standardTexts.value(4), u'\n', 1).remove(u'\r').trimmed();
    if (name.isEmpty())
        return;
    const QString path = QDir(m_values.programFolder).filePath(QStringLiteral("logo/") + name);
    QString error;
    const QImage image = readLogo(path, &error);
    if (!image.isNull()) {
        m_target.drawImage(QPointF(x, m_y), image);
        return;
    }
    // A logo that cannot be read shows on the paper as well as in the error list: a frame of fx by
    // fy with the path between question marks. The text uses whatever font is current, and the
    // frame has its own pen so that m_pen stays as it was.
    fieldError(f, QStringLiteral("logo %1: %2").arg(path, error));
    m_target.drawRect(QRectF(x, m_y, f.fx, f.fy), QPen(Qt::black, TwipsPerPixel, Qt::SolidLine));
    m_target.drawText(QPointF(x, m_y), u'?' + QDir::toNativeSeparators(path) + u'?');
}

} // namespace pondra
