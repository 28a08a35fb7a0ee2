/*
 * Keeps one connection per database role, opens it on first use and hands it out again while it
 * stays open. Path, password, user and lock path have to be set before that first use, because
 * connection() reads them when it opens. Opening master data also enters the user in the lock
 * file, and opening master data or documents prepares their search index; close() leaves the lock
 * and forgets the index state. The free functions read company settings through the master
 * connection, stamp changed records and wrap schema calls so that a refusal shows one uniform
 * message.
 */
#include "DatabaseFiles.h"

#include "SearchIndex.h"

#include "Messages.h"
#include "Texts.h"

namespace pondra {

using db::Error;

QString dbFileName(DbRole role)
{
    switch (role) {
    case DbRole::MasterData:
        return QStringLiteral("PondraSta.db");
    case DbRole::System:
        return QStringLiteral("PondraSys.db");
    case DbRole::Documents:
        return QStringLiteral("PondraBel.db");
    case DbRole::PrintForms:
        return QStringLiteral("PondraForm.db");
    case DbRole::Resource:
        return QStringLiteral("pondrares1.db");
    case DbRole::Temporary:
        return QStringLiteral("PondraTemp.db");
    }
    // Reached only by a value cast from outside the enum; without a default label a compiler can
    // warn about a role left out above.
    return {};
}

DatabaseFiles& DatabaseFiles::instance()
{
    // Built on the first call and destroyed at program exit, where the destructor closes whatever
    // is still open.
    static DatabaseFiles files;
    return files;
}

DatabaseFiles::~DatabaseFiles()
{
    closeAll();
}

void DatabaseFiles::setPath(DbRole role, const QString& path)
{
    Slot& slot = m_slots[size_t(role)];
    // An unchanged path keeps the open connection; a new one drops it, so the next connection()
    // call opens the new file. The index state is forgotten under the old path, so this has to
    // come before the path is overwritten.
    if (slot.path != path) {
        SearchIndex::forget(slot.path);
        slot.db.reset();
    }
    slot.path = path;
}

QString DatabaseFiles::path(DbRole role) const
{
    return m_slots[size_t(role)].path;
}

// An open connection is returned before *error is touched, so callers have to test the pointer,
// not the error. When it does open, *error is written on success too, which clears an earlier one.
db::Database* DatabaseFiles::connection(DbRole role, Error* error)
{
    Slot& slot = m_slots[size_t(role)];
    if (slot.db && slot.db->isOpen())
        return slot.db.get();
    // On a server every database needs the password (when there is one; without
    // it the server's own rules apply), of files the system and print forms.
    const bool onServer = db::isServerLocation(slot.path);
    const bool withPassword =
        onServer ? !m_password.isEmpty() : role == DbRole::System || role == DbRole::PrintForms;
    const QString connect = withPassword ? QStringLiteral(";pwd=") + m_password : QString();
    Error err;
    slot.db = db::Database::open(slot.path, connect, &err);
    if (error)
        *error = err;
    // The temporary database replaces the print-form connection while it is open.
    if (slot.db && role == DbRole::Temporary)
        close(DbRole::PrintForms);
    // The lock is entered only when a user name is already set. An explicit lock path wins, even
    // for a server; without one a server gets no lock file.
    if (slot.db && role == DbRole::MasterData && !m_currentUser.isEmpty()) {
        // A database on a server has no folder of its own to keep the lock file in.
        const QString lockPath = !m_masterLockPath.isEmpty() ? m_masterLockPath
                                 : onServer                  ? QString()
                                                             : UserLockFile::lockPathFor(slot.path);
        if (!lockPath.isEmpty())
            m_masterLock.enterFile(lockPath, m_computerName, m_currentUser);
    }
    // The substring searches of master data and documents go through trigram
    // indexes; a file that cannot get them (read-only, locked) is searched by scan.
    if (slot.db && (role == DbRole::MasterData || role == DbRole::Documents)) {
        // Damage is checked after ensure() and takes precedence: the user sees the findings, while
        // a mere index failure goes to the log. Neither changes what is returned.
        QStringList findings;
        const Error indexError = SearchIndex::ensure(*slot.db);
        // A damaged file still opens, to read what can be read; the user is told to restore it.
        if (SearchIndex::damaged(slot.db->path(), &findings))
            showNotice(tx(5690).arg(slot.path, findings.join(QStringLiteral("; "))), MsgIcon::Warning);
        else if (indexError)
            qWarning("search index of %s: %s", qUtf8Printable(slot.path), qUtf8Printable(indexError.description));
    }
    return slot.db.get();
}

bool DatabaseFiles::isOpen(DbRole role) const
{
    const Slot& slot = m_slots[size_t(role)];
    return slot.db && slot.db->isOpen();
}

void DatabaseFiles::close(DbRole role)
{
    Slot& slot = m_slots[size_t(role)];
    if (slot.db) {
        // The path comes from the connection itself, so this has to run before the reset below.
        SearchIndex::forget(slot.db->path());
        slot.db->close();
    }
    slot.db.reset();
    if (role == DbRole::MasterData)
        m_masterLock.leave();
}

void DatabaseFiles::closeAll()
{
    // Relies on the roles being numbered from 0 without gaps.
    for (int i = 0; i < DbRoleCount; ++i)
        close(DbRole(i));
}

// *out is written only on success; an empty table succeeds too and yields the defaults of
// CompanySettings.
Error readCompanySettings(DatabaseFiles& files, CompanySettings* out)
{
    Error err;
    db::Database* master = files.connection(DbRole::MasterData, &err);
    if (!master)
        return err;
    auto rs = master->openRecordset(QStringLiteral("select * from man"), db::RecordsetType::Snapshot, &err);
    if (!rs)
        return err;
    CompanySettings s;
    if (!rs->eof()) {
        s.einstellungen = quint32(rs->number(QStringLiteral("einstellungen")));
        s.kopienAUK = qint16(rs->number(QStringLiteral("KopienAUK")));
        s.kopienLIE = qint16(rs->number(QStringLiteral("KopienLIE")));
        s.kopienREK = qint16(rs->number(QStringLiteral("KopienREK")));
        s.eMail = rs->text(QStringLiteral("EMail"));
        s.webseite = rs->text(QStringLiteral("webseite"));
        s.steuerNr = rs->text(QStringLiteral("SteuerNr"));
        s.ustId = rs->text(QStringLiteral("UStID"));
        s.vk2preis = qint16(qMax<qint64>(1, rs->number(QStringLiteral("vk2preis"))));
        // Read as a floating-point number and cut to a whole one: 2.7 becomes 2.
        s.vk3preis = qint16(rs->value(QStringLiteral("vk3preis")).toDouble());
    }
    *out = s;
    return {};
}

void stampRecord(db::Recordset& record, const QString& user, const QDateTime& now)
{
    const QString who = user.isEmpty() ? DatabaseFiles::instance().currentUser() : user;
    // Date and time come from the same instant, so the pair cannot straddle midnight.
    record.setValue(QStringLiteral("ChangeDate"), now.date());
    record.setValue(QStringLiteral("ChangeTime"), now.time());
    record.setValue(QStringLiteral("ChangeUser"), who);
}

QString databaseErrorText(int number, const QString& description, const QString& databaseName,
                          const QString& operation)
{
    // A non-negative number is written with one leading blank, as the old
    // numeric-to-text conversion did.
    const QString num = number >= 0 ? u' ' + QString::number(number) : QString::number(number);
    // Number 3022 from AddField gives "Error 3022 occured for database' Pondra ' in module
    // 'AddField':", then an empty line and the description; -5 gives "Error-5".
    return QStringLiteral("Error") + num + QStringLiteral(" occured for database'") + databaseName +
           QStringLiteral("' in module '") + operation + QStringLiteral("':\r\n\r\n") + description;
}

void showDatabaseError(const Error& error, const QString& operation)
{
    showMessage({QStringLiteral(" Pondra -database error"),
                 databaseErrorText(error.number, error.description, QStringLiteral(" Pondra "), operation),
                 MsgIcon::Critical, MsgButtons::Ok});
}

db::FieldDef makeField(const QString& name, int type, int size, bool required, bool allowZeroLength,
                       const QString& defaultValue, const QString& validationRule, const QString& validationText)
{
    db::FieldDef f;
    f.name = name;
    f.type = type;
    f.autoIncrement = type == db::FieldType::AutoLong;
    f.fixedLength = type == db::FieldType::FixedText;
    // Other types keep the default size of FieldDef, whatever the caller passed.
    if (type == db::FieldType::Text || type == db::FieldType::FixedText)
        f.size = size;
    f.required = required;
    const bool textual = type == db::FieldType::Text || type == db::FieldType::Memo ||
                         type == db::FieldType::FixedText;
    f.allowZeroLength = textual && allowZeroLength;
    f.defaultValue = defaultValue;
    f.validationRule = validationRule;
    f.validationText = validationText;
    return f;
}

bool AddField(db::Database& db, const QString& table, const db::FieldDef& field)
{
    const Error err = db.appendField(table, field);
    if (err)
        showDatabaseError(err, QStringLiteral("AddField"));
    return err.ok();
}

bool CreateIndex(db::Database& db, const QString& table, const QString& name, const QStringList& fields,
                 bool primary, bool unique, bool required, bool ignoreNulls)
{
    // Filled by position: the four flags are all bool, so a changed order here or in IndexDef
    // would still compile.
    db::IndexDef index{name, fields, primary, unique, required, ignoreNulls};
    const Error err = db.createIndex(table, index);
    if (err)
        showDatabaseError(err, QStringLiteral("CreateIndex"));
    return err.ok();
}

bool AddQueryDef(db::Database& db, const QString& name, const QString& sql)
{
    const Error err = db.createQueryDef(name, sql);
    if (err)
        showDatabaseError(err, QStringLiteral("AddQueryDef"));
    return err.ok();
}

} // namespace pondra
