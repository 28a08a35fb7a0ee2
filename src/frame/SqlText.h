#pragma once

#include <QDate>
#include <QString>

namespace pondra {

// 'text' with every inner apostrophe doubled. Only for values the program
// made itself; values from users, files and devices are bound as parameters.
QString QuoteSql(const QString& text);

// #m/d/yyyy#, numbers without leading zeros: 1 December 2010 is #12/1/2010#.
QString SqlDateLiteral(const QDate& date);

} // namespace pondra
