// The selection dialog: initial lists, searches, answers and the toolbar,
// first through its rules, then through the real dialog driven by keys.
#include "MasterDataFixture.h"
#include "SelectionDialog.h"
#include "SelectionRules.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>

using namespace pondra;

namespace {

// Types text as key presses, umlauts included.
void typeText(QWidget* widget, const QString& text)
{
    // Qt's codes for letter keys are those of the upper-case Latin-1 letters, so ü is sent with
    // the code of Ü. The character itself goes along as the event's text, and that is what a line
    // edit inserts.
    for (QChar c : text) {
        const auto key = Qt::Key(c.toUpper().unicode());
        QTest::sendKeyEvent(QTest::Press, widget, key, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, key, QString(c), Qt::NoModifier);
    }
}

} // namespace

// All tests share one installation that is filled once at the start. This works because they only
// read from it; a test that stored records would shift the row lists and counts the others expect.
class TstSelection : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: this one runs once before all others, and a slot ending
    // in _data supplies the rows for the slot of the same name.
    void initTestCase();
    void configuration_data();
    void configuration();
    void initialLists_data();
    void initialLists();
    void searches_data();
    void searches();
    void answers_data();
    void answers();
    void toolbarRules();

    void typingAndEnterAnswers();
    void listKeysInTheSearchBox_data();
    void listKeysInTheSearchBox();
    void enterRunsAPendingSearch();
    void escapeBacksOut();
    void newAsksTheCaller();
    void doubleClickOnAWasteCode();
    void headerClickSorts();
    void rowMarksInTheDialog();

private:
    // Column 1 of every row the query lists; "cleared" when nothing is listed.
    QStringList listed(const SelectionRules& rules, const ListQuery& query);
    // Shows the dialog and returns once its list is filled. The search delay is set to a short
    // value in here, so a test that needs another one must set it after this call.
    void openDialog(SelectionDialog& dialog, const QString& request, const QString& context = "WIEGEN;0;");

    DatabaseFiles m_files;
    test::MasterDataFixture m_fixture;
};

// The two steps report failure differently: setUp() returns false and fills the text,
// addMasterData() returns the text itself, empty on success.
void TstSelection::initTestCase()
{
    QString error;
    QVERIFY2(m_fixture.setUp(m_files, &error), qPrintable(error));
    error = test::MasterDataFixture::addMasterData(*m_files.connection(DbRole::MasterData));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// Runs a query through the same model the dialog uses and returns the keys in list order. A query
// without hits gives an empty list; the word "cleared" is supplied only by searches(), when there
// is no query to run.
QStringList TstSelection::listed(const SelectionRules& rules, const ListQuery& query)
{
    ListModel model;
    model.setListLayout(rules.layout());
    const db::Error e = model.setQuery(m_files.connection(rules.databaseRole()), query);
    // The error takes the place of the rows, so a failing comparison prints the database's own
    // message.
    if (e)
        return {QStringLiteral("error: ") + e.description};
    // Comes before rowCount(), so that the loop sees all rows and not just those loaded so far.
    model.fetchAll();
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r)
        out.append(model.value(r, 0).toString());
    return out;
}

// The customer lists bring their own titles and ignore the one in the request, while the other
// lists show the third part. The names may be given in lower case, as "kuna" shows.
void TstSelection::configuration_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("search");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<bool>("newButton");
    QTest::addColumn<QString>("layoutTable");
    QTest::newRow("KUN") << "KUN;800;ignored;FORM2;"
                         << "Kunde auswählen" << true << "" << true << "KUN";
    // The ending 1 takes away the New button but changes neither title, search nor layout; ART1
    // relates to ART in the same way.
    QTest::newRow("KUN1") << "KUN1;800;ignored"
                          << "Kunde auswählen" << true << "" << false << "KUN";
    // KUNS and KUNA are views of the customer table, so they use its column layout although their
    // titles differ.
    QTest::newRow("KUNS") << "KUNS;800;x"
                          << "Spediteur auswählen" << true << "" << true << "KUN";
    QTest::newRow("KUNA") << "kuna;800;x"
                          << "Auftraggeber auswählen" << true << "" << true << "KUN";
    QTest::newRow("FZG") << "FZG;800;Fahrzeug;frmBerichtA;100001"
                         << "Fahrzeug" << true << "Kennzeichen eingeben" << true << "FZG";
    QTest::newRow("ART") << "ART;800;Sorte"
                         << "Sorte" << true << "Artikelnummer oder Suchbegriff für Artikeltext eingeben"
                         << true << "ART";
    QTest::newRow("ART1") << "ART1;800;Sorte"
                          << "Sorte" << true << "Artikelnummer oder Suchbegriff für Artikeltext eingeben"
                          << false << "ART";
    QTest::newRow("BAU") << "BAU;800;Baustelle"
                         << "Baustelle" << false << "" << true << "BAU";
    QTest::newRow("ABS") << "ABS;800;Abfall"
                         << "Abfall" << false << "" << false << "ABS";
    // An unknown name is no error: the dialog opens with the given title, without search and New.
    QTest::newRow("unknown") << "XYZ;800;Titel"
                             << "Titel" << false << "" << false << "XYZ";
}

void TstSelection::configuration()
{
    QFETCH(QString, request);
    QFETCH(QString, title);
    QFETCH(bool, search);
    QFETCH(QString, toolTip);
    QFETCH(bool, newButton);
    QFETCH(QString, layoutTable);
    SelectionRules rules(m_files);
    // Opening is enough for these answers; neither the layout nor a query has to be loaded first.
    rules.open(request, QString());
    QCOMPARE(rules.title(), title);
    QCOMPARE(rules.searchVisible(), search);
    QCOMPARE(rules.searchToolTip(), toolTip);
    QCOMPARE(rules.newVisible(), newButton);
    QCOMPARE(rules.layoutTable(), layoutTable);
}

void TstSelection::initialLists_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("rows");
    // Dictionary order: "Müller Bau" sorts with "Muller" and before "Muller ohne Umlaut".
    const QStringList customers = {"100127", "100001", "100101", "100125", "100099",
                                   "100100", "100126", "100124", "100102"};
    QTest::newRow("customers by name, blocked left out") << "KUN;0;t" << customers;
    // A customer may have several roles: 100127 is in this list, in the customer list and in the
    // client list.
    QTest::newRow("hauliers") << "KUNS;0;t" << QStringList{"100127", "100101", "100103"};
    QTest::newRow("clients") << "KUNA;0;t" << QStringList{"100127", "100104", "100102"};
    // The cash customer owns no vehicles: every active vehicle is offered.
    QTest::newRow("vehicles of the cash customer")
        << "FZG;0;t;frmBerichtA;100001" << QStringList{"4", "1", "2"};
    // The fifth part of the request names the owner. Without a number only vehicle 4, which
    // belongs to nobody, is offered.
    QTest::newRow("vehicles of one owner") << "FZG;0;t;frmBerichtA;100100" << QStringList{"1"};
    QTest::newRow("vehicles without owner") << "FZG;0;t;frmBerichtA;" << QStringList{"4"};
    QTest::newRow("materials not blocked") << "ART;0;t" << QStringList{"1", "2"};
    QTest::newRow("waste codes") << "ABS;0;t" << QStringList{"-1", "170107"};
    QTest::newRow("sites") << "BAU;0;t" << QStringList{"700001"};
}

void TstSelection::initialLists()
{
    QFETCH(QString, request);
    QFETCH(QStringList, rows);
    SelectionRules rules(m_files);
    rules.open(request, QString());
    // The layout must be loaded before listed() runs, because that hands it on to the model.
    QVERIFY(rules.loadLayout().ok());
    ListQuery query;
    QVERIFY(rules.initialQuery(&query));
    QCOMPARE(listed(rules, query), rows);
}

void TstSelection::searches_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows"); // {"cleared"}: the list is emptied
    const QStringList cleared = {"cleared"};
    // The text may stand anywhere in the name: it finds "Anna Müller" as well as "Baustoffe
    // Mümmelmann". The hits keep the order of the initial list.
    QTest::newRow("Mü: role 1, not blocked, either name line")
        << "KUN"
        << "Mü" << QStringList{"100127", "100101", "100100", "100102"};
    QTest::newRow("lower-case mü in the haulier list") << "KUNS"
                                                       << "mü" << QStringList{"100127", "100101", "100103"};
    QTest::newRow("MÜ in the client list") << "KUNA"
                                           << "MÜ" << QStringList{"100127", "100104", "100102"};
    // A complete number finds its customer whatever the list otherwise leaves out: here one that
    // is blocked, in the next row one that is no haulier.
    QTest::newRow("blocked customer by number") << "KUN"
                                                << "100123" << QStringList{"100123"};
    QTest::newRow("number finds another role") << "KUNS"
                                               << "100100" << QStringList{"100100"};
    // Two digits are treated as text, not as a number, so customer 100099 is not among the hits.
    QTest::newRow("99 searches the names") << "KUN"
                                           << "99" << QStringList{"100125"};
    // The blanks around the star are ignored. It is the one single character that does not empty
    // the list.
    QTest::newRow("star shows the initial list")
        << "KUN"
        << " * " << QStringList{"100127", "100001", "100101", "100125", "100099",
                                "100100", "100126", "100124", "100102"};
    QTest::newRow("one character empties") << "KUN"
                                           << "M" << cleared;
    QTest::newRow("empty text empties") << "KUN"
                                        << "  " << cleared;
    QTest::newRow("apostrophe") << "KUN"
                                << "O'Br" << QStringList{"100124"};
    // Were the text put into the statement as it stands, its "1=1" would list everyone. No rows
    // are expected, which differs from "cleared": the search does run and finds nothing.
    QTest::newRow("apostrophe that matches nothing") << "KUN"
                                                     << "x' or 1=1 or name1 like '" << QStringList{};
    // Vehicle 3 is missing from the initial list because it is inactive, but a search has to find
    // it.
    QTest::newRow("plates, inactive too") << "FZG"
                                          << "hx" << QStringList{"1", "2", "3"};
    QTest::newRow("material text") << "ART"
                                   << "SCHUTT" << QStringList{"1"};
    QTest::newRow("one character in the vehicle list") << "FZG"
                                                       << "h" << cleared;
}

void TstSelection::searches()
{
    QFETCH(QString, list);
    QFETCH(QString, text);
    QFETCH(QStringList, rows);
    SelectionRules rules(m_files);
    // All lists get the same request tail. It ends with the cash customer, for whom the vehicle
    // list is not limited to one owner.
    rules.open(list + QStringLiteral(";0;t;FORM2;100001"), QString());
    QVERIFY(rules.loadLayout().ok());
    ListQuery query;
    // False means that there is nothing to search for and the list is to be emptied. The query
    // must not be run then.
    if (!rules.searchQuery(text, &query)) {
        QCOMPARE(QStringList{"cleared"}, rows);
        return;
    }
    QCOMPARE(listed(rules, query), rows);
}

// The rows are made up by hand in the column order of each list, so this tests only how an answer
// is put together; no query takes part.
void TstSelection::answers_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QVariantList>("row");
    QTest::addColumn<QString>("answer");
    QTest::newRow("customer") << "KUN" << QVariantList{100127, "Anna Müller", "", "x"}
                              << "100127;Anna Müller";
    QTest::newRow("site") << "BAU" << QVariantList{700001, "Neubau Ring"} << "700001;Neubau Ring";
    // The answer begins with the owner's number. The vehicle's own number and the last column stay
    // out, and a semicolon closes the text.
    QTest::newRow("vehicle key") << "FZG"
                                 << QVariantList{1, 100100, "Müller Bau GmbH", "HX-AB 123", 12000, "12;3456"}
                                 << "100100;Müller Bau GmbH;HX-AB 123;12000;";
    QTest::newRow("material") << "ART1" << QVariantList{1, "Bauschutt", "170107", "Beton", 0}
                              << "1;Bauschutt;170107;Beton";
    // The comma and blank at the end belong to the answer; the double-click test expects them from
    // the real dialog as well.
    QTest::newRow("waste code") << "ABS" << QVariantList{"170107", "Beton"} << "170107;Beton, ";
    // Form of address and name are joined by a blank into one part, and the customer's number is
    // left out.
    QTest::newRow("contact") << "KON" << QVariantList{5, 100100, "Herr", "Meier"} << "5;Herr Meier";
    // With no row to take, the answer still has its two parts, both empty.
    QTest::newRow("empty list") << "KUN" << QVariantList{} << ";";
    QTest::newRow("history has no answer") << "HISTORY" << QVariantList{1, "KUN"} << "";
    QTest::newRow("unknown list") << "XYZ" << QVariantList{1, "a"} << "";
}

void TstSelection::answers()
{
    QFETCH(QString, list);
    QFETCH(QVariantList, row);
    QFETCH(QString, answer);
    SelectionRules rules(m_files);
    rules.open(list + QStringLiteral(";0;t"), QStringLiteral("WIEGEN;2;"));
    rules.takeOver(row);
    QCOMPARE(rules.answer(), answer);
    // Taking a row empties the caller context, so a context that comes back filled can only mean
    // that New was chosen.
    QCOMPARE(rules.callerContext(), QString());
    QVERIFY(rules.isClosed());
}

// New leaves the answer empty and adds the table to the context, so "WIEGEN;0;" becomes
// "WIEGEN;0;KUN;". Back empties both. The same object is opened twice, so open() has to drop what
// the first round left behind.
void TstSelection::toolbarRules()
{
    SelectionRules rules(m_files);
    rules.open(QStringLiteral("KUN;0;t"), QStringLiteral("WIEGEN;0;"));
    rules.requestNew();
    QCOMPARE(rules.answer(), QString());
    QCOMPARE(rules.callerContext(), QStringLiteral("WIEGEN;0;KUN;"));
    rules.open(QStringLiteral("KUN;0;t"), QStringLiteral("WIEGEN;0;"));
    rules.back();
    QCOMPARE(rules.answer(), QString());
    QCOMPARE(rules.callerContext(), QString());
}

void TstSelection::openDialog(SelectionDialog& dialog, const QString& request, const QString& context)
{
    dialog.setSearchDelay(30);
    dialog.setRequest(request, context);
    dialog.resize(900, 500);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The list may be filled only after the dialog is shown, so reading row counts without this
    // wait could meet an empty model.
    QTRY_VERIFY(dialog.model()->isBound());
}

void TstSelection::typingAndEnterAnswers()
{
    SelectionDialog dialog(nullptr, m_files);
    openDialog(dialog, QStringLiteral("KUN;0;x;frmBerichtA;"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Kunde auswählen"));
    QVERIFY(dialog.searchBox()->isVisible());
    QVERIFY(dialog.newAction()->isVisible());
    QCOMPARE(dialog.backAction()->text(), QStringLiteral("Zurück"));
    QCOMPARE(dialog.model()->rowCount(), 9);
    typeText(dialog.searchBox(), QStringLiteral("Mü"));
    // The search starts only after the delay, hence the repeated check instead of a single one.
    QTRY_COMPARE(dialog.model()->rowCount(), 4);
    // Moves from the first hit, 100127, to the second, 100101, which Return then has to answer
    // with.
    QTest::keyClick(dialog.searchBox(), Qt::Key_Down);
    QVERIFY(dialog.searchBox()->hasFocus());
    QTest::keyClick(dialog.searchBox(), Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.answer(), QStringLiteral("100101;Baustoffe Mümmelmann"));
    QCOMPARE(dialog.callerContext(), QString());
}

void TstSelection::listKeysInTheSearchBox_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("row"); // -1: the last row
    QTest::newRow("down") << QList<int>{Qt::Key_Down} << 1;
    // Down, down, up leads from row 0 over 1 and 2 back to 1.
    QTest::newRow("down, down, up") << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up} << 1;
    QTest::newRow("up on the first row stays") << QList<int>{Qt::Key_Up} << 0;
    QTest::newRow("page down to the end") << QList<int>{Qt::Key_PageDown, Qt::Key_PageDown} << -1;
    QTest::newRow("page down, page up") << QList<int>{Qt::Key_PageDown, Qt::Key_PageUp} << 0;
}

// The arrows and page keys typed into the search box move the list's row and
// leave the focus in the box; Return takes that row.
void TstSelection::listKeysInTheSearchBox()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, row);
    SelectionDialog dialog(nullptr, m_files);
    openDialog(dialog, QStringLiteral("KUN;0;x;frmBerichtA;"));
    const int rows = dialog.model()->rowCount();
    QCOMPARE(rows, 9);
    const int expected = row < 0 ? rows - 1 : row;
    // Read before any key is sent, so the expected number does not depend on the selection under
    // test.
    const QString number = dialog.model()->index(expected, 0).data().toString();
    for (int key : keys)
        QTest::keyClick(dialog.searchBox(), Qt::Key(key));
    QVERIFY(dialog.searchBox()->hasFocus());
    QCOMPARE(dialog.view()->currentIndex().row(), expected);
    QTest::keyClick(dialog.searchBox(), Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.answer().section(u';', 0, 0), number);
}

void TstSelection::enterRunsAPendingSearch()
{
    SelectionDialog dialog(nullptr, m_files);
    dialog.setSearchDelay(60000);
    openDialog(dialog, QStringLiteral("FZG;0;Fahrzeug auswählen;frmBerichtA;100001"));
    // openDialog() has put the short delay back, so the long one is set again. The timer then
    // cannot fire during the test, and only Enter can start the search.
    dialog.setSearchDelay(60000);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Fahrzeug auswählen"));
    QCOMPARE(dialog.model()->rowCount(), 3);
    QTest::keyClicks(dialog.searchBox(), QStringLiteral("cd 4"));
    // Enter has to run the search first and then take its first hit. Taking a row from the list
    // still shown would risk answering with another vehicle.
    QTest::keyClick(dialog.searchBox(), Qt::Key_Enter);
    QCOMPARE(dialog.answer(), QStringLiteral("100101;Baustoffe Mümmelmann;HX-CD 456;9000;"));
}

void TstSelection::escapeBacksOut()
{
    SelectionDialog dialog(nullptr, m_files);
    openDialog(dialog, QStringLiteral("KUN;0;x"));
    typeText(dialog.searchBox(), QStringLiteral("Mü"));
    // Waits for the hits, so that Escape meets a searched list. It must close the dialog in one go
    // and not just clear the text.
    QTRY_COMPARE(dialog.model()->rowCount(), 4);
    QTest::keyClick(dialog.searchBox(), Qt::Key_Escape);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.answer(), QString());
    QCOMPARE(dialog.callerContext(), QString());
}

void TstSelection::newAsksTheCaller()
{
    QString request = QStringLiteral("KUNS;0;x;frmBerichtA;");
    QString context = QStringLiteral("WIEGEN;3;");
    // select() does not return until the dialog is closed, so the click on New is scheduled
    // beforehand and runs inside the dialog's own event loop. The dialog is local to select() and
    // can only be reached as the active modal widget.
    QTimer::singleShot(0, this, [] {
        auto* dialog = qobject_cast<SelectionDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->model()->isBound());
        dialog->newAction()->trigger();
    });
    // Both strings serve as input and output. The haulier list was asked for, yet the context
    // names KUN, the table in which the new record is to be created.
    SelectionDialog::select(nullptr, &request, &context, m_files);
    QCOMPARE(request, QString());
    QCOMPARE(context, QStringLiteral("WIEGEN;3;KUN;"));
}

void TstSelection::doubleClickOnAWasteCode()
{
    SelectionDialog dialog(nullptr, m_files);
    openDialog(dialog, QStringLiteral("ABS;0;Abfallschlüssel"));
    QVERIFY(!dialog.searchBox()->isVisible());
    QVERIFY(!dialog.newAction()->isVisible());
    QCOMPARE(dialog.model()->rowCount(), 2);
    // visualRect() is measured in the viewport, so the mouse events go to the viewport and not to
    // the view itself.
    const QRect cell = dialog.view()->visualRect(dialog.model()->index(1, 1));
    QTest::mouseClick(dialog.view()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(dialog.view()->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(dialog.answer(), QStringLiteral("170107;Gemische aus Beton, "));
}

void TstSelection::headerClickSorts()
{
    SelectionDialog dialog(nullptr, m_files);
    openDialog(dialog, QStringLiteral("KUN;0;x"));
    QHeaderView* header = dialog.view()->horizontalHeader();
    const QPoint numberHeader(header->sectionViewportPosition(0) + 5, header->height() / 2);
    // The first click sorts the numbers upwards and the second downwards. 100127 was also on top
    // before any click, so the check for 100001 in between is what proves that sorting happens.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, numberHeader);
    QCOMPARE(dialog.model()->value(0, 0).toInt(), 100001);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, numberHeader);
    QCOMPARE(dialog.model()->value(0, 0).toInt(), 100127);
    QCOMPARE(dialog.view()->currentIndex().row(), 0);
    // Sent to the table this time, because Return has to work there just as it does in the search
    // box.
    QTest::keyClick(dialog.view(), Qt::Key_Return);
    QCOMPARE(dialog.answer(), QStringLiteral("100127;Anna Müller"));
}

void TstSelection::rowMarksInTheDialog()
{
    SelectionDialog dialog(nullptr, m_files);
    openDialog(dialog, QStringLiteral("KUN;0;x"));
    QTest::keyClicks(dialog.searchBox(), QStringLiteral("100123"));
    QTRY_COMPARE(dialog.model()->rowCount(), 1);
    QCOMPARE(dialog.model()->rowMark(0), ListModel::RowMark::Blocked);
    // Selects the number in the box so that the next text replaces it instead of being added to
    // it.
    QTest::keyClick(dialog.searchBox(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(dialog.searchBox(), QStringLiteral("Anna"));
    QTRY_COMPARE(dialog.model()->value(0, 0).toInt(), 100127);
    QCOMPARE(dialog.model()->rowMark(0), ListModel::RowMark::Note);
    dialog.reject();
}

QTEST_MAIN(TstSelection)
#include "tst_selection.moc"
