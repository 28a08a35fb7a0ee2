/*
 * Checks the trail in two passes and collects what does not fit as findings. The first pass walks
 * the entries in order, tests numbers, links and hashes, and remembers the latest entry of each
 * weighing. The second compares the stored weighings with those entries, then looks for recorded
 * weighings that are no longer stored. A date range limits what is reported, not what is read.
 * Database errors end the check through result.error, and describe turns a finding into text.
 */
#include "AuditVerify.h"

#include "AuditChain.h"
#include "Database.h"
#include "Recordset.h"
#include "Texts.h"

#include <QHash>
#include <QSet>

namespace pondra::audit {

using db::Error;
using db::RecordsetType;

namespace {

Finding found(Finding::What what, qint32 entry = 0, qint32 lastEntry = 0, const QString& weighing = {},
              const QString& field = {}, const QString& stored = {}, const QString& recorded = {})
{
    Finding f;
    f.what = what;
    f.entry = entry;
    f.lastEntry = lastEntry;
    f.weighing = weighing;
    f.field = field;
    f.stored = stored;
    f.recorded = recorded;
    return f;
}

// The state in which the trail last saw a weighing; later entries overwrite earlier ones.
struct LastOfWeighing
{
    QString action;
    QString content;
};

// Both ends belong to the range, and an invalid date leaves its end open. With no bounds
// everything passes, even an unreadable date, which fails as soon as one bound is set.
bool inRange(const QDate& d, const QDate& from, const QDate& to)
{
    if (!from.isValid() && !to.isValid())
        return true;
    return d.isValid() && (!from.isValid() || d >= from) && (!to.isValid() || d <= to);
}

QDate firstPassDate(const Row& row)
{
    for (const Field& f : row)
        if (f.first.compare(QLatin1String("w1datum"), Qt::CaseInsensitive) == 0)
            return QDate::fromString(f.second.left(10), Qt::ISODate);
    return {};
}

// Compares in both directions, ignoring the case of column names: first the stored fields against
// the recorded ones, then the recorded fields that the table no longer has. A column missing on
// one side is reported even if its value on the other is Null.
void compareRows(const QString& weighing, const Row& stored, const Row& recorded, QList<Finding>* out)
{
    QHash<QString, QString> rec;
    for (const Field& f : recorded)
        rec.insert(f.first.toLower(), f.second);
    QSet<QString> seen;
    for (const Field& f : stored) {
        const QString key = f.first.toLower();
        seen.insert(key);
        const auto it = rec.constFind(key);
        const QString r = it == rec.constEnd() ? QString() : *it;
        if (it == rec.constEnd() || r != f.second || r.isNull() != f.second.isNull())
            out->append(found(Finding::What::FieldDiffers, 0, 0, weighing, f.first, f.second, r));
    }
    for (const Field& f : recorded)
        if (!seen.contains(f.first.toLower()))
            out->append(found(Finding::What::FieldDiffers, 0, 0, weighing, f.first, QString(), f.second));
}

QString shown(const QString& value)
{
    // Makes Null visible, which would otherwise look the same as an empty text in the message.
    return value.isNull() ? QStringLiteral("NULL") : value;
}

} // namespace

VerifyResult verifyTrail(db::Database& documents, const QDate& from, const QDate& to)
{
    VerifyResult result;
    if (!documents.hasTable(QStringLiteral("WIE"))) {
        // hasTable also answers false when the query fails, so a database error takes precedence
        // over the message that this is no documents database.
        result.error = documents.lastError();
        if (result.error.ok())
            result.error = {db::ErrorCode::NotADatabase, tx(5886)};
        return result;
    }
    const bool ranged = from.isValid() || to.isValid();
    QHash<QString, LastOfWeighing> last;

    // The chain, in entry order.
    qint32 lastNumber = 0;
    QString lastHash = genesisHash();
    const bool haveTables = hasTables(documents);
    if (haveTables) {
        // All entries are read even for a date range: the first one inside it needs its
        // predecessor's number and hash, and a weighing's latest entry may lie outside.
        auto rs = documents.openRecordset(QStringLiteral("select * from PROT order by Nr"),
                                          RecordsetType::Snapshot, &result.error);
        if (!rs)
            return result;
        for (; !rs->eof(); rs->moveNext()) {
            const Entry e = entryOf(*rs);
            const bool checked = inRange(QDate::fromString(e.time.left(10), Qt::ISODate), from, to);
            if (checked) {
                ++result.entries;
                // If 10 follows 7, entries 8 to 9 are reported missing. The link is tested only
                // without a gap, as it would fail for the same reason.
                if (e.number != lastNumber + 1)
                    result.findings << found(Finding::What::EntriesMissing, lastNumber + 1, e.number - 1);
                else if (e.previousHash != lastHash)
                    result.findings << found(Finding::What::ChainBroken, e.number);
                // Tested apart from the link, because an entry altered in place can still carry
                // the right previous hash.
                if (entryHash(e) != e.hash)
                    result.findings << found(Finding::What::EntryAltered, e.number);
            }
            // Goes on from the stored values, even after a finding, so one break is reported where
            // it occurs and not again for each later entry.
            lastNumber = e.number;
            lastHash = e.hash;
            if (e.kind == Kind::Weighing)
                last.insert(e.key, {e.action, e.content});
        }
        // Entries cut off at the end leave the remaining chain intact; only the head shows the
        // loss, for instance 42 against a last entry of 40. A range with an end date does not
        // cover the end of the trail, so the head is left out.
        if (!to.isValid()) {
            auto head = documents.openRecordset(QStringLiteral("select * from PROTKOPF where Nr = 1"),
                                                RecordsetType::Snapshot, &result.error);
            if (!head)
                return result;
            // A missing head counts as number 0 with the genesis hash, which agrees with an empty
            // trail.
            const qint32 headNumber = head->eof() ? 0 : qint32(head->number(QStringLiteral("Anzahl")));
            const QString headHash = head->eof() ? genesisHash() : head->text(QStringLiteral("Hash"));
            if (headNumber != lastNumber || headHash != lastHash)
                result.findings << found(Finding::What::HeadMismatch, lastNumber, headNumber);
        }
    }

    // Every weighing against its last entry.
    QSet<QString> present;
    auto rs = documents.openRecordset(QStringLiteral("select * from WIE order by Nr"),
                                      RecordsetType::Snapshot, &result.error);
    if (!rs)
        return result;
    for (; !rs->eof(); rs->moveNext()) {
        const Row stored = rowOf(*rs);
        const QString nr = stored.isEmpty() ? QString() : stored.first().second;
        // Noted before the range test; otherwise a stored weighing outside the range could be
        // reported as missing in the last loop.
        present.insert(nr);
        if (ranged && !inRange(firstPassDate(stored), from, to))
            continue;
        ++result.weighings;
        const auto it = last.constFind(nr);
        if (it == last.constEnd()) {
            result.findings << found(Finding::What::NoEntry, 0, 0, nr);
            continue;
        }
        Row recorded;
        if (!parseContent(it->content, &recorded) || recorded.isEmpty()) {
            result.findings << found(Finding::What::WeighingMissing, 0, 0, nr);
            continue;
        }
        compareRows(nr, stored, recorded, &result.findings);
    }
    // Looks for weighings the trail knows but the table lacks; a recorded delete explains the
    // absence. The hash has no fixed order, so neither do these findings.
    for (auto it = last.constBegin(); it != last.constEnd(); ++it) {
        if (present.contains(it.key()) || it->action == Action::Delete)
            continue;
        Row recorded;
        parseContent(it->content, &recorded);
        if (!ranged || inRange(firstPassDate(recorded), from, to))
            result.findings << found(Finding::What::WeighingMissing, 0, 0, it.key());
    }
    return result;
}

QString describe(const Finding& f)
{
    switch (f.what) {
    case Finding::What::EntryAltered:
        return tx(5876).arg(f.entry);
    case Finding::What::ChainBroken:
        return tx(5877).arg(f.entry);
    case Finding::What::EntriesMissing:
        return tx(5878).arg(f.entry).arg(f.lastEntry);
    case Finding::What::HeadMismatch:
        return tx(5879).arg(f.entry).arg(f.lastEntry);
    case Finding::What::FieldDiffers:
        // One arg call fills all four places at once, so a stored value containing "%1" is not
        // itself replaced, as it could be with chained calls.
        return tx(5880).arg(f.weighing, f.field, shown(f.stored), shown(f.recorded));
    case Finding::What::NoEntry:
        return tx(5881).arg(f.weighing);
    case Finding::What::WeighingMissing:
        return tx(5882).arg(f.weighing);
    }
    return {};
}

} // namespace pondra::audit
