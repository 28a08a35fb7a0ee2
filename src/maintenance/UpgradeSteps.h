#pragma once

#include "DbError.h"

#include <QList>

namespace pondra {

struct UpgradeContext;
namespace db {
class Database;
}

// One step of a database file's structure: it brings the file from level
// `from` to `from + 1`. The runner wraps it in a transaction.
struct UpgradeStep
{
    int from;
    const char* name;
    db::Error (*run)(UpgradeContext& context, db::Database& database);
};

// In level order.
const QList<UpgradeStep>& masterDataSteps(); // 24 .. 28
const QList<UpgradeStep>& documentSteps();   // 25 .. 32
const QList<UpgradeStep>& printFormSteps();  // 1 .. 6

} // namespace pondra
