#pragma once

#include "DbError.h"

#include <QString>
#include <QStringList>

namespace pondra {

namespace db {
class Database;
}

// Function rights of the user for this run. With user management off every
// test passes.
struct RightsState
{
    bool allRights = false;
    qint32 access = 0;    // decoded `Access`
    qint32 posAccess = 0; // decoded `posAccess`
    QString currentUser;  // the login name, not the table row's name

    bool hasRight(qint32 bit) const { return allRights || (access & bit) == bit; }
    bool hasPosRight(qint32 bit) const { return allRights || (posAccess & bit) == bit; }
};

namespace Right {
constexpr qint32 Weighing = 128;  // weighing window: weigh, hand entry, save
constexpr qint32 Settings = 256;  // menu Extras, protected tables
} // namespace Right

// Rights are stored as the value plus an offset that the installation keeps
// in its settings; the record editor encodes, the program decodes.
inline qint32 encodeRights(qint32 rights, qint32 offset) { return qint32(quint32(rights) + quint32(offset)); }
inline qint32 decodeRights(qint32 stored, qint32 offset) { return qint32(quint32(stored) - quint32(offset)); }

// Looks the user up in `usr` (then the row "STANDARD", then the fixed
// fallback: what a stored 0 decodes to, position rights 19).
RightsState identifyUser(db::Database* master, bool userManagement, const QString& userName, qint32 offset);

// Passwords of the user table are kept as salted PBKDF2 hashes, never in a
// readable form: "pbkdf2-sha256$<iterations>$<salt>$<hash>" (base64).
QString hashPassword(const QString& password);
bool verifyPassword(const QString& password, const QString& stored);
bool isPasswordHash(const QString& stored);

} // namespace pondra
