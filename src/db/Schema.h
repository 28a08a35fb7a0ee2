#pragma once

#include "FieldTypes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace pondra::db {

struct FieldDef
{
    QString name;
    int type = FieldType::Text;   // FieldType numbers, incl. -1 and -2
    int size = 0;                 // text length (type 10, -2); 0 = default 255
    bool required = false;
    bool allowZeroLength = false; // text and memo only
    QString defaultValue;         // as written in the definition ("0", "'x'", "Now()")
    QString validationRule;
    QString validationText;
    bool autoIncrement = false;   // set for type -1
    bool fixedLength = false;     // set for type -2
    int ordinalPosition = -1;     // 0-based; -1 = append at the end
};

struct IndexDef
{
    QString name;
    QStringList fields;           // "Nr", "-Datum" for descending
    bool primary = false;
    bool unique = false;
    bool required = false;
    bool ignoreNulls = false;
};

struct TableDef
{
    QString name;
    QList<FieldDef> fields;       // in ordinal order
    QList<IndexDef> indexes;
    qint64 attributes = 0;        // e.g. 0x80000000 system object

    int fieldIndex(const QString& fieldName) const; // case-insensitive, -1 when absent
};

struct QueryDef
{
    QString name;
    QString sql; // Jet SQL as stored
};

} // namespace pondra::db
