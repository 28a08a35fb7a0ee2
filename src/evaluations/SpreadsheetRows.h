#pragma once

#include "DbError.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>

struct sqlite3_stmt;

namespace pondra {

namespace db {
class Database;
}

// Reads the rows of a statement of the temporary database one after the
// other without keeping them, so a long journal costs no memory: the
// statement is stepped on the file's own SQLite handle.
class SheetRowReader
{
public:
    SheetRowReader();
    ~SheetRowReader();
    SheetRowReader(const SheetRowReader&) = delete;
    SheetRowReader& operator=(const SheetRowReader&) = delete;

    db::Error open(db::Database& database, const QString& jetSql);
    // The next row; false at the end or on an error (error() tells).
    bool next();
    int ordinal(const QString& name) const; // -1 when absent
    QVariant value(int ordinal) const;      // Null for -1
    QByteArray utf8(int ordinal) const;     // a value as UTF-8 text; "" for Null and -1
    // A numeric value; false for Null, -1 and texts that are no number.
    bool number(int ordinal, double* out) const;
    // A date column's value, stored as ISO text ("2024-03-05", a time may
    // follow); invalid for Null.
    QDate date(int ordinal) const;
    db::Error error() const { return m_error; }

private:
    sqlite3_stmt* m_statement = nullptr;
    QStringList m_names;
    db::Error m_error;
};

// Rows of a table; 0 with *error set when it cannot be counted.
int countRows(db::Database& database, const QString& table, db::Error* error);

} // namespace pondra
