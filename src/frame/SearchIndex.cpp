#include "SearchIndex.h"

#include "Database.h"
#include <QHash>
#include <QStringList>
#include <sqlite3.h>

namespace pondra::SearchIndex {

namespace {

struct Definition
{
    const char* table;
    QStringList columns;
};

// Master data only: their lists are sorted by name, so a search must see
// every match and the index spares it the rest. The weighing list is sorted by
// number and fills its first page from the newest weighings long before a
// scan ends; an index there would only slow every weighing's save.
const QList<Definition>& definitions()
{
    static const QList<Definition> defs = {
        {"KUN", {QStringLiteral("Name1"), QStringLiteral("Name2")}},
        {"FZG", {QStringLiteral("Kennzeichen")}},
        {"ART", {QStringLiteral("Bezeichnung")}},
    };
    return defs;
}

// Per database file: the tables whose index is sound.
// The files whose indexes this program made sure of, by path: the
// connection (owned by the database files, forgotten when it closes), the
// tables indexed in it and how many rows each held then.
struct ReadyFile
{
    db::Database* database = nullptr;
    QHash<QString, qint64> tables;
};

// Never destroyed: the database files singleton forgets its files while the
// program's statics go away.
QHash<QString, ReadyFile>& readyFiles()
{
    static auto* ready = new QHash<QString, ReadyFile>;
    return *ready;
}

const ReadyFile* fileHolding(const QString& table)
{
    for (const ReadyFile& file : std::as_const(readyFiles())) {
        if (file.tables.contains(table.toUpper()))
            return &file;
    }
    return nullptr;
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

db::Error execError(sqlite3* handle, const QString& sql)
{
    if (sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
        return {};
    return {db::ErrorCode::General, QString::fromUtf8(sqlite3_errmsg(handle))};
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
    QStringList updatedOf;
    for (const QString& c : columns)
        updatedOf << quoted(c);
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
            .arg(quoted(index + QStringLiteral("_au")), updatedOf.join(u','), base, deleteOld, insertNew),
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

} // namespace

QStringList columnsOf(const QString& table)
{
    for (const Definition& d : definitions()) {
        if (table.compare(QLatin1String(d.table), Qt::CaseInsensitive) == 0)
            return d.columns;
    }
    return {};
}

void forget(const QString& path)
{
    readyFiles().remove(path);
}

db::Error ensure(db::Database& database)
{
    ReadyFile& file = readyFiles()[database.path()];
    file.database = &database;
    file.tables.clear();
    if (!database.sqliteHandle())
        return {};
    for (const Definition& d : definitions()) {
        const QString table = QLatin1String(d.table);
        if (!database.hasTable(table))
            continue;
        db::TableDef def;
        if (database.tableDef(table, &def))
            continue;
        bool complete = true;
        for (const QString& column : d.columns)
            complete = complete && def.fieldIndex(column) >= 0;
        if (!complete)
            continue; // an old layout without these columns: searched by scan
        const QString index = indexName(table);
        sqlite3* handle = database.sqliteHandle();
        // The index is sound when it and its three triggers are there and it
        // holds as many rows as the table.
        const qint64 parts = scalar(handle, QStringLiteral("select count(*) from sqlite_master where name in "
                                                           "('%1', '%1_ai', '%1_ad', '%1_au')")
                                                .arg(index));
        const qint64 rows = scalar(handle, QStringLiteral("select count(*) from ") + quoted(table));
        if (parts == 4 && rows == scalar(handle, QStringLiteral("select count(*) from ") + quoted(index))) {
            file.tables.insert(table.toUpper(), rows);
            continue;
        }
        if (db::Error r = rebuild(database, table, d.columns))
            return r;
        file.tables.insert(table.toUpper(), rows);
    }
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
    if (columnsOf(table).isEmpty() || !usable(text) || !fileHolding(table))
        return {};
    *param = QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    // The table-valued form of the index query: the same as "match ?".
    return QStringLiteral(" and _rowid_ in (select rowid from %1(?))").arg(indexName(table));
}

} // namespace pondra::SearchIndex
