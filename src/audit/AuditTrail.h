#pragma once

#include "DbError.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace pondra::db {
class Database;
class Recordset;
} // namespace pondra::db

namespace pondra::audit {

// The trail of weighings and legally relevant settings. It lives in the
// documents database: PROT holds the entries, PROTKOPF the chain head (number
// and hash of the last entry). Each entry's hash is SHA-256 over the previous
// entry's hash, the entry's own fields and the record's whole content after
// the change, so a change made outside the program breaks the chain or no
// longer matches the record. The programs only ever append entries.
//
// Entries are written inside a transaction on the documents connection; the
// database layer serialises writers at BEGIN (SQLite's BEGIN IMMEDIATE, an
// advisory lock per schema on PostgreSQL), so two workstations writing at the
// same moment still make one unbroken chain.

// One field of a record: (column, value as text); QString() (null) for Null.
using Field = QPair<QString, QString>;
using Row = QList<Field>; // in column order; empty when the record is not there

struct FieldChange
{
    QString field, before, after;
};

// What the entry is about: a weighing (WIE), a vehicle's tare (FZG), a
// workstation's scale settings (EINST), a print form of the weighing slip (FORM).
namespace Kind {
inline const QString Weighing = QStringLiteral("WIE");
inline const QString Vehicle = QStringLiteral("FZG");
inline const QString Setting = QStringLiteral("EINST");
inline const QString PrintForm = QStringLiteral("FORM");
} // namespace Kind

namespace Action {
inline const QString Insert = QStringLiteral("insert");
inline const QString Change = QStringLiteral("change");
inline const QString Cancel = QStringLiteral("cancel");
inline const QString Delete = QStringLiteral("delete");
inline const QString Pictures = QStringLiteral("pictures");
inline const QString Adopt = QStringLiteral("adopt"); // a weighing that was there before the trail
} // namespace Action

struct Entry
{
    qint32 number = 0;
    QString time; // ISO, milliseconds, local time
    QString user, workstation, program, legalVersion, checksum;
    QString kind, key, action;
    QList<FieldChange> changes;
    QString changesText; // the changes as stored and hashed (JSON list)
    QString content;     // the record after the change, as recorded (JSON object, "" after a delete)
    QString previousHash, hash;
};

// Who writes: filled from the session and the running program; tests and
// tools may set their own.
struct Actor
{
    QString user, workstation, program;
    static Actor current();
};
void setActor(const Actor& actor); // replaces current() until cleared with an empty actor

// The trail's tables, made when missing (first use, upgrade).
db::Error ensureTables(db::Database& documents);
bool hasTables(db::Database& documents);

// The current row of rs as the trail records it.
Row rowOf(const db::Recordset& rs);
// The row `select * from <table> where Nr = ?` as the trail records it.
db::Error readRow(db::Database& database, const QString& table, const QVariant& nr, Row* out);
inline db::Error readWeighing(db::Database& documents, qint32 nr, Row* out)
{
    return readRow(documents, QStringLiteral("WIE"), nr, out);
}

// After a weighing's write, inside the transaction of that write on the
// documents connection: reads the row as it is now and appends an entry with
// every field that differs from `before` (an empty `before` is an insert, a
// storniert that became 1 a cancellation, a row that is gone a delete).
// Nothing is appended when nothing changed.
db::Error weighingWritten(db::Database& documents, qint32 nr, const Row& before);

// For writers of any table (the record editor): whether the trail follows
// the table's rows (WIE, and FZG for the tare), and the entry after a row of
// it was written or deleted. rowDb holds the table; for WIE it must be the
// documents connection, inside the write's transaction. A vehicle gets an
// entry only when its tare changed.
bool follows(const QString& table);
db::Error rowWritten(db::Database& rowDb, db::Database& documents, const QString& table, const QVariant& nr,
                     const Row& before);

// Any other record (vehicle, setting, print form): appends an entry in its
// own transaction on the documents connection with the fields that differ;
// `after` is the record's whole content after the change. Nothing when
// before equals after.
db::Error recordChange(db::Database& documents, const QString& kind, const QString& key, const Row& before,
                       const Row& after);

// The camera pictures stored with a weighing: one entry with a field per
// camera ("Kamera1" ... ) holding the picture's SHA-256 (32 raw bytes or 64
// hex digits). Its own transaction when none is open.
db::Error recordPictures(db::Database& documents, qint32 weighingNr,
                         const QList<QPair<int, QByteArray>>& cameraSha256);

// Weighings without any entry (made before the trail existed, demo data)
// get one "adopt" entry with their content as it is now, in one transaction.
// *count: how many.
db::Error adoptUntracked(db::Database& documents, int* count = nullptr);

// The entries of one record, oldest first.
db::Error entriesOf(db::Database& documents, const QString& kind, const QString& key, QList<Entry>* out);

} // namespace pondra::audit
