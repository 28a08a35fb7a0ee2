#pragma once
// The changes of a table's definition both backends make before they carry
// them out in their own SQL and catalogue (internal to the db library).
#include "DbError.h"
#include "Schema.h"

namespace pondra::db {

Error fieldDefinedTwice(const QString& name);

// A new table's definition settled (types, text sizes) and checked: known
// types, no field twice, indexes over its fields only.
Error settledTableDef(const TableDef& input, TableDef* out);
// A field to add to def, settled and checked; *position is its place among
// the fields (def.fields.size() at the end).
Error settledNewField(const TableDef& def, const FieldDef& input, FieldDef* out, int* position);
// Field i of def renamed, in the indexes too; an error when another field has the name.
Error renameFieldInDef(TableDef* def, int i, const QString& to);
// What setFieldProperties changes: required, zero length, default, rule and text, size.
void setFieldPropertiesInDef(FieldDef* field, const FieldDef& props);
// An index to add to def: its name not taken, its fields there.
Error checkNewIndex(const TableDef& def, const IndexDef& index);

} // namespace pondra::db
