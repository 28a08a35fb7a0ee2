#include "Users.h"

#include "Database.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace pondra {

namespace {

bool readRow(db::Database& master, const QString& name, qint32 offset, RightsState* state)
{
    auto rs = master.openRecordset(QStringLiteral("select * from usr where username = ?"), {name},
                                   db::RecordsetType::Snapshot);
    if (!rs || rs->eof())
        return false;
    const QVariant access = rs->value(QStringLiteral("Access"));
    const QVariant pos = rs->value(QStringLiteral("posAccess"));
    state->access = access.isNull() ? 0 : decodeRights(access.toInt(), offset);
    state->posAccess = pos.isNull() ? 0 : decodeRights(pos.toInt(), offset);
    return true;
}

constexpr int Iterations = 100000;

QByteArray derive(const QString& password, const QByteArray& salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations, 32);
}

} // namespace

RightsState identifyUser(db::Database* master, bool userManagement, const QString& userName, qint32 offset)
{
    RightsState state;
    state.currentUser = userName.left(255);
    if (!userManagement) {
        state.allRights = true;
        return state;
    }
    if (master && (readRow(*master, state.currentUser, offset, &state) ||
                   readRow(*master, QStringLiteral("STANDARD"), offset, &state)))
        return state;
    state.access = decodeRights(0, offset);
    state.posAccess = 19;
    return state;
}

QString hashPassword(const QString& password)
{
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(Iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(derive(password, salt, Iterations).toBase64()));
}

bool isPasswordHash(const QString& stored)
{
    return stored.startsWith(QStringLiteral("pbkdf2-sha256$")) && stored.count(u'$') == 3;
}

bool verifyPassword(const QString& password, const QString& stored)
{
    if (!isPasswordHash(stored))
        return false;
    const QStringList parts = stored.split(u'$');
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    const QByteArray actual = derive(password, salt, iterations);
    // Constant-time comparison.
    if (actual.size() != expected.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < actual.size(); ++i)
        diff |= static_cast<unsigned char>(actual[i] ^ expected[i]);
    return diff == 0;
}

} // namespace pondra
