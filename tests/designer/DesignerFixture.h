#pragma once
// A new installation's databases in a temporary folder, with helpers to read
// the print-form tables back.
#include "Database.h"
#include "Installation.h"
#include "Recordset.h"
#include "Texts.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace pondra::test {

struct DesignerInstallation
{
    QTemporaryDir dir;
    std::unique_ptr<db::Database> forms;
    std::unique_ptr<db::Database> system;

    bool create()
    {
        TextLookup::instance().setUp(1, 0);
        Installation::Result result;
        if (!dir.isValid() || Installation::createDatabases(dir.path(), &result))
            return false;
        db::Error e;
        forms = db::Database::open(dir.filePath("PondraForm.db"), {}, &e);
        system = db::Database::open(dir.filePath("PondraSys.db"), {}, &e);
        return forms && system;
    }

    // The rows of a statement, every column, in statement order.
    QList<QVariantList> rows(const QString& sql, const QVariantList& params = {}, int firstColumn = 0,
                             int columns = -1) const
    {
        QList<QVariantList> out;
        auto rs = forms->openRecordset(sql, params, db::RecordsetType::Snapshot);
        for (; rs && !rs->eof(); rs->moveNext()) {
            QVariantList row;
            const int end = columns < 0 ? rs->fieldCount() : firstColumn + columns;
            for (int c = firstColumn; c < end; ++c)
                row.append(rs->value(c));
            out.append(row);
        }
        return out;
    }

    // Columns 2 to 23 of a form's fields in designer order.
    QList<QVariantList> fieldColumns(int nr) const
    {
        return rows(QStringLiteral(
                        "select * from formularfelder where type = 'WS' and nr = ? order by sektion, Sort"),
                    {nr}, 2, 22);
    }

    qint64 count(const QString& sql, const QVariantList& params = {}) const
    {
        auto rs = forms->openRecordset(sql, params, db::RecordsetType::Snapshot);
        return rs && !rs->eof() ? rs->value(0).toLongLong() : -1;
    }

    // A copy of header 1 under another number (no fields).
    bool addHeader(int nr, const QString& name = QStringLiteral("Kopie"))
    {
        return !forms->execute(
            QStringLiteral("insert into formulare (Typ, Nr, Name, Orientation, s1print, s1top, "
                           "s1left) values ('WS', ?, ?, 1, -1, 2900, 1134)"),
            {nr, name});
    }
};

} // namespace pondra::test
