/*
 * Fills a FieldDef or IndexDef from the arguments of one call and returns it by value; no function
 * here touches a database.
 */
#pragma once
// Table definitions in one line each for the database tests.
#include "Schema.h"

namespace pondra::db::testing {

inline FieldDef field(const QString& name, int type, int size = 0, bool required = false, bool zeroLen = true)
{
    FieldDef f;
    f.name = name;
    f.type = type;
    f.size = size;
    f.required = required;
    f.allowZeroLength = zeroLen;
    return f;
}

enum class IndexKind { Plain, Unique, Primary };

inline IndexDef indexOn(const QString& name, const QStringList& fields, IndexKind kind = IndexKind::Plain)
{
    IndexDef ix;
    ix.name = name;
    ix.fields = fields;
    // Primary sets only the primary flag, so unique stays false for such an index.
    ix.primary = kind == IndexKind::Primary;
    ix.unique = kind == IndexKind::Unique;
    return ix;
}

} // namespace pondra::db::testing
