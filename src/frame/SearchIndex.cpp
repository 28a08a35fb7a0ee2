#include "SearchIndex.h"

#include "Database.h"
#include "SearchTrigrams.h"
#include "SqliteFunctions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <limits>
#include <sqlite3.h>

namespace pondra::SearchIndex {

namespace {

enum class Kind { Fts, Ordered };

struct Definition
{
    const char* table;
    QStringList columns;
    Kind kind = Kind::Fts;
    // Ordered indexes: the column the list is sorted by and its direction.
    const char* key = nullptr;
    bool descending = false;
    bool textKey = false;
};

// Customers are listed by name and weighings newest first: their searches
// walk an ordered index and stop after a page. Vehicles and materials are
// short lists searched whole.
const QList<Definition>& definitions()
{
    static const QList<Definition> defs = {
        {"KUN", {QStringLiteral("Name1"), QStringLiteral("Name2")}, Kind::Ordered, "Name1", false, true},
        {"WIE", {QStringLiteral("Name1"), QStringLiteral("Kennzeichen")}, Kind::Ordered, "Nr", true, false},
        {"FZG", {QStringLiteral("Kennzeichen")}},
        {"ART", {QStringLiteral("Bezeichnung")}},
    };
    return defs;
}

const Definition* definitionOf(const QString& table)
{
    for (const Definition& d : definitions()) {
        if (table.compare(QLatin1String(d.table), Qt::CaseInsensitive) == 0)
            return &d;
    }
    return nullptr;
}

// A file whose indexes this program made sure of: the connection (owned by
// the database files, forgotten when it closes) and the tables whose index
// is sound and complete there.
struct ReadyFile
{
    db::Database* database = nullptr;
    QSet<QString> tables;
    qint64 schemaVersion = -1; // when the tables were found sound
    // Per table: the records per trigram as last read, and when (estimates
    // that choose which trigram a search walks; read again now and then).
    struct Counts
    {
        QHash<QString, qint64> perTrigram;
        QElapsedTimer read;
    };
    QHash<QString, Counts> counts;
};

QString trigramTable(const QString& table)
{
    return QStringLiteral("_pondra_trigrams_") + table.toUpper();
}

QString countTable(const QString& table)
{
    return trigramTable(table) + QStringLiteral("_n");
}

// The name of the fill state of a table's ordered index in _pondra_settings.
QString stateName(const QString& table)
{
    return QStringLiteral("search index ") + table.toUpper();
}

// Rows of a table filled into its ordered index per transaction, and the
// size up to which a table is filled at once when the index is made.
constexpr qint64 ChunkRows = 5000;
constexpr qint64 AtOnceRows = 20000;
constexpr int ChunkPauseMs = 20;

// Never destroyed: the database files singleton forgets its files while the
// program's statics go away.
QHash<QString, ReadyFile>& readyFiles()
{
    static auto* ready = new QHash<QString, ReadyFile>;
    return *ready;
}

QString indexName(const QString& table)
{
    return QStringLiteral("_pondra_search_") + table.toUpper();
}

QString quoted(const QString& name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// Statements of the index speak SQLite's own dialect (virtual tables,
// triggers), so they go to the handle as they are; none carries outside text.
qint64 scalar(sqlite3* handle, const QString& sql)
{
    sqlite3_stmt* st = nullptr;
    qint64 value = -1;
    if (sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        value = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return value;
}

QString textScalar(sqlite3* handle, const QString& sql)
{
    sqlite3_stmt* st = nullptr;
    QString value;
    if (sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return value;
}

db::Error execError(sqlite3* handle, const QString& sql)
{
    if (sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
        return {};
    return {db::ErrorCode::General, QString::fromUtf8(sqlite3_errmsg(handle))};
}

// Runs statements in one transaction: all or nothing.
db::Error runAll(db::Database& database, const QStringList& statements)
{
    if (db::Error e = database.beginTransaction())
        return e;
    for (const QString& sql : statements) {
        if (db::Error e = execError(database.sqliteHandle(), sql)) {
            database.rollback();
            return e;
        }
    }
    return database.commit();
}

QString watchedList(const QStringList& columns)
{
    QStringList out;
    for (const QString& c : columns)
        out << quoted(c);
    return out.join(u',');
}

// The triggers that keep the index: a row's text goes in with the row, out
// with it, and is replaced when one of the indexed columns changes.
QStringList triggerSql(const QString& table, const QStringList& columns)
{
    const QString index = indexName(table);
    QStringList cols;
    QStringList newValues;
    for (const QString& c : columns) {
        cols << quoted(c.toLower());
        newValues << QStringLiteral("new.") + quoted(c);
    }
    const QString insertNew = QStringLiteral("INSERT INTO %1(rowid, %2) VALUES (new.rowid, %3);")
                                  .arg(quoted(index), cols.join(u','), newValues.join(u','));
    const QString deleteOld = QStringLiteral("DELETE FROM %1 WHERE rowid = old.rowid;").arg(quoted(index));
    const QString base = quoted(table);
    return {
        QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN %3 END")
            .arg(quoted(index + QStringLiteral("_ai")), base, insertNew),
        QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN %3 END")
            .arg(quoted(index + QStringLiteral("_ad")), base, deleteOld),
        QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2 ON %3 BEGIN %4 %5 END")
            .arg(quoted(index + QStringLiteral("_au")), watchedList(columns), base, deleteOld, insertNew),
    };
}

db::Error rebuild(db::Database& database, const QString& table, const QStringList& columns)
{
    const QString index = indexName(table);
    QStringList cols;
    QStringList values;
    for (const QString& c : columns) {
        cols << quoted(c.toLower());
        values << quoted(c);
    }
    const QStringList statements =
        QStringList{
            QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(quoted(index + QStringLiteral("_ai"))),
            QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(quoted(index + QStringLiteral("_ad"))),
            QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(quoted(index + QStringLiteral("_au"))),
            QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoted(index)),
            QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(%2, tokenize='trigram case_sensitive 0')")
                .arg(quoted(index), cols.join(u',')),
            QStringLiteral("INSERT INTO %1(rowid, %2) SELECT rowid, %3 FROM %4")
                .arg(quoted(index), cols.join(u','), values.join(u','), quoted(table)),
        }
        + triggerSql(table, columns);
    return runAll(database, statements);
}

// The statements of an ordered index on one side of a row ("new" or "old"):
// its trigrams, the null flag and value of its key.
struct RowSide
{
    QString trigrams;
    QString keyIsSet;
    QString key;
};

RowSide rowSide(const Definition& d, const QString& side)
{
    QStringList values;
    for (const QString& c : d.columns)
        values << side + u'.' + quoted(c);
    const QString key = side + u'.' + quoted(QLatin1String(d.key));
    return {QStringLiteral("json_each(pondra_trigrams(%1))").arg(values.join(u',')),
            QStringLiteral("(%1 IS NOT NULL)").arg(key),
            QStringLiteral("coalesce(%1, %2)").arg(key, d.textKey ? QStringLiteral("''") : QStringLiteral("0"))};
}

QString orderedInsert(const Definition& d)
{
    const QString table = QLatin1String(d.table);
    const RowSide n = rowSide(d, QStringLiteral("new"));
    return QStringLiteral("INSERT INTO %1(_tri, _kn, _key, _rid) SELECT value, %2, %3, new.rowid FROM %4; "
                          "INSERT INTO %5(_tri, _n) SELECT value, 1 FROM %4 WHERE 1 "
                          "ON CONFLICT(_tri) DO UPDATE SET _n = _n + 1;")
        .arg(quoted(trigramTable(table)), n.keyIsSet, n.key, n.trigrams, quoted(countTable(table)));
}

QString orderedDelete(const Definition& d)
{
    const QString table = QLatin1String(d.table);
    const RowSide o = rowSide(d, QStringLiteral("old"));
    return QStringLiteral("DELETE FROM %1 WHERE _tri IN (SELECT value FROM %2) AND _kn = %3 AND _key = %4 "
                          "AND _rid = old.rowid; "
                          "UPDATE %5 SET _n = _n - 1 WHERE _tri IN (SELECT value FROM %2);")
        .arg(quoted(trigramTable(table)), o.trigrams, o.keyIsSet, o.key, quoted(countTable(table)));
}

QStringList orderedParts(const QString& table)
{
    const QString t = trigramTable(table);
    return {t, countTable(table), t + QStringLiteral("_ai"), t + QStringLiteral("_ad"), t + QStringLiteral("_au")};
}

// Makes the ordered index of a table anew, empty, with its triggers and the
// range of rows still to fill in (fillChunk). An FTS index an earlier version
// kept for the table goes.
db::Error rebuildOrdered(db::Database& database, const Definition& d)
{
    const QString table = QLatin1String(d.table);
    const QString t = trigramTable(table);
    const QString fts = indexName(table);
    QStringList watched = d.columns;
    watched << QLatin1String(d.key);
    QStringList statements;
    for (const QString& index : {t, fts}) {
        for (const char* suffix : {"_ai", "_ad", "_au"})
            statements << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(quoted(index + QLatin1String(suffix)));
    }
    for (const QString& name : {t, countTable(table), fts})
        statements << QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoted(name));
    statements
        << QStringLiteral("CREATE TABLE %1(_tri TEXT NOT NULL, _kn INTEGER NOT NULL, _key %2 NOT NULL, "
                          "_rid INTEGER NOT NULL, PRIMARY KEY(_tri, _kn, _key, _rid)) WITHOUT ROWID")
               .arg(quoted(t), d.textKey ? QStringLiteral("TEXT COLLATE ") + QLatin1String(db::kTextCollation)
                                         : QStringLiteral("INTEGER"))
        << QStringLiteral("CREATE TABLE %1(_tri TEXT PRIMARY KEY, _n INTEGER NOT NULL) WITHOUT ROWID")
               .arg(quoted(countTable(table)))
        // the rows there now are filled in by fillChunk; later ones by the triggers
        << QStringLiteral("INSERT OR REPLACE INTO _pondra_settings(name, value) "
                          "SELECT '%1', (coalesce(min(rowid), 1) - 1) || ' ' || coalesce(max(rowid), 0) FROM %2")
               .arg(stateName(table), quoted(table))
        << QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN %3 END")
               .arg(quoted(t + QStringLiteral("_ai")), quoted(table), orderedInsert(d))
        << QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN %3 END")
               .arg(quoted(t + QStringLiteral("_ad")), quoted(table), orderedDelete(d))
        << QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2 ON %3 BEGIN %4 %5 END")
               .arg(quoted(t + QStringLiteral("_au")), watchedList(watched), quoted(table), orderedDelete(d),
                    orderedInsert(d));
    return runAll(database, statements);
}

qint64 schemaVersion(sqlite3* handle)
{
    return scalar(handle, QStringLiteral("PRAGMA schema_version"));
}

// Whether the parts of a table's index are all in the file.
bool partsPresent(sqlite3* handle, const Definition& d)
{
    const QString table = QLatin1String(d.table);
    const QStringList parts = d.kind == Kind::Ordered
                                  ? orderedParts(table)
                                  : QStringList{indexName(table), indexName(table) + QStringLiteral("_ai"),
                                                indexName(table) + QStringLiteral("_ad"),
                                                indexName(table) + QStringLiteral("_au")};
    return scalar(handle, QStringLiteral("select count(*) from sqlite_master where name in ('%1')")
                              .arg(parts.join(QStringLiteral("', '"))))
           == parts.size();
}

// The FTS index is sound when it and its three triggers are there and it
// holds as many rows as the table.
db::Error ensureFts(db::Database& database, const Definition& d)
{
    const QString table = QLatin1String(d.table);
    const QString index = indexName(table);
    sqlite3* handle = database.sqliteHandle();
    const qint64 rows = scalar(handle, QStringLiteral("select count(*) from ") + quoted(table));
    if (partsPresent(handle, d) && rows == scalar(handle, QStringLiteral("select count(*) from ") + quoted(index)))
        return {};
    return rebuild(database, table, d.columns);
}

// The ordered index is sound when its two tables and three triggers are
// there: the triggers kept it since it was made. A table made again (an
// upgrade rebuild drops its triggers) gets it anew.
// Fills the next rows of a table's ordered index in one short transaction, so
// that other programs' saves wait at most that long. The state in
// _pondra_settings is "ready" or "<rowid done> <last rowid to fill>".
db::Error fillChunk(db::Database& database, const Definition& d, bool* ready)
{
    const QString table = QLatin1String(d.table);
    sqlite3* handle = database.sqliteHandle();
    if (db::Error e = database.beginTransaction())
        return e;
    const QStringList state = textScalar(handle, QStringLiteral("select value from _pondra_settings where name = '%1'")
                                                     .arg(stateName(table)))
                                  .split(u' ');
    *ready = state.value(0) == QLatin1String("ready");
    if (*ready)
        return database.commit();
    const qint64 done = state.value(0).toLongLong();
    const qint64 last = state.value(1).toLongLong();
    const qint64 to = qMin(done + ChunkRows, last);
    const RowSide row = rowSide(d, QStringLiteral("r"));
    const QString rows = QStringLiteral("FROM %1 AS r, %2 WHERE r.rowid > %3 AND r.rowid <= %4")
                             .arg(quoted(table), row.trigrams)
                             .arg(done)
                             .arg(to);
    *ready = to >= last;
    const QStringList statements = {
        QStringLiteral("INSERT OR IGNORE INTO %1(_tri, _kn, _key, _rid) SELECT value, %2, %3, r.rowid %4 ORDER BY 1")
            .arg(quoted(trigramTable(table)), row.keyIsSet, row.key, rows),
        QStringLiteral("INSERT INTO %1(_tri, _n) SELECT value, count(*) %2 GROUP BY value "
                       "ON CONFLICT(_tri) DO UPDATE SET _n = _n + excluded._n")
            .arg(quoted(countTable(table)), rows),
        QStringLiteral("UPDATE _pondra_settings SET value = '%1' WHERE name = '%2'")
            .arg(*ready ? QStringLiteral("ready") : QStringLiteral("%1 %2").arg(to).arg(last), stateName(table)),
    };
    for (const QString& sql : statements) {
        if (db::Error e = execError(handle, sql)) {
            database.rollback();
            *ready = false;
            return e;
        }
    }
    return database.commit();
}

void markReady(const QString& path, const QString& table)
{
    auto it = readyFiles().find(path);
    if (it != readyFiles().end()) {
        it->tables.insert(table.toUpper());
        it->schemaVersion = -1; // looked at again before its next search
    }
}

// A large table's index is filled a chunk at a time from the event loop; its
// searches scan until it is complete. A file closed meanwhile stops it.
int& pendingFills()
{
    static int pending = 0;
    return pending;
}

void continueFilling(const QString& path, const QString& table)
{
    if (!QCoreApplication::instance())
        return;
    ++pendingFills();
    QTimer::singleShot(ChunkPauseMs, QCoreApplication::instance(), [path, table] {
        --pendingFills();
        auto it = readyFiles().find(path);
        const Definition* d = definitionOf(table);
        if (it == readyFiles().end() || !it->database || !it->database->sqliteHandle() || !d)
            return;
        bool ready = false;
        if (const db::Error e = fillChunk(*it->database, *d, &ready))
            qWarning("search index of %s: %s", qUtf8Printable(table), qUtf8Printable(e.description));
        if (ready)
            markReady(path, table);
        else
            continueFilling(path, table);
    });
}

// The ordered index is sound when its two tables and three triggers are
// there (the triggers kept it since it was made) and its rows are filled in.
// A table made again (an upgrade rebuild drops its triggers) gets it anew.
db::Error ensureOrdered(db::Database& database, const Definition& d, bool* ready)
{
    const QString table = QLatin1String(d.table);
    sqlite3* handle = database.sqliteHandle();
    const QString stateSql = QStringLiteral("select value from _pondra_settings where name = '%1'").arg(stateName(table));
    if (!partsPresent(handle, d) || textScalar(handle, stateSql).isEmpty()) {
        if (db::Error e = rebuildOrdered(database, d))
            return e;
    }
    const QStringList state = textScalar(handle, stateSql).split(u' ');
    *ready = state.value(0) == QLatin1String("ready");
    // a small table is filled at once
    if (!*ready && state.value(1).toLongLong() - state.value(0).toLongLong() <= AtOnceRows) {
        while (!*ready) {
            if (db::Error e = fillChunk(database, d, ready))
                return e;
        }
    }
    if (!*ready)
        continueFilling(database.path(), table);
    return {};
}

constexpr qint64 CountsFreshMs = 10 * 60 * 1000;

// The records per trigram of table's ordered index in file, read again when
// older than CountsFreshMs.
const QHash<QString, qint64>& trigramCounts(ReadyFile& file, const QString& table)
{
    ReadyFile::Counts& counts = file.counts[table.toUpper()];
    if (counts.read.isValid() && !counts.read.hasExpired(CountsFreshMs))
        return counts.perTrigram;
    counts.perTrigram.clear();
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = QStringLiteral("select _tri, _n from %1").arg(quoted(countTable(table))).toUtf8();
    if (sqlite3_prepare_v2(file.database->sqliteHandle(), sql.constData(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            counts.perTrigram.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
                                     sqlite3_column_int64(st, 1));
        }
    }
    sqlite3_finalize(st);
    counts.read.start();
    return counts.perTrigram;
}

// The file this program found table's index sound in (nullptr if none).
ReadyFile* fileListing(const QString& table)
{
    for (ReadyFile& file : readyFiles()) {
        if (file.tables.contains(table.toUpper()) && file.database && file.database->sqliteHandle())
            return &file;
    }
    return nullptr;
}

// Whether table's index is still sound in file at schema version. A schema
// change since it was found sound (an upgrade step that made the table again
// dropped its triggers) is looked at first: a table that lost its index is
// searched by scan until the next start makes it again.
bool stillSound(ReadyFile& file, const QString& table, qint64 version)
{
    if (version != file.schemaVersion) {
        sqlite3* handle = file.database->sqliteHandle();
        for (const QString& name : QSet<QString>(file.tables)) {
            if (const Definition* d = definitionOf(name); !d || !partsPresent(handle, *d))
                file.tables.remove(name);
        }
        file.schemaVersion = version;
    }
    return file.tables.contains(table.toUpper());
}

ReadyFile* fileHolding(const QString& table)
{
    ReadyFile* file = fileListing(table);
    return file && stillSound(*file, table, schemaVersion(file->database->sqliteHandle())) ? file : nullptr;
}

// Files found damaged at their last ensure(), with the engine's findings.
QHash<QString, QStringList>& damagedFiles()
{
    static QHash<QString, QStringList> files;
    return files;
}

// The first findings of "PRAGMA quick_check"; empty when the file is sound.
QStringList quickCheckFindings(sqlite3* handle)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle, "PRAGMA quick_check(5)", -1, &stmt, nullptr) != SQLITE_OK)
        return {QString::fromUtf8(sqlite3_errmsg(handle))};
    QStringList rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        rows << QString::fromUtf8(sqlite3_errstr(rc));
    if (rows == QStringList{QStringLiteral("ok")})
        return {};
    return rows;
}

} // namespace

void forget(const QString& path)
{
    readyFiles().remove(path);
}

bool damaged(const QString& path, QStringList* findings)
{
    const auto it = damagedFiles().constFind(path);
    if (it == damagedFiles().constEnd())
        return false;
    if (findings)
        *findings = *it;
    return true;
}

db::Error ensure(db::Database& database)
{
    readyFiles().remove(database.path()); // what was known of an earlier connection goes
    damagedFiles().remove(database.path());
    ReadyFile& file = readyFiles()[database.path()];
    file.database = &database;
    if (!database.sqliteHandle())
        return {};
    // Writing an index into a damaged file would spread the damage: such a file is searched by scan.
    if (const QStringList findings = quickCheckFindings(database.sqliteHandle()); !findings.isEmpty()) {
        damagedFiles().insert(database.path(), findings);
        return {db::ErrorCode::General,
                QStringLiteral("the file is damaged: ") + findings.join(QStringLiteral("; "))};
    }
    for (const Definition& d : definitions()) {
        const QString table = QLatin1String(d.table);
        if (!database.hasTable(table))
            continue;
        db::TableDef def;
        if (database.tableDef(table, &def))
            continue;
        QStringList needed = d.columns;
        if (d.key)
            needed << QLatin1String(d.key);
        bool complete = true;
        for (const QString& column : std::as_const(needed))
            complete = complete && def.fieldIndex(column) >= 0;
        if (!complete)
            continue; // an old layout without these columns: searched by scan
        bool ready = true;
        if (db::Error e = d.kind == Kind::Ordered ? ensureOrdered(database, d, &ready) : ensureFts(database, d))
            return e;
        if (ready)
            file.tables.insert(table.toUpper());
    }
    file.schemaVersion = schemaVersion(database.sqliteHandle());
    return {};
}

bool usable(const QString& text)
{
    if (text.size() < 3)
        return false;
    for (const QChar c : text) {
        // wildcards and the characters whose case folding the index and
        // `like` might not share (beyond Latin-1, and the sharp s)
        if (c == u'*' || c == u'?' || c == u'#' || c == u'[' || c == u']' || c.unicode() > 0xFF
            || c.unicode() == 0xDF || c.unicode() == 0xFF || c.unicode() == 0xB5)
            return false;
    }
    return true;
}

QString restriction(const QString& table, const QString& text, QVariant* param)
{
    const Definition* d = definitionOf(table);
    if (!d || d->kind != Kind::Fts || !usable(text) || !fileHolding(table))
        return {};
    *param = QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    // The table-valued form of the index query: the same as "match ?".
    return QStringLiteral(" and _rowid_ in (select rowid from %1(?))").arg(indexName(table));
}

bool filling()
{
    return pendingFills() > 0;
}

bool walk(const QString& table, const QString& text, Walk* out)
{
    const Definition* d = definitionOf(table);
    if (!d || d->kind != Kind::Ordered)
        return false;
    for (const QChar c : text) {
        if (c == u'*' || c == u'?' || c == u'#' || c == u'[' || c == u']')
            return false; // a pattern of the user's own: scanned
    }
    const QStringList trigrams = db::searchTrigrams(text);
    if (trigrams.isEmpty())
        return false;
    // Trusted as sound without reading the file when the connection's last
    // statement saw the schema the index was found sound in; the list checks
    // after its statement that nothing changed meanwhile (trusted()).
    ReadyFile* file = fileListing(table);
    if (file && (file->database->schemaVersionSeen() < 0
                 || file->database->schemaVersionSeen() != file->schemaVersion))
        file = fileHolding(table);
    if (!file)
        return false;
    // The rarest trigram names the fewest records to look at; one the counts
    // do not hold is one no record had when they were read.
    const QHash<QString, qint64>& counts = trigramCounts(*file, table);
    QString rarest;
    qint64 fewest = std::numeric_limits<qint64>::max();
    for (const QString& t : trigrams) {
        if (const qint64 n = counts.value(t, 0); n < fewest) {
            fewest = n;
            rarest = t;
        }
    }
    const QString base = QLatin1String(d->table);
    const QString direction = d->descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    out->table = base;
    out->from = QStringLiteral(" from %1 as _pondra_t cross join %2 on %2._rowid_ = _pondra_t._rid and _pondra_t._tri = ?")
                    .arg(trigramTable(base), base);
    out->trigram = rarest;
    out->listOrder = QString::fromLatin1(d->key).toLower() + direction;
    out->indexOrder = QStringLiteral("_pondra_t._kn%1, _pondra_t._key%1, _pondra_t._rid%1").arg(direction);
    out->schemaVersion = file->schemaVersion;
    return true;
}

bool trusted(const Walk& walk, const db::Database& database)
{
    return walk.schemaVersion >= 0 && database.schemaVersionSeen() == walk.schemaVersion;
}

} // namespace pondra::SearchIndex
