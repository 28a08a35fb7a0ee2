#include "Schema.h"

namespace pondra::db {

int TableDef::fieldIndex(const QString& fieldName) const
{
    // Case is folded letter by letter: names of other lengths never match.
    for (int i = 0; i < fields.size(); ++i) {
        const QString& name = fields.at(i).name;
        if (name.size() == fieldName.size() && name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace pondra::db
