#pragma once

#include <QList>
#include <QString>

namespace pondra::db {

// The SQL a Jet statement is translated into.
enum class SqlDialect { Sqlite, PostgreSql };

// Jet SQL to a backend's dialect. On PostgreSQL, "?" parameters become
// $1..$n, names become pgIdent() and the Jet functions and "like" those of
// schema pondra_jet (postgresSupportSql()).
QString translateJetSql(const QString& jetSql, SqlDialect dialect);

// Tokens of a Jet SQL text. Whitespace is kept so that "+col" after a blank
// can be told from "a+b".
enum class JetTokenKind { Space, Word, Bracket, String, Number, Date, Param, Op };

struct JetToken
{
    JetTokenKind kind;
    QString text; // Word/Op/Number/Space: as written; String/Bracket/Date: the content
    int pos = 0;  // offset of the token in the statement
    int end = 0;  // offset after the token
};

// false when a literal or bracket is not closed.
bool tokenizeJetSql(const QString& sql, QList<JetToken>* tokens);

// A single-table SELECT without grouping, joins or aggregates, which a
// dynaset can key by rowid. Parts are Jet text cut from the statement.
struct JetSelectShape
{
    bool keyed = false;
    QString table;      // the one table of FROM
    QString head;       // "SELECT [TOP n] " without DISTINCTROW
    QString columns;    // the select list
    QString fromClause; // "FROM t [alias]"
    QString tail;       // "WHERE ... ORDER BY ..." (may be empty)
};
JetSelectShape analyseJetSelect(const QString& jetSql);

// "#3/5/2024#" content "3/5/2024" -> "2024-03-05"; "" when not a date.
QString jetDateToIso(const QString& literal);

// Jet LIKE: * ? # [a-z] [!x], case-insensitive over all of Unicode.
bool jetLikeMatch(const QString& pattern, const QString& text);

// Leading decimal number of a text: blanks skipped, "." decimal point, 0 when none.
double jetVal(const QString& text);

// Statement keyword (lower case) of a Jet statement: "select", "delete", "alter", ...
QString jetStatementKind(const QString& jetSql);

} // namespace pondra::db
