/*
 * Keeps a Jet-style database in an SQLite file, with field and index properties that SQLite has no
 * place for held in _pondra_ catalogue tables beside the data. Opening configures the handle,
 * makes sure the catalogue exists and only then hands the connection to a SqliteDatabase, which
 * shares it with its recordsets. Statements come in as Jet SQL, are translated and run, while
 * schema changes go through inSchemaTransaction so that the SQLite table and its catalogue rows
 * change together or not at all. An Error converts to true on failure, and remember() keeps the
 * latest one in m_lastError, success included.
 */
#include "SqliteDatabase.h"

#include "JetDdl.h"
#include "JetSql.h"
#include "SchemaEdits.h"
#include "SqliteFunctions.h"

#include <QFileInfo>
#include <sqlite3.h>

namespace pondra::db {

namespace {

// Run on each open, hence IF NOT EXISTS. The NOCASE keys let a lookup find a name in any ASCII
// case. writeCatalogue inserts into the fields and indexes tables by position, so a column added
// or moved here must be matched there.
const char* const kCatalogue[] = {
    "CREATE TABLE IF NOT EXISTS _pondra_tables(name TEXT PRIMARY KEY COLLATE NOCASE, seq INTEGER, "
    "attributes INTEGER DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS _pondra_fields(tbl TEXT COLLATE NOCASE, name TEXT COLLATE NOCASE, "
    "ord INTEGER, type INTEGER, size INTEGER, required INTEGER, zerolen INTEGER, defval TEXT, "
    "vrule TEXT, vtext TEXT, PRIMARY KEY(tbl, name))",
    "CREATE TABLE IF NOT EXISTS _pondra_indexes(tbl TEXT COLLATE NOCASE, name TEXT COLLATE NOCASE, "
    "seq INTEGER, fields TEXT, primarykey INTEGER, isunique INTEGER, required INTEGER, "
    "ignorenulls INTEGER, PRIMARY KEY(tbl, name))",
    "CREATE TABLE IF NOT EXISTS _pondra_queries(name TEXT PRIMARY KEY COLLATE NOCASE, sql TEXT)",
    "CREATE TABLE IF NOT EXISTS _pondra_settings(name TEXT PRIMARY KEY, value TEXT)",
};

// The order of the text collation; a file whose indexes were built with an
// older order is reindexed once when it is opened.
constexpr int kTextOrder = 2;

// Hides the catalogue, SQLite's own tables and the temporary table of rebuild() from callers: such
// names are not listed, not found and cannot be created.
bool isInternal(const QString& name)
{
    return name.startsWith(QLatin1String("_pondra_"), Qt::CaseInsensitive)
           || name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive);
}

// Sets *out only when every step succeeded; on failure the caller's pointer stays as it was. The
// steps are chained, so the first error is the one returned.
Error openHandle(const QString& path, int flags, std::shared_ptr<SqliteConnection>* out)
{
    sqlite3* h = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &h, flags, nullptr);
    // Wrapped before rc is looked at, because SQLite normally gives out a handle even when opening
    // fails, and the error is then reported through the connection.
    auto conn = std::make_shared<SqliteConnection>(h, path);
    if (rc != SQLITE_OK)
        return conn->errorFromRc(rc);
    sqlite3_extended_result_codes(h, 1);
    // Waits up to 10 seconds for a lock held by another connection before a statement fails as
    // busy.
    sqlite3_busy_timeout(h, 10000);
    // A misspelt column in double quotes must be an error, not a string:
    // identifiers are always double-quoted after translation.
    sqlite3_db_config(h, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(h, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // SQLite keeps application functions with the connection and not in the file, so each new
    // handle needs them before a statement that uses them is prepared.
    rc = registerJetFunctions(h);
    if (rc != SQLITE_OK)
        return conn->errorFromRc(rc);
    // Fails here on a file that is not a database.
    Error e = conn->exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    // With enforcement on, the DROP TABLE in rebuild() would first delete the old rows implicitly,
    // which can fail on or cascade into tables that refer to them.
    if (e.ok())
        e = conn->exec(QStringLiteral("PRAGMA foreign_keys=OFF"));
    // Every commit reaches the disk before it is acknowledged: a weighing the
    // driver was told is stored survives a power cut (NORMAL would lose the
    // last commits of the log).
    if (e.ok())
        e = conn->exec(QStringLiteral("PRAGMA synchronous=FULL"));
    // Files of a few GB (a million weighings): a 2 MB page cache and no
    // memory map, so that reading through a whole table (an evaluation of ten
    // years, a copy, a search) holds 2 MB of its pages, not the file. Mapped
    // pages count as the program's memory; measured on a 1 M file the map
    // saved 4 % of an evaluation's time and up to 10 % of a quick search's,
    // and cost 550 MB.
    if (e.ok())
        e = conn->exec(QStringLiteral("PRAGMA cache_size=-2048"));
    if (e.ok())
        e = conn->exec(QStringLiteral("PRAGMA mmap_size=0"));
    if (e.ok())
        e = ensureCatalogue(*conn);
    if (e)
        return e;
    *out = conn;
    return {};
}

Error fileMissing(const QString& path)
{
    return {ErrorCode::FileNotFound, QStringLiteral("Could not find file '%1'.").arg(path)};
}

Error fileExists(const QString& path)
{
    return {ErrorCode::DatabaseExists, QStringLiteral("Database '%1' already exists.").arg(path)};
}

// Literal defaults also go into the column so plain INSERT statements get them.
QString literalDefault(const QString& def)
{
    const QString d = def.trimmed();
    if (d.isEmpty())
        return {};
    // True is stored as -1, so a default of Yes becomes -1 and not 1.
    const QString l = d.toLower();
    if (l == QLatin1String("true") || l == QLatin1String("yes"))
        return QStringLiteral("-1");
    if (l == QLatin1String("false") || l == QLatin1String("no"))
        return QStringLiteral("0");
    QList<JetToken> tk;
    if (!tokenizeJetSql(d, &tk))
        return {};
    // Counts the tokens that are neither blanks nor a leading minus. "- 5" gives minus and one
    // token, so the result is -5; "5 + 1" gives three and is no literal.
    int sig = 0;
    bool minus = false;
    JetToken last{JetTokenKind::Space, {}, 0, 0};
    for (const JetToken& t : tk) {
        if (t.kind == JetTokenKind::Space)
            continue;
        if (t.kind == JetTokenKind::Op && t.text == QLatin1String("-") && sig == 0) {
            minus = true;
            continue;
        }
        last = t;
        ++sig;
    }
    // An expression yields an empty string, and columnSql then writes no DEFAULT clause for it.
    if (sig != 1)
        return {};
    if (last.kind == JetTokenKind::Number)
        return (minus ? QStringLiteral("-") : QString()) + last.text;
    // The whole text is translated so that the quoting becomes SQLite's. A minus before a string
    // is not accepted as a literal.
    if (last.kind == JetTokenKind::String && !minus)
        return translateJetSql(d);
    return {};
}

bool validFieldType(int t)
{
    static const QList<int> known = {FieldType::AutoLong, FieldType::FixedText, FieldType::Boolean,
                                     FieldType::Byte,     FieldType::Integer,   FieldType::Long,
                                     FieldType::Currency, FieldType::Single,    FieldType::Double,
                                     FieldType::Date,     FieldType::Binary,    FieldType::Text,
                                     FieldType::LongBinary, FieldType::Memo,    FieldType::Guid,
                                     FieldType::BigInt,   FieldType::Decimal};
    return known.contains(t);
}

// Makes type and flags agree in both directions: a Long flagged autoIncrement becomes AutoLong,
// and an AutoLong without the flag gets it. A text field with size 0 or less becomes 255 long;
// other types keep their size.
FieldDef normalised(FieldDef f)
{
    f.autoIncrement = f.autoIncrement || f.type == FieldType::AutoLong;
    f.fixedLength = f.fixedLength || f.type == FieldType::FixedText;
    if (f.autoIncrement)
        f.type = FieldType::AutoLong;
    if ((f.type == FieldType::Text || f.type == FieldType::FixedText) && f.size <= 0)
        f.size = 255;
    return f;
}

// Picks the first AutoLong field, since SQLite allows a single INTEGER PRIMARY KEY per table. The
// -1 for none matches no column position in createTableSql.
int rowidAliasIndex(const TableDef& def)
{
    for (int i = 0; i < def.fields.size(); ++i) {
        if (def.fields.at(i).type == FieldType::AutoLong)
            return i;
    }
    return -1;
}

// The name is passed apart from def so that rebuild() can create the new table under a temporary
// name. Indexes, the primary one included, are not part of this statement; createSqlIndex adds
// them afterwards.
QString createTableSql(const QString& name, const TableDef& def)
{
    const int alias = rowidAliasIndex(def);
    QStringList cols;
    for (int i = 0; i < def.fields.size(); ++i)
        cols << columnSql(def.fields.at(i), i == alias);
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(quoteIdentifier(name), cols.join(QStringLiteral(", ")));
}

// The sign of an entry is removed before the lookup, so "-Datum" needs a field Datum. An index
// without entries gives false.
bool indexUsesOnly(const IndexDef& ix, const TableDef& def)
{
    for (const QString& f : ix.fields) {
        if (def.fieldIndex(indexFieldName(f)) < 0)
            return false;
    }
    return !ix.fields.isEmpty();
}

} // namespace

// Compares the order noted in the settings with kTextOrder and rebuilds the text indexes when they
// differ. It issues BEGIN itself, so it must be called with no transaction open. A new file has no
// entry, counts as 0 and passes through the same steps once.
Error ensureTextOrder(SqliteConnection& conn)
{
    // Leaves *order alone when there is no row. The statement is finalized on return, so no read
    // is left open when the transaction begins or commits.
    const auto storedOrder = [&conn](int* order) {
        Statement st;
        Error e = conn.prepare(QStringLiteral("SELECT value FROM _pondra_settings WHERE name='text order'"), st.ptr());
        if (e)
            return e;
        const int rc = sqlite3_step(st.get());
        if (rc == SQLITE_ROW)
            *order = sqlite3_column_int(st.get(), 0);
        else if (rc != SQLITE_DONE)
            return conn.errorFromRc(rc);
        return Error();
    };
    int order = 0;
    Error e = storedOrder(&order);
    if (e || order == kTextOrder)
        return e;
    // Another program may be doing the same: check again inside the write lock.
    e = conn.exec(QStringLiteral("BEGIN IMMEDIATE"));
    if (e)
        return e;
    // If another program was faster, order is now 2, both writes are skipped and the COMMIT ends
    // an empty transaction.
    e = storedOrder(&order);
    if (!e && order != kTextOrder)
        e = conn.exec(QStringLiteral("REINDEX ") + QLatin1String(kTextCollation));
    // Noted in the same transaction as the REINDEX: a crash in between undoes both, and the next
    // open does the work again.
    if (!e && order != kTextOrder)
        e = conn.exec(QStringLiteral("INSERT OR REPLACE INTO _pondra_settings(name, value) VALUES('text order', '%1')")
                          .arg(kTextOrder));
    if (e) {
        // The result is ignored so that the caller gets the error that caused the rollback.
        conn.exec(QStringLiteral("ROLLBACK"));
        return e;
    }
    return conn.exec(QStringLiteral("COMMIT"));
}

// Changes nothing on a file that is up to date. The tables come first because ensureTextOrder
// reads _pondra_settings.
Error ensureCatalogue(SqliteConnection& conn)
{
    for (const char* sql : kCatalogue) {
        const Error e = conn.exec(QString::fromLatin1(sql));
        if (e)
            return e;
    }
    return ensureTextOrder(conn);
}

// Builds the column text for both CREATE TABLE and ADD COLUMN. A Long field Nr with default -1
// becomes the quoted name followed by INTEGER DEFAULT -1. Required, size and the validation rule
// are not in it; they are kept in the catalogue.
QString columnSql(const FieldDef& f, bool rowidAlias)
{
    QString type;
    switch (f.type) {
    case FieldType::AutoLong:
        // AUTOINCREMENT keeps SQLite from giving the number of a deleted row to a new one. A
        // second AutoLong field is a plain INTEGER, as a table can have one such key.
        type = rowidAlias ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT") : QStringLiteral("INTEGER");
        break;
    case FieldType::Boolean:
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
    case FieldType::BigInt:
        type = QStringLiteral("INTEGER");
        break;
    case FieldType::Currency:
    case FieldType::Single:
    case FieldType::Double:
    case FieldType::Decimal:
        type = QStringLiteral("REAL");
        break;
    case FieldType::Date:
        // SQLite derives the affinity from the type name: DATETEXT contains TEXT, so dates are
        // kept as text. Without a COLLATE clause they compare byte by byte.
        type = QStringLiteral("DATETEXT");
        break;
    case FieldType::Binary:
    case FieldType::LongBinary:
        type = QStringLiteral("BLOB");
        break;
    // Text, fixed text, memo and GUID fields end here and compare by the program's own collation.
    // Indexes on them depend on its order, which is why ensureTextOrder reindexes when that
    // changes.
    default:
        type = QStringLiteral("TEXT COLLATE ") + QLatin1String(kTextCollation);
    }
    QString sql = quoteIdentifier(f.name) + u' ' + type;
    // An AutoLong gets no DEFAULT even if the definition has one; the key's number comes from
    // SQLite.
    const QString def = f.type == FieldType::AutoLong ? QString() : literalDefault(f.defaultValue);
    if (!def.isEmpty())
        sql += QStringLiteral(" DEFAULT ") + def;
    return sql;
}

// ---- static entry points -----------------------------------------------------

std::unique_ptr<Database> openSqliteDatabase(const QString& path, Error* error)
{
    // Stands in when the caller passed no error pointer, so the code below can write through err
    // without asking. A successful open clears an old error in it.
    Error dummy;
    Error* err = error ? error : &dummy;
    if (!QFileInfo(path).isFile()) {
        *err = fileMissing(path);
        return nullptr;
    }
    // SQLite would take an empty file for a new database and write one into
    // it: an installation's file that lost its content must be an error.
    if (QFileInfo(path).size() == 0) {
        *err = {ErrorCode::NotADatabase, QStringLiteral("Unrecognized database format '%1' (the file is empty).").arg(path)};
        return nullptr;
    }
    // NOMUTEX switches off SQLite's own locking of the handle, so calls on one connection must not
    // overlap from several threads. Without the CREATE flag a file that vanished since the check
    // is not created anew.
    std::shared_ptr<SqliteConnection> conn;
    *err = openHandle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, &conn);
    if (*err)
        return nullptr;
    return std::make_unique<SqliteDatabase>(conn);
}

std::unique_ptr<Database> createSqliteDatabase(const QString& path, Error* error)
{
    Error dummy;
    Error* err = error ? error : &dummy;
    // Refuses anything at this path, a directory too, because opening with the CREATE flag would
    // otherwise take over an existing database.
    if (QFileInfo::exists(path)) {
        *err = fileExists(path);
        return nullptr;
    }
    std::shared_ptr<SqliteConnection> conn;
    *err = openHandle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, &conn);
    if (*err)
        return nullptr;
    return std::make_unique<SqliteDatabase>(conn);
}

// Writes a compacted copy to target and leaves the source in place. The source is opened the
// normal way, so its catalogue and text order are brought up to date before it is copied.
Error compactSqliteDatabase(const QString& source, const QString& target)
{
    if (QFileInfo::exists(target))
        return fileExists(target);
    Error e;
    auto db = openSqliteDatabase(source, &e);
    if (!db)
        return e;
    // Declared after db, so it is finalized before the database closes. The error text at the end
    // is likewise read while the handle is still open.
    Statement st;
    if (sqlite3_prepare_v2(db->sqliteHandle(), "VACUUM INTO ?", -1, st.ptr(), nullptr) == SQLITE_OK) {
        if (bindStorage(st.get(), 1, target) == SQLITE_OK && sqlite3_step(st.get()) == SQLITE_DONE)
            return {};
    }
    return {ErrorCode::General, QString::fromUtf8(sqlite3_errmsg(db->sqliteHandle()))};
}

// ---- SqliteDatabase --------------------------------------------------------------

SqliteDatabase::SqliteDatabase(std::shared_ptr<SqliteConnection> conn) : m_conn(std::move(conn)) {}

// Closes the connection even when recordsets still share it; the connection object itself lives
// until the last of them is gone.
SqliteDatabase::~SqliteDatabase()
{
    close();
}

QString SqliteDatabase::path() const
{
    return m_conn->path();
}

void SqliteDatabase::close()
{
    m_conn->close();
}

bool SqliteDatabase::isOpen() const
{
    return m_conn->isOpen();
}

sqlite3* SqliteDatabase::sqliteHandle() const
{
    return m_conn->handle();
}

qint64 SqliteDatabase::schemaVersionSeen() const
{
    return m_conn->schemaVersionSeen();
}

// Also called with a success, which clears the previous error. Methods that return m_lastError
// after a failed tableDef() rely on that call having stored its error here.
Error SqliteDatabase::remember(const Error& e) const
{
    m_lastError = e;
    return e;
}

Error SqliteDatabase::notFound(const QString& what) const
{
    return remember(itemNotFound(what));
}

int SqliteDatabase::rowsAffected() const
{
    return m_rowsAffected;
}

Error SqliteDatabase::execute(const QString& jetSql)
{
    return execute(jetSql, {});
}

// Sorts the statement by kind: ALTER TABLE and DROP TABLE go to the schema methods, the name of a
// stored query runs its text, and the rest is translated and run directly.
Error SqliteDatabase::execute(const QString& jetSql, const QVariantList& params)
{
    if (!isOpen())
        return remember(m_conn->closedError());
    m_rowsAffected = 0;
    // Readers must let go before the schema changes. For a DROP TABLE the table is named, so that
    // a list over it can still read its remaining rows; with an empty name there is no such list.
    const QString kind = jetStatementKind(jetSql);
    // (ALTER TABLE names its table to the readers in the schema operation)
    if (kind == QLatin1String("drop") || kind == QLatin1String("alter") || kind == QLatin1String("create"))
        m_conn->drainReaders(kind == QLatin1String("drop") ? jetDropTableName(jetSql) : QString());
    if (kind == QLatin1String("alter")) {
        const Error e = alterTable(jetSql);
        // The schema work ran its own INSERTs through run(), which left their count here; a schema
        // change reports 0 rows.
        m_rowsAffected = 0;
        return remember(e);
    }
    // hasTable() is false for internal names, so a DROP of a catalogue table ends as
    // TableNotFound. deleteTable() has already remembered its error.
    if (const QString table = jetDropTableName(jetSql); !table.isEmpty()) {
        if (!hasTable(table))
            return remember({ErrorCode::TableNotFound, QStringLiteral("Table '%1' does not exist.").arg(table)});
        const Error e = deleteTable(table);
        m_rowsAffected = 0;
        return e;
    }
    QueryDef q;
    // Text with no known statement kind may be a query name with blanks in it. A single word is
    // looked up even when it has a kind, so a query may be named like a keyword. The error of a
    // failed lookup is replaced when the statement itself has run.
    if (kind.isEmpty() || (!jetSql.trimmed().contains(u' ') && queryDef(jetSql.trimmed(), &q).ok())) {
        if (queryDef(jetSql.trimmed(), &q).ok())
            return execute(q.sql, params);
    }
    const Error e = run(translateJetSql(jetSql), params);
    // These statements did not pass through inSchemaTransaction, so the cached definitions are
    // dropped here, whether the statement succeeded or not.
    if (kind == QLatin1String("create") || kind == QLatin1String("drop"))
        m_conn->invalidateSchema();
    return remember(e);
}

// Takes SQLite's dialect, not Jet SQL, and does not remember its error; that is left to the
// caller. It also overwrites m_rowsAffected.
Error SqliteDatabase::run(const QString& sqliteSql, const QVariantList& params)
{
    Statement st;
    Error e = m_conn->prepare(sqliteSql, st.ptr());
    if (e)
        return e;
    if (const int bound = bindParams(st.get(), params); bound != SQLITE_OK)
        return m_conn->errorFromRc(bound);
    int rc;
    // Rows are thrown away, but the statement has to be stepped to its end to take full effect.
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        e = m_conn->stepError();
    m_rowsAffected = sqlite3_changes(m_conn->handle());
    return e;
}

// ALTER TABLE through the schema operations, so the catalogue stays in step.
Error SqliteDatabase::alterTable(const QString& jetSql)
{
    JetAlterTable alter;
    if (Error e = parseJetAlterTable(jetSql, &alter))
        return e;
    // Both branches open their own schema transaction. A text that does not parse has returned
    // before that, with nothing changed.
    return alter.drop ? deleteField(alter.table, alter.field.name) : appendField(alter.table, alter.field);
}

std::unique_ptr<Recordset> SqliteDatabase::openRecordset(const QString& tableOrSql, RecordsetType type, Error* error)
{
    return openRecordset(tableOrSql, {}, type, error);
}

std::unique_ptr<Recordset> SqliteDatabase::openRecordset(const QString& jetSql, const QVariantList& params,
                                                         RecordsetType type, Error* error)
{
    Error e;
    // The recordset gets the shared connection and not this object, so it may outlive the
    // database.
    auto rs = openSqliteRecordset(m_conn, jetSql, params, type, &e);
    remember(e);
    if (error)
        *error = e;
    return rs;
}

Error SqliteDatabase::beginTransaction()
{
    return remember(m_conn->begin());
}

Error SqliteDatabase::commit()
{
    return remember(m_conn->commit());
}

Error SqliteDatabase::rollback()
{
    return remember(m_conn->rollback());
}

// ---- schema ----------------------------------------------------------------------

QStringList SqliteDatabase::tableNames() const
{
    // Tables without a catalogue row, such as those made by a plain CREATE TABLE, sort behind the
    // others through the 1e18 and then in SQLite's own order. A failed prepare gives an empty
    // list.
    QStringList out;
    Statement st;
    if (!m_conn->prepare(QStringLiteral("SELECT m.name FROM sqlite_master m LEFT JOIN _pondra_tables t "
                                        "ON t.name = m.name WHERE m.type = 'table' "
                                        "ORDER BY coalesce(t.seq, 1e18), m.rowid"),
                         st.ptr())
             .ok())
        return out;
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
        const QString n = readColumn(st.get(), 0).toString();
        if (!isInternal(n))
            out << n;
    }
    return out;
}

bool SqliteDatabase::hasTable(const QString& name) const
{
    return isOpen() && !isInternal(name) && !m_conn->sqlTableName(name).isEmpty();
}

Error SqliteDatabase::tableDef(const QString& name, TableDef* out) const
{
    if (!isOpen())
        return remember(m_conn->closedError());
    if (isInternal(name) || !m_conn->tableDef(name, out))
        return notFound(name);
    return remember({});
}

// The frame for schema changes: readers let go, then the transaction begins, then work runs and is
// committed or rolled back. Draining comes first because SQLite refuses to drop a table that a
// statement is still reading. changedTable names the table whose columns or existence change.
Error SqliteDatabase::inSchemaTransaction(const std::function<Error()>& work, const QString& changedTable)
{
    if (!isOpen())
        return remember(m_conn->closedError());
    m_conn->drainReaders(changedTable);
    Error e = m_conn->begin();
    if (e)
        return remember(e);
    e = work();
    // The error of work is returned, not the result of the rollback.
    if (e)
        m_conn->rollback();
    else
        e = m_conn->commit();
    // Needed after a rollback too, as definitions may have been cached while the change was half
    // done.
    m_conn->invalidateSchema();
    return remember(e);
}

// Replaces all that the catalogue holds about one table. It needs the caller's transaction, since
// a failure halfway leaves rows deleted and not yet rewritten. A new table gets the highest seq
// plus 1, or 1 in an empty catalogue; for a known one the INSERT is ignored, so it keeps its place
// in the list.
Error SqliteDatabase::writeCatalogue(const TableDef& def)
{
    Error e = run(QStringLiteral("INSERT OR IGNORE INTO _pondra_tables(name, seq, attributes) "
                                 "SELECT ?, coalesce(max(seq), 0) + 1, ? FROM _pondra_tables"),
                  {def.name, def.attributes});
    if (e.ok())
        e = run(QStringLiteral("UPDATE _pondra_tables SET name = ?, attributes = ? WHERE name = ?"),
                {def.name, def.attributes, def.name});
    if (e.ok())
        e = run(QStringLiteral("DELETE FROM _pondra_fields WHERE tbl = ?"), {def.name});
    // The position in def becomes ord, so the order of the fields is stored anew each time.
    for (int i = 0; e.ok() && i < def.fields.size(); ++i) {
        const FieldDef& f = def.fields.at(i);
        e = run(QStringLiteral("INSERT INTO _pondra_fields VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {def.name, f.name, i, f.type, f.size, f.required ? 1 : 0, f.allowZeroLength ? 1 : 0,
                 f.defaultValue, f.validationRule, f.validationText});
    }
    if (e.ok())
        e = run(QStringLiteral("DELETE FROM _pondra_indexes WHERE tbl = ?"), {def.name});
    // The entries are joined with their signs, so Nr and -Datum are stored as "Nr,-Datum".
    for (int i = 0; e.ok() && i < def.indexes.size(); ++i) {
        const IndexDef& ix = def.indexes.at(i);
        e = run(QStringLiteral("INSERT INTO _pondra_indexes VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                {def.name, ix.name, i, ix.fields.join(u','), ix.primary ? 1 : 0, ix.unique ? 1 : 0,
                 ix.required ? 1 : 0, ix.ignoreNulls ? 1 : 0});
    }
    return e;
}

// A primary index is an ordinary UNIQUE index to SQLite, which lets several rows with NULL pass.
// The SQL name is made from table and index name because SQLite wants index names unique in the
// whole database.
Error SqliteDatabase::createSqlIndex(const QString& table, const IndexDef& ix)
{
    const bool unique = ix.primary || ix.unique;
    return run(QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                   .arg(unique ? QStringLiteral("UNIQUE ") : QString(),
                        quoteIdentifier(sqlIndexName(table, ix.name)), quoteIdentifier(table),
                        indexColumnsSql(ix.fields)),
               {});
}

// Name and definition are checked before the transaction starts, so a refused table does not
// disturb open readers. From there on the settled def is used, not the input.
Error SqliteDatabase::createTable(const TableDef& input)
{
    if (input.name.trimmed().isEmpty() || isInternal(input.name))
        return remember({ErrorCode::General, QStringLiteral("Invalid table name '%1'.").arg(input.name)});
    if (hasTable(input.name))
        return remember({ErrorCode::TableExists, QStringLiteral("Table '%1' already exists.").arg(input.name)});
    TableDef def;
    if (Error e = settledTableDef(input, &def))
        return remember(e);
    return inSchemaTransaction([&] {
        Error e = run(createTableSql(def.name, def), {});
        for (int i = 0; e.ok() && i < def.indexes.size(); ++i)
            e = createSqlIndex(def.name, def.indexes.at(i));
        if (e.ok())
            e = writeCatalogue(def);
        return e;
    });
}

Error SqliteDatabase::deleteTable(const QString& name)
{
    // From here on def.name is used, the stored spelling, whatever case the caller wrote.
    TableDef def;
    if (tableDef(name, &def))
        return m_lastError;
    // SQLite drops the table's indexes with it, so just the catalogue rows are left to delete. All
    // of it is undone if one step fails.
    return inSchemaTransaction([&] {
        Error e = run(QStringLiteral("DROP TABLE ") + quoteIdentifier(def.name), {});
        if (e.ok())
            e = run(QStringLiteral("DELETE FROM _pondra_fields WHERE tbl = ?"), {def.name});
        if (e.ok())
            e = run(QStringLiteral("DELETE FROM _pondra_indexes WHERE tbl = ?"), {def.name});
        if (e.ok())
            e = run(QStringLiteral("DELETE FROM _pondra_tables WHERE name = ?"), {def.name});
        return e;
    }, def.name);
}

// Copies the table into a new one with the columns of newDef (in its order),
// then puts indexes and catalogue rows back. Runs inside a schema transaction.
Error SqliteDatabase::rebuild(const TableDef& oldDef, TableDef newDef)
{
    const QString tmp = QStringLiteral("_pondra_rebuild");
    // Columns in both definitions are copied by name. If Datum is removed from Nr, Datum, Gewicht,
    // then Nr and Gewicht are copied; a column that is new gets its DEFAULT or NULL. Existing
    // autonumbers are copied as values and so stay the same.
    QStringList common;
    for (const FieldDef& f : newDef.fields) {
        if (oldDef.fieldIndex(f.name) >= 0)
            common << quoteIdentifier(f.name);
    }
    // An index that names a removed field is dropped as a whole, not shortened.
    QList<IndexDef> kept;
    for (const IndexDef& ix : newDef.indexes) {
        if (indexUsesOnly(ix, newDef))
            kept << ix;
    }
    newDef.indexes = kept;
    Error e = run(QStringLiteral("DROP TABLE IF EXISTS ") + tmp, {});
    if (e.ok())
        e = run(createTableSql(tmp, newDef), {});
    if (e.ok() && !common.isEmpty())
        e = run(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3")
                    .arg(tmp, common.join(QStringLiteral(", ")), quoteIdentifier(oldDef.name)),
                {});
    // The old table goes first to free its name for the rename. Its indexes go with it, which
    // frees their names for createSqlIndex below.
    if (e.ok())
        e = run(QStringLiteral("DROP TABLE ") + quoteIdentifier(oldDef.name), {});
    if (e.ok())
        e = run(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(tmp, quoteIdentifier(oldDef.name)), {});
    for (int i = 0; e.ok() && i < newDef.indexes.size(); ++i)
        e = createSqlIndex(oldDef.name, newDef.indexes.at(i));
    if (e.ok())
        e = writeCatalogue(newDef);
    return e;
}

Error SqliteDatabase::appendField(const QString& table, const FieldDef& input)
{
    TableDef def;
    if (tableDef(table, &def))
        return m_lastError;
    FieldDef f;
    int position = 0;
    if (Error e = settledNewField(def, input, &f, &position))
        return remember(e);
    TableDef newDef = def;
    newDef.fields.insert(position, f);
    // SQLite's ADD COLUMN can only append and cannot add a primary key. With three fields,
    // position 3 is simple, while position 1 or an AutoLong takes the rebuild.
    const bool simple = position == def.fields.size() && f.type != FieldType::AutoLong;
    return inSchemaTransaction([&] {
        if (!simple)
            return rebuild(def, newDef);
        Error e = run(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(quoteIdentifier(def.name), columnSql(f, false)), {});
        if (e.ok())
            e = writeCatalogue(newDef);
        return e;
    }, def.name);
}

// The error is already remembered on both ways out, so callers return it as it is. For an unknown
// field *index is -1.
Error SqliteDatabase::findField(const QString& table, const QString& field, TableDef* def, int* index) const
{
    if (Error e = tableDef(table, def))
        return e;
    *index = def->fieldIndex(field);
    return *index < 0 ? notFound(field) : Error{};
}

Error SqliteDatabase::setFieldOrdinal(const QString& table, const QString& field, int position)
{
    TableDef def;
    int from = -1;
    if (Error e = findField(table, field, &def, &from))
        return e;
    // With three fields, 9 becomes 2 and -1 becomes 0. The field was found, so there is at least
    // one and the upper bound is not negative.
    const int to = qBound(0, position, int(def.fields.size()) - 1);
    // Returns before any reader is drained or a table copied.
    if (from == to)
        return remember({});
    TableDef newDef = def;
    newDef.fields.move(from, to);
    return inSchemaTransaction([&] { return rebuild(def, newDef); }, def.name);
}

Error SqliteDatabase::renameField(const QString& table, const QString& from, const QString& to)
{
    TableDef def;
    int i = -1;
    if (Error e = findField(table, from, &def, &i))
        return e;
    // Taken before renameFieldInDef changes def, as the SQL below needs the old name.
    const QString old = def.fields[i].name;
    if (Error e = renameFieldInDef(&def, i, to))
        return remember(e);
    // SQLite carries a column rename into its own indexes, so no rebuild is needed; the catalogue
    // is rewritten from the changed def.
    return inSchemaTransaction([&] {
        Error e = run(QStringLiteral("ALTER TABLE %1 RENAME COLUMN %2 TO %3")
                          .arg(quoteIdentifier(def.name), quoteIdentifier(old), quoteIdentifier(to)),
                      {});
        if (e.ok())
            e = writeCatalogue(def);
        return e;
    }, def.name);
}

// Goes through rebuild() since SQLite's DROP COLUMN refuses a column that is indexed or the
// primary key.
Error SqliteDatabase::deleteField(const QString& table, const QString& field)
{
    TableDef def;
    int i = -1;
    if (Error e = findField(table, field, &def, &i))
        return e;
    TableDef newDef = def;
    newDef.fields.removeAt(i);
    return inSchemaTransaction([&] { return rebuild(def, newDef); }, def.name);
}

Error SqliteDatabase::setFieldProperties(const QString& table, const QString& field, const FieldDef& props)
{
    TableDef def;
    int i = -1;
    if (Error e = findField(table, field, &def, &i))
        return e;
    setFieldPropertiesInDef(&def.fields[i], props);
    // Touches catalogue rows only; the SQLite column stays as it is, so no table is named to the
    // readers.
    return inSchemaTransaction([&] { return writeCatalogue(def); });
}

Error SqliteDatabase::createIndex(const QString& table, const IndexDef& index)
{
    TableDef def;
    if (tableDef(table, &def))
        return m_lastError;
    if (Error e = checkNewIndex(def, index))
        return remember(e);
    def.indexes << index;
    // A unique index over existing duplicates fails in createSqlIndex, and the rollback leaves the
    // catalogue without it.
    return inSchemaTransaction([&] {
        Error e = createSqlIndex(def.name, index);
        if (e.ok())
            e = writeCatalogue(def);
        return e;
    });
}

Error SqliteDatabase::setTableAttributes(const QString& table, qint64 attributes)
{
    TableDef def;
    if (tableDef(table, &def))
        return m_lastError;
    def.attributes = attributes;
    return inSchemaTransaction([&] { return writeCatalogue(def); });
}

// Tables and queries share one set of names. The text is stored as Jet SQL and translated when it
// is run.
Error SqliteDatabase::createQueryDef(const QString& name, const QString& jetSql)
{
    QueryDef q;
    if (queryDef(name, &q).ok() || hasTable(name))
        return remember({ErrorCode::ObjectExists, QStringLiteral("Object '%1' already exists.").arg(name)});
    return remember(run(QStringLiteral("INSERT INTO _pondra_queries(name, sql) VALUES (?, ?)"), {name, jetSql}));
}

// Finds the name in any ASCII case and returns the stored spelling. *out is written only when a
// row was found.
Error SqliteDatabase::queryDef(const QString& name, QueryDef* out) const
{
    Statement st;
    if (Error e = m_conn->prepare(QStringLiteral("SELECT name, sql FROM _pondra_queries WHERE name = ?"), st.ptr()))
        return remember(e);
    if (const int rc = bindStorage(st.get(), 1, name); rc != SQLITE_OK)
        return remember(m_conn->errorFromRc(rc));
    if (sqlite3_step(st.get()) != SQLITE_ROW)
        return notFound(name);
    out->name = readColumn(st.get(), 0).toString();
    out->sql = readColumn(st.get(), 1).toString();
    return remember({});
}

QStringList SqliteDatabase::queryDefNames() const
{
    QStringList out;
    Statement st;
    if (!m_conn->prepare(QStringLiteral("SELECT name FROM _pondra_queries ORDER BY rowid"), st.ptr()).ok())
        return out;
    while (sqlite3_step(st.get()) == SQLITE_ROW)
        out << readColumn(st.get(), 0).toString();
    return out;
}

// ---- shared with the server backend ---------------------------------------------

QString jetLiteralDefault(const QString& def)
{
    // The helpers behind this and the three functions below are local to this translation unit;
    // these wrappers let the other backend apply the same rules.
    return literalDefault(def);
}

FieldDef normalisedField(const FieldDef& f)
{
    return normalised(f);
}

bool isValidFieldType(int type)
{
    return validFieldType(type);
}

bool indexFieldsExist(const IndexDef& index, const TableDef& def)
{
    return indexUsesOnly(index, def);
}

} // namespace pondra::db
