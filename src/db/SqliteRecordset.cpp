#include "JetDdl.h"
#include "JetSql.h"
#include "RecordsetFields.h"
#include "SqliteDatabase.h"

#include <QHash>
#include <QSet>
#include <bit>
#include <climits>
#include <sqlite3.h>

namespace pondra::db {

namespace {

using Column = RecordsetColumn;

// What setupColumns works out once for a statement's text.
struct StatementColumns
{
    QList<Column> cols;
    std::shared_ptr<const ColumnOrdinals> ordinals;
};

Error noCurrent()
{
    return {ErrorCode::NoCurrentRecord, QStringLiteral("No current record.")};
}

class SqliteRecordset : public RecordsetFields
{
public:
    SqliteRecordset(std::shared_ptr<SqliteConnection> conn, RecordsetType type)
        : RecordsetFields(type), m_conn(std::move(conn))
    {
    }

    // One of these three open methods has to succeed before the recordset is used; they set
    // m_keyed, the columns and the starting position.
    Error openTable(const TableDef& def);
    Error openKeyed(const JetSelectShape& shape, TableDef def, const QVariantList& params);
    Error openSnapshot(const QString& sqliteSql, const QVariantList& params);

    Error setIndex(const QString& indexName) override;
    bool seek(const QVariantList& key) override;


    int fieldType(int ordinal) const override;
    using RecordsetFields::value;
    QVariant value(int ordinal) const override;
    std::shared_ptr<const RowBatch> takeRows(int n) override;

    Error addNew() override;
    Error update() override;
    Error deleteCurrent() override;


    // The connection holds a callback that captures this object, so the registration has to end
    // before the object does.
    ~SqliteRecordset() override { finishReading(); }

    void close() override
    {
        finishReading();
        m_rowids.clear();
        m_rows.clear();
        m_closed = true;
    }

private:

    int count() const override { return int(m_keyed ? m_rowids.size() : m_rows.size()); }
    // Snapshot rows are read from the statement as they are needed.
    int rowsUpTo(int n) const override;
    void finishReading() const;
    bool stepReader() const;
    // Lets go of the reader's statement without reading on (before a rollback,
    // a schema change or closing), and takes it up again when more rows are needed.
    void suspendReading() const;
    void letGo(const QString& changedTable) const;
    bool readerReady() const;
    bool resumeReading() const;
    bool openReader() const;
    bool stepTo(qint64 rows) const;
    void appendCurrentRow() const;
    void moveTo(int pos) override
    {
        m_pos = pos;
        m_justDeleted = false;
        m_mode = Mode::None;
        m_cachePos = -2;
    }
    Error checkOpen() const override
    {
        if (m_closed || !m_conn->isOpen())
            return m_conn->closedError();
        return {};
    }
    const QVariantList* currentStorage() const;
    Error loadRowids(const QString& sqliteSql, const QVariantList& params);
    Error setupColumns(sqlite3_stmt* st, const QString& sql);
    Error prepareFetch(const QString& sqliteSql);
    bool find(const QString& criterion, int from) override;
    bool rowMatches(Statement& st, const QVariantList& storage) const;
    Error fetchBaseRow(qint64 rowid, QVariantList* out) const override;
    Error checkRule(const FieldDef& f, const QVariant& storage) const override;
    QVariant evalDefault(const FieldDef& f) const;
    Error writeRow();

    std::shared_ptr<SqliteConnection> m_conn;
    bool m_closed = false;
    mutable QList<QVariantList> m_rows;
    mutable std::unique_ptr<Statement> m_reader; // open while snapshot rows remain unread
    QString m_readerSql;
    QVariantList m_readerParams;
    mutable qint64 m_stepped = 0;        // rows the reader's statement has given so far
    mutable bool m_suspended = false;    // rows remain, the statement is let go
    mutable QVariantList m_lastStepped;  // the last of them, as stored, while suspended
    QString m_fetchSql;
    QString m_indexOrder; // ORDER BY of the current index (table type)
    IndexDef m_index;
    bool m_hasIndex = false;
    mutable std::unique_ptr<Statement> m_fetch;
    mutable int m_cachePos = -2;
    mutable QVariantList m_cache;
    mutable Error m_readError; // why currentStorage() could not read the row
};

Error SqliteRecordset::loadRowids(const QString& sql, const QVariantList& params)
{
    Statement st;
    if (Error e = m_conn->prepareCached(sql, &st))
        return e;
    if (const int rc = bindParams(st.get(), params); rc != SQLITE_OK)
        return m_conn->errorFromRc(rc);
    // Emptied only after preparing and binding have worked, so a failure up to here keeps the old
    // list.
    m_rowids.clear();
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW)
        m_rowids.append(sqlite3_column_int64(st.get(), 0));
    if (rc != SQLITE_DONE)
        return m_conn->stepError();
    // Positions worked out for the old list no longer hold for the new one.
    m_positions.clear();
    return {};
}

Error SqliteRecordset::setupColumns(sqlite3_stmt* st, const QString& sql)
{
    // The same statement text always has the same columns until the schema
    // changes: worked out once, shared by every recordset over it.
    const QString key = (m_keyed ? QStringLiteral("K") : QStringLiteral("S")) + sql;
    if (auto known = std::static_pointer_cast<const StatementColumns>(m_conn->statementInfo(key))) {
        setColumns(known->cols, known->ordinals);
        return {};
    }
    m_cols.clear();
    const int n = sqlite3_column_count(st);
    QHash<QString, TableDef> defs;
    for (int i = 0; i < n; ++i) {
        Column c;
        c.name = QString::fromUtf8(sqlite3_column_name(st, i));
        const char* table = sqlite3_column_table_name(st, i);
        const char* origin = sqlite3_column_origin_name(st, i);
        if (table && origin) {
            const QString t = QString::fromUtf8(table);
            if (m_keyed && t.compare(m_def.name, Qt::CaseInsensitive) == 0) {
                c.baseField = m_def.fieldIndex(QString::fromUtf8(origin));
                if (c.baseField >= 0)
                    c.type = m_def.fields.at(c.baseField).type;
            } else {
                if (!defs.contains(t)) {
                    TableDef d;
                    m_conn->tableDef(t, &d);
                    defs.insert(t, d);
                }
                const TableDef& d = defs[t];
                const int f = d.fieldIndex(QString::fromUtf8(origin));
                if (f >= 0)
                    c.type = d.fields.at(f).type;
            }
        }
        m_cols.append(c);
    }
    auto info = std::make_shared<StatementColumns>();
    info->cols = m_cols;
    info->ordinals = ColumnOrdinals::of(m_cols);
    setColumns(info->cols, info->ordinals);
    m_conn->setStatementInfo(key, std::move(info));
    return {};
}

// Prepares the statement that reads one row by rowid; the rowids are loaded.
Error SqliteRecordset::prepareFetch(const QString& sqliteSql)
{
    m_fetchSql = sqliteSql;
    m_fetch = std::make_unique<Statement>();
    if (Error e = m_conn->prepareCached(m_fetchSql, m_fetch.get()))
        return e;
    setupColumns(m_fetch->get(), m_fetchSql);
    // An empty recordset starts at -1, which is no row.
    moveTo(count() > 0 ? 0 : -1);
    return {};
}

Error SqliteRecordset::openTable(const TableDef& def)
{
    m_keyed = true;
    m_def = def;
    // Only the rowids are read now; the columns of a row follow when it is asked for. Rows that
    // others add later stay out until the list is loaded again, as setIndex() does.
    if (Error e = loadRowids(QStringLiteral("SELECT _rowid_ FROM %1 ORDER BY _rowid_").arg(quoteIdentifier(def.name)), {}))
        return e;
    return prepareFetch(QStringLiteral("SELECT * FROM %1 WHERE _rowid_ = ?").arg(quoteIdentifier(def.name)));
}

Error SqliteRecordset::openKeyed(const JetSelectShape& shape, TableDef def, const QVariantList& params)
{
    m_keyed = true;
    m_def = std::move(def);
    // A plain 0 stands in for the column list during translation, and the first 0 of the result
    // then becomes _rowid_. With a head of SELECT and a table T this goes from SELECT 0 FROM T to
    // SELECT _rowid_ FROM T. The translated text must therefore have no other 0 before that place.
    QString ids = translateJetSql(shape.head + QStringLiteral("0 ") + shape.fromClause + u' ' + shape.tail);
    const int zero = ids.indexOf(u'0');
    ids.replace(zero, 1, QStringLiteral("_rowid_"));
    if (Error e = loadRowids(ids, params))
        return e;
    // The tail is left out, since it has already done its work in choosing and ordering the
    // rowids. A row that no longer meets the filter after an edit can so still be read, and params
    // are not needed again.
    return prepareFetch(translateJetSql(QStringLiteral("SELECT ") + shape.columns + u' ' + shape.fromClause)
                        + QStringLiteral(" WHERE _rowid_ = ?"));
}

Error SqliteRecordset::openSnapshot(const QString& sql, const QVariantList& params)
{
    m_keyed = false;
    m_readerSql = sql;
    m_readerParams = params;
    m_reader = std::make_unique<Statement>();
    Error e = m_conn->prepareCached(sql, m_reader.get(), false);
    if (e)
        return e;
    if (const int rc = bindParams(m_reader->get(), params); rc != SQLITE_OK)
        return m_conn->errorFromRc(rc);
    m_stepped = 1;
    // The first step compiles the statement again when another program
    // changed the schema; the schema check after it runs inside the same read
    // (no second transaction for a one-row look-up).
    const int first = sqlite3_step(m_reader->get());
    if (first != SQLITE_ROW && first != SQLITE_DONE)
        m_lastError = m_conn->stepError(); // before the check's own statement replaces the message
    m_conn->syncSchema();
    setupColumns(m_reader->get(), sql);
    if (first == SQLITE_ROW) {
        appendCurrentRow();
        // Schema changes, rollbacks and closing need the statement let go first.
        m_conn->addReader(this, [this](const QString& table) { letGo(table); });
    } else {
        m_reader.reset();
    }
    if (m_lastError)
        return m_lastError;
    moveTo(count() > 0 ? 0 : -1);
    return {};
}

// The reader's next row; at the end (or on an error, kept in lastError())
// the reader is finished.
bool SqliteRecordset::stepReader() const
{
    const int rc = sqlite3_step(m_reader->get());
    if (rc == SQLITE_ROW) {
        ++m_stepped;
        return true;
    }
    if (rc != SQLITE_DONE)
        m_lastError = m_conn->stepError();
    finishReading();
    return false;
}

int SqliteRecordset::rowsUpTo(int n) const
{
    while (m_rows.size() < n && readerReady() && stepReader())
        appendCurrentRow();
    return count();
}

// Reading every remaining row here would cost a big list seconds and its
// whole size in memory. The statement goes back instead; the list reads on
// later from the row after the last one it was given.
void SqliteRecordset::suspendReading() const
{
    if (!m_reader)
        return;
    m_lastStepped.clear();
    for (int i = 0; i < int(m_cols.size()); ++i)
        m_lastStepped.append(readColumn(m_reader->get(), i));
    m_reader.reset();
    m_suspended = true;
}

// A list over the table a schema change alters or drops could not read its
// rows again: it reads them now, as it would have shown them. The text of
// its statement tells (a longer name containing the table's errs on the
// safe side).
void SqliteRecordset::letGo(const QString& changedTable) const
{
    if (!changedTable.isEmpty() && m_readerSql.contains(changedTable, Qt::CaseInsensitive))
        rowsUpTo(INT_MAX);
    else
        suspendReading();
}

bool SqliteRecordset::readerReady() const
{
    if (m_reader)
        return true;
    return m_suspended && resumeReading();
}

// The statement again, past the rows already given. They are the same rows
// when the rollback or schema change in between did not touch them (the
// common case: the office rolls back a document, the list shows weighings).
// When the last row given is not where it was, rows before it were added or
// removed: the list goes on after that row where it is now, or by count when
// it is gone.
bool SqliteRecordset::resumeReading() const
{
    m_suspended = false;
    const qint64 given = m_stepped;
    if (!openReader()) {
        m_conn->removeReader(this);
        return false;
    }
    if (!stepTo(given))
        return false;
    auto lastMatches = [this] {
        for (int i = 0; i < int(m_cols.size()); ++i) {
            if (readColumn(m_reader->get(), i) != m_lastStepped.at(i))
                return false;
        }
        return true;
    };
    if (lastMatches())
        return true;
    sqlite3_reset(m_reader->get());
    m_stepped = 0;
    while (stepReader()) {
        if (lastMatches())
            return true;
    }
    if (!openReader()) {
        m_conn->removeReader(this);
        return false;
    }
    return stepTo(given);
}

bool SqliteRecordset::openReader() const
{
    auto reader = std::make_unique<Statement>();
    Error e = m_conn->prepareCached(m_readerSql, reader.get());
    if (e.ok() && sqlite3_column_count(reader->get()) != m_cols.size())
        e = {ErrorCode::General, QStringLiteral("The definition of the list's table changed while it was read.")};
    if (e.ok()) {
        if (const int rc = bindParams(reader->get(), m_readerParams); rc != SQLITE_OK)
            e = m_conn->errorFromRc(rc);
    }
    if (e) {
        m_lastError = e;
        return false;
    }
    m_reader = std::move(reader);
    m_stepped = 0;
    m_conn->addReader(this, [this](const QString& table) { letGo(table); });
    return true;
}

// Steps the reader on to its row number rows (from 1) without reading it.
bool SqliteRecordset::stepTo(qint64 rows) const
{
    while (m_stepped < rows) {
        if (!stepReader())
            return false;
    }
    return true;
}

void SqliteRecordset::appendCurrentRow() const
{
    QVariantList row;
    const int cols = int(m_cols.size());
    row.reserve(cols);
    for (int i = 0; i < cols; ++i)
        row.append(readColumn(m_reader->get(), i));
    m_rows.append(std::move(row));
}

// A suspended reader stays registered too: a schema change of its table
// reads its rows first.
void SqliteRecordset::finishReading() const
{
    if (!m_reader && !m_suspended)
        return;
    m_suspended = false;
    m_reader.reset();
    m_conn->removeReader(this);
}

const QVariantList* SqliteRecordset::currentStorage() const
{
    if (m_readError)
        m_readError = {};
    if (!onRow() || m_closed || !m_conn->isOpen())
        return nullptr;
    if (!m_keyed)
        return &m_rows.at(m_pos);
    if (m_cachePos == m_pos)
        return &m_cache;
    sqlite3_stmt* st = m_fetch->get();
    sqlite3_reset(st);
    m_cache.clear();
    m_cachePos = -2;
    int rc = sqlite3_bind_int64(st, 1, m_rowids.at(m_pos));
    if (rc == SQLITE_OK)
        rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        for (int i = 0; i < m_cols.size(); ++i)
            m_cache.append(readColumn(st, i));
    } else if (rc == SQLITE_DONE) {
        for (int i = 0; i < m_cols.size(); ++i)
            m_cache.append(QVariant()); // row deleted by another user
    } else {
        // busy, I/O, a damaged file or a failing expression: not a deleted row
        m_readError = rc == SQLITE_MISUSE || rc == SQLITE_RANGE ? m_conn->errorFromRc(rc) : m_conn->stepError();
        sqlite3_reset(st);
        return nullptr;
    }
    sqlite3_reset(st);
    m_cachePos = m_pos;
    return &m_cache;
}

int SqliteRecordset::fieldType(int ordinal) const
{
    if (ordinal < 0 || ordinal >= m_cols.size())
        return 0;
    if (m_cols.at(ordinal).type != 0)
        return m_cols.at(ordinal).type;
    // Without a declared type the value itself decides: the current row's, or the first stored
    // row's when there is no current one. Null counts as Text, so the answer for a computed column
    // can differ from row to row.
    const QVariantList* row = currentStorage();
    if (!row && !m_rows.isEmpty())
        row = &m_rows.first();
    const QVariant v = row ? row->at(ordinal) : QVariant();
    switch (v.typeId()) {
    case QMetaType::LongLong:
        return FieldType::Long;
    case QMetaType::Double:
        return FieldType::Double;
    case QMetaType::QByteArray:
        return FieldType::LongBinary;
    default:
        return FieldType::Text;
    }
}

QVariant SqliteRecordset::value(int ordinal) const
{
    if (ordinal < 0 || ordinal >= m_cols.size()) {
        m_lastError = {ErrorCode::ItemNotFound, QStringLiteral("Item not found in this collection.")};
        return {};
    }
    const Column& c = m_cols.at(ordinal);
    if (m_mode != Mode::None && c.baseField >= 0)
        return fromStorage(m_buf.at(c.baseField), c.type);
    const QVariantList* row = currentStorage();
    if (!row) {
        m_lastError = m_readError ? m_readError : checkOpen() ? checkOpen() : noCurrent();
        return {};
    }
    if (m_lastError)
        m_lastError = {};
    return fromStorage(row->at(ordinal), c.type);
}

// Snapshot rows as the statement gave them: numbers as they are, text and
// blobs in one buffer. A row becomes values when it is asked for.
class StatementRows : public RowBatch
{
public:
    // The number of types is also the number of columns, which is what divides the flat cell list
    // into rows.
    explicit StatementRows(QList<int> types) : m_types(std::move(types)) {}

    int size() const override { return int(m_stored.size()) + m_statementRows; }
    QVariantList row(int index) const override;

    // Rows the recordset had already read, as stored.
    QList<QVariantList> m_stored;
    void appendStatementRow(sqlite3_stmt* st);

private:
    // Text and blobs are kept as a place in m_bytes. An offset is used and not a pointer, because
    // m_bytes may move in memory when it grows.
    struct Cell
    {
        int kind = SQLITE_NULL;
        qint64 number = 0; // an integer, or the bits of a real
        qsizetype offset = 0;
        qsizetype length = 0;
    };
    QVariant cellValue(const Cell& cell, int type) const;

    QList<int> m_types; // FieldType of each column
    // All rows one after the other: with 3 columns, cell 7 is column 1 of row 2, counting from 0.
    QList<Cell> m_cells;
    QByteArray m_bytes;
    int m_statementRows = 0;
};

void StatementRows::appendStatementRow(sqlite3_stmt* st)
{
    for (int i = 0; i < int(m_types.size()); ++i) {
        Cell cell;
        cell.kind = sqlite3_column_type(st, i);
        if (cell.kind == SQLITE_INTEGER) {
            cell.number = sqlite3_column_int64(st, i);
        } else if (cell.kind == SQLITE_FLOAT) {
            // Storing the bits and not a rounded integer lets cellValue() restore exactly the same
            // double.
            cell.number = std::bit_cast<qint64>(sqlite3_column_double(st, i));
        } else if (cell.kind == SQLITE_TEXT || cell.kind == SQLITE_BLOB) {
            // The pointer is asked for before the length, since fetching the text may convert the
            // value. The bytes are copied at once because the next step makes the pointer invalid.
            const char* p = cell.kind == SQLITE_TEXT ? reinterpret_cast<const char*>(sqlite3_column_text(st, i))
                                                     : static_cast<const char*>(sqlite3_column_blob(st, i));
            cell.offset = m_bytes.size();
            cell.length = sqlite3_column_bytes(st, i);
            m_bytes.append(p, cell.length);
        }
        m_cells.append(cell);
    }
    ++m_statementRows;
}

// The stored value, made into the field's value as value() gives it.
QVariant StatementRows::cellValue(const Cell& cell, int type) const
{
    // Used for text and blobs only; the other kinds leave the offset at 0.
    const char* bytes = m_bytes.constData() + cell.offset;
    switch (cell.kind) {
    case SQLITE_INTEGER:
        return fromStorage(QVariant(cell.number), type);
    case SQLITE_FLOAT:
        return fromStorage(QVariant(std::bit_cast<double>(cell.number)), type);
    case SQLITE_TEXT:
        return fromStorage(QVariant(QString::fromUtf8(bytes, cell.length)), type);
    case SQLITE_BLOB:
        return fromStorage(QVariant(QByteArray(bytes, cell.length)), type);
    default:
        return {};
    }
}

QVariantList StatementRows::row(int index) const
{
    const qsizetype cols = m_types.size();
    QVariantList row;
    row.reserve(cols);
    // The stored rows come first in the batch, as they came first in the result; they need only
    // the conversion to field values.
    if (index < m_stored.size()) {
        for (qsizetype i = 0; i < cols; ++i)
            row.append(fromStorage(m_stored.at(index).at(i), m_types.at(i)));
        return row;
    }
    // With 2 stored rows and 4 columns, index 5 is statement row 3 and starts at cell (5 - 2) * 4
    // = 12.
    const qsizetype first = (index - m_stored.size()) * cols;
    for (qsizetype i = 0; i < cols; ++i)
        row.append(cellValue(m_cells.at(first + i), m_types.at(i)));
    return row;
}

// Snapshot rows straight from the statement, handed out and forgotten: a
// list's page costs little more than its statement, and its rows are held
// once (by the list).
std::shared_ptr<const RowBatch> SqliteRecordset::takeRows(int n)
{
    if (m_keyed || m_mode != Mode::None || m_justDeleted || m_pos < 0 || checkOpen())
        return Recordset::takeRows(n);
    QList<int> types;
    types.reserve(m_cols.size());
    for (const auto& c : m_cols)
        types.append(c.type);
    auto batch = std::make_shared<StatementRows>(std::move(types));
    int got = 0;
    for (; got < n && m_pos < m_rows.size(); ++got, ++m_pos)
        batch->m_stored.append(m_rows.at(m_pos));
    for (; got < n && readerReady() && stepReader(); ++got)
        batch->appendStatementRow(m_reader->get());
    // The recordset goes on from the row after those handed out; rows read
    // ahead of them stay.
    m_rows.erase(m_rows.begin(), m_rows.begin() + qMin<qsizetype>(m_pos, m_rows.size()));
    moveTo(0);
    return batch;
}

// ---- find, seek, bookmarks ----------------------------------------------------

bool SqliteRecordset::rowMatches(Statement& st, const QVariantList& storage) const
{
    // storage must hold one value for each ? of the statement, in column order, as find() prepares
    // it. A failed binding or step counts as no match.
    sqlite3_reset(st.get());
    const bool match = bindStorage(st.get(), storage) == SQLITE_OK && sqlite3_step(st.get()) == SQLITE_ROW;
    sqlite3_reset(st.get());
    return match;
}

bool SqliteRecordset::find(const QString& criterion, int from)
{
    // Set first and taken back only when a row is found, so each early return reports no match.
    m_noMatch = true;
    if (checkOpen()) {
        fail(checkOpen());
        return false;
    }
    const QString crit = translateJetSql(criterion);
    int found = -1;
    if (m_keyed) {
        // The rows of the table that match, then the first of them in our order.
        Statement st;
        Error e = m_conn->prepare(QStringLiteral("SELECT _rowid_ FROM %1 WHERE %2").arg(quoteIdentifier(m_def.name), crit),
                                  st.ptr());
        // One query collects all matching rowids, and m_rowids is then walked in the recordset's
        // own order. When the criterion does not compile against the table, for instance because
        // it names a computed column, the search row by row takes over.
        if (e.ok()) {
            QSet<qint64> hits;
            while (sqlite3_step(st.get()) == SQLITE_ROW)
                hits.insert(sqlite3_column_int64(st.get(), 0));
            for (int i = qMax(0, from); i < m_rowids.size() && found < 0; ++i) {
                if (hits.contains(m_rowids.at(i)))
                    found = i;
            }
            if (found >= 0 || m_cols.isEmpty())
                goto done;
            // The table has matching rows but none from this position on, or the search began
            // after the first row, so the answer stands. Only an empty result for a search from
            // the start is tested again row by row.
            if (!hits.isEmpty() || from > 0)
                goto done;
        }
    }
    {
        // Row by row over the recordset's own columns (computed columns included).
        QStringList names;
        // Gives each value its column's name, so the criterion can use names: for columns a and b
        // the inner query is SELECT ? AS a, ? AS b, with a and b quoted.
        for (int i = 0; i < m_cols.size(); ++i)
            names << QStringLiteral("? AS ") + quoteIdentifier(m_cols.at(i).name);
        Statement st;
        Error e = m_conn->prepare(QStringLiteral("SELECT 1 FROM (SELECT %1) WHERE %2").arg(names.join(u','), crit), st.ptr());
        if (e) {
            fail(e);
            return false;
        }
        // currentStorage() reads the row at m_pos, so m_pos walks along and is put back
        // afterwards. moveTo() would also end a pending edit, even when nothing is found.
        const int keep = m_pos;
        // Asking for one row more each time reads a snapshot only as far as the match.
        for (int i = qMax(0, from); i < rowsUpTo(i + 1) && found < 0; ++i) {
            m_pos = i;
            const QVariantList* row = m_keyed ? (m_cachePos = -2, currentStorage()) : &m_rows.at(i);
            if (row && rowMatches(st, *row))
                found = i;
        }
        m_pos = keep;
        m_cachePos = -2;
    }
done:
    if (found < 0)
        return false;
    m_noMatch = false;
    moveTo(found);
    return true;
}

Error SqliteRecordset::setIndex(const QString& indexName)
{
    if (m_type != RecordsetType::Table)
        return fail({ErrorCode::NotUpdatable, QStringLiteral("Operation is not supported for this type of object.")});
    for (const IndexDef& ix : m_def.indexes) {
        if (ix.name.compare(indexName, Qt::CaseInsensitive) != 0)
            continue;
        // The query below adds _rowid_ as the last sort column, which gives rows with equal keys a
        // fixed order. seek() sorts the same way and so lands on the first of them.
        m_indexOrder = indexColumnsSql(ix.fields);
        const Error e = loadRowids(QStringLiteral("SELECT _rowid_ FROM %1 ORDER BY %2, _rowid_")
                                       .arg(quoteIdentifier(m_def.name), m_indexOrder),
                                   {});
        if (e)
            return fail(e);
        m_index = ix;
        m_hasIndex = true;
        // The order is new, so the old position means nothing and the recordset starts again at
        // its first row.
        moveTo(count() > 0 ? 0 : -1);
        return fail({});
    }
    return fail({ErrorCode::ItemNotFound, QStringLiteral("'%1' is not an index in this table.").arg(indexName)});
}

bool SqliteRecordset::seek(const QVariantList& key)
{
    m_noMatch = true;
    if (!m_hasIndex) {
        fail({ErrorCode::NoCurrentIndex, QStringLiteral("Operation invalid without a current index.")});
        return false;
    }
    QStringList cond;
    // A key may be shorter than the index: for an index on A and B, a key of one value tests A
    // alone and the first such row wins. Values beyond the index fields are ignored.
    for (int i = 0; i < key.size() && i < m_index.fields.size(); ++i)
        cond << quoteIdentifier(indexFieldName(m_index.fields.at(i))) + QStringLiteral(" = ?");
    if (cond.isEmpty())
        return false;
    Statement st;
    Error e = m_conn->prepare(QStringLiteral("SELECT _rowid_ FROM %1 WHERE %2 ORDER BY %3, _rowid_ LIMIT 1")
                                  .arg(quoteIdentifier(m_def.name), cond.join(QStringLiteral(" AND ")), m_indexOrder),
                              st.ptr());
    if (e) {
        fail(e);
        return false;
    }
    for (int i = 0; i < cond.size(); ++i) {
        const int f = m_def.fieldIndex(indexFieldName(m_index.fields.at(i)));
        QVariant s;
        // The value is compared in the form in which the field stores it. When the field is
        // unknown or does not accept the value, the general form for parameters is used.
        if (f < 0 || toStorage(key.at(i), m_def.fields.at(f), &s))
            s = paramToStorage(key.at(i));
        if (const int rc = bindStorage(st.get(), i + 1, s); rc != SQLITE_OK) {
            fail(m_conn->errorFromRc(rc));
            return false;
        }
    }
    if (sqlite3_step(st.get()) != SQLITE_ROW)
        return false;
    // The query looks at the table as it is now, while the recordset has the rowids loaded
    // earlier; a row added by someone else since then gives no match.
    const int pos = positionOf(sqlite3_column_int64(st.get(), 0));
    if (pos < 0)
        return false;
    m_noMatch = false;
    moveTo(pos);
    return true;
}

// ---- changes -----------------------------------------------------------------------

QVariant SqliteRecordset::evalDefault(const FieldDef& f) const
{
    // An AutoLong field gets no default, so it is not marked dirty in addNew() and the INSERT
    // leaves its number to SQLite.
    if (f.defaultValue.trimmed().isEmpty() || f.type == FieldType::AutoLong)
        return {};
    QString d = f.defaultValue.trimmed();
    const QString l = d.toLower();
    if (l == QLatin1String("yes") || l == QLatin1String("no"))
        d = l == QLatin1String("yes") ? QStringLiteral("True") : QStringLiteral("False");
    // Every new record asks again (Now() changes): the statement is kept.
    Statement st;
    // A default that cannot be compiled or evaluated gives Null, so a new record can still be
    // started.
    if (m_conn->prepareCached(QStringLiteral("SELECT ") + translateJetSql(d), &st))
        return {};
    if (sqlite3_step(st.get()) != SQLITE_ROW)
        return {};
    QVariant s;
    // The result of an expression has no field type, hence the 0; toStorage() then brings it into
    // the form that field f stores.
    toStorage(fromStorage(readColumn(st.get(), 0), 0), f, &s);
    return s;
}

Error SqliteRecordset::addNew()
{
    if (Error e = checkWritable(false))
        return fail(e);
    m_buf.clear();
    m_dirty.clear();
    // m_buf and m_dirty run parallel to m_def.fields. A field without a default starts as Null and
    // not dirty, which keeps it out of the INSERT unless it is marked later.
    for (const FieldDef& f : m_def.fields) {
        const QVariant d = evalDefault(f);
        m_buf.append(d);
        m_dirty.append(!d.isNull());
    }
    // Nothing is in the table yet: update() inserts the row, and a move before that forgets it.
    m_mode = Mode::Add;
    return fail({});
}

Error SqliteRecordset::fetchBaseRow(qint64 rowid, QVariantList* out) const
{
    // Reads the whole row of the table afresh, whichever columns the recordset selects, so the
    // result does not depend on the cached row.
    Statement st;
    Error e = m_conn->prepare(QStringLiteral("SELECT * FROM %1 WHERE _rowid_ = ?").arg(quoteIdentifier(m_def.name)),
                              st.ptr());
    if (e)
        return e;
    if (const int rc = sqlite3_bind_int64(st.get(), 1, rowid); rc != SQLITE_OK)
        return m_conn->errorFromRc(rc);
    const int rc = sqlite3_step(st.get());
    if (rc == SQLITE_DONE)
        return {ErrorCode::NoCurrentRecord, QStringLiteral("Record is deleted.")};
    if (rc != SQLITE_ROW)
        return m_conn->stepError(); // busy, I/O or a damaged file: the row may well be there
    out->clear();
    for (int i = 0; i < sqlite3_column_count(st.get()); ++i)
        out->append(readColumn(st.get(), i));
    return {};
}

Error SqliteRecordset::checkRule(const FieldDef& f, const QVariant& storage) const
{
    QString rule;
    if (!jetRuleOnValue(f.validationRule, &rule))
        return {};
    Statement st;
    // The value is bound twice, as __value and under the field's own name, so the rule may refer
    // to it either way.
    const QString sql = QStringLiteral("SELECT (%1) FROM (SELECT ? AS \"__value\", ? AS %2)")
                            .arg(translateJetSql(rule), quoteIdentifier(f.name));
    if (m_conn->prepare(sql, st.ptr()))
        return {}; // a rule the backend cannot evaluate is not enforced
    for (int i : {1, 2}) {
        if (const int rc = bindStorage(st.get(), i, storage); rc != SQLITE_OK)
            return m_conn->errorFromRc(rc);
    }
    // Only a result that reads as zero breaks the rule. Null passes: with a Null value, __value >
    // 0 is itself Null. A step that gives no row passes as well.
    if (sqlite3_step(st.get()) != SQLITE_ROW || sqlite3_column_type(st.get(), 0) == SQLITE_NULL)
        return {};
    if (sqlite3_column_int64(st.get(), 0) != 0)
        return {};
    return jetValidationFailure(f, m_def.name);
}

Error SqliteRecordset::writeRow()
{
    QStringList cols;
    QVariantList vals;
    for (int i = 0; i < m_def.fields.size(); ++i) {
        // Leaving out untouched fields means an UPDATE does not put old values over what someone
        // else has changed in those columns.
        if (!m_dirty.at(i))
            continue;
        cols << quoteIdentifier(m_def.fields.at(i).name);
        vals << m_buf.at(i);
    }
    QString sql;
    if (m_mode == Mode::Add) {
        QStringList marks(cols.size(), QStringLiteral("?"));
        // An INSERT without dirty fields still has to make a row, and an empty column list is not
        // valid SQL, hence DEFAULT VALUES.
        sql = cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdentifier(m_def.name))
                             : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(quoteIdentifier(m_def.name), cols.join(u','), marks.join(u','));
    } else {
        // An edit that changed nothing succeeds without touching the table.
        if (cols.isEmpty())
            return {};
        // Columns a and b join to a = ?, b = ? and the last ? is the rowid, so it has to be
        // appended after the field values.
        sql = QStringLiteral("UPDATE %1 SET %2 = ? WHERE _rowid_ = ?")
                  .arg(quoteIdentifier(m_def.name), cols.join(QStringLiteral(" = ?, ")));
        vals << m_editRowid;
    }
    // the same columns written again use the same prepared statement
    Statement st;
    if (Error e = m_conn->prepareCached(sql, &st))
        return e;
    if (const int rc = bindStorage(st.get(), vals); rc != SQLITE_OK)
        return m_conn->errorFromRc(rc);
    if (sqlite3_step(st.get()) != SQLITE_DONE)
        return m_conn->stepError();
    return {};
}

Error SqliteRecordset::update()
{
    if (Error e = checkOpen())
        return fail(e);
    if (m_mode == Mode::None)
        return fail(notEditing());
    // A failed check or write returns with the edit mode and buffer kept, so the caller can
    // correct the values and call update() again.
    if (Error e = validate())
        return fail(e);
    if (Error e = writeRow())
        return fail(e);
    if (m_mode == Mode::Add) {
        // The new row joins the set at its end and becomes current, so its
        // auto-increment value can be read at once.
        m_rowids.append(sqlite3_last_insert_rowid(m_conn->handle()));
        // Moving to the new row also ends the add mode and voids the cache.
        moveTo(count() - 1);
    } else {
        m_mode = Mode::None;
        // The cache may still hold the row as it was before the change.
        m_cachePos = -2;
    }
    return fail({});
}

Error SqliteRecordset::deleteCurrent()
{
    if (Error e = checkWritable(true))
        return fail(e);
    Statement st;
    if (Error e = m_conn->prepare(QStringLiteral("DELETE FROM %1 WHERE _rowid_ = ?").arg(quoteIdentifier(m_def.name)), st.ptr()))
        return fail(e);
    if (const int rc = sqlite3_bind_int64(st.get(), 1, m_rowids.at(m_pos)); rc != SQLITE_OK)
        return fail(m_conn->errorFromRc(rc));
    // A row that someone else has already deleted also ends in SQLITE_DONE, so it counts as
    // deleted here and leaves the list.
    if (sqlite3_step(st.get()) != SQLITE_DONE)
        return fail(m_conn->stepError());
    // Done only after the table has changed. The following rows move up by one: after deleting
    // position 2, the former row 3 stands at 2, so m_pos already points to it.
    m_rowids.removeAt(m_pos);
    m_positions.clear();
    m_cachePos = -2;
    m_mode = Mode::None;
    m_justDeleted = true; // the next move goes to the row that followed
    return fail({});
}

bool looksLikeSql(const QString& s)
{
    const QString k = jetStatementKind(s);
    return k == QLatin1String("select") || k == QLatin1String("transform") || s.trimmed().startsWith(u'(');
}

} // namespace

std::unique_ptr<Recordset> openSqliteRecordset(const std::shared_ptr<SqliteConnection>& conn, const QString& source,
                                               const QVariantList& params, RecordsetType type, Error* error)
{
    Error dummy;
    // Lets the code below set the error without asking each time whether the caller wants it.
    Error* err = error ? error : &dummy;
    *err = {};
    if (!conn->isOpen()) {
        *err = conn->closedError();
        return nullptr;
    }
    QString jet = source.trimmed();
    if (!looksLikeSql(jet)) {
        QString name = jet;
        // The name is looked up as data and not parsed as SQL, so [Order Details] has to become
        // Order Details.
        if (name.startsWith(u'[') && name.endsWith(u']'))
            name = name.mid(1, name.size() - 2);
        TableDef def;
        // A table comes before a stored query of the same name. Names with the catalogue's own
        // prefix are not opened as tables here.
        if (conn->tableDef(name, &def) && !name.startsWith(QLatin1String("_pondra_"), Qt::CaseInsensitive)) {
            auto rs = std::make_unique<SqliteRecordset>(conn, type);
            *err = type == RecordsetType::Snapshot
                       ? rs->openSnapshot(QStringLiteral("SELECT * FROM ") + quoteIdentifier(def.name), {})
                       : rs->openTable(def);
            return err->ok() ? std::move(rs) : nullptr;
        }
        // A stored query by that name.
        Statement st;
        if (conn->prepare(QStringLiteral("SELECT sql FROM _pondra_queries WHERE name = ?"), st.ptr()).ok()) {
            // The stored text takes the place of the name and is opened below as if the caller had
            // passed it. Without a match jet is still the name and ends as not found.
            if (bindStorage(st.get(), 1, name) == SQLITE_OK && sqlite3_step(st.get()) == SQLITE_ROW)
                jet = readColumn(st.get(), 0).toString();
        }
        if (!looksLikeSql(jet)) {
            *err = {ErrorCode::TableNotFound,
                    QStringLiteral("The database engine cannot find the input table or query '%1'.").arg(name)};
            return nullptr;
        }
    }
    // Plain tables have returned above, so only SQL gets here. setIndex() and seek() need the
    // table itself, so SQL is refused even when it reads a single table.
    if (type == RecordsetType::Table) {
        *err = {ErrorCode::NotUpdatable, QStringLiteral("Invalid operation: a table-type recordset needs a table.")};
        return nullptr;
    }
    auto rs = std::make_unique<SqliteRecordset>(conn, type);
    if (type == RecordsetType::Dynaset) {
        const JetSelectShape shape = analyseJetSelect(jet);
        TableDef def;
        // Only a select that the analysis calls keyed, over a table that is known, lets each row
        // be traced to one rowid and written back.
        if (shape.keyed && conn->tableDef(shape.table, &def)) {
            *err = rs->openKeyed(shape, std::move(def), params);
            return err->ok() ? std::move(rs) : nullptr;
        }
    }
    // Snapshots, and dynasets over joins or groups, which stay read-only.
    *err = rs->openSnapshot(translateJetSql(jet), params);
    return err->ok() ? std::move(rs) : nullptr;
}

} // namespace pondra::db
