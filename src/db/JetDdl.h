#pragma once

#include "DbError.h"
#include "JetSql.h"
#include "Schema.h"

namespace pondra::db {

// Jet's schema statements and field rules, read the same way by both
// backends, which carry them out through their schema operations (so the
// catalogue stays in step) and evaluate the rules in their own SQL.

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

// A field's validation rule as a condition on the value "[__value]": a
// comparison without a left side ("> 0 Or Is Null") applies to the field.
// false when the rule cannot be read (it is then not enforced).
bool jetRuleOnValue(const QString& validationRule, QString* condition);
// The error of a value the field's rule refuses: its validation text, or Jet's own.
Error jetValidationFailure(const FieldDef& field, const QString& table);

// A Jet type name of DDL: "LONG" -> Long, "TEXT" -> Text (size 255); 0 when unknown.
int jetFieldTypeOfSqlName(const QString& name, int* size);

} // namespace pondra::db
