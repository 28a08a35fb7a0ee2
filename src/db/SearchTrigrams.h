#pragma once

#include <QStringList>

namespace pondra::db {

// The search trigrams of a text: every run of three characters of the text
// folded as the Jet `like` folds it, each once, in the order first met. A
// text that `like '*word*'` finds holds every trigram of the word, so an
// index of them narrows a substring search without changing its result.
QStringList searchTrigrams(const QString& text);

// The same for several column values at once (runs never cross from one
// value to the next), as a JSON array: what the index triggers read through
// json_each. SQL: pondra_trigrams(value, ...).
QByteArray searchTrigramsJson(const QStringList& values);

} // namespace pondra::db
