// The database upgrade at start: database files made by older versions are
// built here in their old layouts and brought to the current levels.
#include "Database.h"
#include "SchemaTestTools.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "SchemaFile.h"
#include "Upgrade.h"
#include "UpgradeTools.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

using namespace pondra;
using namespace pondra::db::FieldType;

using pondra::test::hasIndexOn;
using pondra::test::schemaTable;

namespace {

// Builds database files in superseded layouts inside a fresh temporary installation, runs the
// upgrade over them and compares the outcome with the current schema. A typical test creates an
// Installation_, swaps one file through replace(), fills it with one of the old-layout helpers and
// lets that connection go out of scope before upgrade() opens the file. Tables, indexes and rows
// are then flattened to strings, so that one comparison covers a whole table and a failure shows
// what differs. Many tests run the upgrade a second time, because whether a step or backup is
// repeated at the next start is part of the expected behaviour.
const DbRole kUpgraded[] = {DbRole::MasterData, DbRole::Documents, DbRole::PrintForms};

// "name:type" of every column in order, names in lower case.
QStringList layout(const db::TableDef& def)
{
    QStringList out;
    // An automatic counter is written as a plain Long, so two layouts that differ in nothing but
    // the counter property compare equal. Column order still counts, since the list is not sorted.
    for (const db::FieldDef& f : def.fields)
        out << QStringLiteral("%1:%2").arg(f.name.toLower()).arg(f.type == AutoLong ? Long : f.type);
    return out;
}

QStringList layout(db::Database& database, const QString& table)
{
    db::TableDef def;
    // A table that cannot be read yields one entry no real column can produce, as that would hold
    // a colon, so the comparison fails visibly.
    if (database.tableDef(table, &def))
        return {QStringLiteral("missing")};
    return layout(def);
}

// "name:fields:unique" of every index, sorted.
QStringList indexes(const db::TableDef& def)
{
    QStringList out;
    // A primary index counts as unique whether or not its own unique flag is set. The order of the
    // fields inside an index is kept; sorting affects the order of the indexes.
    for (const db::IndexDef& ix : def.indexes)
        out << QStringLiteral("%1:%2:%3").arg(ix.name.toLower(), ix.fields.join(u',').toLower()).arg(ix.unique || ix.primary);
    out.sort();
    return out;
}

QStringList indexes(db::Database& database, const QString& table)
{
    db::TableDef def;
    database.tableDef(table, &def);
    return indexes(def);
}

// Rows of a query, each row's columns joined by "|".
QStringList rows(db::Database& database, const QString& sql)
{
    QStringList out;
    db::Error e;
    auto rs = database.openRecordset(sql, db::RecordsetType::Snapshot, &e);
    // A failing query comes back as a single row with the error text, so the caller's comparison
    // fails and prints the cause.
    if (!rs)
        return {QStringLiteral("error %1").arg(e.description)};
    for (; !rs->eof(); rs->moveNext()) {
        QStringList values;
        for (int c = 0; c < rs->fieldCount(); ++c)
            values << exportValue(rs->value(c), rs->fieldType(c));
        out << values.join(u'|');
    }
    return out;
}

int storedLevel(db::Database& database)
{
    int level = -1;
    // A level that cannot be read gives -1, the same value the test data uses for a file without
    // the table XUP.
    return readLevel(database, &level) ? -1 : level;
}

// A new installation in a temporary folder that is also the program folder.
// A test replaces the files it wants old with files of an old layout.
struct Installation_
{
    QTemporaryDir dir;
    DatabaseFiles files;
    QList<int> progress; // what the window's bar was told

    Installation_()
    {
        Installation::Result result;
        const db::Error e = Installation::createDatabases(dir.path(), &result);
        // A QVERIFY here would merely leave the constructor and let the test go on with half an
        // installation, so a failure ends the process.
        if (e)
            qFatal("installation: %s", qPrintable(e.description));
        for (int i = 0; i < DbRoleCount; ++i)
            files.setPath(DbRole(i), QDir(dir.path()).filePath(dbFileName(DbRole(i))));
    }

    QString path(DbRole role) const { return files.path(role); }

    // An empty database file in place of the installation's.
    std::unique_ptr<db::Database> replace(DbRole role)
    {
        // The connection held by files is closed first, as the file is about to be deleted under
        // it.
        files.close(role);
        // The side files of SQLite's write-ahead log belong to the old database and must not be
        // left beside the new one of the same name.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(path(role) + QLatin1String(suffix));
        db::Error e;
        // The caller owns this connection, which is separate from the one files opens later. The
        // tests keep it in an inner block so that it is closed before the upgrade starts.
        auto database = db::Database::create(path(role), QString(), &e);
        if (!database)
            qFatal("create: %s", qPrintable(e.description));
        return database;
    }

    db::Database& connection(DbRole role) { return *files.connection(role); }

    UpgradeResult upgrade()
    {
        DatabaseUpgrade upgrade(files, dir.path());
        // Values are appended over several runs on the same object; a test that looks at them does
        // so before its next upgrade.
        upgrade.setProgressHandler([this](int percent) { progress << percent; });
        return upgrade.run();
    }

    // Dated backup folders made so far.
    QStringList backups() const
    {
        return QDir(QDir(dir.path()).filePath(QStringLiteral("Backup"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
};

void exec(db::Database& database, const QString& sql, const QVariantList& params = {})
{
    // A failed statement ends the process, because the tests have no use for a database that was
    // prepared in part.
    const db::Error e = database.execute(sql, params);
    if (e)
        qFatal("%s: %s", qPrintable(sql), qPrintable(e.description));
}

// With changeStamp set the table gets three further columns for date, time and user after the
// listed ones. Inserts without a column list must supply them: FZG at level 24 lists 6 columns and
// its rows have 9 values.
void create(db::Database& database, const QString& table, std::initializer_list<StepColumn> columns,
            bool mainIndex = false, bool changeStamp = true)
{
    const db::Error e = createStepTable(database, table, columns, mainIndex, changeStamp);
    if (e)
        qFatal("%s: %s", qPrintable(table), qPrintable(e.description));
}

// The name has 63 characters: it fits the 100 of KUN.Name1 but not the 50 that the upgraded
// vehicle table keeps, so it shows where the upgrade cuts.
const QString kLongName = QStringLiteral("Kieswerk Niederrhein GmbH & Co. KG Betriebsstätte Rheinberg-Ost");

// Master data at level 24 (vehicles without card id) or 25 (card id at
// position 4), materials in their old layout; plate and card are vehicle 1's.
void oldMasterData(db::Database& database, int level, const QString& plate = QStringLiteral("AB-1"),
                   const QString& card = QStringLiteral("12;3456"))
{
    create(database, QStringLiteral("KUN"), {{"Nr", Long}, {"Name1", Text, 100}}, true);
    // Customer 100 owns vehicle 1. Vehicle 2 refers to 999, which does not exist, so its name must
    // come out empty after the upgrade.
    exec(database, QStringLiteral("insert into KUN (Nr, Name1) values (100, ?)"), {kLongName});
    if (level >= 25) {
        create(database, QStringLiteral("FZG"),
               {{"Nr", Long}, {"SRC_Nr", Long}, {"Kennzeichen", Text, 100}, {"Leergewicht", Long}, {"CardID", Text, 50},
                {"Inaktiv", Long}, {"Version", Long}},
               true);
        exec(database, QStringLiteral("insert into FZG values (1, 100, ?, 12000, ?, 0, 7, '2020-01-02', '10:00:00', 'anna')"),
             {plate, card});
        exec(database, QStringLiteral("insert into FZG values (2, 999, 'CD-2', 8000, '', 1, 3, null, null, null)"));
    } else {
        create(database, QStringLiteral("FZG"),
               {{"Nr", Long}, {"SRC_Nr", Long}, {"Kennzeichen", Text, 100}, {"Leergewicht", Long}, {"Inaktiv", Long},
                {"Version", Long}},
               true);
        exec(database, QStringLiteral("insert into FZG values (1, 100, ?, 12000, 0, 7, '2020-01-02', '10:00:00', 'anna')"),
             {plate});
        exec(database, QStringLiteral("insert into FZG values (2, 999, 'CD-2', 8000, 1, 3, null, null, null)"));
    }
    // The material is named in the column Sorte here; after the upgrade the same text is expected
    // in Bezeichnung, with the change stamp kept.
    create(database, QStringLiteral("ART"), {{"Nr", Long}, {"Sorte", Text, 50}, {"Gesperrt", Long}}, true);
    exec(database, QStringLiteral("insert into ART values (5, 'Kies 0/32', 1, '2020-01-02', '10:00:00', 'anna')"));
    QVERIFY(writeLevel(database, level).ok());
}

// The weighings of the given level: the current layout without the columns
// later levels added; before 26 the hand marks are numbers.
db::TableDef oldWeighings(int level)
{
    db::TableDef def = schemaTable(QStringLiteral("PondraBel"), QStringLiteral("WIE"));
    QStringList later;
    // The conditions add up: level 25 loses RekNr, absnr, absbez and storniert, level 27 loses the
    // first three, and from 30 on the column list is the current one.
    if (level < 30)
        later << QStringLiteral("RekNr");
    if (level < 29)
        later << QStringLiteral("absnr") << QStringLiteral("absbez");
    if (level < 26)
        later << QStringLiteral("storniert");
    for (const QString& name : later)
        def.fields.removeAt(def.fieldIndex(name));
    if (level < 26) {
        for (const char* hand : {"w1hand", "w2hand"}) {
            db::FieldDef& f = def.fields[def.fieldIndex(QString::fromLatin1(hand))];
            f.type = Long;
            // Empty strings are a matter of text columns, so the flag is cleared along with the
            // change to a number.
            f.allowZeroLength = false;
        }
    }
    // Just the unique index on Nr remains. The other indexes have to come from the upgrade, and
    // the uniqueness is what makes renumbering in place collide.
    def.indexes.clear();
    db::IndexDef main;
    main.name = QStringLiteral("Main");
    main.fields = QStringList{QStringLiteral("Nr")};
    main.unique = true;
    def.indexes << main;
    return def;
}

void oldDocuments(db::Database& database, int level)
{
    QVERIFY(database.createTable(oldWeighings(level)).ok());
    // REK and REP start with their two key columns, the change stamp and no index. RNR is not
    // created at all, so the upgrade has to make it.
    create(database, QStringLiteral("REK"), {{"Jahr", Long}, {"Nr", Long}});
    create(database, QStringLiteral("REP"), {{"Jahr", Long}, {"Nr", Long}});
    // The transfer table exists from level 26 on. Its Nr is a counter, which is why the inserts in
    // the tests leave it out.
    if (level >= 26)
        create(database, QStringLiteral("TRANS"),
               {{"Nr", AutoLong}, {"Datum", Date}, {"Zeit", Date}, {"CardID", Text, 50}, {"Gewicht", Long},
                {"Kennzeichen", Text, 100}, {"KunNr", Long}, {"KunName", Text, 50}, {"WieNr", Long}, {"Alibi", Long},
                {"Verarbeitet", Long}});
    QVERIFY(writeLevel(database, level).ok());
}

// Print forms without XUP (level < 0) or at a level: weighing slips 1 and 2,
// a delivery note 1, and one field of slip 1.
void oldPrintForms(db::Database& database, int level)
{
    create(database, QStringLiteral("formulare"), {{"Typ", Text, 10}, {"Nr", Integer}, {"Name", Text, 50}});
    // The field table already has the current layout, as the print form steps are tested by the
    // rows they add and not by changed columns.
    db::TableDef fields = schemaTable(QStringLiteral("PondraForm"), QStringLiteral("formularfelder"));
    QVERIFY(database.createTable(fields).ok());
    for (const QString& form : {QStringLiteral("WS;1"), QStringLiteral("WS;2"), QStringLiteral("LS;1")})
        exec(database, QStringLiteral("insert into formulare (Typ, Nr, Name) values (?, ?, 'x')"),
             {form.section(u';', 0, 0), form.section(u';', 1).toInt()});
    exec(database, QStringLiteral("insert into formularfelder (type, nr, sektion, Sort, feldname) values ('WS', 1, 0, 1, 'Kopf')"));
    // A negative level writes nothing, so the file has no XUP table.
    if (level >= 0)
        QVERIFY(writeLevel(database, level).ok());
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot whose name ends in
// _data is not a test itself: it fills the table of rows for the slot it is named after. Each test
// makes its own Installation_, so none depends on another.
class TstUpgrade : public QObject
{
    Q_OBJECT

private slots:
    void masterData_data();
    void masterData();
    void masterDataWithoutSteps_data();
    void masterDataWithoutSteps();
    void documentsWithoutLevel();
    void documentsFromLevel25();
    void transfersRebuiltWithCardIds();
    void separatorsInValuesSurvive();
    void printFormsFromLevel1();
    void failingPrintFormStepDoesNotStopTheRest();
    void interruptedStepLeavesTableAndIsRetried();
    void unreadableFileEndsTheCheck();
    void exportFile();
    void missingIndexesAdded();
};

void TstUpgrade::masterData_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("card"); // vehicle 1's at level 25
    QTest::addColumn<QStringList>("vehicles"); // Nr|Name|Kennzeichen|Leergewicht|CardID|Inaktiv|Version|ChangeUser
    // The first 50 characters end with the blank after "Betriebsstätte", so the expected name
    // keeps a trailing blank: the upgrade cuts without trimming.
    const QString name = kLongName.left(50);
    // ChangeUser becomes Import for both vehicles, although vehicle 1 was stamped by anna, because
    // the rebuilt rows get a new stamp.
    QTest::newRow("level 24, no card ids") << 24 << QString()
                                           << QStringList{"1|" + name + "|AB-1|12000||0|7|Import",
                                                          "2||CD-2|8000||1|3|Import"};
    QTest::newRow("level 25, card id spans two fields") << 25 << "12;3456"
                                                         << QStringList{"1|" + name + "|AB-1|12000|12;3456|0|7|Import",
                                                                        "2||CD-2|8000||1|3|Import"};
    // A card id typed in without the separator takes one field only.
    QTest::newRow("level 25, card id without separator") << 25 << "77"
                                                          << QStringList{"1|" + name + "|AB-1|12000|77|0|7|Import",
                                                                         "2||CD-2|8000||1|3|Import"};
}

void TstUpgrade::masterData()
{
    QFETCH(int, level);
    QFETCH(QString, card);
    QFETCH(QStringList, vehicles);
    Installation_ in;
    {
        auto old = in.replace(DbRole::MasterData);
        oldMasterData(*old, level, QStringLiteral("AB-1"), card);
    }
    const UpgradeResult result = in.upgrade();
    QVERIFY(result.ok());
    // The other files are new and have nothing to do, so the one backup is the master data's.
    QCOMPARE(result.backups, 1);
    QStringList steps;
    for (const UpgradeStepResult& s : result.steps)
        steps << s.step;
    const QStringList all{"UpdateFZG", "UpdateFZG1", "UpdateWKA", "UpdateABS", "UpdateART"};
    // One step leads from each level to the next. Level 24 needs all five names and ends at 29;
    // level 25 starts at offset 1 and so skips UpdateFZG.
    QCOMPARE(steps, all.mid(level - 24));

    db::Database& master = in.connection(DbRole::MasterData);
    QCOMPARE(storedLevel(master), 29);
    // A table brought up step by step must equal one of a new installation in column order, types
    // and indexes.
    for (const char* table : {"FZG", "WKA", "ABS", "ART"}) {
        const db::TableDef wanted = schemaTable(QStringLiteral("PondraSta"), QString::fromLatin1(table));
        QCOMPARE(layout(master, wanted.name), layout(wanted));
        QCOMPARE(indexes(master, wanted.name), indexes(wanted));
    }
    QCOMPARE(rows(master, "select Nr, Name, Kennzeichen, Leergewicht, CardID, Inaktiv, Version, ChangeUser from FZG order by Nr"),
             vehicles);
    // Unlike the vehicles, the material keeps its change stamp of anna.
    QCOMPARE(rows(master, "select Nr, Bezeichnung, ABSNr, ABSBez, Gesperrt, ChangeDate, ChangeTime, ChangeUser from ART"),
             QStringList{"5|Kies 0/32|||1|2020-01-02|10:00:00|anna"});
    // The table ABS was not in the old file; it arrives with one row already in it.
    QCOMPARE(rows(master, "select Nr, Bezeichnung from ABS"), QStringList{"-1|Löschen"});

    // One backup, made before the first step: its copy still has the old level.
    const QStringList backups = in.backups();
    QCOMPARE(backups.size(), 1);
    db::Error e;
    auto copy = db::Database::open(QDir(in.dir.path()).filePath("Backup/" + backups.first() + "/PondraSta.db"), {}, &e);
    QVERIFY2(copy, qPrintable(e.description));
    // A level of 29 in the copy would mean that the backup was taken too late to return to the old
    // state.
    QCOMPARE(storedLevel(*copy), level);
    QVERIFY(QFile::exists(QDir(in.dir.path()).filePath("fzg.dat")));
    // The bar runs while the two vehicles are exported and is hidden afterwards.
    QCOMPARE(in.progress.last(), -1);
    // The hiding signal -1 may come more than once, so it is taken out before the percentages are
    // compared: one of two vehicles is 50, two of two are 100. Starting at level 24 gives the same
    // single pass, although two steps deal with FZG.
    in.progress.removeAll(-1);
    QCOMPARE(in.progress, (QList<int>{50, 100}));

    // At the next start nothing is left to do and no backup is made.
    const UpgradeResult again = in.upgrade();
    QVERIFY(again.steps.isEmpty());
    QCOMPARE(again.backups, 0);
}

void TstUpgrade::masterDataWithoutSteps_data()
{
    QTest::addColumn<int>("level"); // -1: no XUP
    QTest::newRow("no level table") << -1;
    QTest::newRow("level 20") << 20;
}

// Below the first level with a step only the backup runs, at every start.
void TstUpgrade::masterDataWithoutSteps()
{
    QFETCH(int, level);
    Installation_ in;
    {
        auto old = in.replace(DbRole::MasterData);
        oldMasterData(*old, 24);
        if (level < 0)
            QVERIFY(old->deleteTable("XUP").ok());
        else
            QVERIFY(writeLevel(*old, level).ok());
    }
    // The level is not raised, so the second start finds the same state as the first and makes its
    // backup again.
    for (int start = 1; start <= 2; ++start) {
        const UpgradeResult result = in.upgrade();
        QVERIFY(result.steps.isEmpty());
        QCOMPARE(result.backups, 1);
        QVERIFY2(result.backupFailure.isEmpty(), qPrintable(result.backupFailure));
    }
    db::Database& master = in.connection(DbRole::MasterData);
    // No level table is created for master data that has none. The documents behave differently
    // and get level 1, see documentsWithoutLevel().
    QCOMPARE(master.hasTable("XUP"), level >= 0);
    if (level >= 0)
        QCOMPARE(storedLevel(master), level);
    // Six columns and the three of the change stamp; a vehicle step would have added the card id.
    QCOMPARE(layout(master, "FZG").size(), 9); // untouched
}

void TstUpgrade::documentsWithoutLevel()
{
    Installation_ in;
    // The file keeps its current layout and loses just the level table, so that any change to WIE
    // would come from the upgrade.
    QVERIFY(in.connection(DbRole::Documents).deleteTable("XUP").ok());
    const QStringList before = layout(in.connection(DbRole::Documents), "WIE");
    UpgradeResult result = in.upgrade();
    QVERIFY(result.steps.isEmpty());
    QCOMPARE(result.backups, 1);
    // The missing level is written as 1 without a step being run.
    QCOMPARE(storedLevel(in.connection(DbRole::Documents)), 1);
    // Level 1 has no step: the next start backs up again and stays at 1.
    result = in.upgrade();
    QVERIFY(result.steps.isEmpty());
    QCOMPARE(result.backups, 1);
    QCOMPARE(storedLevel(in.connection(DbRole::Documents)), 1);
    QCOMPARE(layout(in.connection(DbRole::Documents), "WIE"), before);
}

void TstUpgrade::documentsFromLevel25()
{
    Installation_ in;
    {
        auto old = in.replace(DbRole::Documents);
        oldDocuments(*old, 25);
        // 1 becoming 10 meets weighing 10 if the numbers move in place.
        exec(*old, "insert into WIE (Nr, Gewicht, w1hand, w2hand) values (1, 500, 0, 1)");
        exec(*old, "insert into WIE (Nr, Gewicht, w1hand, w2hand) values (10, 700, null, null)");
        exec(*old, "insert into WIE (Nr, Gewicht, w1hand, w2hand, ChangeUser) values (123, 900, 1, 0, 'anna')");
    }
    const UpgradeResult result = in.upgrade();
    for (const UpgradeStepResult& s : result.steps)
        QVERIFY2(s.ok(), qPrintable(s.step + ": " + s.error.description));
    // Eight steps lead from level 25 to level 33.
    QCOMPARE(result.steps.size(), 8);
    QCOMPARE(result.backups, 1);

    db::Database& documents = in.connection(DbRole::Documents);
    QCOMPARE(storedLevel(documents), 33);
    for (const char* table : {"WIE", "TRANS", "REK", "REP", "RNR"}) {
        const db::TableDef wanted = schemaTable(QStringLiteral("PondraBel"), QString::fromLatin1(table));
        QCOMPARE(layout(documents, wanted.name), layout(wanted));
        QCOMPARE(indexes(documents, wanted.name), indexes(wanted));
    }
    // The hand marks turn from numbers into text: 1 becomes H, while 0 and null both become empty.
    // Old weighing 1 with marks 0 and 1 therefore reads "10|500||H".
    QCOMPARE(rows(documents, "select Nr, Gewicht, w1hand, w2hand, storniert, absnr, absbez, RekNr from WIE order by Nr"),
             (QStringList{"10|500||H|0|||0", "100|700|||0|||0", "1230|900|H||0|||0"}));
    // The open-weighings list filters on the net weight: the index came with the indexes above.
}

void TstUpgrade::transfersRebuiltWithCardIds()
{
    Installation_ in;
    {
        auto old = in.replace(DbRole::Documents);
        // Level 27 already has the transfer table, but without the columns for the material.
        oldDocuments(*old, 27);
        exec(*old, "insert into TRANS (Datum, Zeit, CardID, Gewicht, Kennzeichen, KunNr, KunName, WieNr, Alibi, Verarbeitet) "
                   "values ('2024-03-05', '10:15:30', '5;77', 15000, 'XY-1', 100, 'Kunde', 8000001, 42, 1)");
        exec(*old, "insert into TRANS (Datum, Zeit, CardID, Gewicht, Kennzeichen, KunNr, KunName, WieNr, Alibi, Verarbeitet) "
                   "values ('2024-03-06', '07:00:00', '', 9000, 'Z-2', 0, '', 0, 43, 0)");
    }
    const UpgradeResult result = in.upgrade();
    QVERIFY(result.ok());
    // UpdateTrans1 is the first step due at level 27, so the table is rebuilt from rows that no
    // earlier step has touched.
    QCOMPARE(result.steps.first().step, QStringLiteral("UpdateTrans1"));
    db::Database& documents = in.connection(DbRole::Documents);
    QCOMPARE(storedLevel(documents), 33);
    // SortenNr and Sorte are new and come out as 0 and empty. The weighing number 8000001 and the
    // mark in Verarbeitet must pass unchanged, and the rebuilt rows are stamped Import.
    QCOMPARE(rows(documents, "select Nr, Datum, Zeit, CardID, Gewicht, Kennzeichen, KunNr, KunName, SortenNr, Sorte, "
                             "WieNr, Alibi, Verarbeitet, ChangeUser from TRANS order by Nr"),
             (QStringList{"1|2024-03-05|10:15:30|5;77|15000|XY-1|100|Kunde|0||8000001|42|1|Import",
                          "2|2024-03-06|07:00:00||9000|Z-2|0||0||0|43|0|Import"}));
}

// Values holding the export file's ";" or a line break come through the
// rebuilds of the vehicles and the transfers as they were: an export line
// cannot tell them from field ends, so the tables are rebuilt from their rows.
void TstUpgrade::separatorsInValuesSurvive()
{
    Installation_ in;
    {
        auto old = in.replace(DbRole::MasterData);
        // A card id normally has one separator, as in "12;3456". This one has two and the plate
        // has one too, so splitting an export line would push the later values into the wrong
        // columns.
        oldMasterData(*old, 25, QStringLiteral("AB;12"), QStringLiteral("1;2;3"));
    }
    {
        auto old = in.replace(DbRole::Documents);
        oldDocuments(*old, 27);
        exec(*old, "insert into TRANS (Datum, Zeit, CardID, Gewicht, Kennzeichen, KunNr, KunName, WieNr, Alibi, Verarbeitet) "
                   "values ('2024-03-05', '10:15:30', '1;2;3', 15000, 'AB;12', 100, ?, 8000001, 42, 0)",
             {QStringLiteral("Meier; Söhne\r\nZweigstelle")});
    }
    const UpgradeResult result = in.upgrade();
    for (const UpgradeStepResult& s : result.steps)
        QVERIFY2(s.ok(), qPrintable(s.step + ": " + s.error.description));
    QCOMPARE(rows(in.connection(DbRole::MasterData), "select Nr, Kennzeichen, Leergewicht, CardID, Inaktiv, Version from FZG order by Nr"),
             (QStringList{"1|AB;12|12000|1;2;3|0|7", "2|CD-2|8000||1|3"}));
    // The columns are read by name here, which ties each value to its field even where the text
    // holds separators or a line break.
    auto rs = in.connection(DbRole::Documents)
                  .openRecordset(QStringLiteral("select * from TRANS"), db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->text(QStringLiteral("CardID")), QStringLiteral("1;2;3"));
    QCOMPARE(rs->text(QStringLiteral("Kennzeichen")), QStringLiteral("AB;12"));
    QCOMPARE(rs->text(QStringLiteral("KunName")), QStringLiteral("Meier; Söhne\r\nZweigstelle"));
    QCOMPARE(rs->number(QStringLiteral("Gewicht")), 15000);
    QCOMPARE(rs->number(QStringLiteral("WieNr")), 8000001);
    QCOMPARE(rs->number(QStringLiteral("Alibi")), 42);
    QCOMPARE(rs->number(QStringLiteral("Verarbeitet")), 0); // still waiting to be taken over
    // The export files are written as before and stay.
    QVERIFY(QFile::exists(QDir(in.dir.path()).filePath("fzg.dat")));
    QVERIFY(QFile::exists(QDir(in.dir.path()).filePath("trans.dat")));
}

// Every slip form gets the fields a new installation's standard slip has,
// switched off.
void TstUpgrade::printFormsFromLevel1()
{
    Installation_ in;
    {
        auto old = in.replace(DbRole::PrintForms);
        // Without a level table the print forms are treated as level 1 and all six steps up to 7
        // run, whereas the other two kinds of file get no step in that case.
        oldPrintForms(*old, -1);
    }
    const UpgradeResult result = in.upgrade();
    QVERIFY(result.ok());
    QCOMPARE(result.steps.size(), 6);
    db::Database& forms = in.connection(DbRole::PrintForms);
    QCOMPARE(storedLevel(forms), 7);

    // The expected rows come from the seed data of a new installation, so the environment variable
    // PONDRA_SOURCE_DIR must point to the source folder.
    QFile seed(qEnvironmentVariable("PONDRA_SOURCE_DIR") + "/data/seed/PondraForm/formularfelder.tsv");
    QVERIFY(seed.open(QIODevice::ReadOnly));
    QStringList expected;
    for (const QString& line : QString::fromUtf8(seed.readAll()).split(u'\n')) {
        const QStringList f = line.split(u'\t');
        // Column 0 is the type, 3 the sort position and 13 the field name. The first 24 columns
        // are compared, in the order in which the query below names them.
        if (f.size() > 24 && f.at(0) == "WS" && f.at(3).toInt() >= 90 && !f.at(13).startsWith("KAMERA;"))
            expected << f.mid(0, 24).join(u'|');
    }
    // A fixed count keeps the comparison from passing with an empty list if the seed file changes
    // its form.
    QCOMPARE(expected.size(), 13);
    const QString columns = "type, nr, sektion, Sort, noprint, X, Y, FontName, FontSize, Bold, Italic, Color, FLength, "
                            "FName, fx, BukFlag, ftyp, fformat, Text, ttText, Fy, feldname, Feldart, abdruck";
    // The fields of later versions (software identity, camera pictures) come by the additions, below.
    const QString earlier = " and FName <> 'SOFTWARE;' and FName not like 'KAMERA;*'";
    // The sort limit leaves out the heading that slip 1 had before. The delivery note also has
    // number 1 but the query does not filter by type, so fields wrongly added to it would show up
    // here.
    QCOMPARE(rows(forms, "select " + columns + " from formularfelder where nr = 1 and Sort >= 90" + earlier
                             + " order by Sort"),
             expected);
    QStringList second = expected;
    // The pattern is anchored to the start of the row, so a "WS|1|" further on in the text would
    // stay as it is.
    second.replaceInStrings(QRegularExpression("^WS\\|1\\|"), "WS|2|");
    // Slip 2 had no fields before, so no sort limit is needed and anything extra would be noticed.
    QCOMPARE(rows(forms, "select " + columns + " from formularfelder where nr = 2" + earlier + " order by Sort"), second);
    QCOMPARE(rows(forms, "select count(*) from formularfelder"), QStringList{"37"}); // 27 and 5 later fields a form
    // The smallest noprint of each slip is 1, so not one of the five later fields is switched on.
    // The wildcard is written as * in these queries, not as SQLite's %.
    QCOMPARE(rows(forms, "select nr, count(*), min(noprint) from formularfelder where FName = 'SOFTWARE;' or "
                         "FName like 'KAMERA;*' group by nr order by nr"),
             (QStringList{"1|5|1", "2|5|1"}));
}

void TstUpgrade::failingPrintFormStepDoesNotStopTheRest()
{
    Installation_ in;
    {
        auto old = in.replace(DbRole::PrintForms);
        oldPrintForms(*old, 1);
        // The engine refuses the weigher's caption.
        QCOMPARE(sqlite3_exec(old->sqliteHandle(),
                              "CREATE TRIGGER refuse BEFORE UPDATE OF Text ON formularfelder "
                              "WHEN NEW.Text = 'Wäger' BEGIN SELECT RAISE(ABORT, 'refused'); END",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
    }
    const UpgradeResult result = in.upgrade();
    QStringList outcome;
    for (const UpgradeStepResult& s : result.steps)
        outcome << s.step + (s.ok() ? " ok" : " failed");
    QCOMPARE(outcome, (QStringList{"UpdateWS ok", "UpdateWS1 ok", "UpdateWS2 ok", "UpdateWS3 failed", "UpdateWS4 ok",
                                   "UpdateWS5 ok"}));
    QVERIFY(!result.ok());
    db::Database& forms = in.connection(DbRole::PrintForms);
    // The level reaches 7 despite the failure, so the failed step is not due again. The vehicle
    // rebuild in interruptedStepLeavesTableAndIsRetried() keeps its level instead.
    QCOMPARE(storedLevel(forms), 7);
    // The row at position 97 exists with an empty text: a missing row would give an empty list
    // here, not a list with one empty string.
    QCOMPARE(rows(forms, "select Text from formularfelder where nr = 1 and Sort = 97"), QStringList{""});
    QCOMPARE(rows(forms, "select feldname from formularfelder where nr = 1 and Sort >= 100 and FName <> 'SOFTWARE;' "
                         "and FName not like 'KAMERA;*' order by Sort"),
             (QStringList{"1422;1439", "1437", "1438"}));
}

// A rebuild that fails after dropping the old table leaves the table as it was
// at its level; once the cause is gone the next start completes it.
void TstUpgrade::interruptedStepLeavesTableAndIsRetried()
{
    Installation_ in;
    // The old column takes up to 100 characters, so the 60 can be stored. An overlong customer
    // name is cut by the rebuild, but an overlong plate is refused.
    const QString longPlate(60, u'X'); // the new column holds 50
    {
        auto old = in.replace(DbRole::MasterData);
        oldMasterData(*old, 25, longPlate);
    }
    db::Database& master = in.connection(DbRole::MasterData);
    const QStringList before = layout(master, "FZG");
    const QString vehicles = "select Nr, SRC_Nr, Kennzeichen, Leergewicht, CardID, Inaktiv, Version from FZG order by Nr";
    const QStringList rowsBefore = rows(master, vehicles);

    UpgradeResult result = in.upgrade();
    // The failed step is the last one of the run, as the later master data steps rely on the level
    // it did not reach.
    QCOMPARE(result.steps.size(), 1);
    QCOMPARE(result.steps.first().step, QStringLiteral("UpdateFZG1"));
    QCOMPARE(result.steps.first().error.number, db::ErrorCode::FieldTooSmall);
    QCOMPARE(storedLevel(master), 25);
    QCOMPARE(layout(master, "FZG"), before);
    QCOMPARE(rows(master, vehicles), rowsBefore);
    // WKA belongs to the step after the failed one, so its absence shows that the sequence
    // stopped.
    QVERIFY(!master.hasTable("WKA"));

    // Shortening the plate removes the cause; nothing else is repaired by hand before the second
    // run.
    exec(master, "update FZG set Kennzeichen = 'AB-1' where Nr = 1");
    result = in.upgrade();
    QVERIFY(result.ok());
    QCOMPARE(result.steps.first().step, QStringLiteral("UpdateFZG1"));
    QCOMPARE(storedLevel(master), 29);
    QCOMPARE(rows(master, "select Nr, Kennzeichen, CardID from FZG order by Nr"),
             (QStringList{"1|AB-1|12;3456", "2|CD-2|"}));
}

// A file that cannot be opened ends the check: nothing after it is changed.
void TstUpgrade::unreadableFileEndsTheCheck()
{
    Installation_ in;
    {
        auto old = in.replace(DbRole::Documents);
        // The documents are left at level 25, where steps are due, so an unchanged level proves
        // that the check never got to them.
        oldDocuments(*old, 25);
    }
    in.files.close(DbRole::MasterData);
    // The missing file must be reported as not found and not be replaced by a new empty one.
    QVERIFY(QFile::remove(in.path(DbRole::MasterData)));
    const UpgradeResult result = in.upgrade();
    QCOMPARE(result.openError.number, db::ErrorCode::FileNotFound);
    QVERIFY(result.steps.isEmpty());
    QCOMPARE(result.backups, 0);
    QCOMPARE(storedLevel(in.connection(DbRole::Documents)), 25);
}

void TstUpgrade::exportFile()
{
    Installation_ in;
    db::Database& master = in.connection(DbRole::MasterData);
    // The change stamp is left out, so the table has exactly the nine columns listed. The last
    // four stay null in the insert to show how missing values are written.
    create(master, "PROBE",
           {{"Nr", Long}, {"Txt", Text, 50}, {"Ja", Boolean}, {"Datum", Date}, {"Betrag", Double}, {"Leer", Long},
            {"LeerText", Text, 50}, {"LeerDatum", Date}, {"LeerJa", Boolean}},
           false, false);
    exec(master, "insert into PROBE (Nr, Txt, Ja, Datum, Betrag) values (7, ?, -1, '2024-03-05', 2.5)",
         {QStringLiteral("Zeile 1\r\nZeile 2;mehr")});
    create(master, "LEER", {{"Nr", Long}}, false, false);
    create(master, "Klein", {{"Nr", Long}}, false, false);
    exec(master, "insert into Klein (Nr) values (1)");

    UpgradeContext context;
    context.files = &in.files;
    context.programFolder = in.dir.path();
    auto content = [&](const QString& name) {
        QFile f(QDir(in.dir.path()).filePath(name));
        // A file that does not exist gives "missing", which keeps it apart from one that exists
        // and is empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
    };
    bool written = false;
    // The name is passed in small letters while the table is called PROBE; the file carries the
    // stored spelling.
    QVERIFY(ExportTabelle(context, "DB2", "probe", "probe.dat", &written).ok());
    QVERIFY(written);
    QCOMPARE(content("probe.dat"),
             QByteArray("[PONDRA]\r\nPROBE; 2 ; 9 ;7;Zeile 1$$Zeile 2;mehr;-1;2024-03-05;2.5;0;;;0;\r\n"));

    // Without a file name the export goes to the name given first with the ending .exp, here
    // DB2.exp.
    QVERIFY(ExportTabelle(context, "DB2", "LEER", QString(), &written).ok());
    QCOMPARE(content("DB2.exp"), QByteArray()); // an empty table gives an empty file
    // Only a table whose name is in capitals is exported.
    QVERIFY(ExportTabelle(context, "DB2", "Klein", "klein.dat", &written).ok());
    // The flag was true from the first export, so the call must reset it when it skips a table.
    QVERIFY(!written);
    QCOMPARE(content("klein.dat"), QByteArray("missing"));
}

void TstUpgrade::missingIndexesAdded()
{
    Installation_ in;
    db::Database& documents = in.connection(DbRole::Documents);
    db::TableDef wie = schemaTable(QStringLiteral("PondraBel"), QStringLiteral("WIE"));
    // The table is made again from the current definition without this one index, so a single
    // addition is expected below.
    wie.indexes.removeIf([](const db::IndexDef& ix) { return ix.name == QLatin1String("Gewicht"); });
    QVERIFY(documents.deleteTable("WIE").ok());
    QVERIFY(documents.createTable(wie).ok());

    auto plan = [&] {
        sqlite3_stmt* st = nullptr;
        QString detail;
        if (sqlite3_prepare_v2(documents.sqliteHandle(), "EXPLAIN QUERY PLAN SELECT Nr FROM WIE WHERE Gewicht = 0", -1,
                               &st, nullptr) == SQLITE_OK) {
            // The fourth column of a query plan row is its description. SQLite names an index
            // there when it uses one, and describes a plain scan without the word INDEX.
            while (sqlite3_step(st) == SQLITE_ROW)
                detail += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
        }
        // Finalizing stands outside the condition because SQLite accepts a null statement, and it
        // leaves no open read on the table when the upgrade runs.
        sqlite3_finalize(st);
        return detail;
    };
    QVERIFY2(!plan().contains("INDEX"), qPrintable(plan()));

    UpgradeResult result = in.upgrade();
    QVERIFY(result.ok());
    QCOMPARE(result.additions.size(), 1);
    QCOMPARE(result.additions.first().table, QStringLiteral("WIE"));
    QCOMPARE(result.additions.first().index, QStringLiteral("Gewicht"));
    QVERIFY(hasIndexOn(documents, "WIE", "Gewicht"));
    // Having the index is not enough: the plan must also show that the filter on Gewicht makes use
    // of it.
    QVERIFY2(plan().contains("INDEX"), qPrintable(plan()));
    QCOMPARE(result.backups, 0); // an index alone needs no backup

    result = in.upgrade();
    QVERIFY(result.additions.isEmpty());
}

QTEST_GUILESS_MAIN(TstUpgrade)
#include "tst_upgrade.moc"
