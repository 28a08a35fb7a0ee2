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

// A report form header (`reports` row): the sections of a print form plus
// the group footer (7) and section 8.
struct ReportHeader
{
    static constexpr int Sections = 9;

    FormHeader form;
    SectionGeometry sections[Sections];

    bool landscape() const { return form.landscape(); }
    const SectionGeometry& section(int s) const { return sections[qBound(0, s, Sections - 1)]; }
};

// The `reports` row of a form type with number 1; a missing row is not an
// error (*found false).
db::Error loadReportHeader(db::Database& system, const QString& typ, ReportHeader* out, bool* found);

// What the report engine hands to each section: the current data row, the
// current group and the running sums.
struct ReportValues
{
    QVariantList row;          // the data row, by column position
    bool rowTyp3 = false;      // the row's column Typ is 3: multi-line values wrap at fx
    QString caption;           // the window caption, printed by REPORTNAME
    QVariant groupValue;       // customer or material number of the current group
    QString groupName;
    float netSum = 0;
    float quantitySum = 0;
    float invoiceSum = 0;
    float columnSums[5] = {};  // REKKUN columns 6 to 10
    qint64 weightIn = 0;       // gewichte of the current group
    qint64 weightOut = 0;      // gewichta of the current group
    QHash<int, double> vatRates;
    QString logoName;          // first line of standard text 4
    QString programFolder;
    QDate today = QDate::currentDate();
    int page = 1;
};

// Renders the fields of one report section onto a page target. Fields of
// sections 2, 3, 4, 7 and 8 follow the print position, 0, 1 and 5 sit at
// their section tops; only BukFlag 0 decides that a field prints.
class ReportRenderer
{
public:
    // groupFooterFollows: section 7 follows the print position (reports
    // with groups) instead of sitting at s7top.
    ReportRenderer(PageTarget& target, const ReportHeader& header, bool groupFooterFollows);

    // Called after each font is set; returns false to cancel the job.
    void setYield(std::function<bool()> yield) { m_yield = std::move(yield); }

    void renderSection(int section, const QList<FormField>& fields);

    double y() const { return m_y; }
    void setY(double y) { m_y = y; }
    ReportValues& values() { return m_values; }

    bool yieldNow();
    bool cancelled() const { return m_cancelled; }
    const QStringList& fieldErrors() const { return m_errors; }

private:
    void renderField(const FormField& field);
    bool renderGraphic(const QString& word, const FormField& field, double x);
    bool setFieldFont(const FormField& field);
    void printText(double x, const QString& text);
    void printRightAligned(const FormField& field, double x, const QString& text, const QString& tail = {});
    void printLines(double x, const QStringList& lines, double pitch);
    void renderData(const FormField& field, double x);
    void renderSum(const FormField& field, double x, double sum);
    void renderLine(const FormField& field, double x, double y, bool keepPen);
    void renderBox(const FormField& field, double x, bool filled);
    void renderPicture(const FormField& field, double x);
    void fieldError(const FormField& field, const QString& what);

    // What a field's name says, read once per field of the report and not
    // again for every row.
    struct FieldName
    {
        QString fName;
        QString word;
        int argument = 0;
        bool printsText = false;
    };
    const FieldName& fieldName(const FormField& field);

    PageTarget& m_target;
    const ReportHeader& m_header;
    bool m_groupFooterFollows;
    ReportValues m_values;
    std::function<bool()> m_yield;

    int m_section = 0;
    double m_left = 0;
    double m_fieldTop = 0;
    double m_lineTop = 0;
    double m_startY = 0;
    double m_y = 0;
    double m_fieldPos = 0;
    bool m_cancelled = false;
    QPen m_pen;
    QStringList m_errors;
    InstalledFaces m_families;
    QHash<const FormField*, FieldName> m_fieldNames;
    int m_argument = 0; // of the field being rendered
};

} // namespace pondra
