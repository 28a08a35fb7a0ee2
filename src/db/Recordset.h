#pragma once

#include "DbError.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <memory>

namespace pondra::db {

class Database;

// Rows handed out by Recordset::takeRows. A row's fields become values (as
// Recordset::value() gives them) when the row is asked for: a list converts
// the rows it shows, not every row it read.
class RowBatch
{
public:
    virtual ~RowBatch() = default;
    virtual int size() const = 0;
    virtual QVariantList row(int index) const = 0;
};

enum class RecordsetType { Table = 1, Dynaset = 2, Snapshot = 4 };

// A set of rows in statement order with a current position.
// Snapshot: read-only copy taken at opening. Dynaset: rows can be added,
// edited and deleted; updates go to the table at once. Table: a whole
// table, with seek on a named index.
class Recordset
{
public:
    virtual ~Recordset() = default;

    virtual RecordsetType type() const = 0;
    virtual bool bof() const = 0;
    virtual bool eof() const = 0;
    virtual int recordCount() const = 0;          // exact
    virtual int absolutePosition() const = 0;     // 0-based, -1 off the rows
    virtual void setAbsolutePosition(int pos) = 0;
    virtual void moveFirst() = 0;
    virtual void moveLast() = 0;
    virtual void moveNext() = 0;
    virtual void movePrevious() = 0;

    // Jet criterion, e.g. "Nr = 5" or "name1 like 'M*'". Returns false on no match
    // (noMatch() then true); the position stays where it was.
    virtual bool findFirst(const QString& criterion) = 0;
    virtual bool findNext(const QString& criterion) = 0;
    virtual bool noMatch() const = 0;

    // Table type only: choose an index by name, then seek "=" on its key.
    virtual Error setIndex(const QString& indexName) = 0;
    virtual bool seek(const QVariantList& key) = 0;

    virtual QByteArray bookmark() const = 0;
    virtual void setBookmark(const QByteArray& mark) = 0;

    virtual int fieldCount() const = 0;
    virtual QString fieldName(int ordinal) const = 0;
    virtual int fieldType(int ordinal) const = 0;    // FieldType number
    virtual int fieldOrdinal(const QString& name) const = 0; // -1 when absent
    // Invalid QVariant (isNull) for Null. Unknown name: Null and lastError 3265.
    virtual QVariant value(const QString& name) const = 0;
    virtual QVariant value(int ordinal) const = 0;
    // Up to n rows from the current one on (an empty batch at EOF), and moves
    // past them. For lists that read forward page by page and keep the rows
    // themselves: a snapshot may forget the rows it handed out (its positions
    // then count from the row after them), so they are not held twice.
    virtual std::shared_ptr<const RowBatch> takeRows(int n);
    // Null read as "" / 0, as most callers need it.
    QString text(const QString& name) const;
    qint64 number(const QString& name) const;

    virtual Error addNew() = 0;
    virtual Error edit() = 0;
    virtual Error setValue(const QString& name, const QVariant& v) = 0;
    virtual Error setValue(int ordinal, const QVariant& v) = 0;
    virtual Error update() = 0;      // auto-increment values are known after this
    virtual void cancelUpdate() = 0;
    virtual Error deleteCurrent() = 0;

    // Long data, in 32768-byte pieces.
    virtual QByteArray getChunk(const QString& name, qint64 offset, int size) const = 0;
    virtual Error appendChunk(const QString& name, const QByteArray& piece) = 0;

    virtual Error lastError() const = 0;
    virtual void close() = 0;
};

} // namespace pondra::db
