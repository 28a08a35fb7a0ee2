/*
 * Derives the state of a weighing from its text fields on each call, so no parsed copy can fall
 * behind an edited text.
 */
#include "WeighingRecord.h"

#include "TextRules.h"

namespace pondra {

bool WeighingRecord::isNew() const
{
    return number.trimmed().isEmpty() || number == newNumberText() || leadingInt32(number) == 0;
}

qint32 WeighingRecord::numberValue() const
{
    return isNew() ? 0 : leadingInt32(number);
}

bool WeighingRecord::takenOver() const
{
    return leadingNumber(documentNumber) > 0;
}

double WeighingRecord::weight(int index) const
{
    return leadingNumber(pass[index].weight);
}

} // namespace pondra
