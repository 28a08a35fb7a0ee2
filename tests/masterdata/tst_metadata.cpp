// The delivered metadata rows: every `field` row set matches its table, every
// caption exists in both languages, editor layouts do not overlap, and every
// catalogue entry and value list points at something that exists.
#include "FieldDefs.h"
#include "MasterDataFixture.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QRect>

using namespace pondra;

namespace {

// Lists that show another table's rows under their own name.
QString sourceTable(const QString& table)
{
    // Keys are in upper case because the lookup folds the name first. A table that is not listed
    // comes back as it was passed in, so "trans1" gives TRANS while "Kun" stays "Kun".
    static const QHash<QString, QString> views = {
        {"WIEO", "WIE"}, {"WKA1", "WKA"}, {"TRANS1", "TRANS"}};
    return views.value(table.toUpper(), table);
}

DbRole roleOf(int database)
{
    // Only 1 and 3 are told apart, so 0, 2 and any number outside the range end up at the master
    // data. A wrong number in a catalogue row is therefore not noticed here; catalogue() checks
    // the range 0 to 3 itself.
    switch (database) {
    case 1:
        return DbRole::System;
    case 3:
        return DbRole::Documents;
    default:
        return DbRole::MasterData;
    }
}

bool hasBothLanguages(int number)
{
    const TextLookup& t = TextLookup::instance();
    // The second language sits one block size above the first, so a number counts only if both
    // entries have text. Zero and negative numbers fail at once, which also covers captions that
    // are not numeric, since toInt() turns those into 0.
    return number > 0 && !t.tableEntry(number).isEmpty() && !t.tableEntry(number + t.blockSize()).isEmpty();
}

constexpr int InnerWidth = 14000; // twips: the editor area the layouts are made for
// These types are also in TextTypes, and controlRect() looks here only inside its text branch. A
// type added here alone would change nothing.
const QSet<int> WideTypes = {1, 12, 30, 44, 98, 99};
const QSet<int> TextTypes = {0, 1, 5, 8, 9, 11, 12, 13, 16, 18, 19, 20, 22, 23, 30, 34, 35, 44, 98, 99, 100};
// For these types the length of the row is already a width in twips, not a number of characters.
const QSet<int> ComboTypes = {2, 3, 7, 10, 14, 15, 17, 33, 331, 332, 333, 334};
// Here bl is the number of visible rows and bt the width, while for other types both give the
// place of the picker button. A list field can therefore have no button.
const QSet<int> ListTypes = {21, 211, 212};

// The control of a shown field in twips, as the editor sizes it.
QRect controlRect(const FieldRow& f)
{
    // A type that no branch below knows keeps width 0, and editorLayout() rejects that. A new
    // field type has to be added to one of the sets or branches before its layout can pass.
    int width = 0;
    int height = 300;
    if (TextTypes.contains(f.type)) {
        // 100 twips per character plus one spare: length 10 gives 1100. A wide type is cut to the
        // room right of cl, so length 200 at cl 3000 gives 10800 instead of 20100 and ends at
        // 13800.
        width = (f.length + 1) * 100;
        if (WideTypes.contains(f.type))
            width = qMin(width, InnerWidth - f.cl - 200);
    } else if (f.type == 111) {
        width = (f.length + 1) * 120;
    } else if (f.type == 4) {
        width = 540;
    } else if (ComboTypes.contains(f.type)) {
        width = f.length;
    } else if (f.type == 6) {
        // The flag holds rows first and width second: "3;2500" is 2500 wide and 900 high. value()
        // returns an empty string for a missing part, which becomes 0, so an incomplete flag shows
        // up as a control without width.
        const QStringList p = f.flag.split(QLatin1Char(';'));
        width = p.value(1).toInt();
        height = p.value(0).toInt() * 300;
    } else if (ListTypes.contains(f.type)) {
        // A list of 10 rows is 2850 twips high.
        width = f.bt;
        height = 285 * f.bl;
    } else if (f.type == 25 || f.type == 26) {
        width = 1500;
    }
    return QRect(f.cl, f.ct, width, height);
}

} // namespace

// The databases are set up once in initTestCase() and then shared by the tests, which read them
// and change nothing. Qt Test runs initTestCase() before the _data functions, so those can build
// their rows from the database: most tests run once per table found in `field`, and the table's
// catalogue row in m_data tells which database to ask.
class TstMetadata : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rowsFollowTheColumns_data();
    void rowsFollowTheColumns();
    void listQueriesRun_data();
    void listQueriesRun();
    void captionsInBothLanguages();
    void editorLayout_data();
    void editorLayout();
    void catalogue();
    void valueLists();
    void bitLists_data();
    void bitLists();

private:
    void addTableRows();
    QStringList fieldTables();
    DataRow dataRowOf(const QString& table);

    DatabaseFiles m_files;
    test::MasterDataFixture m_fixture;
    // Catalogue rows, loaded once in initTestCase(); dataRowOf() searches them and bitLists_data()
    // takes the table rights from them.
    QList<DataRow> m_data;
};

void TstMetadata::initTestCase()
{
    // Keeps number and text conversion the same on every machine, whatever its regional settings.
    QLocale::setDefault(QLocale::c());
    QString error;
    QVERIFY2(m_fixture.setUp(m_files, &error), qPrintable(error));
    // A failure in this function makes Qt Test skip the test functions, so they can rely on open
    // connections and a loaded catalogue.
    QVERIFY(loadDataRows(*m_files.connection(DbRole::System), &m_data).ok());
}

QStringList TstMetadata::fieldTables()
{
    QStringList tables;
    // If the query fails, the recordset is null and the list stays empty. addTableRows() turns
    // that into a failure through its minimum count.
    std::unique_ptr<db::Recordset> rs = m_files.connection(DbRole::System)->openRecordset(
        QStringLiteral("select distinct [table] from field"), db::RecordsetType::Snapshot);
    for (; rs && !rs->eof(); rs->moveNext())
        tables.append(rs->value(0).toString());
    return tables;
}

DataRow TstMetadata::dataRowOf(const QString& table)
{
    for (const DataRow& d : m_data) {
        if (d.table.compare(table, Qt::CaseInsensitive) == 0)
            return d;
    }
    // A default row with an empty table name means "not in the catalogue"; rowsFollowTheColumns()
    // tests for exactly that.
    return {};
}

void TstMetadata::addTableRows()
{
    QTest::addColumn<QString>("table");
    const QStringList tables = fieldTables();
    // The lower limit keeps a failed or nearly empty query from passing unnoticed: without it the
    // tests would just have few or no rows to run on.
    QVERIFY(tables.size() >= 27);
    for (const QString& t : tables)
        QTest::newRow(qPrintable(t)) << t;
}

void TstMetadata::rowsFollowTheColumns_data()
{
    addTableRows();
}

// Row n describes column n-1 of the table without gaps, so every control
// lands on its own column; dbfname is the column itself.
void TstMetadata::rowsFollowTheColumns()
{
    QFETCH(QString, table);
    const DataRow data = dataRowOf(table);
    QVERIFY2(!data.table.isEmpty(), "every table with field rows has its catalogue row");
    QList<FieldRow> rows;
    QVERIFY(loadFieldRows(m_files, table, &rows).ok());
    db::TableDef def;
    // A view has no table definition of its own to compare with, so the columns are taken from its
    // source: rows for WKA1 are held against WKA.
    const db::Error e = m_files.connection(roleOf(data.database))->tableDef(sourceTable(table), &def);
    QVERIFY2(e.ok(), qPrintable(e.description));
    // Must come before the loop, which uses one index for both lists. QCOMPARE leaves the function
    // on a mismatch, so def.fields.at(i) cannot run past the end.
    QCOMPARE(rows.size(), def.fields.size());
    for (int i = 0; i < rows.size(); ++i) {
        // Field numbers start at 1 and list positions at 0, so the row at index 2 must carry
        // number 3. A gap, a duplicate or a wrong sort order fails at the first row it shifts.
        QCOMPARE(rows.at(i).fieldNr, i + 1);
        QCOMPARE(rows.at(i).dbfName.toLower(), def.fields.at(i).name.toLower());
    }
}

void TstMetadata::listQueriesRun_data()
{
    addTableRows();
}

// The list SELECT built from the rows runs on the table's database.
void TstMetadata::listQueriesRun()
{
    QFETCH(QString, table);
    QList<FieldRow> rows;
    QVERIFY(loadFieldRows(m_files, table, &rows).ok());
    const QString columns = listColumnExpression(rows);
    // "*" would run on any table and make the select below succeed without testing a single column
    // name, so it is ruled out first.
    QVERIFY2(columns != QLatin1String("*"), "every list shows columns of its own");
    db::Error e;
    // The recordset is opened but not read: a column or table that does not exist already shows as
    // a null result, with the reason in e.
    std::unique_ptr<db::Recordset> rs = m_files.connection(roleOf(dataRowOf(table).database))
                                            ->openRecordset(QStringLiteral("select %1 from %2")
                                                                .arg(columns, sourceTable(table)),
                                                            db::RecordsetType::Snapshot, &e);
    QVERIFY2(rs, qPrintable(e.description));
}

void TstMetadata::captionsInBothLanguages()
{
    // Gaps are collected and reported together at the end, so one run names all missing captions
    // instead of stopping at the first.
    QStringList missing;
    const auto check = [&missing](const QString& where, const QString& number) {
        if (!hasBothLanguages(number.toInt()))
            missing.append(where + QLatin1Char(' ') + number);
    };
    for (const QString& table : fieldTables()) {
        QList<FieldRow> rows;
        QVERIFY(loadFieldRows(m_files, table, &rows).ok());
        for (const FieldRow& f : rows) {
            check(table + QLatin1Char('.') + f.dbfName, f.name);
            // A button text of "0" counts as no text, like an empty one. Without this exception
            // check() would report it, because number 0 has no caption.
            if (f.button != 0 && !f.btext.isEmpty() && f.btext != QLatin1String("0"))
                check(table + QLatin1Char('.') + f.dbfName + QStringLiteral(" button"), f.btext);
        }
    }
    for (const DataRow& d : m_data)
        check(QStringLiteral("data ") + d.table, d.name);
    db::Database* sys = m_files.connection(DbRole::System);
    // Each select returns what identifies the row first and its caption number second, as check()
    // expects them. A further table with captions needs the same column order.
    for (const char* sql : {"select Typ, Text from BITS", "select Nr, Text from TEXTART",
                            "select Bericht, Name from BERICHTE", "select Bericht, Name from EINSTELLUNGEN"}) {
        std::unique_ptr<db::Recordset> rs =
            sys->openRecordset(QString::fromLatin1(sql), db::RecordsetType::Snapshot);
        QVERIFY(rs);
        // An empty table would otherwise pass, as there would be no caption to check.
        QVERIFY2(!rs->eof(), sql);
        for (; !rs->eof(); rs->moveNext())
            check(rs->value(0).toString(), rs->value(1).toString());
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
}

void TstMetadata::editorLayout_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("language");
    for (const QString& t : fieldTables()) {
        // Label widths depend on the caption text, so a layout that fits in one language can
        // overlap in the other. Each table gets one row per language, such as "KUN 1" and "KUN 2".
        for (int language : {1, 2})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(t).arg(language))) << t << language;
    }
}

// Labels sit left of the controls (la 1: right edge 50 twips before cl, top
// ct + 50); no label, control or picker button covers another one, no label
// is cut off at the left edge and the controls fit the editor area.
void TstMetadata::editorLayout()
{
    QFETCH(QString, table);
    QFETCH(int, language);
    QList<FieldRow> rows;
    QVERIFY(loadFieldRows(m_files, table, &rows).ok());
    // Widths are measured in the default label font, so the result depends on the fonts of the
    // machine the test runs on.
    const QFontMetrics metrics(QLabel().font());
    const TextLookup& texts = TextLookup::instance();
    const int offset = language == 1 ? 0 : texts.blockSize();

    struct Item
    {
        QString what;
        QRect rect;
    };
    QList<Item> items;
    // Starting at -1 lets a first control at position 0, 0 pass the order check.
    QPoint previous(-1, -1); // tab order is field order: it must read top-down, left to right
    for (const FieldRow& f : rows) {
        // Fields that are not edited, and those numbered 99 or higher, take no part in the layout
        // or the tab order.
        if (!f.edit || f.fieldNr >= 99)
            continue;
        // After a control at cl 2000, ct 600 the next may sit at cl 6000 in the same row, or at
        // any cl with a larger ct. The same position twice fails too.
        const bool follows = f.ct > previous.y() || (f.ct == previous.y() && f.cl > previous.x());
        QVERIFY2(follows, qPrintable(f.dbfName + QStringLiteral(": tab order jumps back")));
        previous = QPoint(f.cl, f.ct);
        const QString caption = texts.tableEntry(f.captionNumber() + offset) + QLatin1Char(' ');
        // 15 twips make one pixel at 96 dpi. A caption 80 pixels wide takes 1200 twips, so at cl
        // 2000 its label starts at 750.
        const int labelWidth = metrics.horizontalAdvance(caption) * 15;
        QCOMPARE(f.la, 1);
        const QRect label(f.cl - labelWidth - 50, f.ct + 50, labelWidth, 300);
        const QRect control = controlRect(f);
        QVERIFY2(control.width() > 0, qPrintable(f.dbfName + QStringLiteral(": control without width")));
        QVERIFY2(label.left() >= 0, qPrintable(f.dbfName + QStringLiteral(": label cut off: ") + caption));
        // QRect::right() is left + width - 1, so a control that ends exactly at the inner width
        // still fits: cl 10000 with width 4000 gives 13999.
        QVERIFY2(control.right() < InnerWidth, qPrintable(f.dbfName + QStringLiteral(": wider than the editor")));
        items.append({f.dbfName + QStringLiteral(" label"), label});
        items.append({f.dbfName, control});
        if (f.button != 0) {
            QVERIFY(!ListTypes.contains(f.type)); // bl/bt size the list there
            items.append({f.dbfName + QStringLiteral(" button"), QRect(f.bl, f.bt, 300, 300)});
        }
    }
    // Compares each pair once, including a label with its own control. Touching edges do not count
    // as overlap. Because labels sit 50 lower than their controls, a control under another field's
    // label must start at least 350 twips below that field's ct.
    for (int i = 0; i < items.size(); ++i) {
        for (int j = i + 1; j < items.size(); ++j) {
            QVERIFY2(!items.at(i).rect.intersects(items.at(j).rect),
                     qPrintable(items.at(i).what + QStringLiteral(" overlaps ") + items.at(j).what));
        }
    }
}

// Every tree entry hangs under one of the six headings and names a table of
// its database; every node has list rows (WIEO shows those of WIE).
void TstMetadata::catalogue()
{
    // A minimum, not the full list: further tables may be in the catalogue. The names are compared
    // with their case, unlike in dataRowOf().
    const QStringList expected = {"KUN", "FZG", "WKA", "WKA1", "ART", "BAU", "ABS", "WIE", "WIEO",
                                  "TRANS", "REK", "REP", "TEL", "KON", "LAND", "MWST", "STDTEXT",
                                  "KOPIELIE", "GRUPPE", "TELEFON", "USR", "MAN", "SYS", "BERICHTE",
                                  "EINSTELLUNGEN", "BITS", "TEXTART"};
    QSet<QString> tables;
    QSet<int> folge;
    for (const DataRow& d : m_data) {
        tables.insert(d.table);
        // No two entries may share a folge value, across all headings and not just within one.
        QVERIFY2(!folge.contains(d.folge), qPrintable(d.table));
        folge.insert(d.folge);
        // Heading numbers count from 1, and an entry with a number outside 1 to 6 would have no
        // heading to hang under.
        QVERIFY2(d.parentIndex >= 1 && d.parentIndex <= 6, qPrintable(d.table));
        QVERIFY2(d.database >= 0 && d.database <= 3, qPrintable(d.table));
        QVERIFY2(!d.sql.contains(QLatin1Char(';')), "the node tag is split at ';'");
        QVERIFY2(m_files.connection(roleOf(d.database))->hasTable(sourceTable(d.table)), qPrintable(d.table));
        // Only entries that are both displayed and main tables need field rows; the others do not
        // become nodes in the tree.
        if (d.display && d.mainTable) {
            QList<FieldRow> rows;
            QVERIFY(loadFieldRows(m_files, d.table == QLatin1String("WIEO") ? QStringLiteral("WIE") : d.table,
                                  &rows)
                        .ok());
            QVERIFY2(!rows.isEmpty(), qPrintable(d.table));
        }
    }
    for (const QString& t : expected)
        QVERIFY2(tables.contains(t), qPrintable(t));
}

// Every list a field row names exists: SYS lists, code tables with their
// columns, value-list tables, and type 3 pairs matching bl.
void TstMetadata::valueLists()
{
    db::Database* sta = m_files.connection(DbRole::MasterData);
    db::Database* sys = m_files.connection(DbRole::System);
    // A missing table and a missing column give the same answer, so the caller's message has to
    // name the flag.
    const auto hasColumn = [](db::Database* database, const QString& table, const QString& column) {
        db::TableDef def;
        return database->tableDef(table, &def).ok() && def.fieldIndex(column) >= 0;
    };
    for (const QString& table : fieldTables()) {
        QList<FieldRow> rows;
        QVERIFY(loadFieldRows(m_files, table, &rows).ok());
        for (const FieldRow& f : rows) {
            const QString where = table + QLatin1Char('.') + f.dbfName + QLatin1Char(' ') + f.flag;
            const QStringList p = f.flag.split(QLatin1Char(';'));
            if (f.type == 7) {
                QStringList entries;
                // The load can succeed without finding the list, so found and the entries are
                // checked apart from the returned error.
                bool found = false;
                QVERIFY(loadSysList(*sta, f.flag, &entries, &found).ok());
                QVERIFY2(found && !entries.isEmpty(), qPrintable(where));
            } else if (f.type == 2 || f.type == 14 || f.type == 15) {
                QVERIFY2(hasColumn(sta, p.value(0), p.value(1)), qPrintable(where));
            } else if (f.type == 33 || f.type == 331 || f.type == 332 || f.type == 333) {
                // These types name their column in the third part of the flag, not the second as
                // types 2, 14 and 15 do, and the table needs a Nr column as well.
                QVERIFY2(hasColumn(sta, p.value(0), p.value(2)) && hasColumn(sta, p.value(0), QStringLiteral("Nr")),
                         qPrintable(where));
            } else if (f.type == 3) {
                // Two parts per entry: with bl 3 the flag must split into six. A trailing ';' adds
                // an empty seventh part and fails.
                QCOMPARE(p.size(), 2 * f.bl);
            } else if (ListTypes.contains(f.type)) {
                QCOMPARE(p.value(0), QStringLiteral("BITS")); // read from the system database
                QVERIFY2(hasColumn(sys, p.value(0), p.value(3)), qPrintable(where));
            }
            if (f.valueList) {
                const QString vt = f.valueTable.toUpper();
                // TEXTART is looked up in the system database, the other value lists in the master
                // data. No table is checked for ANZA.
                if (vt == QLatin1String("TEXTART"))
                    QVERIFY(sys->hasTable(vt));
                else if (vt != QLatin1String("ANZA"))
                    QVERIFY2(hasColumn(sta, vt, QStringLiteral("Nr")) && hasColumn(sta, vt, QStringLiteral("Text")),
                             qPrintable(where));
            }
        }
    }
}

void TstMetadata::bitLists_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QList<quint32>>("required"); // bit values the list must offer
    QTest::newRow("company settings") << "MAN" << "einstellungen"
                                      << QList<quint32>{CompanyBit::SlipNoSort1, CompanyBit::SlipNoSort2,
                                                        CompanyBit::SlipNoSort10And11,
                                                        CompanyBit::SlipSection4NoSort1And2,
                                                        CompanyBit::WeighingVariant1, CompanyBit::HideHaulier,
                                                        CompanyBit::HideClient, CompanyBit::HideSite,
                                                        CompanyBit::TareAsFirst, CompanyBit::TareAsSecond,
                                                        CompanyBit::OfferUnknownVehicle,
                                                        CompanyBit::TransfersDeletable, CompanyBit::SaveAtOnce,
                                                        CompanyBit::SiteIsWeigher, CompanyBit::WorkstationClock,
                                                        CompanyBit::UserManagement};
    QTest::newRow("function rights") << "USR" << "Access"
                                     << QList<quint32>{1, 2, 4, 8, 16, 32, 64, 128, 256};
    // Tree entries need these table rights (data.Access).
    QList<quint32> tableRights;
    for (const DataRow& d : m_data) {
        if (d.access != 0 && !tableRights.contains(quint32(d.access)))
            tableRights.append(quint32(d.access));
    }
    QTest::newRow("table rights") << "USR" << "posAccess" << tableRights;
}

// A bit list selects entry i for bit i, so its rows run from bit 0 without
// gaps, and every bit the program uses has an entry: a bit missing from the
// list would be cleared when the record is saved.
void TstMetadata::bitLists()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QList<quint32>, required);
    QList<FieldRow> rows;
    QVERIFY(loadFieldRows(m_files, table, &rows).ok());
    // Points into rows, which therefore must not change while field is in use. It stays null if
    // the table has no such column.
    const FieldRow* field = nullptr;
    for (const FieldRow& f : rows) {
        if (f.dbfName.compare(column, Qt::CaseInsensitive) == 0)
            field = &f;
    }
    QVERIFY(field);
    QCOMPARE(field->type, 211); // stored as the plain mask, as the rights are read back
    const QStringList p = field->flag.split(QLatin1Char(';'));
    db::Error e;
    // The flag reads table;condition;order;column, while the select needs the column first, hence
    // the order of the arguments. Passing the four strings to a single arg() call replaces them in
    // one pass, so a % inside a part is not taken for a placeholder.
    std::unique_ptr<db::Recordset> rs = m_files.connection(DbRole::System)->openRecordset(
        QStringLiteral("select Bit, %1 from %2 where %3 order by %4").arg(p.value(3), p.value(0), p.value(1), p.value(2)),
        db::RecordsetType::Snapshot, &e);
    QVERIFY2(rs, qPrintable(e.description));
    quint32 offered = 0;
    int expectedBit = 0;
    for (; !rs->eof(); rs->moveNext(), ++expectedBit) {
        // Rows 0, 1, 2 pass and give the mask 7. Rows 0, 1, 3 fail at the third row, where bit 2
        // is expected.
        QCOMPARE(rs->value(0).toInt(), expectedBit);
        offered |= 1u << expectedBit;
    }
    QVERIFY(expectedBit > 0);
    // Compared with the whole value and not just with non-zero, so a right made of several bits
    // needs an entry for each of them.
    for (quint32 bit : required)
        QVERIFY2((offered & bit) == bit, qPrintable(QString::number(bit)));
}

QTEST_MAIN(TstMetadata)
#include "tst_metadata.moc"
