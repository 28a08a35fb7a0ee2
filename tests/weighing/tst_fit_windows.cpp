// Every window of the office program, the server and the form designer at
// the main window's client size of a 1024x768 screen (1024x738), in German
// and Dutch, on a demo installation: each label, field, button, drop-down,
// tab, column heading and list or tree entry shows its longest content in
// full, and no tool bar hides commands behind its overflow.
#include "CatalogueWindow.h"
#include "Database.h"
#include "DatabaseFiles.h"
#include "DemoData.h"
#include "EvaluationWindow.h"
#include "FieldTypes.h"
#include "FitCheck.h"
#include "Installation.h"
#include "LayoutEditorWindow.h"
#include "MainWindow.h"
#include "NavigatorListModel.h"
#include "NavigatorWindow.h"
#include "PrinterDialog.h"
#include "RecordEditorWindow.h"
#include "SelectionDialog.h"
#include "ServerWindow.h"
#include "SettingsDialog.h"
#include "TerminalServer.h"
#include "Texts.h"
#include "WasteRegister.h"
#include "WeighingStation.h"
#include "WeighingWindow.h"
#include "WorkstationConfig.h"

#include <QDir>
#include <QLocale>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace pondra;
using namespace pondra::test;

namespace {

const QSize clientSize(1024, 738);

// The widest text of a format over a year of dates (digits differ in width).
QString widestDate(const QFontMetrics& fm, const QString& format)
{
    // An empty string has width 0, so the first date replaces it; of equally wide texts the
    // earliest stays.
    QString widest;
    // The year itself ends the loop: after 31 December addDays() gives 1 January 2028, so 365
    // dates are measured. The C locale keeps the result independent of the machine's settings.
    for (QDate d(2027, 1, 1); d.year() == 2027; d = d.addDays(1)) {
        const QString s = QLocale::c().toString(d, format);
        if (fm.horizontalAdvance(s) > fm.horizontalAdvance(widest))
            widest = s;
    }
    return widest;
}

// Seconds repeat the minute, so 24 * 60 = 1440 texts are measured instead of 86400. Minutes and
// seconds run through the same values 00 to 59, so the widest pair of digits for one is the widest
// for the other, and a text such as 08:44:44 covers both.
QString widestTime(const QFontMetrics& fm)
{
    QString widest;
    for (int h = 0; h < 24; ++h) {
        for (int m = 0; m < 60; ++m) {
            const QString s = QTime(h, m, m).toString(QStringLiteral("HH:mm:ss"));
            if (fm.horizontalAdvance(s) > fm.horizontalAdvance(widest))
                widest = s;
        }
    }
    return widest;
}

// The longest content of a record editor's field, by its type.
QString longestOf(const EditorItem& item, const QLineEdit* edit)
{
    const QFontMetrics fm = edit->fontMetrics();
    const QString name = item.row.linkName();
    switch (item.row.type) {
    case db::FieldType::Date:
        // Dates and times of day share one field type, so the text now in the field decides: with
        // a colon, as in 01:53:00, it is measured as a time, otherwise as a date. An empty field
        // therefore counts as a date.
        return edit->text().contains(u':') ? widestTime(fm) : widestDate(fm, QStringLiteral("dd.MM.yyyy"));
    case db::FieldType::Byte:
        return QStringLiteral("255");
    case db::FieldType::Integer:
        return name == QLatin1String("JAHR") ? QStringLiteral("2027") : QStringLiteral("9999");
    case db::FieldType::Long:
    case db::FieldType::AutoLong:
        return QStringLiteral("9999999");
    // Length 6 gives "000000"; length 0 or anything above 6 gives an empty string, the same answer
    // checkEditors() gives for an edit it cannot match to a control.
    default:
        // A short code or number field: as many digits as it holds.
        return item.row.length > 0 && item.row.length <= 6 ? QString(item.row.length, u'0') : QString();
    }
}

// The tables of the navigator's tree, in tree order.
QStringList tablesOf(NavigatorWindow* nav)
{
    QStringList tables;
    // The iterator visits the entries at every depth, not just the top level. Entries without a
    // table name under UserRole + 1 are passed over, and a table reached through several entries
    // is listed once, at its first place.
    for (QTreeWidgetItemIterator it(nav->tree()); *it; ++it) {
        const QString table = (*it)->data(0, Qt::UserRole + 1).toString();
        if (!table.isEmpty() && !tables.contains(table))
            tables << table;
    }
    return tables;
}

} // namespace

// The demo installation is built once and shared by all rows; each row then starts a main window
// of its own in its language, opens one kind of window and collects the cut texts as a list. An
// empty list is a pass.
class TestFitWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void everyTextShowsInFull_data();
    void everyTextShowsInFull();

private:
    std::unique_ptr<MainWindow> startMainWindow(int language);
    QStringList checkWindow(const QString& window, MainWindow& main);
    QStringList checkNavigator(MainWindow& main);
    QStringList checkEditors(MainWindow& main);
    QStringList checked(QWidget* window, const FitCheck& fit) const;

    QString m_shot; // PONDRA_FIT_SHOTS: a picture of each window checked, for the record
    // The folder and all databases in it are deleted together with the test object, so they last
    // for every row.
    QTemporaryDir m_home;
    // Shared by all rows: the paths are set once in initTestCase(), the language is overwritten by
    // each startMainWindow().
    WorkstationConfig m_config{QStringLiteral("Pondra"), QStringLiteral("WAAGE1")};
};

void TestFitWindows::initTestCase()
{
    QVERIFY(m_home.isValid());
    const QString data = m_home.filePath(QStringLiteral("data"));
    Installation::Result result;
    // A true result means failure here, as with the database calls below.
    QVERIFY(!Installation::createDatabases(data, &result));
    m_config.programFolder = m_home.path();
    m_config.system = QDir(data).filePath(QStringLiteral("PondraSys.db"));
    m_config.data = QDir(data).filePath(QStringLiteral("PondraSta.db"));
    m_config.belege = QDir(data).filePath(QStringLiteral("PondraBel.db"));
    m_config.form = QDir(data).filePath(QStringLiteral("PondraForm.db"));
    m_config.reportPath = data;
    m_config.wTerminal = 1;
    // Written to disk as well as kept in memory, because the server window row passes on only the
    // program folder and the computer name, not this object.
    QVERIFY(m_config.write());

    // Opened directly instead of through DatabaseFiles, and released when this function ends,
    // before the first row starts a main window.
    auto master = db::Database::open(m_config.data, {}, nullptr);
    auto documents = db::Database::open(m_config.belege, {}, nullptr);
    QVERIFY(master && documents);
    DemoDataOptions options;
    // A fixed moment, so the demo data does not depend on the day the test is run.
    options.now = QDateTime(QDate(2027, 1, 4), QTime(1, 53, 0));
    QVERIFY(!fillDemoData(*master, *documents, options));
    // A self-weighing waiting to be taken over, and a waste register of the year.
    QVERIFY(!documents->execute(
        "insert into TRANS (Datum, Zeit, CardID, Gewicht, Kennzeichen, KunNr, KunName, SortenNr, Sorte, "
        "WieNr, "
        "Alibi, Verarbeitet) values ('2027-12-28', '23:58:58', 'A1B2C3D4', 38040, 'WES-AB 1234', 100001, "
        "'Mühlenwerke', 1, 'Bauschutt', 0, 999999, 0)"));
    QVERIFY(!documents->execute("insert into REK (Jahr, Nr, SDatum, EDatum) values (2026, 1, '2026-01-01', "
                                "'2026-12-31')"));
    // Needs the REK row inserted just above. Without positions in the register, checkNavigator()
    // reports its sub-list as empty and the navigator rows fail.
    QVERIFY(!WasteRegister(*documents, master.get()).GetWiegungen(1));
}

void TestFitWindows::cleanup()
{
    // Runs after every row, failed ones included. The row's main window is a local of the test
    // function and already gone, so no window still uses the connections closed here. The texts go
    // back to 1, German, so a Dutch row leaves nothing behind.
    DatabaseFiles::instance().closeAll();
    TextLookup::instance().setUp(1, 0);
}

std::unique_ptr<MainWindow> TestFitWindows::startMainWindow(int language)
{
    // The language must be in the configuration before startUp() receives it.
    m_config.language = qint16(language);
    if (!m_config.write())
        return nullptr;
    auto window = std::make_unique<MainWindow>();
    window->startUp(m_config);
    connectWorkingWindows(*window);
    // The client area of a 1024x768 screen.
    auto* area = window->findChild<QMdiArea*>();
    if (!area)
        return nullptr;
    // Menus, tool bars and borders take a share that is not known beforehand, so the window grows
    // or shrinks by what the viewport is off. With a window of 1200x900 and a viewport of 1180x800
    // it becomes 1044x838, which leaves 1024x738 inside.
    window->resize(window->size() + clientSize - area->viewport()->size());
    // Lets the layout pass the new size on to the viewport, which the test compares before it
    // measures anything.
    QCoreApplication::processEvents();
    return window;
}

void TestFitWindows::everyTextShowsInFull_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("window");
    // These names are also the keys checkWindow() compares with; one changed here alone comes back
    // as an unknown window and fails its row.
    const QStringList windows = {"main window",    "weighing window",  "self-weighing list",
                                 "navigator",      "record editors",   "settings",
                                 "printer dialog", "selection dialog", "evaluation window",
                                 "server window",  "form catalogue",   "layout editor"};
    // Two languages times twelve windows give 24 rows, each with a start of its own, so a cut text
    // in one does not hide those in the others.
    for (int language : {1, 2}) {
        for (const QString& w : windows)
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(language == 1 ? "German" : "Dutch", w)))
                << language << w;
    }
}

void TestFitWindows::everyTextShowsInFull()
{
    QFETCH(int, language);
    QFETCH(QString, window);
    auto main = startMainWindow(language);
    QVERIFY(main);
    // The member keeps its value between rows, so it is emptied before the environment is looked
    // at. The tag "German, main window" becomes German-main_window.png.
    m_shot.clear();
    if (qEnvironmentVariableIsSet("PONDRA_FIT_SHOTS"))
        m_shot = QDir(qEnvironmentVariable("PONDRA_FIT_SHOTS"))
                     .filePath(QString::fromUtf8(QTest::currentDataTag())
                                   .replace(QLatin1String(", "), QLatin1String("-"))
                                   .replace(u' ', u'_') +
                               QStringLiteral(".png"));
    // Should the window's minimum size not allow this client area, the row stops here instead of
    // measuring at a wrong size.
    QCOMPARE(main->findChild<QMdiArea*>()->viewport()->size(), clientSize);
    const QStringList cut = checkWindow(window, *main);
    QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("\n  ") + cut.join(QLatin1String("\n  "))));
}

// A window that cannot be opened is reported as an entry of the same list, so it fails the row
// just as a cut text does and names its reason.
QStringList TestFitWindows::checkWindow(const QString& window, MainWindow& main)
{
    FitCheck fit;
    if (window == QLatin1String("main window"))
        return checked(&main, fit);
    // Both rows use the same window; only the flag for the self-weighings differs, false for the
    // first name and true for the second.
    if (window == QLatin1String("weighing window") || window == QLatin1String("self-weighing list")) {
        WeighingWindow* w = openWeighingWindow(main);
        if (!w)
            return {QStringLiteral("no weighing window")};
        w->showSelfWeighings(window != QLatin1String("weighing window"));
        // Runs the event loop for a moment, so that showing and laying out are done before the
        // texts are measured. The waits in the other branches serve the same end.
        QTest::qWait(50);
        return checked(w, fit);
    }
    if (window == QLatin1String("navigator"))
        return checkNavigator(main);
    if (window == QLatin1String("record editors"))
        return checkEditors(main);
    if (window == QLatin1String("settings")) {
        main.showSettings();
        QTest::qWait(50);
        return checked(main.settingsDialog(), fit);
    }
    if (window == QLatin1String("printer dialog")) {
        PrinterDialog dialog(&m_config, &main);
        dialog.show();
        QTest::qWait(50);
        QStringList cut = checked(&dialog, fit);
        // The title bar shows the whole title beside its icon and three buttons.
        const int title = dialog.fontMetrics().horizontalAdvance(dialog.windowTitle()) + 4 * 32 + 24;
        // The window system draws the title bar, so it is no widget that could be measured, and
        // the dialog's own font stands in for the title's. Icon and buttons are allowed 4 * 32 +
        // 24 = 152 px: a title 200 px wide needs a dialog of at least 352 px.
        if (title > dialog.width())
            cut << QStringLiteral("title \"%1\": needs %2 px, has %3")
                       .arg(dialog.windowTitle())
                       .arg(title)
                       .arg(dialog.width());
        return cut;
    }
    if (window == QLatin1String("selection dialog")) {
        SelectionDialog dialog(&main, DatabaseFiles::instance());
        dialog.setRequest(QStringLiteral("KUN;0;t"), QStringLiteral("WIEGEN;0;"));
        dialog.show();
        // The list is bound while the event loop runs; measured straight after show() it could
        // still be empty and would pass without having shown a single entry.
        if (!QTest::qWaitFor([&] { return dialog.model()->isBound(); }, 5000))
            return {QStringLiteral("selection list not loaded")};
        return checked(&dialog, fit);
    }
    if (window == QLatin1String("evaluation window")) {
        QWidget* w = openEvaluationWindow(main, QStringLiteral("WIEBUCH;Wiegebuch;"));
        if (!w)
            return {QStringLiteral("no evaluation window")};
        QTest::qWait(50);
        return checked(w, fit);
    }
    if (window == QLatin1String("server window")) {
        ServerOptions options;
        options.programFolder = m_config.programFolder;
        options.computerName = m_config.computerName;
        // The command socket lies in the temporary folder, apart from that of any server running
        // on the same machine.
        options.commandName = m_home.filePath(QStringLiteral("cmd.sock"));
        options.timerScale = 1000;
        TerminalServer server(options);
        if (server.start() != TerminalServer::StartResult::Started)
            return {QStringLiteral("server did not start")};
        // Declared after the server it shows, so the window is destroyed first and never points to
        // a server that is gone.
        ServerWindow w(&server);
        w.resize(clientSize);
        w.show();
        QTest::qWait(50);
        return checked(&w, fit);
    }
    if (window == QLatin1String("form catalogue")) {
        CatalogueWindow w;
        // A window of its own, outside the main window's MDI area, so it gets the client size
        // directly.
        w.resize(clientSize);
        w.show();
        w.fillTree();
        QTest::qWait(50);
        return checked(&w, fit);
    }
    if (window == QLatin1String("layout editor")) {
        LayoutEditorWindow* w =
            new LayoutEditorWindow(*DatabaseFiles::instance().connection(DbRole::PrintForms));
        // Takes ownership before open() can fail, so the early return deletes the window too. It
        // is gone before cleanup() closes the database it was given by reference.
        std::unique_ptr<LayoutEditorWindow> owner(w);
        if (!w->open(QStringLiteral("WS"), 1))
            return {QStringLiteral("layout editor did not open")};
        w->resize(clientSize);
        w->show();
        QTest::qWait(50);
        return checked(w, fit);
    }
    return {QStringLiteral("unknown window ") + window};
}

QStringList TestFitWindows::checked(QWidget* window, const FitCheck& fit) const
{
    QCoreApplication::sendPostedEvents(); // the layouts settle first
    QCoreApplication::processEvents();
    // Every call within a row writes to the same file name, so the last window checked is the one
    // in the picture.
    if (!m_shot.isEmpty())
        window->grab().save(m_shot);
    return fit.cutTexts(window);
}

// The tree with every entry, and the list of every table in it.
QStringList TestFitWindows::checkNavigator(MainWindow& main)
{
    NavigatorWindow* nav = openNavigator(main, QString());
    if (!nav)
        return {QStringLiteral("no navigator")};
    // The tree fills after the window has opened; without entries tablesOf() would return nothing
    // and the loop below would check no list at all.
    if (!QTest::qWaitFor([nav] { return nav->tree()->topLevelItemCount() > 0; }, 5000))
        return {QStringLiteral("navigator tree empty")};
    FitCheck fit;
    // First pass, before this function selects a table. Its findings go in without a table name.
    QStringList cut = checked(nav, fit);
    for (const QString& table : tablesOf(nav)) {
        if (!nav->selectTable(table))
            continue;
        QTest::qWait(30);
        // With a row selected, the sub-list gets its content and can be measured along with the
        // main list.
        nav->mainList()->selectRow(0);
        QTest::qWait(30);
        // The register's positions: its sub-list has rows to measure.
        if (table == QLatin1String("REK") && nav->subModel()->rowCount() == 0)
            cut << QStringLiteral("REK: the register's sub-list is empty");
        // A second picture under its own name, for example German-navigator-register.png, so the
        // one from the first pass is kept.
        if (table == QLatin1String("REK") && !m_shot.isEmpty())
            nav->grab().save(QString(m_shot).replace(QLatin1String(".png"), QLatin1String("-register.png")));
        // Cut texts outside the lists turn up again for every table. Those from the first pass are
        // stored bare and match here, so they are not repeated; what a table adds carries its name
        // in front and is listed for each table it occurs in.
        for (const QString& c : fit.cutTexts(nav)) {
            if (!cut.contains(c))
                cut << table + QStringLiteral(": ") + c;
        }
    }
    return cut;
}

// A new record of each table of the navigator that has an editor, every
// field at its longest content.
QStringList TestFitWindows::checkEditors(MainWindow& main)
{
    QStringList cut;
    RecordEditor::Environment env;
    env.storeNo = 1;
    env.user = QStringLiteral("TEST");
    env.rights.access = 0xffff;
    // The navigator serves only as the source of table names here; the editors are opened
    // directly.
    NavigatorWindow* nav = openNavigator(main, QString());
    if (!nav || !QTest::qWaitFor([nav] { return nav->tree()->topLevelItemCount() > 0; }, 5000))
        return {QStringLiteral("navigator tree empty")};
    int opened = 0;
    for (const QString& table : tablesOf(nav)) {
        // A fresh window for each table, destroyed at the end of its turn, also when open()
        // refuses the table and the turn is cut short.
        RecordEditorWindow w(DatabaseFiles::instance(), env, &main);
        RecordEditorOpen args;
        args.mode = 1;
        args.request = table + QStringLiteral(";;;;;x");
        if (!w.open(args))
            continue;
        w.resize(clientSize);
        w.show();
        QTest::qWait(30);
        FitCheck fit;
        // The check knows only the line edit, so the callback looks for it among the controls;
        // control(i) and item(i) share the index, which leads to the field's type and length. It
        // holds a reference to w and is valid only within this turn, as fit itself is.
        fit.setLongest([&w](const QLineEdit* e) {
            for (int i = 0; i < w.controlCount(); ++i) {
                if (w.control(i) == e)
                    return longestOf(w.editor().item(i), e);
            }
            return QString();
        });
        ++opened;
        // Just the register's editor goes through checked(), which also takes the picture;
        // otherwise each table would overwrite the one file of this row.
        const QStringList found = table == QLatin1String("REK") ? checked(&w, fit) : fit.cutTexts(&w);
        for (const QString& c : found)
            cut << table + QStringLiteral(": ") + c;
    }
    // Tables whose editor does not open are skipped silently above. This lower bound keeps the row
    // from passing when few or none of them opened.
    if (opened < 8)
        cut << QStringLiteral("only %1 record editors opened").arg(opened);
    return cut;
}

QTEST_MAIN(TestFitWindows)
#include "tst_fit_windows.moc"
