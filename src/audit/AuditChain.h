#pragma once

#include "AuditTrail.h"

namespace pondra::db {
class Recordset;
}

namespace pondra::audit {

// How entries and records become text and hashes. The same text is written
// on SQLite and PostgreSQL, so a trail copied between them still checks.

// "0" repeated 64 times: the hash before the first entry.
QString genesisHash();
// SHA-256 (hex) over the previous hash, the entry's own fields and its content.
QString entryHash(const Entry& entry);

// rowOf (AuditTrail.h) writes each value so: numbers without decimals when
// whole, dates "yyyy-MM-dd", times "HH:mm:ss", Null as a null string.
// A row as JSON text ([["Nr","8000001"],...], in column order); "" for no row.
QString contentText(const Row& row);
// The other way round; false when the text is not such a list.
bool parseContent(const QString& text, Row* out);

QString changesText(const QList<FieldChange>& changes);
QList<FieldChange> parseChanges(const QString& text);

// One PROT row.
Entry entryOf(const db::Recordset& rs);

} // namespace pondra::audit
