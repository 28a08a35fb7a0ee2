#pragma once

#include <QString>
#include <QStringList>

namespace pondra {

// Who has the master-data database open: a file beside it ("PondraSta.ldb")
// of 64-byte records, a 32-byte computer name and a 32-byte user name, each
// NUL-padded. Every program enters itself when it opens the database and
// clears its record when it closes it.
class UserLockFile
{
public:
    static constexpr int RecordSize = 64;
    static constexpr int NameSize = 32;
    static constexpr int RecordsShown = 20;

    ~UserLockFile() { leave(); }

    static QString lockPathFor(const QString& databasePath);

    // Takes the record this computer and user already hold, else the first free one.
    bool enter(const QString& databasePath, const QString& computer, const QString& user);
    // The same with the lock file's own path.
    bool enterFile(const QString& lockPath, const QString& computer, const QString& user);
    void leave();

    // Records 1 to 20 with a user name, as "user (computer)".
    static QStringList connectedUsers(const QString& lockPath);

private:
    QString m_path;
    int m_record = -1;
};

} // namespace pondra
