// Navigator rules: tree, opening requests, menus, sub lists, the waste
// register, the copy of a weighing, transfers and the live weight.
#include "Database.h"
#include "DatabaseFiles.h"
#include "MasterDataFixture.h"
#include "Messages.h"
#include "NavTree.h"
#include "NavigatorRecords.h"
#include "NavigatorRules.h"
#include "Texts.h"
#include "Users.h"
#include "WasteRegister.h"

#include <QTest>

using namespace pondra;
using pondra::test::allRows;
using pondra::test::MasterDataFixture;

namespace {

// Builds a catalogue row for the tree tests. The defaults describe an entry that shows without any
// right; the caption number is 1000 + folge, so folge 7 gives "1007".
DataRow row(int folge, const QString& table, int heading, qint64 access = 0, bool display = true,
            bool mainTable = true)
{
    DataRow r;
    r.folge = folge;
    r.table = table;
    r.name = QString::number(1000 + folge);
    r.parentIndex = heading;
    r.display = display;
    r.mainTable = mainTable;
    r.access = access;
    r.database = 2;
    return r;
}

QStringList tablesOf(const QList<NavHeading>& tree)
{
    QStringList out;
    // Nodes become "heading:table" with headings counted from 1. One list comparison then covers
    // which nodes exist, where they hang and in what order.
    for (int h = 0; h < tree.size(); ++h)
        for (const NavNode& n : tree.at(h).nodes)
            out.append(QStringLiteral("%1:%2").arg(h + 1).arg(n.table));
    return out;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each of its data rows, so every
// run starts on new databases. That is why tests can insert fixed numbers and expect exact
// counters. Rules from NavigatorRules and NavTree::build are tested on plain values; the register,
// copy, delete and live weight tests write rows and read them back.
class TestNavigator : public QObject
{
    Q_OBJECT

private slots:
    void afterSave_data();
    void afterSave();
    void init();
    void cleanup();

    void treeFilters_data();
    void treeFilters();
    void treeFromSeededCatalogue();

    void openRequests_data();
    void openRequests();
    void mainMenuRights_data();
    void mainMenuRights();
    void subListsOfACustomer();
    void subListNewNeedsRights();

    void registerPositionsAndRekNr();
    void registerDirectionAndSupplier();
    void nextRepNrOtherDirection();

    void copyWeighing();
    void copyIntoEmptyRange();
    void deleteTransfer();
    void liveWeight();

private:
    void addWeighing(qint32 nr, qint32 kunNr, const QString& name, const QString& w1datum, int w1wert,
                     const QString& w2datum, int w2wert, const QString& absnr, int storniert = 0);
    // Created before m_files and released after it, in init() and cleanup() as well as by member
    // order.
    std::unique_ptr<MasterDataFixture> m_fixture;
    std::unique_ptr<DatabaseFiles> m_files;
};

void TestNavigator::init()
{
    m_fixture = std::make_unique<MasterDataFixture>();
    m_files = std::make_unique<DatabaseFiles>();
    QString error;
    QVERIFY2(m_fixture->setUp(*m_files, &error), qPrintable(error));
    // The helpers of the fixture return the error text, so an empty string means success.
    // Comparing with it puts the database message into the test output.
    QCOMPARE(MasterDataFixture::addMasterData(*m_files->connection(DbRole::MasterData)), QString());
}

void TestNavigator::cleanup()
{
    // The text lookup is one instance for the whole program and outlives the test, so it is
    // detached before the files it was given are destroyed.
    TextLookup::instance().setDatabaseFiles(nullptr);
    m_files.reset();
    m_fixture.reset();
}

void TestNavigator::addWeighing(qint32 nr, qint32 kunNr, const QString& name, const QString& w1datum, int w1wert,
                                const QString& w2datum, int w2wert, const QString& absnr, int storniert)
{
    // Names and values are paired by position, so both lists must be changed together. The weight
    // is the difference without sign: 30000 and 12000 give 18000, in either order. RekNr 0 marks a
    // weighing not yet in a register. The client text has two lines, which
    // registerDirectionAndSupplier() relies on.
    const QString e = MasterDataFixture::insert(
        *m_files->connection(DbRole::Documents), QStringLiteral("WIE"),
        {"Nr", "KunNr", "Name1", "Name2", "str", "Land", "Plz", "Ort", "KENNZEICHEN", "auftraggeber", "Gewicht",
         "w1datum", "w1wert", "w2datum", "w2wert", "notizen", "storniert", "absnr", "absbez", "RekNr"},
        {nr, kunNr, name, QString(), "Ringstr. 1", "D", "59063", "Hamm", "HX-AB 123", "Auftrag\r\nZeile 2",
         qAbs(w1wert - w2wert), w1datum, w1wert, w2datum, w2wert, "Notiz", storniert, absnr,
         absnr.isEmpty() ? QString() : QStringLiteral("Gemische"), 0});
    QCOMPARE(e, QString());
}

void TestNavigator::treeFilters_data()
{
    QTest::addColumn<bool>("allRights");
    QTest::addColumn<qint64>("tableRights");
    QTest::addColumn<bool>("settingsRight");
    QTest::addColumn<quint32>("company");
    QTest::addColumn<QStringList>("expected");

    const QStringList everything = {"1:KUN", "1:BAU", "2:WIE", "5:EINSTELLUNGEN", "5:USR"};
    // With all rights, neither the table rights of 0 nor the missing settings right hides a node.
    QTest::newRow("all rights") << true << qint64(0) << false << 0u << everything;
    // Rights 4 do not contain the 8 that the USR row asks for, so this node drops out. In the next
    // row 12 is 8 + 4 and brings it back.
    QTest::newRow("no table right 8") << false << qint64(4) << true << 0u
                                      << QStringList{"1:KUN", "1:BAU", "2:WIE", "5:EINSTELLUNGEN"};
    QTest::newRow("table rights contain 8") << false << qint64(12) << true << 0u << everything;
    // The settings node depends on its own flag and not on the table rights: its row asks for no
    // right at all.
    QTest::newRow("no right 256: no settings") << false << qint64(8) << false << 0u
                                               << QStringList{"1:KUN", "1:BAU", "2:WIE", "5:USR"};
    // A company setting hides the node even for a user with all rights.
    QTest::newRow("bit 256 hides sites") << true << qint64(0) << false << 256u
                                         << QStringList{"1:KUN", "2:WIE", "5:EINSTELLUNGEN", "5:USR"};
}

void TestNavigator::treeFilters()
{
    QFETCH(bool, allRights);
    QFETCH(qint64, tableRights);
    QFETCH(bool, settingsRight);
    QFETCH(quint32, company);
    QFETCH(QStringList, expected);
    // Three rows must not show in any case: FZG is not displayed, WKA1 is not a main table, and
    // XYZ names heading 7, which does not exist.
    const QList<DataRow> rows = {row(1, "KUN", 1),          row(2, "BAU", 1),
                                 row(3, "FZG", 1, 0, false), row(4, "WKA1", 1, 0, true, false),
                                 row(5, "WIE", 2),          row(6, "EINSTELLUNGEN", 5),
                                 row(7, "USR", 5, 8),       row(8, "XYZ", 7)};
    const QList<NavHeading> tree = NavTree::build(rows, {allRights, tableRights, settingsRight, company});
    // Headings without nodes stay in the tree, here the third, fourth and sixth, so a heading's
    // position is its number minus 1.
    QCOMPARE(tree.size(), 6);
    QList<int> captions;
    for (const NavHeading& h : tree)
        captions.append(h.captionNumber);
    QCOMPARE(captions, (QList<int>{1221, 1265, 1223, 1266, 1267, 1268}));
    QCOMPARE(tablesOf(tree), expected);
}

void TestNavigator::treeFromSeededCatalogue()
{
    QList<NavHeading> tree;
    // The returned error counts as true when something failed, hence the negation; the same
    // pattern is used for the other calls that return one.
    QVERIFY(!NavTree::load(*m_files->connection(DbRole::System), {true, 0, true, 0x4000}, &tree));
    const QStringList tables = tablesOf(tree);
    QVERIFY2(tables.contains("1:KUN") && tables.contains("2:WIE"), qPrintable(tables.join(',')));
    // a hidden catalogue row never becomes a node
    QVERIFY(!tables.contains("2:TRANS1"));
    for (const NavNode& n : tree.at(0).nodes) {
        if (n.table == QLatin1String("BAU"))
            QCOMPARE(n.captionNumber, 2207); // "Wäger" with bit 0x4000
        // The tag carries the table name between semicolons, so a name or statement containing one
        // would break it apart.
        QVERIFY(n.tag.startsWith(QStringLiteral("TAB;") + n.table + QStringLiteral(";")));
    }
}

void TestNavigator::openRequests_data()
{
    // Modes used here are 0 for change, 1 for new and 3 for copy. The request is one string
    // separated by semicolons: table, key, further key parts and, last, the title.
    QTest::addColumn<QString>("table");
    QTest::addColumn<QVariantList>("row");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("request");

    using T = NavigatorRules::OpenTarget;
    QTest::newRow("KUN") << "KUN" << QVariantList{100100, "Müller"} << 0 << int(T::Editor)
                         << "KUN;100100;2;;;Kunden";
    QTest::newRow("USR title with name") << "USR" << QVariantList{"anna"} << 0 << int(T::Editor)
                                         << "USR;anna;2;;;Kunden anna";
    // The rows of REK start with the year, which is not unique, so the number in the second column
    // becomes the key.
    QTest::newRow("REK by column 2") << "REK" << QVariantList{2024, 7} << 0 << int(T::Editor) << "REK;7;2;;;Kunden";
    QTest::newRow("WIE to weighing window") << "WIE" << QVariantList{8000003} << 0 << int(T::WeighingWindow)
                                            << "WIE;8000003;;;;Kunden";
    // The request names the copy, 8000009, and not the selected weighing 8000003, so the window
    // does not open the original.
    QTest::newRow("WIE copy opens the copy") << "WIE" << QVariantList{8000003} << 3 << int(T::WeighingWindow)
                                             << "WIE;8000009;;;;Kunden";
    QTest::newRow("empty column 1") << "KUN" << QVariantList{QVariant()} << 0 << int(T::Nothing) << "";
    // Without a selected row the key parts stay empty. With one, the next rows expect its key to
    // be handed on even though a new record is made.
    QTest::newRow("new without row") << "ART" << QVariantList{} << 1 << int(T::Editor) << "ART;;;;;Kunden";
    QTest::newRow("new with row: its key as K1") << "ART" << QVariantList{3, "Altholz"} << 1 << int(T::Editor)
                                                 << "ART;3;2;;;Kunden";
    QTest::newRow("new with row: two-part key") << "BITS" << QVariantList{"VERTEILER", 4} << 1 << int(T::Editor)
                                                << "BITS;VERTEILER;4;;;Kunden";
    QTest::newRow("new user: title without the selected name") << "USR" << QVariantList{"anna"} << 1
                                                               << int(T::Editor) << "USR;anna;2;;;Kunden";
    QTest::newRow("new with empty key: as without row") << "ART" << QVariantList{QVariant()} << 1 << int(T::Editor)
                                                        << "ART;;;;;Kunden";
    // The exception to that: for a vehicle the selected number would be taken as the owner's, so
    // the key is dropped.
    QTest::newRow("new vehicle: no vehicle number as owner") << "FZG" << QVariantList{3, 100100} << 1
                                                             << int(T::Editor) << "FZG;;;;;Kunden";
    // Code 0 is refused with a message, while an empty key, as in the KUN row above, does nothing
    // and says nothing.
    QTest::newRow("MWST code 0 refused") << "MWST" << QVariantList{0, 0.0} << 0 << int(T::Refused) << "";
    QTest::newRow("MWST code 1 opens") << "MWST" << QVariantList{1, 19.0} << 0 << int(T::Editor)
                                       << "MWST;1;2;;;Kunden";
}

void TestNavigator::openRequests()
{
    QFETCH(QString, table);
    QFETCH(QVariantList, row);
    QFETCH(int, mode);
    QFETCH(int, target);
    QFETCH(QString, request);
    // The last argument is the number of the copied weighing. The WIE row with mode 0 shows that
    // it is ignored outside a copy.
    const NavigatorRules::OpenRequest r =
        NavigatorRules::openRequest(table, row, mode, 2, QStringLiteral("Kunden"), 8000009);
    QCOMPARE(int(r.target), target);
    QCOMPARE(r.request, request);
    if (r.target == NavigatorRules::OpenTarget::Refused)
        QCOMPARE(r.refusal, tx(4962));
}

void TestNavigator::mainMenuRights_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<qint32>("rights");
    QTest::addColumn<bool>("hasRows");
    QTest::addColumn<quint32>("company");
    QTest::addColumn<QString>("expected"); // change,new visible,new enabled,copy,delete,register

    // Rights 3 are 1 + 2. Without rows there is nothing to change, but a new record is still
    // possible. The row with right 1 alone keeps "new" and loses "change", so changing a customer
    // needs right 2.
    QTest::newRow("KUN change needs rows") << "KUN" << 3 << false << 0u << "0110000";
    QTest::newRow("KUN full") << "KUN" << 3 << true << 0u << "1110000";
    QTest::newRow("KUN right 1 only") << "KUN" << 1 << true << 0u << "0110000";
    QTest::newRow("BAU rights 32/16") << "BAU" << 48 << true << 0u << "1110000";
    // Without any right, "new" stays visible but disabled, which is why the two are separate
    // digits.
    QTest::newRow("ART always changes") << "ART" << 0 << false << 0u << "1100000";
    QTest::newRow("WIE copy, no new") << "WIE" << 0 << true << 0u << "1001000";
    QTest::newRow("REK register entries") << "REK" << 128 << true << 0u << "1110010";
    // Right 128 is not enough for deleting: the company setting 4096 must be set as well, as the
    // next row shows.
    QTest::newRow("TRANS delete with 4096") << "TRANS" << 128 << true << 4096u << "0000100";
    QTest::newRow("TRANS no delete without bit") << "TRANS" << 128 << true << 0u << "0000000";
    QTest::newRow("code table right 64") << "LAND" << 64 << true << 0u << "1110000";
    QTest::newRow("MAN right 256, no new") << "MAN" << 256 << true << 0u << "1000000";
}

void TestNavigator::mainMenuRights()
{
    QFETCH(QString, table);
    QFETCH(qint32, rights);
    QFETCH(bool, hasRows);
    QFETCH(quint32, company);
    QFETCH(QString, expected);
    RightsState state;
    state.access = rights;
    const NavigatorRules::MainMenu m = NavigatorRules::mainMenu(table, state, hasRows, company);
    const auto b = [](bool v) { return v ? QLatin1Char('1') : QLatin1Char('0'); };
    // The digits follow the order given at the "expected" column. The seventh is a fixed 0, so it
    // tests nothing and has to stay 0 in the data rows.
    const QString got = QString() + b(m.changeEnabled) + b(m.newVisible) + b(m.newEnabled) + b(m.copyVisible) +
                        b(m.deleteVisible) + b(m.registerEntries) + QLatin1Char('0');
    QCOMPARE(got, expected);
}

void TestNavigator::subListsOfACustomer()
{
    db::Database& sta = *m_files->connection(DbRole::MasterData);
    const NavigatorRules::SubListKey key = NavigatorRules::subListFor(QStringLiteral("KUN"), 3);
    QCOMPARE(key.subList, QStringLiteral("FZG"));
    ListModel model;
    QVERIFY(!model.setQuery(&sta, NavigatorRules::subListQuery(key.subList, 100100, QStringLiteral("Nr"))));
    // Loads the remaining rows first, so that rowCount() gives the full number and not just what
    // has been fetched so far.
    model.fetchAll();
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(NavigatorRules::subListFor(QStringLiteral("REK"), 2).subList, QStringLiteral("REPA"));
    // The key column is the second for the same reason as in openRequests(): the year comes first.
    QCOMPARE(NavigatorRules::subListFor(QStringLiteral("REK"), 2).keyColumn, 2);
    // A table without a sub list at this position gives an empty name, not an error.
    QVERIFY(NavigatorRules::subListFor(QStringLiteral("WKA"), 1).subList.isEmpty());
}

void TestNavigator::subListNewNeedsRights()
{
    RightsState rights;
    rights.access = 1;
    const QVariantList owner = {100100, "Müller Bau GmbH"};
    // a new vehicle needs rights 1 and 2, a new contact right 1
    QCOMPARE(int(NavigatorRules::subOpenRequest("KUN", "FZG", owner, {}, 1, "Kunden", rights).target),
             int(NavigatorRules::OpenTarget::Nothing));
    const auto kon = NavigatorRules::subOpenRequest("KUN", "KON", owner, {}, 1, "Kunden", rights);
    // The key is the owner's number, as the contact does not exist yet, and the title ends with
    // the owner's name. A new vehicle, below, gets a fixed title without the name.
    QCOMPARE(kon.request, QStringLiteral("KON;100100;;;;") + tx(1292) + QStringLiteral(": Müller Bau GmbH"));
    rights.access = 3;
    const auto fzg = NavigatorRules::subOpenRequest("KUN", "FZG", owner, {}, 1, "Kunden", rights);
    QCOMPARE(fzg.request, QStringLiteral("FZG;100100;;;;") + tx(1768));
    QCOMPARE(fzg.mode, 1);
    // a weighing of the customer opens in the weighing window only with 128 and table right 16
    const auto wie = NavigatorRules::subOpenRequest("KUN", "WIEA", owner, {8000001}, 0, "Kunden", rights);
    QCOMPARE(int(wie.target), int(NavigatorRules::OpenTarget::Nothing));
    // Replaces the earlier rights instead of adding to them, so the weighing opens with 128 alone
    // and without the customer rights 1 and 2.
    rights.access = 128;
    rights.posAccess = 16;
    // The key comes from the selected row of the sub list, not from the owner.
    QCOMPARE(NavigatorRules::subOpenRequest("KUN", "WIEA", owner, {8000001}, 0, "Kunden", rights).request,
             QStringLiteral("WIEA;8000001;;;;Kunden"));
}

void TestNavigator::registerPositionsAndRekNr()
{
    db::Database& bel = *m_files->connection(DbRole::Documents);
    QCOMPARE(MasterDataFixture::insert(bel, "REK", {"Jahr", "Nr", "SDatum", "EDatum"},
                                       {2024, 1, "2024-01-01", "2024-12-31"}),
             QString());
    // Two weighings belong in the register. The third lies before its start date, the fourth has
    // no waste code, and both must be left alone.
    addWeighing(8000001, 100100, "Müller", "2024-03-05", 30000, "2024-03-05", 12000, "170107"); // incoming
    addWeighing(8000002, 100100, "Müller", "2024-03-06", 31000, "2024-03-06", 12500, "170107"); // incoming
    addWeighing(8000003, 100100, "Müller", "2023-12-30", 30000, "2023-12-30", 12000, "170107"); // other year
    addWeighing(8000004, 100100, "Müller", "2024-03-07", 30000, "2024-03-07", 12000, "");       // no waste code

    WasteRegister reg(bel, m_files->connection(DbRole::MasterData));
    QVERIFY(!reg.GetWiegungen(1));
    const auto reks = allRows(bel, "select Nr, RekNr from WIE order by nr");
    // The number joins year and position: 2024 * 100000 + 1 = 202400001. The two weighings that
    // were left out keep their 0.
    QCOMPARE(reks.at(0).at(1).toLongLong(), 2024LL * 100000 + 1);
    QCOMPARE(reks.at(1).at(1).toLongLong(), 2024LL * 100000 + 2);
    QCOMPARE(reks.at(2).at(1).toLongLong(), 0LL);
    QCOMPARE(reks.at(3).at(1).toLongLong(), 0LL);
    // One row per year holds the last number given out in each direction: two incoming, no
    // outgoing.
    QCOMPARE(allRows(bel, "select Jahr, ENr, ANr from RNR"), (QList<QVariantList>{{2024, 2, 0}}));
    const auto reps = allRows(bel, "select Nr, EA, WieNr, RekNr, Gewicht from REP order by nr");
    QCOMPARE(reps.size(), 2);
    QCOMPARE(reps.at(0).mid(0, 4), (QVariantList{1, 1, 8000001, 1}));

    // a second run updates the rows it made and adds none
    QVERIFY(!bel.execute("update WIE set Gewicht=99 where nr=8000001"));
    QVERIFY(!reg.GetWiegungen(1));
    const auto again = allRows(bel, "select Nr, Gewicht from REP order by nr");
    QCOMPARE(again.size(), 2);
    QCOMPARE(again.at(0).at(1).toInt(), 99);
    QCOMPARE(allRows(bel, "select ENr from RNR").at(0).at(0).toInt(), 2);
}

void TestNavigator::registerDirectionAndSupplier()
{
    db::Database& bel = *m_files->connection(DbRole::Documents);
    QCOMPARE(MasterDataFixture::insert(bel, "REK", {"Jahr", "Nr", "SDatum", "EDatum"},
                                       {2024, 2, "2024-03-01", "2024-03-31"}),
             QString());
    // first weight lower than the second: outgoing; the later date counts
    addWeighing(8000010, 100100, "Müller", "2024-02-28", 9000, "2024-03-02", 25000, "170107");
    addWeighing(8000011, 100100, "Müller", "2024-03-10", 25000, "2024-03-11", 9000, "170107");
    // The master data may be missing: with a null pointer the positions are still built from the
    // weighing itself.
    WasteRegister reg(bel, nullptr);
    QVERIFY(!reg.GetWiegungen(2));
    const auto reps = allRows(bel, "select WieNr, EA, Nr, Lieferant, Datum from REP order by wienr");
    QCOMPARE(reps.size(), 2);
    // 9000 before 25000 means the vehicle left heavier, so the direction is 2, outgoing. It counts
    // although its first date is before March, because the later date, 2 March, falls into the
    // period.
    QCOMPARE(reps.at(0).at(1).toInt(), 2);
    // Outgoing positions have their own count, so this one is number 1.
    QCOMPARE(reps.at(0).at(2).toInt(), 1);
    // An outgoing position names the customer's address as supplier. The empty second name leaves
    // no blank line, and two spaces separate postcode and town.
    QCOMPARE(reps.at(0).at(3).toString(), QStringLiteral("Müller\nRingstr. 1\n59063  Hamm"));
    QCOMPARE(reps.at(0).at(4).toString().left(10), QStringLiteral("2024-03-02"));
    QCOMPARE(reps.at(1).at(1).toInt(), 1);
    // An incoming position takes the client text instead, with its line breaks reduced to a plain
    // line feed.
    QCOMPARE(reps.at(1).at(3).toString(), QStringLiteral("Auftrag\nZeile 2"));
    // Equal weights count as outgoing.
    QCOMPARE(WasteRegister::direction(100, 100), 2);
}

void TestNavigator::nextRepNrOtherDirection()
{
    WasteRegister reg(*m_files->connection(DbRole::Documents), nullptr);
    // Only directions 1 and 2 have a counter; another value gives 0 and no number is used up.
    QCOMPARE(reg.GetNextRepNr(2025, 3), 0);
    QCOMPARE(reg.GetNextRepNr(2025, 2), 1);
    // Each call uses up a number, so asking twice gives 1 and 2. The counters are separate for
    // each direction and each year, so the next two calls start at 1 again.
    QCOMPARE(reg.GetNextRepNr(2025, 2), 2);
    QCOMPARE(reg.GetNextRepNr(2025, 1), 1);
    QCOMPARE(reg.GetNextRepNr(2026, 1), 1);
}

void TestNavigator::copyWeighing()
{
    db::Database& bel = *m_files->connection(DbRole::Documents);
    addWeighing(8000005, 100100, "Müller", "2024-03-05", 30000, "2024-03-06", 12000, "170107");
    addWeighing(8000007, 100101, "Mümmel", "2024-03-05", 30000, "2024-03-06", 12000, "");
    db::Error e;
    const qint32 copy = NavigatorRecords::CopyWie(bel, 8000005, &e);
    QVERIFY2(!e, qPrintable(e.description));
    // The copy gets the highest existing number plus one, 8000007 + 1, and not the one after its
    // source.
    QCOMPARE(copy, 8000008);
    // The values below are read by column position, so a column inserted into WIE shifts them and
    // the indexes have to be adapted.
    const auto rows = allRows(bel, "select * from WIE where nr=?", {copy});
    QCOMPARE(rows.size(), 1);
    const QVariantList& r = rows.first();
    // The copy does not keep the customer: it gets number 100001 and the name ".". The country and
    // both weights, 30000 and 12000, are carried over.
    QCOMPARE(r.at(1).toInt(), 100001);
    QCOMPARE(r.at(2).toString(), QStringLiteral("."));
    QCOMPARE(r.at(5).toString(), QStringLiteral("D"));
    QCOMPARE(r.at(8).toString(), QString());
    QCOMPARE(r.at(10).toInt(), 0);
    QCOMPARE(r.at(21).toInt(), 30000);
    QCOMPARE(r.at(26).toInt(), 12000);
    // The note keeps its text and gains the number of the source, so a copy can be traced back.
    QCOMPARE(r.at(31).toString(), QStringLiteral("Notiz(8000005)"));
    QCOMPARE(r.at(32).toInt(), 0);
    QCOMPARE(r.at(38).toString(), QStringLiteral("COPY"));
    QCOMPARE(NavigatorRecords::CopyWie(bel, 12345, &e), 0); // no such weighing
}

void TestNavigator::copyIntoEmptyRange()
{
    // no weighing number yet in the weighing range: the copy is the first weighing
    db::Database& bel = *m_files->connection(DbRole::Documents);
    // Number 17 lies below the weighing range and must not count as the highest one, or the copy
    // would become 18.
    addWeighing(17, 100100, "Alt", "2024-03-05", 30000, "2024-03-06", 12000, "");
    QCOMPARE(NavigatorRecords::CopyWie(bel, 17), NavigatorRecords::FirstWeighingNumber);
}

void TestNavigator::deleteTransfer()
{
    db::Database& bel = *m_files->connection(DbRole::Documents);
    QCOMPARE(MasterDataFixture::insert(bel, "TRANS", {"Nr", "Gewicht", "Verarbeitet"}, {1, 12000, 1}), QString());
    QCOMPARE(MasterDataFixture::insert(bel, "TRANS", {"Nr", "Gewicht", "Verarbeitet"}, {2, 13000, 0}), QString());
    // Has to exist before the first delete, so that the message of the refusal is recorded and can
    // be checked.
    MessageRecorder messages;
    QCOMPARE(NavigatorRecords::DeleteTrans(bel, 1), NavigatorRecords::TransDelete::Processed);
    // Checked before the second delete, so the one message belongs to the refusal alone.
    QCOMPARE(messages.messages().size(), 1);
    QCOMPARE(messages.messages().first().text, tx(2017));
    QCOMPARE(NavigatorRecords::DeleteTrans(bel, 2), NavigatorRecords::TransDelete::Deleted);
    // The processed transfer is still there and the other one is gone.
    QCOMPARE(allRows(bel, "select Nr from TRANS"), (QList<QVariantList>{{1}}));
}

void TestNavigator::liveWeight()
{
    db::Database& sys = *m_files->connection(DbRole::System);
    // Nothing has been marked as changed yet, so the answer is "0". A missing database gives the
    // same, as the last check shows.
    QCOMPARE(NavigatorRecords::GetAnzeige(&sys), QStringLiteral("0"));
    QVERIFY(!sys.execute("update ANZEIGE set Wert='12340', Geaendert=1 where nr=1"));
    QCOMPARE(NavigatorRecords::GetAnzeige(&sys), QStringLiteral("12340"));
    // read once: the mark is reset
    QCOMPARE(NavigatorRecords::GetAnzeige(&sys), QStringLiteral("0"));
    QCOMPARE(NavigatorRecords::GetAnzeige(nullptr), QStringLiteral("0"));
}

void TestNavigator::afterSave_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text2");
    QTest::addColumn<bool>("search");
    QTest::addColumn<QString>("searchText");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("value");
    // Typed text wins over the name of the saved record and is trimmed. If nothing was typed, the
    // first word of the name is used, and "*" if that is empty too.
    QTest::newRow("customer, search kept") << "KUN" << " Meier bonn " << "Meier Bau" << true << "Meier bonn" << 0 << "100200";
    QTest::newRow("customer, first name word") << "KUN" << "" << "  Zacharias Erdbau" << true << "Zacharias" << 0 << "100200";
    QTest::newRow("customer without name") << "KUN" << "" << "" << true << "*" << 0 << "100200";
    // For materials the name is not used as search text, so the result is "*" although one is
    // given.
    QTest::newRow("material") << "ART" << "" << "Sand" << true << "*" << 0 << "100200";
    QTest::newRow("site, search kept") << "BAU" << "Bonn" << "x" << true << "Bonn" << 0 << "100200";
    // No search here: the row is found by its value in column 1, since the year stands in column
    // 0.
    QTest::newRow("register by its number") << "REK" << "" << "x" << false << "" << 1 << "100200";
    // The value to find is the trimmed name and not the key 100200, which makes this row differ
    // from the others.
    QTest::newRow("user by name") << "USR" << "" << " meier " << false << "" << 1 << "meier";
    QTest::newRow("code table") << "LAND" << "" << "x" << false << "" << 0 << "100200";
}

// A saved record is found again the way the list was made, never by loading
// every customer.
void TestNavigator::afterSave()
{
    QFETCH(QString, table);
    QFETCH(QString, typed);
    QFETCH(QString, text2);
    const NavigatorRules::AfterSave a = NavigatorRules::afterSave(table, typed, QStringLiteral("100200"), text2);
    // QTEST compares with the data column of the given name, which is why only the three inputs
    // are fetched above.
    QTEST(a.search, "search");
    QTEST(a.searchText, "searchText");
    QTEST(a.column, "column");
    QTEST(a.value, "value");
}

QTEST_MAIN(TestNavigator)
#include "tst_navigator.moc"
