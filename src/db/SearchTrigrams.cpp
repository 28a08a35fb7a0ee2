/*
 * Splits texts into distinct runs of three case-folded characters, as a list or as a JSON array.
 * Both public functions collect through addTrigrams, where a set drops repeats and a list keeps
 * the order.
 */
#include "SearchTrigrams.h"

#include <QSet>

namespace pondra::db {

namespace {

void addTrigrams(const QString& text, QSet<QString>* seen, QStringList* out)
{
    const QString folded = text.toCaseFolded();
    // "Abcabc" gives "abc", "bca" and "cab", and the second "abc" is dropped. A text shorter than
    // three characters gives nothing.
    for (qsizetype i = 0; i + 3 <= folded.size(); ++i) {
        const QString t = folded.mid(i, 3);
        if (!seen->contains(t)) {
            seen->insert(t);
            out->append(t);
        }
    }
}

void appendJsonString(const QString& s, QByteArray* out)
{
    out->append('"');
    for (const char c : s.toUtf8()) {
        if (c == '"' || c == '\\') {
            out->append('\\');
            out->append(c);
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out->append(QByteArray("\\u00") + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0'));
        } else {
            out->append(c);
        }
    }
    out->append('"');
}

} // namespace

QStringList searchTrigrams(const QString& text)
{
    QSet<QString> seen;
    QStringList out;
    addTrigrams(text, &seen, &out);
    return out;
}

QByteArray searchTrigramsJson(const QStringList& values)
{
    QSet<QString> seen;
    QStringList trigrams;
    // One set serves all values, so a trigram found in two columns is listed once.
    for (const QString& v : values)
        addTrigrams(v, &seen, &trigrams);
    QByteArray json("[");
    for (const QString& t : std::as_const(trigrams)) {
        // A size above 1 means that an element already follows the opening bracket.
        if (json.size() > 1)
            json.append(',');
        appendJsonString(t, &json);
    }
    json.append(']');
    return json;
}

} // namespace pondra::db
