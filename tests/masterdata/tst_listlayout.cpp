// Table metadata: the delivered field/data/SYS rows, the list column
// expression and the list-layout procedure.
#include "FieldDefs.h"
#include "ListLayout.h"
#include "ListViewSetup.h"
#include "MasterDataFixture.h"
#include "TextRules.h"

#include <QHeaderView>
#include <QLocale>
#include <QStandardItemModel>
#include <QTableView>

using namespace pondra;

namespace {

// Builds a field row in memory, so a test can make a layout without loading one from the database.
// The row is shown by default, and the sort, group and value list members keep their FieldRow
// defaults. Tests that need those set them on the returned copy.
FieldRow shownRow(int fieldNr, const QString& column, int type = 1)
{
    FieldRow f;
    f.table = QStringLiteral("T");
    f.fieldNr = fieldNr;
    f.dbfName = column;
    f.type = type;
    f.colShow = true;
    f.name = QStringLiteral("3001");
    return f;
}

} // namespace

// The tests share one set of database files and the process-wide TextLookup language. A test that
// switches the language has to put German (1) back, because others compare German captions.
// valueLists also rewrites the TEXTART rows in the shared System database.
class TstListLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void seedRowsFollowTheColumns_data();
    void seedRowsFollowTheColumns();
    void customerListLayout();
    void columnsKeepTheirCaptionsReadable();
    void tableWithoutRowsSelectsStar();
    void sortKeysAndGroups_data();
    void sortKeysAndGroups();
    void numberFormats_data();
    void numberFormats();
    void valueLists_data();
    void valueLists();
    void sysLists_data();
    void sysLists();
    void navigatorCatalogue();
    void markColumnsInEveryLanguage();

private:
    // Declared before the fixture, which receives a reference to it in setUp: members are
    // destroyed in reverse order, so the files outlive the fixture.
    DatabaseFiles m_files;
    test::MasterDataFixture m_fixture;
};

void TstListLayout::initTestCase()
{
    // With the C locale as process default, the dots and decimal commas that numberFormats expects
    // have to come from the layout's own formatting.
    QLocale::setDefault(QLocale::c());
    QString error;
    // A failure here makes Qt Test skip all the test functions, so they can rely on the fixture
    // being ready.
    QVERIFY2(m_fixture.setUp(m_files, &error), qPrintable(error));
}

void TstListLayout::seedRowsFollowTheColumns_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("dataTable");
    for (const char* t : {"KUN", "FZG", "WKA", "ART", "BAU", "ABS"})
        QTest::newRow(t) << QString::fromLatin1(t) << int(DbRole::MasterData) << QString::fromLatin1(t);
    QTest::newRow("WIE") << QStringLiteral("WIE") << int(DbRole::Documents) << QStringLiteral("WIE");
    // The field rows are filed under TRANS1 while the columns belong to the table TRANS, which is
    // why the data table has a column of its own.
    QTest::newRow("TRANS1") << QStringLiteral("TRANS1") << int(DbRole::Documents) << QStringLiteral("TRANS");
}

// Row n describes column n-1 of the table, without gaps; every caption
// exists in German and Dutch.
void TstListLayout::seedRowsFollowTheColumns()
{
    QFETCH(QString, table);
    QFETCH(int, role);
    QFETCH(QString, dataTable);
    QList<FieldRow> rows;
    QVERIFY(loadFieldRows(m_files, table, &rows).ok());
    db::TableDef def;
    QVERIFY(m_files.connection(DbRole(role))->tableDef(dataTable, &def).ok());
    // Has to come before the loop: a mismatch ends the test here, so def.fields.at(i) stays in
    // range below.
    QCOMPARE(rows.size(), def.fields.size());
    for (int i = 0; i < rows.size(); ++i) {
        const FieldRow& f = rows.at(i);
        QCOMPARE(f.fieldNr, i + 1);
        QCOMPARE(f.dbfName.toLower(), def.fields.at(i).name.toLower());
        QVERIFY2(f.captionNumber() > 0, qPrintable(f.dbfName));
        for (int language : {1, 2}) {
            TextLookup::instance().setUp(language, 0);
            const QString caption = tx(f.captionNumber());
            // A caption that equals its own number counts as missing. For number 3001, the text
            // "3001" fails in either language.
            QVERIFY2(caption != QString::number(f.captionNumber()),
                     qPrintable(QStringLiteral("%1 %2 language %3").arg(table, f.name).arg(language)));
        }
        // Back to German after each field row, so that the Dutch pass does not leak into the tests
        // that follow.
        TextLookup::instance().setUp(1, 0);
    }
    // "*" is the result when no column is shown, so this proves that each of these tables has at
    // least one shown column.
    QVERIFY(listColumnExpression(rows) != QLatin1String("*"));
}

// The positions used below count the shown columns from 0, in the order of the column expression:
// Nr is 0, Name1 is 1, gesperrt is 7 and Warnungen is 8.
void TstListLayout::customerListLayout()
{
    ListLayout layout;
    QVERIFY(ListLayout::load(m_files, QStringLiteral("KUN"), ListLayout::Use::SelectionDialog, &layout).ok());
    QCOMPARE(layout.columnExpression(),
             QStringLiteral("Nr, Name1, Name2, str, Plz, Ort, Land, gesperrt, Warnungen"));
    QCOMPARE(layout.columns().at(0).caption, QStringLiteral("Kundennummer"));
    QCOMPARE(layout.columns().at(1).caption, QStringLiteral("Name 1"));
    QCOMPARE(layout.columns().at(1).widthTwips, 2800);
    QVERIFY(layout.columns().at(7).checkBox);
    QCOMPARE(ListLayout::alignment(layout.columns().at(0).colAlign, layout.columns().at(0).type),
             Qt::AlignRight | Qt::AlignVCenter);
    // The expression spells the column "gesperrt" and the lookup asks for "GESPERRT", so letter
    // case must not matter.
    QCOMPARE(layout.markColumn(QStringLiteral("GESPERRT")), 7);
    QCOMPARE(layout.markColumn(QStringLiteral("WARNUNGEN")), 8);
}

// A stored width narrower than its caption ("Kundennummer" in 900 twips)
// widens to the caption; wider stored widths stay as they are.
void TstListLayout::columnsKeepTheirCaptionsReadable()
{
    ListLayout layout;
    QVERIFY(ListLayout::load(m_files, QStringLiteral("KUN"), ListLayout::Use::Navigator, &layout).ok());
    QStandardItemModel model(1, layout.columnCount());
    for (int i = 0; i < layout.columnCount(); ++i)
        model.setHeaderData(i, Qt::Horizontal, layout.columns().at(i).caption);
    QTableView view;
    view.setModel(&model);
    applyListLayout(&view, layout);
    // Measured with the header's font, not the view's, because the captions are drawn in the
    // header.
    const QFontMetrics metrics = view.horizontalHeader()->fontMetrics();
    const double scale = view.logicalDpiX() / 96.0;
    // At 1440 twips to the inch, 900 twips are 0.625 inch, or 60 pixels at 96 dpi. The scale
    // adapts this to the resolution of the view.
    const int numberWidth = twipsToPixels(layout.columns().at(0).widthTwips, scale);
    // Guards the premise: if the caption already fitted into the stored width, the next check
    // would pass without any widening.
    QVERIFY(metrics.horizontalAdvance(layout.columns().at(0).caption) > numberWidth); // the case at hand
    QVERIFY(view.columnWidth(0) > metrics.horizontalAdvance(layout.columns().at(0).caption));
    QCOMPARE(view.columnWidth(1), twipsToPixels(layout.columns().at(1).widthTwips, scale));
}

// Two ways lead to "*". A table without field rows still loads without error and gives an empty
// layout, and rows that are all hidden leave no column to name.
void TstListLayout::tableWithoutRowsSelectsStar()
{
    ListLayout layout;
    QVERIFY(ListLayout::load(m_files, QStringLiteral("MKZ"), ListLayout::Use::Navigator, &layout).ok());
    QVERIFY(layout.isEmpty());
    QCOMPARE(layout.columnExpression(), QStringLiteral("*"));
    QList<FieldRow> rows = {shownRow(1, "Nr")};
    rows[0].colShow = false;
    QCOMPARE(listColumnExpression(rows), QStringLiteral("*"));
}

void TstListLayout::sortKeysAndGroups_data()
{
    QTest::addColumn<QList<int>>("shown"); // fieldnr of shown rows
    QTest::addColumn<int>("keyFieldNr");
    // 1 sorts ascending and -1 descending. The test writes the same value to the sort key and to
    // the group.
    QTest::addColumn<int>("order");
    QTest::addColumn<int>("expectedColumn"); // -1: key dropped
    QTest::addColumn<bool>("descending");
    QTest::newRow("first column ascending") << QList<int>{1, 2, 3} << 1 << 1 << 0 << false;
    QTest::newRow("third column descending") << QList<int>{1, 2, 3} << 3 << -1 << 2 << true;
    // Keys count fieldnr among the shown columns: with column 2 hidden,
    // fieldnr 3 addresses a column that is not there.
    QTest::newRow("hidden column before it") << QList<int>{1, 3} << 3 << 1 << -1 << false;
    // Fieldnr 2 is still the second of the shown columns 1, 2 and 4, so the key lands on column
    // index 1. The gap at 3 comes later and does not shift it.
    QTest::newRow("hidden column after it") << QList<int>{1, 2, 4} << 2 << 1 << 1 << false;
}

void TstListLayout::sortKeysAndGroups()
{
    QFETCH(QList<int>, shown);
    QFETCH(int, keyFieldNr);
    QFETCH(int, order);
    QFETCH(int, expectedColumn);
    QFETCH(bool, descending);
    QList<FieldRow> rows;
    // There are four rows in every case. "shown" only decides which are visible, and the key row
    // becomes sort key and group at once, so both have to follow the same column rule.
    for (int n = 1; n <= 4; ++n) {
        FieldRow f = shownRow(n, QStringLiteral("c%1").arg(n));
        f.colShow = shown.contains(n);
        if (n == keyFieldNr) {
            f.colSort = order;
            f.group = 1;
            f.groupSort = order;
        }
        rows.append(f);
    }
    const ListLayout layout = ListLayout::fromFields(rows);
    QCOMPARE(layout.columnCount(), shown.size());
    if (expectedColumn < 0) {
        QVERIFY(layout.sortKeys().isEmpty());
        QVERIFY(layout.groups().isEmpty());
        // Leaves before the first() calls below, which need a list that is not empty.
        return;
    }
    QCOMPARE(layout.sortKeys().size(), 1);
    QCOMPARE(layout.sortKeys().first().column, expectedColumn);
    QCOMPARE(layout.sortKeys().first().order, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    QCOMPARE(layout.groups().size(), 1);
    QCOMPARE(layout.groups().first().column, expectedColumn);
}

void TstListLayout::numberFormats_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("use");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");
    const int nav = int(ListLayout::Use::Navigator);
    const int dialog = int(ListLayout::Use::SelectionDialog);
    // German workstation: its grouping and decimal sign, whatever the process locale.
    QTest::newRow("type 6 thousands") << 6 << nav << QVariant(1234567) << QStringLiteral("1.234.567");
    // The same type and value as the row before: grouping depends on the use of the layout, not on
    // the field type alone.
    QTest::newRow("type 6 in the dialog") << 6 << dialog << QVariant(1234567) << QStringLiteral("1234567");
    QTest::newRow("type 11 currency") << 11 << nav << QVariant(12.5) << QStringLiteral("12,50");
    QTest::newRow("type 18 three places") << 18 << dialog << QVariant(0.1234) << QStringLiteral("0,123");
    // The value is a string and the type has no number format, so its decimal point stays a point
    // even on the German workstation.
    QTest::newRow("type 1 unformatted")
        << 1 << nav << QVariant(QStringLiteral("1234.5")) << QStringLiteral("1234.5");
    // Text that is no number passes through unchanged instead of turning into 0,00.
    QTest::newRow("text in a number column")
        << 11 << nav << QVariant(QStringLiteral("abc")) << QStringLiteral("abc");
}

void TstListLayout::numberFormats()
{
    QFETCH(int, type);
    QFETCH(int, use);
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    const ListLayout layout = ListLayout::fromFields({shownRow(1, "x", type)}, ListLayout::Use(use));
    QCOMPARE(layout.displayText(0, value), expected);
}

void TstListLayout::valueLists_data()
{
    QTest::addColumn<QString>("valueTable");
    QTest::addColumn<int>("use");
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("expected");
    const int nav = int(ListLayout::Use::Navigator);
    // Trailing blanks are part of the expected text, since QCOMPARE compares exactly. Code 1 is
    // padded with four blanks in the navigator but with two in the weighing list.
    QTest::newRow("ANZA 3") << "ANZA" << nav << qint64(3) << "KS ";
    QTest::newRow("ANZA 1") << "ANZA" << nav << qint64(1) << "K    ";
    QTest::newRow("ANZA 1 weighing list")
        << "ANZA" << int(ListLayout::Use::WeighingList) << qint64(1) << "K  ";
    QTest::newRow("MWST") << "MWST" << nav << qint64(1) << "19 %";
    // TEXTART stores a text number, not the text: code 5 holds "3018", which is shown as the
    // caption "Gesperrt". Code 6 holds "0" and shows nothing.
    QTest::newRow("TEXTART text number") << "TEXTART" << nav << qint64(5) << "Gesperrt";
    QTest::newRow("TEXTART id 0") << "TEXTART" << nav << qint64(6) << "";
    QTest::newRow("other table") << "KOPIELIE" << nav << qint64(2) << "Kopie Spedition";
    QTest::newRow("other table code 0") << "KOPIELIE" << nav << qint64(0) << "?";
    // A code without an entry is shown as the code itself, whereas code 0 in the row above gives
    // "?".
    QTest::newRow("unknown code") << "KOPIELIE" << nav << qint64(77) << "77";
}

void TstListLayout::valueLists()
{
    QFETCH(QString, valueTable);
    QFETCH(int, use);
    QFETCH(qint64, code);
    QFETCH(QString, expected);
    db::Database* sys = m_files.connection(DbRole::System);
    QVERIFY(sys);
    // This function runs once per data row on the same database. Without the delete, codes 5 and 6
    // would be inserted again each time.
    sys->execute(QStringLiteral("delete * from TEXTART"));
    QVERIFY(test::MasterDataFixture::insert(*sys, "TEXTART", {"Nr", "Text"}, {5, "3018"}).isEmpty());
    QVERIFY(test::MasterDataFixture::insert(*sys, "TEXTART", {"Nr", "Text"}, {6, "0"}).isEmpty());
    FieldRow f = shownRow(1, "code", 0);
    f.valueList = true;
    f.valueTable = valueTable;
    ListLayout layout = ListLayout::fromFields({f}, ListLayout::Use(use));
    // fromFields gets no database, so the texts have to be loaded here before displayText can turn
    // a code into one.
    QVERIFY(layout.loadValueLists(m_files).ok());
    QCOMPARE(layout.displayText(0, code), expected);
}

void TstListLayout::sysLists_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("three entries") << "A;B;C;~" << QStringList{"A", "B", "C"};
    QTest::newRow("entries after ~ ignored") << "A;~;B" << QStringList{"A"};
    QTest::newRow("no closing entry") << "A;B" << QStringList{"A", "B"};
    // The closing entry on its own gives no entries at all, not a single empty one.
    QTest::newRow("empty list") << "~" << QStringList{};
}

void TstListLayout::sysLists()
{
    QFETCH(QString, value);
    QFETCH(QStringList, entries);
    QCOMPARE(sysListEntries(value), entries);
}

void TstListLayout::navigatorCatalogue()
{
    db::Database* sys = m_files.connection(DbRole::System);
    QList<DataRow> rows;
    QVERIFY(loadDataRows(*sys, &rows).ok());
    QStringList tables;
    for (const DataRow& d : rows) {
        tables.append(d.table);
        QVERIFY(tx(d.captionNumber()) != QString::number(d.captionNumber()));
    }
    for (const char* table : {"KUN", "FZG", "WKA", "ART", "BAU", "WIE", "TRANS1", "ABS"})
        QVERIFY2(tables.contains(QLatin1String(table)), table);
    // removeDuplicates returns how many entries it removed, so 0 means that each table has exactly
    // one data row.
    QCOMPARE(tables.removeDuplicates(), 0);
    DataRow wie;
    bool found = false;
    // Asked in lower case on purpose: the row of WIE must be found whatever the case of the name.
    QVERIFY(loadDataRow(*sys, QStringLiteral("wie"), &wie, &found).ok());
    QVERIFY(found);
    QCOMPARE(wie.database, 3);
    QVERIFY(wie.display && wie.mainTable);
    // An unknown table is not a database error: the call succeeds and only "found" tells that
    // there is no row.
    QVERIFY(loadDataRow(*sys, QStringLiteral("NOPE"), &wie, &found).ok());
    QVERIFY(!found);

    // The value lists that the field rows name exist in SYS.
    QStringList entries;
    QVERIFY(loadSysList(*m_files.connection(DbRole::MasterData), QStringLiteral("RICHTUNG"), &entries, &found)
                .ok());
    QVERIFY(found);
    QCOMPARE(entries, (QStringList{"Eingang", "Ausgang"}));
    QList<FieldRow> kun;
    QVERIFY(loadFieldRows(m_files, QStringLiteral("KUN"), &kun).ok());
    for (const FieldRow& f : kun) {
        // Fields of type 7 carry the name of their SYS list in "flag"; the other types are
        // skipped.
        if (f.type != 7)
            continue;
        QVERIFY(loadSysList(*m_files.connection(DbRole::MasterData), f.flag, &entries, &found).ok());
        QVERIFY2(found && !entries.isEmpty(), qPrintable(f.flag));
    }
}

// The Dutch caption of the blocked column does not say GESPERRT; the column
// name still finds it.
void TstListLayout::markColumnsInEveryLanguage()
{
    // The language has to be set before the load, because the captions are taken from it there.
    // They stay Dutch after the switch back below.
    TextLookup::instance().setUp(2, 0);
    ListLayout layout;
    const db::Error e =
        ListLayout::load(m_files, QStringLiteral("KUN"), ListLayout::Use::SelectionDialog, &layout);
    // German is restored before the result is checked, since a failing QVERIFY returns at once and
    // would leave the later tests in Dutch.
    TextLookup::instance().setUp(1, 0);
    QVERIFY(e.ok());
    QVERIFY(!layout.columns().at(7).caption.toUpper().contains(QLatin1String("GESPERRT")));
    QCOMPARE(layout.markColumn(QStringLiteral("GESPERRT")), 7);
}

// The table view and its font metrics need a QApplication, which QTEST_MAIN creates in a test
// built with Qt Widgets.
QTEST_MAIN(TstListLayout)
#include "tst_listlayout.moc"
