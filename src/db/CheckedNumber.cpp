/*
 * Turns doubles into whole numbers without an undefined cast. checkedInteger rounds first and
 * tests the range afterwards; integerFieldRange supplies the limits of an integer field type, and
 * numericOverflow builds the error for a value that does not fit.
 */
#include "CheckedNumber.h"

#include "FieldTypes.h"

#include <cmath>

namespace pondra::db {

std::optional<qint64> checkedInteger(double v, Rounding rounding, qint64 min, qint64 max)
{
    // NaN would slip through the range tests below, since every comparison with it is false.
    if (!std::isfinite(v))
        return std::nullopt;
    const double whole = rounding == Rounding::TowardZero ? std::trunc(v) : std::nearbyint(v);
    // -2^63 and 2^63 are exact doubles; 2^63 itself no longer fits.
    constexpr double limit = 9223372036854775808.0;
    if (whole < -limit || whole >= limit)
        return std::nullopt;
    const auto n = static_cast<qint64>(whole);
    // The rounded number is tested, not v: for a Byte, 255.4 passes as 255, while 255.5 with
    // HalfToEven becomes 256 and is refused.
    if (n < min || n > max)
        return std::nullopt;
    return n;
}

bool integerFieldRange(int fieldType, qint64* min, qint64* max)
{
    switch (fieldType) {
    case FieldType::Byte:
        *min = 0;
        *max = 255;
        return true;
    case FieldType::Integer:
        *min = std::numeric_limits<qint16>::min();
        *max = std::numeric_limits<qint16>::max();
        return true;
    case FieldType::AutoLong:
    case FieldType::Long:
        *min = std::numeric_limits<qint32>::min();
        *max = std::numeric_limits<qint32>::max();
        return true;
    case FieldType::BigInt:
        *min = std::numeric_limits<qint64>::min();
        *max = std::numeric_limits<qint64>::max();
        return true;
    default:
        return false;
    }
}

Error numericOverflow(const QString& what)
{
    return {ErrorCode::NumericOverflow, QStringLiteral("Numeric field overflow (%1).").arg(what)};
}

} // namespace pondra::db
