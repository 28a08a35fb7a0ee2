// Catalogues of the system database: the report and settings lists read
// through the temporary database, the waste register preset, and editing
// the value lists BITS and TEXTART.
#include "Database.h"
#include "EditorField.h"
#include "Installation.h"
#include "ListLayout.h"
#include "MasterDataFixture.h"
#include "Messages.h"
#include "NavigatorRecords.h"
#include "NavigatorRules.h"
#include "RecordEditor.h"
#include "Recordset.h"
#include "Texts.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace pondra;
using pondra::test::allRows;
using pondra::test::scalar;
using pondra::test::MasterDataFixture;

// Tests how the report and settings lists get from the system database into table BERICHTE of the
// temporary database, and how the record editor treats registers, bits and text kinds. Every test
// function and data row runs between init and cleanup with its own fixture and database files, so
// changes don't carry over. The list tests call makeTemplate first, let LoadBerichte put a working
// copy at the workstation path and fill it, then compare both databases. The editor tests open a
// RecordEditor with a semicolon-separated request and check what saveData leaves in the tables.
// The text lookup is shared by the whole process, so cleanup resets it.
class TestCatalogues : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void reportListsShowTexts_data();
    void reportListsShowTexts();
    void settingsReplaceReports();
    void templateCopiedOrBuilt_data();
    void templateCopiedOrBuilt();
    void settingsRowOpensItsForm();

    void newRegisterStartsAfterTheLast_data();
    void newRegisterStartsAfterTheLast();

    void changeBitsAndTextKinds();
    void newBitRefusedWhenTaken();
    void rightsListShowsTexts();

private:
    // Builds the path without checking for the file. Tests that skip makeTemplate thereby hand
    // LoadBerichte a template that does not exist.
    QString templatePath() const { return QDir(m_fixture->path()).filePath(QStringLiteral("prog/PondraTemp.db")); }
    // The template of the installation, with a marker table that only a copy carries.
    void makeTemplate();
    db::Database& system() { return *m_files->connection(DbRole::System); }
    // Asks m_files anew on each call. A test must not hold on to this reference across
    // LoadBerichte or close, since both can replace the connection behind it.
    db::Database& temporary() { return *m_files->connection(DbRole::Temporary); }
    // The fixed user and date are what the tests expect back: TEST in ChangeUser, and 15 June 2026
    // as the start of a register when no usable end date exists.
    static RecordEditor::Environment env()
    {
        RecordEditor::Environment e;
        e.user = QStringLiteral("TEST");
        e.rights.access = 0xffff;
        e.today = QDate(2026, 6, 15);
        return e;
    }

    // Declared before m_files, so that even without cleanup the files are destroyed first and the
    // folder they lie in afterwards.
    std::unique_ptr<MasterDataFixture> m_fixture;
    std::unique_ptr<DatabaseFiles> m_files;
};

void TestCatalogues::init()
{
    m_fixture = std::make_unique<MasterDataFixture>();
    m_files = std::make_unique<DatabaseFiles>();
    QString error;
    QVERIFY2(m_fixture->setUp(*m_files, &error), qPrintable(error));
    // The working copy lives in the workstation folder, apart from the template.
    QVERIFY(QDir(m_fixture->path()).mkpath(QStringLiteral("WS/PC1")));
    // Sets the path without creating a database there. The folder has to exist already, because
    // the copy is later written straight into it.
    m_files->setPath(DbRole::Temporary, QDir(m_fixture->path()).filePath(QStringLiteral("WS/PC1/PondraTemp.db")));
}

void TestCatalogues::cleanup()
{
    // Back to language 1, since the Dutch data rows switch the shared lookup to 2 and later tests
    // expect German texts.
    TextLookup::instance().setUp(1, 0);
    // Must come before the reset of m_files, or the lookup could keep a pointer to a destroyed
    // object.
    TextLookup::instance().setDatabaseFiles(nullptr);
    m_files.reset();
    m_fixture.reset();
}

// Creates the template in the program folder and adds the table Marker to it. A copy of this file
// has the table, a database built from scratch does not, which is how templateCopiedOrBuilt tells
// them apart. A failed check in here returns from this helper alone; the calling test carries on
// with the failure recorded.
void TestCatalogues::makeTemplate()
{
    const QString programFolder = QDir(m_fixture->path()).filePath(QStringLiteral("prog"));
    QVERIFY(QDir().mkpath(programFolder));
    Installation::Result result;
    // The returned error is true when something went wrong, hence the negation.
    QVERIFY(!Installation::createTemporaryTemplate(programFolder, &result));
    QCOMPARE(result.created, QStringList{templatePath()});
    // A separate set of files, so that m_files keeps pointing to the workstation copy. It goes out
    // of scope at the end of the function, before any test copies the template.
    DatabaseFiles other;
    other.setPath(DbRole::Temporary, templatePath());
    QVERIFY(!other.connection(DbRole::Temporary)->execute(QStringLiteral("create table Marker (x integer)")));
}

void TestCatalogues::reportListsShowTexts_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QString>("firstForm");

    // The form name is the same in both languages. Just the list name is translated, because the
    // source table stores a text number for it.
    QTest::newRow("reports German") << "BERICHTE" << 1 << "Wiegebuch" << "WIEBUCH";
    QTest::newRow("reports Dutch") << "BERICHTE" << 2 << "Weegboek" << "WIEBUCH";
    QTest::newRow("settings German") << "EINSTELLUNGEN" << 1 << "Druckeinstellungen" << "STDPRT";
    QTest::newRow("settings Dutch") << "EINSTELLUNGEN" << 2 << "Afdrukinstellingen" << "STDPRT";
}

void TestCatalogues::reportListsShowTexts()
{
    QFETCH(QString, table);
    QFETCH(int, language);
    QFETCH(QString, firstName);
    QFETCH(QString, firstForm);
    // The language has to be set before the list is loaded: the texts are written into the
    // temporary table during filling, not looked up when it is read.
    TextLookup::instance().setUp(language, 0);
    makeTemplate();

    const NavigatorRules::TableView view = NavigatorRules::tableView(table, 1);
    // Both lists are shown from the temporary database although their rows originate in the system
    // database.
    QCOMPARE(NavigatorRules::databaseRole(view.database), DbRole::Temporary);
    // An empty description means success. Comparing it, rather than testing the error, prints the
    // database message when the load fails.
    QCOMPARE(NavigatorRecords::LoadBerichte(*m_files, templatePath(), table).description, QString());

    const QList<QVariantList> source = allRows(system(), "select ID, Name, Bericht from " + table + " order by ID");
    const QList<QVariantList> shown = allRows(temporary(), QStringLiteral("select ID, Name, Bericht from BERICHTE order by ID"));
    // Two empty lists would compare as equal, and the checks on row 0 below need at least one row.
    QVERIFY(!source.isEmpty());
    QCOMPARE(shown.size(), source.size());
    for (int i = 0; i < source.size(); ++i) {
        QCOMPARE(shown[i][0].toInt(), source[i][0].toInt());
        // Name is a number in the source and the finished text in the copy.
        QCOMPARE(shown[i][1].toString(), tx(source[i][1].toInt()));
        QCOMPARE(shown[i][2].toString(), source[i][2].toString());
    }
    // The loop would also pass if tx returned the wrong language on both sides, so the first row
    // is checked against a literal text.
    QCOMPARE(shown[0][1].toString(), firstName);
    QCOMPARE(shown[0][2].toString(), firstForm);
}

// Both lists share the one table BERICHTE in the temporary database, so loading the second must
// clear out the first.
void TestCatalogues::settingsReplaceReports()
{
    makeTemplate();
    QCOMPARE(NavigatorRecords::LoadBerichte(*m_files, templatePath(), QStringLiteral("BERICHTE")).description, QString());
    // Establishes that the report row was there, so that the count of 0 further down shows a
    // removal.
    QCOMPARE(scalar(temporary(), QStringLiteral("select count(*) from BERICHTE where Bericht = 'WIEBUCH'")).toInt(), 1);
    QCOMPARE(NavigatorRecords::LoadBerichte(*m_files, templatePath(), QStringLiteral("EINSTELLUNGEN")).description,
             QString());
    QCOMPARE(scalar(temporary(), QStringLiteral("select count(*) from BERICHTE")).toInt(),
             scalar(system(), QStringLiteral("select count(*) from EINSTELLUNGEN")).toInt());
    QCOMPARE(scalar(temporary(), QStringLiteral("select count(*) from BERICHTE where Bericht = 'WIEBUCH'")).toInt(), 0);

    // Filling an already filled table keeps no old rows either.
    QCOMPARE(NavigatorRecords::FillBerichte(system(), temporary(), QStringLiteral("EINSTELLUNGEN")).description,
             QString());
    // STDPRT was already present from the load before. This call fills without going through
    // LoadBerichte, so rows that were merely appended would give 2 here.
    QCOMPARE(scalar(temporary(), QStringLiteral("select count(*) from BERICHTE where Bericht = 'STDPRT'")).toInt(), 1);
    // A table that is neither of the two lists must yield an error.
    QVERIFY(NavigatorRecords::FillBerichte(system(), temporary(), QStringLiteral("field")));
}

void TestCatalogues::templateCopiedOrBuilt_data()
{
    QTest::addColumn<bool>("withTemplate");
    QTest::newRow("template copied") << true;
    QTest::newRow("template missing") << false;
}

// Sets up a leftover copy holding row 999 together with its log, then loads the list. Whether the
// new copy comes from the template or is built without one, it must hold just the rows of the
// system database.
void TestCatalogues::templateCopiedOrBuilt()
{
    QFETCH(bool, withTemplate);
    if (withTemplate)
        makeTemplate();
    // A stale copy with a row of an earlier run, left by a crash with its
    // write-ahead log: replayed onto a new copy, the log would bring old pages back.
    const QString copy = m_files->path(DbRole::Temporary);
    const QString log = copy + QStringLiteral("-wal");
    // Creates the old copy at the very path that LoadBerichte will write to.
    QVERIFY(!Installation::createDatabase(copy, QStringLiteral("PondraTemp")));
    QCOMPARE(MasterDataFixture::insert(temporary(), QStringLiteral("BERICHTE"), {"ID", "Name", "Bericht"},
                                       {999, "Alt", "ALT"}),
             QString());
    // The log is read while the connection is still open, because SQLite normally merges it into
    // the database and deletes it when the last connection closes.
    QFile logFile(log);
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    const QByteArray frames = logFile.readAll();
    logFile.close();
    // Without frames in the log the test would pass without exercising the crash case.
    QVERIFY(!frames.isEmpty());
    m_files->close(DbRole::Temporary);
    // Puts the saved log back beside the closed database, the state a crash would leave.
    QVERIFY(logFile.open(QIODevice::WriteOnly));
    logFile.write(frames);
    logFile.close();

    QCOMPARE(NavigatorRecords::LoadBerichte(*m_files, templatePath(), QStringLiteral("BERICHTE")).description, QString());
    QVERIFY(m_files->isOpen(DbRole::Temporary));
    // Row 999 would reappear if either the old file or its log survived.
    QCOMPARE(scalar(temporary(), QStringLiteral("select count(*) from BERICHTE where ID = 999")).toInt(), 0);
    QCOMPARE(scalar(temporary(), QStringLiteral("select count(*) from BERICHTE")).toInt(),
             scalar(system(), QStringLiteral("select count(*) from BERICHTE")).toInt());
    // Opening the recordset gives null when Marker does not exist, so the result shows whether the
    // template was copied.
    const bool marked = temporary().openRecordset(QStringLiteral("select count(*) from Marker"),
                                                  db::RecordsetType::Snapshot) != nullptr;
    QCOMPARE(marked, withTemplate);
}

// Follows a settings row the way the navigator does: load the list, build the query from the
// layout, pick a row and turn it into a request to open a form.
void TestCatalogues::settingsRowOpensItsForm()
{
    makeTemplate();
    const QString table = QStringLiteral("EINSTELLUNGEN");
    QCOMPARE(NavigatorRecords::LoadBerichte(*m_files, templatePath(), table).description, QString());
    ListLayout layout;
    QVERIFY(!ListLayout::load(*m_files, NavigatorRules::definitionTable(table), ListLayout::Use::Navigator, &layout));
    const ListQuery q = NavigatorRules::mainListQuery(table, layout.columnExpression());
    // The columns and the source are joined without a blank, so one of the two parts has to bring
    // the separator itself.
    const QList<QVariantList> rows =
        allRows(temporary(), QStringLiteral("select ") + q.columns + q.source + QStringLiteral(" order by ") + q.orderBy);
    // Found by its content instead of a fixed column, because the layout decides the column order.
    QVariantList printer;
    for (const QVariantList& r : rows) {
        if (r.contains(QStringLiteral("STDPRT")))
            printer = r;
    }
    QVERIFY(!printer.isEmpty());
    const NavigatorRules::OpenRequest r = NavigatorRules::openRequest(table, printer, 0, 4, QStringLiteral("Einstellungen"));
    QCOMPARE(int(r.target), int(NavigatorRules::OpenTarget::Settings));
    // The request carries the form and the name from the row, each closed by a semicolon. The
    // title passed in does not appear in it.
    QCOMPARE(r.request, QStringLiteral("STDPRT;Druckeinstellungen;"));
}

void TestCatalogues::newRegisterStartsAfterTheLast_data()
{
    QTest::addColumn<QList<QVariantList>>("registers"); // Jahr, Nr, SDatum, EDatum
    QTest::addColumn<QDate>("expected");

    QTest::newRow("no register: today") << QList<QVariantList>{} << QDate(2026, 6, 15);
    // The highest number counts, not the latest date.
    QTest::newRow("day after the last end")
        << QList<QVariantList>{{2025, 202500001, "2025-01-01", "2026-12-31"},
                               {2026, 202600001, "2026-01-01", "2026-03-31"}}
        << QDate(2026, 4, 1);
    // The register with the highest number decides even without an end date. Falling back to
    // 202500001 would give 2026-01-01 instead of today.
    QTest::newRow("last end missing: today")
        << QList<QVariantList>{{2025, 202500001, "2025-01-01", "2025-12-31"}, {2026, 202600001, "2026-01-01", QVariant()}}
        << QDate(2026, 6, 15);
}

// Checks the preset twice: as computed by GetLastRek, and as it arrives in the date fields of a
// new register.
void TestCatalogues::newRegisterStartsAfterTheLast()
{
    QFETCH(QList<QVariantList>, registers);
    QFETCH(QDate, expected);
    db::Database& documents = *m_files->connection(DbRole::Documents);
    for (const QVariantList& r : registers)
        QCOMPARE(MasterDataFixture::insert(documents, QStringLiteral("REK"), {"Jahr", "Nr", "SDatum", "EDatum"}, r),
                 QString());
    // The date passed here must equal today in env, because the editor is compared with the same
    // expected value.
    QCOMPARE(GetLastRek(documents, QDate(2026, 6, 15)), expected);

    RecordEditor editor(*m_files, env());
    // Opened with 1 and empty key parts, the editor starts a new record; the tests that change a
    // record pass 0 and its key.
    QVERIFY(editor.open(1, QStringLiteral("REK;;;;;Register")));
    const int start = editor.itemByLinkName(QStringLiteral("SDATUM"));
    const int end = editor.itemByLinkName(QStringLiteral("EDATUM"));
    QVERIFY(start >= 0 && end >= 0);
    QCOMPARE(editor.item(start).kind, ControlKind::DatePicker);
    QCOMPARE(editor.item(end).kind, ControlKind::DatePicker);
    QCOMPARE(editor.value(start), expected.toString(Qt::ISODate));
    // The end is preset to the same day as the start. After a register ending 2026-03-31 both
    // fields show 2026-04-01.
    QCOMPARE(editor.value(end), expected.toString(Qt::ISODate));
}

void TestCatalogues::changeBitsAndTextKinds()
{
    // BITS rows open from the navigator with Typ and Bit; bit 2 must not be
    // taken for a database selector.
    const NavigatorRules::OpenRequest open = NavigatorRules::openRequest(
        QStringLiteral("BITS"), {"RECHTE", 2, "3237"}, 0, 1, QStringLiteral("Bitlisten"));
    // The key values follow the table name, unused key places stay empty and the title comes last.
    QCOMPARE(open.request, QStringLiteral("BITS;RECHTE;2;;;Bitlisten"));

    RecordEditor bits(*m_files, env());
    QVERIFY(bits.open(0, open.request));
    QCOMPARE(bits.role(), DbRole::System);
    const int text = bits.itemByLinkName(QStringLiteral("TEXT"));
    // The editor shows the stored text number, not the text it stands for.
    QCOMPARE(bits.value(text), QStringLiteral("3237"));
    bits.setValue(text, QStringLiteral("3300"));
    QCOMPARE(bits.saveData(), 0);
    QCOMPARE(scalar(system(), QStringLiteral("select Text from BITS where Typ = 'RECHTE' and Bit = 2")).toString(),
             QStringLiteral("3300"));
    QCOMPARE(scalar(system(), QStringLiteral("select ChangeUser from BITS where Typ = 'RECHTE' and Bit = 2")).toString(),
             QStringLiteral("TEST"));
    // Only that row changed.
    QCOMPARE(scalar(system(), QStringLiteral("select Text from BITS where Typ = 'RECHTE' and Bit = 3")).toString(),
             QStringLiteral("3238"));
    // Counts over all lists, so a change that also reached bit 2 of another Typ would show up.
    QCOMPARE(scalar(system(), QStringLiteral("select count(*) from BITS where Text = '3300'")).toInt(), 1);

    // TEXTART has a single key value, Nr. The row 5 opened here and its neighbour 4 checked below
    // show that the key selects the right record.
    const NavigatorRules::OpenRequest kind = NavigatorRules::openRequest(
        QStringLiteral("TEXTART"), {5, "3272"}, 0, 1, QStringLiteral("Textarten"));
    RecordEditor textKind(*m_files, env());
    QVERIFY(textKind.open(0, kind.request));
    QCOMPARE(textKind.role(), DbRole::System);
    const int kindText = textKind.itemByLinkName(QStringLiteral("TEXT"));
    QCOMPARE(textKind.value(kindText), QStringLiteral("3272"));
    textKind.setValue(kindText, QStringLiteral("3301"));
    QCOMPARE(textKind.saveData(), 0);
    QCOMPARE(scalar(system(), QStringLiteral("select Text from TEXTART where Nr = 5")).toString(), QStringLiteral("3301"));
    QCOMPARE(scalar(system(), QStringLiteral("select ChangeUser from TEXTART where Nr = 5")).toString(),
             QStringLiteral("TEST"));
    QCOMPARE(scalar(system(), QStringLiteral("select Text from TEXTART where Nr = 4")).toString(), QStringLiteral("3271"));
}

void TestCatalogues::newBitRefusedWhenTaken()
{
    // Has to exist before the first save, so that the refusal is recorded instead of being missed.
    MessageRecorder messages;
    RecordEditor taken(*m_files, env());
    QVERIFY(taken.open(1, QStringLiteral("BITS;;;;;Bitlisten")));
    QCOMPARE(taken.role(), DbRole::System);
    // Fields 1 to 3 are Typ, Bit and Text. Typ and Bit together form the key that must be unique.
    taken.setTextField(1, QStringLiteral("RECHTE"));
    taken.setTextField(2, QStringLiteral("3"));
    taken.setTextField(3, QStringLiteral("3300"));
    // saveData returns 1 when it refuses and 0 when the record is stored.
    QCOMPARE(taken.saveData(), 1);
    QCOMPARE(messages.messages().size(), 1);
    QCOMPARE(messages.messages()[0].text, tx(5302));
    // Still one row: the refused record was neither added as a duplicate nor lost together with
    // the existing one.
    QCOMPARE(scalar(system(), QStringLiteral("select count(*) from BITS where Typ = 'RECHTE' and Bit = 3")).toInt(), 1);

    // The same bit of another list is free.
    RecordEditor other(*m_files, env());
    QVERIFY(other.open(1, QStringLiteral("BITS;;;;;Bitlisten")));
    other.setTextField(1, QStringLiteral("NEU"));
    other.setTextField(2, QStringLiteral("3"));
    other.setTextField(3, QStringLiteral("3300"));
    QCOMPARE(other.saveData(), 0);
    QCOMPARE(scalar(system(), QStringLiteral("select Text from BITS where Typ = 'NEU' and Bit = 3")).toString(),
             QStringLiteral("3300"));
    // The recorder still runs, so the count staying at 1 shows that the second save raised no
    // message.
    QCOMPARE(messages.messages().size(), 1);
}

// The list of rights in the user form takes its lines from the BITS rows of RECHTE, in the order
// of Bit.
void TestCatalogues::rightsListShowsTexts()
{
    // A bit without a caption stays an empty line.
    QCOMPARE(MasterDataFixture::insert(system(), QStringLiteral("BITS"), {"Typ", "Bit", "Text"}, {"RECHTE", 20, "0"}),
             QString());
    RecordEditor editor(*m_files, env());
    QVERIFY(editor.open(1, QStringLiteral("USR;;;;;Benutzer")));
    const int access = editor.itemByLinkName(QStringLiteral("ACCESS"));
    QVERIFY(access >= 0);
    QCOMPARE(editor.item(access).kind, ControlKind::List);
    const QList<ListEntry>& entries = editor.listEntries(access);
    const QList<QVariantList> bits =
        allRows(system(), QStringLiteral("select Text from BITS where Typ = 'RECHTE' order by Bit"));
    QCOMPARE(entries.size(), bits.size());
    QCOMPARE(entries[0].text, QStringLiteral("Adressen, Fahrzeuge und Karten anlegen"));
    // Stops before the last row, which is the added bit 20 with text number 0. Its line must be
    // empty and is checked on its own.
    for (int i = 0; i + 1 < bits.size(); ++i)
        QCOMPARE(entries[i].text, tx(bits[i][0].toInt()));
    QCOMPARE(entries.last().text, QString());
}

QTEST_MAIN(TestCatalogues)
#include "tst_catalogues.moc"
