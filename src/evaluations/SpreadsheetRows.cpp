#include "SpreadsheetRows.h"

#include "Database.h"

#include <QDateTime>

#include <sqlite3.h>

namespace pondra {

namespace {

// "2024-03-05", with or without a time after it, as dates are stored.
QDate isoDate(const char* text, int size)
{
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
    return year < 0 || month < 0 || day < 0 ? QDate() : QDate(year, month, day);
}

} // namespace

SheetRowReader::SheetRowReader() = default;

SheetRowReader::~SheetRowReader()
{
    if (m_statement)
        sqlite3_finalize(m_statement);
}

db::Error SheetRowReader::open(db::Database& database, const QString& jetSql)
{
    if (sqlite3* handle = database.sqliteHandle()) {
        const QByteArray sql = db::translateJetSql(jetSql).toUtf8();
        if (sqlite3_prepare_v2(handle, sql.constData(), int(sql.size()), &m_statement, nullptr) != SQLITE_OK) {
            m_error = {db::ErrorCode::General, QString::fromUtf8(sqlite3_errmsg(handle))};
            return m_error;
        }
        for (int i = 0; i < sqlite3_column_count(m_statement); ++i)
            m_names.append(QString::fromUtf8(sqlite3_column_name(m_statement, i)));
        return {};
    }
    m_recordset = database.openRecordset(jetSql, db::RecordsetType::Snapshot, &m_error);
    if (!m_recordset)
        return m_error;
    for (int i = 0; i < m_recordset->fieldCount(); ++i)
        m_names.append(m_recordset->fieldName(i));
    return {};
}

bool SheetRowReader::next()
{
    if (m_statement) {
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            m_error = {db::ErrorCode::General, QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_statement)))};
        return false;
    }
    if (!m_recordset)
        return false;
    if (m_started)
        m_recordset->moveNext();
    m_started = true;
    if (m_recordset->lastError()) {
        m_error = m_recordset->lastError();
        return false;
    }
    return !m_recordset->eof();
}

int SheetRowReader::ordinal(const QString& name) const
{
    for (int i = 0; i < m_names.size(); ++i) {
        if (m_names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QVariant SheetRowReader::value(int ordinal) const
{
    if (ordinal < 0)
        return {};
    if (!m_statement)
        return m_recordset ? m_recordset->value(ordinal) : QVariant();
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
    if (ordinal < 0)
        return {};
    if (!m_statement) {
        const QVariant v = value(ordinal);
        return v.isNull() ? QByteArray() : v.toString().toUtf8();
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, ordinal));
    return text ? QByteArray(text, sqlite3_column_bytes(m_statement, ordinal)) : QByteArray();
}

bool SheetRowReader::number(int ordinal, double* out) const
{
    if (m_statement && ordinal >= 0) {
        const int type = sqlite3_column_type(m_statement, ordinal);
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
            *out = sqlite3_column_double(m_statement, ordinal);
            return true;
        }
    }
    const QVariant v = value(ordinal);
    bool ok = false;
    *out = v.isNull() ? 0 : v.toDouble(&ok);
    return ok;
}

QDate SheetRowReader::date(int ordinal) const
{
    if (m_statement && ordinal >= 0 && sqlite3_column_type(m_statement, ordinal) == SQLITE_TEXT)
        return isoDate(reinterpret_cast<const char*>(sqlite3_column_text(m_statement, ordinal)),
                       sqlite3_column_bytes(m_statement, ordinal));
    return sheetDate(value(ordinal));
}

int countRows(db::Database& database, const QString& table, db::Error* error)
{
    auto rs = database.openRecordset(QStringLiteral("select count(*) from [%1]").arg(table),
                                     db::RecordsetType::Snapshot, error);
    return rs && !rs->eof() ? rs->value(0).toInt() : 0;
}

QDate sheetDate(const QVariant& value)
{
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QDate:
        return value.toDate();
    case QMetaType::QDateTime:
        return value.toDateTime().date();
    default: {
        const QByteArray text = value.toString().toLatin1();
        return isoDate(text.constData(), int(text.size()));
    }
    }
}

} // namespace pondra
