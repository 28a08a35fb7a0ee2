/*
 * Turns tab-separated seed text into column names and rows of values. parseSeed takes the first
 * line with content as the header and passes the fields of later lines through unescape. The
 * result is built aside and reaches the caller only once the last line has parsed, so an error
 * leaves *out untouched.
 */
#include "SeedFile.h"

namespace pondra {

namespace {

QVariant unescape(const QString& field)
{
    if (field == QStringLiteral("\\N"))
        return {};
    if (!field.contains(u'\\'))
        return field;
    QString out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        const QChar c = field[i];
        if (c != u'\\' || i + 1 == field.size()) {
            out += c;
            continue;
        }
        // Moves onto the character after the backslash, so in \\t the second backslash is used up
        // and the t stays a letter.
        const QChar e = field[++i];
        if (e == u't')
            out += u'\t';
        else if (e == u'n')
            out += u'\n';
        else if (e == u'r')
            out += u'\r';
        else
            out += e;
    }
    return out;
}

} // namespace

db::Error parseSeed(const QString& table, const QByteArray& content, SeedTable* out)
{
    SeedTable seed;
    seed.table = table;
    const QStringList lines = QString::fromUtf8(content).split(u'\n');
    int lineNo = 0;
    for (QString line : lines) {
        // Counted before empty lines are skipped, so an error names the line as an editor shows
        // it.
        ++lineNo;
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(u'\t');
        if (seed.columns.isEmpty()) {
            seed.columns = fields;
            continue;
        }
        if (fields.size() != seed.columns.size())
            return {db::ErrorCode::General, QStringLiteral("%1, line %2: %3 values for %4 columns")
                                                .arg(table).arg(lineNo).arg(fields.size()).arg(seed.columns.size())};
        QVariantList row;
        for (const QString& f : fields)
            row.append(unescape(f));
        seed.rows.append(row);
    }
    *out = seed;
    return {};
}

} // namespace pondra
