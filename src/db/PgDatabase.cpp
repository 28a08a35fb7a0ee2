/*
 * Serves a Jet-style database out of one PostgreSQL schema. Opening or creating it connects,
 * installs the shared support statements, checks the schema for the _pondra_ catalogue tables and
 * hands the shared connection to a PgDatabase. Each table is described twice, by the server's own
 * table and by catalogue rows holding what the server has no place for, such as field order and
 * validation texts. The methods that create, change or drop tables, fields and indexes therefore
 * run inside inSchemaTransaction, so both descriptions change together or not at all. Other
 * statements are translated from Jet SQL by the connection and sent through run(), which sets the
 * affected row count.
 */
#include "PgDatabase.h"

#include "JetDdl.h"
#include "JetSql.h"
#include "PgConnection.h"
#include "PgDialect.h"
#include "PgTrigramIndex.h"
#include "SchemaEdits.h"
#include "SqliteDatabase.h"

#include <QCryptographicHash>
#include <QMutex>
#include <QSet>
#include <libpq-fe.h>

namespace pondra::db {

namespace {

// The column order here is a contract: writeCatalogue inserts into _pondra_fields and
// _pondra_indexes by position, ten and eight values, without naming columns. Adding or moving a
// column means changing those statements too.
const char* const kCatalogue[] = {
    "CREATE TABLE IF NOT EXISTS _pondra_tables(name text COLLATE pondra_jet.jet_text PRIMARY KEY, seq integer, "
    "attributes bigint DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS _pondra_fields(tbl text COLLATE pondra_jet.jet_text, "
    "name text COLLATE pondra_jet.jet_text, ord integer, type integer, size integer, required integer, "
    "zerolen integer, defval text, vrule text, vtext text, PRIMARY KEY(tbl, name))",
    "CREATE TABLE IF NOT EXISTS _pondra_indexes(tbl text COLLATE pondra_jet.jet_text, "
    "name text COLLATE pondra_jet.jet_text, seq integer, fields text, primarykey integer, isunique integer, "
    "required integer, ignorenulls integer, PRIMARY KEY(tbl, name))",
    "CREATE TABLE IF NOT EXISTS _pondra_queries(name text COLLATE pondra_jet.jet_text PRIMARY KEY, "
    "sql text, seq bigint GENERATED ALWAYS AS IDENTITY)",
    "CREATE TABLE IF NOT EXISTS _pondra_settings(name text PRIMARY KEY, value text)",
};

// The test ignores case because pgName lower-cases names: a table called _PONDRA_Tables would
// otherwise land on the catalogue's own.
bool isInternal(const QString& name)
{
    return name.startsWith(QLatin1String("_pondra_"), Qt::CaseInsensitive);
}

// Nulls sort before every value, as on Jet and SQLite; the statements say so
// (NULLS FIRST / a descending key's NULLS LAST), and an index in the same
// order gives their ORDER BY, forward or backward.
QString indexColumns(const QStringList& entries)
{
    QStringList cols;
    for (const QString& entry : entries) {
        bool desc = false;
        const QString name = indexFieldName(entry, &desc);
        // Both directions spell out the place of Nulls because PostgreSQL's defaults are the
        // reverse: last for ascending keys, first for descending ones. An ascending Name and a
        // descending Born give "name" NULLS FIRST, "born" DESC NULLS LAST.
        cols << pgName(name) + (desc ? QStringLiteral(" DESC NULLS LAST") : QStringLiteral(" NULLS FIRST"));
    }
    return cols.join(QStringLiteral(", "));
}

// For text that has to stand inside a DDL statement, where $1 parameters are not accepted. O'Brien
// becomes 'O''Brien'.
QString quoteLiteral(const QString& s)
{
    QString t = s;
    t.replace(u'\'', QLatin1String("''"));
    return u'\'' + t + u'\'';
}

// An AutoNumber value given on insert or update moves the field's sequence on,
// so the numbers made later follow it (as SQLite's AUTOINCREMENT does).
const char* const kAutoNumberFunction =
    "CREATE OR REPLACE FUNCTION _pondra_autonumber() RETURNS trigger LANGUAGE plpgsql AS $$ "
    "DECLARE v bigint := (to_jsonb(NEW) ->> TG_ARGV[0])::bigint; "
    "BEGIN "
    "IF v IS NOT NULL AND v > coalesce(pg_sequence_last_value(TG_ARGV[1]::regclass), 0) THEN "
    "PERFORM setval(TG_ARGV[1]::regclass, v); "
    "END IF; "
    "RETURN NEW; "
    "END $$";

// The support statements run once per server database, and again when they
// change; an advisory lock keeps two first opens from running them together.
Error ensureSupport(PgConnection& conn)
{
    // The mutex is held for the whole check and installation, so threads of this process queue
    // here, while the advisory lock further down does the same between processes. The set spares
    // later opens the round trip.
    static QMutex mutex;
    static QSet<QString> done;
    // The part before the # names the server database, so connections that differ only in the
    // schema after it share one entry.
    const QString server = conn.location().section(u'#', 0, 0);
    QMutexLocker lock(&mutex);
    if (done.contains(server))
        return {};
    const QStringList statements = postgresSupportSql();
    // The version is a hash of the statements themselves, so editing any of them makes the stored
    // version differ and the installation run again, with no number to keep up by hand.
    const QString version = QString::fromLatin1(
        QCryptographicHash::hash(statements.join(u'\n').toUtf8(), QCryptographicHash::Sha1).toHex());
    const QString check = QStringLiteral("SELECT 1 FROM pondra_jet._pondra_support WHERE version = '%1'").arg(version);
    // Sent with PQexec directly because a failure is an expected answer: on a new database the
    // version table does not exist yet, and that simply counts as not installed.
    PgResult r(PQexec(conn.handle(), check.toUtf8().constData()));
    if (PQresultStatus(r.get()) == PGRES_TUPLES_OK && r.rows() > 0) {
        done.insert(server);
        return {};
    }
    // This lock belongs to the session, not to a transaction, so neither COMMIT nor ROLLBACK
    // releases it. Each path below that got the lock has to unlock it itself.
    Error e = conn.exec(QStringLiteral("SELECT pg_advisory_lock(hashtext('pondra support'))"));
    if (e)
        return e;
    // Another program may have run them while this one waited for the lock.
    PgResult again(PQexec(conn.handle(), check.toUtf8().constData()));
    if (PQresultStatus(again.get()) == PGRES_TUPLES_OK && again.rows() > 0) {
        conn.exec(QStringLiteral("SELECT pg_advisory_unlock(hashtext('pondra support'))"));
        done.insert(server);
        return {};
    }
    // The statements and the version row commit together, so a version that can be read means the
    // whole set was installed. The loop stops at the first failure, and the ROLLBACK then undoes
    // what had run.
    e = conn.exec(QStringLiteral("BEGIN"));
    for (int i = 0; e.ok() && i < statements.size(); ++i)
        e = conn.exec(statements.at(i));
    if (e.ok())
        e = conn.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS pondra_jet._pondra_support(version text); "
                                     "DELETE FROM pondra_jet._pondra_support; "
                                     "INSERT INTO pondra_jet._pondra_support VALUES ('%1'); COMMIT")
                          .arg(version));
    if (e)
        conn.exec(QStringLiteral("ROLLBACK"));
    conn.exec(QStringLiteral("SELECT pg_advisory_unlock(hashtext('pondra support'))"));
    if (e.ok())
        done.insert(server);
    return e;
}

// Takes the first pwd= part of the connect string, in any letter case: "x;PWD=abc" gives abc. An
// empty pwd= still counts as given and returns an empty password; the environment variable is read
// only when there is no such part.
QString passwordOf(const QString& connect)
{
    for (const QString& part : connect.split(u';', Qt::SkipEmptyParts)) {
        if (part.trimmed().startsWith(QLatin1String("pwd="), Qt::CaseInsensitive))
            return part.trimmed().mid(4);
    }
    return qEnvironmentVariable("PONDRA_DB_PASSWORD");
}

// Whether the schema holds our catalogue (-1 on a failure).
int schemaState(PgConnection& conn, Error* e)
{
    PgResult r;
    *e = conn.query(QStringLiteral("SELECT to_regclass(quote_ident($1) || '._pondra_tables') IS NOT NULL, "
                                   "(SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                                   "WHERE n.nspname = $1 AND c.relkind = 'r')"),
                    {conn.schema()}, &r);
    if (*e)
        return -1;
    // Checked before the count, because the catalogue's own tables would also make the schema look
    // like one with foreign tables.
    if (r.value(0, 0).toLongLong() != 0)
        return 2; // ours
    // The query counts ordinary tables only (relkind 'r'), so a schema holding nothing but views
    // still counts as empty. A missing schema counts zero as well.
    return r.number(0, 1) > 0 ? 1 : 0; // foreign tables, or empty / missing
}

// Returns null with *err set when either step fails. A connection whose support statements could
// not be installed is dropped, since the catalogue and text columns need the collation from the
// pondra_jet schema.
std::shared_ptr<PgConnection> connectTo(const QString& location, const QString& connect, Error* err)
{
    std::shared_ptr<PgConnection> conn;
    *err = PgConnection::connect(location, passwordOf(connect), &conn);
    if (err->ok())
        *err = ensureSupport(*conn);
    return err->ok() ? conn : nullptr;
}

} // namespace

// Opens only a schema that already has the catalogue. An empty schema and one with only foreign
// tables both give FileNotFound, and nothing is created in them.
std::unique_ptr<Database> openPgDatabase(const QString& location, const QString& connect, Error* error)
{
    auto conn = connectTo(location, connect, error);
    if (!conn)
        return nullptr;
    const int state = schemaState(*conn, error);
    if (state < 0)
        return nullptr;
    if (state != 2) {
        *error = {ErrorCode::FileNotFound, QStringLiteral("Could not find database '%1'.").arg(conn->location())};
        return nullptr;
    }
    auto database = std::make_unique<PgDatabase>(conn);
    // Returns no error, so an index that cannot be rebuilt does not keep the database from
    // opening.
    database->alignIndexOrder();
    ensurePgTrigramIndexes(*conn);
    return database;
}

// The check, the schema and the catalogue tables share one transaction, so a failure midway leaves
// no half-made database behind.
std::unique_ptr<Database> createPgDatabase(const QString& location, const QString& connect, Error* error)
{
    auto conn = connectTo(location, connect, error);
    if (!conn)
        return nullptr;
    Error e = conn->begin();
    // A failed begin gives state -1, which skips the "already exists" branch and keeps the
    // original error. States 1 and 2 are both refused, so a schema with someone else's tables is
    // never taken over.
    const int state = e ? -1 : schemaState(*conn, &e);
    if (state > 0)
        e = {ErrorCode::DatabaseExists, QStringLiteral("Database '%1' already exists.").arg(conn->location())};
    if (e.ok())
        e = conn->exec(QStringLiteral("CREATE SCHEMA IF NOT EXISTS ") + pgName(conn->schema()));
    for (const char* sql : kCatalogue) {
        if (e.ok())
            e = conn->exec(QString::fromLatin1(sql));
    }
    if (e.ok())
        e = conn->commit();
    if (e) {
        // A failed commit may already have ended the transaction, so the depth decides whether
        // there is still one to roll back.
        if (conn->transactionDepth() > 0)
            conn->rollback();
        *error = e;
        return nullptr;
    }
    return std::make_unique<PgDatabase>(conn);
}

// Gives the column definition used by both CREATE TABLE and ADD COLUMN. Field size, required and
// the validation rule are not put on the column; writeCatalogue stores them.
QString pgColumnSql(const FieldDef& f)
{
    QString type;
    switch (f.type) {
    case FieldType::AutoLong:
        // BY DEFAULT, unlike ALWAYS, lets an insert supply its own number. The trigger from
        // autoNumberTrigger then moves the sequence past it.
        type = QStringLiteral("integer GENERATED BY DEFAULT AS IDENTITY");
        break;
    case FieldType::Boolean:
    case FieldType::Byte:
    case FieldType::Integer:
        type = QStringLiteral("smallint");
        break;
    case FieldType::Long:
        type = QStringLiteral("integer");
        break;
    case FieldType::BigInt:
        type = QStringLiteral("bigint");
        break;
    case FieldType::Currency:
    case FieldType::Single:
    case FieldType::Double:
    case FieldType::Decimal:
        type = QStringLiteral("double precision");
        break;
    case FieldType::Date:
        // Precision 0 keeps whole seconds; the server rounds any fraction away.
        type = QStringLiteral("timestamp(0)");
        break;
    case FieldType::Binary:
    case FieldType::LongBinary:
        type = QStringLiteral("bytea");
        break;
    default:
        type = QStringLiteral("text COLLATE pondra_jet.jet_text");
    }
    QString sql = pgName(f.name) + u' ' + type;
    // An AutoLong field gets no DEFAULT because PostgreSQL refuses a column with both an identity
    // and a default. For other types, an empty result from jetLiteralDefault leaves the clause
    // out.
    const QString def = f.type == FieldType::AutoLong ? QString() : jetLiteralDefault(f.defaultValue);
    if (!def.isEmpty())
        sql += QStringLiteral(" DEFAULT ") + def;
    return sql;
}

// Names the fields in catalogue order, which can differ from the server's column order after
// appendField or setFieldOrdinal. The _pondra_rowid column that createTable adds is not among the
// fields, so it is not listed.
QString pgColumnList(const TableDef& def)
{
    QStringList cols;
    for (const FieldDef& f : def.fields)
        cols << pgName(f.name);
    return cols.join(QStringLiteral(", "));
}

// ---- PgDatabase ------------------------------------------------------------------

PgDatabase::PgDatabase(std::shared_ptr<PgConnection> conn) : m_conn(std::move(conn)) {}

PgDatabase::~PgDatabase()
{
    close();
}

QString PgDatabase::path() const
{
    return m_conn->location();
}

// Closes the connection itself, not just this object's share of it: recordsets still holding the
// shared pointer find it closed.
void PgDatabase::close()
{
    m_conn->close();
}

bool PgDatabase::isOpen() const
{
    return m_conn->isOpen();
}

// Stores the result, success included, so a later success clears an earlier error. It returns the
// same value, which lets callers write return remember(...).
Error PgDatabase::remember(const Error& e) const
{
    m_lastError = e;
    return e;
}

Error PgDatabase::notFound(const QString& what) const
{
    return remember(itemNotFound(what));
}

// Successful or not, the attempt counts as a write, so rows cached before it are read again.
// Catalogue statements come through here too, so schema changes also overwrite m_rowsAffected.
Error PgDatabase::run(const QString& sql, const QVariantList& params)
{
    PgResult r;
    const Error e = m_conn->write(sql, params, &r);
    m_rowsAffected = e ? 0 : r.affected();
    m_conn->noteWrite();
    return e;
}

Error PgDatabase::execute(const QString& jetSql)
{
    return execute(jetSql, {});
}

// The order of the tests matters. ALTER and DROP TABLE are taken out first because they must
// update the catalogue; then the text is tried as the name of a stored query; only what is left is
// translated and sent to the server.
Error PgDatabase::execute(const QString& jetSql, const QVariantList& params)
{
    if (!isOpen())
        return remember(m_conn->closedError());
    m_rowsAffected = 0;
    const QString kind = jetStatementKind(jetSql);
    if (kind == QLatin1String("alter"))
        return remember(alterTable(jetSql));
    if (const QString table = jetDropTableName(jetSql); !table.isEmpty()) {
        // Asked first so that a missing table gives TableNotFound here rather than the general
        // item-not-found error deleteTable would return.
        if (!hasTable(table))
            return remember({ErrorCode::TableNotFound, QStringLiteral("Table '%1' does not exist.").arg(table)});
        return deleteTable(table);
    }
    QueryDef q;
    // Only text that is no known kind of statement, or has no space in it, is looked up, so
    // ordinary statements cost no extra query. A failed lookup leaves its error in m_lastError,
    // which the remember at the end replaces.
    if ((kind.isEmpty() || !jetSql.trimmed().contains(u' ')) && queryDef(jetSql.trimmed(), &q).ok())
        return execute(q.sql, params);
    QVariantList storage;
    // A QTime is passed on as it is; other values are first turned into storage form.
    for (const QVariant& p : params)
        storage << (p.typeId() == QMetaType::QTime ? p : paramToStorage(p));
    const Error e = run(m_conn->translate(jetSql), storage);
    // A CREATE or DROP that reaches this point bypassed inSchemaTransaction, so the change has to
    // be announced here for connections to give up their cached definitions.
    if (kind == QLatin1String("create") || kind == QLatin1String("drop"))
        m_conn->bumpSchemaVersion();
    return remember(e);
}

// ALTER TABLE through the schema operations, so the catalogue stays in step.
Error PgDatabase::alterTable(const QString& jetSql)
{
    JetAlterTable alter;
    if (Error e = parseJetAlterTable(jetSql, &alter))
        return e;
    return alter.drop ? deleteField(alter.table, alter.field.name) : appendField(alter.table, alter.field);
}

std::unique_ptr<Recordset> PgDatabase::openRecordset(const QString& tableOrSql, RecordsetType type, Error* error)
{
    return openRecordset(tableOrSql, {}, type, error);
}

std::unique_ptr<Recordset> PgDatabase::openRecordset(const QString& jetSql, const QVariantList& params,
                                                     RecordsetType type, Error* error)
{
    Error e;
    auto rs = openPgRecordset(m_conn, jetSql, params, type, &e);
    remember(e);
    if (error)
        *error = e;
    return rs;
}

Error PgDatabase::beginTransaction()
{
    return remember(m_conn->begin());
}

Error PgDatabase::commit()
{
    return remember(m_conn->commit());
}

Error PgDatabase::rollback()
{
    return remember(m_conn->rollback());
}

// ---- schema ----------------------------------------------------------------------

Error PgDatabase::refreshStatistics()
{
    // Stops at the first table that fails; those before it keep their new statistics.
    for (const QString& table : tableNames()) {
        if (Error e = m_conn->exec(QStringLiteral("ANALYZE ") + pgName(m_conn->schema()) + u'.' + pgName(table)))
            return e;
    }
    return {};
}

// Lists tables in the order they were created, as writeCatalogue gives each new one the next seq.
// A failed query also gives an empty list and leaves m_lastError alone.
QStringList PgDatabase::tableNames() const
{
    QStringList out;
    PgResult r;
    if (m_conn->query(QStringLiteral("SELECT name FROM _pondra_tables ORDER BY seq"), {}, &r))
        return out;
    for (int i = 0; i < r.rows(); ++i)
        out << r.value(i, 0).toString();
    return out;
}

// Unlike tableDef, this leaves m_lastError untouched, so it can be used as a plain test.
bool PgDatabase::hasTable(const QString& name) const
{
    TableDef def;
    return isOpen() && !isInternal(name) && m_conn->tableDef(name, &def);
}

Error PgDatabase::tableDef(const QString& name, TableDef* out) const
{
    if (!isOpen())
        return remember(m_conn->closedError());
    if (isInternal(name) || !m_conn->tableDef(name, out))
        return notFound(name);
    return remember({});
}

// Runs work between begin and commit and returns the first error. The lambdas passed in capture
// the caller's locals by reference, which holds because work runs before this returns; it must not
// be stored for later.
Error PgDatabase::inSchemaTransaction(const std::function<Error()>& work)
{
    if (!isOpen())
        return remember(m_conn->closedError());
    Error e = m_conn->begin();
    if (e)
        return remember(e);
    e = work();
    // Announced inside the transaction, so other connections hear of the change only if it
    // commits.
    if (e.ok())
        e = m_conn->bumpSchemaVersion();
    if (e)
        m_conn->rollback();
    else
        e = m_conn->commit();
    // Done after a failure too: definitions read while work was running may describe a table that
    // the rollback has just undone.
    m_conn->invalidateSchema();
    m_conn->noteWrite();
    return remember(e);
}

// Replaces the catalogue's whole description of one table with def, so callers edit a copy of the
// definition and pass all of it. It opens no transaction around its several statements, so it has
// to be called within inSchemaTransaction.
Error PgDatabase::writeCatalogue(const TableDef& def)
{
    // The aggregate returns a row even from an empty table, so the first table gets seq 1 and,
    // after a highest seq of 7, the next gets 8. On conflict seq is not updated, which keeps an
    // existing table's place in tableNames.
    Error e = run(QStringLiteral("INSERT INTO _pondra_tables(name, seq, attributes) "
                                 "SELECT $1, coalesce(max(seq), 0) + 1, $2 FROM _pondra_tables "
                                 "ON CONFLICT (name) DO UPDATE SET name = excluded.name, attributes = excluded.attributes"),
                  {def.name, def.attributes});
    if (e.ok())
        e = run(QStringLiteral("DELETE FROM _pondra_fields WHERE tbl = $1"), {def.name});
    // The list position becomes ord, which is how moving a field in def.fields changes its place.
    // Deleting the old rows first also clears fields that were renamed or removed.
    for (int i = 0; e.ok() && i < def.fields.size(); ++i) {
        const FieldDef& f = def.fields.at(i);
        e = run(QStringLiteral("INSERT INTO _pondra_fields VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)"),
                {def.name, f.name, i, f.type, f.size, f.required ? 1 : 0, f.allowZeroLength ? 1 : 0, f.defaultValue,
                 f.validationRule, f.validationText});
    }
    if (e.ok())
        e = run(QStringLiteral("DELETE FROM _pondra_indexes WHERE tbl = $1"), {def.name});
    for (int i = 0; e.ok() && i < def.indexes.size(); ++i) {
        const IndexDef& ix = def.indexes.at(i);
        e = run(QStringLiteral("INSERT INTO _pondra_indexes VALUES ($1, $2, $3, $4, $5, $6, $7, $8)"),
                {def.name, ix.name, i, ix.fields.join(u','), ix.primary ? 1 : 0, ix.unique ? 1 : 0,
                 ix.required ? 1 : 0, ix.ignoreNulls ? 1 : 0});
    }
    return e;
}

// A Jet primary key becomes a plain unique index, because the server table's real primary key is
// _pondra_rowid. The name is cut to 63 characters for PostgreSQL's identifier limit;
// alignIndexOrder makes the same cut to recognise the index, so the two must stay alike.
Error PgDatabase::createSqlIndex(const QString& table, const IndexDef& ix)
{
    const bool unique = ix.primary || ix.unique;
    return m_conn->exec(QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                            .arg(unique ? QStringLiteral("UNIQUE ") : QString(),
                                 pgName(sqlIndexName(table, ix.name).left(63)), pgName(table),
                                 indexColumns(ix.fields)));
}

// Indexes an earlier version made sort Nulls last, against the statements'
// order: each is made again once (an index rebuild; the rows stay as they
// are), under the schema's write lock so workstations opening together do it
// once. When that fails the old index stays and the database opens as before.
void PgDatabase::alignIndexOrder()
{
    // indoption per column: 1 descending, 2 Nulls first. In order: 2 (ASC
    // NULLS FIRST) or 1 (DESC NULLS LAST). Other kinds of index give no order.
    const QString sql = QStringLiteral(
        "SELECT t.relname, c.relname FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
        "JOIN pg_class t ON t.oid = i.indrelid JOIN pg_namespace n ON n.oid = t.relnamespace "
        "WHERE n.nspname = $1 AND left(t.relname, 8) <> '_pondra_' AND NOT i.indisprimary "
        "AND c.relam = (SELECT oid FROM pg_am WHERE amname = 'btree') "
        "AND EXISTS (SELECT 1 FROM unnest(i.indoption::int2[]) AS o WHERE (o & 1) * 2 = (o & 2))");
    // The last condition picks the wrong orders. Option 0 (ascending, Nulls last) compares 0 with
    // 0 and option 3 (descending, Nulls first) 2 with 2, so both match; options 1 and 2 compare 2
    // with 0 and 0 with 2 and are left alone.
    PgResult r;
    // This first look runs without a transaction, so the usual open, with nothing to rebuild,
    // takes no lock.
    if (m_conn->query(sql, {m_conn->schema()}, &r) || r.rows() == 0 || m_conn->transactionDepth() > 0)
        return;
    Error e = m_conn->begin();
    if (e.ok())
        e = m_conn->query(sql, {m_conn->schema()}, &r); // another workstation may have done it meanwhile
    for (int row = 0; e.ok() && row < r.rows(); ++row) {
        TableDef def;
        if (!m_conn->tableDef(r.value(row, 0).toString(), &def))
            continue;
        // Only indexes the catalogue knows are rebuilt, since the definition is needed to make
        // them again; others on the table stay. The server's name is lower case, hence toLower.
        for (const IndexDef& ix : std::as_const(def.indexes)) {
            const QString name = sqlIndexName(def.name, ix.name).left(63);
            if (e.ok() && name.toLower() == r.value(row, 1).toString()) {
                e = m_conn->exec(QStringLiteral("DROP INDEX ") + pgName(name));
                if (e.ok())
                    e = createSqlIndex(def.name, ix);
            }
        }
    }
    if (e.ok() && m_conn->transactionDepth() > 0)
        e = m_conn->commit();
    // Brings back the indexes already dropped in this pass, including one whose replacement could
    // not be made.
    if (e && m_conn->transactionDepth() > 0)
        m_conn->rollback();
}

// Does nothing for other field types. With the sequence at 5, an inserted 12 moves it to 12 and
// the next number made is 13, while an inserted 3 leaves it alone. The function is created first
// because the trigger refers to it.
Error PgDatabase::autoNumberTrigger(const QString& table, const FieldDef& f)
{
    if (f.type != FieldType::AutoLong)
        return {};
    Error e = m_conn->exec(QString::fromLatin1(kAutoNumberFunction));
    PgResult r;
    // pg_get_serial_sequence parses its first argument as an identifier but takes the second
    // literally, so the table is passed quoted and the column as bare lower-case text.
    if (e.ok())
        e = m_conn->query(QStringLiteral("SELECT pg_get_serial_sequence($1, $2)"), {pgName(table), f.name.toLower()}, &r);
    if (e.ok())
        e = m_conn->exec(QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT OR UPDATE ON %2 FOR EACH ROW "
                                        "EXECUTE FUNCTION _pondra_autonumber(%3, %4)")
                             .arg(pgName(QStringLiteral("_pondra_auto_") + table + u'_' + f.name), pgName(table),
                                  quoteLiteral(f.name.toLower()), quoteLiteral(r.value(0, 0).toString())));
    return e;
}

Error PgDatabase::createTable(const TableDef& input)
{
    if (input.name.trimmed().isEmpty() || isInternal(input.name))
        return remember({ErrorCode::General, QStringLiteral("Invalid table name '%1'.").arg(input.name)});
    if (hasTable(input.name))
        return remember({ErrorCode::TableExists, QStringLiteral("Table '%1' already exists.").arg(input.name)});
    TableDef def;
    if (Error e = settledTableDef(input, &def))
        return remember(e);
    // Every table gets this hidden key, so each row can be identified even when the Jet table has
    // no primary key. ALWAYS makes the server refuse an ordinary insert that supplies its own
    // value.
    QStringList cols{QStringLiteral("_pondra_rowid bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY")};
    for (const FieldDef& f : def.fields)
        cols << pgColumnSql(f);
    // The table has to exist before its indexes and triggers. From here on def, the settled form
    // of the input, is used throughout, so the server and the catalogue get the same definition.
    return inSchemaTransaction([&] {
        Error e = m_conn->exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(pgName(def.name), cols.join(QStringLiteral(", "))));
        for (int i = 0; e.ok() && i < def.indexes.size(); ++i)
            e = createSqlIndex(def.name, def.indexes.at(i));
        for (int i = 0; e.ok() && i < def.fields.size(); ++i)
            e = autoNumberTrigger(def.name, def.fields.at(i));
        if (e.ok())
            e = writeCatalogue(def);
        return e;
    });
}

Error PgDatabase::deleteTable(const QString& name)
{
    TableDef def;
    if (tableDef(name, &def))
        return m_lastError;
    // Dropping the table takes its indexes and triggers with it on the server, but the catalogue
    // rows have no foreign keys and must be deleted one table at a time.
    return inSchemaTransaction([&] {
        Error e = m_conn->exec(QStringLiteral("DROP TABLE ") + pgName(def.name));
        if (e.ok())
            e = run(QStringLiteral("DELETE FROM _pondra_fields WHERE tbl = $1"), {def.name});
        if (e.ok())
            e = run(QStringLiteral("DELETE FROM _pondra_indexes WHERE tbl = $1"), {def.name});
        if (e.ok())
            e = run(QStringLiteral("DELETE FROM _pondra_tables WHERE name = $1"), {def.name});
        return e;
    });
}

// On success fills both the definition and the field's position in it. A negative index means the
// field is missing and is returned as not found, so callers may use *index without checking it.
Error PgDatabase::findField(const QString& table, const QString& field, TableDef* def, int* index) const
{
    if (Error e = tableDef(table, def))
        return e;
    *index = def->fieldIndex(field);
    return *index < 0 ? notFound(field) : Error{};
}

// The column goes at the end of the table; its place among the fields is the
// catalogue's, which every column list follows.
Error PgDatabase::appendField(const QString& table, const FieldDef& input)
{
    TableDef def;
    if (tableDef(table, &def))
        return m_lastError;
    FieldDef f;
    int position = 0;
    if (Error e = settledNewField(def, input, &f, &position))
        return remember(e);
    // The insert shifts later fields by one, and writeCatalogue then renumbers them all.
    def.fields.insert(position, f);
    return inSchemaTransaction([&] {
        Error e = m_conn->exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(pgName(def.name), pgColumnSql(f)));
        if (e.ok())
            e = autoNumberTrigger(def.name, f);
        if (e.ok())
            e = writeCatalogue(def);
        return e;
    });
}

Error PgDatabase::setFieldOrdinal(const QString& table, const QString& field, int position)
{
    TableDef def;
    int from = -1;
    if (Error e = findField(table, field, &def, &from))
        return e;
    // Out-of-range positions are clamped: with four fields, 9 becomes 3 and -1 becomes 0. Only the
    // catalogue changes; the server's columns stay where they are.
    const int to = qBound(0, position, int(def.fields.size()) - 1);
    if (from == to)
        return remember({});
    def.fields.move(from, to);
    return inSchemaTransaction([&] { return writeCatalogue(def); });
}

Error PgDatabase::renameField(const QString& table, const QString& from, const QString& to)
{
    TableDef def;
    int i = -1;
    if (Error e = findField(table, from, &def, &i))
        return e;
    // Copied before renameFieldInDef changes the definition, because the ALTER statement still
    // needs the old name.
    const QString old = def.fields[i].name;
    if (Error e = renameFieldInDef(&def, i, to))
        return remember(e);
    return inSchemaTransaction([&] {
        Error e;
        // Changing Name to NAME gives the same lower-case column, and the server would refuse the
        // rename because that column already exists. Only the catalogue's spelling changes then.
        if (old.toLower() != to.toLower())
            e = m_conn->exec(QStringLiteral("ALTER TABLE %1 RENAME COLUMN %2 TO %3").arg(pgName(def.name), pgName(old), pgName(to)));
        if (e.ok())
            e = writeCatalogue(def);
        return e;
    });
}

Error PgDatabase::deleteField(const QString& table, const QString& field)
{
    TableDef def;
    int i = -1;
    if (Error e = findField(table, field, &def, &i))
        return e;
    // The name is copied before the field is removed, and the indexes are checked after it, so
    // that those using the field no longer find it and are left out of the catalogue.
    const QString name = def.fields.at(i).name;
    def.fields.removeAt(i);
    QList<IndexDef> kept;
    for (const IndexDef& ix : std::as_const(def.indexes)) {
        if (indexFieldsExist(ix, def))
            kept << ix;
    }
    def.indexes = kept;
    return inSchemaTransaction([&] {
        // the server drops the indexes on the column with it
        Error e = m_conn->exec(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(pgName(def.name), pgName(name)));
        if (e.ok())
            e = writeCatalogue(def);
        return e;
    });
}

Error PgDatabase::setFieldProperties(const QString& table, const QString& field, const FieldDef& props)
{
    TableDef def;
    int i = -1;
    if (Error e = findField(table, field, &def, &i))
        return e;
    // A reference into def, so the edit is already in the definition that writeCatalogue stores.
    FieldDef& f = def.fields[i];
    setFieldPropertiesInDef(&f, props);
    const QString literal = f.type == FieldType::AutoLong ? QString() : jetLiteralDefault(f.defaultValue);
    return inSchemaTransaction([&] {
        Error e;
        // An identity column cannot be given a default, so AutoLong fields change only in the
        // catalogue. For the others an empty literal removes the old default; rows already stored
        // keep their values either way.
        if (f.type != FieldType::AutoLong)
            e = m_conn->exec(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 %3")
                                 .arg(pgName(def.name), pgName(f.name),
                                      literal.isEmpty() ? QStringLiteral("DROP DEFAULT") : QStringLiteral("SET DEFAULT ") + literal));
        if (e.ok())
            e = writeCatalogue(def);
        return e;
    });
}

Error PgDatabase::createIndex(const QString& table, const IndexDef& index)
{
    TableDef def;
    if (tableDef(table, &def))
        return m_lastError;
    if (Error e = checkNewIndex(def, index))
        return remember(e);
    def.indexes << index;
    // The server index comes first: if existing rows break a unique index, the error rolls
    // everything back before the catalogue mentions it.
    return inSchemaTransaction([&] {
        Error e = createSqlIndex(def.name, index);
        if (e.ok())
            e = writeCatalogue(def);
        return e;
    });
}

Error PgDatabase::setTableAttributes(const QString& table, qint64 attributes)
{
    TableDef def;
    if (tableDef(table, &def))
        return m_lastError;
    def.attributes = attributes;
    return inSchemaTransaction([&] { return writeCatalogue(def); });
}

Error PgDatabase::createQueryDef(const QString& name, const QString& jetSql)
{
    QueryDef q;
    // Queries and tables share one set of names, as execute and other callers refer to both by
    // name alone. Not finding the query is the wanted result here, and its stored error is
    // replaced below.
    if (queryDef(name, &q).ok() || hasTable(name))
        return remember({ErrorCode::ObjectExists, QStringLiteral("Object '%1' already exists.").arg(name)});
    return remember(run(QStringLiteral("INSERT INTO _pondra_queries(name, sql) VALUES ($1, $2)"), {name, jetSql}));
}

// Writes to *out only when the query is found. The name returned is the stored spelling, which may
// differ from the one asked for.
Error PgDatabase::queryDef(const QString& name, QueryDef* out) const
{
    PgResult r;
    if (Error e = m_conn->query(QStringLiteral("SELECT name, sql FROM _pondra_queries WHERE name = $1"), {name}, &r))
        return remember(e);
    if (r.rows() == 0)
        return notFound(name);
    out->name = r.value(0, 0).toString();
    out->sql = r.value(0, 1).toString();
    return remember({});
}

// The identity column seq gives the order of creation. As with tableNames, a failed query yields
// an empty list.
QStringList PgDatabase::queryDefNames() const
{
    QStringList out;
    PgResult r;
    if (m_conn->query(QStringLiteral("SELECT name FROM _pondra_queries ORDER BY seq"), {}, &r))
        return out;
    for (int i = 0; i < r.rows(); ++i)
        out << r.value(i, 0).toString();
    return out;
}

} // namespace pondra::db
