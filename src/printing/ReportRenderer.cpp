/*
 * Draws the sections of a report form on a page target and loads the form's header from the
 * database. For each section it works out where texts and lines start, then goes through the
 * fields: graphic words are drawn at once, text words get their font and print a value from the
 * shared report values. The current y is the state that links the calls: a section starts from it
 * or from its fixed top, and leaves it at its last printed field. The pen is shared as well, so a
 * line can reuse the one set before it. Field problems are collected and do not stop the report.
 */
#include "ReportRenderer.h"

#include "FieldDrawing.h"

#include "Database.h"
#include "PageTarget.h"
#include "Recordset.h"
#include "SectionRenderer.h"
#include "TextRules.h"
#include "Texts.h"
#include "ValueFormat.h"

#include <QDir>
#include <QFontDatabase>
#include <QImageReader>
#include <algorithm>
#include <cmath>

namespace pondra {

namespace {

constexpr int TextOriginal = 1356;
// Both the Nr of the form that is loaded and the number the LAYOUT field prints.
constexpr int ReportFormNumber = 1;
// Must stay equal to the section number the report job uses for its group footer.
constexpr int GroupFooter = 7;

// Takes numbers and text with a decimal comma: "12,5" gives 12.5. "1.234,5" becomes "1.234.5" and
// fails. Null fails without touching out.
bool toDouble(const QVariant& value, double* out)
{
    if (value.isNull())
        return false;
    bool ok = false;
    *out = value.toDouble(&ok);
    if (!ok)
        *out = value.toString().trimmed().replace(u',', u'.').toDouble(&ok);
    return ok;
}

// Empty, Null or a number equal to 0: columns of these types stay empty.
bool blankOrZero(const QVariant& value)
{
    if (value.isNull() || value.toString().trimmed().isEmpty())
        return true;
    // Text that is no number does not count as blank, so callers still have to deal with it.
    double d = 0;
    return toDouble(value, &d) && d == 0;
}

QString firstLine(const QString& text)
{
    // A plain scan: a pattern compiled for every field of every row took a third of the journal.
    const auto end =
        std::find_if(text.cbegin(), text.cend(), [](QChar c) { return c == u'\r' || c == u'\n'; });
    return end == text.cend() ? text : text.left(end - text.cbegin());
}

} // namespace

// Three outcomes: an error when the query fails, no error with found false when the form does not
// exist, and found true with out filled. Callers must test both.
db::Error loadReportHeader(db::Database& system, const QString& typ, ReportHeader* out, bool* found)
{
    *found = false;
    db::Error err;
    auto rs = system.openRecordset(QStringLiteral("select * from [reports] where Typ = ? and Nr = ?"),
                                   {typ, ReportFormNumber}, db::RecordsetType::Snapshot, &err);
    if (!rs)
        return err;
    if (rs->eof())
        return {};
    out->form = headerFromRecord(*rs);
    // The first SectionCount sections come with the form header; the further ones are read here
    // from columns named after the section number, such as s7print or s7top.
    for (int s = 0; s < ReportHeader::Sections; ++s) {
        if (s < SectionCount) {
            out->sections[s] = out->form.sections[s];
            continue;
        }
        const QString p = QStringLiteral("s%1").arg(s);
        // A column the table lacks reads as 0, so an older table simply has that section switched
        // off.
        auto number = [&rs](const QString& name) {
            const int ord = rs->fieldOrdinal(name);
            return ord >= 0 ? rs->value(ord).toLongLong() : 0;
        };
        SectionGeometry& g = out->sections[s];
        g.print = number(p + QStringLiteral("print")) != 0;
        g.printCont = number(p + QStringLiteral("printc")) != 0;
        g.top = qint32(number(p + QStringLiteral("top")));
        g.left = qint32(number(p + QStringLiteral("left")));
        g.space = qint32(number(p + QStringLiteral("space")));
    }
    *found = true;
    return {};
}

// With groupFooterFollows the group footer flows after the rows; otherwise it stands at its fixed
// top.
ReportRenderer::ReportRenderer(PageTarget& target, const ReportHeader& header, bool groupFooterFollows)
    : m_target(target)
    , m_header(header)
    , m_groupFooterFollows(groupFooterFollows)
    , m_pen(QPen(Qt::black, TwipsPerPixel, Qt::SolidLine))
{
}

// A cancel is final: once the callback has returned false it is not asked again. Without a
// callback the answer stays true.
bool ReportRenderer::yieldNow()
{
    if (m_yield && !m_cancelled && !m_yield())
        m_cancelled = true;
    return !m_cancelled;
}

// The texts of a section start at m_fieldTop, its lines and boxes at m_lineTop, and the two can
// differ. A field with y 200 in section 5 with top 12000 prints at 12200, wherever the rows ended.
void ReportRenderer::renderSection(int section, const QList<FormField>& fields)
{
    m_section = section;
    m_startY = m_y;
    const SectionGeometry& g = m_header.section(section);
    m_left = g.left;
    switch (section) {
    case 0:
    case 1:
    case 5: m_fieldTop = m_lineTop = g.top; break;
    // Texts flow from the current y. Lines do too, unless y is still 0 because nothing above has
    // moved it; then they use the section's top.
    case 2:
        m_fieldTop = m_startY;
        m_lineTop = m_startY != 0 ? m_startY : g.top;
        break;
    // Row texts flow with y, but LINE fields stay at a fixed place on the page. A line that has to
    // move with the row is a LINEX field.
    case 3:
        m_fieldTop = m_startY;
        m_lineTop = g.top;
        break;
    case GroupFooter: m_fieldTop = m_lineTop = m_groupFooterFollows ? m_startY : g.top; break;
    default: m_fieldTop = m_lineTop = m_startY; break;
    }
    // Overrides the cases above: with this form setting everything flows from the current y.
    if (m_header.form.posPrinter)
        m_fieldTop = m_lineTop = m_startY;

    // Starting from m_y keeps the position when no field prints. Fields ahead of the first one
    // with BukFlag 0 are skipped.
    m_fieldPos = m_y;
    bool print = false;
    for (const FormField& f : fields) {
        if (m_cancelled)
            return;
        // A field without BukFlag 0 follows the decision of the field before it.
        print = f.bukFlag == 0 ? true : print;
        if (print)
            renderField(f);
        // Takes back the font lift and any extra text lines. Starting at 3000 with fields at y 0
        // and 240, a flowing section ends at 3240, and the next moveDown counts from there.
        m_y = m_fieldPos;
    }
}

void ReportRenderer::fieldError(const FormField& f, const QString& what)
{
    m_errors.append(QStringLiteral("%1/%2 %3: %4").arg(m_section).arg(f.sort).arg(f.fName, what));
}

// Size 0 keeps the font and y of the field. The font must be set before the lift, since the line
// height is that of the new font. False means cancelled, and the caller must not draw.
bool ReportRenderer::setFieldFont(const FormField& f)
{
    if (f.fontSize == 0)
        return true;
    applyFieldFont(m_target, f, m_families);
    m_y -= m_target.lineHeight();
    return yieldNow();
}

// Only CR LF starts a new line; a single CR or LF is dropped. Lines after the first begin at x 0,
// not at the field's x. Empty lines keep their height, so "A\r\n\r\nB" puts B two lines below A.
void ReportRenderer::printText(double x, const QString& text)
{
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            m_y += m_target.lineHeight();
        QString line = lines.at(i);
        line.remove(u'\r').remove(u'\n');
        if (!line.isEmpty())
            m_target.drawText(QPointF(i == 0 ? x : 0, m_y), line);
    }
}

// The field is as wide as fLength zeros. With digits 100 wide, fLength 8 and the text "12", x
// moves right by 800 - 200 = 600. The tail takes part in the width but is not printed. Length 0
// prints at x.
void ReportRenderer::printRightAligned(const FormField& f, double x, const QString& text, const QString& tail)
{
    if (f.fLength != 0)
        x += m_target.textWidth(QString(f.fLength, u'0')) - m_target.textWidth(text + tail);
    printText(x, text);
}

// The pitch is given by the form, not by the font. Empty lines keep their slot, and m_y stays
// unchanged.
void ReportRenderer::printLines(double x, const QStringList& lines, double pitch)
{
    const double y0 = m_y;
    for (int k = 0; k < lines.size(); ++k)
        if (!lines.at(k).isEmpty())
            m_target.drawText(QPointF(x, y0 + k * pitch), lines.at(k));
}

// False means the word is no graphic one and the caller goes on with text. For lines the font size
// is the pen width: with 0, LINE draws with the pen of the line before, while LINEX draws nothing.
bool ReportRenderer::renderGraphic(const QString& word, const FormField& f, double x)
{
    if (word == QStringLiteral("LINE"))
        renderLine(f, x, f.y + m_lineTop, f.fontSize == 0);
    else if (word == QStringLiteral("LINEX")) {
        if (f.fontSize != 0)
            renderLine(f, x, m_fieldPos, false);
    } else if (word == QStringLiteral("BOX"))
        renderBox(f, x, false);
    else if (word == QStringLiteral("BOXF"))
        renderBox(f, x, true);
    else if (word == QStringLiteral("PICT"))
        renderPicture(f, x);
    else
        return false;
    return true;
}

// Splitting the name is done once per field, not once per row, and kept under the field's address.
const ReportRenderer::FieldName& ReportRenderer::fieldName(const FormField& f)
{
    FieldName& n = m_fieldNames[&f];
    // A list of fields made anew may reuse an address: the name decides.
    if (n.word.isEmpty() || n.fName != f.fName) {
        // renderField drops a word that is not in this list before it reaches its branches, so a
        // new text word must be added in both places.
        static const QStringList textSources = {
            QStringLiteral("PDATA"),    QStringLiteral("TEXT"),     QStringLiteral("REPORTNAME"), QStringLiteral("SORTE"),
            QStringLiteral("SORTENNAME"), QStringLiteral("TEXTM"),  QStringLiteral("TOTNETTO"),   QStringLiteral("TOTMENGE"),
            QStringLiteral("GWE"),      QStringLiteral("GWA"),      QStringLiteral("TOT1"),       QStringLiteral("TOTSUM"),
            QStringLiteral("COPYNAME"), QStringLiteral("TEXT1"),    QStringLiteral("TEXTS"),      QStringLiteral("SEITE"),
            QStringLiteral("LAYOUT"),   QStringLiteral("PDATUM"),
        };
        n.fName = f.fName;
        n.word = f.sourceWord();
        n.argument = f.argument();
        n.printsText = textSources.contains(n.word);
    }
    return n;
}

void ReportRenderer::renderField(const FormField& f)
{
    const double x = m_left + f.x;
    // Set before the word is looked at, so even a field that prints nothing moves the end of the
    // section.
    m_fieldPos = f.y + m_fieldTop;
    m_y = m_fieldPos;
    const FieldName& name = fieldName(f);
    const QString& word = name.word;
    m_argument = name.argument;
    // Graphics come before the font is set, so they use the unlifted y and leave the font alone.
    if (renderGraphic(word, f, x))
        return;
    if (!name.printsText)
        return; // STDTEXT, KDATA, the weighing sources and unknown words print nothing here
    if (!setFieldFont(f))
        return;
    const ReportValues& v = m_values;
    if (word == QStringLiteral("PDATA")) {
        renderData(f, x);
    } else if (word == QStringLiteral("TEXT")) {
        // "12;34" prints text 12, " / " and text 34; a missing second number leaves out the slash.
        const int a = leadingInt32(NthField(f.text, u';', 1));
        const int b = leadingInt32(NthField(f.text, u';', 2));
        printText(x, (a > 0 ? tx(a) : QString()) + (b != 0 ? QStringLiteral(" / ") + tx(b) : QString()));
    } else if (word == QStringLiteral("REPORTNAME")) {
        printText(x, v.caption);
    } else if (word == QStringLiteral("SORTE")) {
        printText(x, plainValueText(v.groupValue));
    } else if (word == QStringLiteral("SORTENNAME")) {
        printText(x, v.groupName);
    } else if (word == QStringLiteral("TEXTM")) {
        // The field's fx is the key of the rate. An unknown key gives 0, and then the whole text
        // is left out, not only the rate.
        const double rate = v.vatRates.value(f.fx);
        if (rate != 0)
            printText(x, QString(f.text).replace(QStringLiteral("%M%"), formatValue(rate, QStringLiteral("#0.00"))));
    } else if (word == QStringLiteral("TOTNETTO")) {
        // The sign stands at the left edge x, while the sum is aligned to the right end of the
        // field.
        if (f.ftyp == RenderType::Plain)
            m_target.drawText(QPointF(x, m_y), QStringLiteral("€ "));
        renderSum(f, x, v.netSum);
    } else if (word == QStringLiteral("TOTMENGE")) {
        renderSum(f, x, v.quantitySum);
    } else if (word == QStringLiteral("GWE")) {
        renderSum(f, x, double(v.weightIn));
    } else if (word == QStringLiteral("GWA")) {
        renderSum(f, x, double(v.weightOut));
    } else if (word == QStringLiteral("TOT1")) {
        printText(x, formatValue(double(v.invoiceSum), f.fformat));
    } else if (word == QStringLiteral("TOTSUM")) {
        // The column sums of the document journal: TOTSUM;6 to TOTSUM;10.
        const int k = m_argument - 6;
        if (k < 0 || k > 4)
            fieldError(f, QStringLiteral("no column sum %1").arg(m_argument));
        else
            renderSum(f, x, v.columnSums[k]);
    } else if (word == QStringLiteral("COPYNAME")) {
        printText(x, tx(TextOriginal));
    } else if (word == QStringLiteral("TEXT1")) {
        // A positive number is the number of a program text; anything else prints as it stands.
        bool isNumber = false;
        const int n = f.text.trimmed().toInt(&isNumber);
        printText(x, isNumber && n > 0 ? tx(n) : f.text);
    } else if (word == QStringLiteral("TEXTS")) {
        printText(x, f.text);
    } else if (word == QStringLiteral("SEITE")) {
        // The label here is a text number, whereas LAYOUT takes its label literally.
        const QString label = f.text.trimmed().isEmpty() ? QString() : tx(leadingInt32(f.text)) + u' ';
        printText(x, label + formatValue(v.page, f.fformat));
    } else if (word == QStringLiteral("LAYOUT")) {
        const QString label = f.text.isEmpty() ? QString() : f.text + u' ';
        printText(x, label + formatValue(ReportFormNumber, f.fformat));
    } else if (word == QStringLiteral("PDATUM")) {
        printText(x, shortDateText(v.today));
    }
}

void ReportRenderer::renderSum(const FormField& f, double x, double sum)
{
    printRightAligned(f, x, formatValue(sum, f.fformat));
}

void ReportRenderer::renderData(const FormField& f, double x)
{
    const int n = m_argument;
    // The argument counts columns from 0. A form that asks for a column the query does not deliver
    // leaves an entry in the error list, and the report goes on.
    if (n < 0 || n >= m_values.row.size()) {
        fieldError(f, QStringLiteral("no column %1 in the data row").arg(n));
        return;
    }
    const QVariant value = m_values.row.at(n);
    switch (f.ftyp) {
    case 1:
        printText(x, plainValueText(value));
        break;
    case 2: {
        // Cut to fLength characters, not to a measured width; length 0 prints the whole first
        // line.
        const QString line = firstLine(plainValueText(value));
        printText(x, f.fLength > 0 ? line.left(f.fLength) : line);
        break;
    }
    case 0:
    case 11:
    case 70:
        // Empty and zero values leave the column blank. Type 70 sets a minus and a percent sign
        // around the number, and both count for the alignment.
        if (!blankOrZero(value)) {
            const QString t = formatValue(value, f.fformat);
            printRightAligned(f, x, f.ftyp == 70 ? u'-' + t + u'%' : t);
        }
        break;
    case 18: {
        double d = 0;
        // Text that cannot be read as a number prints nothing.
        if (blankOrZero(value) || !toDouble(value, &d))
            break;
        // Whole numbers stand where their units would stand before ",000".
        if (d == std::floor(d) && std::fabs(d) < 1e15)
            printRightAligned(f, x, QString::number(qint64(d)), QStringLiteral(",000"));
        else
            printRightAligned(f, x, formatValue(value, f.fformat));
        break;
    }
    case 6: {
        // Existing breaks are removed first, so the wrap width alone decides the lines.
        const QString text = plainValueText(value).remove(u'\r').remove(u'\n');
        const int width = m_values.rowTyp3 ? f.fx : f.fLength;
        printLines(x, wrapMultiLine(text, width, true), leadingNumber(f.fformat));
        break;
    }
    default: break;
    }
}

// Style and width stay in m_pen for later lines that keep the pen; the colour is set on a copy and
// holds for this line only. The end fx is a position on the page, without the section's left
// offset.
void ReportRenderer::renderLine(const FormField& f, double x, double y, bool keepPen)
{
    if (!keepPen) {
        m_pen.setStyle(penStyle(f.fLength));
        m_pen.setWidthF(f.fontSize * TwipsPerPixel);
    }
    QPen pen = m_pen;
    const QColor c = paletteColor(f.color);
    pen.setColor(c.isValid() ? c : Qt::black);
    m_target.drawLine(QPointF(x, y), QPointF(f.fx, y), pen);
}

void ReportRenderer::renderBox(const FormField& f, double x, bool filled)
{
    // Receives both the line top and the section's starting y, and reports problems through the
    // callback into the same error list.
    drawFieldBox(m_target, f, m_pen, x, m_lineTop, m_startY, filled,
                 [this, &f](const QString& what) { fieldError(f, what); });
}

void ReportRenderer::renderPicture(const FormField& f, double x)
{
    const QString name = m_values.logoName;
    // No logo name is a normal state and gives no error.
    if (name.isEmpty())
        return;
    const QString path = QDir(m_values.programFolder).filePath(QStringLiteral("logo/") + name);
    QImageReader reader(path);
    const QImage image = reader.read();
    if (!image.isNull()) {
        m_target.drawImage(QPointF(x, m_y), image);
        return;
    }
    // An unreadable logo leaves a visible mark: a frame of fx by fy with the path between question
    // marks, besides the entry in the error list.
    fieldError(f, QStringLiteral("logo %1: %2").arg(path, reader.errorString()));
    m_target.drawRect(QRectF(x, m_y, f.fx, f.fy), QPen(Qt::black, TwipsPerPixel, Qt::SolidLine));
    m_target.drawText(QPointF(x, m_y), u'?' + QDir::toNativeSeparators(path) + u'?');
}

} // namespace pondra
