/*
 * Adds, changes and deletes rows of a keyed recordset, one SQL statement per row. A new row starts
 * in addNew, which fills the buffer with the fields' defaults. update then validates it, and
 * writeRow sends the fields marked dirty. The server is written first; the lists of row keys, rows
 * and stamps change after it succeeded, and they must stay parallel because one position indexes
 * all three.
 */
#include "PgRecordset.h"

#include "JetDdl.h"
#include "JetSql.h"
#include "PgDatabase.h"
#include "SqliteConnection.h"
#include "SqliteDatabase.h"

namespace pondra::db {

using namespace pgrs;

// ---- changes -----------------------------------------------------------------------

QVariant PgRecordset::evalDefault(const FieldDef& f) const
{
    // Null for an auto-number leaves the field not dirty in addNew, so the INSERT omits it and the
    // server assigns the value.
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
        // A default of 5 becomes an integer; 2.5 or 1e3 becomes a double.
        v = literal.contains(u'.') || literal.contains(u'e', Qt::CaseInsensitive) ? QVariant(n) : QVariant(literal.toLongLong());
    } else if (literal.startsWith(u'\'') && literal.endsWith(u'\'') && literal.size() >= 2) {
        // The outer quotes go and doubled ones collapse: 'it''s' gives it's.
        v = literal.mid(1, literal.size() - 2).replace(QLatin1String("''"), QLatin1String("'"));
    } else {
        // Anything else is an expression, which the server computes. If that fails, the field
        // starts out null and addNew still succeeds.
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
    // The key may be gone by now, for instance when another workstation deleted the row.
    if (r.rows() == 0)
        return {ErrorCode::NoCurrentRecord, QStringLiteral("Record is deleted.")};
    out->clear();
    for (int i = 0; i < r.columns(); ++i)
        out->append(r.value(0, i));
    return {};
}

Error PgRecordset::checkRule(const FieldDef& f, const QVariant& storage) const
{
    QString rule;
    if (!jetRuleOnValue(f.validationRule, &rule))
        return {};
    // The server evaluates the rule over a one-row subquery that offers the value under two names,
    // "__value" and the field's own, hence the same value bound twice.
    const QString sql = QStringLiteral("SELECT (%1) FROM (SELECT %2 AS \"__value\", %3 AS %4) AS s")
                            .arg(m_conn->translate(rule), typedParam(1, f.type), typedParam(2, f.type), pgName(f.name));
    const QVariant v = serverStorage(storage, f.type);
    PgResult r;
    if (m_conn->query(sql, {v, v}, &r) || r.rows() == 0)
        return {}; // a rule the backend cannot evaluate is not enforced
    const QVariant result = r.value(0, 0);
    // A null result passes, as a nonzero one does; zero rejects the value.
    if (result.isNull() || result.toLongLong() != 0)
        return {};
    return jetValidationFailure(f, m_def.name);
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
        // Numbered after the append, so skipped fields leave no gap: with the first and third
        // field dirty, the marks are $1 and $2.
        marks << QStringLiteral("$%1").arg(vals.size());
    }
    QString sql;
    const QString table = pgName(m_def.name);
    if (m_mode == Mode::Add) {
        // PostgreSQL accepts no empty column list, so a row without dirty fields needs DEFAULT
        // VALUES.
        sql = cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2").arg(table, kRowid)
                             : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                                   .arg(table, cols.join(u','), marks.join(u','), kRowid);
    } else {
        // An edit that changed nothing succeeds without a statement.
        if (cols.isEmpty())
            return {};
        QStringList sets;
        for (int i = 0; i < cols.size(); ++i)
            sets << cols.at(i) + QStringLiteral(" = ") + marks.at(i);
        // The key is bound last: after two changed columns it is $3.
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = $%4").arg(table, sets.join(u','), kRowid).arg(vals.size() + 1);
        vals << m_editRowid;
    }
    PgResult r;
    Error e = m_conn->write(sql, vals, &r);
    // Noted before the error is looked at, so a failed write counts too.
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
    // A new row joins the set after its last row: the rowids of the pages
    // not read yet come first.
    if (m_mode == Mode::Add && !m_complete)
        rowsUpTo(INT_MAX);
    qint64 rowid = 0;
    if (Error e = writeRow(&rowid))
        return fail(e);
    if (m_mode == Mode::Add) {
        // The new row joins the set at its end and becomes current, so its
        // auto-increment value can be read at once.
        m_rowids.append(rowid);
        // An empty row keeps the lists parallel; the server may have filled columns that the
        // INSERT left out.
        m_rows.append(QVariantList(m_cols.size()));
        m_rowStamps.append(0);
        moveTo(count() - 1);
    } else {
        // An edited row keeps its position, even if its new values would sort elsewhere.
        m_mode = Mode::None;
    }
    return fail({});
}

Error PgRecordset::deleteCurrent()
{
    if (Error e = checkWritable(true))
        return fail(e);
    const Error e = m_conn->write(QStringLiteral("DELETE FROM %1 WHERE %2 = $1").arg(pgName(m_def.name), kRowid),
                                  {m_rowids.at(m_pos)});
    m_conn->noteWrite();
    if (e)
        return fail(e);
    // m_pos stays as it is: after deleting position 2 of 5 it points at the former position 3, and
    // after deleting the last row it equals the count.
    m_rowids.removeAt(m_pos);
    m_rows.removeAt(m_pos);
    m_rowStamps.removeAt(m_pos);
    m_positions.clear();
    m_total = -1; // counted again on the server when asked for
    m_mode = Mode::None;
    m_justDeleted = true; // the next move goes to the row that followed
    return fail({});
}

} // namespace pondra::db
