// Jet SQL statements translated and run on a real SQLite file.
#include "Database.h"
#include "JetSql.h"
#include "SchemaBuilders.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

using namespace pondra::db;
using namespace pondra::db::testing;

// Runs each case against a small database of its own. Qt Test calls initTestCase once, then init
// and cleanup around each test function and around each row of its _data function, so a case may
// change or drop tables without affecting the next. Most checks go through firstColumn, which
// turns a result into text for comparison, while the jetVal, jetDateToIso, jetLikeMatch and
// jetStatementKind checks call the helpers directly and leave the database unused.
class TestJetSql : public QObject
{
    Q_OBJECT

private slots:
    void statementKind_data();
    void statementKind();
    void initTestCase();
    void init();
    void cleanup();
    void select_data();
    void select();
    void parameters();
    void nullArguments_data();
    void nullArguments();
    void literalsStayUntouched_data();
    void literalsStayUntouched();
    void statements_data();
    void statements();
    void alterTableKeepsCatalogue();
    void unknownColumnIsAnError();
    void helpers_data();
    void helpers();
    void likePatterns_data();
    void likePatterns();
    void likeLargePatternsFinish_data();
    void likeLargePatternsFinish();
    void likeOddPatternThroughSql();

private:
    QStringList firstColumn(const QString& jet, const QVariantList& params = {});

    // Declared before m_db, so it is destroyed after it: the database is closed before its folder
    // is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<Database> m_db;
    // Counts the calls of init and numbers the files: jet1.db, jet2.db and so on. No two cases of
    // a run share a file.
    int m_run = 0;
};

// A failure here makes Qt Test skip the test functions, since init would have no folder for its
// files.
void TestJetSql::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// Builds the data that the expected values in this class are worked out from. A changed row,
// column or column order here changes the results of many cases.
void TestJetSql::init()
{
    Error e;
    m_db = Database::create(m_dir.filePath(QStringLiteral("jet%1.db").arg(++m_run)), QString(), &e);
    QVERIFY2(m_db, qPrintable(e.description));
    TableDef t;
    t.name = "K";
    // The order matters: the rows below are written by column position, 0 for Nr up to 4 for Flag.
    t.fields = {field("Nr", FieldType::Long), field("Name", FieldType::Text, 50), field("Datum", FieldType::Date),
                field("Plz", FieldType::Text, 10), field("Flag", FieldType::Boolean)};
    QVERIFY(m_db->createTable(t).ok());
    TableDef t2;
    t2.name = "K2";
    // The second column is named after an SQL keyword on purpose; the "keyword as column" case
    // reads it without brackets.
    t2.fields = {field("a", FieldType::Long), field("table", FieldType::Text, 10)};
    QVERIFY(m_db->createTable(t2).ok());
    QVERIFY(m_db->execute("insert into K2 (a, [table]) values (7, 'KUN')").ok());
    auto rs = m_db->openRecordset("K", RecordsetType::Dynaset);
    QVERIFY(rs);
    // Row 3 has a Null Plz and row 4 a Null Datum, row 2 carries a time of day, and the Plz of row
    // 4 starts with a blank. Names mix upper and lower case, an umlaut, an apostrophe and a
    // hyphen, which the comparison and pattern cases rely on.
    const QList<QVariantList> rows = {
        {1, "Müller", QDate(2024, 3, 5), "53111", true},
        {2, "MEIER", QDateTime(QDate(2024, 3, 6), QTime(10, 15, 30)), "12a", false},
        {3, "Schmidt", QDate(2023, 12, 31), QVariant(), false},
        {4, "O'Brien", QVariant(), " 42.5x", true},
        {5, "meier-bau", QDate(2024, 1, 15), "9", false},
    };
    for (const QVariantList& r : rows) {
        QVERIFY(rs->addNew().ok());
        for (int i = 0; i < r.size(); ++i)
            QVERIFY(rs->setValue(i, r.at(i)).ok());
        // The values set since addNew are stored by this call, so type or size errors may show up
        // here and their description is printed.
        const Error e = rs->update();
        QVERIFY2(e.ok(), qPrintable(e.description));
    }
}

void TestJetSql::cleanup()
{
    // Runs after a failed case too, so the file is closed before init creates the next one.
    m_db.reset();
}

// Runs a query and returns the first column of its rows as text, in result order. Further columns
// are ignored.
QStringList TestJetSql::firstColumn(const QString& jet, const QVariantList& params)
{
    Error e;
    auto rs = m_db->openRecordset(jet, params, RecordsetType::Snapshot, &e);
    // The error becomes the only list entry instead of an empty list. Otherwise a statement that
    // fails would pass in the cases that expect no rows.
    if (!rs)
        return {QStringLiteral("error %1: %2").arg(e.number).arg(e.description)};
    QStringList out;
    // A Null value becomes an empty string, so it still takes its place in the joined text, as in
    // "1,2,, 42.5x,9".
    for (; !rs->eof(); rs->moveNext())
        out << rs->value(0).toString();
    return out;
}

void TestJetSql::select_data()
{
    QTest::addColumn<QString>("jet");
    QTest::addColumn<QString>("expected");
    QTest::newRow("order by -col") << "select Nr from K order by -Nr" << "5,4,3,2,1";
    // Without regard to case the names run MEIER, meier-bau, Müller, O'Brien, Schmidt, which gives
    // 2,5,1,4,3.
    QTest::newRow("order by +text ignores case") << "select Nr from K order by +Name" << "2,5,1,4,3";
    // There is no comma between the two sort terms, and the rows must still come by date: 15
    // January (5), 5 March (1), 6 March (2). Row 3 is from 2023 and row 4 has no date, so both
    // drop out.
    QTest::newRow("order by +a +b") << "SELECT Nr FROM K WHERE Datum >= #1/1/2024# ORDER BY +Datum +Nr" << "5,1,2";
    // Jet's True is -1 and sorts before False, so the flagged rows 4 and 1 come first, each group
    // with descending Nr.
    QTest::newRow("mixed ASC and -col") << "select Nr from K order by Flag ASC, -Nr" << "4,1,5,3,2";
    QTest::newRow("like umlaut any case") << "select Nr from K where Name like 'MÜ*'" << "1";
    QTest::newRow("like star both ends") << "select Nr from K where Name like '*meier*' order by Nr" << "2,5";
    // In a pattern # stands for one digit. 53111, 12a and 9 match; row 4 starts with a blank and
    // row 3 is Null.
    QTest::newRow("like digit") << "select Nr from K where Plz like '#*' order by Nr" << "1,2,5";
    QTest::newRow("like class") << "select Nr from K where Name like '[m-n]*' order by Nr" << "1,2,5";
    QTest::newRow("like negated class") << "select Nr from K where Name like '[!m]*' order by Nr" << "3,4";
    QTest::newRow("like question mark") << "select Nr from K where Name like 'Schm?dt'" << "3";
    // The percent sign is an ordinary character in a Jet pattern, so no name matches although
    // three begin with M.
    QTest::newRow("like is not sql like") << "select Nr from K where Name like 'M%'" << "";
    // Date literals are month first: this is 5 March, not 3 May. Row 2, at 10:15:30 on 6 March, is
    // later and belongs to the result.
    QTest::newRow("date literal") << "select Nr from K where Datum >= #3/5/2024# order by +Nr" << "1,2";
    // Row 4 has no date; comparing Null is not true, so only row 3 remains.
    QTest::newRow("date before") << "select Nr from K where Datum < #1/1/2024#" << "3";
    QTest::newRow("date and time literal") << "select Nr from K where Datum = #3/6/2024 10:15:30#" << "2";
    // Val reads the number at the start: 53111, 12 from "12a" and 42.5 from " 42.5x" exceed 10.
    // Row 5 gives 9, and row 3 gives Null.
    QTest::newRow("val leading number") << "select Nr from K where val(Plz) > 10 order by Nr" << "1,2,4";
    QTest::newRow("brackets and doubled apostrophe") << "select Nr from [K] where [Name] = 'O''Brien'" << "4";
    QTest::newRow("double-quoted text") << "select Nr from K where Name = \"O'Brien\"" << "4";
    QTest::newRow("equals ignores case") << "select Nr from K where Name = 'müller'" << "1";
    QTest::newRow("True") << "select Nr from K where Flag = True order by Nr" << "1,4";
    QTest::newRow("DISTINCTROW False") << "select distinctrow Nr from K where Flag = False order by Nr" << "2,3,5";
    QTest::newRow("TOP n") << "select top 2 Nr from K order by -Nr" << "5,4";
    QTest::newRow("ampersand") << "select Nr from K where Name & '#' = 'MEIER#'" << "2";
    QTest::newRow("IIf") << "select iif(Nr > 2, 'big', 'small') from K where Nr = 3" << "big";
    QTest::newRow("Nz") << "select Nz(Plz, 'none') from K where Nr = 3" << "none";
    // The parts are "Mü", "er" and "üll", the last being three characters from position 2, counted
    // from 1. Counting bytes instead of characters would split the umlaut.
    QTest::newRow("Left Right Mid") << "select Left(Name, 2) & Right(Name, 2) & Mid(Name, 2, 3) from K where Nr = 1"
                                    << "Müerüll";
    QTest::newRow("Len") << "select Len(Name) from K where Nr=1" << "6";
    QTest::newRow("UCase") << "select UCase(Name) from K where Nr = 1" << "MÜLLER";
    QTest::newRow("LCase Trim") << "select LCase(Trim('  Ab  ')) from K where Nr = 1" << "ab";
    QTest::newRow("CStr") << "select CStr(Nr) & 'x' from K where Nr = 1" << "1x";
    // CLng rounds a half to the even number, so '2.5' gives 2, and Int cuts 3.7 to 3. Rounding the
    // half up would give 6.
    QTest::newRow("CLng Int") << "select CLng('2.5') + Int(3.7) from K where Nr = 1" << "5";
    QTest::newRow("Year Month Day") << "select Year(Datum) * 10000 + Month(Datum) * 100 + Day(Datum) from K where Nr = 2"
                                    << "20240306";
    // Holds only if Now() as text begins with the date in the same ten-character form that Date()
    // gives.
    QTest::newRow("Now Date") << "select Date() = Left(Now(), 10) from K where Nr = 1" << "1";
    QTest::newRow("max") << "select max(Nr) from K" << "5";
    QTest::newRow("is null") << "select count(*) from K where Datum is null" << "1";
    QTest::newRow("and before or") << "select Nr from K where Name like 'a*' or Nr = 3 and Name <> 'x'" << "3";
    QTest::newRow("between") << "select Nr from K where Nr between 2 and 3 order by -Nr" << "3,2";
    QTest::newRow("in") << "select Nr from K where Nr in (1,5) order by +Nr" << "1,5";
    QTest::newRow("trailing semicolon") << "select Nr from K where Nr = 2;" << "2";
    // TOP and its order must apply inside the subquery: it yields 5 alone, and the outer query
    // then finds that one row.
    QTest::newRow("subquery order") << "select Nr from K where Nr in (select top 1 Nr from K order by -Nr)" << "5";
    QTest::newRow("keyword as column") << "select a from K2 where table = 'kun'" << "7";
}

void TestJetSql::select()
{
    QFETCH(QString, jet);
    QFETCH(QString, expected);
    QCOMPARE(firstColumn(jet).join(u','), expected);
}

void TestJetSql::parameters()
{
    // The pattern arrives as a bound value, so its Jet wildcards have to work without the
    // statement text being translated for them.
    QCOMPARE(firstColumn("select Nr from K where Name like ? order by -Nr", {"*MEIER*"}).join(u','), QString("5,2"));
    QCOMPARE(firstColumn("select Nr from K where Datum = ?", {QDate(2024, 3, 5)}).join(u','), QString("1"));
    // A value with Jet syntax in it stays a value.
    QCOMPARE(firstColumn("select Nr from K where Name = ?", {"x' or '1'='1"}).join(u','), QString());
}

// Built-in functions give Null for any Null argument; Nz and IIf are there to handle Null.
void TestJetSql::nullArguments_data()
{
    QTest::addColumn<QString>("expr");
    QTest::addColumn<bool>("isNull");
    // Each expression gets its Null from Plz, in some as the text and in others as a length, a
    // start position or the text searched for. A Null in any of these places has to make the
    // result Null.
    const char* const nullOut[] = {
        "Plz like 'a*'", "Val(Plz)",       "Left(Plz, 1)",   "Left(Name, Plz)", "Right(Plz, 1)",
        "Mid(Plz, 2)",   "Mid(Name, Plz)", "Mid(Plz, 1, 1)", "Len(Plz)",        "UCase(Plz)",
        "LCase(Plz)",    "Trim(Plz)",      "LTrim(Plz)",     "RTrim(Plz)",      "CStr(Plz)",
        "CLng(Plz)",     "CDbl(Plz)",      "Int(Plz)",       "Fix(Plz)",        "Year(Plz)",
        "Second(Plz)",   "InStr(Plz, 'a')", "InStr(1, Name, Plz)"};
    for (const char* expr : nullOut)
        QTest::newRow(expr) << QString(expr) << true;
    QTest::newRow("Nz(Plz)") << "Nz(Plz)" << false;
    QTest::newRow("Nz(Plz, 0)") << "Nz(Plz, 0)" << false;
    // A Null condition still selects one of the two values, so the result is not Null.
    QTest::newRow("IIf(Plz, 1, 2)") << "IIf(Plz, 1, 2)" << false;
}

void TestJetSql::nullArguments()
{
    QFETCH(QString, expr);
    QFETCH(bool, isNull);
    // Row 3 has no Plz.
    const QString jet = QStringLiteral("select count(*) from K where Nr = 3 and (%1) is null").arg(expr);
    // The Nr condition leaves one row, so the count is 1 when the expression is Null and 0 when it
    // has a value.
    QCOMPARE(firstColumn(jet).join(u','), isNull ? QString("1") : QString("0"));
}

void TestJetSql::literalsStayUntouched_data()
{
    QTest::addColumn<QString>("jet");
    QTest::addColumn<QString>("expected");
    QTest::newRow("order by in text") << "select 'order by -Nr' from K where Nr = 1" << "order by -Nr";
    // The text holds a date literal, a star, brackets and an ampersand, none of which may be
    // translated. The doubled quotes inside it come out as single ones.
    QTest::newRow("hash and star in text") << "select \"#1/2/2024# * [x] & \"\"q\"\"\" from K where Nr = 1"
                                           << "#1/2/2024# * [x] & \"q\"";
    QTest::newRow("apostrophes") << "select 'it''s ''ok''' from K where Nr = 1" << "it's 'ok'";
}

void TestJetSql::literalsStayUntouched()
{
    QFETCH(QString, jet);
    QFETCH(QString, expected);
    QCOMPARE(firstColumn(jet).join(u','), expected);
}

// Each row gives a statement, a query that shows its effect, that query's expected result and the
// number of rows changed.
void TestJetSql::statements_data()
{
    QTest::addColumn<QString>("jet");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("affected");
    QTest::newRow("delete *") << "delete * from K where Nr = 5" << "select count(*) from K" << "4" << 1;
    QTest::newRow("update") << "update K set Name = 'X' & Name where Nr = 1" << "select Name from K where Nr = 1"
                            << "XMüller" << 1;
    QTest::newRow("insert date") << "insert into K (Nr, Name, Datum) values (9, 'Neu', #12/1/2010#)"
                                 << "select Datum from K where Nr = 9" << "2010-12-01" << 1;
    // Rows 1 and 2 take their number as Plz, stored as text. Row 3 keeps its Null, seen as the
    // empty place between the commas.
    QTest::newRow("update distinctrow") << "UPDATE DISTINCTROW [K] SET  Plz = [Nr] where Nr < 3"
                                        << "select Plz from K order by Nr" << "1,2,, 42.5x,9" << 2;
    QTest::newRow("drop table") << "DROP TABLE [K2]" << "select count(*) from K" << "5" << 0;
}

void TestJetSql::statements()
{
    QFETCH(QString, jet);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    QFETCH(int, affected);
    const Error e = m_db->execute(jet);
    QVERIFY2(e.ok(), qPrintable(e.description));
    // Read before the check query runs, so the count belongs to the statement under test.
    QCOMPARE(m_db->rowsAffected(), affected);
    QCOMPARE(firstColumn(check).join(u','), expected);
    // Dropping the same table again must report TableNotFound, which shows that the first drop
    // really removed it.
    if (jet.startsWith("DROP")) {
        QVERIFY(!m_db->hasTable("k2"));
        QCOMPARE(m_db->execute(jet).number, ErrorCode::TableNotFound);
    }
}

void TestJetSql::unknownColumnIsAnError()
{
    // A misspelt column must not turn into a text constant that matches nothing.
    Error e;
    // SQLite may read an unknown name in double quotes as text. The condition would then be false
    // for every row and give an empty result without an error.
    QVERIFY(!m_db->openRecordset("select * from K where nosuchcolumn = 1", RecordsetType::Snapshot, &e));
    QVERIFY(!e.ok());
    QVERIFY(!m_db->execute("update K set Name = 'x' where [nosuchcolumn] = 1").ok());
    // Text in double quotes is still a string, as Jet reads it.
    auto rs = m_db->openRecordset("select Nr from K where Name = \"Müller\"", RecordsetType::Snapshot, &e);
    QVERIFY2(rs, qPrintable(e.description));
}

// Checks that the table definition follows ALTER TABLE, and that data can be written to an added
// column straight away.
void TestJetSql::alterTableKeepsCatalogue()
{
    QVERIFY(m_db->execute("ALTER TABLE [K] ADD COLUMN   [Extra] TEXT (10)").ok());
    QVERIFY(m_db->execute("ALTER TABLE [K] ADD COLUMN   tmp DOUBLE").ok());
    QVERIFY(m_db->execute("UPDATE DISTINCTROW [K] SET  tmp = [Nr]").ok());
    QVERIFY(m_db->execute("ALTER TABLE [K] DROP COLUMN [Plz]").ok());
    TableDef def;
    QVERIFY(m_db->tableDef("k", &def).ok());
    QStringList names;
    for (const FieldDef& f : def.fields)
        names << f.name;
    // Dropping Plz closes the gap and new columns go to the end, so Extra is at index 4 and tmp at
    // index 5 in the checks below.
    QCOMPARE(names.join(u','), QString("Nr,Name,Datum,Flag,Extra,tmp"));
    QCOMPARE(def.fields.at(4).type, FieldType::Text);
    QCOMPARE(def.fields.at(4).size, 10);
    QCOMPARE(def.fields.at(5).type, FieldType::Double);
    QCOMPARE(firstColumn("select tmp from K where Nr = 4").join(u','), QString("4"));
}

void TestJetSql::helpers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("val");
    QTest::newRow("plain") << "42" << 42.0;
    // Blanks are skipped between digits too, so "1 2.5x" reads as 12.5 and reading ends at the x.
    QTest::newRow("blanks skipped") << "  1 2.5x" << 12.5;
    QTest::newRow("none") << "abc" << 0.0;
    // The comma is no decimal separator here; reading stops there with -3.
    QTest::newRow("negative") << "-3,5" << -3.0;
    QTest::newRow("empty") << "" << 0.0;
}

void TestJetSql::helpers()
{
    QFETCH(QString, text);
    QFETCH(double, val);
    QCOMPARE(jetVal(text), val);
    // The date checks don't depend on the data row and are simply repeated for each. The input is
    // month/day/year, and 1:05 PM becomes 13:05.
    QCOMPARE(jetDateToIso("12/1/2010"), QString("2010-12-01"));
    QCOMPARE(jetDateToIso("3/5/2024 1:05:00 PM"), QString("2024-03-05 13:05:00"));
    // There is no month 13 or day 45; an impossible date gives an empty string.
    QVERIFY(jetDateToIso("13/45/2024").isEmpty());
}

// Every pattern a user can type is answered; an unclosed "[" stands for itself.
void TestJetSql::likePatterns_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("match");
    // An empty group matches the empty string, so it uses up no character: "a[]b" matches "AB",
    // but "[]" alone does not match "a".
    QTest::newRow("empty group alone, empty text") << "[]" << "" << true;
    QTest::newRow("empty group consumes nothing") << "[]" << "a" << false;
    QTest::newRow("empty group between stars") << "*[]*" << "Müller" << true;
    QTest::newRow("empty group inside") << "a[]b" << "AB" << true;
    QTest::newRow("lone open bracket") << "[" << "[" << true;
    QTest::newRow("lone open bracket is no wildcard") << "[" << "a" << false;
    QTest::newRow("open bracket at end") << "*a[" << "xa[" << true;
    QTest::newRow("lone close bracket") << "]" << "]" << true;
    QTest::newRow("close bracket after star") << "*]" << "a]" << true;
    // With nothing after the bang there is nothing to negate, so the group holds the bang itself.
    QTest::newRow("bang group is a literal bang") << "[!]" << "!" << true;
    QTest::newRow("bang group is no negation") << "[!]" << "a" << false;
    QTest::newRow("unclosed range literal") << "[a-" << "[A-" << true;
    QTest::newRow("unclosed range is no group") << "[a-" << "a" << false;
    // A dash at the end of a group is a member, not a range: "[a-]" accepts "a" and "-" but not
    // "b".
    QTest::newRow("trailing dash member") << "[a-]" << "-" << true;
    QTest::newRow("trailing dash keeps a") << "[a-]" << "a" << true;
    QTest::newRow("trailing dash no range") << "[a-]" << "b" << false;
    // The first closing bracket ends the group, even directly after the opening one. The pattern
    // is an empty group followed by the literal text "a]".
    QTest::newRow("close bracket no member") << "[]a]" << "a]" << true;
    QTest::newRow("close bracket no member 2") << "[]a]" << "]" << false;
    QTest::newRow("open bracket in group") << "[[]" << "[" << true;
    QTest::newRow("star in group literal") << "[*]" << "*" << true;
    QTest::newRow("star in group no wildcard") << "[*]" << "ab" << false;
    QTest::newRow("negated range") << "[!a-c]x" << "dx" << true;
    QTest::newRow("negated range excludes") << "[!a-c]x" << "bx" << false;
    // A range that runs backwards contains no character, and its ends are not swapped.
    QTest::newRow("reversed range empty") << "[z-a]" << "m" << false;
    QTest::newRow("group folds case") << "[M-N]*" << "müller" << true;
    QTest::newRow("star bracket star") << "*[*" << "a[b" << true;
    // A question mark needs exactly one character, and none is left after "abc".
    QTest::newRow("pattern longer than text") << "abc?" << "abc" << false;
}

void TestJetSql::likePatterns()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, match);
    QCOMPARE(jetLikeMatch(pattern, text), match);
}

// Hangs and quadratic-or-worse blow-ups show as a run far beyond the bound.
void TestJetSql::likeLargePatternsFinish_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("match");
    // 1048576, used as a number of characters.
    const int mb = 1 << 20;
    const QString megaA(mb, u'a');
    QTest::newRow("1 MB pattern, short text") << megaA << "aaa" << false;
    QTest::newRow("1 MB between stars") << "*" + megaA + "*" << megaA << true;
    QTest::newRow("1 MB of open brackets") << QString(mb, u'[') << QString(mb, u'[') << true;
    QTest::newRow("1 MB of stars") << QString(mb, u'*') << "abc" << true;
    // The text has no b, so the answer is false. A matcher that tries every way to share 40000
    // letters among the stars would not finish in any useful time.
    QTest::newRow("star a repeated then b") << QString("*a").repeated(20000) + "*b" << QString(40000, u'a') << false;
    // Half as many groups as mb, at two characters each, again make a pattern of 1048576
    // characters.
    QTest::newRow("many empty groups") << QString("[]").repeated(mb / 2) << "" << true;
}

void TestJetSql::likeLargePatternsFinish()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, match);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(jetLikeMatch(pattern, text), match);
    // The time is read after the match has returned, and the bound is 20 seconds for each row.
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
}

void TestJetSql::likeOddPatternThroughSql()
{
    const QString all = "1,2,3,4,5";
    QCOMPARE(firstColumn("select Nr from K where Name like ? order by Nr", {"*[]*"}).join(u','), all);
    // Only an empty name would match, and there is none.
    QCOMPARE(firstColumn("select Nr from K where Name like ? order by Nr", {"[]"}).join(u','), QString());
    // The same pattern as a literal: its brackets stand inside quotes and must not be taken for a
    // bracketed column name.
    QCOMPARE(firstColumn("select Nr from K where Name like '*[]*' order by Nr").join(u','), all);
    // The unclosed bracket is plain text, so a name would have to end in "[a-".
    QCOMPARE(firstColumn("select Nr from K where Name like ? order by Nr", {"*[a-"}).join(u','), QString());
    // The group holds just an apostrophe, and the o matches in either case, so O'Brien is found.
    QCOMPARE(firstColumn("select Nr from K where Name like ? order by Nr", {"o[']*"}).join(u','), QString("4"));
}

// The first word decides how a statement is run (a table name, a query).
void TestJetSql::statementKind_data()
{
    // The kind is the first word in lower case, after leading blanks and opening parentheses. It
    // is empty when the statement starts with a bracketed name, a literal or a number.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("kind");
    QTest::newRow("select") << "select * from KUN" << "select";
    QTest::newRow("blanks and parentheses") << "  ( (SELECT Nr from KUN))" << "select";
    QTest::newRow("table name") << "KUN" << "kun";
    QTest::newRow("umlaut name") << "Überweisung" << "überweisung";
    QTest::newRow("bracketed name") << "[KUN]" << "";
    QTest::newRow("literal first") << "'select'" << "";
    QTest::newRow("number first") << "1 + 2" << "";
    QTest::newRow("empty") << "" << "";
    // The first word settles the kind, so a literal left open further on does no harm.
    QTest::newRow("unclosed literal later") << "select 'x from KUN" << "select";
}

void TestJetSql::statementKind()
{
    QFETCH(QString, sql);
    QFETCH(QString, kind);
    QCOMPARE(jetStatementKind(sql), kind);
}

// Starts the tests with a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestJetSql)
#include "tst_db_jetsql.moc"
