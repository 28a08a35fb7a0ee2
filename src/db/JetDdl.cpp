/*
 * Reads Jet's schema statements and validation rules from the tokens of tokenizeJetSql, so letter
 * case and extra blanks do not matter. DROP TABLE and ALTER TABLE are matched by token position,
 * after significantJetTokens has removed blanks and semicolons. A validation rule keeps its
 * blanks, because it is written out again as a condition.
 */
#include "JetDdl.h"

#include "FieldTypes.h"

namespace pondra::db {

QList<JetToken> significantJetTokens(const QList<JetToken>& tokens)
{
    QList<JetToken> out;
    for (const JetToken& t : tokens) {
        if (t.kind != JetTokenKind::Space && t.text != QLatin1String(";"))
            out << t;
    }
    return out;
}

QString jetDropTableName(const QString& jetSql)
{
    QList<JetToken> tk;
    tokenizeJetSql(jetSql, &tk);
    const QList<JetToken> sig = significantJetTokens(tk);
    // Exactly three tokens must remain: DROP TABLE [my table]; gives my table without the
    // brackets, while DROP TABLE a, b has five and gives an empty text.
    if (sig.size() == 3 && sig[0].text.compare(QLatin1String("drop"), Qt::CaseInsensitive) == 0
        && sig[1].text.compare(QLatin1String("table"), Qt::CaseInsensitive) == 0)
        return sig[2].text;
    return {};
}

Error parseJetAlterTable(const QString& jetSql, JetAlterTable* out)
{
    const Error syntax{ErrorCode::SyntaxError, QStringLiteral("Syntax error in ALTER TABLE statement.")};
    QList<JetToken> tk;
    if (!tokenizeJetSql(jetSql, &tk))
        return syntax;
    const QList<JetToken> s = significantJetTokens(tk);
    auto is = [&](int i, const char* w) {
        return i < s.size() && s[i].text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    };
    // The shortest statement accepted is ALTER TABLE t DROP c, five tokens, so s[2] to s[4] exist
    // from here on.
    if (s.size() < 5 || !is(1, "table"))
        return syntax;
    *out = JetAlterTable();
    out->table = s[2].text;
    // COLUMN may be left out, so the name stands at 5 with it and at 4 without. DROP COLUMN with
    // no name behind it is caught by the test that follows.
    const int i = is(4, "column") ? 5 : 4;
    if (i >= s.size())
        return syntax;
    out->field.name = s[i].text;
    if (is(3, "drop")) {
        out->drop = true;
        return {};
    }
    if (!is(3, "add") || i + 1 >= s.size())
        return syntax;
    FieldDef& f = out->field;
    // Sets the default size first, 255 for TEXT; a length in parentheses then replaces it, so
    // TEXT(20) ends with 20.
    f.type = jetFieldTypeOfSqlName(s[i + 1].text, &f.size);
    if (f.type == 0)
        return {ErrorCode::InvalidType, QStringLiteral("Invalid field data type '%1'.").arg(s[i + 1].text)};
    if (is(i + 2, "(") && i + 3 < s.size())
        f.size = s[i + 3].text.toInt();
    // The search runs over the whole rest, so NOT NULL is found directly behind the type as well
    // as behind a length.
    for (int k = i + 2; k + 1 < s.size(); ++k) {
        if (is(k, "not") && is(k + 1, "null"))
            f.required = true;
    }
    return {};
}

// Copies the rule token by token and puts [__value] before an operator that stands where an
// operand is expected: > 0 Or Is Null becomes [__value] > 0 Or [__value] Is Null. When the rule
// cannot be tokenized, *condition is left as it was.
bool jetRuleOnValue(const QString& validationRule, QString* condition)
{
    QList<JetToken> tk;
    if (!tokenizeJetSql(validationRule, &tk))
        return false;
    QString& rule = *condition;
    rule.clear();
    bool operandStart = true;
    for (const JetToken& t : tk) {
        if (t.kind == JetTokenKind::Space) {
            rule += t.text;
            continue;
        }
        const QString l = t.text.toLower();
        const bool op = (t.kind == JetTokenKind::Op && QStringList{"=", "<>", "<", ">", "<=", ">="}.contains(t.text))
                        || (t.kind == JetTokenKind::Word && QStringList{"between", "in", "is", "like"}.contains(l));
        if (operandStart && op)
            rule += QStringLiteral("[__value] ");
        // The tokens have lost their delimiters, which are put back here. A text in double quotes
        // comes out in single ones, with the single quotes inside it doubled.
        rule += t.kind == JetTokenKind::String ? u'\'' + QString(t.text).replace(u'\'', QLatin1String("''")) + u'\''
                : t.kind == JetTokenKind::Bracket ? u'[' + t.text + u']'
                : t.kind == JetTokenKind::Date   ? u'#' + t.text + u'#'
                                                  : t.text;
        // Not Like 'a*' becomes Not [__value] Like 'a*'. The And of Between 1 And 5 sets the flag
        // too, without effect, because 5 is no operator.
        operandStart = (t.kind == JetTokenKind::Op && t.text == QLatin1String("("))
                       || (t.kind == JetTokenKind::Word && (l == "and" || l == "or" || l == "not"));
    }
    return true;
}

Error jetValidationFailure(const FieldDef& f, const QString& table)
{
    // The three texts go in with one arg call, so a %1 inside the rule itself is not taken for a
    // placeholder.
    const QString text = f.validationText.isEmpty()
                             ? QStringLiteral("One or more values are prohibited by the validation rule '%1' set for '%2.%3'.")
                                   .arg(f.validationRule, table, f.name)
                             : f.validationText;
    return {ErrorCode::ValidationFailed, text};
}

int jetFieldTypeOfSqlName(const QString& name, int* size)
{
    const QString n = name.toUpper();
    *size = 0;
    if (n == "TEXT" || n == "VARCHAR" || n == "CHAR" || n == "STRING" || n == "NVARCHAR") {
        *size = 255;
        return FieldType::Text;
    }
    if (n == "MEMO" || n == "LONGTEXT" || n == "NOTE")
        return FieldType::Memo;
    // INTEGER in DDL is the 32-bit type; the 16-bit FieldType::Integer is reached through SHORT,
    // SMALLINT and INTEGER2.
    if (n == "LONG" || n == "INTEGER" || n == "INT" || n == "INTEGER4")
        return FieldType::Long;
    if (n == "SHORT" || n == "SMALLINT" || n == "INTEGER2")
        return FieldType::Integer;
    if (n == "BYTE" || n == "TINYINT" || n == "INTEGER1")
        return FieldType::Byte;
    if (n == "DOUBLE" || n == "FLOAT" || n == "NUMBER" || n == "FLOAT8" || n == "NUMERIC")
        return FieldType::Double;
    if (n == "SINGLE" || n == "REAL" || n == "FLOAT4")
        return FieldType::Single;
    if (n == "CURRENCY" || n == "MONEY")
        return FieldType::Currency;
    if (n == "DATETIME" || n == "DATE" || n == "TIME" || n == "TIMESTAMP")
        return FieldType::Date;
    if (n == "BIT" || n == "YESNO" || n == "LOGICAL" || n == "BOOLEAN")
        return FieldType::Boolean;
    if (n == "COUNTER" || n == "AUTOINCREMENT")
        return FieldType::AutoLong;
    if (n == "LONGBINARY" || n == "OLEOBJECT" || n == "IMAGE" || n == "GENERAL")
        return FieldType::LongBinary;
    if (n == "BINARY" || n == "VARBINARY")
        return FieldType::Binary;
    return 0;
}

} // namespace pondra::db
