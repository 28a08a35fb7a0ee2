#pragma once

#include <QString>
#include <QStringList>

namespace pondra::db {

// A Jet name on PostgreSQL: lower case in double quotes ("[Name 1]" and
// "NAME 1" are both "name 1"), so that names stay case-insensitive as in Jet.
QString pgIdent(const QString& jetName);

// The statements that prepare a server database for translated Jet SQL:
// schema pondra_jet with the text collation jet_text, the Jet functions and
// the operators of Jet's "like". Every statement can run again; the backend
// runs them once per server database before first use, in one transaction
// (the first statement holds a lock against other workstations until its end).
QStringList postgresSupportSql();

} // namespace pondra::db
