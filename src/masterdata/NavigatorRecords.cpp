/*
 * Copies weighings, deletes transfer rows, reads the live weight and fills the translated report
 * list. A copy gets the number after the highest one, writes its row and its audit entry in one
 * transaction, and starts over when the number was taken meanwhile. The report list is built in a
 * fresh temporary database from rows of the system database. The weight reader hides every failure
 * behind "0"; the other operations hand theirs back through a db::Error.
 */
#include "NavigatorRecords.h"

#include "AuditTrail.h"
#include "Database.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "Messages.h"
#include "TextRules.h"
#include "Texts.h"

#include <QVariantList>

namespace pondra::NavigatorRecords {

namespace {

// Bounds the retries of CopyWie, so that steady collisions with other workstations end in an error
// instead of an endless loop.
constexpr int NewNumberAttempts = 20;

// Returns 0 when the query fails, which CopyWie takes as its signal to stop. A highest number of
// 1200 gives 8000001, one of 8000005 gives 8000006.
qint32 nextWeighingNumber(db::Database& documents, db::Error* error)
{
    auto rs = documents.openRecordset(QStringLiteral("select max(wie.nr) from wie"), db::RecordsetType::Snapshot,
                                      error);
    if (!rs)
        return 0;
    const QVariant max = rs->eof() ? QVariant() : rs->value(0);
    // weighings start at 8000001, also when only older numbers are there
    return max.isNull() ? FirstWeighingNumber : qMax(max.toInt() + 1, FirstWeighingNumber);
}

// Must run inside the caller's transaction. A number that is already there is reported as
// DuplicateKey, the one error that makes CopyWie try again.
db::Error writeCopy(db::Database& documents, const db::Recordset& source, qint32 number, const QDateTime& now)
{
    db::Error e;
    auto rs = documents.openRecordset(QStringLiteral("select * from WIE where nr=?"), {number},
                                      db::RecordsetType::Dynaset, &e);
    if (!rs)
        return e;
    if (!rs->eof())
        return db::Error{db::ErrorCode::DuplicateKey, QStringLiteral("duplicate weighing number")};
    if ((e = rs->addNew()))
        return e;
    const QString dot = QStringLiteral(".");
    // Columns are addressed by position here and below, so a change to the column order of WIE
    // must be followed in all these lists.
    QList<QPair<int, QVariant>> values = {{0, number}, {1, 100001}, {2, dot},          {3, dot},
                                          {4, dot},    {5, QStringLiteral("D")}, {7, dot}};
    for (int c : {6, 8, 11, 13, 15, 17})
        values.append({c, QString()});
    for (int c : {9, 10, 12, 14, 16, 30, 32})
        values.append({c, 0});
    for (int c = 18; c <= 29; ++c)
        values.append({c, source.value(c)});
    // A source 8000012 with the note "wet" gives "wet(8000012)".
    values.append({31, source.value(31).toString() + QLatin1Char('(') + source.value(0).toString() + QLatin1Char(')')});
    for (const auto& [column, value] : values) {
        if ((e = rs->setValue(column, value))) {
            rs->cancelUpdate();
            return e;
        }
    }
    stampRecord(*rs, QStringLiteral("COPY"), now);
    return rs->update();
}

} // namespace

qint32 CopyWie(db::Database& documents, qint32 number, db::Error* error, const QDateTime& now)
{
    db::Error local;
    db::Error& e = error ? *error : local;
    e = db::Error();
    auto source = documents.openRecordset(QStringLiteral("select * from WIE where nr=?"), {number},
                                          db::RecordsetType::Snapshot, &e);
    if (!source || source->eof())
        return 0;
    // Another workstation may take the same number: try the next one.
    for (int attempt = 0; attempt < NewNumberAttempts; ++attempt) {
        const qint32 next = nextWeighingNumber(documents, &e);
        if (next == 0)
            return 0;
        // The copy and its audit entry go in together.
        e = documents.beginTransaction();
        // Each step runs only when the one before it succeeded, so a single rollback below serves
        // them all.
        if (e.ok())
            e = writeCopy(documents, *source, next, now);
        if (e.ok())
            e = audit::weighingWritten(documents, next, {});
        if (e.ok())
            e = documents.commit();
        if (e.ok())
            return next;
        documents.rollback();
        // Only a collision is worth another round, which reads the highest number afresh. After
        // the last attempt the duplicate error stays in e for the caller.
        if (e.number != db::ErrorCode::DuplicateKey)
            return 0;
    }
    return 0;
}

TransDelete DeleteTrans(db::Database& documents, qint32 number, db::Error* error)
{
    db::Error local;
    db::Error& e = error ? *error : local;
    e = db::Error();
    // The processed rows are looked up first, because the delete statement itself does not tell
    // them from open ones.
    auto rs = documents.openRecordset(QStringLiteral("select * from TRANS where nr=? and verarbeitet <> 0"),
                                      {number}, db::RecordsetType::Snapshot, &e);
    if (!rs)
        return TransDelete::Failed;
    if (!rs->eof()) {
        showNotice(tx(2017));
        return TransDelete::Processed;
    }
    // Lets go of the check's recordset before rows of the same table are deleted.
    rs.reset();
    if ((e = documents.execute(QStringLiteral("delete * from TRANS where nr=?"), {number})))
        return TransDelete::Failed;
    return documents.rowsAffected() > 0 ? TransDelete::Deleted : TransDelete::NotFound;
}

QString GetAnzeige(db::Database* system)
{
    const QString none = QStringLiteral("0");
    if (!system)
        return none;
    db::Error e;
    auto rs = system->openRecordset(QStringLiteral("select * from ANZEIGE where nr=1"), db::RecordsetType::Dynaset, &e);
    if (!rs || rs->eof() || rs->fieldCount() < 3)
        return none;
    if (rs->value(2).toInt() != 1)
        return none;
    // Read before the mark is reset. If the reset fails, the weight is still returned and the next
    // call reports it again.
    const QString weight = rs->value(1).toString();
    if (rs->edit().ok() && rs->setValue(2, 0).ok())
        rs->update();
    return weight;
}

db::Error FillBerichte(db::Database& system, db::Database& temporary, const QString& sourceTable)
{
    // The table name becomes part of the SQL text and cannot be bound, so only these two names are
    // let through.
    if (sourceTable != QLatin1String("BERICHTE") && sourceTable != QLatin1String("EINSTELLUNGEN"))
        return {db::ErrorCode::General, QStringLiteral("No report list %1").arg(sourceTable)};
    db::Error e;
    auto rs = system.openRecordset(QStringLiteral("select * from ") + sourceTable + QStringLiteral(" order by 1"),
                                   db::RecordsetType::Snapshot, &e);
    if (!rs)
        return e;
    if ((e = temporary.beginTransaction()))
        return e;
    // Deleting inside the transaction means that a failed insert brings the old list back.
    e = temporary.execute(QStringLiteral("delete from BERICHTE"));
    const QString insert = QStringLiteral("insert into BERICHTE (ID, Name, Bericht) values (?, ?, ?)");
    for (; !e && !rs->eof(); rs->moveNext()) {
        // A text number of 0 or below has no text to show, so the name stays empty.
        const int text = leadingInt32(rs->value(1).toString());
        e = temporary.execute(insert, {rs->value(0), text > 0 ? tx(text) : QString(), rs->value(2)});
    }
    if (e) {
        temporary.rollback();
        return e;
    }
    return temporary.commit();
}

db::Error LoadBerichte(DatabaseFiles& files, const QString& templatePath, const QString& table)
{
    // The file must be renewed before its connection is asked for below.
    db::Error e = Installation::freshTemporaryDatabase(files, templatePath);
    if (e)
        return e;
    db::Database* system = files.connection(DbRole::System, &e);
    db::Database* temporary = system ? files.connection(DbRole::Temporary, &e) : nullptr;
    if (!temporary)
        return e;
    return FillBerichte(*system, *temporary, table);
}

} // namespace pondra::NavigatorRecords
