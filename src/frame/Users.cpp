/*
 * Works out a user's rights for this run and hashes and checks passwords. Rights come from the
 * first row found, the user's own or the shared one, and are decoded with the installation's
 * offset; without a row a fixed fallback applies. Password checks repeat the derivation with the
 * salt and iteration count kept in the stored text.
 */
#include "Users.h"

#include "Database.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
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
    // NULL means no rights and is not decoded: with offset 5, NULL gives 0 but a stored 7 gives 2.
    state->access = access.isNull() ? 0 : decodeRights(access.toInt(), offset);
    state->posAccess = pos.isNull() ? 0 : decodeRights(pos.toInt(), offset);
    return true;
}

constexpr int Iterations = 100000;

// PBKDF2 with HMAC-SHA-256 and a 32-byte key (one block). Written over Qt
// Core's HMAC rather than QPasswordDigestor, which would bring Qt Network
// into every program's start.
QByteArray derive(const QString& password, const QByteArray& salt, int iterations)
{
    QMessageAuthenticationCode hmac(QCryptographicHash::Sha256, password.toUtf8());
    hmac.addData(salt);
    // The length is explicit because the literal begins with NUL bytes.
    hmac.addData("\0\0\0\1", 4); // block number 1, big-endian
    QByteArray u = hmac.result();
    QByteArray key = u;
    // The first HMAC above counts as iteration 1, so 100000 iterations make 99999 rounds here.
    // reset() keeps the password as key.
    for (int i = 1; i < iterations; ++i) {
        hmac.reset();
        hmac.addData(u);
        u = hmac.result();
        for (qsizetype j = 0; j < key.size(); ++j)
            key[j] = char(key[j] ^ u[j]);
    }
    return key;
}

} // namespace

RightsState identifyUser(db::Database* master, bool userManagement, const QString& userName, qint32 offset)
{
    RightsState state;
    state.currentUser = userName.left(255);
    // Returns before master is used, so it may be null here.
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
    // Base64 contains no "$", so the text splits back into four parts. With these sizes it is 13 +
    // 6 + 24 + 44 characters and three separators, 90 in all.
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
    // Taken from the stored text, so existing hashes still verify after Iterations is changed.
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    const QByteArray actual = derive(password, salt, iterations);
    // Constant-time comparison.
    if (actual.size() != expected.size())
        return false;
    // Collects the differing bits of every byte instead of stopping at the first difference.
    unsigned char diff = 0;
    for (int i = 0; i < actual.size(); ++i)
        diff |= static_cast<unsigned char>(actual[i] ^ expected[i]);
    return diff == 0;
}

} // namespace pondra
