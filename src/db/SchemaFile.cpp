/*
 * Turns a text description of tables and queries into definitions and creates those a database
 * lacks. Loading goes line by line and keeps one piece of state, the table read last, to which the
 * following field and index lines belong. Applying is a separate step through the Database
 * interface, tables before queries. Both steps stop at the first error.
 */
#include "SchemaFile.h"

#include <QFile>
#include <QStringConverter>
#include <QTextStream>

namespace pondra::db {

namespace {

// Flags come back trimmed and in lower case, so the callers can compare them with plain lower-case
// words. A lone "-" stands for no flags, which lets a line fill the column and still go on to
// later ones.
QStringList flagsOf(const QString& column)
{
    QStringList out;
    for (const QString& f : column.split(u',', Qt::SkipEmptyParts)) {
        const QString t = f.trimmed().toLower();
        if (!t.isEmpty() && t != QLatin1String("-"))
            out << t;
    }
    return out;
}

Error lineError(const QString& path, int line, const QString& what)
{
    return {ErrorCode::General, QStringLiteral("%1, line %2: %3").arg(path).arg(line).arg(what)};
}

// Accepts decimal or, after "0x", hexadecimal: "0x80000000" gives 2147483648, which needs the
// 64-bit type. The result is false when the text is not a number as a whole.
bool parseNumber(const QString& text, qint64* out)
{
    bool ok = false;
    const QString t = text.trimmed();
    *out = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toLongLong(&ok, 16) : t.toLongLong(&ok);
    return ok;
}

} // namespace

// The lists are appended to, not cleared, so several files can be loaded into the same ones. After
// an error they still hold what was read before the bad line.
Error loadSchemaFile(const QString& path, QList<TableDef>* tables, QList<QueryDef>* queries)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {ErrorCode::FileNotFound, QStringLiteral("Could not find file '%1'.").arg(path)};
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    int lineNo = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++lineNo;
        // Skipped lines have been counted already, so the number in an error message matches the
        // line in an editor.
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(u'#'))
            continue;
        // Split untrimmed, because empty columns count. Padding to eight columns lets a line leave
        // out trailing ones, and c[7] can be read without a bounds check.
        QStringList c = line.split(u'\t');
        while (c.size() < 8)
            c << QString();
        const QString kind = c[0].trimmed().toLower();
        if (kind == QLatin1String("table")) {
            TableDef t;
            t.name = c[1].trimmed();
            if (t.name.isEmpty())
                return lineError(path, lineNo, QStringLiteral("table without a name"));
            if (!c[2].trimmed().isEmpty() && !parseNumber(c[2], &t.attributes))
                return lineError(path, lineNo, QStringLiteral("bad attributes '%1'").arg(c[2]));
            tables->append(t);
        } else if (kind == QLatin1String("field") || kind == QLatin1String("index")) {
            if (tables->isEmpty())
                return lineError(path, lineNo, QStringLiteral("%1 before any table").arg(kind));
            // The reference points into the list, so nothing may be appended to tables while it is
            // in use.
            TableDef& t = tables->last();
            if (kind == QLatin1String("field")) {
                FieldDef f;
                f.name = c[1].trimmed();
                bool ok = false;
                f.type = c[2].trimmed().toInt(&ok);
                if (f.name.isEmpty() || !ok)
                    return lineError(path, lineNo, QStringLiteral("field needs a name and a type number"));
                // An empty or unreadable size becomes 0, which stands for the default length.
                f.size = c[3].trimmed().toInt();
                const QStringList flags = flagsOf(c[4]);
                f.required = flags.contains(QLatin1String("required"));
                f.allowZeroLength = flags.contains(QLatin1String("zerolen"));
                // Default, rule and rule text are taken as written, without trimming.
                f.defaultValue = c[5];
                f.validationRule = c[6];
                f.validationText = c[7];
                f.autoIncrement = f.type == FieldType::AutoLong;
                f.fixedLength = f.type == FieldType::FixedText;
                // The number of fields read so far is the 0-based place of this one, so the order
                // of the lines decides the column order.
                f.ordinalPosition = int(t.fields.size());
                t.fields.append(f);
            } else {
                IndexDef ix;
                ix.name = c[1].trimmed();
                for (const QString& f : c[2].split(u',', Qt::SkipEmptyParts))
                    ix.fields << f.trimmed();
                if (ix.name.isEmpty() || ix.fields.isEmpty())
                    return lineError(path, lineNo, QStringLiteral("index needs a name and fields"));
                const QStringList flags = flagsOf(c[3]);
                ix.primary = flags.contains(QLatin1String("primary"));
                ix.unique = flags.contains(QLatin1String("unique"));
                ix.required = flags.contains(QLatin1String("required"));
                ix.ignoreNulls = flags.contains(QLatin1String("ignorenulls"));
                t.indexes.append(ix);
            }
        } else if (kind == QLatin1String("query")) {
            // The SQL may itself contain tabs: everything after the name.
            const QStringList parts = line.split(u'\t');
            // value(1) gives an empty string when the column is missing, which the next check
            // reports. Joining the rest with tabs restores the SQL as it stood in the line.
            QueryDef q{parts.value(1).trimmed(), parts.mid(2).join(u'\t').trimmed()};
            if (q.name.isEmpty() || q.sql.isEmpty())
                return lineError(path, lineNo, QStringLiteral("query needs a name and SQL"));
            queries->append(q);
        } else {
            return lineError(path, lineNo, QStringLiteral("unknown line kind '%1'").arg(c[0]));
        }
    }
    return {};
}

// Existing tables and queries are skipped by name and not compared, so a changed definition does
// not alter them. No transaction is opened here: a caller that wants all or nothing has to begin
// one.
Error applySchema(Database& db, const QList<TableDef>& tables, const QList<QueryDef>& queries)
{
    for (const TableDef& t : tables) {
        if (db.hasTable(t.name))
            continue;
        // The error number is passed on unchanged and the table's name is put in front of the
        // text, to show which definition failed.
        if (Error e = db.createTable(t))
            return {e.number, QStringLiteral("%1: %2").arg(t.name, e.description)};
    }
    const QStringList existing = db.queryDefNames();
    for (const QueryDef& q : queries) {
        if (existing.contains(q.name, Qt::CaseInsensitive))
            continue;
        if (Error e = db.createQueryDef(q.name, q.sql))
            return {e.number, QStringLiteral("%1: %2").arg(q.name, e.description)};
    }
    return {};
}

} // namespace pondra::db
