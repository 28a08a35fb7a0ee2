#pragma once
// The recordset of a server database (internal to the db library).
#include "PgConnection.h"
#include "RecordsetCursor.h"
#include "Schema.h"

#include <QHash>
#include <QList>
#include <memory>

namespace pondra::db {

namespace pgrs {

extern const QString kRowid; // the hidden row key of every table
constexpr quint64 kUnread = quint64(-1); // stamp of a row not read since the last write

struct Column
{
    QString name;
    int result = 0;     // column of the statement result
    int baseField = -1; // index in the base table definition, -1 for expressions
    int type = 0;       // FieldType, 0 = taken from the value
};

Error noCurrent();
Error readOnly();
Error noEditInProgress();
// A typed placeholder, so a criterion compares a value as its field would.
QString typedParam(int n, int fieldType);
// Storage of a Date field as the server reads it: a time alone lies on Jet's day zero.
QVariant serverStorage(const QVariant& s, int fieldType);

} // namespace pgrs

class PgRecordset : public RecordsetCursor
{
public:
    PgRecordset(std::shared_ptr<PgConnection> conn, RecordsetType type) : m_conn(std::move(conn)), m_type(type) {}

    // rowsSql gives the rowid and the columns of every row, idsSql the rowids alone.
    Error openKeyed(const TableDef& def, const QString& jetColumns, const QString& fromClause, const QString& rowsSql,
                    const QString& idsSql, const QVariantList& params);
    Error openSnapshot(const QString& sql, const QVariantList& params);
    void setAliases(const QHash<QString, QString>& aliases) { m_aliases = aliases; }

    RecordsetType type() const override { return m_type; }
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

    void close() override
    {
        m_rowids.clear();
        m_rows.clear();
        m_closed = true;
    }

private:
    enum class Mode { None, Add, Edit };

    int count() const override { return int(m_keyed ? m_rowids.size() : m_rows.size()); }
    int rowsUpTo(int) const override { return count(); } // every row is known at opening
    void moveTo(int pos) override
    {
        // A row left is read again when it is visited again, so it shows what
        // other workstations changed meanwhile (as a dynaset does on SQLite).
        if (m_keyed && pos != m_pos && m_pos >= 0 && m_pos < m_rowStamps.size())
            m_rowStamps[m_pos] = pgrs::kUnread;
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
            return pgrs::readOnly();
        return onCurrentRow && !onRow() ? pgrs::noCurrent() : Error{};
    }
    Error notEditing() const { return updatable() ? pgrs::noEditInProgress() : pgrs::readOnly(); }
    void setupColumns(const PgResult& r, int first, const QString& sql);
    void setupColumnsOf(const PgResult& r, int first);
    void takeRows(const PgResult& r, int first);
    Error loadIds(const QString& sql, const QVariantList& params);
    const QVariantList* currentStorage() const;
    bool find(const QString& criterion, int from) override;
    int findInRows(const QString& crit, int from, bool* ok);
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
    QList<pgrs::Column> m_cols;
    QHash<QString, QString> m_aliases; // column names as the statement spells them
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
    Mode m_mode = Mode::None;
    QVariantList m_buf; // storage values of all base fields while adding/editing
    QList<bool> m_dirty;
    qint64 m_editRowid = 0;
    mutable Error m_readError;
};

} // namespace pondra::db
