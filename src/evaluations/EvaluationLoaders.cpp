/*
 * Runs an evaluation by copying matching rows from the documents or master database into a table
 * of the temporary database and wording the print request for them. runEvaluation() opens the
 * databases, GetData() chooses a loader by key, and the loader hands its queries and a row map to
 * load(), which copies through the database layer. The weighing journal first tries copyInside(),
 * one statement inside SQLite that has to store the same values. A Run passed by reference carries
 * the selection, the progress callback and the row count through these steps.
 */
#include "EvaluationLoaders.h"

#include "Database.h"
#include "DatabaseFiles.h"
#include "FieldTypes.h"
#include "Installation.h"
#include "SqliteConnection.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>

namespace pondra {

namespace {

// One source row as the row maps read it: by position or by name (any case).
class SourceRow
{
public:
    // The names are put into a hash once per source, so reading a field by name costs one lookup
    // per row. If two names differ only in case, the later position wins.
    explicit SourceRow(const db::Recordset& source)
    {
        for (int i = 0; i < source.fieldCount(); ++i)
            m_ordinals.insert(source.fieldName(i).toLower(), i);
    }
    void setValues(QVariantList values) { m_values = std::move(values); }
    int fieldCount() const { return int(m_values.size()); }
    int fieldOrdinal(const QString& name) const { return m_ordinals.value(name.toLower(), -1); }
    // QList::value() returns an invalid QVariant for a position out of range. A name the source
    // does not have (ordinal -1) therefore reads as null, and as 0 through number(), instead of
    // failing.
    QVariant value(int ordinal) const { return m_values.value(ordinal); }
    QVariant value(const QString& name) const { return value(fieldOrdinal(name)); }
    // Null read as 0, as Recordset::number reads it.
    qint64 number(const QString& name) const
    {
        const QVariant v = value(name);
        if (v.isNull())
            return 0;
        // True counts as -1, where toLongLong() would make it 1.
        return v.typeId() == QMetaType::Bool ? (v.toBool() ? -1 : 0) : v.toLongLong();
    }

private:
    QHash<QString, int> m_ordinals;
    QVariantList m_values;
};

using RowMap = std::function<QVariantList(const SourceRow&)>;

// Source rows are read in batches that are forgotten once copied, so a run
// holds one batch whatever the period.
constexpr int BatchRows = 512;

// One run: the sources, the selection and the rows written so far.
struct Run
{
    // The references refer to the arguments of GetData(), which outlive the Run made there.
    const EvaluationSources& sources;
    const EvaluationSelection& selection;
    EvaluationPurpose purpose;
    const EvaluationProgress& progress;
    int rows = 0;
    // The base of the progress maximum, to which the row counts are added: 100 rows give a maximum
    // of 103, and the reports per row end at 100. It also keeps the maximum above 0 for an empty
    // result.
    int maximum = 3;

    void report(int value) const
    {
        if (progress)
            progress(value, maximum);
    }
};

// "insert into table (first n columns) values (?, ...)" for the temporary table.
db::Error insertStatement(db::Database& temporary, const QString& table, int columns, QString* out)
{
    db::TableDef def;
    // A db::Error tests true when it holds a failure and false when default-made. The functions
    // below rely on this for their early returns.
    if (db::Error e = temporary.tableDef(table, &def))
        return e;
    // Checked first because fields.at(i) below needs i within the list. Values are assigned by
    // position, so a row map has to deliver them in the field order of the target table.
    if (def.fields.size() < columns)
        return {db::ErrorCode::ItemNotFound,
                QStringLiteral("Table %1 has fewer than %2 columns").arg(table).arg(columns)};
    QStringList names;
    // Three columns a, b and c of a table T give "insert into T ([a], [b], [c]) values (?, ?, ?)".
    // Fields of the table after the first n are not named and get their defaults.
    for (int i = 0; i < columns; ++i)
        names.append(QLatin1Char('[') + def.fields.at(i).name + QLatin1Char(']'));
    *out = QStringLiteral("insert into %1 (%2) values (%3)")
               .arg(table, names.join(QStringLiteral(", ")),
                    QStringList(columns, QStringLiteral("?")).join(QStringLiteral(", ")));
    return {};
}

// The insert into the temporary table, compiled once for all rows of a run
// (the temporary database is always a file of this workstation; without a
// local handle every row goes through Database::execute).
class TemporaryInsert
{
public:
    explicit TemporaryInsert(db::Database& temporary) : m_temporary(temporary) {}
    // Finalizing a null statement does nothing, so this also fits when no local handle existed or
    // no row came.
    ~TemporaryInsert() { sqlite3_finalize(m_statement); }
    // A copy would finalize the same statement a second time.
    TemporaryInsert(const TemporaryInsert&) = delete;
    TemporaryInsert& operator=(const TemporaryInsert&) = delete;

    // Goes by the SQL text and not by m_statement, which stays null without a local handle.
    // copyRows() can thus tell in both cases that the statement has been built.
    bool prepared() const { return !m_sql.isEmpty(); }

    db::Error prepare(const QString& jetSql)
    {
        m_sql = jetSql;
        sqlite3* handle = m_temporary.sqliteHandle();
        if (!handle)
            return {};
        // SQLite is called directly here, so the Jet wording has to be translated first.
        const QByteArray sql = db::translateJetSql(jetSql).toUtf8();
        if (sqlite3_prepare_v3(handle, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT,
                               &m_statement, nullptr) != SQLITE_OK)
            return failure();
        return {};
    }

    db::Error insert(const QVariantList& values)
    {
        if (!m_statement)
            return m_temporary.execute(m_sql, values);
        int rc = db::bindParams(m_statement, values);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(m_statement);
        // The message is fetched before the reset so that it belongs to the failed bind or step.
        // The reset itself is needed after success and failure alike, because SQLite refuses new
        // values for a statement that has been stepped and not reset.
        const db::Error e = rc == SQLITE_DONE ? db::Error() : failure();
        sqlite3_reset(m_statement);
        return e;
    }

private:
    db::Error failure() const
    {
        return {db::ErrorCode::General, QString::fromUtf8(sqlite3_errmsg(m_temporary.sqliteHandle()))};
    }

    db::Database& m_temporary;
    QString m_sql;
    sqlite3_stmt* m_statement = nullptr;
};

// Appends one temporary row per source row (mapped by map) in one transaction.
db::Error copyRows(Run& run, db::Recordset& source, const QString& table, const RowMap& map)
{
    db::Database& temporary = *run.sources.temporary;
    // Without a surrounding transaction SQLite would commit after each insert, which is slow, and
    // a failure halfway would leave part of the rows behind.
    if (db::Error e = temporary.beginTransaction())
        return e;
    TemporaryInsert insert(temporary);
    SourceRow row(source);
    db::Error e;
    while (!e && !source.eof()) {
        const std::shared_ptr<const db::RowBatch> batch = source.takeRows(BatchRows);
        // Ends the loop as well when the source delivers nothing although eof() is not yet true;
        // lastError() below then tells whether reading broke off.
        if (!batch || batch->size() == 0)
            break;
        for (int i = 0; !e && i < batch->size(); ++i) {
            row.setValues(batch->row(i));
            const QVariantList values = map(row);
            // The number of columns is known once the first row has been mapped, so the insert is
            // built here and reused. The map must return equally many values for all rows of a
            // source. An empty source never gets this far and needs no table definition.
            if (!insert.prepared()) {
                QString sql;
                e = insertStatement(temporary, table, int(values.size()), &sql);
                if (!e)
                    e = insert.prepare(sql);
            }
            if (!e)
                e = insert.insert(values);
            // Counted after a successful insert. The count lives in the Run, so it carries on from
            // one source to the next.
            if (!e)
                run.report(++run.rows);
        }
    }
    // A read that broke off ends the loop like a normal end of data. Asking the source before the
    // commit keeps a partial result from being stored as a complete one.
    if (!e)
        e = source.lastError();
    if (e) {
        temporary.rollback();
        return e;
    }
    return temporary.commit();
}

using Query = std::pair<QString, QVariantList>;

// The number of rows a query gives, for the progress bar: a count with the
// same filter for a select without groups, so the rows are not read twice; the few
// rows of a grouped query are counted on a second recordset (the one that is
// copied hands its rows out in batches and must not read ahead).
int rowCount(db::Database& database, const Query& query)
{
    QString sql = query.first;
    const qsizetype from = sql.indexOf(QLatin1String(" from "), 0, Qt::CaseInsensitive);
    // With groups, count(*) would return one number per group instead of the number of groups, so
    // such a query is left as it is.
    const bool grouped = sql.contains(QLatin1String(" group by "), Qt::CaseInsensitive);
    if (from > 0 && !grouped) {
        const qsizetype order = sql.lastIndexOf(QLatin1String(" order by "), -1, Qt::CaseInsensitive);
        if (order >= 0)
            sql.truncate(order);
        // For example "select * from REP where reknr=? and ea=? order by absnr ASC, nr ASC"
        // becomes "select count(*) from REP where reknr=? and ea=?". The parameters fit unchanged
        // as long as none stands in the field list or the order.
        sql = QStringLiteral("select count(*)") + sql.mid(from);
        auto count = database.openRecordset(sql, query.second, db::RecordsetType::Snapshot);
        // A count that fails gives 0: the progress maximum is then too low, but the evaluation
        // goes on.
        return count && !count->eof() ? count->value(0).toInt() : 0;
    }
    auto rows = database.openRecordset(sql, query.second, db::RecordsetType::Snapshot);
    return rows ? rows->recordCount() : 0;
}

// Runs the queries on database and copies their rows; the progress maximum
// counts the rows of all of them. Without a progress bar nothing is counted.
db::Error load(Run& run, db::Database& database, const QList<Query>& queries, const QString& table,
               const RowMap& map)
{
    // All queries are opened before the first row is copied. A query that cannot be opened thus
    // ends the run with nothing written, and the maximum is complete at the first report.
    std::vector<std::unique_ptr<db::Recordset>> sets;
    run.maximum = 3;
    for (const Query& q : queries) {
        db::Error e;
        auto rs = database.openRecordset(q.first, q.second, db::RecordsetType::Snapshot, &e);
        if (!rs)
            return e;
        if (run.progress)
            run.maximum += rowCount(database, q);
        sets.push_back(std::move(rs));
    }
    run.report(0);
    // Each source is copied in a transaction of its own. If the second of two fails, the rows of
    // the first stay in the table.
    for (auto& rs : sets) {
        if (db::Error e = copyRows(run, *rs, table, map))
            return e;
    }
    return {};
}

// Fits queries whose first two placeholders are the lower and the upper date; further parameters
// are appended after them. Both days are included, as the queries use >= and <=.
QVariantList dates(const EvaluationSelection& s)
{
    return {s.from, s.to};
}

QString firstLine(const QString& text)
{
    // A plain scan: a pattern compiled for every row took a fifth of the whole export.
    const auto end =
        std::find_if(text.cbegin(), text.cend(), [](QChar c) { return c == u'\r' || c == u'\n'; });
    // Either character ends the line, so "a\r\nb" gives "a", and a text that begins with a line
    // end gives an empty one.
    return end == text.cend() ? text : text.left(end - text.cbegin());
}

// Null is passed on as null, since toString() would turn it into an empty text.
QVariant textCut(const QVariant& value, int length)
{
    return value.isNull() ? value : QVariant(value.toString().left(length));
}

// A column of a copy done inside SQLite: a source column (or '' when source
// is null), cut to length characters (0: whole), optionally to its first line.
struct InsideColumn
{
    const char* source;
    int length = 0;
    bool firstLine = false;
};

// BigInt is left out on purpose of the 32-bit group: storedFunction() lets it pass without the
// range check that these types get.
bool isIntegerField(int type)
{
    return type == db::FieldType::AutoLong || type == db::FieldType::Byte || type == db::FieldType::Integer ||
           type == db::FieldType::Long;
}

bool isTextField(int type)
{
    return type == db::FieldType::Text || type == db::FieldType::FixedText || type == db::FieldType::Memo ||
           type == db::FieldType::Guid;
}

// "yyyy-MM-dd" of a real day, which the layer reads and stores unchanged.
bool isPlainDate(const unsigned char* text, int size)
{
    // The length comes first because the positions read afterwards exist only in a text of ten
    // bytes.
    if (size != 10 || text[4] != '-' || text[7] != '-')
        return false;
    int parts[3] = {0, 0, 0};
    const int from[3] = {0, 5, 8};
    const int count[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p) {
        for (int i = from[p]; i < from[p] + count[p]; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            // Builds the number digit by digit: "2024" runs through 2, 20, 202 and 2024.
            parts[p] = parts[p] * 10 + (text[i] - '0');
        }
    }
    // "2024-02-30" has the right shape but is no real day and gives false. Years below 1000 give
    // false too; storedFunction() then sends the value through the layer's conversion.
    return parts[0] >= 1000 && QDate::isValid(parts[0], parts[1], parts[2]);
}

QVariant storageOf(sqlite3_value* v)
{
    // Goes by the type the value itself has, which in SQLite may differ from the declared type of
    // its column. Texts and blobs are copied, since SQLite's pointers are not valid beyond the
    // function call.
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_value_int64(v)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_value_double(v));
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                 sqlite3_value_bytes(v));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_value_blob(v)), sqlite3_value_bytes(v));
    default:
        return {};
    }
}

// The result as bindStorage would bind it.
void resultOf(sqlite3_context* context, const QVariant& s)
{
    if (s.isNull()) {
        sqlite3_result_null(context);
        return;
    }
    switch (s.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        sqlite3_result_int64(context, s.toLongLong());
        return;
    case QMetaType::Double:
        sqlite3_result_double(context, s.toDouble());
        return;
    case QMetaType::QByteArray: {
        const QByteArray b = s.toByteArray();
        // SQLITE_TRANSIENT makes SQLite take its own copy; b is destroyed at the end of this
        // block, before the result is used.
        sqlite3_result_blob64(context, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
        return;
    }
    // Whatever is not a whole number, a double or a blob is returned as text.
    default: {
        const QByteArray u = s.toString().toUtf8();
        sqlite3_result_text64(context, u.constData(), sqlite3_uint64(u.size()), SQLITE_TRANSIENT,
                              SQLITE_UTF8);
    }
    }
}

// pondra_stored(value, field type): the value a row copied through the layer
// stores, i.e. read as the field type gives it, then bound. The usual values
// pass unchanged; odd ones (a text in a number field, a date with a time) go
// the layer's own way.
void storedFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    sqlite3_value* v = argv[0];
    const int type = sqlite3_value_int(argv[1]);
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        sqlite3_result_null(context);
        return;
    case SQLITE_INTEGER:
        // The comparison with the qint32 cast finds values that do not fit into 32 bits:
        // 3000000000 becomes -1294967296, differs, and takes the conversion at the end. BigInt
        // fields take any whole number as it is.
        if (type == db::FieldType::BigInt ||
            (isIntegerField(type) && sqlite3_value_int64(v) == qint32(sqlite3_value_int64(v)))) {
            sqlite3_result_value(context, v);
            return;
        }
        break;
    case SQLITE_TEXT:
        if (isTextField(type) ||
            (type == db::FieldType::Date && isPlainDate(sqlite3_value_text(v), sqlite3_value_bytes(v)))) {
            sqlite3_result_value(context, v);
            return;
        }
        break;
    // Floating point values and blobs have no short way and are converted below.
    default:
        break;
    }
    resultOf(context, db::paramToStorage(db::fromStorage(storageOf(v), type)));
}

// pondra_cut(value, length, first line only): textCut, or firstLine and cut.
void cutFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    sqlite3_value* v = argv[0];
    const int length = sqlite3_value_int(argv[1]);
    const bool firstLineOnly = sqlite3_value_int(argv[2]) != 0;
    if (sqlite3_value_type(v) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    if (sqlite3_value_type(v) == SQLITE_TEXT) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
        // A UTF-8 text has at least as many bytes as QString characters, so comparing bytes can
        // miss a short text but does not let a long one through. Fifty characters with one umlaut
        // make 51 bytes: at length 50 they take the longer way below and stay whole.
        const int bytes = sqlite3_value_bytes(v);
        // No more bytes than characters allowed, no line end: nothing to cut.
        if (bytes <= length && (!firstLineOnly || std::none_of(text, text + bytes, [](char c) {
                return c == '\r' || c == '\n';
            }))) {
            sqlite3_result_value(context, v);
            return;
        }
    }
    // Values that are not text come here too and are turned into text, as textCut() does. The
    // first line is taken before the cut, so the length applies to that line alone.
    const QString text = storageOf(v).toString();
    resultOf(context, (firstLineOnly ? firstLine(text) : text).left(length));
}

// The source database file for ATTACH, read-only.
QByteArray readOnlyUri(const QString& path)
{
    QString absolute = QFileInfo(path).absoluteFilePath();
    if (!absolute.startsWith(u'/'))
        absolute.prepend(u'/'); // "C:/..." becomes "file:///C:/..."
    return "file://" + QUrl::toPercentEncoding(absolute, "/:") + "?mode=ro";
}

// Runs one statement on handle with the values bound; SQLITE_DONE when it ran through.
int runStatement(sqlite3* handle, const QByteArray& sql, const QVariantList& values = {})
{
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(handle, sql.constData(), int(sql.size()), &statement, nullptr);
    if (rc == SQLITE_OK)
        rc = db::bindStorage(statement, values);
    // Rows a statement returns are stepped over and dropped. When compiling or binding fails, that
    // code is returned instead, so a comparison with SQLITE_DONE covers all three stages.
    if (rc == SQLITE_OK)
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        }
    sqlite3_finalize(statement);
    return rc;
}

constexpr const char* SourceSchema = "pondra_source";

// Counts the rows going into the temporary table for the progress bar.
struct InsertWatch
{
    Run* run;
    QByteArray table;
    static void onChange(void* self, int action, const char* database, const char* table, sqlite3_int64)
    {
        auto* watch = static_cast<InsertWatch*>(self);
        // The hook is called for changes in other tables of the connection as well, so both the
        // schema and the table have to match. SQLite names are not case-sensitive, hence qstricmp.
        if (action == SQLITE_INSERT && qstricmp(database, "main") == 0 &&
            qstricmp(table, watch->table.constData()) == 0)
            watch->run->report(++watch->run->rows);
    }
};

// When the source and the temporary database are both SQLite files, the rows
// of "select * from sourceTable <tail>" go into the temporary table with one
// INSERT ... SELECT inside SQLite (the source attached read-only): no row
// passes through the layer, none is held in memory, the values stored are
// those the layer would store. *copied stays false where this does not apply
// (a PostgreSQL source, an open transaction on the source): the caller then
// copies through the layer.
db::Error copyInside(Run& run, const QString& sourceTable, const QList<InsideColumn>& columns,
                     const QString& tail, const QVariantList& params, const QString& table, bool* copied)
{
    *copied = false;
    db::Database& source = *run.sources.documents;
    // No transaction may be open here either, since this function begins its own further down.
    db::Database& temporary = *run.sources.temporary;
    sqlite3* sourceHandle = source.sqliteHandle();
    sqlite3* handle = temporary.sqliteHandle();
    // Rows the source connection has not committed would not be seen; without
    // URI file names the source could not be attached read-only.
    if (!sourceHandle || !handle || !sqlite3_get_autocommit(sourceHandle) ||
        !sqlite3_get_autocommit(handle) || !QFileInfo::exists(source.path()) ||
        !sqlite3_compileoption_used("USE_URI"))
        return {};
    db::TableDef sourceDef;
    db::TableDef targetDef;
    // A lookup that fails is not reported: *copied is still false, and the caller goes on to the
    // copy through the layer, which meets the problem itself.
    if (source.tableDef(sourceTable, &sourceDef) || temporary.tableDef(table, &targetDef) ||
        targetDef.fields.size() < columns.size())
        return {};
    // The whole select is translated, not the tail alone, so that the translator sees a complete
    // statement. Its known beginning is cut off again afterwards, and the rest is put behind the
    // attached table in the INSERT.
    const QString jetSelect = QStringLiteral("select * from ") + sourceTable + u' ' + tail;
    const QString head = QStringLiteral("SELECT * FROM ") + db::quoteIdentifier(sourceTable) + u' ';
    const QString select = db::translateJetSql(jetSelect);
    // If the translation begins in another way, cutting by the length of head would hit the wrong
    // place, so the attempt ends here.
    if (!select.startsWith(head))
        return {};
    QStringList targets;
    QStringList values;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const InsideColumn& c = columns.at(i);
        // Assigned by position: entry i of columns fills field i of the target table, whatever
        // that field is called.
        targets.append(db::quoteIdentifier(targetDef.fields.at(i).name));
        // An entry without a source column stores a fixed empty text.
        if (!c.source) {
            values.append(QStringLiteral("''"));
            continue;
        }
        const int field = sourceDef.fieldIndex(QLatin1String(c.source));
        if (field < 0)
            return {};
        // The type number is that of the source field, because the layer would read the value by
        // that type. It is written into the SQL as the second argument.
        QString value = QStringLiteral("pondra_stored(%1, %2)")
                            .arg(db::quoteIdentifier(QLatin1String(c.source)))
                            .arg(sourceDef.fields.at(field).type);
        // The cut is put around the stored value, so it works on the text the layer would have
        // read. The client column becomes pondra_cut(pondra_stored(auftraggeber, type), 255, 1).
        if (c.length > 0)
            value =
                QStringLiteral("pondra_cut(%1, %2, %3)").arg(value).arg(c.length).arg(c.firstLine ? 1 : 0);
        values.append(value);
    }
    // All four names go into one arg() call, so a percent sign within a name is not taken for a
    // placeholder. The translated tail is added after that for the same reason.
    const QByteArray sql = (QStringLiteral("INSERT INTO main.%1 (%2) SELECT %3 FROM %4.%5 ")
                                .arg(db::quoteIdentifier(table), targets.join(QStringLiteral(", ")),
                                     values.join(QStringLiteral(", ")), QLatin1String(SourceSchema),
                                     db::quoteIdentifier(sourceTable)) +
                            select.mid(head.size()))
                               .toUtf8();

    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    // Registered on the connection at each call; the same name and argument count replaces the
    // earlier registration. Both depend on their arguments alone, which SQLITE_DETERMINISTIC
    // promises to SQLite.
    if (sqlite3_create_function_v2(handle, "pondra_stored", 2, flags, nullptr, storedFunction, nullptr,
                                   nullptr, nullptr) != SQLITE_OK ||
        sqlite3_create_function_v2(handle, "pondra_cut", 3, flags, nullptr, cutFunction, nullptr, nullptr,
                                   nullptr) != SQLITE_OK)
        return {};
    // ATTACH accepts a parameter for the file name, so the path needs no quoting.
    const QByteArray attach = QByteArray("ATTACH DATABASE ?1 AS ") + SourceSchema;
    if (runStatement(handle, attach, {QString::fromUtf8(readOnlyUri(source.path()))}) != SQLITE_DONE)
        return {};
    // Has to run after the transaction has ended and the statement is finalized, since SQLite does
    // not detach a database that is in use.
    const auto detach = [handle] {
        (void)runStatement(handle, QByteArray("DETACH DATABASE ") + SourceSchema);
    };
    // The answer is 1 for read-only, 0 for writable and -1 for an unknown schema. A connection
    // that does not evaluate URI names would take the string as a plain file name and ignore
    // mode=ro, so the state is asked for instead of assumed.
    if (sqlite3_db_readonly(handle, SourceSchema) != 1) {
        detach();
        return {};
    }
    *copied = true;
    // With *copied set, a failure from here on is the result of the run, and the caller does not
    // start a second copy. Counting goes through the source connection and is skipped without a
    // progress bar.
    if (run.progress) {
        run.maximum = 3 + rowCount(source, {jetSelect, params});
    }
    run.report(0);
    db::Error e = temporary.beginTransaction();
    if (!e) {
        // The hook keeps a pointer to this local object, so it is removed below before the object
        // goes out of scope.
        InsertWatch watch{&run, table.toUtf8()};
        if (run.progress)
            sqlite3_update_hook(handle, &InsertWatch::onChange, &watch);
        sqlite3_stmt* statement = nullptr;
        int rc = sqlite3_prepare_v2(handle, sql.constData(), int(sql.size()), &statement, nullptr);
        if (rc == SQLITE_OK)
            rc = db::bindParams(statement, params);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(statement);
        // The message has to be read before the statement is finalized. On success the number
        // SQLite gives replaces what the hook counted, so the row count is also right when no hook
        // was set.
        if (rc != SQLITE_DONE)
            e = {db::ErrorCode::General, QString::fromUtf8(sqlite3_errmsg(handle))};
        else
            run.rows = int(sqlite3_changes64(handle));
        // Finalized before the transaction ends, so that no open statement stands in the way of
        // the commit, the rollback or the detach.
        sqlite3_finalize(statement);
        sqlite3_update_hook(handle, nullptr, nullptr);
        if (e)
            temporary.rollback();
        else
            e = temporary.commit();
    }
    detach();
    return e;
}

// Weighing journal: second weighing date, number, plate, movement, client
// number, client's first line, net, material, customer, waste key.
db::Error loadJournal(Run& run, EvaluationResult* result)
{
    const EvaluationSelection& s = run.selection;
    QString tail = QStringLiteral("where w2datum >= ? and w2datum <= ? and storniert=0");
    QVariantList params = dates(s);
    // -1 stands for all and leaves the choice unread. Any other number needs choice 1 or 2:
    // "100002: x" with choice 2 filters by kunnr = 100002, with choice 1 by anr. Zero, a text
    // without a number or another choice ends with NoSelection and nothing copied.
    if (s.number() != -1) {
        if (!s.hasNumber() || s.number() == 0 || (s.choice() != 1 && s.choice() != 2)) {
            result->status = EvaluationResult::NoSelection;
            return {};
        }
        tail += s.choice() == 1 ? QStringLiteral(" and anr = ?") : QStringLiteral(" and kunnr = ?");
        params.append(s.number());
    }
    // In SQLite the unary plus leaves the value alone but keeps an index on the column from being
    // used for the order. The filtered rows are sorted instead of the table being walked in index
    // order.
    tail += QStringLiteral(" order by +w2datum, +nr");
    // Whole texts up to their field sizes: the printed layout cuts each column at its own width.
    const int clientLength = 255;
    const int customerLength = 50;
    const int materialLength = 250;
    bool copied = false;
    // This list and the row map further down describe the same fourteen columns in the same order.
    // A change to one needs the same change to the other, or the result depends on which way the
    // rows were copied.
    const db::Error inside = copyInside(run, QStringLiteral("WIE"),
                                        {{"w2datum"},
                                         {"Nr"},
                                         {"KENNZEICHEN"},
                                         {"wart"},
                                         {"anr"},
                                         {"auftraggeber", clientLength, true},
                                         {"Gewicht"},
                                         {"sorteid"},
                                         {"Sorte", materialLength},
                                         {"KunNr"},
                                         {"Name1", customerLength},
                                         {nullptr},
                                         {"absnr"},
                                         {"absbez"}},
                                        tail, params, QStringLiteral("WIEBUCH"), &copied);
    // Returned with or without an error. Going on after a successful copy would write the rows a
    // second time.
    if (copied)
        return inside;
    // Only the columns the journal copies: a weighing has three times as many.
    const QString sql = QStringLiteral("select w2datum, Nr, KENNZEICHEN, wart, anr, auftraggeber, Gewicht, "
                                       "sorteid, Sorte, KunNr, Name1, absnr, absbez from WIE ") +
                        tail;
    return load(run, *run.sources.documents, {{sql, params}}, QStringLiteral("WIEBUCH"),
                [&](const SourceRow& w) {
                    const QVariant client = w.value(QStringLiteral("auftraggeber"));
                    return QVariantList{
                        w.value(QStringLiteral("w2datum")),
                        w.value(QStringLiteral("Nr")),
                        w.value(QStringLiteral("KENNZEICHEN")),
                        w.value(QStringLiteral("wart")),
                        w.value(QStringLiteral("anr")),
                        client.isNull() ? client : QVariant(firstLine(client.toString()).left(clientLength)),
                        w.value(QStringLiteral("Gewicht")),
                        w.value(QStringLiteral("sorteid")),
                        textCut(w.value(QStringLiteral("Sorte")), materialLength),
                        w.value(QStringLiteral("KunNr")),
                        textCut(w.value(QStringLiteral("Name1")), customerLength),
                        QString(),
                        w.value(QStringLiteral("absnr")),
                        w.value(QStringLiteral("absbez"))};
                });
}

// Weighings by material (WIESOR) or customer (WIEKUN): the net weight goes to
// the incoming column when the first weight is the greater, else outgoing.
db::Error loadWieSor(Run& run, EvaluationResult* result)
{
    const EvaluationSelection& s = run.selection;
    // Unlike the journal there is no choice to check, and 0 is accepted as a number to filter by.
    if (!s.hasNumber()) {
        result->status = EvaluationResult::NoSelection;
        return {};
    }
    const bool byMaterial = s.key() == QLatin1String("WIESOR");
    QString sql = QStringLiteral(
        "select * from WIE where w2datum >= ? and w2datum <= ? and storniert=0 and gewicht <> 0");
    QVariantList params = dates(s);
    // With -1 all rows are taken, and for WIESOR the material leads the order so that its rows
    // stand together. With a single material or customer that column is the same in all rows and
    // is left out of the order.
    if (s.number() == -1) {
        sql += byMaterial ? QStringLiteral(" order by +sorteid, +kunnr, +nr")
                          : QStringLiteral(" order by +kunnr, +nr");
    } else {
        sql += byMaterial ? QStringLiteral(" and sorteid=? order by +kunnr, +nr")
                          : QStringLiteral(" and kunnr=? order by +nr");
        params.append(s.number());
    }
    return load(
        run, *run.sources.documents, {{sql, params}}, QStringLiteral("WIESOR"), [](const SourceRow& w) {
            QVariantList row;
            // The first eleven of sixteen columns, in the field order of the table WIESOR, which
            // WIEKUN fills as well.
            for (const char* name : {"w2datum", "Nr", "KunNr", "Name1", "KENNZEICHEN", "sorteid", "Sorte",
                                     "w1wert", "w1hand", "w2wert", "w2hand"})
                row.append(w.value(QLatin1String(name)));
            const qint64 net = w.number(QStringLiteral("Gewicht"));
            // Weights of 40000 and then 15000 with a net of 25000 give 25000 incoming and 0
            // outgoing. Equal weights count as outgoing, and a null weight is compared as 0.
            const bool incoming = w.number(QStringLiteral("w1wert")) > w.number(QStringLiteral("w2wert"));
            row << (incoming ? net : 0) << (incoming ? 0 : net) << w.value(QStringLiteral("wart"))
                << w.value(QStringLiteral("absnr")) << w.value(QStringLiteral("absbez"));
            return row;
        });
}

// Vehicles (FZG) and weighing cards (WKA) that carry a card id.
db::Error loadCards(Run& run)
{
    db::Database& master = *run.sources.master;
    const QList<Query> queries{{QStringLiteral("select * from FZG where CardID <> '' order by nr"), {}},
                               {QStringLiteral("select * from WKA where CardID <> '' order by nr"), {}}};
    return load(run, master, queries, QStringLiteral("WIEKA"), [](const SourceRow& r) {
        // Both queries share this map, and the source is told apart by its columns: a field SRC_Nr
        // marks a row from FZG. WKA must therefore not have a field of that name.
        const bool vehicle = r.fieldOrdinal(QStringLiteral("SRC_Nr")) >= 0;
        return QVariantList{vehicle ? QStringLiteral("FZG") : QStringLiteral("WKA"),
                            r.value(QStringLiteral("Nr")),
                            r.value(vehicle ? QStringLiteral("SRC_Nr") : QStringLiteral("AdrNr")),
                            r.value(QStringLiteral("Name")),
                            r.value(QStringLiteral("Kennzeichen")),
                            r.value(QStringLiteral("Leergewicht")),
                            vehicle ? QVariant(0) : r.value(QStringLiteral("SortenNr")),
                            vehicle ? QVariant(QString()) : r.value(QStringLiteral("Sorte")),
                            r.value(QStringLiteral("CardID")),
                            r.value(QStringLiteral("Inaktiv"))};
    });
}

QVariantList firstColumns(const SourceRow& r, int count)
{
    QVariantList row;
    // Meant for targets whose leading fields are in the same order as those of the source. A
    // source with fewer columns gives a shorter row, and the insert then names just that many
    // fields.
    for (int i = 0; i < count && i < r.fieldCount(); ++i)
        row.append(r.value(i));
    return row;
}

// Transfers of unattended weighings: choice 0 all, 1 processed, 2 not processed.
db::Error loadTransfers(Run& run, EvaluationResult* result)
{
    const int choice = run.selection.choice();
    // The choice is the leading number of the text: " 2 - ..." gives 2 and adds verarbeitet = 0,
    // while 0 adds no condition.
    if (choice < 0 || choice > 2) {
        result->status = EvaluationResult::NoSelection;
        return {};
    }
    QString sql = QStringLiteral("select * from TRANS where datum >= ? and datum <= ?");
    if (choice == 1)
        sql += QStringLiteral(" and verarbeitet = 1");
    else if (choice == 2)
        sql += QStringLiteral(" and verarbeitet = 0");
    sql += QStringLiteral(" order by +datum, +zeit, +nr");
    return load(run, *run.sources.documents, {{sql, dates(run.selection)}}, QStringLiteral("TRANS"),
                [](const SourceRow& r) { return firstColumns(r, 16); });
}

// Positions of one waste register, incoming (ea 1) or outgoing (ea 2).
db::Error loadRegister(Run& run)
{
    const EvaluationRequest& request = run.selection.request;
    // "REGISE;Caption;12" selects reknr 12 with ea 1. The dates of the selection play no part for
    // registers.
    const int ea = request.key == QLatin1String("REGISE") ? 1 : 2;
    return load(run, *run.sources.documents,
                {{QStringLiteral("select * from REP where reknr=? and ea=? order by absnr ASC, nr ASC"),
                  {request.registerNumber(), ea}}},
                QStringLiteral("REP"), [](const SourceRow& r) { return firstColumns(r, 11); });
}

bool hasColumns(db::Database& database, const QString& table, const QStringList& columns)
{
    db::TableDef def;
    // A missing table, a failed lookup or a missing column all give false, so the evaluation is
    // reported as unavailable instead of failing in the middle of a query.
    if (!database.hasTable(table) || database.tableDef(table, &def))
        return false;
    for (const QString& c : columns) {
        if (def.fieldIndex(c) < 0)
            return false;
    }
    return true;
}

// Name of one row of a master table: KUN gives Name1 + ", " + Ort, ART its Bezeichnung.
QString nameOf(db::Database& master, const QString& table, const QVariant& number)
{
    // The table name goes into the SQL as text and comes from fixed names in the callers, whereas
    // the number is bound. No matching row, or a query that fails, gives an empty name.
    auto rs = master.openRecordset(QStringLiteral("select * from %1 where nr=?").arg(table), {number},
                                   db::RecordsetType::Snapshot);
    if (!rs || rs->eof())
        return {};
    if (table == QLatin1String("KUN"))
        return rs->text(QStringLiteral("Name1")) + QStringLiteral(", ") + rs->text(QStringLiteral("Ort"));
    return rs->text(QStringLiteral("Bezeichnung"));
}

// The group of a customer (KUN.Gruppe, named in GRUPPE) or article (ART.Gruppe, in AGRUPPE).
std::pair<QString, QString> groupOf(db::Database& master, const QString& table, const QVariant& number)
{
    auto rs = master.openRecordset(QStringLiteral("select * from %1 where nr=?").arg(table), {number},
                                   db::RecordsetType::Snapshot);
    // Without a field Gruppe or a matching row both parts stay empty. If just the group's own row
    // is missing, the group is kept and its name is empty.
    if (!rs || rs->eof() || rs->fieldOrdinal(QStringLiteral("Gruppe")) < 0)
        return {};
    const QString group = rs->text(QStringLiteral("Gruppe"));
    const QString groups =
        table == QLatin1String("KUN") ? QStringLiteral("GRUPPE") : QStringLiteral("AGRUPPE");
    auto g = master.openRecordset(QStringLiteral("select * from %1 where nr=?").arg(groups), {group},
                                  db::RecordsetType::Snapshot);
    return {group, g && !g->eof() ? g->text(QStringLiteral("Text")) : QString()};
}

QVariantList yearDates(int year)
{
    return {QDate(year, 1, 1), QDate(year, 12, 31)};
}

// Rankings and the articles/customers of one partner, from the document amounts.
db::Error loadAmounts(Run& run)
{
    const EvaluationSelection& s = run.selection;
    const QString key = s.key();
    db::Database& docs = *run.sources.documents;
    db::Database& master = *run.sources.master;
    const bool grouped = key.endsWith(QLatin1String("GRP"));
    if (key == QLatin1String("REKKUN")) {
        QString sql = QStringLiteral("select * from REK where datum >= ? and datum <= ?");
        QVariantList params = dates(s);
        // -1, 0 and a text without a positive number all mean every customer here; this key does
        // not end with NoSelection.
        if (s.number() > 0) {
            sql += QStringLiteral(" and kunnr=?");
            params.append(s.number());
        }
        sql += QStringLiteral(" order by +nr");
        return load(run, docs, {{sql, params}}, QStringLiteral("REBUCH"), [](const SourceRow& r) {
            // evaluationAvailable() asks REK for datum, kunnr and netto alone, so other columns
            // may be absent. Those become 0, and the customer's name is read from name1 or,
            // failing that, from name.
            const auto col = [&r](const char* name) {
                return r.fieldOrdinal(QLatin1String(name)) >= 0 ? r.value(QLatin1String(name)) : QVariant(0);
            };
            return QVariantList{
                col("nr"),      col("datum"),
                col("kunnr"),   r.fieldOrdinal(QStringLiteral("name1")) >= 0 ? col("name1") : col("name"),
                col("brutto"),  col("netto"),
                col("betrag1"), col("betrag2"),
                col("betrag3"), col("betrag4"),
                col("betrag5")};
        });
    }
    // Returns the columns in the order of KUNHIT. The group takes two more queries per row on the
    // master database, so it is looked up for the GRP keys alone; otherwise both group columns
    // stay empty.
    const auto customerRow = [&master, grouped](const QVariant& customer, const QVariant& value,
                                                const QVariant& quantity, const QVariant& article) {
        const auto group =
            grouped ? groupOf(master, QStringLiteral("KUN"), customer) : std::pair<QString, QString>();
        return QVariantList{customer,         nameOf(master, QStringLiteral("KUN"), customer),
                            group.first,      group.second,
                            value.toDouble(), quantity.toDouble(),
                            article};
    };
    // The counterpart of customerRow for ARTHIT: again value before quantity, with art in the last
    // column.
    const auto articleRow = [&master, grouped](const QVariant& article, const QVariant& value,
                                               const QVariant& quantity, const QVariant& art) {
        const auto group =
            grouped ? groupOf(master, QStringLiteral("ART"), article) : std::pair<QString, QString>();
        return QVariantList{article,
                            nameOf(master, QStringLiteral("ART"), article),
                            group.first,
                            group.second,
                            value.toDouble(),
                            quantity.toDouble(),
                            art};
    };
    db::Error e;
    if (key == QLatin1String("HITKUN") || key == QLatin1String("HITKUNGRP")) {
        e = load(
            run, docs,
            {{QStringLiteral(
                  "select kunnr, sum(netto) as wert from REK where datum >= ? and datum <= ? group by kunnr"),
              yearDates(s.year)}},
            QStringLiteral("KUNHIT"),
            [&](const SourceRow& r) { return customerRow(r.value(0), r.value(1), 0, 0); });
        // The second step sums the rows just written: customers with 100 and 50 in the same group
        // give one row with 150. run.rows still holds the number of customers, not of groups.
        if (!e && grouped)
            e = run.sources.temporary->execute(QStringLiteral(
                "insert into KUNGRP (gruppe, gname, wert) select gruppe, gname, sum(wert) from KUNHIT "
                "group by gruppe, gname"));
    } else if (key == QLatin1String("HITART") || key == QLatin1String("HITARTGRP")) {
        // The plain ranking takes art 1, 2 and 3, the grouped one all but 4. A row whose art is
        // null matches neither.
        const QString filter =
            grouped ? QStringLiteral(" and art<>4") : QStringLiteral(" and (art=1 or art=2 or art=3)");
        // The query gives article, quantity and value in this order, while articleRow() expects
        // the value first, hence positions 2 and 1.
        e = load(
            run, docs,
            {{QStringLiteral(
                  "select artikel, sum(geliefert) as menge, sum(vktotal) as wert from REP where datum >= ? "
                  "and datum <= ?") +
                  filter + QStringLiteral(" group by artikel"),
              yearDates(s.year)}},
            QStringLiteral("ARTHIT"),
            [&](const SourceRow& r) { return articleRow(r.value(0), r.value(2), r.value(1), 0); });
        if (!e && grouped)
            e = run.sources.temporary->execute(QStringLiteral(
                "insert into ARTGRP (gruppe, gname, wert, menge) select gruppe, gname, sum(wert), "
                "sum(menge) from ARTHIT group by gruppe, gname"));
    } else if (key == QLatin1String("KUNART")) {
        QVariantList params = dates(s);
        // Appended third because the placeholder for the customer follows the two dates.
        params.append(s.number());
        // Grouped by art as well, so an article with two different values of art gives two rows.
        e = load(run, docs,
                 {{QStringLiteral(
                       "select artikel, sum(geliefert) as menge, sum(vktotal) as wert, art from REP where "
                       "datum >= ? and datum <= ? and kunnr=? group by artikel, art"),
                   params}},
                 QStringLiteral("ARTHIT"), [&](const SourceRow& r) {
                     return articleRow(r.value(0), r.value(2), r.value(1), r.value(3));
                 });
    } else if (key == QLatin1String("ARTKUN")) {
        // Here the number is the article. The rows are its customers, which is why they go into
        // KUNHIT, with the article in the last column.
        QVariantList params = dates(s);
        params.append(s.number());
        e = load(run, docs,
                 {{QStringLiteral(
                       "select artikel, kunnr, sum(geliefert) as menge, sum(vktotal) as wert from REP where "
                       "datum >= ? and datum <= ? and artikel=? group by artikel, kunnr"),
                   params}},
                 QStringLiteral("KUNHIT"), [&](const SourceRow& r) {
                     return customerRow(r.value(1), r.value(3), r.value(2), r.value(0));
                 });
    }
    return e;
}

} // namespace

bool evaluationAvailable(const QString& key, db::Database& documents, db::Database& master)
{
    if (!isEvaluationKey(key))
        return false;
    if (key == QLatin1String("WIEKA"))
        return master.hasTable(QStringLiteral("FZG")) && master.hasTable(QStringLiteral("WKA"));
    if (key == QLatin1String("WIESELB"))
        return documents.hasTable(QStringLiteral("TRANS"));
    if (key.startsWith(QLatin1String("REGIS")))
        return hasColumns(documents, QStringLiteral("REP"), {QStringLiteral("RekNr"), QStringLiteral("EA")});
    // Of the keys still left, the ones outside the amount list are the journals, WIESOR and
    // WIEKUN, and all of them read WIE.
    if (!isAmountEvaluation(key))
        return documents.hasTable(QStringLiteral("WIE"));
    // The grouped customer ranking additionally needs the field Gruppe in KUN and the table
    // GRUPPE, which groupOf() reads.
    if (key == QLatin1String("REKKUN") || key.startsWith(QLatin1String("HITKUN")))
        return hasColumns(documents, QStringLiteral("REK"),
                          {QStringLiteral("datum"), QStringLiteral("kunnr"), QStringLiteral("netto")}) &&
               (key != QLatin1String("HITKUNGRP") ||
                (hasColumns(master, QStringLiteral("KUN"), {QStringLiteral("Gruppe")}) &&
                 master.hasTable(QStringLiteral("GRUPPE"))));
    // Reached by HITART, HITARTGRP, KUNART and ARTKUN, which sum up REP; the grouped one needs the
    // article groups as well.
    return hasColumns(documents, QStringLiteral("REP"),
                      {QStringLiteral("datum"), QStringLiteral("artikel"), QStringLiteral("kunnr"),
                       QStringLiteral("art"), QStringLiteral("geliefert"), QStringLiteral("vktotal")}) &&
           (key != QLatin1String("HITARTGRP") ||
            (hasColumns(master, QStringLiteral("ART"), {QStringLiteral("Gruppe")}) &&
             master.hasTable(QStringLiteral("AGRUPPE"))));
}

EvaluationResult GetData(const EvaluationSources& sources, const EvaluationSelection& selection,
                         EvaluationPurpose purpose, const EvaluationProgress& progress)
{
    EvaluationResult result;
    const QString key = selection.key();
    if (!sources.documents || !sources.master || !sources.temporary) {
        result.error = {db::ErrorCode::ObjectNotAvailable, QStringLiteral("No database")};
        return result;
    }
    if (!evaluationAvailable(key, *sources.documents, *sources.master)) {
        result.status = EvaluationResult::Unavailable;
        return result;
    }
    Run run{sources, selection, purpose, progress};
    // Set before the loaders run, because a loader may change it to NoSelection. An error it
    // returns overrides both further down.
    result.status = EvaluationResult::Done;
    db::Error e;
    if (key == QLatin1String("WIEBUCH") || key == QLatin1String("WIEBUCHT"))
        e = loadJournal(run, &result);
    else if (key == QLatin1String("WIESOR") || key == QLatin1String("WIEKUN"))
        e = loadWieSor(run, &result);
    else if (key == QLatin1String("WIEKA"))
        e = loadCards(run);
    else if (key == QLatin1String("WIESELB"))
        e = loadTransfers(run, &result);
    else if (selection.request.isRegister())
        e = loadRegister(run);
    else
        e = loadAmounts(run);
    // Reported once loading is over and before the outcome is examined, so a failed run gets this
    // last call too.
    if (progress)
        progress(0, 0);
    result.rows = run.rows;
    if (e) {
        result.status = EvaluationResult::Failed;
        result.error = e;
        return result;
    }
    if (result.status != EvaluationResult::Done)
        return result;
    // For KUNART the number of the selection is a customer and for ARTKUN an article; the other
    // titles use no name.
    QString name;
    if (key == QLatin1String("KUNART"))
        name = nameOf(*sources.master, QStringLiteral("KUN"), selection.number());
    else if (key == QLatin1String("ARTKUN"))
        name = nameOf(*sources.master, QStringLiteral("ART"), selection.number());
    // Has the form "key;title;". WIEKA has no title and gives "WIEKA;;".
    result.printRequest = key + QLatin1Char(';') + evaluationTitle(selection, name) + QLatin1Char(';');
    return result;
}

EvaluationResult runEvaluation(DatabaseFiles& files, const QString& programFolder,
                               const EvaluationSelection& selection, EvaluationPurpose purpose,
                               const EvaluationProgress& progress)
{
    EvaluationResult result;
    // Tested before the temporary database is touched, so an unknown key leaves the earlier
    // contents in place.
    if (!isEvaluationKey(selection.key())) {
        result.status = EvaluationResult::Unavailable;
        return result;
    }
    // Has to come before the temporary connection is fetched below, so that the connection belongs
    // to the new file.
    result.error = Installation::freshTemporaryDatabase(
        files, QDir(programFolder).filePath(dbFileName(DbRole::Temporary)));
    EvaluationSources sources;
    // Each step runs only if the ones before it succeeded, which keeps the first error from being
    // overwritten.
    if (!result.error)
        sources.documents = files.connection(DbRole::Documents, &result.error);
    if (!result.error)
        sources.master = files.connection(DbRole::MasterData, &result.error);
    if (!result.error)
        sources.temporary = files.connection(DbRole::Temporary, &result.error);
    if (result.error)
        return result;
    return GetData(sources, selection, purpose, progress);
}

} // namespace pondra
