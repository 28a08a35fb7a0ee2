#include "Recordset.h"

namespace pondra::db {

int Recordset::takeRows(int n, QList<QVariantList>* out)
{
    const int fields = fieldCount();
    int got = 0;
    for (; got < n && !eof(); ++got) {
        QVariantList row;
        row.reserve(fields);
        for (int i = 0; i < fields; ++i)
            row.append(value(i));
        out->append(row);
        moveNext();
    }
    return got;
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
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? -1 : 0;
    return v.toLongLong();
}

} // namespace pondra::db
