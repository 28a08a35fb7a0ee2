// The ordered trigram index of the customers: made for a file that has none,
// kept by the triggers (in name order, holding no record that lost a text), made again
// when a table was rebuilt without them, left out for a table of an older
// layout, still right in a compacted copy.
#include "Database.h"
#include "Recordset.h"
#include "SearchIndex.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

using namespace pondra;

class TestSearchIndex : public QObject
{
    Q_OBJECT

private slots:
    void madeKeptAndRebuilt();
    void compactedCopyFindsTheSame();
    void largeTableFilledWhileInUse();
    void olderLayoutIsScanned();
    void indexOfAnEarlierVersionIsReplaced();
    void filledAsTheTriggersWrite();
    // last: its file stays open for all its rows
    void manyMatchesSortedOrWalked_data();
    void manyMatchesSortedOrWalked();

private:
    static std::unique_ptr<db::Database> customers(const QString& path, const QStringList& columns);
    static QList<qint64> found(db::Database& db, const QString& text, const QString& town = {});
    static QList<qint64> scanned(db::Database& db, const QString& text);
    static QString staleEntries(db::Database& db, const QString& text);
    static QString nameOrderOf(db::Database& db, const QString& text);
    QTemporaryDir m_dir;
    std::unique_ptr<db::Database> m_names; // closed before m_dir goes
};

std::unique_ptr<db::Database> TestSearchIndex::customers(const QString& path, const QStringList& columns)
{
    db::Error e;
    auto db = db::Database::create(path, QString(), &e);
    db::TableDef def;
    def.name = QStringLiteral("KUN");
    db::FieldDef nr;
    nr.name = QStringLiteral("Nr");
    nr.type = 4;
    def.fields << nr;
    for (const QString& c : columns) {
        db::FieldDef f;
        f.name = c;
        f.type = 10;
        f.size = 50;
        f.allowZeroLength = true;
        def.fields << f;
    }
    if (!db || db->createTable(def))
        return nullptr;
    return db;
}

// The customers whose names hold text, walked through the index in the
// list's order (by name); {-1} when the index cannot be used.
// With town: the second word of the search, the start of the town.
QList<qint64> TestSearchIndex::found(db::Database& db, const QString& text, const QString& town)
{
    SearchIndex::Walk walk;
    if (!SearchIndex::walk(QStringLiteral("KUN"), text, &walk, town))
        return {-1};
    const QString pattern = QLatin1Char('*') + text + QLatin1Char('*');
    QVariantList params{walk.trigram, pattern, pattern};
    QString where = QStringLiteral(" where (name1 like ? or name2 like ?)");
    if (!town.isEmpty()) {
        where += QStringLiteral(" and ort like ?");
        params << town + u'*';
    }
    // customers are sorted by name, the index holds them by rowid
    const QString order = walk.indexOrder.isEmpty() ? QStringLiteral("name1") : walk.indexOrder;
    db::Error e;
    auto rs = db.openRecordset(QStringLiteral("select Nr") + walk.from + where + QStringLiteral(" order by ") + order,
                               params, db::RecordsetType::Snapshot, &e);
    // as a list does: rows read on a schema changed meanwhile are not taken
    if (rs && !SearchIndex::trusted(walk, db))
        return {-1};
    QList<qint64> out;
    for (; rs && !rs->eof(); rs->moveNext())
        out << rs->value(0).toLongLong();
    return rs ? out : QList<qint64>{-2};
}

// The same search by scan, in the list's order.
QList<qint64> TestSearchIndex::scanned(db::Database& db, const QString& text)
{
    const QString pattern = QLatin1Char('*') + text + QLatin1Char('*');
    db::Error e;
    auto rs = db.openRecordset(QStringLiteral("select Nr from KUN where name1 like ? or name2 like ? order by name1"),
                               {pattern, pattern}, db::RecordsetType::Snapshot, &e);
    QList<qint64> out;
    for (; rs && !rs->eof(); rs->moveNext())
        out << rs->value(0).toLongLong();
    return rs ? out : QList<qint64>{-2};
}

// The records the index names for text beyond those whose names hold it:
// a change or delete that left the record's old trigrams in the index.
QString TestSearchIndex::staleEntries(db::Database& db, const QString& text)
{
    SearchIndex::Walk walk;
    if (!SearchIndex::walk(QStringLiteral("KUN"), text, &walk))
        return QStringLiteral("no index");
    const QString pattern = QLatin1Char('*') + text + QLatin1Char('*');
    db::Error e;
    auto rs = db.openRecordset(QStringLiteral("select Nr, name1, name2") + walk.from
                                   + QStringLiteral(" where not (name1 like ? or name2 like ?)"),
                               {walk.trigram, pattern, pattern}, db::RecordsetType::Snapshot, &e);
    if (!rs)
        return e.description;
    QStringList out;
    for (; !rs->eof(); rs->moveNext())
        out << rs->value(0).toString() + u' ' + rs->value(1).toString() + u'/' + rs->value(2).toString();
    return out.join(QStringLiteral(", "));
}

void TestSearchIndex::madeKeptAndRebuilt()
{
    const QString path = m_dir.filePath(QStringLiteral("sta.db"));
    auto db = customers(path, {QStringLiteral("Name1"), QStringLiteral("Name2"), QStringLiteral("Plz"), QStringLiteral("Ort")});
    QVERIFY(db);
    QVERIFY(!db->execute(QStringLiteral("insert into KUN (Nr, Name1, Name2) values (1, 'Meier Bau', ''), (2, 'Schulz', 'geb. MEIER')")));
    QCOMPARE(found(*db, QStringLiteral("meier")), QList<qint64>{-1}); // not made yet: no index is used
    QVERIFY(!SearchIndex::ensure(*db));
    QCOMPARE(found(*db, QStringLiteral("meier")), QList<qint64>({1, 2}));

    // kept by the triggers: new, changed and deleted rows, in name order
    QVERIFY(!db->execute(QStringLiteral("insert into KUN (Nr, Name1) values (3, 'Hans Meierhof')")));
    QVERIFY(!db->execute(QStringLiteral("insert into KUN (Nr, Name2) values (5, 'Meier ohne Namen')")));
    QCOMPARE(found(*db, QStringLiteral("meier")), QList<qint64>({5, 3, 1, 2}));
    QVERIFY(!db->execute(QStringLiteral("update KUN set Name2 = 'Müller' where Nr = 2")));
    QVERIFY(!db->execute(QStringLiteral("delete from KUN where Nr = 1")));
    QCOMPARE(found(*db, QStringLiteral("meier")), QList<qint64>({5, 3}));
    QCOMPARE(found(*db, QStringLiteral("MÜLL")), QList<qint64>{2});
    // a new name moves the record to its place in the order
    QVERIFY(!db->execute(QStringLiteral("update KUN set Name1 = 'Zacharias Meier' where Nr = 3")));
    QVERIFY(!db->execute(QStringLiteral("update KUN set Name1 = 'Anton' where Nr = 5")));
    QCOMPARE(found(*db, QStringLiteral("meier")), QList<qint64>({5, 3}));
    QVERIFY(!db->execute(QStringLiteral("update KUN set Name1 = 'Zeta' where Nr = 5")));
    QCOMPARE(found(*db, QStringLiteral("meier")), QList<qint64>({3, 5}));
    for (const char* text : {"meier", "schulz", "müller", "anton", "bau"})
        QCOMPARE(staleEntries(*db, QString::fromUtf8(text)), QString());
    // a changed town is found by the search's second word
    QVERIFY(!db->execute(QStringLiteral("update KUN set Ort = 'Bonn' where Nr = 3")));
    QCOMPARE(found(*db, QStringLiteral("meier"), QStringLiteral("BON")), QList<qint64>{3});
    QVERIFY(!db->execute(QStringLiteral("update KUN set Ort = 'Köln' where Nr = 3")));
    QCOMPARE(found(*db, QStringLiteral("meier"), QStringLiteral("bon")), QList<qint64>{});
    QCOMPARE(found(*db, QStringLiteral("meier"), QStringLiteral("KÖL")), QList<qint64>{3});

    // A program that rebuilt the table lost the triggers and wrote rows the
    // index does not know: searched by scan at once, the next start makes the
    // index again.
    sqlite3* h = db->sqliteHandle();
    QCOMPARE(sqlite3_exec(h, "DROP TRIGGER _pondra_grams_KUN_ai; INSERT INTO KUN (Nr, Name1) VALUES (4, 'Meier Neu')",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    QCOMPARE(found(*db, QStringLiteral("meier")), QList<qint64>{-1});
    QVERIFY(!SearchIndex::ensure(*db));
    QCOMPARE(found(*db, QStringLiteral("meier")), QList<qint64>({4, 3, 5}));
    QCOMPARE(staleEntries(*db, QStringLiteral("meier")), QString());
    SearchIndex::forget(db->path());
    QCOMPARE(found(*db, QStringLiteral("meier")), QList<qint64>{-1});
}

// A compacted copy (VACUUM INTO) keeps every record's rowid, which the index
// refers to: the copy finds what the original finds.
void TestSearchIndex::compactedCopyFindsTheSame()
{
    const QString path = m_dir.filePath(QStringLiteral("big.db"));
    auto db = customers(path, {QStringLiteral("Name1"), QStringLiteral("Name2"), QStringLiteral("Plz"), QStringLiteral("Ort")});
    QVERIFY(db);
    QVERIFY(!SearchIndex::ensure(*db));
    QVERIFY(!db->beginTransaction());
    for (int i = 0; i < 300; ++i)
        QVERIFY(!db->execute(QStringLiteral("insert into KUN (Nr, Name1) values (?, ?)"),
                             {i, QStringLiteral("Kunde %1 %2").arg(i % 7 ? "Meier" : "Schmidt").arg(i)}));
    QVERIFY(!db->commit());
    // gaps in the rowids, which a renumbering copy would close
    QVERIFY(!db->execute(QStringLiteral("delete from KUN where Nr < 150 and Nr % 3 = 0")));
    const QList<qint64> before = found(*db, QStringLiteral("schmidt"));
    QVERIFY(before.size() > 10);
    const QString copy = m_dir.filePath(QStringLiteral("copy.db"));
    sqlite3_stmt* st = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db->sqliteHandle(), "VACUUM INTO ?", -1, &st, nullptr), SQLITE_OK);
    sqlite3_bind_text(st, 1, copy.toUtf8().constData(), -1, SQLITE_TRANSIENT);
    QCOMPARE(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    SearchIndex::forget(path);
    db.reset();
    db::Error e;
    auto copied = db::Database::open(copy, QString(), &e);
    QVERIFY2(copied, qPrintable(e.description));
    QVERIFY(!SearchIndex::ensure(*copied));
    QCOMPARE(found(*copied, QStringLiteral("schmidt")), before);
    SearchIndex::forget(copy);
}

// A large table's index is filled a chunk at a time from the event loop (the
// first start of this version on a full installation must not keep other
// programs' saves waiting): searched by scan until then, and what was written
// meanwhile is found afterwards.
void TestSearchIndex::largeTableFilledWhileInUse()
{
    const QString path = m_dir.filePath(QStringLiteral("large.db"));
    auto db = customers(path, {QStringLiteral("Name1"), QStringLiteral("Name2"), QStringLiteral("Plz"), QStringLiteral("Ort")});
    QVERIFY(db);
    QVERIFY(!db->beginTransaction());
    for (int i = 0; i < 30000; ++i)
        QVERIFY(!db->execute(QStringLiteral("insert into KUN (Nr, Name1) values (?, ?)"),
                             {i, QStringLiteral("%1 Kunde %2").arg(i % 1000 ? "Schmidt" : "Hauser").arg(i)}));
    QVERIFY(!db->commit());
    QVERIFY(!SearchIndex::ensure(*db));
    const auto forget = qScopeGuard([&path] { SearchIndex::forget(path); });
    QCOMPARE(found(*db, QStringLiteral("hauser")), QList<qint64>{-1});
    // written while the index fills: a new record, a renamed one, a deleted one
    QVERIFY(!db->execute(QStringLiteral("insert into KUN (Nr, Name1) values (40000, 'Aaron Hauser')")));
    QVERIFY(!db->execute(QStringLiteral("update KUN set Name1 = 'Hauser Neu' where Nr = 29001")));
    QVERIFY(!db->execute(QStringLiteral("delete from KUN where Nr = 5000")));
    QTRY_VERIFY_WITH_TIMEOUT(found(*db, QStringLiteral("hauser")) != QList<qint64>{-1}, 30000);
    // the same records, in the same order, as the scan of the table
    db::Error e;
    auto scan = db->openRecordset(QStringLiteral("select Nr from KUN where name1 like '*hauser*' or name2 like '*hauser*' "
                                                 "order by name1"),
                                  {}, db::RecordsetType::Snapshot, &e);
    QVERIFY2(scan, qPrintable(e.description));
    QList<qint64> expected;
    for (; !scan->eof(); scan->moveNext())
        expected << scan->value(0).toLongLong();
    QCOMPARE(expected.size(), 31); // 30 of the first rows less the deleted one, the renamed and the new one
    QCOMPARE(found(*db, QStringLiteral("hauser")), expected);
    QCOMPARE(found(*db, QStringLiteral("hauser")), scanned(*db, QStringLiteral("hauser")));
    // many matches: looked up while walking the name order
    const QList<qint64> schmidt = scanned(*db, QStringLiteral("schmidt"));
    QCOMPARE(schmidt.size(), 29969); // less the renamed one
    QCOMPARE(found(*db, QStringLiteral("schmidt")), schmidt);
}

void TestSearchIndex::olderLayoutIsScanned()
{
    auto db = customers(m_dir.filePath(QStringLiteral("old.db")), {QStringLiteral("Name1")});
    QVERIFY(db);
    QVERIFY(!SearchIndex::ensure(*db));
    QCOMPARE(found(*db, QStringLiteral("meier")), QList<qint64>{-1});
    QVERIFY(!db->hasTable(QStringLiteral("_pondra_grams_KUN")));
}

// A file with the index an earlier version kept (a row per trigram and
// record, counts per trigram, their triggers) gets the new one on its next
// start, once: the old tables and triggers go.
void TestSearchIndex::indexOfAnEarlierVersionIsReplaced()
{
    const QString path = m_dir.filePath(QStringLiteral("earlier.db"));
    auto db = customers(path, {QStringLiteral("Name1"), QStringLiteral("Name2"), QStringLiteral("Plz"), QStringLiteral("Ort")});
    QVERIFY(db);
    QCOMPARE(sqlite3_exec(db->sqliteHandle(),
                          "CREATE TABLE _pondra_trigrams_KUN(_tri TEXT, _rid INTEGER); "
                          "CREATE TABLE _pondra_trigrams_KUN_n(_tri TEXT PRIMARY KEY, _n INTEGER); "
                          "CREATE TRIGGER _pondra_trigrams_KUN_ai AFTER INSERT ON KUN BEGIN "
                          "INSERT INTO _pondra_trigrams_KUN VALUES ('old', new.rowid); END; "
                          "INSERT OR REPLACE INTO _pondra_settings(name, value) VALUES ('search index KUN', 'ready'); "
                          "INSERT INTO KUN (Nr, Name1) VALUES (1, 'Meier Alt')",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    QVERIFY(!SearchIndex::ensure(*db));
    const auto forget = qScopeGuard([&path] { SearchIndex::forget(path); });
    QVERIFY(!db->hasTable(QStringLiteral("_pondra_trigrams_KUN")));
    QVERIFY(!db->hasTable(QStringLiteral("_pondra_trigrams_KUN_n")));
    // the old trigger is gone with its table: saving still works
    QVERIFY(!db->execute(QStringLiteral("insert into KUN (Nr, Name1) values (2, 'Meier Neu')")));
    QCOMPARE(found(*db, QStringLiteral("meier")), QList<qint64>({1, 2}));
    // made once: the next start keeps it (the schema stays as it is)
    const auto schemaVersion = [&db] {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db->sqliteHandle(), "PRAGMA schema_version", -1, &st, nullptr);
        const qint64 v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        return v;
    };
    const qint64 before = schemaVersion();
    QVERIFY(!SearchIndex::ensure(*db));
    QCOMPARE(schemaVersion(), before);
    QCOMPARE(found(*db, QStringLiteral("meier")), QList<qint64>({1, 2}));
}

// The fill of a table's index makes each record's tokens itself: they must
// be the ones its triggers write and take out again, or a deleted record's
// tokens stay behind (or others' go). The same records filled in and
// written through the triggers give the same index, and deleting them all
// through the triggers leaves it empty.
void TestSearchIndex::filledAsTheTriggersWrite()
{
    const QStringList columns = {QStringLiteral("Name1"), QStringLiteral("Name2"), QStringLiteral("Plz"), QStringLiteral("Ort")};
    const QList<QVariantList> records = {
        {"Müller & Söhne", "Müller", "53111", "Köln"},
        {"STRASSE", "Straße", "5311", "Bonn-Nord"},
        {"ÖLHANDEL Östra", QVariant(), "D-531", "Bo"},
        {"aaaaaaa", "", "", QVariant()},
        {"Meier \"Bau\" \\ GmbH", "Meier", "123456", "ßad Honnef"},
        {"Tab\tim Namen", "Zeile\nzwei", "1", "Tab\tOrt"},
        {QString::fromUtf8("Bau 😀 Kies"), QString::fromUtf8("Ωμέγας Ёлка 5µm"), "0", QString::fromUtf8("😀rt")},
        {"ab", QVariant(), QVariant(), "Köln"},
        {QVariant(), QVariant(), QVariant(), QVariant()},
        {"O'Brien", "c/o Ärzte", "50667", "Ärzteort"},
    };
    const auto insertAll = [&](db::Database& db) {
        for (int i = 0; i < records.size(); ++i) {
            const QVariantList& r = records.at(i);
            if (db.execute(QStringLiteral("insert into KUN (Nr, Name1, Name2, Plz, Ort) values (?, ?, ?, ?, ?)"),
                           {i + 1, r.at(0), r.at(1), r.at(2), r.at(3)}))
                return false;
        }
        return true;
    };
    // the terms of the index with the records holding each
    const auto terms = [](db::Database& db) {
        QStringList out;
        sqlite3* h = db.sqliteHandle();
        sqlite3_exec(h, "CREATE VIRTUAL TABLE IF NOT EXISTS temp.grams_terms USING fts5vocab(main, '_pondra_grams_KUN', 'row')",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, "SELECT term, doc FROM temp.grams_terms ORDER BY term", -1, &st, nullptr) != SQLITE_OK)
            return QStringList{QString::fromUtf8(sqlite3_errmsg(h))};
        while (sqlite3_step(st) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + u'='
                       + QString::number(sqlite3_column_int(st, 1));
        sqlite3_finalize(st);
        return out;
    };
    const QString filledPath = m_dir.filePath(QStringLiteral("filled.db"));
    const QString writtenPath = m_dir.filePath(QStringLiteral("written.db"));
    const auto forget = qScopeGuard([&] {
        SearchIndex::forget(filledPath);
        SearchIndex::forget(writtenPath);
    });
    auto filled = customers(filledPath, columns);
    QVERIFY(filled);
    QVERIFY(insertAll(*filled));
    QVERIFY(!SearchIndex::ensure(*filled)); // filled in from the records
    auto written = customers(writtenPath, columns);
    QVERIFY(written);
    QVERIFY(!SearchIndex::ensure(*written));
    QVERIFY(insertAll(*written)); // written by the triggers
    const QStringList filledTerms = terms(*filled);
    QVERIFY(filledTerms.contains(QStringLiteral("p53111=1"))); // the postcode's start is in it
    QCOMPARE(filledTerms, terms(*written));
    QVERIFY(!filled->execute(QStringLiteral("delete from KUN")));
    QCOMPARE(terms(*filled), QStringList());
    QCOMPARE(sqlite3_exec(filled->sqliteHandle(), "INSERT INTO _pondra_grams_KUN(_pondra_grams_KUN) VALUES('integrity-check')",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
}

// How the search of text finds its records in name order, as its plan
// tells: "sorted" (taken from the index and sorted), "walked" (the list's
// name order walked from its start, each looked up in the index's set) or
// "walked from the first" (the same from the first match's name on).
QString TestSearchIndex::nameOrderOf(db::Database& db, const QString& text)
{
    SearchIndex::Walk walk;
    if (!SearchIndex::walk(QStringLiteral("KUN"), text, &walk))
        return QStringLiteral("no index");
    const QByteArray sql = (QStringLiteral("EXPLAIN QUERY PLAN select Nr") + walk.from
                            + QStringLiteral(" where (name1 like ? or name2 like ?) order by name1"))
                               .toUtf8();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db.sqliteHandle(), sql.constData(), -1, &st, nullptr) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(db.sqliteHandle()));
    QString order = QStringLiteral("walked");
    while (sqlite3_step(st) == SQLITE_ROW) {
        const QByteArray step(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
        if (step.contains("TEMP B-TREE"))
            order = QStringLiteral("sorted");
        else if (step.contains("KUN USING INDEX") && step.contains("Name1>"))
            order = QStringLiteral("walked from the first");
    }
    sqlite3_finalize(st);
    return order;
}

// Many records named by the index: plain names are few comparisons each and
// are sorted (walking the name order reads every name before them), names
// with umlauts fold at each comparison and are found by walking the name
// order; both find what the scan finds, in its order.
void TestSearchIndex::manyMatchesSortedOrWalked_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("matches");
    QTest::addColumn<QString>("order");
    QTest::newRow("plain names last in the order") << QStringLiteral("wagner") << 3000 << "sorted";
    QTest::newRow("plain names first in the order") << QStringLiteral("BECKER") << 12000 << "sorted";
    QTest::newRow("few names with umlauts") << QStringLiteral("schäfer") << 100 << "sorted";
    QTest::newRow("names with umlauts") << QStringLiteral("Müller") << 1500 << "walked from the first";
    // the one without a name comes first: the walk starts at the start
    QTest::newRow("plain text, names with umlauts") << QStringLiteral("ller") << 1801 << "walked";
    QTest::newRow("more than any sort") << QStringLiteral("er ") << 16901 << "walked";
}

void TestSearchIndex::manyMatchesSortedOrWalked()
{
    QFETCH(QString, text);
    QFETCH(int, matches);
    QFETCH(QString, order);
    const QString path = m_dir.filePath(QStringLiteral("names.db"));
    if (!m_names) {
        m_names = customers(path, {QStringLiteral("Name1"), QStringLiteral("Name2"), QStringLiteral("Plz"), QStringLiteral("Ort")});
        QVERIFY(m_names);
        db::IndexDef byName;
        byName.name = QStringLiteral("Name1");
        byName.fields = {QStringLiteral("Name1")};
        QVERIFY(!m_names->createIndex(QStringLiteral("KUN"), byName));
        const struct
        {
            const char* name;
            int count;
        } names[] = {{"Becker", 12000}, {"Wagner", 3000}, {"Müller", 1500}, {"Keller", 300}, {"Schäfer", 100}};
        QVERIFY(!m_names->beginTransaction());
        int nr = 0;
        for (const auto& n : names) {
            for (int i = 0; i < n.count; ++i, ++nr)
                QVERIFY(!m_names->execute(QStringLiteral("insert into KUN (Nr, Name1) values (?, ?)"),
                                          {nr, QStringLiteral("%1 %2").arg(QString::fromUtf8(n.name)).arg((nr * 7919) % 100000)}));
        }
        // one without a name comes first in the name order
        QVERIFY(!m_names->execute(QStringLiteral("insert into KUN (Nr, Name2) values (?, ?)"), {nr, QStringLiteral("Zöller Kies")}));
        QVERIFY(!m_names->commit());
        QVERIFY(!SearchIndex::ensure(*m_names));
        QVERIFY(!SearchIndex::filling());
    }
    const QList<qint64> scan = scanned(*m_names, text);
    QCOMPARE(scan.size(), matches);
    QCOMPARE(nameOrderOf(*m_names, text), order);
    QCOMPARE(found(*m_names, text), scan);
}

QTEST_GUILESS_MAIN(TestSearchIndex)
#include "tst_searchindex.moc"
