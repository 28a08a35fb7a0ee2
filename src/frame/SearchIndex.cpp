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
#include <algorithm>
#include <limits>
#include <vector>
#include <sqlite3.h>

namespace pondra::SearchIndex {

namespace {

enum class Kind { Fts, Ordered };

struct Definition
{
    const char* table;
    QStringList columns;
    Kind kind = Kind::Fts;
    // Ordered indexes: the number column records are keyed by, in the list's
    // order and direction (nullptr: keyed by rowid, the list sorts them).
    const char* key = nullptr;
    bool descending = false;
    // Customers: the starts of postcode and town are in the index too, for
    // a search's second word.
    bool places = false;
};

// Weighings are listed newest first: their searches walk the index in that
// order and stop after a page. Customers (listed by name) are taken from it
// and sorted. Vehicles and materials are short lists searched whole.
const QList<Definition>& definitions()
{
    static const QList<Definition> defs = {
        {"KUN", {QStringLiteral("Name1"), QStringLiteral("Name2")}, Kind::Ordered, nullptr, false, true},
        {"WIE", {QStringLiteral("Name1"), QStringLiteral("Kennzeichen")}, Kind::Ordered, "Nr", true},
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
};

// Rows of a table filled into its ordered index per transaction, and the
// size up to which a table is filled at once when the index is made.
constexpr qint64 ChunkRows = 20000;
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

// The ordered index of a table is a contentless FTS5 table of its records'
// search trigrams (SearchTrigrams: folded as `like` folds), each written as
// the hex digits of its UTF-8 bytes, a token the ascii tokenizer keeps whole,
// without positions. A search asks for all the trigrams of its text at once:
// the engine intersects their lists, the shortest first, and an absent
// trigram ends it at once. Weighings are keyed by their number (the list's
// order, newest first, so a search stops after a page); one without a
// positive number by its negated rowid. Customers are keyed by rowid.
QString gramTable(const QString& table)
{
    return QStringLiteral("_pondra_grams_") + table.toUpper();
}

// The parts of the index an earlier version kept: one row per trigram and
// record, and the counts per trigram.
QString oldTrigramTable(const QString& table)
{
    return QStringLiteral("_pondra_trigrams_") + table.toUpper();
}

// The rowid up to which a table's records are in its index (Complete once
// all of them are), in _pondra_settings; the triggers keep those rows,
// fillChunk adds the others.
QString stateName(const QString& table)
{
    return QStringLiteral("search grams ") + table.toUpper();
}

constexpr qint64 Complete = std::numeric_limits<qint64>::max();

QString doneSql(const QString& table)
{
    return QStringLiteral("coalesce((SELECT CAST(value AS INTEGER) FROM _pondra_settings WHERE name = '%1'), -1)")
        .arg(stateName(table));
}

// The key of a record in the index, on one side of a row ("new", "old", "r").
QString keyOf(const Definition& d, const QString& side)
{
    if (!d.key)
        return side + QStringLiteral(".rowid");
    const QString key = side + u'.' + quoted(QLatin1String(d.key));
    return QStringLiteral("(CASE WHEN %1 > 0 THEN %1 ELSE -%2.rowid END)").arg(key, side);
}

// The columns a record's key and tokens come from.
QStringList tokenColumns(const Definition& d)
{
    QStringList columns = d.columns;
    if (d.key)
        columns << QLatin1String(d.key);
    if (d.places)
        columns << QStringLiteral("Plz") << QStringLiteral("Ort");
    return columns;
}

// The record's tokens: the same expression in the triggers and the fill, so
// that a record is taken out with the tokens it went in with. With places:
// "P" and the first one to five digits of the postcode (digits fold to
// themselves), "O" and the hex digits of the town's first folded trigram.
QString tokensOf(const Definition& d, const QString& side)
{
    QStringList values;
    for (const QString& c : d.columns)
        values << side + u'.' + quoted(c);
    QString tokens = QStringLiteral("SELECT hex(value) AS t FROM json_each(pondra_trigrams(%1))").arg(values.join(u','));
    if (d.places) {
        const QString start = QStringLiteral("substr(%1.\"Plz\", 1, k.value)").arg(side);
        tokens += QStringLiteral(" UNION ALL SELECT 'P' || %1 FROM json_each('[1,2,3,4,5]') AS k "
                                 "WHERE length(%1) = k.value AND NOT %1 GLOB '*[^0-9]*'"
                                 " UNION ALL SELECT 'O' || hex(value) FROM json_each(pondra_trigrams(%2.\"Ort\")) "
                                 "WHERE key = 0")
                      .arg(start, side);
    }
    return QStringLiteral("(SELECT group_concat(t, ' ') FROM (%1))").arg(tokens);
}

QString orderedInsert(const Definition& d)
{
    const QString table = QLatin1String(d.table);
    return QStringLiteral("INSERT INTO %1(rowid, grams) SELECT %2, %3 WHERE new.rowid <= %4;")
        .arg(quoted(gramTable(table)), keyOf(d, QStringLiteral("new")), tokensOf(d, QStringLiteral("new")),
             doneSql(table));
}

QString orderedDelete(const Definition& d)
{
    const QString table = QLatin1String(d.table);
    return QStringLiteral("INSERT INTO %1(%1, rowid, grams) SELECT 'delete', %2, %3 WHERE old.rowid <= %4;")
        .arg(quoted(gramTable(table)), keyOf(d, QStringLiteral("old")), tokensOf(d, QStringLiteral("old")),
             doneSql(table));
}

QStringList orderedParts(const QString& table)
{
    const QString t = gramTable(table);
    return {t, t + QStringLiteral("_ai"), t + QStringLiteral("_ad"), t + QStringLiteral("_au")};
}

// Makes the ordered index of a table anew, empty, with its triggers and the
// rows still to fill in (fillChunk). What an earlier version kept for the
// table (an FTS index, the row-per-trigram index) goes.
db::Error rebuildOrdered(db::Database& database, const Definition& d)
{
    const QString table = QLatin1String(d.table);
    const QString t = gramTable(table);
    QStringList statements;
    for (const QString& index : {t, oldTrigramTable(table), indexName(table)}) {
        for (const char* suffix : {"_ai", "_ad", "_au"})
            statements << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(quoted(index + QLatin1String(suffix)));
    }
    for (const QString& name : {t, oldTrigramTable(table), oldTrigramTable(table) + QStringLiteral("_n"), indexName(table)})
        statements << QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoted(name));
    statements
        << QStringLiteral("DELETE FROM _pondra_settings WHERE name = 'search index %1'").arg(table.toUpper())
        << QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(grams, content='', detail=none, columnsize=0, "
                          "tokenize='ascii')")
               .arg(quoted(t))
        << QStringLiteral("INSERT OR REPLACE INTO _pondra_settings(name, value) "
                          "SELECT '%1', coalesce(min(rowid), 1) - 1 FROM %2")
               .arg(stateName(table), quoted(table))
        << QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN %3 END")
               .arg(quoted(t + QStringLiteral("_ai")), quoted(table), orderedInsert(d))
        << QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN %3 END")
               .arg(quoted(t + QStringLiteral("_ad")), quoted(table), orderedDelete(d))
        << QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2 ON %3 BEGIN %4 %5 END")
               .arg(quoted(t + QStringLiteral("_au")), watchedList(tokenColumns(d)), quoted(table), orderedDelete(d),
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

// Whether the whole file passed the engine's check, run before this
// connection first writes an index into it (defined further down).
db::Error soundBeforeWriting(db::Database& database);

// The FTS index is sound when it and its three triggers are there and it
// holds as many rows as the table (counted in its table of one row per
// record: counting the FTS table itself reads every text).
db::Error ensureFts(db::Database& database, const Definition& d)
{
    const QString table = QLatin1String(d.table);
    const QString index = indexName(table);
    sqlite3* handle = database.sqliteHandle();
    const qint64 rows = scalar(handle, QStringLiteral("select count(*) from ") + quoted(table));
    if (partsPresent(handle, d)
        && rows == scalar(handle, QStringLiteral("select count(*) from ") + quoted(index + QStringLiteral("_docsize"))))
        return {};
    if (db::Error e = soundBeforeWriting(database))
        return e;
    return rebuild(database, table, d.columns);
}

// The places tokens of a record in SQL, as tokensOf() makes them: NULL when
// it has none.
QString placesOf(const QString& side)
{
    const QString start = QStringLiteral("substr(%1.\"Plz\", 1, k.value)").arg(side);
    return QStringLiteral("(SELECT group_concat(t, ' ') FROM (SELECT 'P' || %1 AS t FROM json_each('[1,2,3,4,5]') AS k "
                          "WHERE length(%1) = k.value AND NOT %1 GLOB '*[^0-9]*'"
                          " UNION ALL SELECT 'O' || hex(value) FROM json_each(pondra_trigrams(%2.\"Ort\")) "
                          "WHERE key = 0))")
        .arg(start, side);
}

// The trigram tokens of a record's values (columns first .. first + count of
// the row st stands on) as tokensOf() makes them in SQL: each run of three
// characters of a value folded as `like` folds it, once, in the order first
// met, as the upper-case hex digits of its UTF-8 bytes, separated by spaces.
// False for a value with a control character, which the SQL side carries
// through JSON escaped: that record's tokens are made by the SQL itself.
bool trigramTokens(sqlite3_stmt* st, int first, int count, QByteArray* out)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    out->clear();
    std::vector<quint64> seen;
    for (int column = first; column < first + count; ++column) {
        if (sqlite3_column_type(st, column) == SQLITE_NULL)
            continue;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
        const QString folded = QString::fromUtf8(text, sqlite3_column_bytes(st, column)).toCaseFolded();
        const ushort* u = folded.utf16();
        for (qsizetype i = 0; i < folded.size(); ++i) {
            if (u[i] < 0x20)
                return false;
        }
        for (qsizetype i = 0; i + 3 <= folded.size(); ++i) {
            const quint64 key = quint64(u[i]) << 32 | quint64(u[i + 1]) << 16 | u[i + 2];
            if (std::find(seen.begin(), seen.end(), key) != seen.end())
                continue;
            seen.push_back(key);
            if (!out->isEmpty())
                out->append(' ');
            const char ascii[3] = {char(u[i]), char(u[i + 1]), char(u[i + 2])};
            const QByteArray bytes = u[i] < 0x80 && u[i + 1] < 0x80 && u[i + 2] < 0x80
                                         ? QByteArray::fromRawData(ascii, 3)
                                         : QStringView(folded).mid(i, 3).toUtf8();
            for (const char b : bytes) {
                out->append(Hex[(uchar(b) >> 4) & 0xF]);
                out->append(Hex[uchar(b) & 0xF]);
            }
        }
    }
    return true;
}

// Fills the next rows of a table's ordered index in one short transaction, so
// that other programs' saves wait at most that long. The tokens are made here
// as the triggers make them in SQL (a record is taken out with the tokens it
// went in with), one prepared insert per record.
db::Error fillChunk(db::Database& database, const Definition& d, bool* ready)
{
    const QString table = QLatin1String(d.table);
    sqlite3* handle = database.sqliteHandle();
    if (db::Error e = database.beginTransaction())
        return e;
    const qint64 done = scalar(handle, QStringLiteral("SELECT ") + doneSql(table));
    *ready = done == Complete;
    if (*ready)
        return database.commit();
    const QString to = textScalar(handle, QStringLiteral("SELECT max(rowid) FROM (SELECT rowid FROM %1 WHERE rowid > %2 "
                                                         "ORDER BY rowid LIMIT %3)")
                                              .arg(quoted(table))
                                              .arg(done)
                                              .arg(ChunkRows));
    *ready = to.isEmpty();
    sqlite3_stmt* rows = nullptr;
    sqlite3_stmt* tokensBySql = nullptr;
    sqlite3_stmt* add = nullptr;
    const auto finalize = [&] {
        sqlite3_finalize(rows);
        sqlite3_finalize(tokensBySql);
        sqlite3_finalize(add);
        rows = tokensBySql = add = nullptr;
    };
    const auto failed = [&](const QString& message) {
        finalize();
        database.rollback();
        *ready = false;
        return db::Error{db::ErrorCode::General, message};
    };
    if (!*ready) {
        QStringList values;
        for (const QString& c : d.columns)
            values << QStringLiteral("r.") + quoted(c);
        const QString select = QStringLiteral("SELECT r.rowid, %1, %2%3 FROM %4 AS r WHERE r.rowid > ?1 AND r.rowid <= ?2")
                                   .arg(keyOf(d, QStringLiteral("r")), values.join(u','),
                                        d.places ? QStringLiteral(", ") + placesOf(QStringLiteral("r")) : QString(),
                                        quoted(table));
        const QString bySql = QStringLiteral("SELECT %1 FROM %2 AS r WHERE r.rowid = ?")
                                  .arg(tokensOf(d, QStringLiteral("r")), quoted(table));
        const QString insert = QStringLiteral("INSERT INTO %1(rowid, grams) VALUES (?, ?)").arg(quoted(gramTable(table)));
        if (sqlite3_prepare_v2(handle, select.toUtf8().constData(), -1, &rows, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(handle, bySql.toUtf8().constData(), -1, &tokensBySql, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(handle, insert.toUtf8().constData(), -1, &add, nullptr) != SQLITE_OK)
            return failed(QString::fromUtf8(sqlite3_errmsg(handle)));
        sqlite3_bind_int64(rows, 1, done);
        sqlite3_bind_int64(rows, 2, to.toLongLong());
        const int count = int(d.columns.size());
        const int placesColumn = 2 + count;
        QByteArray tokens;
        int rc;
        while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
            if (trigramTokens(rows, 2, count, &tokens)) {
                if (d.places && sqlite3_column_type(rows, placesColumn) != SQLITE_NULL) {
                    if (!tokens.isEmpty())
                        tokens.append(' ');
                    tokens.append(reinterpret_cast<const char*>(sqlite3_column_text(rows, placesColumn)),
                                  sqlite3_column_bytes(rows, placesColumn));
                }
            } else {
                sqlite3_bind_int64(tokensBySql, 1, sqlite3_column_int64(rows, 0));
                if (sqlite3_step(tokensBySql) != SQLITE_ROW)
                    return failed(QString::fromUtf8(sqlite3_errmsg(handle)));
                tokens = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(tokensBySql, 0)),
                                    sqlite3_column_bytes(tokensBySql, 0));
                sqlite3_reset(tokensBySql);
            }
            sqlite3_bind_int64(add, 1, sqlite3_column_int64(rows, 1));
            if (tokens.isEmpty())
                sqlite3_bind_null(add, 2);
            else
                sqlite3_bind_text(add, 2, tokens.constData(), int(tokens.size()), SQLITE_STATIC);
            if (sqlite3_step(add) != SQLITE_DONE)
                return failed(QString::fromUtf8(sqlite3_errmsg(handle)));
            sqlite3_reset(add);
        }
        if (rc != SQLITE_DONE)
            return failed(QString::fromUtf8(sqlite3_errmsg(handle)));
        finalize();
    }
    const QString state = QStringLiteral("UPDATE _pondra_settings SET value = '%1' WHERE name = '%2'")
                              .arg(*ready ? QString::number(Complete) : to, stateName(table));
    if (db::Error e = execError(handle, state))
        return failed(e.description);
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

// The ordered index is sound when its table and three triggers are there
// (the triggers kept it since it was made) and its rows are filled in. A
// table made again (an upgrade rebuild drops its triggers) gets it anew, and
// so does a file with the index of an earlier version.
db::Error ensureOrdered(db::Database& database, const Definition& d, bool* ready)
{
    const QString table = QLatin1String(d.table);
    sqlite3* handle = database.sqliteHandle();
    const QString stateSql = QStringLiteral("select value from _pondra_settings where name = '%1'").arg(stateName(table));
    if (!partsPresent(handle, d) || textScalar(handle, stateSql).isEmpty()) {
        if (db::Error e = soundBeforeWriting(database))
            return e;
        if (db::Error e = rebuildOrdered(database, d))
            return e;
    }
    const qint64 done = scalar(handle, QStringLiteral("SELECT ") + doneSql(table));
    *ready = done == Complete;
    if (!*ready) {
        if (db::Error e = soundBeforeWriting(database))
            return e;
    }
    // a small table is filled at once
    if (!*ready
        && scalar(handle, QStringLiteral("select count(*) from %1 where rowid > %2").arg(quoted(table)).arg(done))
               <= AtOnceRows) {
        while (!*ready) {
            if (db::Error e = fillChunk(database, d, ready))
                return e;
        }
    }
    if (!*ready)
        continueFilling(database.path(), table);
    return {};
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

// Files whose whole check passed since their last ensure().
QSet<QString>& wholeCheckedFiles()
{
    static QSet<QString> files;
    return files;
}

bool isDamage(int rc)
{
    return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB;
}

// What can be seen of the file's soundness at a cost that does not grow with
// its rows: its schema, and of every table and index the root page and the
// pages down to its first entry (a damaged one there ends the statement).
// Empty when nothing was found. Damage deeper down is found by the whole
// check (quickCheckFindings), run before an index is written into the file
// and by "pondra-admin check".
QStringList structureFindings(sqlite3* handle)
{
    QStringList probes;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(handle,
                                "SELECT type, name, tbl_name FROM main.sqlite_schema "
                                "WHERE rootpage > 0 AND type IN ('table', 'index')",
                                -1, &stmt, nullptr);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        if ((rc = sqlite3_step(stmt)) != SQLITE_ROW)
            break;
        const auto column = [stmt](int i) {
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
        };
        // a table by its own tree, an index by a walk of it from its start
        probes << (column(0) == QLatin1String("table")
                       ? QStringLiteral("SELECT 1 FROM main.%1 NOT INDEXED LIMIT 1").arg(quoted(column(1)))
                       : QStringLiteral("SELECT 1 FROM main.%1 INDEXED BY %2 LIMIT 1")
                             .arg(quoted(column(2)), quoted(column(1))));
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        return {QString::fromUtf8(sqlite3_errstr(rc))};
    QStringList findings;
    for (const QString& sql : std::as_const(probes)) {
        rc = sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &stmt, nullptr);
        // an index no plan can walk whole (a partial one) is left to the whole check
        if (rc == SQLITE_OK)
            rc = sqlite3_step(stmt);
        if (isDamage(rc))
            findings << QString::fromUtf8(sqlite3_errmsg(handle)) + QStringLiteral(" (") + sql + u')';
        sqlite3_finalize(stmt);
        if (findings.size() == 5)
            break;
    }
    return findings;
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

// Writing an index into a damaged file would spread the damage: before this
// connection first writes one, the whole file is checked (it reads every
// page, as long as building the index takes anyway).
db::Error soundBeforeWriting(db::Database& database)
{
    const QString path = database.path();
    if (wholeCheckedFiles().contains(path))
        return {};
    if (const QStringList findings = quickCheckFindings(database.sqliteHandle()); !findings.isEmpty()) {
        damagedFiles().insert(path, findings);
        return {db::ErrorCode::General, QStringLiteral("the file is damaged: ") + findings.join(QStringLiteral("; "))};
    }
    wholeCheckedFiles().insert(path);
    return {};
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
    wholeCheckedFiles().remove(database.path());
    ReadyFile& file = readyFiles()[database.path()];
    file.database = &database;
    if (!database.sqliteHandle())
        return {};
    // A file found damaged gets no index written into it and is searched by
    // scan. Its structure is looked at here, at every open; the whole file
    // only before an index is written into it (soundBeforeWriting).
    if (const QStringList findings = structureFindings(database.sqliteHandle()); !findings.isEmpty()) {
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
        const QStringList needed = tokenColumns(d);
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

namespace {

// Records a search takes from an index keyed by rowid and sorts by name. The
// sort costs little per record while the names are plain ASCII (12,500
// matches: 6 ms), but a comparison that meets an umlaut folds both names
// (1,600 names "Müller ...": 12 ms). Walking the list's own name order
// instead, each record looked up in the index's set until a page is found,
// costs the entries before that page (100,000 customers: up to 14 ms); it
// starts at the first match's name when the matches are few enough to find
// it (and none lacks a name: those come first).
// So: few records are sorted, many are walked, and in between the names of
// the first candidates decide.
constexpr int SortAtMost = 15000;
constexpr int SortWideAtMost = 1000;
constexpr int FirstNameAtMost = 3000; // finding the first name costs a comparison each
constexpr int WideSample = 256;

enum class NameOrder { Sort, Walk, WalkFromFirst };

// How a search of table for tokens (hex digits, P/O tokens and spaces only,
// never the user's text) finds its records in name order.
NameOrder nameOrder(db::Database& database, const QString& table, const QString& name, const QString& index,
                    const QString& tokens)
{
    sqlite3* handle = database.sqliteHandle();
    const qint64 matches = scalar(handle, QStringLiteral("select count(*) from (select 1 from %1('%2') limit %3)")
                                              .arg(index, tokens)
                                              .arg(SortAtMost + 1));
    if (matches > SortAtMost)
        return NameOrder::Walk;
    if (matches <= SortWideAtMost)
        return NameOrder::Sort;
    // a name with a character beyond ASCII among the first candidates
    if (scalar(handle, QStringLiteral("select count(*) from %1 where _rowid_ in "
                                      "(select rowid from %2('%3') limit %4) and %5 glob '*[^ -~]*'")
                           .arg(quoted(table), index, tokens)
                           .arg(WideSample)
                           .arg(quoted(name)))
        == 0)
        return NameOrder::Sort;
    if (matches > FirstNameAtMost)
        return NameOrder::Walk;
    const qint64 nameless = scalar(handle, QStringLiteral("select count(*) - count(_k.%1) from %2('%3') as _g "
                                                          "cross join %4 as _k on _k._rowid_ = _g.rowid")
                                               .arg(quoted(name), index, tokens, quoted(table)));
    return nameless == 0 ? NameOrder::WalkFromFirst : NameOrder::Walk;
}

} // namespace

// The token of a customer search's second word: the start of the postcode
// (digits) or of the town; empty when it has none or holds a wildcard.
QString placeToken(const QString& second)
{
    for (const QChar c : second) {
        if (c == u'*' || c == u'?' || c == u'#' || c == u'[' || c == u']')
            return {};
    }
    if (!second.isEmpty() && second.at(0).isDigit()) {
        QString digits;
        for (qsizetype i = 0; i < second.size() && second.at(i).isDigit() && digits.size() < 5; ++i)
            digits.append(second.at(i));
        // other scripts' digits are searched by scan
        for (const QChar c : std::as_const(digits)) {
            if (c < u'0' || c > u'9')
                return {};
        }
        return u'P' + digits;
    }
    const QString folded = second.toCaseFolded();
    if (folded.size() < 3)
        return {};
    return u'O' + QString::fromLatin1(folded.left(3).toUtf8().toHex().toUpper());
}

bool walk(const QString& table, const QString& text, Walk* out, const QString& second)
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
    QStringList tokens;
    for (const QString& t : trigrams)
        tokens << QString::fromLatin1(t.toUtf8().toHex().toUpper());
    if (d->places && !second.isEmpty()) {
        if (const QString place = placeToken(second); !place.isEmpty())
            tokens << place;
    }
    const QString base = QLatin1String(d->table);
    const QString index = gramTable(base);
    // a weighing's key is its number, or its negated rowid without one
    const QString record = d->key ? QStringLiteral("coalesce((select _w._rowid_ from %1 as _w where _w.%2 = _pondra_t.rowid "
                                                   "and _pondra_t.rowid > 0), -_pondra_t.rowid)")
                                        .arg(base, QLatin1String(d->key))
                                  : QStringLiteral("_pondra_t.rowid");
    out->table = base;
    out->from = QStringLiteral(" from %1(?) as _pondra_t cross join %2 on %2._rowid_ = %3").arg(index, base, record);
    const NameOrder order = d->key ? NameOrder::Sort
                                   : nameOrder(*file->database, base, d->columns.first(), index, tokens.join(u' '));
    if (order != NameOrder::Sort) {
        // Many records to sort: the list's own index gives them in order,
        // each looked up in the index's set (the "+" keeps the engine from
        // fetching the set's records first), and the list stops after a page;
        // from the first match's name on where that is known.
        const QString from = order == NameOrder::WalkFromFirst
                                 ? QStringLiteral("%1 >= (select min(_k.%1) from %2('%3') as _g cross join %4 as _k "
                                                  "on _k._rowid_ = _g.rowid) and ")
                                       .arg(d->columns.first(), index, tokens.join(u' '), base)
                                 : QString();
        out->from = QStringLiteral(" from (select * from %1 where %3+_rowid_ in (select rowid from %2(?))) as %1")
                        .arg(base, index, from);
    }
    out->trigram = tokens.join(u' ');
    if (d->key) {
        const QString direction = d->descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
        out->listOrder = QString::fromLatin1(d->key).toLower() + direction;
        out->indexOrder = QStringLiteral("_pondra_t.rowid") + direction;
    } else {
        out->listOrder.clear(); // sorted by the list's own order
        out->indexOrder.clear();
    }
    out->schemaVersion = file->schemaVersion;
    return true;
}

bool trusted(const Walk& walk, const db::Database& database)
{
    return walk.schemaVersion >= 0 && database.schemaVersionSeen() == walk.schemaVersion;
}

} // namespace pondra::SearchIndex
