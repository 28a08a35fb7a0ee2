/*
 * Wraps one SQLite handle with nested transactions, a cache of idle compiled statements, table
 * definitions, and the conversion between Qt values and their stored forms. A Statement filled by
 * prepareCached() returns to the cache through giveBack() when it is destroyed, and syncSchema()
 * empties the cache when the schema cookie has moved. tableDef() checks the same cookie and builds
 * definitions from SQLite's columns plus the _pondra_ catalogue tables. Values go in through
 * toStorage() or paramToStorage() and then bindStorage(), and come out through readColumn() and
 * fromStorage(). Closing and rolling back drain the registered readers first.
 */
#include "SqliteConnection.h"

#include "CheckedNumber.h"

#include <QDateTime>
#include <climits>
#include <cmath>
#include <sqlite3.h>

namespace pondra::db {

// A statement with a cache goes back to its connection for reuse, others are finalized here.
// sqlite3_finalize() accepts null, so a Statement whose prepare failed needs no test.
Statement::~Statement()
{
    if (m_cache && m_st)
        m_cache->giveBack(*this);
    else
        sqlite3_finalize(m_st);
}

namespace {
// Limits idle statements only: one that is in use is in neither m_idle nor m_idleOrder until it
// comes back.
constexpr int kStatementCacheSize = 48;
}

SqliteConnection::SqliteConnection(sqlite3* db, const QString& path) : m_db(db), m_path(path) {}

SqliteConnection::~SqliteConnection()
{
    close();
}

void SqliteConnection::drainReaders(const QString& table)
{
    const auto readers = m_readers; // a reader that finishes leaves the list
    for (const auto& drain : readers)
        drain(table);
}

// The order matters: readers are drained while the handle still works, idle statements are
// finalized, and an open transaction is rolled back before the handle goes. sqlite3_close_v2()
// tolerates statements that callers still hold and frees the connection once the last of them is
// finalized. A second call returns at once, so the destructor may follow an explicit close().
void SqliteConnection::close()
{
    if (!m_db)
        return;
    drainReaders();
    m_readers.clear();
    clearStatementCache();
    sqlite3_finalize(m_versionStatement);
    m_versionStatement = nullptr;
    if (m_depth > 0)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_depth = 0;
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

Error SqliteConnection::closedError() const
{
    return {ErrorCode::ObjectInvalid, QStringLiteral("Object invalid or no longer set.")};
}

// rc may be a primary or an extended code; the low byte is the primary one, so
// SQLITE_CONSTRAINT_UNIQUE (2067) reaches the case of SQLITE_CONSTRAINT (19). The text comes from
// the handle's latest error, so call this before anything else runs on the connection.
Error SqliteConnection::errorFromRc(int rc) const
{
    const QString msg = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return {};
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return {ErrorCode::Locked,
                QStringLiteral("Could not update; currently locked by another session. (%1)").arg(msg)};
    case SQLITE_CONSTRAINT:
        if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
            return {ErrorCode::DuplicateKey,
                    QStringLiteral("The changes you requested to the table were not successful because "
                                   "they would create duplicate values in the index, primary key, or "
                                   "relationship. (%1)")
                        .arg(msg)};
        if (rc == SQLITE_CONSTRAINT_NOTNULL)
            return {ErrorCode::RequiredMissing, msg};
        // Other constraints, such as CHECK, go on to the tests of the message below.
        break;
    case SQLITE_NOTADB:
        return {ErrorCode::NotADatabase, QStringLiteral("Unrecognized database format '%1'.").arg(m_path)};
    default:
        break;
    }
    // SQLite reports missing tables, unknown columns and syntax errors under one general code, so
    // the message has to tell them apart. "no such table: Kunden" gives Kunden, the part after the
    // first colon.
    if (msg.startsWith(QLatin1String("no such table")))
        return {ErrorCode::TableNotFound,
                QStringLiteral("The database engine cannot find the input table or query '%1'.")
                    .arg(msg.section(u':', 1).trimmed())};
    // raised by our own SQL functions (CLng of a value outside the Long range)
    if (msg.startsWith(numericOverflow({}).description.section(u' ', 0, 2)))
        return {ErrorCode::NumericOverflow, msg};
    if (msg.startsWith(QLatin1String("no such column")))
        return {ErrorCode::UnknownName, QStringLiteral("Too few parameters. Expected 1. (%1)").arg(msg)};
    if (msg.contains(QLatin1String("syntax error")) || msg.startsWith(QLatin1String("unrecognized token"))
        || msg.startsWith(QLatin1String("incomplete input")))
        return {ErrorCode::SyntaxError, QStringLiteral("Syntax error in query expression. (%1)").arg(msg)};
    return {ErrorCode::General, msg};
}

Error SqliteConnection::stepError() const
{
    return errorFromRc(sqlite3_extended_errcode(m_db));
}

Error SqliteConnection::exec(const QString& sql)
{
    if (!m_db)
        return closedError();
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    // sqlite3_changes() keeps the count of the last INSERT, UPDATE or DELETE, so after a BEGIN or
    // CREATE this is still the number from an earlier statement.
    changes = sqlite3_changes(m_db);
    return errorFromRc(rc == SQLITE_OK ? rc : sqlite3_extended_errcode(m_db));
}

// SQLite compiles against the schema it read last until a statement runs, so
// after another program changed a table a new statement would report the old
// columns before its first step; so would a statement kept in the cache. The
// schema cookie tells; a read of the catalogue makes SQLite load the schema again.
void SqliteConnection::syncSchema()
{
    const qint64 version = schemaVersion();
    if (version == m_idleSchemaVersion)
        return;
    // Must be taken before clearStatementCache(), which sets the version back to -1. Coming from
    // -1 there is no known older schema to replace, so the cookie is just noted.
    const bool changed = m_idleSchemaVersion != -1;
    clearStatementCache();
    if (changed)
        sqlite3_exec(m_db, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
    m_idleSchemaVersion = version;
}

// The caller owns *stmt and has to finalize it; after an error it is null. Statements made here do
// not enter the cache by themselves.
Error SqliteConnection::prepare(const QString& sql, sqlite3_stmt** stmt)
{
    *stmt = nullptr;
    if (!m_db)
        return closedError();
    syncSchema();
    const QByteArray u = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(m_db, u.constData(), int(u.size()), stmt, nullptr);
    if (rc != SQLITE_OK) {
        Error e = errorFromRc(sqlite3_extended_errcode(m_db));
        sqlite3_finalize(*stmt);
        *stmt = nullptr;
        return e;
    }
    return {};
}

// A statement already held is finalized, not given back. With checkSchema false the cookie is not
// read, so the caller must know that the schema has not changed since the last check; otherwise a
// statement with outdated columns may come out of the cache.
Error SqliteConnection::prepareCached(const QString& sql, Statement* statement, bool checkSchema)
{
    sqlite3_finalize(statement->m_st);
    statement->m_st = nullptr;
    statement->m_cache = nullptr;
    if (!m_db)
        return closedError();
    if (checkSchema)
        syncSchema();
    if (auto it = m_idle.find(sql); it != m_idle.end()) {
        // The statement leaves both the map and the order list while it is in use, so two users of
        // the same text never share one and disturb each other's position or bindings.
        statement->m_st = it.value();
        m_idle.erase(it);
        m_idleOrder.removeOne(sql);
    } else {
        const QByteArray u = sql.toUtf8();
        const int rc = sqlite3_prepare_v3(m_db, u.constData(), int(u.size()), SQLITE_PREPARE_PERSISTENT,
                                          &statement->m_st, nullptr);
        if (rc != SQLITE_OK) {
            const Error e = errorFromRc(sqlite3_extended_errcode(m_db));
            sqlite3_finalize(statement->m_st);
            statement->m_st = nullptr;
            return e;
        }
    }
    // Set only on success: the destructor gives back whatever has a cache, and giveBack() files it
    // under m_sql.
    statement->m_cache = this;
    statement->m_sql = sql;
    return {};
}

// A statement back from its user: reset (which ends its read) and kept for the
// next user of the same text; the least recently used ones are finalized.
void SqliteConnection::giveBack(Statement& statement)
{
    sqlite3_stmt* st = statement.m_st;
    statement.m_st = nullptr;
    // The connection was closed while the statement was in use. Finalizing it lets SQLite free the
    // handle that sqlite3_close_v2() kept alive for it.
    if (!m_db) {
        sqlite3_finalize(st);
        return;
    }
    sqlite3_reset(st);
    // sqlite3_reset() keeps bound values. Without this, a parameter the next user leaves unbound
    // would carry the previous user's value instead of NULL.
    sqlite3_clear_bindings(st);
    m_idle.insert(statement.m_sql, st);
    m_idleOrder.append(statement.m_sql);
    // New entries go to the end, so the front is the one unused for longest; the 49th idle
    // statement pushes it out.
    while (m_idleOrder.size() > kStatementCacheSize) {
        const QString oldest = m_idleOrder.takeFirst();
        if (auto it = m_idle.find(oldest); it != m_idle.end()) {
            sqlite3_finalize(it.value());
            m_idle.erase(it);
        }
    }
}

// At 192 entries (4 times 48) the whole map is emptied, not single entries. Users who hold a
// shared_ptr to their info keep it alive.
void SqliteConnection::setStatementInfo(const QString& key, std::shared_ptr<const void> info)
{
    // Bounded like the statements: a program with ever new texts must not grow it.
    if (m_statementInfo.size() >= 4 * kStatementCacheSize)
        m_statementInfo.clear();
    m_statementInfo.insert(key, std::move(info));
}

// Statements and the info about them describe one state of the schema and therefore go together.
// Version -1 makes the next syncSchema() take the cookie afresh. Statements in use are not
// touched.
void SqliteConnection::clearStatementCache()
{
    m_statementInfo.clear();
    for (sqlite3_stmt* st : std::as_const(m_idle))
        sqlite3_finalize(st);
    m_idle.clear();
    m_idleOrder.clear();
    m_idleSchemaVersion = -1;
}

// The outermost level is a real transaction, and IMMEDIATE takes the write lock at once, so a
// conflict shows here and not at the first write. Inner levels are savepoints named by the depth
// before it is raised: the second begin() makes pondra_1, the third pondra_2.
Error SqliteConnection::begin()
{
    const Error e = exec(m_depth == 0 ? QStringLiteral("BEGIN IMMEDIATE")
                                      : QStringLiteral("SAVEPOINT pondra_%1").arg(m_depth));
    if (e.ok())
        ++m_depth;
    return e;
}

Error SqliteConnection::commit()
{
    if (m_depth == 0)
        return {ErrorCode::General, QStringLiteral("Commit without a transaction.")};
    // The level being left was opened at depth - 1, so at depth 2 this releases pondra_1. After a
    // failure, such as a busy database, the depth stays and the caller can try again or roll back.
    const Error e = exec(m_depth == 1 ? QStringLiteral("COMMIT")
                                      : QStringLiteral("RELEASE pondra_%1").arg(m_depth - 1));
    if (e.ok())
        --m_depth;
    return e;
}

Error SqliteConnection::rollback()
{
    if (m_depth == 0)
        return {ErrorCode::General, QStringLiteral("Rollback without a transaction.")};
    // Readers are drained while the data is still as they found it, before the rollback changes it
    // beneath them.
    drainReaders();
    Error e;
    if (m_depth == 1) {
        e = exec(QStringLiteral("ROLLBACK"));
    } else {
        const QString sp = QStringLiteral("pondra_%1").arg(m_depth - 1);
        // ROLLBACK TO undoes the work but leaves the savepoint open; the RELEASE removes it, so
        // that the next begin() at this depth can use the name again.
        e = exec(QStringLiteral("ROLLBACK TO ") + sp);
        if (e.ok())
            e = exec(QStringLiteral("RELEASE ") + sp);
    }
    --m_depth; // the level is gone even when SQLite already rolled back
    // The rollback may have undone changes to tables, so definitions read inside the transaction
    // may no longer hold.
    invalidateSchema();
    return e;
}

// -2 reports a closed database or a failed read and stays distinct from the -1 that syncSchema()
// takes for "not known yet". The compiled statement is kept, because this runs before each prepare
// that checks the schema.
qint64 SqliteConnection::schemaVersion()
{
    if (!m_db)
        return -2;
    if (!m_versionStatement
        && sqlite3_prepare_v3(m_db, "PRAGMA schema_version", -1, SQLITE_PREPARE_PERSISTENT, &m_versionStatement, nullptr)
               != SQLITE_OK) {
        sqlite3_finalize(m_versionStatement);
        m_versionStatement = nullptr;
        return -2;
    }
    const qint64 version = sqlite3_step(m_versionStatement) == SQLITE_ROW ? sqlite3_column_int64(m_versionStatement, 0) : -2;
    // A statement left standing on its row would hold a read transaction open.
    sqlite3_reset(m_versionStatement);
    return version;
}

// Gives the table's name as the schema spells it, or an empty string when there is no such table.
// NOCASE folds ASCII letters only: KUNDEN finds Kunden, but a capital umlaut does not match a
// small one.
QString SqliteConnection::sqlTableName(const QString& name)
{
    Statement st;
    if (!prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=? COLLATE NOCASE"), st.ptr()).ok())
        return {};
    if (bindStorage(st.get(), 1, name) != SQLITE_OK)
        return {};
    return sqlite3_step(st.get()) == SQLITE_ROW ? readColumn(st.get(), 0).toString() : QString();
}

bool SqliteConnection::tableDef(const QString& name, TableDef* out)
{
    const qint64 v = schemaVersion();
    // One changed cookie drops every definition, not just that of the changed table. Writing rows
    // to the _pondra_ tables alone does not move the cookie, so code that does this has to see to
    // it that the definitions are dropped.
    if (v != m_schemaVersion) {
        m_defs.clear();
        m_schemaVersion = v;
    }
    const QString key = name.toLower();
    auto it = m_defs.constFind(key);
    if (it != m_defs.constEnd()) {
        *out = it.value();
        return true;
    }
    TableDef def;
    if (!loadTableDef(name, &def))
        return false;
    m_defs.insert(key, def);
    *out = def;
    return true;
}

namespace {

// Guesses a field type for columns the catalogue does not describe. The tests look for parts of
// the declaration and their order counts: DATETIME and TIMESTAMP become Date, TINYINT becomes
// Long, VARCHAR(20) matches none and ends as Text. A column declared without a type is taken as
// LongBinary.
int typeFromDeclared(const QString& declared)
{
    const QString d = declared.toUpper();
    if (d.contains(QLatin1String("DATE")) || d.contains(QLatin1String("TIME")))
        return FieldType::Date;
    if (d.contains(QLatin1String("BOOL")) || d == QLatin1String("BIT"))
        return FieldType::Boolean;
    if (d.contains(QLatin1String("INT")))
        return FieldType::Long;
    if (d.contains(QLatin1String("REAL")) || d.contains(QLatin1String("FLOA")) || d.contains(QLatin1String("DOUB"))
        || d.contains(QLatin1String("NUM")) || d.contains(QLatin1String("DEC")))
        return FieldType::Double;
    if (d.contains(QLatin1String("BLOB")) || d.isEmpty())
        return FieldType::LongBinary;
    if (d.contains(QLatin1String("MEMO")))
        return FieldType::Memo;
    return FieldType::Text;
}

} // namespace

bool SqliteConnection::loadTableDef(const QString& name, TableDef* out)
{
    const QString sqlName = sqlTableName(name);
    if (sqlName.isEmpty())
        return false;
    TableDef def;
    def.name = sqlName;
    // Physical columns give the order; the catalogue gives the Jet properties.
    const QHash<QString, FieldDef> meta = catalogueFields(sqlName);
    {
        Statement st;
        if (!prepare(QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(sqlName)), st.ptr()).ok())
            return false;
        while (sqlite3_step(st.get()) == SQLITE_ROW) {
            const QString col = readColumn(st.get(), 1).toString();
            FieldDef f = meta.value(col.toLower());
            // An empty name means the catalogue has no entry, so type and required come from
            // SQLite's own declaration (columns 2 and 3 of table_info). Zero-length text is then
            // allowed, as SQLite has no rule against it.
            if (f.name.isEmpty()) {
                f.type = typeFromDeclared(readColumn(st.get(), 2).toString());
                f.required = sqlite3_column_int(st.get(), 3) != 0;
                f.allowZeroLength = true;
            }
            // SQLite's spelling and order win over the catalogue's, so ordinalPosition is simply
            // the count of fields appended before this one.
            f.name = col;
            f.ordinalPosition = int(def.fields.size());
            def.fields.append(f);
        }
    }
    Statement attr;
    // In a database without this catalogue table the prepare fails and attributes stays 0; a plain
    // SQLite table still gets a definition.
    if (prepare(QStringLiteral("SELECT attributes FROM _pondra_tables WHERE name = ?"), attr.ptr()).ok()) {
        if (bindStorage(attr.get(), 1, sqlName) == SQLITE_OK && sqlite3_step(attr.get()) == SQLITE_ROW)
            def.attributes = sqlite3_column_int64(attr.get(), 0);
    }
    def.indexes = catalogueIndexes(sqlName);
    *out = def;
    return true;
}

// Jet properties of the table's fields, by lower-case name.
QHash<QString, FieldDef> SqliteConnection::catalogueFields(const QString& sqlName)
{
    QHash<QString, FieldDef> meta;
    Statement st;
    // A missing catalogue table is no error here: the empty result makes loadTableDef() describe
    // the fields from SQLite's declarations.
    if (!prepare(QStringLiteral("SELECT name, type, size, required, zerolen, defval, vrule, vtext "
                                "FROM _pondra_fields WHERE tbl = ?"), st.ptr()).ok())
        return meta;
    if (bindStorage(st.get(), 1, sqlName) != SQLITE_OK)
        return meta;
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
        FieldDef f;
        f.name = readColumn(st.get(), 0).toString();
        f.type = sqlite3_column_int(st.get(), 1);
        f.size = sqlite3_column_int(st.get(), 2);
        f.required = sqlite3_column_int(st.get(), 3) != 0;
        f.allowZeroLength = sqlite3_column_int(st.get(), 4) != 0;
        f.defaultValue = readColumn(st.get(), 5).toString();
        f.validationRule = readColumn(st.get(), 6).toString();
        f.validationText = readColumn(st.get(), 7).toString();
        // These two flags are not stored in the catalogue but follow from the type.
        f.autoIncrement = f.type == FieldType::AutoLong;
        f.fixedLength = f.type == FieldType::FixedText;
        meta.insert(f.name.toLower(), f);
    }
    return meta;
}

QList<IndexDef> SqliteConnection::catalogueIndexes(const QString& sqlName)
{
    QList<IndexDef> out;
    Statement st;
    if (!prepare(QStringLiteral("SELECT name, fields, primarykey, isunique, required, ignorenulls "
                                "FROM _pondra_indexes WHERE tbl = ? ORDER BY seq"), st.ptr()).ok())
        return out;
    if (bindStorage(st.get(), 1, sqlName) != SQLITE_OK)
        return out;
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
        IndexDef ix;
        ix.name = readColumn(st.get(), 0).toString();
        // The fields are stored as one text: "Nr,-Datum" becomes two entries, and the minus stays
        // on the second for indexFieldName() to read.
        ix.fields = readColumn(st.get(), 1).toString().split(u',', Qt::SkipEmptyParts);
        ix.primary = sqlite3_column_int(st.get(), 2) != 0;
        ix.unique = sqlite3_column_int(st.get(), 3) != 0;
        ix.required = sqlite3_column_int(st.get(), 4) != 0;
        ix.ignoreNulls = sqlite3_column_int(st.get(), 5) != 0;
        out.append(ix);
    }
    return out;
}

// ---- values -----------------------------------------------------------------

QString quoteIdentifier(const QString& name)
{
    QString n = name;
    // A quote inside the name is doubled, or it would end the identifier early: a"b becomes
    // "a""b".
    n.replace(u'"', QLatin1String("\"\""));
    return u'"' + n + u'"';
}

// SQLite's index names are unique across the database, not per table, so the table goes in front:
// index Nr of Kunden becomes Kunden__Nr.
QString sqlIndexName(const QString& table, const QString& index)
{
    return table + QStringLiteral("__") + index;
}

// "-Datum" gives Datum and sets *descending to true; "+Nr" and "Nr" give Nr and false. The sign
// has to be the very first character, since blanks are trimmed after the test. descending may be
// null.
QString indexFieldName(QString entry, bool* descending)
{
    const bool desc = entry.startsWith(u'-');
    if (desc || entry.startsWith(u'+'))
        entry.remove(0, 1);
    if (descending)
        *descending = desc;
    return entry.trimmed();
}

QString indexColumnsSql(const QStringList& entries)
{
    QStringList cols;
    for (const QString& entry : entries) {
        bool desc = false;
        const QString name = indexFieldName(entry, &desc);
        // The sign must be off before quoting, or it would become part of the identifier: "Nr" and
        // "-Datum" give "Nr", "Datum" DESC.
        cols << quoteIdentifier(name) + (desc ? QStringLiteral(" DESC") : QString());
    }
    return cols.join(QStringLiteral(", "));
}

Error itemNotFound(const QString& name)
{
    return {ErrorCode::ItemNotFound, QStringLiteral("Item not found in this collection. (%1)").arg(name)};
}

QVariant readColumn(sqlite3_stmt* stmt, int col)
{
    // SQLite stores a type with each value, not just with the column, so two rows may give
    // different QVariant types for the same column. fromStorage() evens that out by field type.
    switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt, col)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, col));
    case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
        // The length is passed so that text with a zero character inside is not cut, and the bytes
        // are copied because SQLite's pointer is valid only until the statement moves on.
        return QVariant(QString::fromUtf8(p, sqlite3_column_bytes(stmt, col)));
    }
    case SQLITE_BLOB: {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, col));
        return QVariant(QByteArray(p, sqlite3_column_bytes(stmt, col)));
    }
    default:
        return {};
    }
}

// SQLITE_OK, or the code of the bind that failed (too big, out of memory, a
// value no column type holds): a failed bind must not run as a silent NULL.
int bindStorage(sqlite3_stmt* stmt, int index, const QVariant& s)
{
    if (s.isNull())
        return sqlite3_bind_null(stmt, index);
    switch (s.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
        return sqlite3_bind_int64(stmt, index, s.toLongLong());
    case QMetaType::ULongLong:
        // SQLite integers are signed 64-bit: a value above 9223372036854775807 would turn negative
        // in the cast, so it is refused.
        if (s.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return SQLITE_MISMATCH;
        return sqlite3_bind_int64(stmt, index, sqlite3_int64(s.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(stmt, index, s.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray b = s.toByteArray();
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once; b is gone when this function
        // returns, long before the statement runs.
        return sqlite3_bind_blob64(stmt, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
    }
    default: {
        // Whatever has no case above is bound as Qt's text for it. A bool would arrive as "true"
        // instead of -1, so such values have to pass through paramToStorage() or toStorage()
        // first.
        const QByteArray u = s.toString().toUtf8();
        return sqlite3_bind_text64(stmt, index, u.constData(), sqlite3_uint64(u.size()), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    }
    }
}

int bindStorage(sqlite3_stmt* stmt, const QVariantList& storage)
{
    for (int i = 0; i < storage.size(); ++i) {
        // SQL parameters count from 1, the list from 0. The first failure stops the loop, and the
        // statement should not be run then.
        if (const int rc = bindStorage(stmt, i + 1, storage.at(i)); rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

// Takes values as a caller has them and converts each; the list overload of bindStorage() expects
// them in stored form already.
int bindParams(sqlite3_stmt* stmt, const QVariantList& params)
{
    for (int i = 0; i < params.size(); ++i) {
        if (const int rc = bindStorage(stmt, i + 1, paramToStorage(params.at(i))); rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

namespace {

// Dates and times in their stored forms, "yyyy-MM-dd" and "yyyy-MM-dd
// HH:mm:ss", written digit by digit: Qt's formatter reads its pattern again
// for every value, and an evaluation stores millions. Years beyond 1 to 9999
// go to Qt, as before.
void putDigits(char16_t* at, int value, int digits)
{
    // Fills from the right, so missing places become zeros: 7 in two digits is written as 07.
    // Digits beyond the given width are dropped, so the value has to fit and must not be negative.
    for (int i = digits - 1; i >= 0; --i, value /= 10)
        at[i] = char16_t(u'0' + value % 10);
}

QString isoDateText(const QDate& d)
{
    if (!d.isValid() || d.year() < 1 || d.year() > 9999)
        return d.toString(Qt::ISODate);
    char16_t text[10] = {0, 0, 0, 0, u'-', 0, 0, u'-', 0, 0};
    putDigits(text, d.year(), 4);
    putDigits(text + 5, d.month(), 2);
    putDigits(text + 8, d.day(), 2);
    return QString(reinterpret_cast<const QChar*>(text), 10);
}

QString dateTimeText(const QDateTime& dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    // Midnight is stored as the date alone, so such a value comes back from fromStorage() as a
    // QDate, not a QDateTime.
    if (t == QTime(0, 0))
        return isoDateText(d);
    if (!d.isValid() || !t.isValid() || d.year() < 1 || d.year() > 9999)
        return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    char16_t text[19] = {0, 0, 0, 0, u'-', 0, 0, u'-', 0, 0, u' ', 0, 0, u':', 0, 0, u':', 0, 0};
    putDigits(text, d.year(), 4);
    putDigits(text + 5, d.month(), 2);
    putDigits(text + 8, d.day(), 2);
    putDigits(text + 11, t.hour(), 2);
    putDigits(text + 14, t.minute(), 2);
    putDigits(text + 17, t.second(), 2);
    return QString(reinterpret_cast<const QChar*>(text), 19);
}

// Texts a user or file gives for a date: ISO, German, US with slashes, or a time.
QString parseDateText(const QString& text)
{
    const QString s = text.trimmed();
    static const char* dateFormats[] = {"yyyy-MM-dd", "d.M.yyyy", "d.M.yy", "M/d/yyyy"};
    static const char* timeFormats[] = {"HH:mm:ss", "H:mm:ss", "H:mm"};
    QString datePart = s.section(u' ', 0, 0);
    QString timePart = s.section(u' ', 1).trimmed();
    // For an ISO text with T, the first 10 characters are the date and the 8 from position 11 the
    // time; fractions of a second and a zone suffix after them are ignored.
    if (s.contains(u'T') && s.size() >= 19) {
        datePart = s.left(10);
        timePart = s.mid(11, 8);
    }
    // A colon in the first word means a time without a date, which the loop at the end handles.
    if (!datePart.contains(u':')) {
        QDate d;
        // The separators decide the reading: with dots the day comes first, with slashes the
        // month.
        for (const char* f : dateFormats) {
            d = QDate::fromString(datePart, QLatin1String(f));
            if (d.isValid())
                break;
        }
        if (!d.isValid())
            return {};
        if (d.year() < 100)
            d = d.addYears(d.year() < 30 ? 2000 : 1900);
        if (timePart.isEmpty())
            return d.toString(Qt::ISODate);
        // A time part that fits none of the formats makes the whole text invalid; the date is not
        // kept without its time.
        for (const char* f : timeFormats) {
            const QTime t = QTime::fromString(timePart, QLatin1String(f));
            if (t.isValid())
                return dateTimeText(QDateTime(d, t));
        }
        return {};
    }
    for (const char* f : timeFormats) {
        const QTime t = QTime::fromString(s, QLatin1String(f));
        if (t.isValid())
            return t.toString(QStringLiteral("HH:mm:ss"));
    }
    return {};
}

Error mismatch(const FieldDef& f)
{
    return {ErrorCode::TypeMismatch, QStringLiteral("Data type conversion error (field '%1').").arg(f.name)};
}

bool isIntegerType(int t)
{
    return t == FieldType::AutoLong || t == FieldType::Byte || t == FieldType::Integer || t == FieldType::Long
           || t == FieldType::BigInt;
}

// Currency and Decimal belong here because toStorage() keeps them as doubles, like the
// floating-point types.
bool isRealType(int t)
{
    return t == FieldType::Currency || t == FieldType::Single || t == FieldType::Double || t == FieldType::Decimal;
}

// A whole number goes into an integer field only when the field's size holds it.
Error integerToStorage(qint64 n, const FieldDef& f, QVariant* out)
{
    qint64 min = 0;
    qint64 max = 0;
    // Where integerFieldRange() gives no range for the type, the number is stored unchecked.
    if (integerFieldRange(f.type, &min, &max) && (n < min || n > max))
        return numericOverflow(QStringLiteral("field '%1'").arg(f.name));
    *out = QVariant(n);
    return {};
}

bool numberFromText(const QString& text, double* out)
{
    QString s = text.trimmed();
    if (!s.contains(u'.'))
        s.replace(u',', u'.');
    bool ok = false;
    *out = s.toDouble(&ok);
    return ok;
}

// The stored texts of dates and times are read by hand: a parser made for
// every value cost a quarter of reading a weighing. Texts that are not plain
// digits where we expect them go to Qt's parser as before, so odd ones read
// as they always did.
int digitsAt(const QString& text, int from, int n)
{
    int v = 0;
    for (int i = from; i < from + n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

// "yyyy-MM-dd" at the start of text (at least 10 long).
QDate storedDate(const QString& text)
{
    if (text.at(4) != u'-' || text.at(7) != u'-')
        return {};
    const int y = digitsAt(text, 0, 4);
    const int m = digitsAt(text, 5, 2);
    const int d = digitsAt(text, 8, 2);
    // The lower bound on y also catches the -1 of digitsAt(). A month of 13 passes the test but
    // gives an invalid QDate, which sends dateFromStorage() to Qt's parser.
    return y >= 1000 && m >= 0 && d >= 0 ? QDate(y, m, d) : QDate();
}

// "HH:mm:ss" from position from (text at least from + 8 long).
QTime storedTime(const QString& text, int from)
{
    if (text.at(from + 2) != u':' || text.at(from + 5) != u':')
        return {};
    const int h = digitsAt(text, from, 2);
    const int m = digitsAt(text, from + 3, 2);
    const int s = digitsAt(text, from + 6, 2);
    return h >= 0 && m >= 0 && s >= 0 ? QTime(h, m, s) : QTime();
}

QVariant dateFromStorage(const QVariant& s)
{
    const QString text = s.toString();
    // Length and separator tell the forms apart: 10 characters are a date, 19 or more a date with
    // time, 8 a time. The result is a QDate, QDateTime or QTime accordingly, and text of another
    // shape comes back unchanged.
    if (text.size() == 10 && text.at(4) == u'-') {
        if (const QDate d = storedDate(text); d.isValid())
            return d;
        return QDate::fromString(text, Qt::ISODate);
    }
    if (text.size() >= 19 && text.at(4) == u'-') {
        if (text.at(10) == u' ' || text.at(10) == u'T') {
            const QDate d = storedDate(text);
            const QTime t = storedTime(text, 11);
            if (d.isValid() && t.isValid()) {
                const QDateTime dt(d, t);
                if (dt.date() == d && dt.time() == t) // not in a gap of daylight saving time
                    return dt;
            }
        }
        return QDateTime::fromString(text.left(19).replace(u'T', u' '), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    if (text.size() == 8 && text.at(2) == u':') {
        if (const QTime t = storedTime(text, 0); t.isValid())
            return t;
        return QTime::fromString(text, QStringLiteral("HH:mm:ss"));
    }
    return s;
}

} // namespace

QVariant paramToStorage(const QVariant& v)
{
    if (v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::Bool:
        // True is stored as -1; fromStorage() reads any number other than 0 as true.
        return QVariant(qint64(v.toBool() ? -1 : 0));
    case QMetaType::QDate:
        return isoDateText(v.toDate());
    case QMetaType::QDateTime:
        return dateTimeText(v.toDateTime());
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QVariant(v.toLongLong());
    case QMetaType::Float:
        return QVariant(v.toDouble());
    default:
        // Doubles, texts and byte arrays are in stored form already. An unsigned 64-bit number
        // passes too, and bindStorage() checks its range.
        return v;
    }
}

// Converts by the field's type and fails with a type mismatch or a numeric overflow; *out is Null
// after a failure. Null is accepted for fields of any type, because validate() is what checks
// required.
Error toStorage(const QVariant& v, const FieldDef& f, QVariant* out)
{
    *out = QVariant();
    if (v.isNull() || !v.isValid())
        return {};
    const int t = f.type;
    if (t == FieldType::Boolean) {
        bool b = false;
        if (v.typeId() == QMetaType::QString) {
            // Accepts true and yes, false and no, an empty text as false, or a number: "2" is true
            // and "0,0" false. Any other word is a mismatch.
            const QString s = v.toString().trimmed().toLower();
            double d = 0;
            if (s == QLatin1String("true") || s == QLatin1String("yes"))
                b = true;
            else if (s == QLatin1String("false") || s == QLatin1String("no") || s.isEmpty())
                b = false;
            else if (numberFromText(s, &d))
                b = d != 0;
            else
                return mismatch(f);
        } else {
            b = v.toDouble() != 0.0 || v.toBool();
        }
        *out = QVariant(qint64(b ? -1 : 0));
        return {};
    }
    if (isIntegerType(t) || isRealType(t)) {
        double d = 0;
        if (v.typeId() == QMetaType::QString) {
            if (!numberFromText(v.toString(), &d))
                return mismatch(f);
        } else if (v.typeId() == QMetaType::Bool) {
            d = v.toBool() ? -1 : 0;
        } else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
            // Integers take a direct way, since a double holds them exactly only up to 2^53:
            // 9007199254740993 would be stored as 9007199254740992.
            if (isIntegerType(t))
                return integerToStorage(v.toLongLong(), f, out);
            d = v.toDouble();
        } else {
            bool ok = false;
            d = v.toDouble(&ok);
            if (!ok)
                return mismatch(f);
        }
        if (!isIntegerType(t)) {
            *out = QVariant(d);
            return {};
        }
        // Halves go to the even neighbour, so 2.5 is stored as 2 and 3.5 as 4. This guards the
        // 64-bit conversion; the field's own range is checked afterwards by integerToStorage().
        const std::optional<qint64> n = checkedInteger(d, Rounding::HalfToEven);
        if (!n)
            return numericOverflow(QStringLiteral("field '%1'").arg(f.name));
        return integerToStorage(*n, f, out);
    }
    if (t == FieldType::Date) {
        const QVariant s = paramToStorage(v);
        if (v.typeId() == QMetaType::QString) {
            // Blank text means no date: *out stays Null and this is no error.
            if (v.toString().trimmed().isEmpty())
                return {};
            const QString iso = parseDateText(v.toString());
            if (iso.isEmpty())
                return mismatch(f);
            *out = iso;
            return {};
        }
        // Dates and times have become text by now. Numbers and byte arrays have not, and a date
        // field refuses them.
        if (s.typeId() != QMetaType::QString)
            return mismatch(f);
        *out = s;
        return {};
    }
    if (t == FieldType::LongBinary || t == FieldType::Binary) {
        *out = v.typeId() == QMetaType::QByteArray ? v : QVariant(v.toString().toUtf8());
        return {};
    }
    // The remaining types are stored as text. Going through paramToStorage() first gives dates
    // their ISO form and makes true "-1" instead of "true".
    const QVariant s = paramToStorage(v);
    *out = s.typeId() == QMetaType::QByteArray ? QVariant(QString::fromUtf8(s.toByteArray()))
                                                : QVariant(s.toString());
    return {};
}

QVariant fromStorage(const QVariant& s, int t)
{
    if (s.isNull())
        return {};
    const bool isInt = s.typeId() == QMetaType::LongLong;
    switch (t) {
    case FieldType::Boolean:
        // Besides numbers, the text "true" in any case counts as true, for columns that hold
        // words.
        return QVariant(s.toLongLong() != 0 || (s.typeId() == QMetaType::QString && s.toString().toLower() == "true"));
    case FieldType::AutoLong:
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
        // isInt has confirmed that the QVariant holds a qint64, which this direct read of its
        // memory depends on.
        if (isInt)
            return QVariant(qint32(*static_cast<const qint64*>(s.constData())));
        return s.canConvert<int>() ? QVariant(qint32(s.toLongLong())) : s;
    case FieldType::BigInt:
        return QVariant(s.toLongLong());
    case FieldType::Currency:
    case FieldType::Single:
    case FieldType::Double:
    case FieldType::Decimal:
        return s.typeId() == QMetaType::Double ? s : QVariant(s.toDouble());
    case FieldType::Date:
        return s.typeId() == QMetaType::QString ? dateFromStorage(s) : s;
    case FieldType::Text:
    case FieldType::FixedText:
    case FieldType::Memo:
    case FieldType::Guid:
        // Text passes as it is; a number found in a text column becomes its digits, and bytes are
        // decoded as UTF-8.
        if (s.typeId() == QMetaType::QString)
            return s;
        return s.typeId() == QMetaType::QByteArray ? QVariant(QString::fromUtf8(s.toByteArray()))
                                                   : QVariant(s.toString());
    case FieldType::LongBinary:
    case FieldType::Binary:
        return s.typeId() == QMetaType::QByteArray ? s : QVariant(s.toString().toUtf8());
    default:
        // Reached for type 0, where the value decides. Whole numbers become qint32 when they fit:
        // 2147483647 does, 2147483648 stays a qint64.
        if (isInt) {
            const qint64 n = s.toLongLong();
            return n >= INT_MIN && n <= INT_MAX ? QVariant(qint32(n)) : QVariant(n);
        }
        return s;
    }
}

} // namespace pondra::db
