/*
 * Works out table definition changes in memory and touches no database. The functions that can
 * refuse a change return an Error, which is empty on success, and write to the caller's objects
 * after their checks have passed. A new table or field first goes through normalisedField, then
 * the type and duplicate checks. Field names are matched through TableDef::fieldIndex, so case
 * makes no difference.
 */
#include "SchemaEdits.h"

#include "SqliteConnection.h"
#include "SqliteDatabase.h"

namespace pondra::db {

Error fieldDefinedTwice(const QString& name)
{
    return {ErrorCode::FieldExists, QStringLiteral("Cannot define field '%1' more than once.").arg(name)};
}

Error settledTableDef(const TableDef& input, TableDef* out)
{
    TableDef def = input;
    for (int i = 0; i < def.fields.size(); ++i) {
        def.fields[i] = normalisedField(def.fields[i]);
        if (!isValidFieldType(def.fields[i].type))
            return {ErrorCode::InvalidType, QStringLiteral("Invalid field data type.")};
        // fieldIndex returns the first match: with "Nr" at 0 and "nr" at 2, the lookup for 2 gives
        // 0, which shows the duplicate.
        if (def.fieldIndex(def.fields[i].name) != i)
            return fieldDefinedTwice(def.fields[i].name);
    }
    for (const IndexDef& ix : def.indexes) {
        if (!indexFieldsExist(ix, def))
            return itemNotFound(ix.fields.join(u','));
    }
    *out = def;
    return {};
}

Error settledNewField(const TableDef& def, const FieldDef& input, FieldDef* out, int* position)
{
    const FieldDef f = normalisedField(input);
    if (f.name.trimmed().isEmpty() || !isValidFieldType(f.type))
        return {ErrorCode::InvalidType, QStringLiteral("Invalid field definition '%1'.").arg(f.name)};
    if (def.fieldIndex(f.name) >= 0)
        return fieldDefinedTwice(f.name);
    // With three fields, position 1 stays 1, while -1, 3 and 7 all mean the end and give 3.
    const bool atEnd = f.ordinalPosition < 0 || f.ordinalPosition >= def.fields.size();
    *position = atEnd ? int(def.fields.size()) : f.ordinalPosition;
    *out = f;
    return {};
}

Error renameFieldInDef(TableDef* def, int i, const QString& to)
{
    const int clash = def->fieldIndex(to);
    // A match at i itself is no clash, so "nr" can be respelled as "Nr".
    if (clash >= 0 && clash != i)
        return fieldDefinedTwice(to);
    const QString old = def->fields[i].name;
    def->fields[i].name = to;
    for (IndexDef& ix : def->indexes) {
        for (QString& f : ix.fields) {
            // The sort sign is kept apart from the name: after renaming "Datum" to "Tag", the
            // entry "-Datum" becomes "-Tag".
            const QString sign = f.startsWith(u'-') || f.startsWith(u'+') ? f.left(1) : QString();
            if (f.mid(sign.size()).trimmed().compare(old, Qt::CaseInsensitive) == 0)
                f = sign + to;
        }
    }
    return {};
}

void setFieldPropertiesInDef(FieldDef* f, const FieldDef& props)
{
    f->required = props.required;
    f->allowZeroLength = props.allowZeroLength;
    f->defaultValue = props.defaultValue;
    f->validationRule = props.validationRule;
    f->validationText = props.validationText;
    // A size of 0 counts as not given and leaves the present size.
    if (props.size > 0)
        f->size = props.size;
}

Error checkNewIndex(const TableDef& def, const IndexDef& index)
{
    for (const IndexDef& ix : def.indexes) {
        if (ix.name.compare(index.name, Qt::CaseInsensitive) == 0)
            return {ErrorCode::IndexExists, QStringLiteral("Index '%1' already exists.").arg(index.name)};
    }
    if (!indexFieldsExist(index, def))
        return itemNotFound(index.fields.join(u','));
    return {};
}

} // namespace pondra::db
