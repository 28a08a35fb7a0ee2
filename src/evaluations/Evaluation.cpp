/*
 * Holds the rules of the evaluations apart from any window or database: which keys exist, which
 * fields each one offers, how they start and how the choice is worded in a title.
 * EvaluationRequest::parse() splits the request string, its key selects the controls in
 * evaluationControls(), and defaultSelection() turns these into a first selection. Titles and
 * loaders then work from such a selection. The remembered period is the one piece of data that
 * changes between calls.
 */
#include "Evaluation.h"

#include "Platform.h"
#include "Texts.h"

namespace pondra {

namespace {

constexpr int TextPickArticle = 5471;
constexpr int TextPickCustomer = 1908;

const QStringList& journalKeys()
{
    static const QStringList keys{QStringLiteral("WIEBUCH"), QStringLiteral("WIEBUCHT")};
    return keys;
}

const QStringList& amountKeys()
{
    static const QStringList keys{QStringLiteral("REKKUN"),    QStringLiteral("HITKUN"),
                                  QStringLiteral("HITART"),    QStringLiteral("HITKUNGRP"),
                                  QStringLiteral("HITARTGRP"), QStringLiteral("KUNART"),
                                  QStringLiteral("ARTKUN")};
    return keys;
}

// Known keys are those in this list and the two above. WIEKA has no branch in evaluationControls()
// or evaluationTitle(), so it counts as known but offers no fields and gets an empty title.
const QStringList& otherKeys()
{
    static const QStringList keys{QStringLiteral("WIESOR"), QStringLiteral("WIEKUN"),
                                  QStringLiteral("WIEKA"),  QStringLiteral("WIESELB"),
                                  QStringLiteral("REGISE"), QStringLiteral("REGISA")};
    return keys;
}

void customerPicker(EvaluationControls* c)
{
    c->pickerList = QStringLiteral("KUN");
    c->pickerTitle = TextPickCustomer;
}

void articlePicker(EvaluationControls* c)
{
    c->pickerList = QStringLiteral("ART");
    c->pickerTitle = TextPickArticle;
}

QString period(const EvaluationSelection& s)
{
    return tx(4653) + u' ' + displayDate(s.from) + u' ' + tx(4654) + u' ' + displayDate(s.to);
}

std::pair<QDate, QDate>& lastPeriod()
{
    static std::pair<QDate, QDate> period;
    return period;
}

} // namespace

bool EvaluationSelection::hasNumber() const
{
    const QString t = numberText.trimmed();
    // One sign may stand before the first digit: " -1 : x" is trimmed to "-1 : x", the character
    // at index 1 is a digit, and the result is true. "- 1" and "+" give false. The limit of 128
    // keeps out digits of other scripts, which isDigit() accepts too.
    const qsizetype digit = t.startsWith(u'-') || t.startsWith(u'+') ? 1 : 0;
    return digit < t.size() && t.at(digit).isDigit() && t.at(digit).unicode() < 128;
}

void rememberPeriod(const QDate& from, const QDate& to)
{
    // A pair with an invalid date is ignored and the earlier period stays. The order of the two
    // dates is not checked.
    if (from.isValid() && to.isValid())
        lastPeriod() = {from, to};
}

std::pair<QDate, QDate> rememberedPeriod()
{
    return lastPeriod();
}

EvaluationRequest EvaluationRequest::parse(const QString& request)
{
    EvaluationRequest r;
    // Trimmed and put in upper case because the key lists and comparisons are case-sensitive: "
    // wiekun;Title" gives the key WIEKUN.
    r.key = NthField(request, u';', 1).trimmed().toUpper();
    r.caption = NthField(request, u';', 2);
    r.text = request;
    return r;
}

bool EvaluationRequest::isRegister() const
{
    return key == QLatin1String("REGISE") || key == QLatin1String("REGISA");
}

bool isEvaluationKey(const QString& key)
{
    return journalKeys().contains(key) || otherKeys().contains(key) || amountKeys().contains(key);
}

bool isAmountEvaluation(const QString& key)
{
    return amountKeys().contains(key);
}

EvaluationControls evaluationControls(const QString& key)
{
    EvaluationControls c;
    c.known = isEvaluationKey(key);
    if (!c.known)
        return c;
    if (journalKeys().contains(key)) {
        // The two journal keys differ here in nothing but their dates: WIEBUCH starts with the
        // whole month, WIEBUCHT with today.
        c.dates = key == QLatin1String("WIEBUCH") ? EvaluationDates::MonthBounds : EvaluationDates::Today;
        c.choiceLabel = 2204;
        c.choices = {tx(2202), tx(2203)};
        c.choiceIndex = 0;
        c.numberLabel = 2205;
        c.numberPreset = tx(2200);
        customerPicker(&c);
    } else if (key == QLatin1String("WIESOR")) {
        c.dates = EvaluationDates::Today;
        c.numberLabel = 1407;
        c.numberPreset = tx(2201);
        articlePicker(&c);
    } else if (key == QLatin1String("WIEKUN")) {
        c.dates = EvaluationDates::Today;
        c.numberLabel = 2625;
        c.numberPreset = tx(2200);
        customerPicker(&c);
    } else if (key == QLatin1String("WIESELB")) {
        c.dates = EvaluationDates::Today;
        c.choiceLabel = 1297;
        // loadTransfers() filters by the leading number of these texts, so 0, 1 and 2 have to keep
        // their meaning when the wording changes.
        c.choices = {QStringLiteral(" 0 - ") + tx(1037), QStringLiteral(" 1 - ") + tx(1982),
                     QStringLiteral(" 2 - ") + tx(2057)};
        c.choiceIndex = 0;
    } else if (key == QLatin1String("REKKUN") || key == QLatin1String("ARTKUN") ||
               key == QLatin1String("KUNART")) {
        c.dates = EvaluationDates::MonthBounds;
        // choiceIndex stays at -1 for REKKUN and ARTKUN, so nothing is preselected and
        // defaultSelection() leaves choiceText empty.
        if (key != QLatin1String("KUNART")) {
            c.choiceLabel = 2204;
            c.choices = {tx(2202), tx(2203)};
        }
        // The number is the article for ARTKUN and the customer otherwise:
        // label and picker follow what the query selects.
        if (key == QLatin1String("ARTKUN")) {
            c.numberLabel = 1084;
            articlePicker(&c);
        } else {
            c.numberLabel = 1083;
            customerPicker(&c);
        }
    } else if (key.startsWith(QLatin1String("HIT"))) {
        // The HIT keys cover a whole year; loadAmounts() derives the first and last day from it.
        c.year = true;
    } else if (key == QLatin1String("REGISE") || key == QLatin1String("REGISA")) {
        c.spreadsheetOnly = true;
    }
    return c;
}

EvaluationSelection defaultSelection(const QString& request, const QDate& today)
{
    EvaluationSelection s;
    s.request = EvaluationRequest::parse(request);
    const EvaluationControls c = evaluationControls(s.request.key);
    if (c.dates == EvaluationDates::MonthBounds) {
        // A today of 14 February 2024 gives 1 to 29 February 2024.
        s.from = QDate(today.year(), today.month(), 1);
        s.to = QDate(today.year(), today.month(), today.daysInMonth());
    } else {
        // Keys without date fields come here as well, so both dates are set to today for them too.
        s.from = today;
        s.to = today;
    }
    if (c.choiceIndex >= 0)
        s.choiceText = c.choices.value(c.choiceIndex);
    s.numberText = c.numberPreset;
    s.year = today.year();
    return s;
}

QString evaluationTitle(const EvaluationSelection& s, const QString& name)
{
    const QString key = s.key();
    if (journalKeys().contains(key))
        return period(s) + QStringLiteral("     [ ") + s.choiceText + QStringLiteral("  ") + s.numberText +
               u']';
    if (key == QLatin1String("WIESOR"))
        return period(s) + u' ' + tx(4657) + u' ' + s.numberText;
    if (key == QLatin1String("WIEKUN"))
        return period(s) + u' ' + tx(4658) + u' ' + s.numberText;
    if (key == QLatin1String("WIESELB"))
        return period(s) + QStringLiteral("  ") + s.choiceText;
    if (key == QLatin1String("REKKUN"))
        return period(s);
    // Has to stand before the test for the prefix HIT, which would match this key as well and give
    // it the other text.
    if (key == QLatin1String("HITARTGRP"))
        return tx(4656) + u' ' + QString::number(s.year);
    if (key.startsWith(QLatin1String("HIT")))
        return tx(4655) + u' ' + QString::number(s.year);
    if (key == QLatin1String("KUNART") || key == QLatin1String("ARTKUN"))
        return (key == QLatin1String("ARTKUN") ? QStringLiteral(" ") + tx(4659) : tx(4656)) + u' ' +
               QString::number(s.number()) + u' ' + name + u' ' + period(s);
    if (s.request.isRegister())
        return s.request.caption;
    return {};
}

QString registerSuffix(const EvaluationRequest& request)
{
    if (!request.isRegister())
        return {};
    // "REGISE;Caption;12" gives "-E-12".
    return (request.key == QLatin1String("REGISE") ? QStringLiteral("-E-") : QStringLiteral("-A-")) +
           QString::number(request.registerNumber());
}

} // namespace pondra
