/*
 * Gives the backend-independent defaults of a recordset: reading a page of rows forward, and
 * reading fields with Null turned into an empty string or 0.
 */
#include "Recordset.h"

namespace pondra::db {

namespace {

// Rows already made into values.
class ValueRows : public RowBatch
{
public:
    int size() const override { return int(rows.size()); }
    QVariantList row(int index) const override { return rows.at(index); }

    QList<QVariantList> rows;
};

} // namespace

std::shared_ptr<const RowBatch> Recordset::takeRows(int n)
{
    auto batch = std::make_shared<ValueRows>();
    const int fields = fieldCount();
    // Stops early at the end: asking for 10 with 3 rows left gives 3 and leaves the position at
    // EOF.
    for (int got = 0; got < n && !eof(); ++got) {
        QVariantList row;
        row.reserve(fields);
        for (int i = 0; i < fields; ++i)
            row.append(value(i));
        batch->rows.append(row);
        moveNext();
    }
    return batch;
}

QString Recordset::text(const QString& name) const
{
    const QVariant v = value(name);
    return v.isNull() ? QString() : v.toString();
}

qint64 Recordset::number(const QString& name) const
{
    const QVariant v = value(name);
    if (v.isNull())
        return 0;
    // True counts as -1, as in Jet; toLongLong() alone would give 1.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? -1 : 0;
    return v.toLongLong();
}

} // namespace pondra::db
