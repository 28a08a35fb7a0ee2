// Quick search of the navigator: length and timing rules, and the rows each
// search text finds in real customer and weighing tables.
#include "Database.h"
#include "DatabaseFiles.h"
#include "JetSql.h"
#include "PgConnection.h"
#include "SearchIndex.h"
#include "MasterDataFixture.h"
#include "QuickSearch.h"
#include "TestDatabase.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <sqlite3.h>

using namespace pondra;
using pondra::test::MasterDataFixture;

// Sends search texts through QuickSearch, runs the resulting ListQuery in a ListModel and compares
// the record numbers in order. The tables are filled once, in initTestCase, and shared by the test
// functions. On SQLite, indexed searches are compared with a scan of the same database; on a test
// server, the server's rows are compared with those of local SQLite files holding the same data.
// Qt Test runs the slots in the order declared, and indexLostByAnotherProgramIsNotTrusted has to
// stay last because it adds a weighing and drops a trigger.
class TestQuickSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void lengthRules_data();
    void lengthRules();
    void customerSearch_data();
    void customerSearch();
    void weighingSearch_data();
    void weighingSearch();
    void numberTooLargeFindsNothing_data();
    void numberTooLargeFindsNothing();
    void plusReloadsTheWholeList();
    void indexFindsWhatTheScanFinds_data();
    void indexFindsWhatTheScanFinds();
    void serverSearchTakesTheTrigramIndex_data();
    void serverSearchTakesTheTrigramIndex();
    void serverSearchIsPlannedForItsText();
    void typingPause();
    void indexLostByAnotherProgramIsNotTrusted();

private:
    // Returns the record numbers in list order. The markers {-1} for a text that leads to no query
    // and {-2} for a failed query match no record, so a comparison with real numbers fails
    // visibly.
    QList<qint64> numbersFound(const QString& table, const QString& text, int database);
    void fill(db::Database& sta, db::Database& bel);
    // Members are destroyed in reverse order, so the connections held below go before the fixture
    // whose path they use.
    MasterDataFixture m_fixture;
    DatabaseFiles m_files;
    // On the test server: the same rows in SQLite files.
    std::unique_ptr<db::Database> m_localSta;
    // Both local databases stay null unless the tests run on a server; there they are the
    // reference for the scan.
    std::unique_ptr<db::Database> m_localBel;
};

void TestQuickSearch::initTestCase()
{
    QString error;
    QVERIFY2(m_fixture.setUp(m_files, &error), qPrintable(error));
    // On SQLite this is all the data needed, because the scan can run on the same connection as
    // the indexed search.
    fill(*m_files.connection(DbRole::MasterData), *m_files.connection(DbRole::Documents));
    if (!pondra::test::testOnServer())
        return;
    // The same rows in the installation's files, opened without the search
    // index: what SQLite's like finds, for the server to find too.
    db::Error e;
    m_localSta = db::Database::open(QDir(m_fixture.path()).filePath(dbFileName(DbRole::MasterData)), QString(), &e);
    QVERIFY2(m_localSta, qPrintable(e.description));
    m_localBel = db::Database::open(QDir(m_fixture.path()).filePath(dbFileName(DbRole::Documents)), QString(), &e);
    QVERIFY2(m_localBel, qPrintable(e.description));
    // Goes through the same function as the server's rows, which is what makes the two result
    // lists comparable later.
    fill(*m_localSta, *m_localBel);
}

void TestQuickSearch::fill(db::Database& sta, db::Database& bel)
{
    // Brings rows that the tests also count on, among them customer 100124, which the "O'Brien"
    // search must find and which is not in the list below.
    QCOMPARE(MasterDataFixture::addMasterData(sta), QString());
    const QStringList kun = {"Nr", "Name1", "Name2", "Plz", "Ort"};
    // Several rows differ in just one respect: 100202 has "Meier" only in Name2, 100201 has it in
    // the middle of Name1, and 100204 begins with it as part of a longer word and lies in a town
    // that begins with "Bonn".
    const QList<QVariantList> customers = {
        {100200, "Meier Bau", "", "53111", "Bonn"},
        {100201, "Hans Meier", "", "50667", "Köln"},
        {100202, "Schulz", "geb. Meier", "53840", "Troisdorf"},
        {100203, "Meier & Söhne", "", "01067", "Dresden"},
        {100204, "Meierhof", "", "53119", "Bonn-Nord"},
        // names differing in case, a sharp s, umlauts, a name only in name2
        {100205, "Straße & Co", "", "10115", "Berlin"},
        {100206, "MÜLLER Bau", "", "80331", "München"},
        {100207, "müller", "", "80331", "München"},
        {100208, "", "Zimmerei Müller", "01067", "Dresden"},
        {100209, "Ölhandel Östra", "", "20095", "Hamburg"},
    };
    for (const QVariantList& c : customers)
        QCOMPARE(MasterDataFixture::insert(sta, "KUN", kun, c), QString());
    const QStringList wie = {"Nr", "KunNr", "Name1", "KENNZEICHEN", "Gewicht", "storniert"};
    // 8000003 is the one cancelled row, with storniert 1. 8000001 and 8000007 have weight 0, which
    // is what makes a weighing open for the WIEO search.
    const QList<QVariantList> weighings = {
        {8000001, 100200, "Meier Bau", "BN-AB 1", 0, 0},      {8000002, 100200, "Meier Bau", "BN-AB 1", 12000, 0},
        {8000003, 100200, "Meier Bau", "BN-AB 2", 9000, 1},   {8000004, 100124, "O'Brien Recycling", "HAM-O 7", 3000, 0},
        {8000005, 100201, "Hans Meier", "K-HM 5", 4000, 0},
        {8000006, 100205, "Straße & Co", "HX-B 12", 5000, 0},  {8000007, 100206, "MÜLLER", "hx-b 7", 0, 0},
        {8000008, 100207, "müller", "HX-B 300000", 6000, 0},
    };
    for (const QVariantList& w : weighings)
        QCOMPARE(MasterDataFixture::insert(bel, "WIE", wie, w), QString());
}

// TextLookup is a singleton and outlives this object, so it has to let go of m_files before the
// connections are closed.
void TestQuickSearch::cleanupTestCase()
{
    m_localSta.reset();
    m_localBel.reset();
    TextLookup::instance().setDatabaseFiles(nullptr);
    m_files.closeAll();
}

QList<qint64> TestQuickSearch::numbersFound(const QString& table, const QString& text, int database)
{
    const QuickSearch::Result r = QuickSearch::search(table, text, QStringLiteral("Nr"), database);
    // A text that clears the list or is still too short carries no statement to run, so the model
    // is not touched.
    if (r.kind != QuickSearch::Kind::Query)
        return {-1};
    ListModel model;
    // Database 3 selects the documents and any other number the master data; callers have to pass
    // the number that belongs to the table.
    const db::Error e = model.setQuery(m_files.connection(database == 3 ? DbRole::Documents : DbRole::MasterData),
                                       r.query);
    if (e) {
        qWarning() << r.query.statement() << e.description;
        return {-2};
    }
    // Loads the remaining rows first, so that rowCount covers the whole result and not just a
    // first portion.
    model.fetchAll();
    QList<qint64> out;
    // Column 0 has to be the record number; the comparisons rest on that column alone.
    for (int i = 0; i < model.rowCount(); ++i)
        out.append(model.value(i, 0).toLongLong());
    return out;
}

void TestQuickSearch::lengthRules_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    // The kinds travel as int, a type the data table can hold without registering the enum.
    const int nothing = int(QuickSearch::Kind::Nothing);
    const int clear = int(QuickSearch::Kind::Clear);
    const int query = int(QuickSearch::Kind::Query);
    QTest::newRow("KUN one char clears") << "KUN" << "M" << clear;
    // The second character makes the difference: "M" alone clears the list, "Me" searches.
    QTest::newRow("KUN two chars") << "KUN" << "Me" << query;
    QTest::newRow("KUN star") << "KUN" << "*" << query;
    QTest::newRow("KUN empty") << "KUN" << "" << clear;
    // A single digit is enough for ART, while a single letter clears the list as it does for KUN.
    QTest::newRow("ART one digit") << "ART" << "3" << query;
    QTest::newRow("ART one letter") << "ART" << "B" << clear;
    // Signs such as "-", "*" and "+" are commands of their own, so the minimum length does not
    // apply to them.
    QTest::newRow("WIE minus") << "WIE" << "-" << query;
    QTest::newRow("WIE one char") << "WIE" << "8" << clear;
    // REK knows three outcomes: one to five characters are meant to leave the list as it is, six
    // start a search and an empty text clears it. Here "12345" must give Nothing and not Clear.
    QTest::newRow("REK five chars wait") << "REK" << "12345" << nothing;
    QTest::newRow("REK six chars") << "REK" << "123456" << query;
    QTest::newRow("REK empty clears") << "REK" << "" << clear;
    QTest::newRow("REK plus") << "REK" << "+" << query;
}

void TestQuickSearch::lengthRules()
{
    QFETCH(QString, table);
    QFETCH(QString, text);
    QFETCH(int, kind);
    QCOMPARE(int(QuickSearch::decide(table, text)), kind);
}

void TestQuickSearch::customerSearch_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<qint64>>("expected");
    // ordered by name1
    QTest::newRow("Meier Bonn: name and town start")
        << "Meier Bonn" << QList<qint64>{100200, 100204};
    // The second word is matched against the start of postcode or town: 53111, 53119 and 53840
    // begin with "53", but the 50667 of Hans Meier does not. Schulz comes last because the order
    // follows Name1 even when the hit is in Name2.
    QTest::newRow("Meier 53: name and postcode start")
        << "Meier 53" << QList<qint64>{100200, 100204, 100202};
    // "01" has to be compared as text; read as a number it would lose the zero and no longer match
    // the start of 01067.
    QTest::newRow("postcode with leading zero") << "Meier 01" << QList<qint64>{100203};
    // "Hans Meier" shows that the word may stand inside the name, and "Meier & Söhne" sorts before
    // "Meier Bau".
    QTest::newRow("one word in name1 or name2")
        << "meier" << QList<qint64>{100201, 100203, 100200, 100204, 100202};
    QTest::newRow("number above 100000") << "100201" << QList<qint64>{100201};
    QTest::newRow("apostrophe") << "O'Brien" << QList<qint64>{100124};
    // An empty list here differs from {-2}: the quote must reach the database as data and not
    // break the statement.
    QTest::newRow("apostrophe only finds nothing else") << "x'" << QList<qint64>{};
}

void TestQuickSearch::customerSearch()
{
    QFETCH(QString, text);
    QFETCH(QList<qint64>, expected);
    QCOMPARE(numbersFound("KUN", text, 2), expected);
}

void TestQuickSearch::weighingSearch_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<qint64>>("expected");
    // The full number finds the weighing even though 8000003 is cancelled, unlike the searches by
    // customer, plate or name.
    QTest::newRow("weighing number") << "WIE" << "8000003" << QList<qint64>{8000003};
    // Weighing 8000003 belongs to this customer too, but is left out as cancelled. The order is
    // ascending here, whereas the plate search below lists the newest first.
    QTest::newRow("customer number: uncancelled")
        << "WIE" << "100200" << QList<qint64>{8000001, 8000002};
    QTest::newRow("minus: cancelled") << "WIE" << "-" << QList<qint64>{8000003};
    QTest::newRow("star: all uncancelled, newest first")
        << "WIE" << "*" << QList<qint64>{8000008, 8000007, 8000006, 8000005, 8000004, 8000002, 8000001};
    // The case of the plate does not matter. "BN-AB 2" would match as well, but it belongs to the
    // cancelled weighing.
    QTest::newRow("plate") << "WIE" << "bn-ab" << QList<qint64>{8000002, 8000001};
    QTest::newRow("apostrophe in name") << "WIE" << "O'Brien" << QList<qint64>{8000004};
    // Of the uncancelled "Meier" weighings only 8000001 still has weight 0; 8000002 and 8000005
    // carry a weight and drop out.
    QTest::newRow("open weighings only") << "WIEO" << "Meier" << QList<qint64>{8000001};
}

void TestQuickSearch::weighingSearch()
{
    QFETCH(QString, table);
    QFETCH(QString, text);
    QFETCH(QList<qint64>, expected);
    QCOMPARE(numbersFound(table, text, 3), expected);
}

// A number no record can carry clears the list instead of searching for a wrapped value.
// The trigram index only narrows: every search finds the same rows with it
// as the plain scan does, and texts it cannot serve (a first word under three
// characters, wildcards) scan.
void TestQuickSearch::indexFindsWhatTheScanFinds_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("indexed");
    // The flag says whether the index must be used, which also catches a search that finds the
    // right rows but has silently fallen back to scanning. "99 G" and "AB 1" scan because their
    // first word has two characters, whereas "Meier B*" keeps the index since the wildcard is in
    // the second word. WIEO scans even for "Meier".
    const struct
    {
        const char* table;
        const char* text;
        bool indexed;
    } cases[] = {
        {"KUN", "meier", true},     {"KUN", "MEIER", true},     {"KUN", "Mül", true},     {"KUN", "MÜLLER", true},
        {"KUN", "mümmel", true},    {"KUN", "ümm", true},       {"KUN", "O'Br", true},    {"KUN", "'Br", true},
        {"KUN", "c/o", true},       {"KUN", "99 G", false},      {"KUN", "Söhne", true},   {"KUN", "& S", false},
        {"KUN", "\"Mei", true},     {"KUN", "Me", false},       {"KUN", "Mei*", false},   {"KUN", "M?ier", false},
        {"KUN", "[M]eier", false},  {"KUN", "zzzz", true},      {"WIE", "bn-ab", true},   {"WIE", "-AB", true},
        {"WIE", "AB 1", false},     {"WIE", "Brien", true},     {"WIE", "HM", false},     {"WIEO", "Meier", false},
        {"ART", "xyz", true},       {"KUN", "straße", true},    {"KUN", "STRASSE", true}, {"KUN", "aße", true},
        {"KUN", "müller", true},    {"KUN", "ÜLL", true},       {"KUN", "Zimmerei", true}, {"KUN", "öLH", true},
        {"KUN", "ller", true},      {"KUN", "er", false},       {"KUN", "Öl", false},      {"WIE", "HX-B", true},
        {"WIE", "hx-b 7", true},    {"WIE", "x-b", true},       {"WIE", "300000", true},  {"WIE", "Müller", true},
        {"WIE", "h?-b", false},     {"WIE", "*x-b", false},     {"WIE", "ße ", false},     {"WIE", "zzz", true},
        // a second word: the start of the postcode or the town
        {"KUN", "Meier Bonn", true}, {"KUN", "meier BONN-N", true}, {"KUN", "Meier 53", true}, {"KUN", "Meier 531", true},
        {"KUN", "Meier 5311", true}, {"KUN", "meier 01067", true}, {"KUN", "Meier 9", true},   {"KUN", "Meier Bo", true},
        {"KUN", "Meier B*", true},   {"KUN", "Meier Bo?n", true},  {"KUN", "Meier köln", true}, {"KUN", "Meier KÖ", true},
        {"KUN", "müller MÜNCHEN", true}, {"KUN", "Müller Mün", true}, {"KUN", "ÖLHANDEL hamburg", true},
        {"KUN", "Straße berl", true}, {"KUN", "Meier Troisdorf", true}, {"KUN", "Meier 2", true},
    };
    for (const auto& c : cases)
        QTest::addRow("%s %s", c.table, c.text) << QString::fromUtf8(c.table) << QString::fromUtf8(c.text) << c.indexed;
}

void TestQuickSearch::indexFindsWhatTheScanFinds()
{
    QFETCH(QString, table);
    QFETCH(QString, text);
    QFETCH(bool, indexed);
    // KUN and ART are in the master data, WIE and WIEO in the documents.
    const int database = table == QLatin1String("KUN") || table == QLatin1String("ART") ? 2 : 3;
    const QuickSearch::Result r = QuickSearch::search(table, text, QStringLiteral("Nr"), database);
    QCOMPARE(r.kind, QuickSearch::Kind::Query);
    // The index shows itself in one of two ways: as a walk attached to the query, or as a
    // subselect on a _pondra_search_ table within the source.
    const bool usesIndex = r.query.walks() || r.query.source.contains(QLatin1String("_pondra_search_"));
    // A server has no search index: there the server's rows are compared
    // with SQLite's plain scan of the same rows.
    const bool onServer = pondra::test::testOnServer();
    // On a server the flag must come out false for each row, whatever the table of cases says.
    QCOMPARE(usesIndex, indexed && !onServer);
    // A copy of the query with the index taken out, so both runs share the remaining conditions
    // and the order.
    ListQuery scan = r.query;
    scan.walk = {};
    if (scan.source.contains(QLatin1String("_pondra_search_"))) {
        // Cuts from " and _rowid_ in" up to and including "(?))"; the 4 is the length of that
        // closing piece.
        scan.source = scan.source.left(scan.source.indexOf(QLatin1String(" and _rowid_ in")))
                      + scan.source.mid(scan.source.indexOf(QLatin1String("(?))")) + 4);
        // The subselect's value is the last in the list. It has to go with its placeholder, or the
        // number of values would no longer fit the statement.
        scan.params.removeLast();
    }
    db::Database* db = m_files.connection(database == 3 ? DbRole::Documents : DbRole::MasterData);
    // On SQLite the scan reads the very database the index belongs to; on a server it reads the
    // local copy.
    db::Database* scanDb = !onServer ? db : database == 3 ? m_localBel.get() : m_localSta.get();
    const auto rows = [](db::Database* db, const ListQuery& q) {
        ListModel model;
        const db::Error e = model.setQuery(db, q);
        QList<qint64> out;
        if (e)
            return QList<qint64>{-2};
        model.fetchAll();
        for (int i = 0; i < model.rowCount(); ++i)
            out.append(model.value(i, 0).toLongLong());
        return out;
    };
    const QList<qint64> found = rows(db, r.query);
    // Has to come before the comparison: if both queries failed, both lists would be {-2} and
    // count as equal.
    QVERIFY(!found.contains(-2));
    QCOMPARE(found, rows(scanDb, scan));
}

// On a server the search's like is served by the trigram indexes (pg_trgm):
// the plan takes them once the planner may not read the whole table, and the
// rows it finds so are those SQLite's scan finds.
void TestQuickSearch::serverSearchTakesTheTrigramIndex_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("text");
    // Each first word has at least three characters, the least that yields a full trigram from
    // inside a word.
    const struct
    {
        const char* table;
        const char* text;
    } cases[] = {
        {"KUN", "meier"},  {"KUN", "MÜLLER"},   {"KUN", "straße"},   {"KUN", "STRASSE"}, {"KUN", "Meier Bonn"},
        {"KUN", "zzzz"},   {"KUN", "Zimmerei"}, {"KUN", "Meier 53"}, {"WIE", "bn-ab"},   {"WIE", "HX-B"},
        {"WIE", "Müller"}, {"WIE", "Brien"},    {"WIE", "N-AB"},     {"WIE", "kerd"},
    };
    for (const auto& c : cases)
        QTest::addRow("%s %s", c.table, c.text) << QString::fromUtf8(c.table) << QString::fromUtf8(c.text);
}

void TestQuickSearch::serverSearchTakesTheTrigramIndex()
{
    if (!pondra::test::testOnServer())
        QSKIP("pg_trgm is a server's");
    QFETCH(QString, table);
    QFETCH(QString, text);
    const int database = table == QLatin1String("KUN") ? 2 : 3;
    const QuickSearch::Result r = QuickSearch::search(table, text, QStringLiteral("Nr"), database);
    QCOMPARE(r.kind, QuickSearch::Kind::Query);
    // A connection of its own, so the planner settings below last only for this test and do not
    // reach the connections in m_files.
    std::shared_ptr<db::PgConnection> conn;
    const DbRole role = database == 3 ? DbRole::Documents : DbRole::MasterData;
    // These calls return an error that is false on success, hence the negation in the checks.
    QVERIFY(!db::PgConnection::connect(m_files.path(role), QString(), &conn));
    // the test's tables are small: the planner would read them whole
    QVERIFY(!conn->exec(QStringLiteral("SET enable_seqscan = off; SET enable_indexscan = off")));
    // The query is written in the Jet dialect, so a statement sent directly over the connection
    // has to be translated first.
    const QString sql = db::translateJetSql(r.query.statement(), db::SqlDialect::PostgreSql);
    db::PgResult plan;
    // EXPLAIN plans the statement with its bound values but does not run it; the rows are fetched
    // by a second call.
    QVERIFY(!conn->query(QStringLiteral("EXPLAIN ") + sql, r.query.boundParams(), &plan));
    QStringList lines;
    for (int i = 0; i < plan.rows(); ++i)
        lines << plan.value(i, 0).toString();
    // The name prefix matters as much as the scan type: a bitmap scan on some other index would
    // not show that the trigram index serves the search.
    QVERIFY2(lines.join(u'\n').contains(QStringLiteral("Bitmap Index Scan on _pondra_trgm_")), qPrintable(lines.join(u'\n')));
    db::PgResult rows;
    QVERIFY(!conn->query(sql, r.query.boundParams(), &rows));
    QList<qint64> found;
    for (int i = 0; i < rows.rows(); ++i)
        found << rows.value(i, 0).toLongLong();
    // SQLite's plain scan of the same rows
    ListModel model;
    // The same ListQuery goes to the local file, which was opened without the search index.
    QVERIFY(!model.setQuery(database == 3 ? m_localBel.get() : m_localSta.get(), r.query));
    model.fetchAll();
    QList<qint64> scanned;
    for (int i = 0; i < model.rowCount(); ++i)
        scanned << model.value(i, 0).toLongLong();
    // List equality includes the order, so server and SQLite also have to sort these names alike.
    QCOMPARE(found, scanned);
}

// A search statement the office runs again and again (each text typed) is
// planned for the text it searches: a prepared statement would go over to a
// generic plan after five runs, planned for no text at all ("$1"), which
// reads a common word's rows through the index and a rare one's by scan.
void TestQuickSearch::serverSearchIsPlannedForItsText()
{
    if (!pondra::test::testOnServer())
        QSKIP("plans are a server's");
    std::shared_ptr<db::PgConnection> conn;
    QVERIFY(!db::PgConnection::connect(m_files.path(DbRole::MasterData), QString(), &conn));
    // Eight runs go well past the five after which a prepared statement may turn generic. Odd runs
    // search "Meier" and even ones "Müller", so a plan kept from the previous run would show the
    // wrong text.
    for (int run = 1; run <= 8; ++run) {
        const QString text = run % 2 ? QStringLiteral("Meier") : QStringLiteral("Müller");
        const QuickSearch::Result r = QuickSearch::search(QStringLiteral("KUN"), text, QStringLiteral("Nr"), 2);
        QCOMPARE(r.kind, QuickSearch::Kind::Query);
        const QString sql = db::translateJetSql(r.query.statement(), db::SqlDialect::PostgreSql);
        db::PgResult plan;
        QVERIFY(!conn->query(QStringLiteral("EXPLAIN ") + sql, r.query.boundParams(), &plan));
        QStringList lines;
        for (int i = 0; i < plan.rows(); ++i)
            lines << plan.value(i, 0).toString();
        const QString shown = lines.join(u'\n');
        // A generic plan prints the placeholder "$1" where a plan made for the text prints the
        // value.
        QVERIFY2(!shown.contains(QStringLiteral("$1")), qPrintable(QStringLiteral("run %1:\n%2").arg(run).arg(shown)));
        // The plan has to contain the text itself, in lower case: "meier" in run 1, "müller" in
        // run 2.
        QVERIFY2(shown.contains(text.toLower()), qPrintable(shown));
        db::PgResult rows;
        QVERIFY(!conn->query(sql, r.query.boundParams(), &rows));
        ListModel model;
        QVERIFY(!model.setQuery(m_localSta.get(), r.query));
        model.fetchAll();
        QCOMPARE(rows.rows(), model.rowCount());
        // Without this, two empty results would satisfy the comparison of the counts.
        QVERIFY(rows.rows() > 0);
    }
    // none of the searches stays prepared on the server, to go generic later
    db::PgResult prepared;
    // The view lists only the statements of its own session, so it has to be read over the same
    // connection. Building the three tildes with chr(126) keeps them out of this query's text, so
    // it cannot count itself.
    QVERIFY(!conn->query(QStringLiteral("select count(*) from pg_prepared_statements "
                                        "where position(repeat(chr(126), 3) in statement) > 0"),
                         {}, &prepared));
    QCOMPARE(prepared.value(0, 0).toInt(), 0);
}

void TestQuickSearch::numberTooLargeFindsNothing_data()
{
    QTest::addColumn<QString>("table");
    for (const char* table : {"KUN", "WIE", "ART", "REK", "AUK"})
        QTest::newRow(table) << QString::fromLatin1(table);
}

void TestQuickSearch::numberTooLargeFindsNothing()
{
    QFETCH(QString, table);
    // Both numbers exceed a signed 64-bit integer, the second by exactly one, since the maximum is
    // 9223372036854775807. Its town shows that the check also applies when another word follows.
    for (const QString& text : {QStringLiteral("99999999999999999999"), QStringLiteral("9223372036854775808 Bonn")}) {
        // Database 2 is passed even for tables such as WIE; only the kind of the result is looked
        // at and no query is run.
        const QuickSearch::Result r = QuickSearch::search(table, text, QStringLiteral("Nr"), 2);
        QCOMPARE(int(r.kind), int(QuickSearch::Kind::Clear));
    }
    // the largest number that fits is still searched
    QCOMPARE(int(QuickSearch::search(table, QStringLiteral("999999999999999999"), QStringLiteral("Nr"), 2).kind),
             int(QuickSearch::Kind::Query));
}

// Gives the same list as "*" in weighingSearch; the cancelled 8000003 is missing from both.
void TestQuickSearch::plusReloadsTheWholeList()
{
    // "+" is the list of the table as it loads: uncancelled weighings, newest first
    QCOMPARE(numbersFound("WIE", "+", 3), (QList<qint64>{8000008, 8000007, 8000006, 8000005, 8000004, 8000002, 8000001}));
}

void TestQuickSearch::typingPause()
{
    QuickSearchTimer timer;
    // A short pause keeps the test quick; the default is checked on a fresh timer at the end.
    timer.setPauseMs(50);
    QSignalSpy spy(&timer, &QuickSearchTimer::searchRequested);
    timer.textEdited("Me");
    QTest::qWait(20);
    timer.textEdited("Mei");
    // By now about 50 ms have passed since "Me", enough for its own pause, but only 30 since
    // "Mei". A signal at this point would mean that the second keystroke did not restart the
    // timer.
    QTest::qWait(30);
    QCOMPARE(spy.count(), 0); // each keystroke restarts the pause
    // Waits in the event loop until the signal arrives, since the exact moment depends on the
    // machine's load. One signal for two edits shows that "Me" was dropped.
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("Mei"));
    timer.textEdited("+");
    QCOMPARE(spy.count(), 2); // at once
    // No pause may be left running after "+", or a second search would follow the immediate one.
    QVERIFY(!timer.isWaiting());
    QCOMPARE(QuickSearchTimer().pauseMs(), 1000);
}

QTEST_MAIN(TestQuickSearch)
// Another program made the weighing table's index unsound (an upgrade
// rebuild drops the triggers) and saved a weighing the index does not hold,
// after this program found the index sound: the list still shows it (its
// rows come from the scan), and the next start makes the index anew.
void TestQuickSearch::indexLostByAnotherProgramIsNotTrusted()
{
    if (pondra::test::testOnServer())
        QSKIP("a server has no search index");
    db::Database* documents = m_files.connection(DbRole::Documents);
    // Built while the index is still sound, and kept to be run again after the damage.
    const QuickSearch::Result before = QuickSearch::search(QStringLiteral("WIE"), QStringLiteral("HX-B"), QStringLiteral("Nr"), 3);
    QVERIFY(before.query.walks());
    db::Error e;
    // A second connection to the same file plays the other program; the first one learns of its
    // changes only through the database.
    auto other = db::Database::open(documents->path(), QString(), &e);
    QVERIFY2(other, qPrintable(e.description));
    // Without its insert trigger the index is not told of the row added next.
    QCOMPARE(sqlite3_exec(other->sqliteHandle(), "DROP TRIGGER _pondra_grams_WIE_ai", nullptr, nullptr, nullptr),
             SQLITE_OK);
    QVERIFY(!other->execute(QStringLiteral("insert into WIE (Nr, KunNr, Name1, KENNZEICHEN, Gewicht, storniert) "
                                           "values (8000009, 100200, 'Meier Bau', 'HX-B 99', 7000, 0)")));
    // Closes the other connection before the list is read, so nothing of it stays open on the
    // file.
    other.reset();
    // Covers both moments: a query made before the damage, which still carries its walk, and one
    // made after it. The first must notice at run time that the index can no longer be relied on.
    for (const ListQuery& query : {before.query, QuickSearch::search(QStringLiteral("WIE"), QStringLiteral("HX-B"),
                                                                     QStringLiteral("Nr"), 3)
                                                     .query}) {
        ListModel model;
        QVERIFY(!model.setQuery(documents, query));
        QList<qint64> found;
        for (int i = 0; i < model.rowCount(); ++i)
            found << model.value(i, 0).toLongLong();
        // 8000009 is the row the index lacks. The other three are "HX-B 300000", "hx-b 7" and
        // "HX-B 12", newest first.
        QCOMPARE(found, QList<qint64>({8000009, 8000008, 8000007, 8000006}));
    }
    // A search made now must no longer choose the index, until it has been built again.
    QVERIFY(!QuickSearch::search(QStringLiteral("WIE"), QStringLiteral("HX-B"), QStringLiteral("Nr"), 3).query.walks());
    // what the next start does
    QVERIFY(!SearchIndex::ensure(*documents));
    const QuickSearch::Result after = QuickSearch::search(QStringLiteral("WIE"), QStringLiteral("HX-B"), QStringLiteral("Nr"), 3);
    QVERIFY(after.query.walks());
    ListModel model;
    QVERIFY(!model.setQuery(documents, after.query));
    // Four rows through the walk prove that the rebuilt index holds 8000009 too; the old one would
    // have given three.
    QCOMPARE(model.rowCount(), 4);
}

#include "tst_quicksearch.moc"
