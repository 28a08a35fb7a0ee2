#pragma once

#include "DbError.h"
#include "JetSql.h"
#include "Schema.h"

namespace pondra::db {

// Jet's schema statements, read the same way by both backends, which carry
// them out through their schema operations (so the catalogue stays in step).

// The tokens of a statement without blanks and the closing semicolon.
QList<JetToken> significantJetTokens(const QList<JetToken>& tokens);

// "DROP TABLE t": t; empty for any other statement.
QString jetDropTableName(const QString& jetSql);

// ALTER TABLE t ADD [COLUMN] c type [(n)] [NOT NULL] | DROP [COLUMN] c.
struct JetAlterTable
{
    QString table;
    bool drop = false; // else add
    FieldDef field;    // the column (only its name when dropped)
};
// SyntaxError (3134-like) or InvalidType for an unknown type name.
Error parseJetAlterTable(const QString& jetSql, JetAlterTable* out);

// A Jet type name of DDL: "LONG" -> Long, "TEXT" -> Text (size 255); 0 when unknown.
int jetFieldTypeOfSqlName(const QString& name, int* size);

} // namespace pondra::db
