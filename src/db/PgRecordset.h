#pragma once
// The recordset of a server database (internal to the db library).
#include "PgConnection.h"
#include "RecordsetFields.h"
#include "Schema.h"

#include <QHash>
#include <QList>
#include <memory>

namespace pondra::db {

namespace pgrs {

extern const QString kRowid; // the hidden row key of every table
constexpr quint64 kUnread = quint64(-1); // stamp of a row not read since the last write

using Column = RecordsetColumn;

Error noCurrent();
// A typed placeholder, so a criterion compares a value as its field would.
QString typedParam(int n, int fieldType);
// Storage of a Date field as the server reads it: a time alone lies on Jet's day zero.
QVariant serverStorage(const QVariant& s, int fieldType);

} // namespace pgrs

class PgRecordset : public RecordsetFields
{
public:
    PgRecordset(std::shared_ptr<PgConnection> conn, RecordsetType type) : RecordsetFields(type), m_conn(std::move(conn)) {}
    ~PgRecordset() override;

    // rowsSql gives the rowid and the columns of every row, idsSql the rowids
    // alone. paged: their order is total (the row key ends it), so the rowids
    // are read a page at a time as they are visited; else all at opening.
    Error openKeyed(const TableDef& def, const QString& jetColumns, const QString& fromClause, const QString& rowsSql,
                    const QString& idsSql, const QVariantList& params, bool paged = false);
    // paged: the statement's order is total (a unique key ends it), so its
    // rows are read a page at a time as they are visited; else all at opening.
    Error openSnapshot(const QString& sql, const QVariantList& params, bool paged = false);
    void setAliases(const QHash<QString, QString>& aliases) { m_aliases = aliases; }

    Error setIndex(const QString& indexName) override;
    bool seek(const QVariantList& key) override;


    int fieldType(int ordinal) const override;
    using RecordsetFields::value;
    QVariant value(int ordinal) const override;

    Error addNew() override;
    Error update() override;
    Error deleteCurrent() override;
    // Counted on the server while pages are left, without reading them.
    int recordCount() const override;
    // The rows this recordset took from the server's answers so far.
    qint64 rowsRead() const { return m_rowsRead; }
    // A snapshot's statement on the server (without its page's LIMIT), a
    // keyed set's statement of its rowids.
    const QString& statement() const { return m_pagedSql; }
    // The rows this recordset holds now (those handed out by takeRows are gone).
    int rowsHeld() const { return int(m_rows.size()); }
    // A snapshot hands its rows out and forgets them: a list, or an
    // evaluation copying the rows, holds at most a page of them here.
    std::shared_ptr<const RowBatch> takeRows(int n) override;


    void close() override
    {
        closeCursor();
        m_rowids.clear();
        m_rows.clear();
        m_complete = true;
        m_closed = true;
    }

private:

    int count() const override { return int(m_keyed ? m_rowids.size() : m_rows.size()); }
    int rowsUpTo(int n) const override;
    bool readPage(int wanted) const;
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
    Error checkOpen() const override
    {
        if (m_closed || !m_conn->isOpen())
            return m_conn->closedError();
        return {};
    }
    void setupColumns(const PgResult& r, int first, const QString& sql);
    void setupColumnsOf(const PgResult& r, int first);
    void takeRows(const PgResult& r, int first);
    void appendRows(const PgResult& r, int from) const;
    void appendIds(const PgResult& r, int from);
    void openCursor(int offset, int rows) const;
    void closeCursor() const;
    Error loadIds(const QString& sql, const QVariantList& params);
    const QVariantList* currentStorage() const;
    bool find(const QString& criterion, int from) override;
    int findInRows(const QString& crit, int from, bool* ok);
    Error fetchBaseRow(qint64 rowid, QVariantList* out) const override;
    Error checkRule(const FieldDef& f, const QVariant& storage) const override;
    QVariant evalDefault(const FieldDef& f) const;
    Error writeRow(qint64* rowid);

    std::shared_ptr<PgConnection> m_conn;
    bool m_closed = false;
    QHash<QString, QString> m_aliases; // column names as the statement spells them
    // Rows as read; for a keyed set valid while nothing was written through
    // this connection since (m_rowsStamp), then read again row by row.
    mutable QList<QVariantList> m_rows;
    mutable QList<quint64> m_rowStamps;
    QString m_fetchSql; // the row of one rowid ($1), keyed sets
    QString m_indexOrder;
    IndexDef m_index;
    bool m_hasIndex = false;
    mutable Error m_readError;
    QString m_pagedSql; // a snapshot's statement, a keyed set's rowids
    QVariantList m_params;
    int m_pagedColumns = 0;
    int m_rowidColumn = -1;        // the row key in a page's result
    mutable qint64 m_lastRowid = 0; // the key of the last row read
    int m_forgotten = 0;            // rows of the statement before m_rows, handed out
    mutable bool m_complete = true; // every row of the statement is in m_rows
    mutable int m_total = -1;       // the server's count while pages are left
    mutable qint64 m_rowsRead = 0;
    mutable QString m_cursor;           // the server's cursor over a large page
    mutable int m_cursorLeft = 0;       // the rows it has not given yet
    mutable bool m_cursorFresh = false; // its first rows are the last ones read before
    mutable bool m_noCursor = false;    // pages by OFFSET to the end
};

} // namespace pondra::db
