#pragma once

#include "AuditTrail.h"

#include <QDate>

namespace pondra::audit {

// One thing the check found that does not match.
struct Finding
{
    enum class What {
        EntryAltered,    // an entry's hash does not match its fields
        ChainBroken,     // an entry does not point at the one before it
        EntriesMissing,  // numbers left out between entries (entry, lastEntry)
        HeadMismatch,    // the chain head does not name the last entry
        FieldDiffers,    // a weighing's field differs from its last entry
        NoEntry,         // a weighing the trail never saw
        WeighingMissing, // the trail knows a weighing the table no longer has
    };
    What what = What::EntryAltered;
    qint32 entry = 0, lastEntry = 0;
    QString weighing, field, stored, recorded;
};

struct VerifyResult
{
    db::Error error; // the check could not run (no documents database, unreadable file)
    QList<Finding> findings;
    int entries = 0;   // entries checked
    int weighings = 0; // weighings checked
    bool ok() const { return error.ok() && findings.isEmpty(); }
};

// Checks the chain and every weighing against its last entry. With dates,
// only entries written and weighings first weighed in [from, to] are
// checked (a weighing still against its very last entry, whenever that was).
VerifyResult verifyTrail(db::Database& documents, const QDate& from = {}, const QDate& to = {});

// The finding as a sentence in the workstation's language.
QString describe(const Finding& finding);

} // namespace pondra::audit
