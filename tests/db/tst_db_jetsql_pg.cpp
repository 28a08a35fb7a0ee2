// Jet SQL on PostgreSQL: the translation's shape, and, when a test server is
// given (PONDRA_TEST_SERVER), the same statements over the same rows give the
// same answers on the server as on SQLite.
#include "Database.h"
#include "JetSql.h"
#include "PgDialect.h"
#include "PgJetTypes.h"
#include "SchemaBuilders.h"
#include "TestDatabase.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <libpq-fe.h>
#include <thread>

using namespace pondra::db;
using namespace pondra::db::testing;

namespace {

// Oids of the number types and bool in pg_type.
bool isNumberOid(Oid oid)
{
    // Bool has oid 16 and is not in this list, so pg() passes it on as the server's text, 't' or
    // 'f'. likeAgreesWithMatcher and supportSqlRunsTwiceAtOnce compare with exactly that text, so
    // adding bool here would break them.
    return oid == 20 || oid == 21 || oid == 23 || oid == 700 || oid == 701 || oid == 1700;
}

// Both backends' values as one text: numbers by value, a date at midnight as
// the date alone (SQLite keeps "2024-03-05", the server a timestamp), a time
// alone without the server's day 0.
QString normalText(QString s)
{
    // Anchored at both ends, so a date and time inside a longer text is not cut down.
    static const QRegularExpression midnight(QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d)[ T]00:00:00$"));
    // 11 is the length of the day and its blank: '1899-12-30 10:15:30' becomes '10:15:30'. The
    // size test keeps a longer text that merely starts this way as it is.
    if (s.size() == 19 && s.startsWith(QLatin1String("1899-12-30 ")))
        return s.mid(11);
    // The ISO form with T is made the form with a blank first, so '2024-03-06T10:15:30' and
    // '2024-03-06 10:15:30' compare equal.
    s.replace(QRegularExpression(QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d)T")), QStringLiteral("\\1 "));
    const auto m = midnight.match(s);
    return m.hasMatch() ? m.captured(1) : s;
}

// 15 significant digits hide the last-bit noise of a double and the difference between integer and
// floating types: 5 and 5.0 both give '5', and 0.30000000000000004 gives '0.3'.
QString normalNumber(double d)
{
    return QString::number(d, 'g', 15);
}

// The server spells infinity out as a word. Turning it into the double value lets it go through
// normalNumber like the other side's infinity, so the two texts agree.
double pgNumber(const QByteArray& text)
{
    if (text == "Infinity" || text == "-Infinity")
        return text.startsWith('-') ? -qInf() : qInf();
    return text.toDouble();
}

QString sqliteValue(const QVariant& v)
{
    // The same marker as in pg(), so that a Null differs from an empty text when rows are
    // compared.
    if (v.isNull())
        return QStringLiteral("<null>");
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        // The integer types go through double as well, because one backend may answer with an
        // integer where the other answers with a floating number.
        return normalNumber(v.toDouble());
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    case QMetaType::QTime:
        // A time alone has the form that normalText leaves of a server timestamp on day 0, hours
        // to seconds.
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::QDateTime:
        return normalText(v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    default:
        return normalText(v.toString());
    }
}

// Jet SQL for the server as the backend makes it: typed by the fixture's
// columns (the backend reads them from the catalogue), then translated.
QString serverSql(const QString& jet)
{
    // The keys are lower case and the lookup lowers the name it is given, so Nr, NR and nr find
    // the same type. A name that is not a fixture column gets 0. A new fixture column has to be
    // entered here as well as in makeFixture.
    static const QHash<QString, int> types = {{"nr", FieldType::Long},   {"name", FieldType::Text},
                                              {"datum", FieldType::Date}, {"plz", FieldType::Text},
                                              {"flag", FieldType::Boolean}};
    // The typing runs first because it works on Jet SQL and its names; the translation then
    // changes names, operators and functions to the server's.
    return translateJetSql(pgTypedJetSql(jet, [](const QString& n) { return types.value(n.toLower()); }),
                           SqlDialect::PostgreSql);
}

// Answer of one statement on the server. A failure is reported in error and state, with rows empty
// and affected 0; after success error is empty, so callers test that before they look at the rows.
struct PgResult
{
    QString error;
    QByteArray state; // SQLSTATE of the error
    QList<QStringList> rows;
    int affected = 0;
};

} // namespace

class TestJetSqlPg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void translation_data();
    void translation();
    void sameRows_data();
    void sameRows();
    void sameChanges_data();
    void sameChanges();
    void overflowIsAnError_data();
    void overflowIsAnError();
    void likeAgreesWithMatcher_data();
    void likeAgreesWithMatcher();
    void valAgrees_data();
    void valAgrees();
    void supportSqlRunsTwiceAtOnce();

private:
    PgResult pg(const QString& sql, const QStringList& params = {});
    bool makeFixture(const QString& table);
    QList<QStringList> sqliteRows(const QString& jet, const QVariantList& params, QString* error);

    // Declared before m_db, so it is destroyed after it: the folder goes when the database in it
    // is already closed.
    QTemporaryDir m_dir;
    std::unique_ptr<Database> m_db;
    // Stays null when no test server is given; the tests that need the server skip on that.
    PGconn* m_pg = nullptr;
    QString m_schema;
    // Number of the last table made by sameChanges, which gives T1, T2 and so on.
    int m_tables = 0;
};

// Runs one statement on the server with its parameters sent as text, $1 being the first of params.
// The values come back in the normal form that sqliteValue gives too, so the rows of both backends
// can be compared as strings.
PgResult TestJetSqlPg::pg(const QString& sql, const QStringList& params)
{
    PgResult out;
    QList<QByteArray> values;
    // ptrs points into the bytes that values owns. values is filled completely before the pointers
    // are taken, and both live until PQexecParams has returned.
    QList<const char*> ptrs;
    for (const QString& p : params)
        values << p.toUtf8();
    for (const QByteArray& v : values)
        ptrs << v.constData();
    // No parameter types are given, so the server infers each from its place in the statement; a
    // translation that leaves a type unclear therefore shows up as an error. The last 0 asks for
    // results as text, which the conversions below rely on. This call accepts a single statement,
    // not several joined by semicolons.
    PGresult* r = PQexecParams(m_pg, sql.toUtf8().constData(), int(ptrs.size()), nullptr, ptrs.constData(), nullptr,
                               nullptr, 0);
    // libpq reports a null result as a fatal error, so a lost connection takes the failure path
    // too.
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
        out.error = QString::fromUtf8(PQresultErrorMessage(r)).trimmed() + QStringLiteral(" in: ") + sql;
        // The field belongs to the result, so it is copied before PQclear frees it. It is empty
        // when the failure did not come from the server.
        out.state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        PQclear(r);
        return out;
    }
    // The count is an empty text for statements such as CREATE TABLE, which makes 0 here.
    out.affected = QByteArray(PQcmdTuples(r)).toInt();
    for (int row = 0; row < PQntuples(r); ++row) {
        QStringList values;
        for (int col = 0; col < PQnfields(r); ++col) {
            // Asked separately because PQgetvalue returns an empty text for a Null.
            if (PQgetisnull(r, row, col))
                values << QStringLiteral("<null>");
            else if (isNumberOid(PQftype(r, col)))
                values << normalNumber(pgNumber(PQgetvalue(r, row, col)));
            else
                values << normalText(QString::fromUtf8(PQgetvalue(r, row, col)));
        }
        out.rows << values;
    }
    PQclear(r);
    return out;
}

// Runs Jet SQL on SQLite and returns the rows in normal form. *error is written just when the
// recordset can't be opened and is otherwise left alone, so the caller passes an empty string and
// can tell a failure from a result without rows.
QList<QStringList> TestJetSqlPg::sqliteRows(const QString& jet, const QVariantList& params, QString* error)
{
    Error e;
    auto rs = m_db->openRecordset(jet, params, RecordsetType::Snapshot, &e);
    if (!rs) {
        *error = e.description;
        return {};
    }
    QList<QStringList> out;
    for (; !rs->eof(); rs->moveNext()) {
        QStringList values;
        for (int i = 0; i < rs->fieldCount(); ++i)
            values << sqliteValue(rs->value(i));
        out << values;
    }
    return out;
}

// The fixture, on both backends: case, umlauts, ß, Null, digits (also an
// Arabic-Indic one), dates with and without a time, pattern characters.
bool TestJetSqlPg::makeFixture(const QString& table)
{
    // The SQLite table is described in Jet types and created by the backend itself; the server
    // table is written out by hand below. The columns of both must keep the same order and
    // meaning.
    TableDef t;
    t.name = table;
    t.fields = {field("Nr", FieldType::Long), field("Name", FieldType::Text, 50), field("Datum", FieldType::Date),
                field("Plz", FieldType::Text, 10), field("Flag", FieldType::Boolean)};
    if (!m_db->createTable(t).ok())
        return false;
    // The column types of the server backend.
    const PgResult made = pg(QStringLiteral("CREATE TABLE %1 (%2 integer, %3 text COLLATE pondra_jet.jet_text, "
                                            "%4 timestamp(0), %5 text COLLATE pondra_jet.jet_text, %6 smallint)")
                                 .arg(pgIdent(table), pgIdent("Nr"), pgIdent("Name"), pgIdent("Datum"),
                                      pgIdent("Plz"), pgIdent("Flag")));
    // The likeliest cause is a missing pondra_jet schema: the text columns use its collation, so
    // the support SQL has to run before this method.
    if (!made.error.isEmpty()) {
        qWarning() << made.error;
        return false;
    }
    // The tests lean on pairs in these rows: 1 and 10 differ by an umlaut, 6 and 7 by ß against
    // SS, 1 and 8 share a day but not a time, 13 has a time alone. Rows 4 and 11 have blanks and
    // trailing characters for Val and Trim. sameRows needs a non-empty answer to its queries, so a
    // changed row can fail a test that has no visible link to it.
    const QStringList rows = {
        "1, 'Müller', #3/5/2024#, '53111', True",
        "2, 'MEIER', #3/6/2024 10:15:30#, '12a', False",
        "3, 'Schmidt', #12/31/2023#, Null, False",
        "4, 'O''Brien', Null, ' 42.5x', True",
        "5, 'meier-bau', #1/15/2024#, '9', False",
        "6, 'Straße', #2/29/2024#, 'ß-7', False",
        "7, 'STRASSE', #1/1/2024#, '[a]', True",
        "8, 'Zoë', #3/5/2024 8:00:00 AM#, '3*4', False",
        "9, 'Äpfel', #7/4/2024#, '٣', False",
        "10, 'muller', Null, 'x?y', True",
        "11, 'Schäfer', #7/4/2024 23:59:59#, '  7 1', False",
        "12, 'schaefer', #7/5/2024#, '-2.5e2', False",
        "13, 'Zeit', #10:15:30#, '0', False",
    };
    for (const QString& values : rows) {
        // Both values are filled in by a single arg call, so a percent sign followed by a digit in
        // a row's text would not be taken for a placeholder.
        const QString jet = QStringLiteral("insert into [%1] (Nr, Name, Datum, Plz, Flag) values (%2)").arg(table, values);
        const Error e = m_db->execute(jet);
        // The plain translation is enough here: the dates are written as Jet date literals, so no
        // column type is needed to recognise them.
        const PgResult r = pg(translateJetSql(jet, SqlDialect::PostgreSql));
        if (!e.ok() || !r.error.isEmpty()) {
            qWarning() << e.description << r.error;
            return false;
        }
    }
    return true;
}

// Prepares the SQLite database in any case and the server when one is given. The order on the
// server matters: support SQL, then the schema, then the search path, then the fixture, which
// needs all three.
void TestJetSqlPg::initTestCase()
{
    QVERIFY(m_dir.isValid());
    Error e;
    m_db = Database::create(m_dir.filePath(QStringLiteral("jet.db")), QString(), &e);
    QVERIFY2(m_db, qPrintable(e.description));
    // Leaves m_pg null: translation still runs, the tests that compare with the server skip.
    if (!pondra::test::testOnServer())
        return;
    m_pg = PQconnectdb(pondra::test::testServerUri().toUtf8().constData());
    // m_pg is set even when the connection fails, so cleanupTestCase still releases it.
    QVERIFY2(PQstatus(m_pg) == CONNECTION_OK, PQerrorMessage(m_pg));
    // pg() sends and reads UTF-8; with another client encoding the umlauts of the fixture would
    // arrive changed.
    PQsetClientEncoding(m_pg, "UTF8");
    // Without this, libpq prints the server's notices to stderr in the middle of the test output.
    PQsetNoticeProcessor(m_pg, [](void*, const char*) {}, nullptr);
    for (const QString& sql : postgresSupportSql()) {
        const PgResult r = pg(sql);
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    }
    // Kept in a member so that cleanupTestCase can drop the schema with whatever tables the tests
    // have left in it.
    m_schema = pondra::test::uniqueTestSchema(QStringLiteral("jetsql"));
    QVERIFY(pg(QStringLiteral("CREATE SCHEMA %1").arg(m_schema)).error.isEmpty());
    // The run's own schema comes first, so unqualified names such as K are created and found
    // there. The setting holds for this connection only.
    QVERIFY(pg(QStringLiteral("SET search_path TO %1, pondra_jet").arg(m_schema)).error.isEmpty());
    // The translation must not depend on how the server reads a backslash.
    QVERIFY(pg(QStringLiteral("SET standard_conforming_strings TO off")).error.isEmpty());
    // K is shared by the reading tests and must not be changed by them; sameChanges makes tables
    // of its own.
    QVERIFY(makeFixture(QStringLiteral("K")));
}

void TestJetSqlPg::cleanupTestCase()
{
    // CASCADE takes K and the T tables along, so the tests don't drop them one by one. The
    // pondra_jet schema stays on the server.
    if (m_pg) {
        if (!m_schema.isEmpty())
            pg(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(m_schema));
        PQfinish(m_pg);
    }
    m_db.reset();
}

// The expected text is compared character by character, blanks and letter case included, so a
// harmless change of spacing in the translator also shows here.
void TestJetSqlPg::translation_data()
{
    QTest::addColumn<QString>("jet");
    QTest::addColumn<QString>("sql");
    QTest::newRow("names lower case in quotes")
        << "select [Nr 1], NAME from [Kunden Liste]" << R"(SELECT "nr 1", "name" FROM "kunden liste")";
    // The server by default puts Null last when ascending and first when descending, the reverse
    // of Jet, so the place of Null is written out for each key. A minus sign becomes DESC and not
    // a negated value, which also works for texts.
    QTest::newRow("order by signs, Null first as in Jet")
        << "select Nr from K order by -Nr, +Name, Plz desc, Datum"
        << R"(SELECT "nr" FROM "k" ORDER BY "nr" DESC NULLS LAST, "name" ASC NULLS FIRST, "plz" DESC NULLS LAST, "datum" NULLS FIRST)";
    // Two signed names without a comma are two sort keys, not a sum.
    QTest::newRow("order by +a +b")
        << "select Nr from K order by +Datum +Nr" << R"(SELECT "nr" FROM "k" ORDER BY "datum" ASC NULLS FIRST, "nr" ASC NULLS FIRST)";
    QTest::newRow("parameters numbered")
        << "select Nr from K where Name = ? and Nr > ?" << R"(SELECT "nr" FROM "k" WHERE "name" = $1 AND "nr" > $2)";
    QTest::newRow("question mark in text is no parameter")
        << "select Nr from K where Name = '?' and Nr = ?" << R"(SELECT "nr" FROM "k" WHERE "name" = '?' AND "nr" = $1)";
    // The expected text has two blanks after DELETE: the star is dropped and the blanks around it
    // remain.
    QTest::newRow("date literal") << "delete * from K where Datum < #12/31/2023 1:05:00 PM#"
                                  << R"(DELETE  FROM "k" WHERE "datum" < '2023-12-31 13:05:00')";
    // On the server || and an operator like ~~~ have the same precedence and group from the left.
    // Without the parentheses it would compare the name with 'M*' alone and then append the
    // parameter to the result.
    QTest::newRow("like is the Jet operator, pattern in parentheses")
        << "select Nr from K where Name like 'M*' & ? and Nr = 1"
        << R"(SELECT "nr" FROM "k" WHERE "name" OPERATOR(pondra_jet.~~~) ('M*' || $1) AND "nr" = 1)";
    QTest::newRow("not like") << "select Nr from K where not Name not like '[!a]*'"
                              << R"(SELECT "nr" FROM "k" WHERE NOT "name" OPERATOR(pondra_jet.!~~~) ('[!a]*'))";
    // The pattern's parenthesis has to close before the one that was already there. Here where and
    // or stand before a parenthesis and are expected as written, in lower case.
    QTest::newRow("like before a closing parenthesis")
        << "select Nr from K where (Name like ?) or (Plz like ?)"
        << R"(SELECT "nr" FROM "k" where ("name" OPERATOR(pondra_jet.~~~) ($1)) or ("plz" OPERATOR(pondra_jet.~~~) ($2)))";
    // The $ of Left$ is dropped, and count stays without a schema because it is the server's own
    // aggregate.
    QTest::newRow("functions of schema pondra_jet")
        << "select Val(Plz), IIf(Nr > 2, 'a', 'b'), Left$(Name, 2), count(*) from K"
        << R"(SELECT pondra_jet.jet_val("plz"), pondra_jet.jet_iif("nr" > 2, 'a', 'b'), pondra_jet.jet_left("name", 2), count(*) FROM "k")";
    // TOP stands at the front in Jet but becomes LIMIT at the very end, behind ORDER BY. True is
    // -1, which fits the smallint column.
    QTest::newRow("top, distinctrow, True")
        << "select distinctrow top 3 Nr from K where Flag = True order by Nr"
        << R"(SELECT "nr" FROM "k" WHERE "flag" = -1 ORDER BY "nr" NULLS FIRST LIMIT 3)";
    // A condition in the select list is cast so that it reads 1 or 0 instead of the server's 't'
    // or 'f'. The condition inside IIf is not cast, since it is used there as a condition.
    QTest::newRow("conditions as values are numbers")
        << "select Nr > 2 as big, Name like ?, iif(Nr = 1, 1, 0) from K"
        << R"(SELECT ("nr" > 2)::integer AS "big", ("name" OPERATOR(pondra_jet.~~~) ($1))::integer, pondra_jet.jet_iif("nr" = 1, 1, 0) FROM "k")";
    QTest::newRow("ampersand, ==, Mod") << "select Name & 'x' from K where Nr Mod 2 == 0"
                                        << R"(SELECT "name" || 'x' FROM "k" WHERE "nr" % 2 = 0)";
    QTest::newRow("apostrophe and quote in text") << "select 'it''s', \"say \"\"hi\"\"\" from K"
                                                  << R"(SELECT 'it''s', 'say "hi"' FROM "k")";
    // The C++ literal holds one backslash. The E form with the backslash doubled means the same
    // whatever standard_conforming_strings is set to.
    QTest::newRow("backslash stays a character") << "select 'C:\\x' & Name from K"
                                                 << R"(SELECT E'C:\\x' || "name" FROM "k")";
}

void TestJetSqlPg::translation()
{
    QFETCH(QString, jet);
    QFETCH(QString, sql);
    QCOMPARE(translateJetSql(jet, SqlDialect::PostgreSql), sql);
    // The SQLite translation is not disturbed by the other dialect's cache.
    QVERIFY(translateJetSql(jet) != sql);
}

// Rows are compared in order, so a query that can return several rows needs an ORDER BY that
// leaves no ties, hence the added Nr after Name or Datum. A query that may find nothing uses
// count(*), which still returns one row.
void TestJetSqlPg::sameRows_data()
{
    QTest::addColumn<QString>("jet");
    QTest::addColumn<QStringList>("params");
    const QStringList none;
    QTest::newRow("order by +Name: case, umlauts, ß") << "select Nr, Name from K order by +Name, Nr" << none;
    QTest::newRow("order by -Name") << "select Name from K order by -Name, -Nr" << none;
    // (Letters and digits only: ICU puts punctuation before digits, SQLite in ASCII order.)
    QTest::newRow("order by text with Null") << "select Nr, Plz from K where Nr in (1, 2, 3, 5, 10) order by Plz"
                                             << none;
    QTest::newRow("order by date desc with Null") << "select Nr from K order by Datum desc, Nr" << none;
    QTest::newRow("equals ignores case") << "select Nr from K where Name = 'MÜLLER'" << none;
    QTest::newRow("ß is not ss") << "select Nr from K where Name = 'strasse' order by Nr" << none;
    QTest::newRow("umlaut is not its base letter") << "select Nr from K where Name = 'muller'" << none;
    QTest::newRow("less than a literal") << "select Nr from K where Name < 'n' order by Nr" << none;
    QTest::newRow("in a list of any case") << "select Nr from K where Name in ('ZOË', 'äpfel') order by Nr" << none;
    QTest::newRow("parameter compares ignoring case") << "select Nr from K where Name = ?" << QStringList{"meier"};
    QTest::newRow("text column equals a number") << "select Nr from K where Plz = 9" << none;
    QTest::newRow("like umlaut any case") << "select Nr from K where Name like 'MÜ*' order by Nr" << none;
    QTest::newRow("like star both ends") << "select Nr from K where Name like '*meier*' order by Nr" << none;
    // Selects rows 1, 2, 5, 8, 9 and 13. Rows 4 and 11 start with a blank and row 12 with a minus
    // sign, so they stay out.
    QTest::newRow("like digit, also Arabic-Indic") << "select Nr from K where Plz like '#*' order by Nr" << none;
    QTest::newRow("like group") << "select Nr from K where Name like '[m-n]*' order by Nr" << none;
    QTest::newRow("like upper-case group") << "select Nr from K where Name like '[A-C]*' or Name like '[Ä]*' order by Nr" << none;
    QTest::newRow("like negated group") << "select Nr from K where Name like '[!ms]*' order by Nr" << none;
    QTest::newRow("like question mark") << "select Nr from K where Name like 'Schm?dt'" << none;
    QTest::newRow("like ß") << "select Nr from K where Name like '*ß*' order by Nr" << none;
    // No name has a percent sign after the M, so the count is 0; if % acted as a wildcard, Müller
    // and the others would be counted.
    QTest::newRow("like percent is a character") << "select count(*) from K where Name like 'M%'" << none;
    QTest::newRow("like bracket, star, question mark as characters")
        << "select Nr from K where Plz like '[[]*' or Plz like '*[*]*' or Plz like 'x[?]y' order by Nr" << none;
    // Selects rows 7 and 10. Row 3 has a Null in Plz, and a negated like on Null is not true
    // either.
    QTest::newRow("not like") << "select Nr from K where Plz not like '*#*' order by Nr" << none;
    QTest::newRow("like parameter") << "select Nr from K where Name like ? order by -Nr" << QStringList{"*MEIER*"};
    // The groups ignore case too: Müller is ruled out by [!m], and rows 11 and 12 remain.
    QTest::newRow("like parameter with group") << "select Nr from K where Name like ? order by Nr" << QStringList{"[!m]*[r]"};
    QTest::newRow("like a number column") << "select Nr from K where Nr like '1*' order by Nr" << none;
    QTest::newRow("like a date") << "select Nr from K where Datum like '2024-07*' order by Nr" << none;
    QTest::newRow("like with & in the pattern") << "select Nr from K where Name like 'M' & '*' order by Nr" << none;
    QTest::newRow("date literal") << "select Nr from K where Datum >= #3/5/2024# order by +Datum, Nr" << none;
    QTest::newRow("date and time literal") << "select Nr from K where Datum = #3/6/2024 10:15:30#" << none;
    QTest::newRow("date before") << "select Nr from K where Datum < #1/1/2024#" << none;
    QTest::newRow("time alone") << "select Nr from K where Datum = #10:15:30# or Datum = #10:15:30 AM#" << none;
    QTest::newRow("date as text") << "select Datum from K order by Nr" << none;
    QTest::newRow("Val") << "select Nr, Val(Plz) from K order by Nr" << none;
    QTest::newRow("Val in where") << "select Nr from K where val(Plz) > 10 order by Nr" << none;
    QTest::newRow("ampersand with Null") << "select Name & '#', Plz & Name from K order by Nr" << none;
    QTest::newRow("ampersand with a number") << "select Name & Nr, Nr & Nr, Nr & 0.5 from K order by Nr" << none;
    QTest::newRow("ampersand compared") << "select Nr from K where Name & '#' = 'MEIER#'" << none;
    QTest::newRow("ampersand with a date") << "select Datum & '|', Nz(Datum), Nz(Datum, 'none') from K order by Nr"
                                           << none;
    QTest::newRow("date compared with a text") << "select Nr from K where Datum = '2024-' & '03-05'" << none;
    QTest::newRow("date compared with Date()") << "select count(*) from K where Datum < Date() and Date() > Datum"
                                               << none;
    QTest::newRow("parameter in &") << "select Nr from K where Name = ? & 'er'" << QStringList{"MEI"};
    // The parameter is sent as the text '9' but has to count as a number: 9 + 1 is 10, so rows 11,
    // 12 and 13 remain.
    QTest::newRow("parameter in arithmetic") << "select Nr from K where Nr > ? + 1 order by Nr" << QStringList{"9"};
    QTest::newRow("parameters as function arguments")
        << "select Val(?), Left(?, 2), Year(?) from K where Nr = 1" << QStringList{"12x", "abc", "2024-03-05"};
    QTest::newRow("IIf") << "select iif(Nr > 2, 'big', 'small'), iif(Plz, 1, 2), iif(Flag, 'y', 'n') from K order by Nr"
                         << none;
    QTest::newRow("Nz") << "select Nz(Plz, 'none'), Nz(Plz) from K order by Nr" << none;
    QTest::newRow("Left Right Mid")
        << "select Left(Name, 2) & Right(Name, 2) & Mid(Name, 2, 3) & Mid(Name, 3) from K order by Nr" << none;
    QTest::newRow("counts and positions from texts")
        << "select Left(Name, Plz), Right(Name, Plz), Mid(Name, Plz), Mid(Name, 1, Plz), Mid(Name, Plz, 2), "
           "InStr(Plz, Name, 'e') from K where Nr in (3, 4, 5, 11) order by Nr"
        << none;
    QTest::newRow("Len UCase LCase") << "select Len(Name), UCase(Name), LCase(Name) from K order by Nr" << none;
    QTest::newRow("Trim") << "select '<' & Trim(Plz) & LTrim(Plz) & RTrim(Plz) & '>' from K order by Nr" << none;
    // 2.5 and 3.5 together show the rounding rule: to even gives 2 and 4, away from zero gives 3
    // and 4. The negative numbers separate Int, which goes down, from Fix, which goes towards
    // zero.
    QTest::newRow("CStr CLng CDbl Int Fix")
        << "select CStr(Nr) & 'x', CLng('2.5'), CLng(3.5), CDbl(Plz), Int(-3.7), Fix(-3.7), CStr(1.25) from K where Nr < 3 order by Nr"
        << none;
    QTest::newRow("date parts") << "select Year(Datum), Month(Datum), Day(Datum), Hour(Datum), Minute(Datum), "
                                   "Second(Datum) from K order by Nr"
                                << none;
    // 29 February 2023 does not exist and 'x' is no time, yet sameRows accepts no error, so both
    // backends have to answer these with a value or Null.
    QTest::newRow("date parts of text") << "select Year('2024-02-29'), Day('2023-02-29'), Hour('10:15:30'), "
                                           "Year('10:15:30'), Minute('x') from K where Nr = 1"
                                        << none;
    QTest::newRow("InStr") << "select InStr(Name, 'E'), InStr(3, Name, 'e'), InStr(Name, 'ü') from K order by Nr" << none;
    QTest::newRow("Now and Date agree") << "select count(*) from K where Date() = Left(Now(), 10)" << none;
    QTest::newRow("True False") << "select Nr from K where Flag = True and Nr > 3 or Flag = False and Nr < 3 order by Nr"
                                << none;
    QTest::newRow("DISTINCTROW TOP") << "select distinctrow top 3 Nr from K order by -Nr" << none;
    QTest::newRow("max min of text") << "select max(Name), min(Name) from K" << none;
    // If ß were taken for ss, rows 6 and 7 would fall into one group and a count of 2 would
    // appear.
    QTest::newRow("group by case-insensitive") << "select count(*) from K group by Name order by 1" << none;
    QTest::newRow("subquery with TOP") << "select Nr from K where Nr in (select top 2 Nr from K order by -Nr) order by Nr"
                                       << none;
    QTest::newRow("and before or") << "select Nr from K where Name like 'a*' or Nr = 3 and Name <> 'x'" << none;
    QTest::newRow("between") << "select Nr from K where Nr between 2 and 4 order by -Nr" << none;
    // The last column divides by zero: SQLite's own % gives Null there, while the server's integer
    // % raises an error.
    QTest::newRow("Mod") << "select Nr, Nr mod 5, Val(Plz) mod 4, Val(Plz) mod 0 from K order by Nr" << none;
    QTest::newRow("conditions as values")
        << "select Nr > 2, Name like 'M*' as m, Plz is null, Date() = Left(Now(), 10), Nr in (1, 2), "
           "case when Nr = 1 then 'one' end, exists (select * from K where Nr = 1) from K order by Nr"
        << none;
    // No name contains a backslash, so the condition on Nr supplies the row that the test needs.
    QTest::newRow("backslash in a text") << "select Nr, 'a\\b''c' & Name from K where Name like '*\\*' or Nr = 1" << none;
    // Quoted date and time texts given to a date field.
    QTest::newRow("date field = time text") << "select Nr from K where Datum = '10:15:30' or '10:15:30' = K.Datum" << none;
    QTest::newRow("date field >= date text") << "select Nr from K where Datum >= '2024-03-05' order by Nr" << none;
    QTest::newRow("date field = date and time text") << "select Nr from K where [Datum] = '2024-03-06 10:15:30'" << none;
    // The upper bound means midnight, so row 1 is in but row 8, at 8:00 on the same day, is not.
    QTest::newRow("date field between texts")
        << "select Nr from K where Datum between '2024-01-01' and '2024-03-05' order by Nr" << none;
    QTest::newRow("date field in texts") << "select Nr from K where Datum in ('2024-03-05', '10:15:30') order by Nr"
                                         << none;
    QTest::newRow("date field not in texts")
        << "select Nr from K where Datum not in ('2024-03-05', '7:4') and Nr < 5 order by Nr" << none;
    QTest::newRow("time text on a text field stays a text")
        << "select count(*) from K where Plz = '10:15:30' or Name >= '2024-03-05' and Nr = 0" << none;
    // A number field alone as a condition is true when not zero.
    QTest::newRow("where Flag") << "select Nr from K where Flag order by Nr" << none;
    // The server accepts only a boolean after WHERE or NOT, and Flag is a smallint there, so the
    // statement can't be passed on as it stands.
    QTest::newRow("where not Flag") << "select Nr from K where not Flag order by Nr" << none;
    QTest::newRow("Flag and, or Flag") << "select Nr from K where K.Flag and Nr > 3 or (Nr = 2 or [Flag]) order by Nr"
                                       << none;
    QTest::newRow("not (Flag) before order by") << "select Nr from K where Nr < 9 and not (Flag) order by -Nr" << none;
    // The first Nr is a condition, but the Nr after '1 and' is the upper bound of BETWEEN and must
    // stay a number, although both are followed by and.
    QTest::newRow("Nr alone, between bounds stay numbers")
        << "select Nr from K where Nr and Nr between 1 and Nr and Flag = 0 order by Nr" << none;
}

// SQLite's answer is the expected one, so this proves that the backends agree, not that the answer
// is the one Jet would give.
void TestJetSqlPg::sameRows()
{
    if (!m_pg)
        QSKIP("no test server (PONDRA_TEST_SERVER)");
    QFETCH(QString, jet);
    QFETCH(QStringList, params);
    QVariantList values;
    for (const QString& p : params)
        values << p;
    QString error;
    const QList<QStringList> expected = sqliteRows(jet, values, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Two empty results would be equal without showing anything.
    QVERIFY(!expected.isEmpty());
    const PgResult got = pg(serverSql(jet), params);
    QVERIFY2(got.error.isEmpty(), qPrintable(got.error));
    QCOMPARE(got.rows, expected);
}

// The table is written as a capital T standing alone, which sameChanges replaces. The check query
// sorts by Nr because an UPDATE may change the order in which a table is read.
void TestJetSqlPg::sameChanges_data()
{
    QTest::addColumn<QString>("jet");
    QTest::addColumn<QString>("check");
    QTest::newRow("delete *") << "delete * from [T] where Name like 'm*'" << "select Nr from T order by Nr";
    QTest::newRow("update with &") << "update T set Name = 'X' & Name where Nr < 3" << "select Name from T order by Nr";
    QTest::newRow("update distinctrow, number into text")
        << "UPDATE DISTINCTROW [T] SET  Plz = [Nr] where Datum < #3/1/2024#" << "select Plz from T order by Nr";
    QTest::newRow("update date") << "update T set Datum = #12/1/2010# where Datum is null" << "select Datum from T order by Nr";
    QTest::newRow("delete by text = number") << "delete from T where Plz = 9" << "select Nr from T order by Nr";
    QTest::newRow("update a date field with a time text")
        << "update T set Datum = '10:15:30' where Nr < 3" << "select Nr, Datum from T order by Nr";
    QTest::newRow("insert a date and time text")
        << "insert into T (Nr, Datum, Name) values (20, '2024-03-05 10:15:30', '10:15')"
        << "select Nr, Datum, Name from T order by Nr";
    QTest::newRow("insert a time text") << "insert into T (Datum, Nr) values ('17:05:00', 21)" << "select Nr, Datum from T order by Nr";
    QTest::newRow("delete where not Flag") << "delete from T where not Flag" << "select Nr from T order by Nr";
}

void TestJetSqlPg::sameChanges()
{
    if (!m_pg)
        QSKIP("no test server (PONDRA_TEST_SERVER)");
    QFETCH(QString, jet);
    QFETCH(QString, check);
    // Each data row gets a fresh table, since the statement changes it and the next one has to
    // start from the full fixture.
    const QString table = QStringLiteral("T%1").arg(++m_tables);
    QVERIFY(makeFixture(table));
    // The word boundaries leave the t in other words alone but find T inside brackets: [T] becomes
    // [T1]. s is a copy because replace changes it in place.
    const auto onTable = [&](QString s) { return s.replace(QRegularExpression(QStringLiteral("\\bT\\b")), table); };
    const Error e = m_db->execute(onTable(jet));
    QVERIFY2(e.ok(), qPrintable(e.description));
    const PgResult changed = pg(serverSql(onTable(jet)));
    QVERIFY2(changed.error.isEmpty(), qPrintable(changed.error));
    // A statement that touched no row would leave both tables equal and prove nothing.
    QVERIFY(m_db->rowsAffected() > 0);
    QCOMPARE(changed.affected, m_db->rowsAffected());
    QString error;
    const QList<QStringList> expected = sqliteRows(onTable(check), {}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Reading back a table by plain column names needs no column types, so the translation alone
    // is used here.
    const PgResult got = pg(translateJetSql(onTable(check), SqlDialect::PostgreSql));
    QVERIFY2(got.error.isEmpty(), qPrintable(got.error));
    QCOMPARE(got.rows, expected);
}

// CLng out of a Long's range fails on both, as a numeric overflow.
void TestJetSqlPg::overflowIsAnError_data()
{
    // The first value lies half above the largest Long, 2147483647, and the second one below the
    // smallest, -2147483648.
    QTest::addColumn<QString>("jet");
    QTest::newRow("number") << "select CLng(2147483647.5) from K where Nr = 1";
    QTest::newRow("text") << "select CLng('-2147483649') from K where Nr = 1";
    // Rows 1 and 2 still fit, 3 * 1e9 does not, so the failure can come after rows have already
    // been read.
    QTest::newRow("in where") << "select Nr from K where CLng(Nr * 1e9) > 0";
}

void TestJetSqlPg::overflowIsAnError()
{
    if (!m_pg)
        QSKIP("no test server (PONDRA_TEST_SERVER)");
    QFETCH(QString, jet);
    Error e;
    auto rs = m_db->openRecordset(jet, RecordsetType::Snapshot, &e);
    // The error may appear on opening or on a later step, so the rows are read to the end.
    // lastError is asked before eof because a failed step could otherwise pass for the end of the
    // rows. Without any error, e stays ok and the comparison below fails.
    while (rs && e.ok()) {
        e = rs->lastError();
        if (!e.ok() || rs->eof())
            break;
        rs->moveNext();
    }
    QCOMPARE(e.number, ErrorCode::NumericOverflow);
    const PgResult r = pg(translateJetSql(jet, SqlDialect::PostgreSql));
    // 22003 is the server's code for a numeric value out of range.
    QCOMPARE(r.state, QByteArray("22003"));
    // Only a part is compared, since pg() adds the statement and the server puts its own words
    // around the message.
    QVERIFY2(r.error.contains(QLatin1String("Numeric field overflow (CLng).")), qPrintable(r.error));
}

// The server's like (the pattern made a regular expression in SQL, since a
// pattern can be a parameter) answers as the SQLite matcher does.
void TestJetSqlPg::likeAgreesWithMatcher_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    // Pairs of pattern and text, without the expected answer, which jetLikeMatch supplies. They
    // cover empty, unclosed and reversed groups, a hyphen at the end of a group, characters
    // special to regular expressions that must count as themselves, line breaks and letters
    // outside ASCII.
    const char* const cases[][2] = {
        {"[]", ""},          {"[]", "a"},        {"*[]*", "Müller"},  {"a[]b", "AB"},     {"[", "["},
        {"[", "a"},          {"*a[", "xa["},     {"]", "]"},          {"*]", "a]"},       {"[!]", "!"},
        {"[!]", "a"},        {"[a-", "[A-"},     {"[a-", "a"},        {"[a-]", "-"},      {"[a-]", "a"},
        {"[a-]", "b"},       {"[]a]", "a]"},     {"[]a]", "]"},       {"[[]", "["},       {"[*]", "*"},
        {"[*]", "ab"},       {"[!a-c]x", "dx"},  {"[!a-c]x", "bx"},   {"[z-a]", "m"},     {"[!z-a]", "m"},
        {"[M-N]*", "müller"}, {"*[*", "a[b"},    {"abc?", "abc"},     {"a.c", "abc"},     {"a.c", "a.c"},
        {"(a|b)", "a"},      {"(a|b)", "(a|b)"}, {"^a$", "^a$"},      {"a\\b", "a\\b"},   {"[\\]", "\\"},
        {"[^a]", "^"},       {"[^a]", "b"},      {"a+", "aa"},        {"a{2}", "a{2}"},   {"#", "٣"},
        {"?", "\n"},         {"*", "a\nb"},      {"[!x]", "\n"},      {"ÄÖÜ*", "äöüß"},   {"*SS", "straße"},
        {"STRAẞE", "straße"}, {"[ä-ö]", "Ö"},    {"[ä-ö]", "u"},      {"*%*", "100%"},    {"_", "a"},
    };
    // The line break is shown as \n in the row's name, so that the test output stays on one line.
    for (const auto& c : cases)
        QTest::newRow(qPrintable(QStringLiteral("'%1' ~ '%2'").arg(c[0], QString(c[1]).replace(u'\n', QLatin1String("\\n"))))) << QString(c[0]) << QString(c[1]);
}

void TestJetSqlPg::likeAgreesWithMatcher()
{
    if (!m_pg)
        QSKIP("no test server (PONDRA_TEST_SERVER)");
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    // The text stands left of the operator but is the second parameter. Both operators are asked
    // at once, so the negated one is held to be the exact opposite.
    const PgResult r = pg(QStringLiteral("SELECT $2 OPERATOR(pondra_jet.~~~) $1, $2 OPERATOR(pondra_jet.!~~~) $1"),
                          {pattern, text});
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    const bool match = jetLikeMatch(pattern, text);
    // value(0) gives an empty list when there is no row, so the comparison fails instead of
    // reading past the end.
    QCOMPARE(r.rows.value(0), QStringList({match ? "t" : "f", match ? "f" : "t"}));
}

void TestJetSqlPg::valAgrees_data()
{
    QTest::addColumn<QString>("text");
    // Besides ordinary texts these reach the limits of a double: 4e732 and -1e400 are too large,
    // 1e-400 is too small, 1.5e-320 is held only with reduced precision and 17.9e307 is just below
    // the largest value. The last two have long exponents but harmless values, 10 and 0.
    for (const char* t : {"42", "  1 2.5x", "abc", "-3,5", "", "1.2.3", "1e3", "2D2", "1e", "+.5", "- 7",
                          "12abc", "٣", "1e-2x", "0x1A", "4e732", "-1e400", "1e-400", "1.5e-320", "17.9e307",
                          "1e+00000000000000001", "0.000e99999999999"})
        QTest::newRow(t) << QString(t);
}

void TestJetSqlPg::valAgrees()
{
    if (!m_pg)
        QSKIP("no test server (PONDRA_TEST_SERVER)");
    QFETCH(QString, text);
    const PgResult r = pg(QStringLiteral("SELECT pondra_jet.jet_val($1)"), {text});
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    // Both sides pass through normalNumber, so they agree to 15 digits and infinities compare as
    // text.
    QCOMPARE(r.rows.value(0), QStringList{normalNumber(jetVal(text))});
}

// Workstations starting together set up the same server database at once,
// each in a transaction as the backend does.
void TestJetSqlPg::supportSqlRunsTwiceAtOnce()
{
    if (!m_pg)
        QSKIP("no test server (PONDRA_TEST_SERVER)");
    const QByteArray uri = pondra::test::testServerUri().toUtf8();
    const QStringList statements = postgresSupportSql();
    constexpr int Workstations = 3;
    // Each thread writes to its own element, so no lock is needed. The messages are collected
    // instead of checked in the thread, because a QVERIFY there would return from the lambda only.
    QStringList errors[Workstations];
    std::vector<std::thread> threads;
    for (int i = 0; i < Workstations; ++i) {
        // i is captured by value because the loop goes on changing it. The rest is captured by
        // reference and stays valid because the threads are joined before the method ends.
        threads.emplace_back([&, i] {
            PGconn* c = PQconnectdb(uri.constData());
            PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
            // The statements go through one connection between BEGIN and COMMIT. After the first
            // failure the server refuses the rest of the transaction, so the first message is the
            // one that tells the cause.
            for (const QString& sql : QStringList{"BEGIN"} + statements + QStringList{"COMMIT"}) {
                PGresult* r = PQexec(c, sql.toUtf8().constData());
                // A connection that could not be made also ends up here, since its statements
                // fail.
                if (PQresultStatus(r) != PGRES_TUPLES_OK && PQresultStatus(r) != PGRES_COMMAND_OK)
                    errors[i] << QString::fromUtf8(PQresultErrorMessage(r));
                PQclear(r);
            }
            PQfinish(c);
        });
    }
    // All threads are joined before anything is checked: a failing QVERIFY returns at once, and
    // destroying a thread that is still joinable ends the program.
    for (std::thread& t : threads)
        t.join();
    for (const QStringList& e : errors)
        QVERIFY2(e.isEmpty(), qPrintable(e.join(u'\n')));
    // Asked over the main connection, to see that the functions still work after the simultaneous
    // set-up. The text comes first here and the pattern second.
    const PgResult r = pg(QStringLiteral("SELECT pondra_jet.jet_like('Müller', 'MÜ*')"));
    QCOMPARE(r.rows.value(0), QStringList{"t"});
}

// Runs the slots without a GUI application, so no display is needed. The moc file is included
// below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestJetSqlPg)
#include "tst_db_jetsql_pg.moc"
