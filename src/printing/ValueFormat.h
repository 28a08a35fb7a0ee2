#pragma once

#include <QLocale>
#include <QString>
#include <QVariant>

namespace pondra {

// Formats a value with a classic number or date picture: "0" a digit always
// printed, "#" a digit printed only when significant, "," thousands grouping,
// "." the decimal point (printed with the locale's separators); date pictures
// such as "dd.mm.yyyy" (mm after h is minutes, nn minutes). Other characters
// print as they are. An empty pattern gives the plain text; a value that does
// not fit the pattern (a word under a number picture) is returned unchanged.
QString formatValue(const QVariant& value, const QString& pattern, const QLocale& locale = QLocale());

// The plain text of a stored value: dates in the short date form of the
// workstation, times as hh:mm:ss, numbers without grouping.
QString plainValueText(const QVariant& value);

// Today's date and other dates in the workstation's short date form.
QString shortDateText(const QDate& date);

} // namespace pondra
