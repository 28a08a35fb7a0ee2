#pragma once

#include "Database.h"
#include "UserLockFile.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <memory>

namespace pondra {

// The six database files of an installation.
enum class DbRole { MasterData, System, Documents, PrintForms, Resource, Temporary };
constexpr int DbRoleCount = 6;

// File names of a new installation.
QString dbFileName(DbRole role);

// The program's connections: one per file, opened when first needed and kept
// for the run; closed all together after a settings save and at the end.
class DatabaseFiles
{
public:
    static DatabaseFiles& instance();
    DatabaseFiles() = default;
    ~DatabaseFiles();

    void setPath(DbRole role, const QString& path);
    QString path(DbRole role) const;
    // The system and print-form files are opened with the database password.
    void setPassword(const QString& password) { m_password = password; }

    // Open-if-needed. nullptr (with *error) when the file cannot be opened.
    db::Database* connection(DbRole role, db::Error* error = nullptr);
    bool isOpen(DbRole role) const;
    void close(DbRole role);
    void closeAll(); // errors ignored

    // The user name stamped on saved records when a caller gives none.
    void setCurrentUser(const QString& user) { m_currentUser = user; }
    QString currentUser() const { return m_currentUser; }
    // Entered with the user name in the master-data lock file while that database is open.
    void setComputerName(const QString& computer) { m_computerName = computer; }
    // The lock file; empty: the one beside the master-data file (none for a server).
    void setMasterLockPath(const QString& path) { m_masterLockPath = path; }

private:
    struct Slot
    {
        QString path;
        std::unique_ptr<db::Database> db;
    };
    std::array<Slot, DbRoleCount> m_slots;
    QString m_password;
    QString m_currentUser;
    QString m_computerName;
    QString m_masterLockPath;
    UserLockFile m_masterLock;
};

// Company settings: the first row of `man`, read once at start.
struct CompanySettings
{
    quint32 einstellungen = 0;
    qint16 kopienAUK = 0;
    qint16 kopienLIE = 0;
    qint16 kopienREK = 0;
    QString eMail;
    QString webseite;
    QString steuerNr;
    QString ustId;
    qint16 vk2preis = 1; // values below 1 count as 1
    qint16 vk3preis = 0; // weighing step for hand-entered weights

    bool has(quint32 bit) const { return (einstellungen & bit) == bit; }
};

namespace CompanyBit {
constexpr quint32 SlipNoSort1 = 1;
constexpr quint32 SlipNoSort2 = 2;
constexpr quint32 SlipNoSort10And11 = 4;
constexpr quint32 SlipSection4NoSort1And2 = 8;
constexpr quint32 WeighingVariant1 = 16;
constexpr quint32 HideHaulier = 64;
constexpr quint32 HideClient = 128;
constexpr quint32 HideSite = 256;
constexpr quint32 TareAsFirst = 512;
constexpr quint32 TareAsSecond = 1024;
constexpr quint32 OfferUnknownVehicle = 2048;
constexpr quint32 TransfersDeletable = 4096;
constexpr quint32 SaveAtOnce = 8192;
constexpr quint32 SiteIsWeigher = 0x4000;
constexpr quint32 WorkstationClock = 0x8000;
constexpr quint32 UserManagement = 0x20000000;
} // namespace CompanyBit

// Reads the company settings through the master-data connection.
db::Error readCompanySettings(DatabaseFiles& files, CompanySettings* out);

// Change stamp: ChangeDate, ChangeTime, ChangeUser on a record being added or edited.
// An empty user stamps the current user.
void stampRecord(db::Recordset& record, const QString& user, const QDateTime& now = QDateTime::currentDateTime());

// The message shown when creating a field, index, query or the resource
// database fails; shown with the error icon and title " Pondra -database error".
QString databaseErrorText(int number, const QString& description, const QString& databaseName,
                          const QString& operation);
void showDatabaseError(const db::Error& error, const QString& operation);

// The create operations; each shows the database error message and returns
// false when the engine refuses.
db::FieldDef makeField(const QString& name, int type, int size, bool required, bool allowZeroLength,
                       const QString& defaultValue = {}, const QString& validationRule = {},
                       const QString& validationText = {});
bool AddField(db::Database& db, const QString& table, const db::FieldDef& field);
bool CreateIndex(db::Database& db, const QString& table, const QString& name, const QStringList& fields,
                 bool primary, bool unique, bool required, bool ignoreNulls);
bool AddQueryDef(db::Database& db, const QString& name, const QString& sql);

} // namespace pondra
