#include "PgTrigramIndex.h"

#include "PgConnection.h"

#include <QStringList>

namespace pondra::db {

namespace {

// The columns the quick search looks into with `like '*text*'`, and the
// customers' postcode and town, whose `like 'start*'` narrows a search with
// a second word.
struct Searched
{
    const char* table;
    const char* column;
};
constexpr Searched kSearched[] = {
    {"kun", "name1"}, {"kun", "name2"}, {"kun", "plz"},
    {"kun", "ort"},   {"wie", "name1"}, {"wie", "kennzeichen"},
};

// The index's expression is the one pondra_jet.jet_like compares once the
// planner has inlined it, so the planner matches the two.
QString indexSql(const QString& schema, const QString& opclassSchema, const Searched& s)
{
    return QStringLiteral("CREATE INDEX IF NOT EXISTS \"_pondra_trgm_%1_%2\" ON \"%3\".\"%1\" USING gin "
                          "(lower(\"%2\"::text COLLATE pondra_jet.jet_exact) \"%4\".gin_trgm_ops)")
        .arg(QLatin1String(s.table), QLatin1String(s.column),
             QString(schema).replace(u'"', QLatin1String("\"\"")),
             QString(opclassSchema).replace(u'"', QLatin1String("\"\"")));
}

} // namespace

QString pgTrigramSupportSql()
{
    return QStringLiteral("DO $t$ BEGIN "
                          "IF NOT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'pg_trgm') THEN "
                          "CREATE EXTENSION pg_trgm WITH SCHEMA pondra_jet; END IF; "
                          "EXCEPTION WHEN OTHERS THEN RAISE NOTICE 'pg_trgm: %', SQLERRM; END $t$");
}

void ensurePgTrigramIndexes(PgConnection& conn)
{
    if (conn.transactionDepth() > 0)
        return;
    PgResult opclass;
    if (conn.query(QStringLiteral("SELECT n.nspname FROM pg_opclass c JOIN pg_am a ON a.oid = c.opcmethod "
                                  "JOIN pg_namespace n ON n.oid = c.opcnamespace "
                                  "WHERE c.opcname = 'gin_trgm_ops' AND a.amname = 'gin' LIMIT 1"),
                   {}, &opclass) ||
        opclass.rows() == 0)
        return;
    const QString opclassSchema = opclass.value(0, 0).toString();
    QStringList columns;
    for (const Searched& s : kSearched)
        columns << QLatin1String(s.table) + u'.' + QLatin1String(s.column);
    PgResult missing;
    // the searched columns there are, without their index
    if (conn.query(
            QStringLiteral("SELECT c.table_name::text, c.column_name::text FROM information_schema.columns c "
                           "WHERE c.table_schema = $1 AND c.table_name || '.' || c.column_name = ANY($2) "
                           "AND NOT EXISTS (SELECT 1 FROM pg_indexes i WHERE i.schemaname = $1 "
                           "AND i.indexname = '_pondra_trgm_' || c.table_name || '_' || c.column_name)"),
            {conn.schema(), u'{' + columns.join(u',') + u'}'}, &missing))
        return;
    QStringList indexed;
    for (int row = 0; row < missing.rows(); ++row) {
        for (const Searched& s : kSearched) {
            if (missing.value(row, 0).toString() != QLatin1String(s.table) ||
                missing.value(row, 1).toString() != QLatin1String(s.column))
                continue;
            if (const Error e = conn.exec(indexSql(conn.schema(), opclassSchema, s)))
                qWarning("trigram index of %s.%s: %s", s.table, s.column, qPrintable(e.description));
            else if (!indexed.contains(QLatin1String(s.table)))
                indexed << QLatin1String(s.table);
        }
    }
    // the planner's figures for the new index expressions, which it weighs
    // the trigram indexes by
    for (const QString& table : std::as_const(indexed)) {
        if (const Error e =
                conn.exec(QStringLiteral("ANALYZE \"%1\".\"%2\"")
                              .arg(QString(conn.schema()).replace(u'"', QLatin1String("\"\"")), table)))
            qWarning("trigram index of %s: %s", qPrintable(table), qPrintable(e.description));
    }
}

} // namespace pondra::db
