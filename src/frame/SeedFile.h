#pragma once

#include "DbError.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace pondra {

// Rows an installation starts with: first line the column names, then one row
// a line, TAB-separated; "\N" alone is Null; \t \n \r \\ are escapes.
struct SeedTable
{
    QString table;
    QStringList columns;
    QList<QVariantList> rows;
};

db::Error parseSeed(const QString& table, const QByteArray& content, SeedTable* out);

} // namespace pondra
