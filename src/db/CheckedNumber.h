#pragma once

#include "DbError.h"

#include <QtGlobal>

#include <limits>
#include <optional>

namespace pondra::db {

enum class Rounding {
    TowardZero, // the integer part, as the number rule cuts it
    HalfToEven  // as CLng and integer fields round
};

// The whole number of v when it is finite and lies in min..max after
// rounding; nothing otherwise. Casting an out-of-range double to an integer
// is undefined and wraps in practice, so every conversion goes through here.
std::optional<qint64> checkedInteger(double v, Rounding rounding,
                                     qint64 min = std::numeric_limits<qint64>::min(),
                                     qint64 max = std::numeric_limits<qint64>::max());

// The values an integer field type holds (Byte 0..255, Integer 16 bit, Long 32
// bit, BigInt 64 bit); false for types that are not integers.
bool integerFieldRange(int fieldType, qint64* min, qint64* max);

// Engine error 3349 for a value that does not fit; what names the field or function.
Error numericOverflow(const QString& what);

} // namespace pondra::db
