#pragma once

#include "DbError.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace pondra {

namespace db {
class Database;
}

// The header of a print form as the header editor edits it: every
// `formulare` column before the change stamp, by position.
class HeaderRecord
{
public:
    enum class Mode { Edit, New, Copy };
    struct Column
    {
        QString name;
        int type = 0; // db::FieldType
        QVariant value;
    };

    // Edit and copy read the header type/nr; copy empties the number and
    // remembers the old one. New starts from the table's columns, empty.
    db::Error open(db::Database& forms, Mode mode, const QString& type = {}, int nr = 0);

    Mode mode() const { return m_mode; }
    int oldNumber() const { return m_oldNr; }
    QList<Column>& columns() { return m_columns; }
    const QList<Column>& columns() const { return m_columns; }
    QString type() const;
    int number() const;

    // Writes the header with the change stamp; in copy mode then copies every
    // field of the old form to the new type and number (stamped "COPY").
    // A type/number that another header holds is refused (3022).
    db::Error save(db::Database& forms);

private:
    Mode m_mode = Mode::Edit;
    QString m_oldType;
    int m_oldNr = 0;
    QList<Column> m_columns;
};

} // namespace pondra
