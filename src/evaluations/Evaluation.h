#pragma once

#include "TextRules.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <utility>

namespace pondra {

// Label of an unknown key and of the year field.
constexpr int EvaluationUnavailableText = 1085;
constexpr int EvaluationYearText = 5470;
// Shown when the number field holds no number: nothing is produced.
constexpr int EvaluationNoNumberText = 5770;

// Where the date pickers of an evaluation start.
enum class EvaluationDates { None, MonthBounds, Today };

// The selection controls of one evaluation key, as plain data: the window
// builds its widgets from this, the command line fills the same selection.
struct EvaluationControls
{
    bool known = false; // false: label 1085, nothing is produced
    EvaluationDates dates = EvaluationDates::None;
    int choiceLabel = 0;  // 0: no choice box
    QStringList choices;  // texts; their leading number is the value
    int choiceIndex = -1; // preselected entry, -1 none
    int numberLabel = 0;  // 0: no number field
    QString numberPreset;
    QString pickerList;           // "KUN" or "ART": the picker button's list; empty: none
    int pickerTitle = 0;          // title of the selection dialog (0: the untranslated title)
    bool year = false;            // "für Jahr" field with the current year
    bool spreadsheetOnly = false; // registers: only "Excel" is offered
};

// The request the evaluation window is opened with:
// key;caption;register number;... (field 3 and on for the registers).
struct EvaluationRequest
{
    QString key;
    QString caption;
    QString text; // the whole request as the opener set it

    static EvaluationRequest parse(const QString& request);
    bool isRegister() const;
    qint32 registerNumber() const { return leadingInt32(NthField(text, u';', 3)); }
};

// What the user chose. The choice and number fields keep their texts: the
// leading number is the value (" -1 : Alle Kunden" is -1, "100002: Meyer" is
// 100002), the texts go into the print title.
struct EvaluationSelection
{
    EvaluationRequest request;
    QDate from;
    QDate to;
    QString choiceText;
    QString numberText;
    int year = 0;

    QString key() const { return request.key; }
    qint32 choice() const { return leadingInt32(choiceText); }
    qint32 number() const { return leadingInt32(numberText); }
    // Whether the number field starts with a number at all ("abc" does not).
    bool hasNumber() const;
};

// The period the user last chose in this session: the next evaluation
// window starts with it instead of the preset. Invalid dates: none yet.
void rememberPeriod(const QDate& from, const QDate& to);
std::pair<QDate, QDate> rememberedPeriod();

bool isEvaluationKey(const QString& key);
// The evaluations that read document amounts of another product line; they
// run only where the documents database has those tables.
bool isAmountEvaluation(const QString& key);
EvaluationControls evaluationControls(const QString& key);
// The selection as the controls start: preset dates (first and last day of
// today's month, or today), the preselected choice, the number preset, the year.
EvaluationSelection defaultSelection(const QString& request, const QDate& today);

// The title of the print request (without the key). name is the customer or
// article name for KUNART and ARTKUN; dates as the workstation shows them.
QString evaluationTitle(const EvaluationSelection& selection, const QString& name = {});

// "-E-" or "-A-" followed by the register number (part of the spreadsheet file name).
QString registerSuffix(const EvaluationRequest& request);

} // namespace pondra
