#pragma once

#include "FieldDrawing.h"
#include "PrintForm.h"

#include <QDate>
#include <QHash>
#include <QPen>
#include <QStringList>
#include <QVariantList>
#include <functional>

namespace pondra {

class PageTarget;

// What the document engine prepares for the sections of one document.
struct SlipValues
{
    QVariantList record;        // the weighing record, by column position
    QString address;            // address block, lines joined by CR LF
    QString line1;              // weighing line of the first weighing
    QString line2;
    QString documentNumber;     // value of the record's first column
    QString copyName;
    QHash<int, QString> standardTexts;
    quint32 settings = 0;       // man.einstellungen
    int pass = 0;               // 0 complete, 1 first weighing, 2 second weighing
    int page = 1;
    int formNumber = 1;
    qint32 footLine = 0;        // top of section 4
    QString programFolder;      // the logo is read from its folder "logo"
    QHash<int, QByteArray> cameraPictures; // camera n -> the JPEG of its newest picture of the weighing
    QDate today = QDate::currentDate();

    bool has(quint32 bit) const { return (settings & bit) == bit; }
};

// Splits a value into the lines a multi-line field prints: one per line of
// the value, lines longer than fLength wrapped after a blank, ".", ",", ";",
// ":" or "-"; a line without such a character in its first fLength
// characters loses its rest. fLength 0 wraps nothing.
QStringList wrapMultiLine(const QString& value, int fLength, bool stripLeadingBlanks);

// Prints the fields of one section onto a page target. Keeps the print
// position between sections as the document engine needs it. One renderer
// serves one document; every field's failure is isolated.
class SectionRenderer
{
public:
    SectionRenderer(PageTarget& target, const FormHeader& header, const SlipValues& values);

    // Called after each font is set; returns false to cancel the job.
    void setYield(std::function<bool()> yield) { m_yield = std::move(yield); }

    // Renders the fields (already ordered by Sort) of section s.
    void renderSection(int section, const QList<FormField>& fields);

    // The print position, in twips.
    double y() const { return m_y; }
    void setY(double y) { m_y = y; }
    double x() const { return m_x; }

    // Lets pending work run; false when the job was cancelled.
    bool yieldNow();
    bool cancelled() const { return m_cancelled; }
    // Failures of single fields ("section/Sort: what"), kept for the caller's log.
    const QStringList& fieldErrors() const { return m_errors; }

    SlipValues& values() { return m_values; }
    // Whether the field prints with the decision of the field before it (for
    // BukFlag values without a rule).
    bool decidePrint(int section, const FormField& field, bool previous) const;

private:
    void renderField(const FormField& field);
    bool setFieldFont(const FormField& field);
    void printText(double x, const QString& text);
    void printRightAligned(const FormField& field, double x, const QString& text);
    void printLines(double x, const QStringList& lines, double pitch, bool centred);
    void renderKData(const FormField& field, double x);
    void renderAddress(const FormField& field, double x);
    void renderStdText(const FormField& field, double x);
    void renderLine(const FormField& field, double x);
    void renderBox(const FormField& field, double x, bool filled);
    void renderPicture(const FormField& field, double x);
    void renderCameraPicture(const FormField& field, double x);
    void setPen(const FormField& field);
    void fieldError(const FormField& field, const QString& what);

    PageTarget& m_target;
    const FormHeader& m_header;
    SlipValues m_values;
    std::function<bool()> m_yield;

    int m_section = 0;
    double m_left = 0;
    double m_fieldTop = 0;
    double m_lineTop = 0;
    double m_startY = 0;
    double m_x = 0;
    double m_y = 0;
    double m_fieldPos = 0;
    bool m_keepY = false;  // a multi-line address leaves the position below its block
    bool m_cancelled = false;
    QPen m_pen;
    QStringList m_errors;
    InstalledFaces m_families;
};

} // namespace pondra
