#include "JetSql.h"
#include "PgConnection.h"
#include "PgDatabase.h"
#include "SqliteConnection.h"
#include "SqliteDatabase.h"

#include <QSet>

namespace pondra::db {

namespace {

const QString kRowid = QStringLiteral("_pondra_rowid");

struct Column
{
    QString name;
    int result = 0;     // column of the statement result
    int baseField = -1; // index in the base table definition, -1 for expressions
    int type = 0;       // FieldType, 0 = taken from the value
};

Error noCurrent()
{
    return {ErrorCode::NoCurrentRecord, QStringLiteral("No current record.")};
}

Error readOnly()
{
    return {ErrorCode::ReadOnly, QStringLiteral("Database or object is read-only.")};
}

Error noEditInProgress()
{
    return {ErrorCode::NoEditInProgress, QStringLiteral("Update without AddNew or Edit.")};
}

// A typed placeholder, so a criterion compares a value as its field would.
QString typedParam(int n, int fieldType)
{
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
    if (fieldType == FieldType::Date && s.typeId() == QMetaType::QString && s.toString().size() == 8
        && s.toString().at(2) == u':')
        return QStringLiteral("1899-12-30 ") + s.toString();
    if (fieldType == FieldType::Date && s.typeId() != QMetaType::QString && !s.isNull())
        return paramToStorage(s);
    return s;
}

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
    const QString k = jetStatementKind(s);
    return k == QLatin1String("select") || k == QLatin1String("transform") || s.trimmed().startsWith(u'(');
}

class PgRecordset : public Recordset
{
public:
    PgRecordset(std::shared_ptr<PgConnection> conn, RecordsetType type) : m_conn(std::move(conn)), m_type(type) {}

    // rowsSql gives the rowid and the columns of every row, idsSql the rowids alone.
    Error openKeyed(const TableDef& def, const QString& jetColumns, const QString& fromClause, const QString& rowsSql,
                    const QString& idsSql, const QVariantList& params);
    Error openSnapshot(const QString& sql, const QVariantList& params);

    RecordsetType type() const override { return m_type; }
    bool bof() const override { return count() == 0 || m_pos < 0; }
    bool eof() const override { return count() == 0 || m_pos >= count(); }
    int recordCount() const override { return count(); }
    int absolutePosition() const override { return onRow() ? m_pos : -1; }
    void setAbsolutePosition(int pos) override
    {
        if (pos >= 0 && pos < count())
            moveTo(pos);
        else
            m_lastError = noCurrent();
    }
    void moveFirst() override { moveTo(count() > 0 ? 0 : -1); }
    void moveLast() override { moveTo(count() - 1); }
    void moveNext() override
    {
        if (m_justDeleted) {
            m_justDeleted = false;
            moveTo(qMin(m_pos, count()));
            return;
        }
        if (eof())
            m_lastError = noCurrent();
        moveTo(qMin(m_pos + 1, count()));
    }
    void movePrevious() override
    {
        m_justDeleted = false;
        if (bof())
            m_lastError = noCurrent();
        moveTo(qMax(m_pos - 1, -1));
    }

    bool findFirst(const QString& criterion) override { return find(criterion, 0); }
    bool findNext(const QString& criterion) override { return find(criterion, m_pos + 1); }
    bool noMatch() const override { return m_noMatch; }

    Error setIndex(const QString& indexName) override;
    bool seek(const QVariantList& key) override;

    QByteArray bookmark() const override;
    void setBookmark(const QByteArray& mark) override;

    int fieldCount() const override { return int(m_cols.size()); }
    QString fieldName(int ordinal) const override
    {
        return ordinal >= 0 && ordinal < m_cols.size() ? m_cols.at(ordinal).name : QString();
    }
    int fieldType(int ordinal) const override;
    int fieldOrdinal(const QString& name) const override;
    QVariant value(const QString& name) const override;
    QVariant value(int ordinal) const override;

    Error addNew() override;
    Error edit() override;
    Error setValue(const QString& name, const QVariant& v) override;
    Error setValue(int ordinal, const QVariant& v) override;
    Error update() override;
    void cancelUpdate() override { m_mode = Mode::None; }
    Error deleteCurrent() override;

    QByteArray getChunk(const QString& name, qint64 offset, int size) const override;
    Error appendChunk(const QString& name, const QByteArray& piece) override;

    Error lastError() const override { return m_lastError; }
    void close() override
    {
        m_rowids.clear();
        m_rows.clear();
        m_closed = true;
    }

private:
    enum class Mode { None, Add, Edit };

    int count() const { return int(m_keyed ? m_rowids.size() : m_rows.size()); }
    bool onRow() const { return m_pos >= 0 && m_pos < count() && !m_justDeleted; }
    void moveTo(int pos)
    {
        m_pos = pos;
        m_justDeleted = false;
        m_mode = Mode::None;
    }
    bool updatable() const { return m_keyed && m_type != RecordsetType::Snapshot; }
    Error fail(const Error& e) const
    {
        m_lastError = e;
        return e;
    }
    Error checkOpen() const
    {
        if (m_closed || !m_conn->isOpen())
            return m_conn->closedError();
        return {};
    }
    Error checkWritable(bool onCurrentRow) const
    {
        if (Error e = checkOpen())
            return e;
        if (!updatable())
            return readOnly();
        return onCurrentRow && !onRow() ? noCurrent() : Error{};
    }
    Error notEditing() const { return updatable() ? noEditInProgress() : readOnly(); }
    void setupColumns(const PgResult& r, int first);
    void takeRows(const PgResult& r, int first);
    Error loadKeyed(const QString& sql, const QVariantList& params);
    const QVariantList* currentStorage() const;
    bool find(const QString& criterion, int from);
    int positionOf(qint64 rowid) const;
    int baseFieldOf(const QString& name) const;
    Error fetchBaseRow(qint64 rowid, QVariantList* out) const;
    Error validate() const;
    Error checkRule(const FieldDef& f, const QVariant& storage) const;
    QVariant evalDefault(const FieldDef& f) const;
    Error writeRow(qint64* rowid);

    std::shared_ptr<PgConnection> m_conn;
    RecordsetType m_type;
    bool m_keyed = false;
    bool m_closed = false;
    TableDef m_def;
    QList<Column> m_cols;
    QList<qint64> m_rowids;
    // Rows as read; for a keyed set valid while nothing was written through
    // this connection since (m_rowsStamp), then read again row by row.
    mutable QList<QVariantList> m_rows;
    mutable QList<quint64> m_rowStamps;
    QString m_fetchSql; // the row of one rowid ($1), keyed sets
    QString m_indexOrder;
    IndexDef m_index;
    bool m_hasIndex = false;
    mutable QHash<qint64, int> m_positions;
    int m_pos = -1;
    bool m_justDeleted = false;
    bool m_noMatch = false;
    Mode m_mode = Mode::None;
    QVariantList m_buf; // storage values of all base fields while adding/editing
    QList<bool> m_dirty;
    qint64 m_editRowid = 0;
    mutable Error m_lastError;
    mutable Error m_readError;
};

void PgRecordset::setupColumns(const PgResult& r, int first)
{
    m_cols.clear();
    const PgTableInfo* base = m_keyed ? m_conn->tableInfo(m_def.name) : nullptr;
    QHash<unsigned, TableDef> defs;
    for (int i = first; i < r.columns(); ++i) {
        Column c;
        c.result = i;
        c.name = r.columnName(i);
        if (c.name == kRowid)
            continue;
        const unsigned table = r.columnTable(i);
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
            const int f = info ? d.fieldIndex(info->columns.value(r.columnTableAttr(i))) : -1;
            if (f >= 0) {
                c.type = d.fields.at(f).type;
                if (c.name == d.fields.at(f).name.toLower())
                    c.name = d.fields.at(f).name; // the field as it is spelt in its table
                if (base && base->oid == table)
                    c.baseField = f;
            }
        }
        if (c.type == 0)
            c.type = fieldTypeOfOid(r.columnType(i));
        m_cols.append(c);
    }
}

void PgRecordset::takeRows(const PgResult& r, int first)
{
    m_rows.clear();
    m_rowStamps.clear();
    m_rowids.clear();
    const quint64 stamp = m_conn->writeCount();
    for (int row = 0; row < r.rows(); ++row) {
        QVariantList values;
        values.reserve(m_cols.size());
        for (const Column& c : std::as_const(m_cols))
            values.append(r.value(row, c.result));
        m_rows.append(values);
        m_rowStamps.append(stamp);
        if (m_keyed)
            m_rowids.append(r.number(row, first - 1));
    }
    m_positions.clear();
}

// The statement gives the rowid first, then the columns.
Error PgRecordset::loadKeyed(const QString& sql, const QVariantList& params)
{
    PgResult r;
    if (Error e = m_conn->query(sql, params, &r))
        return e;
    setupColumns(r, 1);
    takeRows(r, 1);
    return {};
}

Error PgRecordset::openKeyed(const TableDef& def, const QString& jetColumns, const QString& fromClause,
                             const QString& rowsSql, const QString& idsSql, const QVariantList& params)
{
    m_keyed = true;
    m_def = def;
    m_fetchSql = m_conn->translate(QStringLiteral("SELECT ") + jetColumns + u' ' + fromClause) + QStringLiteral(" WHERE ")
                 + kRowid + QStringLiteral(" = $1");
    Error e = loadKeyed(rowsSql, params);
    if (e.number == ErrorCode::NumericOverflow || e.number == ErrorCode::TypeMismatch) {
        // A column that cannot be computed for some row: the rows are read one
        // by one, so only that row's reading fails.
        PgResult shape;
        e = m_conn->query(m_fetchSql, {qint64(-1)}, &shape);
        if (e.ok())
            setupColumns(shape, 0);
        PgResult ids;
        if (e.ok())
            e = m_conn->query(idsSql, params, &ids);
        if (e.ok()) {
            m_rowids.clear();
            for (int i = 0; i < ids.rows(); ++i)
                m_rowids.append(ids.number(i, 0));
            m_rows = QList<QVariantList>(m_rowids.size(), QVariantList(m_cols.size()));
            m_rowStamps = QList<quint64>(m_rowids.size(), quint64(-1));
            m_positions.clear();
        }
    }
    if (e)
        return e;
    moveTo(count() > 0 ? 0 : -1);
    return {};
}

Error PgRecordset::openSnapshot(const QString& sql, const QVariantList& params)
{
    m_keyed = false;
    PgResult r;
    if (Error e = m_conn->query(sql, params, &r))
        return e;
    setupColumns(r, 0);
    takeRows(r, 0);
    moveTo(count() > 0 ? 0 : -1);
    return {};
}

const QVariantList* PgRecordset::currentStorage() const
{
    m_readError = {};
    if (!onRow() || checkOpen())
        return nullptr;
    if (!m_keyed || m_rowStamps.at(m_pos) == m_conn->writeCount())
        return &m_rows.at(m_pos);
    PgResult r;
    if (Error e = m_conn->query(m_fetchSql, {m_rowids.at(m_pos)}, &r)) {
        m_readError = e;
        return nullptr;
    }
    QVariantList& row = m_rows[m_pos];
    for (int i = 0; i < m_cols.size(); ++i)
        row[i] = r.rows() > 0 ? r.value(0, i) : QVariant(); // Null: deleted by another user
    m_rowStamps[m_pos] = m_conn->writeCount();
    return &row;
}

int PgRecordset::fieldOrdinal(const QString& name) const
{
    for (int i = 0; i < m_cols.size(); ++i) {
        if (m_cols.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int PgRecordset::fieldType(int ordinal) const
{
    if (ordinal < 0 || ordinal >= m_cols.size())
        return 0;
    return m_cols.at(ordinal).type != 0 ? m_cols.at(ordinal).type : FieldType::Text;
}

int PgRecordset::baseFieldOf(const QString& name) const
{
    const int ord = fieldOrdinal(name);
    if (ord >= 0 && m_cols.at(ord).baseField >= 0)
        return m_cols.at(ord).baseField;
    return m_keyed ? m_def.fieldIndex(name) : -1;
}

QVariant PgRecordset::value(const QString& name) const
{
    if (m_mode != Mode::None) {
        const int f = baseFieldOf(name);
        if (f >= 0) {
            m_lastError = {};
            return fromStorage(m_buf.at(f), m_def.fields.at(f).type);
        }
    }
    const int ord = fieldOrdinal(name);
    if (ord < 0) {
        m_lastError = itemNotFound(name);
        return {};
    }
    return value(ord);
}

QVariant PgRecordset::value(int ordinal) const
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
    const QString crit = m_conn->translate(criterion);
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
            for (int i = qMax(0, from); i < m_rowids.size() && found < 0; ++i) {
                if (hits.contains(m_rowids.at(i)))
                    found = i;
            }
            decided = true;
        }
    }
    if (!decided) {
        // Row by row over the recordset's own columns (computed columns included).
        QStringList names;
        for (int i = 0; i < m_cols.size(); ++i)
            names << typedParam(i + 1, m_cols.at(i).type) + QStringLiteral(" AS ") + pgName(m_cols.at(i).name);
        const QString sql = QStringLiteral("SELECT 1 FROM (SELECT %1) AS s WHERE %2").arg(names.join(u','), crit);
        const int keep = m_pos;
        for (int i = qMax(0, from); i < count() && found < 0; ++i) {
            m_pos = i;
            const QVariantList* row = currentStorage();
            if (!row)
                continue;
            QVariantList storage;
            for (int k = 0; k < m_cols.size(); ++k)
                storage << serverStorage(row->at(k), m_cols.at(k).type);
            PgResult r;
            if (Error e = m_conn->query(sql, storage, &r)) {
                m_pos = keep;
                fail(e);
                return false;
            }
            if (r.rows() > 0)
                found = i;
        }
        m_pos = keep;
    }
    if (found < 0)
        return false;
    m_noMatch = false;
    moveTo(found);
    return true;
}

Error PgRecordset::setIndex(const QString& indexName)
{
    if (m_type != RecordsetType::Table)
        return fail({ErrorCode::NotUpdatable, QStringLiteral("Operation is not supported for this type of object.")});
    for (const IndexDef& ix : m_def.indexes) {
        if (ix.name.compare(indexName, Qt::CaseInsensitive) != 0)
            continue;
        QStringList order;
        for (const QString& entry : ix.fields) {
            bool desc = false;
            const QString name = indexFieldName(entry, &desc);
            order << pgName(name) + (desc ? QStringLiteral(" DESC") : QString());
        }
        m_indexOrder = order.join(QStringLiteral(", "));
        const Error e = loadKeyed(QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY %4, %1")
                                      .arg(kRowid, pgColumnList(m_def), pgName(m_def.name), m_indexOrder),
                                  {});
        if (e)
            return fail(e);
        m_index = ix;
        m_hasIndex = true;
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
    for (int i = 0; i < key.size() && i < m_index.fields.size(); ++i) {
        const int f = m_def.fieldIndex(indexFieldName(m_index.fields.at(i)));
        if (f < 0)
            return false;
        const FieldDef& fd = m_def.fields.at(f);
        QVariant s;
        if (toStorage(key.at(i), fd, &s))
            s = paramToStorage(key.at(i));
        cond << pgName(fd.name) + QStringLiteral(" = ") + typedParam(i + 1, fd.type);
        params << serverStorage(s, fd.type);
    }
    if (cond.isEmpty())
        return false;
    PgResult r;
    if (Error e = m_conn->query(QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %4, %1 LIMIT 1")
                                    .arg(kRowid, pgName(m_def.name), cond.join(QStringLiteral(" AND ")), m_indexOrder),
                                params, &r)) {
        fail(e);
        return false;
    }
    if (r.rows() == 0)
        return false;
    const int pos = positionOf(r.number(0, 0));
    if (pos < 0)
        return false;
    m_noMatch = false;
    moveTo(pos);
    return true;
}

int PgRecordset::positionOf(qint64 rowid) const
{
    if (m_positions.size() != m_rowids.size()) {
        m_positions.clear();
        for (int i = 0; i < m_rowids.size(); ++i)
            m_positions.insert(m_rowids.at(i), i);
    }
    return m_positions.value(rowid, -1);
}

QByteArray PgRecordset::bookmark() const
{
    if (!onRow())
        return {};
    return QByteArray::number(m_keyed ? m_rowids.at(m_pos) : qint64(m_pos));
}

void PgRecordset::setBookmark(const QByteArray& mark)
{
    bool ok = false;
    const qint64 id = mark.toLongLong(&ok);
    const int pos = !ok ? -1 : (m_keyed ? positionOf(id) : int(id));
    if (pos < 0 || pos >= count()) {
        fail({ErrorCode::NoCurrentRecord, QStringLiteral("Not a valid bookmark.")});
        return;
    }
    moveTo(pos);
}

// ---- changes -----------------------------------------------------------------------

QVariant PgRecordset::evalDefault(const FieldDef& f) const
{
    if (f.defaultValue.trimmed().isEmpty() || f.type == FieldType::AutoLong)
        return {};
    QString d = f.defaultValue.trimmed();
    const QString l = d.toLower();
    if (l == QLatin1String("yes") || l == QLatin1String("no"))
        d = l == QLatin1String("yes") ? QStringLiteral("True") : QStringLiteral("False");
    QVariant v;
    const QString literal = jetLiteralDefault(d);
    bool number = false;
    const double n = literal.toDouble(&number);
    if (number) {
        v = literal.contains(u'.') || literal.contains(u'e', Qt::CaseInsensitive) ? QVariant(n) : QVariant(literal.toLongLong());
    } else if (literal.startsWith(u'\'') && literal.endsWith(u'\'') && literal.size() >= 2) {
        v = literal.mid(1, literal.size() - 2).replace(QLatin1String("''"), QLatin1String("'"));
    } else {
        PgResult r;
        if (m_conn->query(QStringLiteral("SELECT ") + m_conn->translate(d), {}, &r) || r.rows() == 0)
            return {};
        v = fromStorage(r.value(0, 0), 0);
    }
    QVariant s;
    toStorage(v, f, &s);
    return s;
}

Error PgRecordset::addNew()
{
    if (Error e = checkWritable(false))
        return fail(e);
    m_buf.clear();
    m_dirty.clear();
    for (const FieldDef& f : m_def.fields) {
        const QVariant d = evalDefault(f);
        m_buf.append(d);
        m_dirty.append(!d.isNull());
    }
    m_mode = Mode::Add;
    return fail({});
}

Error PgRecordset::fetchBaseRow(qint64 rowid, QVariantList* out) const
{
    PgResult r;
    if (Error e = m_conn->query(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = $1")
                                    .arg(pgColumnList(m_def), pgName(m_def.name), kRowid),
                                {rowid}, &r))
        return e;
    if (r.rows() == 0)
        return {ErrorCode::NoCurrentRecord, QStringLiteral("Record is deleted.")};
    out->clear();
    for (int i = 0; i < r.columns(); ++i)
        out->append(r.value(0, i));
    return {};
}

Error PgRecordset::edit()
{
    if (Error e = checkWritable(true))
        return fail(e);
    m_editRowid = m_rowids.at(m_pos);
    if (Error e = fetchBaseRow(m_editRowid, &m_buf))
        return fail(e);
    m_dirty = QList<bool>(m_buf.size(), false);
    m_mode = Mode::Edit;
    return fail({});
}

Error PgRecordset::setValue(const QString& name, const QVariant& v)
{
    if (m_mode == Mode::None)
        return fail(notEditing());
    const int f = baseFieldOf(name);
    if (f < 0)
        return fail(itemNotFound(name));
    QVariant s;
    if (Error e = toStorage(v, m_def.fields.at(f), &s))
        return fail(e);
    m_buf[f] = s;
    m_dirty[f] = true;
    return fail({});
}

Error PgRecordset::setValue(int ordinal, const QVariant& v)
{
    if (ordinal < 0 || ordinal >= m_cols.size())
        return fail({ErrorCode::ItemNotFound, QStringLiteral("Item not found in this collection.")});
    if (m_cols.at(ordinal).baseField < 0 && m_mode != Mode::None)
        return fail({ErrorCode::NotUpdatable, QStringLiteral("Field '%1' is not updatable.").arg(m_cols.at(ordinal).name)});
    return setValue(m_cols.at(ordinal).name, v);
}

Error PgRecordset::checkRule(const FieldDef& f, const QVariant& storage) const
{
    QList<JetToken> tk;
    if (!tokenizeJetSql(f.validationRule, &tk))
        return {};
    // "> 0 Or Is Null": a comparison without a left side applies to the field.
    QString rule;
    bool operandStart = true;
    for (const JetToken& t : tk) {
        if (t.kind == JetTokenKind::Space) {
            rule += t.text;
            continue;
        }
        const QString l = t.text.toLower();
        const bool op = (t.kind == JetTokenKind::Op && QStringList{"=", "<>", "<", ">", "<=", ">="}.contains(t.text))
                        || (t.kind == JetTokenKind::Word && QStringList{"between", "in", "is", "like"}.contains(l));
        if (operandStart && op)
            rule += QStringLiteral("[__value] ");
        rule += t.kind == JetTokenKind::String ? u'\'' + QString(t.text).replace(u'\'', QLatin1String("''")) + u'\''
                : t.kind == JetTokenKind::Bracket ? u'[' + t.text + u']'
                : t.kind == JetTokenKind::Date   ? u'#' + t.text + u'#'
                                                  : t.text;
        operandStart = (t.kind == JetTokenKind::Op && t.text == QLatin1String("("))
                       || (t.kind == JetTokenKind::Word && (l == "and" || l == "or" || l == "not"));
    }
    const QString sql = QStringLiteral("SELECT (%1) FROM (SELECT %2 AS \"__value\", %3 AS %4) AS s")
                            .arg(m_conn->translate(rule), typedParam(1, f.type), typedParam(2, f.type), pgName(f.name));
    const QVariant v = serverStorage(storage, f.type);
    PgResult r;
    if (m_conn->query(sql, {v, v}, &r) || r.rows() == 0)
        return {}; // a rule the backend cannot evaluate is not enforced
    const QVariant result = r.value(0, 0);
    if (result.isNull() || result.toLongLong() != 0)
        return {};
    const QString text = f.validationText.isEmpty()
                             ? QStringLiteral("One or more values are prohibited by the validation rule '%1' set for '%2.%3'.")
                                   .arg(f.validationRule, m_def.name, f.name)
                             : f.validationText;
    return {ErrorCode::ValidationFailed, text};
}

Error PgRecordset::validate() const
{
    for (int i = 0; i < m_def.fields.size(); ++i) {
        const FieldDef& f = m_def.fields.at(i);
        const QVariant& v = m_buf.at(i);
        if (f.type == FieldType::AutoLong)
            continue;
        if (m_mode == Mode::Edit && !m_dirty.at(i))
            continue;
        if (v.isNull() && f.required)
            return {ErrorCode::RequiredMissing,
                    QStringLiteral("The field '%1.%2' cannot contain a Null value because the Required property "
                                   "for this field is set to True. Enter a value in this field.")
                        .arg(m_def.name, f.name)};
        const bool text = f.type == FieldType::Text || f.type == FieldType::FixedText || f.type == FieldType::Memo;
        if (text && v.typeId() == QMetaType::QString) {
            const QString s = v.toString();
            if (s.isEmpty() && !f.allowZeroLength)
                return {ErrorCode::ZeroLength, QStringLiteral("Field '%1.%2' cannot be a zero-length string.").arg(m_def.name, f.name)};
            if (f.type != FieldType::Memo && f.size > 0 && s.size() > f.size)
                return {ErrorCode::FieldTooSmall,
                        QStringLiteral("The field '%1.%2' is too small to accept the amount of data you attempted to add.")
                            .arg(m_def.name, f.name)};
        }
        if (!f.validationRule.trimmed().isEmpty() && !v.isNull()) {
            if (Error e = checkRule(f, v))
                return e;
        }
    }
    return {};
}

Error PgRecordset::writeRow(qint64* rowid)
{
    QStringList cols;
    QStringList marks;
    QVariantList vals;
    for (int i = 0; i < m_def.fields.size(); ++i) {
        if (!m_dirty.at(i))
            continue;
        const FieldDef& f = m_def.fields.at(i);
        cols << pgName(f.name);
        vals << serverStorage(m_buf.at(i), f.type);
        marks << QStringLiteral("$%1").arg(vals.size());
    }
    QString sql;
    const QString table = pgName(m_def.name);
    if (m_mode == Mode::Add) {
        sql = cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2").arg(table, kRowid)
                             : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                                   .arg(table, cols.join(u','), marks.join(u','), kRowid);
    } else {
        if (cols.isEmpty())
            return {};
        QStringList sets;
        for (int i = 0; i < cols.size(); ++i)
            sets << cols.at(i) + QStringLiteral(" = ") + marks.at(i);
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = $%4").arg(table, sets.join(u','), kRowid).arg(vals.size() + 1);
        vals << m_editRowid;
    }
    PgResult r;
    Error e = m_conn->query(sql, vals, &r);
    m_conn->noteWrite();
    if (e)
        return e;
    if (m_mode == Mode::Add)
        *rowid = r.number(0, 0);
    return e;
}

Error PgRecordset::update()
{
    if (Error e = checkOpen())
        return fail(e);
    if (m_mode == Mode::None)
        return fail(notEditing());
    if (Error e = validate())
        return fail(e);
    qint64 rowid = 0;
    if (Error e = writeRow(&rowid))
        return fail(e);
    if (m_mode == Mode::Add) {
        // The new row joins the set at its end and becomes current, so its
        // auto-increment value can be read at once.
        m_rowids.append(rowid);
        m_rows.append(QVariantList(m_cols.size()));
        m_rowStamps.append(0);
        moveTo(count() - 1);
    } else {
        m_mode = Mode::None;
    }
    return fail({});
}

Error PgRecordset::deleteCurrent()
{
    if (Error e = checkWritable(true))
        return fail(e);
    const Error e = m_conn->query(QStringLiteral("DELETE FROM %1 WHERE %2 = $1").arg(pgName(m_def.name), kRowid),
                                  {m_rowids.at(m_pos)});
    m_conn->noteWrite();
    if (e)
        return fail(e);
    m_rowids.removeAt(m_pos);
    m_rows.removeAt(m_pos);
    m_rowStamps.removeAt(m_pos);
    m_positions.clear();
    m_mode = Mode::None;
    m_justDeleted = true; // the next move goes to the row that followed
    return fail({});
}

QByteArray PgRecordset::getChunk(const QString& name, qint64 offset, int size) const
{
    const QVariant v = value(name);
    const QByteArray b = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
    if (offset < 0 || offset >= b.size() || size <= 0)
        return {};
    return b.mid(offset, size);
}

Error PgRecordset::appendChunk(const QString& name, const QByteArray& piece)
{
    if (m_mode == Mode::None)
        return fail(noEditInProgress());
    const int f = baseFieldOf(name);
    if (f < 0)
        return fail(itemNotFound(name));
    const int t = m_def.fields.at(f).type;
    if (t == FieldType::LongBinary || t == FieldType::Binary) {
        QByteArray b = m_buf.at(f).toByteArray();
        b.append(piece);
        m_buf[f] = b;
    } else {
        m_buf[f] = m_buf.at(f).toString() + QString::fromUtf8(piece);
    }
    m_dirty[f] = true;
    return fail({});
}

// "SELECT * FROM t ..." over one table: the fields in catalogue order, not
// in the order the columns were added on the server.
QString expandStar(const std::shared_ptr<PgConnection>& conn, const QString& jet, JetSelectShape* shape, TableDef* def)
{
    *shape = analyseJetSelect(jet);
    if (!shape->keyed || !conn->tableDef(shape->table, def))
        return jet;
    if (shape->columns.trimmed() == QLatin1String("*"))
        shape->columns = jetColumnList(*def);
    return shape->head + shape->columns + u' ' + shape->fromClause + u' ' + shape->tail;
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
                       ? rs->openSnapshot(all, {})
                       : rs->openKeyed(def, jetColumnList(def), QStringLiteral("FROM [%1]").arg(def.name), all,
                                       QStringLiteral("SELECT %1 FROM %2 ORDER BY %1").arg(kRowid, pgName(def.name)), {});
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
    JetSelectShape shape;
    TableDef def;
    jet = expandStar(conn, jet, &shape, &def);
    auto rs = std::make_unique<PgRecordset>(conn, type);
    if (type == RecordsetType::Dynaset && shape.keyed && !def.name.isEmpty()) {
        const QString rows = conn->translate(shape.head + kRowid + QStringLiteral(", ") + shape.columns + u' ' + shape.fromClause
                                   + u' ' + shape.tail);
        const QString ids = conn->translate(shape.head + kRowid + u' ' + shape.fromClause + u' ' + shape.tail);
        *err = rs->openKeyed(def, shape.columns, shape.fromClause, rows, ids, storage);
        return err->ok() ? std::move(rs) : nullptr;
    }
    // Snapshots, and dynasets over joins or groups, which stay read-only.
    *err = rs->openSnapshot(conn->translate(jet), storage);
    return err->ok() ? std::move(rs) : nullptr;
}

} // namespace pondra::db
