/*
 * Writes text and dates as SQL literals; it's, for example, becomes 'it''s' with its quotes.
 */
#include "SqlText.h"

namespace pondra {

QString QuoteSql(const QString& text)
{
    QString doubled = text;
    doubled.replace(u'\'', QStringLiteral("''"));
    return u'\'' + doubled + u'\'';
}

QString SqlDateLiteral(const QDate& date)
{
    return QStringLiteral("#%1/%2/%3#").arg(date.month()).arg(date.day()).arg(date.year(), 4, 10, QChar(u'0'));
}

} // namespace pondra
