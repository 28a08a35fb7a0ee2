#pragma once

#include "AuditTrail.h"

namespace pondra {
struct WorkstationConfig;
}

namespace pondra::audit {

// The keys of a workstation file that decide how weights are read: the
// scale's port and line, terminal kind and profile, poll interval, the
// profile keys overridden on the workstation.
Row scaleSettings(const WorkstationConfig& config);
// After the settings dialog wrote `after` over `before`: an entry in the
// documents database `after` names when the scale keys changed (key: the
// computer name). Nothing when they did not.
db::Error recordScaleSettings(const WorkstationConfig& before, const WorkstationConfig& after);

// A print form as the trail records it: the header row of formulare and
// one field per row of formularfelder ("Feld <sektion>/<sort>").
Row printFormContent(db::Database& forms, const QString& type, int nr);

// For writers that hold no documents connection (the designer): the entry
// goes into the documents database of the session's workstation file.
db::Error recordInSessionDocuments(const QString& kind, const QString& key, const Row& before,
                                   const Row& after);

} // namespace pondra::audit
