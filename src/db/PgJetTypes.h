#pragma once

#include <QString>

#include <functional>

namespace pondra::db {

// What the server needs to know about the columns of a Jet statement before
// translation, where SQLite's loose typing lets Jet SQL through as written:
// - a quoted date or time text ('2024-03-05', '10:15:30', '2024-03-05 10:15')
//   that a Date field is compared with, given in SET or in INSERT's VALUES
//   becomes a date literal (a time alone lies on Jet's day zero);
// - a number field standing alone as a condition (WHERE Gesperrt,
//   NOT Gesperrt, Flag AND x) becomes "(Flag <> 0)", true for non-zero.
// fieldType gives the FieldType of a column name in the statement's tables,
// 0 when unknown or when the tables disagree about it.
QString pgTypedJetSql(const QString& jetSql, const std::function<int(const QString& name)>& fieldType);

// The table names a Jet statement mentions (every name that isTable accepts).
QStringList pgJetTablesOf(const QString& jetSql, const std::function<bool(const QString& name)>& isTable);

} // namespace pondra::db
