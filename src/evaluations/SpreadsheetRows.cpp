/*
 * Runs a translated Jet SQL statement directly on SQLite and hands out the values of one row at a
 * time. open() prepares the statement and remembers the column names, next() moves to a row, and
 * the getters read from that row by a position that ordinal() supplies. The getters are meaningful
 * only after next() has returned true. A position of -1 is accepted by all of them and reads as no
 * value, so an absent column needs no special case.
 */
#include "SpreadsheetRows.h"

#include "Database.h"

#include <sqlite3.h>

namespace pondra {

namespace {

// "2024-03-05", with or without a time after it, as dates are stored.
QDate isoDate(const char* text, int size)
{
    // The length is tested first, which keeps the reads at 4 and 7 and the digits up to index 9
    // inside the text. What follows the tenth byte, such as " 14:30", is ignored.
    if (size < 10 || text[4] != '-' || text[7] != '-')
        return {};
    const auto digits = [text](int from, int count) {
        int n = 0;
        for (int i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return -1;
            n = n * 10 + (text[i] - '0');
        }
        return n;
    };
    const int year = digits(0, 4);
    const int month = digits(5, 2);
    const int day = digits(8, 2);
    // Digits that form no calendar day, such as month 13, also end as an invalid QDate.
    return year < 0 || month < 0 || day < 0 ? QDate() : QDate(year, month, day);
}

} // namespace

SheetRowReader::SheetRowReader() = default;

// The reader owns its statement. SQLite cannot fully close a connection while a statement on it is
// open, so the reader has to go before the database.
SheetRowReader::~SheetRowReader()
{
    if (m_statement)
        sqlite3_finalize(m_statement);
}

db::Error SheetRowReader::open(db::Database& database, const QString& jetSql)
{
    sqlite3* handle = database.sqliteHandle();
    if (!handle) {
        // The temporary database is always a file of this workstation.
        m_error = {db::ErrorCode::General,
                   QStringLiteral("%1 is no local database file").arg(database.path())};
        return m_error;
    }
    const QByteArray sql = db::translateJetSql(jetSql).toUtf8();
    // On failure SQLite leaves the statement null, and next() and the getters then report no row
    // and no value.
    if (sqlite3_prepare_v2(handle, sql.constData(), int(sql.size()), &m_statement, nullptr) != SQLITE_OK) {
        m_error = {db::ErrorCode::General, QString::fromUtf8(sqlite3_errmsg(handle))};
        return m_error;
    }
    for (int i = 0; i < sqlite3_column_count(m_statement); ++i)
        m_names.append(QString::fromUtf8(sqlite3_column_name(m_statement, i)));
    return {};
}

bool SheetRowReader::next()
{
    if (!m_statement)
        return false;
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    // Both the end and a failure return false; only a failure sets m_error.
    if (rc != SQLITE_DONE)
        m_error = {db::ErrorCode::General, QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_statement)))};
    return false;
}

int SheetRowReader::ordinal(const QString& name) const
{
    for (int i = 0; i < m_names.size(); ++i) {
        if (m_names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// SQLite types each value, not the column, so the same column can yield an integer in one row and
// text in the next.
QVariant SheetRowReader::value(int ordinal) const
{
    if (ordinal < 0 || !m_statement)
        return {};
    switch (sqlite3_column_type(m_statement, ordinal)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(m_statement, ordinal));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_statement, ordinal);
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, ordinal));
        return QString::fromUtf8(text, sqlite3_column_bytes(m_statement, ordinal));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, ordinal));
        return QByteArray(data, sqlite3_column_bytes(m_statement, ordinal));
    }
    default:
        return {};
    }
}

QByteArray SheetRowReader::utf8(int ordinal) const
{
    if (ordinal < 0 || !m_statement)
        return {};
    // The text is copied because SQLite's pointer is valid only until the next step or conversion.
    // A number is converted to its text form here.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, ordinal));
    return text ? QByteArray(text, sqlite3_column_bytes(m_statement, ordinal)) : QByteArray();
}

bool SheetRowReader::number(int ordinal, double* out) const
{
    *out = 0;
    if (ordinal < 0 || !m_statement)
        return false;
    // The type is read before any text is fetched, since SQLite leaves it undefined after a
    // conversion.
    const int type = sqlite3_column_type(m_statement, ordinal);
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
        *out = sqlite3_column_double(m_statement, ordinal);
        return true;
    }
    bool ok = false;
    // The conversion uses the C locale: "12.5" is a number, "12,5" is not and gives false.
    if (type == SQLITE_TEXT)
        *out = QString::fromUtf8(utf8(ordinal)).toDouble(&ok);
    return ok;
}

QDate SheetRowReader::date(int ordinal) const
{
    if (ordinal < 0 || !m_statement || sqlite3_column_type(m_statement, ordinal) != SQLITE_TEXT)
        return {};
    return isoDate(reinterpret_cast<const char*>(sqlite3_column_text(m_statement, ordinal)),
                   sqlite3_column_bytes(m_statement, ordinal));
}

int countRows(db::Database& database, const QString& table, db::Error* error)
{
    // A table name cannot be a bound parameter, so it becomes part of the statement; the brackets
    // allow spaces in it.
    auto rs = database.openRecordset(QStringLiteral("select count(*) from [%1]").arg(table),
                                     db::RecordsetType::Snapshot, error);
    return rs && !rs->eof() ? rs->value(0).toInt() : 0;
}

} // namespace pondra
