/*
 * Calculates net weights, rounding, address blocks, key filtering and print requests from the
 * arguments alone, without database or changeable state. The functions stand alone, except that
 * printRequest takes its pass from printPass.
 */
#include "WeighingRules.h"

#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace pondra {

// 40000 then 15000 gives 25000 and "in". Equal weights count as complete with net 0 and movement
// "out".
NetWeight netWeight(double first, double second)
{
    NetWeight r;
    if (first > 0 && second > 0) {
        r.complete = true;
        r.net = std::fabs(first - second);
        r.movementText = second < first ? TextMovementIn : TextMovementOut;
    }
    return r;
}

// With step 20, 12350 is 617.5 steps and goes down to 12340, while 12351 goes up to 12360.
double roundToWeighingStep(double value, int step)
{
    if (step <= 0)
        return value;
    const double x = value / step;
    const double k = std::floor(x);
    return (x - k > 0.5 ? k + 1 : k) * step;
}

// Text comparison ignores length: 7000001 sorts between "700000" and "799999" and counts as a
// site.
AddressKind addressKindOf(qint64 number)
{
    const QString t = QString::number(number);
    if (t >= QLatin1String("100000") && t <= QLatin1String("199999"))
        return AddressKind::Customer;
    if (t >= QLatin1String("700000") && t <= QLatin1String("799999"))
        return AddressKind::Site;
    return AddressKind::None;
}

QString addressText(const AddressLines& a, const QString& countryName)
{
    static const QString crlf = QStringLiteral("\r\n");
    QString t = a.name1 + crlf;
    if (!a.name2.isEmpty())
        t += a.name2 + crlf;
    t += a.street + crlf;
    // An unknown country name makes the address print like a domestic one.
    const bool foreign = a.country != QLatin1String("D") && !countryName.isEmpty();
    t += a.postcode + u' ' + (foreign ? a.town.toUpper() : a.town);
    if (foreign)
        t += crlf + countryName.toUpper();
    return t;
}

QChar filterInputChar(const QString& typeCode, QChar c)
{
    const bool backspace = c == QChar(8);
    const QString code = typeCode.trimmed();
    // isDigit also accepts digits of other scripts, hence the limit to codes below 128.
    if (code == QLatin1String("0"))
        return (c.isDigit() && c.unicode() < 128) || c == u'-' || backspace ? c : QChar();
    static const QStringList decimal = {QStringLiteral("11"), QStringLiteral("18"), QStringLiteral("5"),
                                        QStringLiteral("22"), QStringLiteral("23")};
    if (decimal.contains(code))
        return (c.isDigit() && c.unicode() < 128) || c == u'-' || c == u',' || backspace ? c : QChar();
    if (code == QLatin1String("12"))
        return c.toUpper();
    if (code == QLatin1String("13"))
        return QChar();
    return c;
}

int printPass(PrintCommand command, bool variant1, double secondWeighing)
{
    switch (command) {
    case PrintCommand::PrintButton:
        // Under variant 1 the second weighing decides: 0 prints pass 1, anything else pass 2.
        return variant1 ? (secondWeighing != 0 ? 2 : 1) : 0;
    case PrintCommand::MenuFirst:
        return 1;
    case PrintCommand::MenuSecond:
        return 2;
    case PrintCommand::MenuComplete:
    case PrintCommand::Preview:
        return 0;
    }
    return 0;
}

// Weighing 8000001 with MenuSecond gives "WS;8000001;1;2".
QString printRequest(qint32 number, PrintCommand command, bool variant1, double secondWeighing)
{
    QString r = QStringLiteral("WS;") + QString::number(number) + QStringLiteral(";1");
    if (command != PrintCommand::Preview)
        r += u';' + QString::number(printPass(command, variant1, secondWeighing));
    return r;
}

QString weightText(double value)
{
    // The bound keeps the value well within qint64.
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    // 12340.5 becomes "12340.500" and then "12340.5"; a point left bare goes too.
    return QString::number(value, 'f', 3).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

} // namespace pondra
