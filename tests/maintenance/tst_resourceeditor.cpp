// Resource editor: the export of one language, the rebuild from the string
// table, the grid over STRINGS and the window behind the resource menu.
#include "../frame/WorkstationFixture.h"

#include "Database.h"
#include "DatabaseFiles.h"
#include "FieldDefs.h"
#include "Installation.h"
#include "MainWindow.h"
#include "Messages.h"
#include "ResourceEditor.h"
#include "ResourceEditorModel.h"
#include "ResourceEditorWindow.h"
#include "Texts.h"

#include <sqlite3.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace pondra;
using pondra::test::startMainWindow;
using pondra::test::Workstation;

namespace {

// A resource database with the given rows (ID, L1, L2; a null QVariant stays Null).
std::unique_ptr<db::Database> resourceDatabase(const QString& path, const QList<QVariantList>& rows)
{
    // createDatabase() and execute() give a value that tests true on failure. The table is emptied
    // after creation so that it holds the given rows and no others. SQLite itself has no "delete *
    // from"; the statement relies on Database::execute() to accept that form.
    if (Installation::createDatabase(path, QStringLiteral("pondrares1")))
        return nullptr;
    auto res = db::Database::open(path, {}, nullptr);
    if (!res || res->execute(QStringLiteral("delete * from STRINGS")))
        return nullptr;
    for (const QVariantList& row : rows)
        if (res->execute(QStringLiteral("insert into STRINGS (ID, L1, L2) values (?, ?, ?)"), row))
            return nullptr;
    return res;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // The marker keeps a file that cannot be read apart from an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The row with this ID in table order: 0 is ID, 1 to 9 are L1 to L9, so value(2) is the Dutch
// text. Without such a row the list is empty, and value(n) then gives an invalid QVariant instead
// of asserting.
QVariantList stringsRow(db::Database& res, int id)
{
    auto rs = res.openRecordset(QStringLiteral("select * from STRINGS where ID = ?"), {id},
                                db::RecordsetType::Snapshot);
    QVariantList row;
    if (rs && !rs->eof())
        for (int i = 0; i < rs->fieldCount(); ++i)
            row.append(rs->value(i));
    return row;
}

// Counts the rows of STRINGS that meet a condition, by default all of them. The condition is
// pasted into the statement as it stands, so pass fixed text only. -1 means the query failed.
qint64 count(db::Database& res, const QString& where = QStringLiteral("1 = 1"))
{
    auto rs = res.openRecordset(QStringLiteral("select count(*) from STRINGS where ") + where,
                                db::RecordsetType::Snapshot);
    return rs && !rs->eof() ? rs->value(0).toLongLong() : -1;
}

// One field definition for STRINGS. name holds the number of the text used as column title, and
// colSort 0 leaves the column out of the sort order.
FieldRow fieldRow(int nr, const QString& dbfName, bool show, bool edit, const QString& name, int colSort = 0)
{
    FieldRow f;
    f.table = QStringLiteral("STRINGS");
    f.fieldNr = nr;
    f.dbfName = dbfName;
    f.colShow = show;
    f.edit = edit;
    f.name = name;
    f.colSort = colSort;
    return f;
}

} // namespace

// The export, grid and edit tests share the four rows in m_res. The rebuild and empty-table tests
// make databases of their own, and the window test runs on a full installation. m_dir is declared
// before m_res so that the connection closes before the folder is removed.
class TstResourceEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exportWritesOneLanguage_data();
    void exportWritesOneLanguage();
    void exportOfEmptyTableCreatesNoFile();
    void reloadRebuildsTheLanguageBlocks();
    void gridColumnsFromFieldRows();
    void editsAreStoredAtOnce();
    void windowBehindTheResourceMenu();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<db::Database> m_res;
};

void TstResourceEditor::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Rows out of ID order; an empty and a Null Dutch text; a text with an
    // umlaut and one with the field separator inside.
    m_res = resourceDatabase(
        m_dir.filePath(QStringLiteral("pondrares1.db")),
        {{1500, QStringLiteral("Änderungen speichern"), QStringLiteral("Wijzigingen opslaan")},
         {1001, QStringLiteral("Hinweis"), QString(QLatin1String(""))},
         {1002, QStringLiteral("Warnung"), QStringLiteral("Waarschuwing")},
         {1020, QStringLiteral("a;b"), QVariant()}});
    QVERIFY(m_res);
}

void TstResourceEditor::exportWritesOneLanguage_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QByteArray>("expected");
    // Rows come in ID order, each as number, semicolon, text, semicolon and CR LF, in UTF-8. A
    // semicolon inside a text is not escaped: a;b under 1020 gives 1020;a;b; and a reader has to
    // allow for it.
    QTest::newRow("German") << 1
                            << QByteArray("1001;Hinweis;\r\n1002;Warnung;\r\n1020;a;b;\r\n1500;") +
                                   QStringLiteral("Änderungen speichern").toUtf8() + QByteArray(";\r\n");
    // Empty and Null texts both give an empty field.
    QTest::newRow("Dutch") << 2
                           << QByteArray(
                                  "1001;;\r\n1002;Waarschuwing;\r\n1020;;\r\n1500;Wijzigingen opslaan;\r\n");
    QTest::newRow("language 9 without texts") << 9 << QByteArray("1001;;\r\n1002;;\r\n1020;;\r\n1500;;\r\n");
}

void TstResourceEditor::exportWritesOneLanguage()
{
    QFETCH(int, language);
    QFETCH(QByteArray, expected);
    const QString path = ResourceEditor::exportPath(m_dir.path(), language);
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("LanData%1.txt").arg(language));
    // An older export is replaced.
    QFile old(path);
    // The old file is longer than any of the expected exports, so bytes left over from it would
    // show in the comparison.
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(4096, 'x'));
    old.close();

    QList<int> positions;
    int total = -1;
    // The callback gets the rows done and the total. It runs once before the first row and once
    // after each, so four rows give the positions 0 to 4.
    const auto result = ResourceEditor::exportLanguage(*m_res, language, path, [&](int position, int rows) {
        positions.append(position);
        total = rows;
    });
    // A failure may come from the database or from the file; both texts go into the message, and
    // ok() covers both.
    QVERIFY2(result.ok(), qPrintable(result.error.description + result.fileError));
    QCOMPARE(result.rows, 4);
    QCOMPARE(fileBytes(path), expected);
    QCOMPARE(total, 4);
    QCOMPARE(positions, (QList<int>{0, 1, 2, 3, 4}));
}

void TstResourceEditor::exportOfEmptyTableCreatesNoFile()
{
    QTemporaryDir dir;
    auto empty = resourceDatabase(dir.filePath(QStringLiteral("pondrares1.db")), {});
    QVERIFY(empty);
    const QString path = ResourceEditor::exportPath(dir.path(), 2);
    // The progress callback may be left out.
    auto result = ResourceEditor::exportLanguage(*empty, 2, path);
    QVERIFY(result.ok());
    QCOMPARE(result.rows, 0);
    QVERIFY(!QFile::exists(path));

    // A file that cannot be written is reported, not passed over.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("LanData1.txt")));
    // A folder now sits at the path of the export, and a folder cannot be opened for writing
    // whatever the rights of the user. The filled m_res is used because an empty table would not
    // create a file at all.
    result = ResourceEditor::exportLanguage(*m_res, 1, ResourceEditor::exportPath(dir.path(), 1));
    QVERIFY(!result.fileError.isEmpty());
    QVERIFY(!result.ok());
}

// Block size 5000: text i of language k is entry i + (k - 1) * 5000.
void TstResourceEditor::reloadRebuildsTheLanguageBlocks()
{
    QTemporaryDir dir;
    // Both old rows must go: 1 lies outside the new numbers, and 1000 comes back with a new German
    // text and no Dutch one, so a Dutch text left over from before would show.
    auto res = resourceDatabase(dir.filePath(QStringLiteral("pondrares1.db")),
                                {{1, QStringLiteral("old"), QStringLiteral("oud")},
                                 {1000, QStringLiteral("old text"), QStringLiteral("oude tekst")}});
    QVERIFY(res);
    // Language k of text i sits at i + (k - 1) * 5000: 11002 is 1002 + 2 * 5000, language 3, and
    // 41002 is 1002 + 8 * 5000, language 9. Texts run from 1000 to 4999, so 999 and 5000 mark the
    // limits on either side.
    const QHash<int, QString> table{
        {2, QStringLiteral("5000")},
        {999, QStringLiteral("below the first number")},
        {1000, QStringLiteral("Erster")},
        {1001, QString()}, // no German text: no row, whatever the other blocks hold
        {6001, QStringLiteral("ignored")},
        {1002, QStringLiteral("Zweiter")},
        {6002, QStringLiteral("Tweede")},
        {11002, QStringLiteral("language 3")},
        {41002, QStringLiteral("language 9")},
        {1003, QStringLiteral("refused")}, // the database refuses this row alone
        {4999, QStringLiteral("Letzter")},
        {9999, QStringLiteral("Laatste")},
        {5000, QStringLiteral("beyond the block")},
    };
    QVERIFY(res->sqliteHandle());
    // The trigger is set on the SQLite handle directly, after the old rows are in. raise(abort)
    // undoes only the insert that fired it and keeps what went before, so the rebuild can go on
    // with the next row.
    QCOMPARE(sqlite3_exec(res->sqliteHandle(),
                          "create trigger refuse before insert on STRINGS when new.ID = 1003 "
                          "begin select raise(abort, 'refused'); end",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    db::Error error;
    // A number that is not in the hash gives a null QString, the same as an entry without text.
    const int added = ResourceEditor::reloadStrings(
        *res, 5000, [&](int n) { return table.value(n); }, &error);
    // The refused row 1003 does not count as an error of the whole rebuild; it shows only in the
    // number of rows added.
    QVERIFY2(error.ok(), qPrintable(error.description));
    QCOMPARE(added, 3);
    // Three rows in all and three with these numbers: together the checks leave no room for an old
    // or an extra row.
    QCOMPARE(count(*res), 3);
    QCOMPARE(count(*res, QStringLiteral("ID in (1000, 1002, 4999)")), 3);

    const QVariantList first = stringsRow(*res, 1000);
    QCOMPARE(first.value(1).toString(), QStringLiteral("Erster"));
    // No entry 6000, 11000 and so on exists, so L2 to L9 are stored as Null.
    for (int l = 2; l <= 9; ++l)
        QVERIFY2(first.value(l).isNull(), qPrintable(QString::number(l)));
    const QVariantList second = stringsRow(*res, 1002);
    QCOMPARE(second.mid(1, 3), (QVariantList{QStringLiteral("Zweiter"), QStringLiteral("Tweede"),
                                             QStringLiteral("language 3")}));
    QCOMPARE(second.value(9).toString(), QStringLiteral("language 9"));
    QCOMPARE(stringsRow(*res, 4999).mid(1, 2),
             (QVariantList{QStringLiteral("Letzter"), QStringLiteral("Laatste")}));
}

void TstResourceEditor::gridColumnsFromFieldRows()
{
    db::TableDef table;
    // tableDef() too gives a value that tests true on failure, hence the negation.
    QVERIFY(!m_res->tableDef(QStringLiteral("STRINGS"), &table));

    const QList<FieldRow> rows{
        fieldRow(1, QStringLiteral("id"), true, false, QStringLiteral("3150"), 1),
        fieldRow(2, QStringLiteral("L1"), false, true, QStringLiteral("1069")),
        fieldRow(3, QStringLiteral("L2 "), true, true, QStringLiteral("1069")),
        fieldRow(4, QStringLiteral("L2; drop table STRINGS"), true, true, QStringLiteral("1069"))};
    // Names are matched to the table without regard to case or outer blanks, and the spelling of
    // the table is used: id becomes ID and "L2 " becomes L2. L1 is missing because it is not
    // shown. Only names that are real columns can get into the statement.
    const StringsGrid grid = StringsGrid::fromFields(rows, table);
    QVERIFY(!grid.wholeTable);
    QCOMPARE(grid.columns.size(), 2); // the unknown column name is left out
    QCOMPARE(grid.columns[0].field, QStringLiteral("ID"));
    QCOMPARE(grid.columns[0].title, tx(3150));
    QVERIFY(!grid.columns[0].editable);
    QCOMPARE(grid.columns[1].field, QStringLiteral("L2"));
    QVERIFY(grid.columns[1].editable);
    // The first ID is there for the model to identify the row; the visible columns follow it, so
    // grid column 1 is column 2 of the result. The last ID in the order settles ties in the sort
    // columns.
    QCOMPARE(grid.statement(), QStringLiteral("select ID, ID, L2 from STRINGS order by ID ASC, ID"));

    // No shown row: the whole table, the language columns editable.
    const StringsGrid whole = StringsGrid::fromFields({rows[1]}, table);
    QVERIFY(whole.wholeTable);
    QCOMPARE(whole.columns.size(), table.fields.size());
    QStringList editable;
    for (const StringsColumn& c : whole.columns)
        if (c.editable)
            editable.append(c.field);
    QCOMPARE(editable.join(u','), QStringLiteral("L1,L2,L3,L4,L5,L6,L7,L8,L9"));
}

void TstResourceEditor::editsAreStoredAtOnce()
{
    db::TableDef table;
    QVERIFY(!m_res->tableDef(QStringLiteral("STRINGS"), &table));
    const StringsGrid grid =
        StringsGrid::fromFields({fieldRow(1, QStringLiteral("ID"), true, false, QStringLiteral("3150")),
                                 fieldRow(2, QStringLiteral("L2"), true, true, QStringLiteral("1069"))},
                                table);
    ResourceEditorModel model;
    // Checks the rules of Qt's item models during all the calls below and reports a breach as a
    // failed check. It is declared after the model and so destroyed before it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(!model.load(m_res.get(), grid));
    // This grid shows ID and L2 only, so model column 1 is the Dutch text, while stringsRow()
    // finds the same text at index 2.
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.rowId(0).toInt(), 1001);
    QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral("Waarschuwing"));

    // Read back once from the database and once from the model: the edit must be stored without a
    // separate save, and the model must show the new value.
    QVERIFY(model.setData(model.index(0, 1), QStringLiteral("Opmerking")));
    QCOMPARE(stringsRow(*m_res, 1001).value(2).toString(), QStringLiteral("Opmerking"));
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("Opmerking"));
    // The number column is not editable here: nothing is written.
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
    QVERIFY(!model.setData(model.index(0, 0), QStringLiteral("7")));
    QCOMPARE(count(*m_res, QStringLiteral("ID = 1001")), 1);

    // An empty text is a valid edit. It also leaves 1001 reading as it did at the start, since
    // m_res is shared between tests.
    QVERIFY(model.setData(model.index(0, 1), QString()));
    QCOMPARE(stringsRow(*m_res, 1001).value(2).toString(), QString());
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
}

// Resource mode shows the menu; the window edits, exports and reloads.
void TstResourceEditor::windowBehindTheResourceMenu()
{
    // Comes before the main window is built, so that the menu entry has something to open.
    installResourceEditor();
    Workstation ws;
    QVERIFY(ws.install());
    // Written before the start of the main window, whose menu depends on it.
    QVERIFY(ws.set("General", "WSFlags", QStringLiteral("8")));
    MessageRecorder messages;
    auto main = startMainWindow(ws);
    QVERIFY(main->resourceEditorMenu()->menuAction()->isVisible());
    QAction* entry = main->resourceEditorMenu()->actions().value(0);
    QVERIFY(entry && entry->isEnabled());
    // Looks up the editors in the window area anew each time, because closing one makes earlier
    // pointers useless.
    auto editorsOf = [&main] {
        QList<ResourceEditorWindow*> editors;
        for (QMdiSubWindow* sub : main->area()->subWindowList())
            if (auto* e = qobject_cast<ResourceEditorWindow*>(sub->widget()))
                editors.append(e);
        return editors;
    };
    entry->trigger();
    // "exit" closes the window; the entry opens it again.
    QCOMPARE(editorsOf().size(), 1);
    editorsOf().first()->findChild<QAction*>(QStringLiteral("exit"))->trigger();
    // The closed window leaves the area only once events are handled, so the check waits for it.
    QTRY_COMPARE(editorsOf().size(), 0);
    entry->trigger();
    entry->trigger(); // the open window comes to the front, no second one
    const QList<ResourceEditorWindow*> editors = editorsOf();
    QCOMPARE(editors.size(), 1);
    ResourceEditorWindow* editor = editors.first();
    QCOMPARE(editor->windowTitle(), QStringLiteral("Resource-Editor"));
    QCOMPARE(main->statusMessage(), QString());

    db::Database* res = DatabaseFiles::instance().connection(DbRole::Resource);
    QVERIFY(res);
    const qint64 rows = count(*res);
    // Proves that the real string table is loaded and not an empty one, for which the comparison
    // of the counts below would also hold.
    QVERIFY(rows > 100);
    QCOMPARE(editor->model()->rowCount(), int(rows));

    // Typing over a Dutch cell stores it when the box is left.
    QTableView* grid = editor->grid();
    // If 1029 were missing, row would end at rowCount(), the cell would be invalid and the checks
    // on the box would fail.
    int row = 0;
    while (row < editor->model()->rowCount() && editor->model()->rowId(row).toInt() != 1029)
        ++row;
    const QModelIndex cell = editor->model()->index(row, 2); // ID, L1, L2, ...
    grid->setCurrentIndex(cell);
    // The cell must be scrolled into view: the position of the box is compared with visualRect(),
    // which is empty for a hidden cell.
    grid->scrollTo(cell);
    grid->setFocus();
    // The key that opens the box must also be its first letter: S and the "toppen?" typed below
    // give "Stoppen?" in place of the old text.
    QTest::keyClick(grid, 'S'); // typing opens the box over the cell
    auto* box = grid->findChild<QLineEdit*>();
    QVERIFY(box && box->isVisible());
    QCOMPARE(box->geometry(), grid->visualRect(cell));
    QTest::keyClicks(box, QStringLiteral("toppen?"));
    QTest::keyClick(box, Qt::Key_Return);
    QTRY_COMPARE(stringsRow(*res, 1029).value(2).toString(), QStringLiteral("Stoppen?"));

    // Export of the second entry writes LanData2.txt in the program folder.
    editor->findChild<QAction*>(QStringLiteral("export"))->trigger();
    QVERIFY(editor->exportFrame()->isVisible());
    auto* languages = editor->findChild<QListWidget*>(QStringLiteral("languageList"));
    QCOMPARE(languages->count(), 9);
    QCOMPARE(languages->item(0)->text(), QStringLiteral("0 Language 1"));
    QCOMPARE(languages->currentRow(), 0);
    // List rows count from 0 and languages from 1, so row 1 is language 2, the Dutch text edited
    // above.
    languages->setCurrentRow(1);
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("exportStart")), Qt::LeftButton);
    const QString file = QDir(ws.home.path()).filePath(QStringLiteral("LanData2.txt"));
    const QList<QByteArray> lines = fileBytes(file).split('\n');
    // The last line ends in a line break too, so split() gives one empty piece more than there are
    // rows. Each piece keeps its carriage return, hence the \r in the next check.
    QCOMPARE(lines.size() - 1, int(rows));
    QVERIFY(lines.contains(QByteArray("1029;Stoppen?;\r")));
    QVERIFY(editor->exportFrame()->isVisible()); // stays open for the next language
    QVERIFY(!editor->findChild<QProgressBar*>(QStringLiteral("exportProgress"))->isVisible());
    QCOMPARE(editor->findChild<QLabel*>(QStringLiteral("exportLabel"))->text(), file);
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("exportCancel")), Qt::LeftButton);
    QVERIFY(!editor->exportFrame()->isVisible());

    // No to the question: nothing changes, the program goes on.
    messages.clear();
    // The answer must be queued before the entry is triggered, because the question is asked and
    // answered inside trigger().
    messages.queueAnswer(MsgAnswer::No);
    editor->findChild<QAction*>(QStringLiteral("load"))->trigger();
    QCOMPARE(messages.messages().size(), 1);
    QCOMPARE(messages.messages().first().title, QStringLiteral("Warning"));
    QCOMPARE(messages.messages().first().text,
             QStringLiteral("Do you want to reload the data?\nData not exported will be lost"));
    QCOMPARE(messages.messages().first().icon, MsgIcon::Warning);
    QCOMPARE(stringsRow(*res, 1029).value(2).toString(), QStringLiteral("Stoppen?"));
    QCOMPARE(editor->model()->rowCount(), int(rows));
    QVERIFY(main->isVisible());

    // Yes: the rows come from the program's texts again and the program ends.
    messages.queueAnswer(MsgAnswer::Yes);
    editor->findChild<QAction*>(QStringLiteral("load"))->trigger();
    // The program ends by closing the main window, which may take a turn of the event loop.
    QTRY_VERIFY(!main->isVisible());
    // Read through a connection of its own: the pointer res came from DatabaseFiles and is not
    // used after the program has ended.
    auto reopened = db::Database::open(ws.config.resourceDatabasePath(), {}, nullptr);
    QVERIFY(reopened);
    const TextLookup& texts = TextLookup::instance();
    // Entry 6029 is text 1029 of language 2 with a block size of 5000. The typed text has to give
    // way to it, which is the loss the question warned of.
    QCOMPARE(stringsRow(*reopened, 1029).value(2).toString(), texts.tableEntry(1029 + 5000));
    QCOMPARE(stringsRow(*reopened, 1029).value(1).toString(), texts.tableEntry(1029));
    int expected = 0;
    // The same rule as in reloadRebuildsTheLanguageBlocks(): one row for each number from 1000 to
    // 4999 that has a German text, whatever the other languages hold.
    for (int i = 1000; i < 5000; ++i)
        expected += texts.tableEntry(i).isEmpty() ? 0 : 1;
    QCOMPARE(count(*reopened), qint64(expected));
}

QTEST_MAIN(TstResourceEditor)
#include "tst_resourceeditor.moc"
