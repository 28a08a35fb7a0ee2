#include "PgRecordset.h"

#include "JetSql.h"
#include "PgDatabase.h"
#include "SqliteConnection.h"
#include "SqliteDatabase.h"

#include <QAtomicInt>
#include <QSet>

namespace pondra::db {

namespace pgrs {


const QString kRowid = QStringLiteral("_pondra_rowid");
const int kPreload = 500;
const int kFetchBlock = 64;
// The first read of a paged snapshot: a list's first page (200 rows) and one
// more that says whether more follow.
const int kFirstRows = 201;
// Its later pages grow with the reading, within these bounds.
const int kPageMin = 1000;
const int kPageMax = 50000;
// A page starts this many rows before the last row read, to find that row again.
const int kOverlap = 64;
// Pages of this size or more are read through a cursor on the server over
// the page, kCursorRows rows at a time: this program holds a few thousand
// rows however large the page, and the pages may grow to kWindowMax rows, so
// a long reading runs the statement fewer times. (A cursor over all the rest
// of the statement would have the server store every row of a long list.)
const int kCursorFrom = 5000;
const int kCursorRows = 5000;
const int kWindowMax = 100000;

Error noCurrent()
{
    return {ErrorCode::NoCurrentRecord, QStringLiteral("No current record.")};
}

// A typed placeholder, so a criterion compares a value as its field would.
QString typedParam(int n, int fieldType)
{
    // For example, parameter 3 for a Date field gives "$3::timestamp". Types not listed, 0
    // included, are compared as text under Jet's collation. The cast also gives a null parameter a
    // definite type.
    const QString p = QStringLiteral("$%1").arg(n);
    switch (fieldType) {
    case FieldType::AutoLong:
    case FieldType::Boolean:
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
    case FieldType::BigInt:
        return p + QStringLiteral("::bigint");
    case FieldType::Currency:
    case FieldType::Single:
    case FieldType::Double:
    case FieldType::Decimal:
        return p + QStringLiteral("::float8");
    case FieldType::Date:
        return p + QStringLiteral("::timestamp");
    case FieldType::Binary:
    case FieldType::LongBinary:
        return p + QStringLiteral("::bytea");
    default:
        return p + QStringLiteral("::text COLLATE pondra_jet.jet_text");
    }
}

// Storage of a Date field as the server reads it: a time alone lies on Jet's day zero.
QVariant serverStorage(const QVariant& s, int fieldType)
{
    // Eight characters with a colon at index 2 are a time alone: "10:15:30" becomes "1899-12-30
    // 10:15:30". A date has ten characters and passes unchanged, as does a null.
    if (fieldType == FieldType::Date && s.typeId() == QMetaType::QString && s.toString().size() == 8
        && s.toString().at(2) == u':')
        return QStringLiteral("1899-12-30 ") + s.toString();
    if (fieldType == FieldType::Date && s.typeId() != QMetaType::QString && !s.isNull())
        return paramToStorage(s);
    return s;
}

} // namespace pgrs

using namespace pgrs;

namespace {

// A Jet select list for "*": the fields in catalogue order.
QString jetColumnList(const TableDef& def)
{
    QStringList cols;
    for (const FieldDef& f : def.fields)
        cols << u'[' + f.name + u']';
    return cols.join(QStringLiteral(", "));
}

bool looksLikeSql(const QString& s)
{
    // An opening parenthesis counts as SQL too. Anything else is taken for the name of a table or
    // stored query.
    const QString k = jetStatementKind(s);
    return k == QLatin1String("select") || k == QLatin1String("transform") || s.trimmed().startsWith(u'(');
}

} // namespace

// The columns of a statement are worked out once per connection (until the schema changes).
void PgRecordset::setupColumns(const PgResult& r, int first, const QString& sql)
{
    // The key holds the kind and the first column, because both change the result for the same
    // SQL. The "columns" prefix also protects the cast below: the cache does not know the type of
    // its entries, and openPgRecordset stores another type under "open".
    const QString key = QStringLiteral("columns\n%1%2\n").arg(m_keyed ? u'k' : u's').arg(first) + sql;
    if (auto cached = std::static_pointer_cast<const QList<Column>>(m_conn->plan(key))) {
        m_cols = *cached;
        return;
    }
    setupColumnsOf(r, first);
    m_conn->setPlan(key, std::make_shared<const QList<Column>>(m_cols));
}

void PgRecordset::setupColumnsOf(const PgResult& r, int first)
{
    m_cols.clear();
    // Stays null for a snapshot, so none of its columns gets a base field.
    const PgTableInfo* base = m_keyed ? m_conn->tableInfo(m_def.name) : nullptr;
    QHash<unsigned, TableDef> defs;
    for (int i = first; i < r.columns(); ++i) {
        Column c;
        c.result = i;
        c.name = r.columnName(i);
        // Skipping the rowid makes positions in m_cols differ from those in the result, which is
        // why c.result is kept. A whole table opened as a snapshot has its rowid in column 0, so
        // its first field has result 1.
        if (c.name == kRowid)
            continue;
        const unsigned table = r.columnTable(i);
        // Table 0 marks a computed column, which takes its type from the server's type further
        // down.
        if (table != 0) {
            if (!defs.contains(table)) {
                TableDef d;
                if (base && base->oid == table)
                    d = m_def;
                else
                    m_conn->tableDef(m_conn->tableNameOfOid(table), &d);
                defs.insert(table, d);
            }
            const TableDef& d = defs[table];
            const PgTableInfo* info = m_conn->tableInfo(d.name);
            // Goes from the column's number in the table to its name and then to the field; -1
            // when any of them is unknown.
            const int f = info ? d.fieldIndex(info->columns.value(r.columnTableAttr(i))) : -1;
            if (f >= 0) {
                c.type = d.fields.at(f).type;
                // The server returns names in lower case. Only a name equal to the field's is
                // respelt here, so an alias is left for the lookup below.
                if (c.name == d.fields.at(f).name.toLower())
                    c.name = d.fields.at(f).name; // the field as it is spelt in its table
                // Only fields of the recordset's own table get one; value() uses it to read from
                // the edit buffer.
                if (base && base->oid == table)
                    c.baseField = f;
            }
        }
        if (c.type == 0)
            c.type = fieldTypeOfOid(r.columnType(i));
        c.name = m_aliases.value(c.name, c.name); // "AS Nummer" comes back as "nummer"
        m_cols.append(c);
    }
}

void PgRecordset::takeRows(const PgResult& r, int first)
{
    m_rows.clear();
    m_rowStamps.clear();
    m_rowids.clear();
    appendRows(r, 0);
    for (int row = 0; m_keyed && row < r.rows(); ++row)
        m_rowids.append(r.number(row, first - 1));
}

void PgRecordset::appendRows(const PgResult& r, int from) const
{
    m_rowsRead += r.rows();
    if (m_rowidColumn >= 0 && r.rows() > from)
        m_lastRowid = r.number(r.rows() - 1, m_rowidColumn);
    const quint64 stamp = m_conn->writeCount();
    for (int row = from; row < r.rows(); ++row) {
        QVariantList values;
        values.reserve(m_cols.size());
        for (const Column& c : std::as_const(m_cols))
            values.append(r.value(row, c.result));
        m_rows.append(values);
        m_rowStamps.append(stamp);
    }
    m_positions.clear();
}

// Sets of up to kPreload rows are read whole at opening (one round trip).
// Of a larger one the first kPreload + 1 rows are read; with paged (the
// statements' order is total, the row key ending it) its further rowids
// come a page at a time as they are visited, else all at once. The rows
// behind the rowids are read when visited, a block at a time.
Error PgRecordset::openKeyed(const TableDef& def, const QString& jetColumns, const QString& fromClause,
                             const QString& rowsSql, const QString& idsSql, const QVariantList& params, bool paged)
{
    m_keyed = true;
    m_def = def;
    m_fetchSql = m_conn->translate(QStringLiteral("SELECT _pondra_rowid, ") + jetColumns + u' ' + fromClause)
                 + QStringLiteral(" WHERE ") + kRowid + QStringLiteral(" = ANY($1::bigint[])");
    m_pagedSql = idsSql;
    m_params = params;
    m_pagedColumns = 1;
    m_rowidColumn = 0; // of the rows read at opening and of every page of rowids
    m_complete = true;
    if (!rowsSql.isEmpty()) {
        PgResult r;
        Error e = m_conn->query(QStringLiteral("SELECT * FROM (%1) AS q LIMIT %2").arg(rowsSql).arg(kPreload + 1),
                                params, &r);
        if (e.ok() && (paged || r.rows() <= kPreload)) {
            setupColumns(r, 1, rowsSql);
            takeRows(r, 1);
            m_complete = r.rows() <= kPreload;
            moveTo(count() > 0 ? 0 : -1);
            return {};
        }
        // A column that cannot be computed for some row fails that row's reading only.
        if (e && e.number != ErrorCode::NumericOverflow && e.number != ErrorCode::TypeMismatch)
            return e;
    }
    PgResult shape;
    Error e = m_conn->query(m_fetchSql, {QStringLiteral("{}")}, &shape);
    if (e)
        return e;
    setupColumns(shape, 1, m_fetchSql);
    if (paged) {
        m_rowids.clear();
        m_rows.clear();
        m_rowStamps.clear();
        m_positions.clear();
        m_complete = false;
    } else if ((e = loadIds(idsSql, params))) {
        return e;
    }
    moveTo(rowsUpTo(1) > 0 ? 0 : -1);
    return {};
}

// The rowids of the set in its order; the rows are read when visited.
Error PgRecordset::loadIds(const QString& sql, const QVariantList& params)
{
    PgResult ids;
    if (Error e = m_conn->query(sql, params, &ids))
        return e;
    m_rowsRead += ids.rows();
    m_rowids.clear();
    for (int i = 0; i < ids.rows(); ++i)
        m_rowids.append(ids.number(i, 0));
    m_rows = QList<QVariantList>(m_rowids.size(), QVariantList(m_cols.size()));
    m_rowStamps = QList<quint64>(m_rowids.size(), kUnread);
    m_positions.clear();
    m_complete = true;
    m_total = -1;
    return {};
}

// A paged snapshot reads the first rows at opening, then pages by LIMIT and
// OFFSET over its total order as they are visited: a list shows its first
// page without the server sending, nor this program keeping, the rest.
Error PgRecordset::openSnapshot(const QString& sql, const QVariantList& params, bool paged)
{
    m_keyed = false;
    PgResult r;
    const QString first = paged ? QStringLiteral("SELECT * FROM (%1) AS q LIMIT %2").arg(sql).arg(kFirstRows) : sql;
    if (Error e = m_conn->query(first, params, &r))
        return e;
    setupColumns(r, 0, sql);
    m_rowidColumn = -1;
    for (int i = 0; paged && i < r.columns() && m_rowidColumn < 0; ++i)
        m_rowidColumn = r.columnName(i) == kRowid ? i : -1;
    takeRows(r, 0);
    m_complete = !paged || r.rows() < kFirstRows;
    m_pagedSql = sql;
    m_params = params;
    m_pagedColumns = r.columns();
    moveTo(count() > 0 ? 0 : -1);
    return {};
}

int PgRecordset::rowsUpTo(int n) const
{
    while (!m_complete && m_rows.size() < n && readPage(n)) {
    }
    return count();
}

// The next page; rows wanted past the largest page (MoveLast) come in one.
// It starts a little before the rows read: when rows were added or removed
// before them meanwhile, the reading goes on after the last row read where it
// is now (as a list on SQLite does), or by count when that row is gone.
bool PgRecordset::readPage(int wanted) const
{
    if (checkOpen())
        return false;
    // the rows read so far, those handed out and forgotten included
    const int have = m_forgotten + int(m_rows.size());
    const qint64 missing = qint64(wanted) - m_rows.size();
    const int size = missing > kPageMax ? -1 : qBound(kPageMin, qMax<int>(have, int(missing)), kPageMax);
    int back = m_rowidColumn >= 0 ? qMin(have, kOverlap) : 0;
    PgResult r;
    Error e;
    int full = -1; // the rows of an answer that has not come to the end; -1: all rows came
    if (m_cursor.isEmpty() && !m_keyed && !m_noCursor && size >= kCursorFrom)
        openCursor(have - back, qBound(kPageMin, qMax<int>(have, int(missing)), kWindowMax) + back);
    if (!m_cursor.isEmpty()) {
        const int n = qMin(kCursorRows + (m_cursorFresh ? back : 0), m_cursorLeft);
        if (m_conn->query(QStringLiteral("FETCH FORWARD %1 FROM %2").arg(n).arg(m_cursor), {}, &r).ok()) {
            full = n;
            back = m_cursorFresh ? back : 0; // it goes on after the last row read
            m_cursorFresh = false;
            m_cursorLeft -= r.rows();
        } else {
            // gone with a rollback or a new connection: pages by OFFSET again
            m_cursor.clear();
            m_noCursor = true;
        }
    }
    if (full < 0) {
        e = m_conn->query(QStringLiteral("SELECT * FROM (%1) AS q LIMIT %2 OFFSET %3")
                              .arg(m_pagedSql, size < 0 ? QStringLiteral("ALL") : QString::number(size + back))
                              .arg(have - back),
                          m_params, &r);
        full = size < 0 ? -1 : size + back;
    }
    if (e) {
        m_lastError = e;
        m_complete = true;
        return false;
    }
    if (r.columns() != m_pagedColumns) {
        m_lastError = {ErrorCode::General, QStringLiteral("The definition of the list's table changed while it was read.")};
        m_complete = true;
        closeCursor();
        return false;
    }
    m_complete = full < 0 || r.rows() < full;
    if (m_complete || m_cursorLeft == 0) // the next page, if any, by another cursor
        closeCursor();
    int from = -1;
    for (int row = 0; back > 0 && row < r.rows() && from < 0; ++row)
        from = r.number(row, m_rowidColumn) == m_lastRowid ? row + 1 : -1;
    if (from < 0 || (from >= r.rows() && !m_complete))
        from = qMin(back, r.rows());
    const int before = int(m_rows.size());
    if (m_keyed) // a set's rowids are read as it is visited, const reads (eof) included
        const_cast<PgRecordset*>(this)->appendIds(r, from);
    else
        appendRows(r, from);
    return m_rows.size() > before;
}

// A cursor over rows rows of the statement from offset on, kept over
// transactions (WITH HOLD). Where the server refuses one the pages come by OFFSET.
void PgRecordset::openCursor(int offset, int rows) const
{
    static QAtomicInt made;
    const QString name = QStringLiteral("pondra_rows_%1").arg(made.fetchAndAddRelaxed(1) + 1);
    if (m_conn->query(QStringLiteral("DECLARE %1 NO SCROLL CURSOR WITH HOLD FOR SELECT * FROM (%2) AS q LIMIT %3 OFFSET %4")
                          .arg(name, m_pagedSql)
                          .arg(rows)
                          .arg(offset),
                      m_params)
            .ok()) {
        m_cursor = name;
        m_cursorFresh = true;
        m_cursorLeft = rows;
    } else {
        m_noCursor = true;
    }
}

void PgRecordset::closeCursor() const
{
    if (m_cursor.isEmpty())
        return;
    const QString sql = QStringLiteral("CLOSE ") + m_cursor;
    m_cursor.clear();
    if (!m_conn->isOpen())
        return;
    if (m_conn->transactionDepth() > 0)
        m_conn->query(sql, {}); // under a savepoint: a cursor a rollback took leaves the transaction as it was
    else
        m_conn->exec(sql);
}

PgRecordset::~PgRecordset()
{
    closeCursor();
}

// Rowids of a keyed set's page; their rows are read when visited. A row
// already in the set (one edited here to a later place in the order) stays
// where it is.
void PgRecordset::appendIds(const PgResult& r, int from)
{
    m_rowsRead += r.rows();
    if (r.rows() > from)
        m_lastRowid = r.number(r.rows() - 1, 0);
    positionOf(0); // the positions of the rowids so far
    for (int row = from; row < r.rows(); ++row) {
        const qint64 id = r.number(row, 0);
        if (m_positions.contains(id))
            continue;
        m_positions.insert(id, int(m_rowids.size()));
        m_rowids.append(id);
        m_rows.append(QVariantList(m_cols.size()));
        m_rowStamps.append(kUnread);
    }
}

int PgRecordset::recordCount() const
{
    if (m_complete || checkOpen())
        return RecordsetFields::recordCount();
    if (m_total < 0) {
        PgResult r;
        if (m_conn->query(QStringLiteral("SELECT count(*) FROM (%1) AS q").arg(m_pagedSql), m_params, &r).ok()
            && r.rows() == 1)
            m_total = int(r.number(0, 0));
        else
            return RecordsetFields::recordCount();
    }
    return qMax(m_total - m_forgotten, count());
}

namespace {

// Rows a snapshot handed out, as stored: a row's values are made when it is
// asked for (a list makes those it shows).
class StoredRows : public RowBatch
{
public:
    explicit StoredRows(QList<int> types) : m_types(std::move(types)) {}
    int size() const override { return int(rows.size()); }
    QVariantList row(int index) const override
    {
        const QVariantList& stored = rows.at(index);
        QVariantList out;
        out.reserve(m_types.size());
        for (qsizetype i = 0; i < m_types.size(); ++i)
            out.append(fromStorage(stored.at(i), m_types.at(i)));
        return out;
    }

    QList<QVariantList> rows;

private:
    QList<int> m_types;
};

} // namespace

std::shared_ptr<const RowBatch> PgRecordset::takeRows(int n)
{
    if (m_keyed || m_mode != Mode::None || m_justDeleted || m_pos < 0 || checkOpen())
        return Recordset::takeRows(n);
    QList<int> types;
    types.reserve(m_cols.size());
    for (const Column& c : std::as_const(m_cols))
        types.append(c.type);
    auto batch = std::make_shared<StoredRows>(std::move(types));
    m_lastError = {};
    while (batch->size() < n && m_pos < rowsUpTo(m_pos + 1)) {
        const int take = qMin(n - batch->size(), int(m_rows.size()) - m_pos);
        for (int i = m_pos; i < m_pos + take; ++i)
            batch->rows.append(std::move(m_rows[i]));
        // The recordset goes on from the row after those handed out.
        const int gone = m_pos + take;
        m_rows.erase(m_rows.begin(), m_rows.begin() + gone);
        m_rowStamps.erase(m_rowStamps.begin(), m_rowStamps.begin() + qMin<qsizetype>(gone, m_rowStamps.size()));
        m_forgotten += gone;
        m_pos = 0;
    }
    moveTo(m_pos);
    return batch;
}

// Gives the stored values of the current row, fetching them first if needed. Null means no row, a
// closed connection or a failed read; only the last leaves an error in m_readError.
const QVariantList* PgRecordset::currentStorage() const
{
    m_readError = {};
    if (!onRow() || checkOpen())
        return nullptr;
    // Taken before the query, so a write counted later makes these rows stale again.
    const quint64 now = m_conn->writeCount();
    if (!m_keyed || m_rowStamps.at(m_pos) == now)
        return &m_rows.at(m_pos);
    // This row and the next ones not read since the last write.
    QStringList ids;
    // Looks ahead to save round trips: at position 10 of 200 unread rows it asks for positions 10
    // to 73. Rows that are still current are passed over and do not count towards the 64.
    for (int i = m_pos; i < count() && ids.size() < kFetchBlock; ++i) {
        if (m_rowStamps.at(i) != now || i == m_pos)
            ids << QString::number(m_rowids.at(i));
    }
    PgResult r;
    if (Error e = m_conn->query(m_fetchSql, {u'{' + ids.join(u',') + u'}'}, &r)) {
        m_readError = e;
        return nullptr;
    }
    // The server may return the rows in any order, and deleted ones not at all.
    QHash<qint64, int> got;
    for (int row = 0; row < r.rows(); ++row)
        got.insert(r.number(row, 0), row);
    // Must choose the same rows as the loop above. A row's stamp changes only after it has been
    // tested, so both loops agree.
    for (int i = m_pos, n = 0; i < count() && n < ids.size(); ++i) {
        if (m_rowStamps.at(i) == now && i != m_pos)
            continue;
        ++n;
        const int row = got.value(m_rowids.at(i), -1);
        QVariantList& values = m_rows[i];
        for (int k = 0; k < m_cols.size(); ++k) // Null: deleted by another user
            values[k] = row >= 0 ? r.value(row, m_cols.at(k).result) : QVariant();
        // A deleted row is stamped as well: it keeps its place and is not asked for again before
        // the next write.
        m_rowStamps[i] = now;
    }
    return &m_rows.at(m_pos);
}

int PgRecordset::fieldType(int ordinal) const
{
    if (ordinal < 0 || ordinal >= m_cols.size())
        return 0;
    // A column whose type could not be determined is reported as Text; 0 is left for an ordinal
    // out of range.
    return m_cols.at(ordinal).type != 0 ? m_cols.at(ordinal).type : FieldType::Text;
}

QVariant PgRecordset::value(int ordinal) const
{
    if (ordinal < 0 || ordinal >= m_cols.size()) {
        m_lastError = {ErrorCode::ItemNotFound, QStringLiteral("Item not found in this collection.")};
        return {};
    }
    const Column& c = m_cols.at(ordinal);
    // During an edit the table's own fields come from the buffer, which is indexed by field and
    // not by ordinal. Computed columns still come from the stored row.
    if (m_mode != Mode::None && c.baseField >= 0)
        return fromStorage(m_buf.at(c.baseField), c.type);
    const QVariantList* row = currentStorage();
    if (!row) {
        // The most specific reason wins: a failed read, then a closed connection, then the lack of
        // a current row.
        m_lastError = m_readError ? m_readError : checkOpen() ? checkOpen() : noCurrent();
        return {};
    }
    m_lastError = {};
    return fromStorage(row->at(ordinal), c.type);
}

// ---- find, seek, bookmarks ----------------------------------------------------

bool PgRecordset::find(const QString& criterion, int from)
{
    m_noMatch = true;
    if (Error e = checkOpen()) {
        fail(e);
        return false;
    }
    const QString crit = PgConnection::translate(criterion, [this](const QString& name) {
        if (const int i = fieldOrdinal(name); i >= 0)
            return m_cols.at(i).type;
        for (const FieldDef& f : std::as_const(m_def.fields)) {
            if (f.name.compare(name, Qt::CaseInsensitive) == 0)
                return f.type;
        }
        return 0;
    });
    int found = -1;
    bool decided = false;
    if (m_keyed) {
        // The rows of the table that match, then the first of them in our order.
        PgResult r;
        if (m_conn->query(QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(kRowid, pgName(m_def.name), crit), {}, &r)
                .ok()) {
            QSet<qint64> hits;
            for (int i = 0; i < r.rows(); ++i)
                hits.insert(r.number(i, 0));
            for (int i = qMax(0, from); i < rowsUpTo(i + 1) && found < 0; ++i) {
                if (hits.contains(m_rowids.at(i)))
                    found = i;
            }
            decided = true;
        }
    }
    if (!decided)
        found = findInRows(crit, from, &decided);
    if (!decided)
        return false;
    if (found < 0)
        return false;
    m_noMatch = false;
    moveTo(found);
    return true;
}

// The criterion over the recordset's own values (computed columns included),
// for a batch of rows per statement; rows past the end are padded with
// position -1 so every batch has the same, prepared, text.
int PgRecordset::findInRows(const QString& crit, int from, bool* ok)
{
    *ok = false;
    const int cols = int(m_cols.size());
    const int batch = qBound(1, 30000 / qMax(1, cols + 1), 64);
    QStringList names{QStringLiteral("\"__pos\"")};
    for (const Column& c : std::as_const(m_cols))
        names << pgName(c.name);
    QStringList rows;
    for (int b = 0; b < batch; ++b) {
        QStringList values{typedParam(b * (cols + 1) + 1, FieldType::Long)};
        for (int k = 0; k < cols; ++k)
            values << typedParam(b * (cols + 1) + k + 2, m_cols.at(k).type);
        rows << u'(' + values.join(u',') + u')';
    }
    const QString sql = QStringLiteral("SELECT \"__pos\" FROM (VALUES %1) AS s(%2) WHERE \"__pos\" >= 0 AND (%3) "
                                       "ORDER BY 1 LIMIT 1")
                            .arg(rows.join(u','), names.join(u','), crit);
    const int keep = m_pos;
    int found = -1;
    for (int start = qMax(0, from); start < rowsUpTo(start + 1) && found < 0; start += batch) {
        QVariantList params;
        for (int b = 0; b < batch; ++b) {
            const int i = start + b;
            m_pos = i;
            const QVariantList* row = i < rowsUpTo(i + 1) ? currentStorage() : nullptr;
            params << qint64(row ? i : -1);
            for (int k = 0; k < cols; ++k)
                params << (row ? serverStorage(row->at(k), m_cols.at(k).type) : QVariant());
        }
        PgResult r;
        if (Error e = m_conn->query(sql, params, &r)) {
            m_pos = keep;
            fail(e);
            return -1;
        }
        if (r.rows() > 0)
            found = int(r.number(0, 0));
    }
    m_pos = keep;
    *ok = true;
    return found;
}

Error PgRecordset::setIndex(const QString& indexName)
{
    if (m_type != RecordsetType::Table)
        return fail({ErrorCode::NotUpdatable, QStringLiteral("Operation is not supported for this type of object.")});
    for (const IndexDef& ix : m_def.indexes) {
        if (ix.name.compare(indexName, Qt::CaseInsensitive) != 0)
            continue;
        QStringList order;
        // An entry may carry a descending mark, which indexFieldName separates from the name.
        for (const QString& entry : ix.fields) {
            bool desc = false;
            const QString name = indexFieldName(entry, &desc);
            order << pgName(name) + (desc ? QStringLiteral(" DESC") : QString());
        }
        m_indexOrder = order.join(QStringLiteral(", "));
        // The rowid as last sort key gives rows with equal index values a fixed order.
        const Error e = loadIds(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3, %1")
                                    .arg(kRowid, pgName(m_def.name), m_indexOrder),
                                {});
        if (e)
            return fail(e);
        m_index = ix;
        m_hasIndex = true;
        // The rows now stand in another order, so the former position means nothing.
        moveTo(count() > 0 ? 0 : -1);
        return fail({});
    }
    return fail({ErrorCode::ItemNotFound, QStringLiteral("'%1' is not an index in this table.").arg(indexName)});
}

bool PgRecordset::seek(const QVariantList& key)
{
    m_noMatch = true;
    if (!m_hasIndex) {
        fail({ErrorCode::NoCurrentIndex, QStringLiteral("Operation invalid without a current index.")});
        return false;
    }
    QStringList cond;
    QVariantList params;
    // A key shorter than the index compares its leading fields only; values beyond the index are
    // ignored.
    for (int i = 0; i < key.size() && i < m_index.fields.size(); ++i) {
        const int f = m_def.fieldIndex(indexFieldName(m_index.fields.at(i)));
        if (f < 0)
            return false;
        const FieldDef& fd = m_def.fields.at(f);
        QVariant s;
        // A value that does not convert to the field's type is passed on in the general parameter
        // form instead.
        if (toStorage(key.at(i), fd, &s))
            s = paramToStorage(key.at(i));
        // Each pass adds one condition and one parameter or leaves the function, so i + 1 is the
        // parameter's number.
        cond << pgName(fd.name) + QStringLiteral(" = ") + typedParam(i + 1, fd.type);
        params << serverStorage(s, fd.type);
    }
    if (cond.isEmpty())
        return false;
    PgResult r;
    // Among several equal keys this takes the first in index order, the same order in which
    // setIndex loaded the rowids.
    if (Error e = m_conn->query(QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %4, %1 LIMIT 1")
                                    .arg(kRowid, pgName(m_def.name), cond.join(QStringLiteral(" AND ")), m_indexOrder),
                                params, &r)) {
        fail(e);
        return false;
    }
    if (r.rows() == 0)
        return false;
    // The server finds the row by rowid, but the cursor needs its place in the loaded list. A row
    // missing from that list counts as no match.
    const int pos = positionOf(r.number(0, 0));
    if (pos < 0)
        return false;
    m_noMatch = false;
    moveTo(pos);
    return true;
}

namespace {

// How a Jet statement opens as a recordset on this connection.
struct OpenPlan
{
    QString table;       // a keyed dynaset's table; empty for a snapshot
    QString jetColumns;  // its select list and FROM, for reading rows by rowid
    QString fromClause;
    QString rowsSql;     // rowid and columns of every row
    QString idsSql;      // the rowids alone
    QString snapshotSql; // the statement of a snapshot
    bool pagedSnapshot = false;
    bool pagedIds = false; // a keyed dynaset's statements in a total order
    QHash<QString, QString> aliases;
};

// The names given with AS, by the lower-case form the server returns them in.
QHash<QString, QString> aliasesOf(const QString& jet)
{
    // "SELECT Nr AS Nummer" gives "nummer" -> "Nummer". If a name is given twice, the last
    // spelling stays.
    QHash<QString, QString> out;
    QList<JetToken> tokens;
    if (!tokenizeJetSql(jet, &tokens))
        return out;
    bool afterAs = false;
    for (const JetToken& t : std::as_const(tokens)) {
        if (t.kind == JetTokenKind::Space)
            continue;
        if (afterAs && (t.kind == JetTokenKind::Word || t.kind == JetTokenKind::Bracket))
            out.insert(t.text.toLower(), t.text);
        afterAs = t.kind == JetTokenKind::Word && t.text.compare(QLatin1String("as"), Qt::CaseInsensitive) == 0;
    }
    return out;
}

// "SELECT * FROM t ..." over one table: the fields in catalogue order, not
// in the order the columns were added on the server.
QString expandStar(const std::shared_ptr<PgConnection>& conn, const QString& jet, JetSelectShape* shape, TableDef* def)
{
    *shape = analyseJetSelect(jet);
    // For a statement that cannot be keyed, or an unknown table, the text is returned unchanged.
    if (!shape->keyed || !conn->tableDef(shape->table, def))
        return jet;
    // Only a lone "*" is replaced; the rest of the statement is put together again from its parts.
    if (shape->columns.trimmed() == QLatin1String("*"))
        shape->columns = jetColumnList(*def);
    return shape->head + shape->columns + u' ' + shape->fromClause + u' ' + shape->tail;
}

// A select over one table, its order made total by the row key after the
// statement's own keys (rows that tie stay in one order from page to page):
// such a snapshot can be read a page at a time. Empty for other statements.
QString totalOrder(const JetSelectShape& shape, const TableDef& def, const QString& columns)
{
    if (!shape.keyed || def.name.isEmpty() || shape.head.contains(QLatin1String("TOP ")))
        return {};
    QString tail = shape.tail.trimmed();
    while (tail.endsWith(u';'))
        tail.chop(1);
    QList<JetToken> tokens;
    if (!tokenizeJetSql(tail, &tokens))
        return {};
    bool ordered = false;
    int depth = 0;
    QString previous;
    for (const JetToken& t : std::as_const(tokens)) {
        if (t.kind == JetTokenKind::Space)
            continue;
        if (t.kind == JetTokenKind::Op && t.text == QLatin1String("("))
            ++depth;
        else if (t.kind == JetTokenKind::Op && t.text == QLatin1String(")"))
            --depth;
        else if (depth == 0 && t.kind == JetTokenKind::Word && t.text.compare(QLatin1String("by"), Qt::CaseInsensitive) == 0
                 && previous.compare(QLatin1String("order"), Qt::CaseInsensitive) == 0)
            ordered = true;
        previous = t.kind == JetTokenKind::Word ? t.text : QString();
    }
    return shape.head + kRowid + columns + u' ' + shape.fromClause + u' ' + tail
           + (ordered ? QStringLiteral(", ") : QStringLiteral(" ORDER BY ")) + kRowid;
}

// The row key that ends a total order is never Null: it is left in the order
// its primary key's index gives, which Jet's Null order (added to every key
// by the translation) is not; else the first page of a list without an
// order of its own sorts the whole table.
QString rowKeyAsIndexed(const QString& sql)
{
    static const QString nullsFirst = QStringLiteral(" NULLS FIRST");
    if (!sql.endsWith(nullsFirst))
        return sql;
    const QString key = sql.left(sql.size() - nullsFirst.size());
    return key.endsWith(kRowid) || key.endsWith(u'"' + kRowid + u'"') ? key : sql;
}

} // namespace

std::unique_ptr<Recordset> openPgRecordset(const std::shared_ptr<PgConnection>& conn, const QString& source,
                                           const QVariantList& params, RecordsetType type, Error* error)
{
    Error dummy;
    Error* err = error ? error : &dummy;
    *err = {};
    if (!conn->isOpen()) {
        *err = conn->closedError();
        return nullptr;
    }
    QString jet = source.trimmed();
    if (!looksLikeSql(jet)) {
        QString name = jet;
        if (name.startsWith(u'[') && name.endsWith(u']'))
            name = name.mid(1, name.size() - 2);
        TableDef def;
        if (!name.startsWith(QLatin1String("_pondra_"), Qt::CaseInsensitive) && conn->tableDef(name, &def)) {
            auto rs = std::make_unique<PgRecordset>(conn, type);
            const QString all = QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY %1")
                                    .arg(kRowid, pgColumnList(def), pgName(def.name));
            *err = type == RecordsetType::Snapshot
                       ? rs->openSnapshot(all, {}, true)
                       : rs->openKeyed(def, jetColumnList(def), QStringLiteral("FROM [%1]").arg(def.name), all,
                                       QStringLiteral("SELECT %1 FROM %2 ORDER BY %1").arg(kRowid, pgName(def.name)), {},
                                       true);
            return err->ok() ? std::move(rs) : nullptr;
        }
        PgResult r;
        if (conn->query(QStringLiteral("SELECT sql FROM _pondra_queries WHERE name = $1"), {name}, &r).ok() && r.rows() > 0)
            jet = r.value(0, 0).toString();
        if (!looksLikeSql(jet)) {
            *err = {ErrorCode::TableNotFound,
                    QStringLiteral("The database engine cannot find the input table or query '%1'.").arg(name)};
            return nullptr;
        }
    }
    if (type == RecordsetType::Table) {
        *err = {ErrorCode::NotUpdatable, QStringLiteral("Invalid operation: a table-type recordset needs a table.")};
        return nullptr;
    }
    QVariantList storage;
    for (const QVariant& p : params)
        storage << (p.typeId() == QMetaType::QTime ? p : paramToStorage(p));
    // What a statement needs is worked out on its first opening.
    const QString key = QStringLiteral("open\n%1\n").arg(int(type)) + jet;
    auto plan = std::static_pointer_cast<const OpenPlan>(conn->plan(key));
    if (!plan) {
        auto made = std::make_shared<OpenPlan>();
        JetSelectShape shape;
        TableDef def;
        jet = expandStar(conn, jet, &shape, &def);
        made->aliases = aliasesOf(jet);
        if (type == RecordsetType::Dynaset && shape.keyed && !def.name.isEmpty()) {
            made->table = def.name;
            made->jetColumns = shape.columns;
            made->fromClause = shape.fromClause;
            const QString rows = totalOrder(shape, def, QStringLiteral(", ") + shape.columns);
            made->pagedIds = !rows.isEmpty();
            if (made->pagedIds) {
                made->rowsSql = rowKeyAsIndexed(conn->translate(rows));
                made->idsSql = rowKeyAsIndexed(conn->translate(totalOrder(shape, def, QString())));
            } else {
                made->rowsSql = conn->translate(shape.head + kRowid + QStringLiteral(", ") + shape.columns + u' '
                                                + shape.fromClause + u' ' + shape.tail);
                made->idsSql = conn->translate(shape.head + kRowid + u' ' + shape.fromClause + u' ' + shape.tail);
            }
        } else if (const QString total = totalOrder(shape, def, QStringLiteral(", ") + shape.columns);
                   !total.isEmpty()) {
            made->snapshotSql = rowKeyAsIndexed(conn->translate(total));
            made->pagedSnapshot = true;
        } else {
            made->snapshotSql = conn->translate(jet);
        }
        plan = made;
        conn->setPlan(key, plan);
    }
    auto rs = std::make_unique<PgRecordset>(conn, type);
    rs->setAliases(plan->aliases);
    TableDef def;
    if (!plan->table.isEmpty() && conn->tableDef(plan->table, &def)) {
        *err = rs->openKeyed(def, plan->jetColumns, plan->fromClause, plan->rowsSql, plan->idsSql, storage,
                             plan->pagedIds);
        return err->ok() ? std::move(rs) : nullptr;
    }
    // Snapshots, and dynasets over joins or groups, which stay read-only.
    *err = rs->openSnapshot(plan->snapshotSql, storage, plan->pagedSnapshot);
    return err->ok() ? std::move(rs) : nullptr;
}

} // namespace pondra::db
