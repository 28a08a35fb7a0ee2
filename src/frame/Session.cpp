/*
 * Carries a run from the workstation settings to a known user with rights. The configuration comes
 * first, as it sets up the texts and the database paths; the company settings are read from the
 * databases after that, and the user is looked up last, because a company bit decides whether the
 * master-data database is used for it. A reload repeats the first step and opens the system
 * database again.
 */
#include "Session.h"

#include "Platform.h"
#include "Texts.h"

#include <QDir>

namespace pondra {

Session& Session::instance()
{
    static Session session;
    return session;
}

void Session::readConfiguration(const WorkstationConfig& where)
{
    config = where;
    config.read();
    computerName = config.computerName;
    if (userName.isEmpty())
        userName = currentUserName();
    if (!config.complete)
        config.language = qint16(languageFromSystem());

    TextLookup& texts = TextLookup::instance();
    texts.setUp(config.language, quint32(config.wsFlags));

    DatabaseFiles& files = DatabaseFiles::instance();
    // Open connections go before password and paths change, so the next connection() works with
    // the new values.
    files.closeAll();
    files.setPassword(config.databasePassword);
    // The master-data lock file lists this program under computer and user.
    files.setComputerName(computerName);
    files.setCurrentUser(userName);
    files.setMasterLockPath(config.masterLockPath());
    for (int i = 0; i < DbRoleCount; ++i)
        files.setPath(DbRole(i), config.location(DbRole(i)));
    texts.setDatabaseFiles(&files);
}

db::Error Session::openDatabases()
{
    if (config.serverHoldsPassword)
        return {db::ErrorCode::General, config.serverRefusal()};
    DatabaseFiles& files = DatabaseFiles::instance();
    db::Error err;
    if (!files.connection(DbRole::System, &err))
        return err;
    return readCompanySettings(files, &company);
}

void Session::identifyUser()
{
    const bool managed = company.has(CompanyBit::UserManagement);
    // Without user management the pointer stays null and the master-data database is not opened
    // here.
    db::Database* master = managed ? DatabaseFiles::instance().connection(DbRole::MasterData) : nullptr;
    rights = pondra::identifyUser(master, managed, userName, config.rightsOffset);
}

db::Error Session::reload(const WorkstationConfig& saved)
{
    readConfiguration(saved);
    if (config.serverHoldsPassword)
        return {db::ErrorCode::General, config.serverRefusal()};
    // An incomplete configuration is no error here; the system database just stays unopened.
    if (!config.complete)
        return {};
    db::Error err;
    DatabaseFiles::instance().connection(DbRole::System, &err);
    return err;
}

QString Session::weighingVariant() const
{
    return company.has(CompanyBit::WeighingVariant1) ? QStringLiteral("WV1") : QStringLiteral("STD");
}

} // namespace pondra
