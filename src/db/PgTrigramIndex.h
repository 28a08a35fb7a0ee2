#pragma once

#include <QString>

namespace pondra::db {

class PgConnection;

// pg_trgm for the quick search on a server: its trigram indexes serve the
// Jet `like` of the customers' and weighings' search columns. The support
// statement brings the extension into pondra_jet where the server has it and
// the user may create it (it is trusted); without it every search scans.
QString pgTrigramSupportSql();

// Makes the trigram indexes of the search columns in conn's schema that are
// missing, outside a transaction (one statement each). A failure leaves the
// search as it was: a scan.
void ensurePgTrigramIndexes(PgConnection& conn);

} // namespace pondra::db
