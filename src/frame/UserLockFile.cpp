/*
 * Claims and frees a record in a file of connected users that several programs share. Entering
 * first gives up any record held from before, then searches and writes under a lock file and
 * remembers the path and record number, which leaving needs to blank the record again. Listing the
 * users takes no lock.
 */
#include "UserLockFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>

namespace pondra {

namespace {

QByteArray field(const QString& text)
{
    // Exactly 32 bytes come out, since records are located by multiplication. A name that fills
    // them has no NUL, which readName() allows for.
    QByteArray bytes = text.toLatin1().left(UserLockFile::NameSize);
    bytes.append(QByteArray(UserLockFile::NameSize - bytes.size(), '\0'));
    return bytes;
}

QString readName(const QByteArray& bytes)
{
    const int nul = bytes.indexOf('\0');
    QString name = QString::fromLatin1(nul < 0 ? bytes : bytes.left(nul));
    while (name.endsWith(u' '))
        name.chop(1);
    return name;
}

// Serialises the read-modify-write of several programs.
class Guard
{
public:
    explicit Guard(const QString& path)
        : m_lock(path + QStringLiteral(".lck"))
    {
        m_lock.setStaleLockTime(10000);
        m_locked = m_lock.tryLock(5000);
    }
    bool locked() const { return m_locked; }

private:
    QLockFile m_lock;
    bool m_locked = false;
};

} // namespace

QString UserLockFile::lockPathFor(const QString& databasePath)
{
    const QFileInfo info(databasePath);
    const QString suffix = info.suffix();
    const QString stem = suffix.isEmpty() ? databasePath : databasePath.left(databasePath.size() - suffix.size() - 1);
    return stem + QStringLiteral(".ldb");
}

bool UserLockFile::enter(const QString& databasePath, const QString& computer, const QString& user)
{
    return enterFile(lockPathFor(databasePath), computer, user);
}

bool UserLockFile::enterFile(const QString& path, const QString& computer, const QString& user)
{
    // Must come before the guard: leave() takes its own, which on an unchanged path would wait for
    // this one.
    leave();
    Guard guard(path);
    if (!guard.locked())
        return false;
    // Declared after the guard and so destroyed first: buffered data reaches the file while the
    // lock is still held.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray all = file.readAll();
    const QByteArray mine = field(computer) + field(user);
    int free = -1;
    int record = 0;
    for (; record * RecordSize + RecordSize <= all.size(); ++record) {
        const QByteArray rec = all.mid(record * RecordSize, RecordSize);
        if (rec == mine)
            break;
        if (free < 0 && readName(rec.mid(NameSize)).isEmpty())
            free = record;
    }
    // Without a match, record is the count of whole records. With 3 records and record 1 free it
    // changes from 3 to 1; with none free, writing at byte 192 extends the file.
    if (record * RecordSize + RecordSize > all.size() && free >= 0)
        record = free;
    if (!file.seek(qint64(record) * RecordSize) || file.write(mine) != RecordSize)
        return false;
    m_path = path;
    m_record = record;
    return true;
}

void UserLockFile::leave()
{
    if (m_record < 0)
        return;
    Guard guard(m_path);
    QFile file(m_path);
    if (guard.locked() && file.open(QIODevice::ReadWrite) && file.seek(qint64(m_record) * RecordSize))
        file.write(QByteArray(RecordSize, '\0'));
    // Forgotten even if blanking failed, so a second call does nothing.
    m_record = -1;
    m_path.clear();
}

QStringList UserLockFile::connectedUsers(const QString& lockPath)
{
    QStringList users;
    QFile file(lockPath);
    if (!file.open(QIODevice::ReadOnly))
        return users;
    const QByteArray all = file.read(qint64(RecordsShown) * RecordSize);
    // A trailing piece shorter than a record is ignored.
    for (int r = 0; r * RecordSize + RecordSize <= all.size(); ++r) {
        const QByteArray rec = all.mid(r * RecordSize, RecordSize);
        const QString user = readName(rec.mid(NameSize));
        if (!user.isEmpty())
            users.append(user + QStringLiteral(" (") + readName(rec.left(NameSize)) + u')');
    }
    return users;
}

} // namespace pondra
