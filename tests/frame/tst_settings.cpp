// The settings dialog: what its rows show, what a save writes, its keys and
// questions, and the first run that leads to it.
#include "Database.h"
#include "DatabaseFiles.h"
#include "IniFile.h"
#include "Installation.h"
#include "MainWindow.h"
#include "Messages.h"
#include "Recordset.h"
#include "Session.h"
#include "SettingsDialog.h"
#include "SettingsForm.h"
#include "StartUp.h"
#include "Texts.h"
#include "WorkstationFixture.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

using namespace pondra;
using pondra::test::startMainWindow;
using pondra::test::Workstation;

namespace {

// Computer name for the one configuration that is built by hand here, in
// folderShownFromTheSystemPath; the other tests take theirs from a Workstation.
const QString Computer = QStringLiteral("WAAGE1");

// Restarts of the program after a complete save, recorded in place of a start.
struct Restarts
{
    // What the dialog handed to the restarter on its latest call. A further call overwrites
    // program and arguments, while count keeps adding up.
    QString program;
    QStringList arguments;
    int count = 0;
    // The restarter's return value, read at the moment of the call, so a test may change it after
    // the dialog is already open.
    bool succeeds = true;
};
// One object for the whole run, because the restarter is installed once in initTestCase and
// outlives the single tests. cleanup() sets it back, so each test and each data row starts with a
// count of 0.
Restarts restarts;

// The main window on a new installation with its settings dialog open.
struct OpenSettings
{
    // The order of these four members matters twice. Tests unpack them by position with auto& [ws,
    // messages, window, dialog], and they are destroyed from the bottom up, so the window goes
    // before the message recorder and before the workstation it runs on.
    Workstation ws;
    MessageRecorder messages;
    std::unique_ptr<MainWindow> window;
    SettingsDialog* dialog = nullptr;

    // Returns a bool instead of using QVERIFY, which would only leave this function and not the
    // test. Callers wrap the call in QVERIFY, so a failed installation or a dialog that did not
    // appear ends the test before dialog is used.
    bool open()
    {
        if (!ws.install())
            return false;
        window = startMainWindow(ws);
        window->showSettings();
        dialog = window->settingsDialog();
        return dialog != nullptr;
    }
};

QStringList entries(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out.append(box->itemText(i));
    return out;
}

} // namespace

// The tests work on two levels. scaleLists, folderShownFromTheSystemPath and saveOutcomes drive
// SettingsForm directly, without a window; the others start the main window and operate the dialog
// by focus, keys and field contents. Results are read back mainly from the workstation file, the
// recorded messages and the restarts counter. A slot ending in _data supplies the rows for the
// slot of the same name.
class TstSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void scaleLists_data();
    void scaleLists();
    void folderShownFromTheSystemPath_data();
    void folderShownFromTheSystemPath();

    void saveWritesEveryKey();
    void terminalProfileRows_data();
    void terminalProfileRows();
    void saveOutcomes_data();
    void saveOutcomes();
    void correctingUnreachableDatabasesKeepsTheLineSettings();
    void exitAsksOnlyForChangedText_data();
    void exitAsksOnlyForChangedText();
    void completeSaveRestartsTheProgram_data();
    void completeSaveRestartsTheProgram();
    void incompleteSaveClosesTheWorkingWindowsAndKeepsTheDialogOpen();
    void searchServesOnlyTheFolderField();
    void keysDoWhatTheirCaptionsSay_data();
    void keysDoWhatTheirCaptionsSay();
    void colourTiles();
    void escapeInAnOpenListClosesOnlyTheList();

    void firstRunShowsTheSettingsAndCreatesAnInstallation();
    void unopenableSystemDatabaseKeepsTheDialogOpen();
    void declinedInstallationKeepsTheDialogOpen();
};

void TstSettings::initTestCase()
{
    // Points the configuration folder at a place below the temporary directory, so that settings
    // looked up through this variable do not come from the account running the tests.
    qputenv("XDG_CONFIG_HOME", QDir::tempPath().toUtf8() + "/pondra-tst-settings-config");
    // Startup timers run at a hundredth of their length. The 50 ms wait in saveWritesEveryKey,
    // which expects that no navigator request arrives, relies on this being short enough.
    setStartupTimerScale(0.01);
    // Stands in for the real start of the program: it notes what would be started and reports
    // restarts.succeeds. Without it a complete save in a test would go on to the dialog's own way
    // of starting a program.
    SettingsDialog::setRestarter([](const QString& program, const QStringList& arguments) {
        restarts.program = program;
        restarts.arguments = arguments;
        ++restarts.count;
        return restarts.succeeds;
    });
}

// Qt Test calls this after every test function and every data row, also after a failed one. The
// connections live in a process-wide DatabaseFiles instance, so they are closed here before the
// next test works on another workstation's files.
void TstSettings::cleanup()
{
    restarts = Restarts();
    DatabaseFiles::instance().closeAll();
}

void TstSettings::scaleLists_data()
{
    QTest::addColumn<QString>("database"); // "reachable", "unreachable" or "first run"
    QTest::addColumn<QString>("portSql");  // run on the system database first
    QTest::addColumn<int>("comPortSetting");
    QTest::addColumn<int>("readerComPortSetting");
    QTest::addColumn<int>("tIntervall");
    // An expected text that ends in a space is compared as a prefix, so "3 - " accepts row 3 with
    // whatever title the database gives it; a text such as "3" must match the whole entry.
    QTest::addColumn<QString>("selectedPort"); // "" = no selection
    QTest::addColumn<QString>("selectedReaderPort");
    QTest::addColumn<QString>("selectedInterval");
    // Differs from tIntervall only where the stored value is 0: that row shows and saves 5, while
    // an interval of 12, which the list does not offer, is saved as 12.
    QTest::addColumn<int>("savedInterval");

    const QString reachable = QStringLiteral("reachable");
    QTest::newRow("matching rows") << reachable << QString() << 3 << 1 << 7 << "3 - " << "1 - " << "  7 Sekunden"
                                   << 7;
    // With row 3 deleted the stored setting 3 has no entry, so nothing is selected, yet result()
    // must still return 3. The reader's 0 behaves the same way, since the list has no entry for it
    // while the database is reachable.
    QTest::newRow("deleted row: nothing selected")
        << reachable << "delete * from PortSettings where Nr = 3" << 3 << 0 << 5 << QString() << QString()
        << "  5 Sekunden" << 5;
    QTest::newRow("empty PortSettings") << reachable << "delete * from PortSettings" << 1 << 1 << 20 << QString()
                                        << QString() << "20 Sekunden" << 20;
    QTest::newRow("interval 12 is not offered") << reachable << QString() << 1 << 0 << 12 << "1 - " << QString()
                                                << QString() << 12;
    QTest::newRow("interval 0 reads as 5") << reachable << QString() << 1 << 0 << 0 << "1 - " << QString()
                                           << "  5 Sekunden" << 5;
    // Without the system database the lists offer the numbers the file holds.
    QTest::newRow("unreachable databases") << "unreachable" << QString() << 3 << 0 << 7 << "3" << "0"
                                           << "  7 Sekunden" << 7;
    // Here the setting 0 appears as the entry "0", unlike in the rows with a reachable database,
    // because the list is then made of the numbers in the configuration.
    QTest::newRow("first run") << "first run" << QString() << 1 << 0 << 0 << "1" << "0" << "  5 Sekunden" << 5;
}

// Every list shows the file's value; a value a list does not offer is kept.
void TstSettings::scaleLists()
{
    QFETCH(QString, database);
    QFETCH(QString, portSql);
    QFETCH(int, comPortSetting);
    QFETCH(int, readerComPortSetting);
    QFETCH(int, tIntervall);
    QFETCH(QString, selectedPort);
    QFETCH(QString, selectedReaderPort);
    QFETCH(QString, selectedInterval);
    QFETCH(int, savedInterval);

    Workstation ws;
    QVERIFY(ws.install());
    // This connection serves two purposes: it prepares PortSettings for the row and is then lent
    // to the form. It has to stay open as long as the form exists.
    auto system = ws.system();
    QVERIFY(system);
    if (!portSql.isEmpty())
        QVERIFY(system->execute(portSql).ok());
    // The values are set in the configuration object only, not in the file, since the form is
    // given the object. The casts match the 16-bit fields; the columns are int to keep the rows
    // readable.
    ws.config.comPortSetting = qint16(comPortSetting);
    ws.config.readerComPortSetting = qint16(readerComPortSetting);
    ws.config.tIntervall = qint16(tIntervall);
    // Terminal and terminal type are the same in every row. Their lists must show entry 2 with its
    // text whether or not a database is at hand, which the two comparisons further down check.
    ws.config.wTerminal = 2;
    ws.config.terminalType = 2;
    if (database == QLatin1String("first run"))
        ws.config.system = QStringLiteral("?");
    // complete is a stored field and does not follow changes to the others, so it is worked out
    // again after the edits above, in particular after system became "?".
    ws.config.complete = ws.config.isComplete();

    // "unreachable" and "first run" both pass no database; what separates them is the system path,
    // which only the first run sets to "?".
    SettingsForm form(ws.config, database == QLatin1String("reachable") ? system.get() : nullptr);
    // Turns an index into its text and a missing selection into an empty string, so that a list
    // without a selection can be compared with the empty text in a row.
    auto selected = [](const QStringList& list, int index) { return index >= 0 ? list.value(index) : QString(); };
    // An empty expectation requires the index to be exactly NoSelection. Comparing texts alone
    // would also accept an index past the end of the list, because value() yields an empty string
    // there.
    auto checkSelection = [&](int index, const QString& expected) {
        const QString shown = selected(form.portEntries, index);
        if (expected.isEmpty())
            return index == SettingsForm::NoSelection;
        return expected.endsWith(u' ') ? shown.startsWith(expected) : shown == expected;
    };
    QVERIFY2(checkSelection(form.comPortSettingIndex, selectedPort),
             qPrintable(selected(form.portEntries, form.comPortSettingIndex)));
    QVERIFY2(checkSelection(form.readerComPortSettingIndex, selectedReaderPort),
             qPrintable(selected(form.portEntries, form.readerComPortSettingIndex)));
    QCOMPARE(selected(form.intervalEntries, form.intervalIndex), selectedInterval);
    QCOMPARE(selected(form.terminalEntries, form.terminalIndex), QStringLiteral("2 - ") + tx(1972));
    QCOMPARE(selected(form.terminalTypeEntries, form.terminalTypeIndex), QStringLiteral("2 - 3590"));

    // Nothing was edited, so result() must hand back the stored values, including those no list
    // could show. For the row with the deleted port that means 3 in, no selection on screen, 3
    // out.
    const WorkstationConfig out = form.result();
    QCOMPARE(int(out.comPortSetting), comPortSetting);
    QCOMPARE(int(out.readerComPortSetting), readerComPortSetting);
    QCOMPARE(int(out.tIntervall), savedInterval);
    QCOMPARE(int(out.wTerminal), 2);
    QCOMPARE(int(out.terminalType), 2);
}

void TstSettings::folderShownFromTheSystemPath_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("folder"); // "<home>" = the program folder
    QTest::newRow("slashes") << "/srv/pondra/data/PondraSys.db" << "/srv/pondra/data";
    // Unescaped, the path is \\server\daten\\PondraSys.db. The doubled separator before the file
    // name goes, while the leading pair that marks a network path stays.
    QTest::newRow("backslashes") << "\\\\server\\daten\\\\PondraSys.db" << "\\\\server\\daten";
    QTest::newRow("unset") << "?" << "<home>";
    // A leading "?" is enough to count as unset, whatever follows. An incomplete save with "?" as
    // folder leaves such a path behind, as the "unset folder" row of saveOutcomes shows with
    // "?/PondraSys.db".
    QTest::newRow("unset with text") << "?/x/PondraSys.db" << "<home>";
}

void TstSettings::folderShownFromTheSystemPath()
{
    QFETCH(QString, system);
    QFETCH(QString, folder);
    WorkstationConfig config(QStringLiteral("Pondra"), Computer);
    config.programFolder = QStringLiteral("/opt/pondra");
    config.system = system;
    QCOMPARE(SettingsForm::folderOf(config), folder == QLatin1String("<home>") ? config.programFolder : folder);
}

// Starts from a file with known old values, changes most of the dialog's controls, saves with F3
// and then compares the file key by key. A second window started on the same workstation proves
// that the saved AutoLoad takes effect.
void TstSettings::saveWritesEveryKey()
{
    Workstation ws;
    QVERIFY(ws.install());
    {
        // Carried values the save must overwrite; AutoLoad absent.
        IniFile ini(ws.config.filePath());
        QVERIFY(ini.setValue(QStringLiteral("General"), QStringLiteral("StoreNo"), QStringLiteral("7")));
        QVERIFY(ini.setValue(QStringLiteral("General"), QStringLiteral("LagerNo"), QStringLiteral("3")));
        QVERIFY(ini.setValue(QStringLiteral("General"), QStringLiteral("AnzTage"), QStringLiteral("60")));
        QVERIFY(ini.setValue(QStringLiteral("General"), QStringLiteral("TIntervall"), QStringLiteral("7")));
        // The value 2 has only bit 1 set, which is why item 1 of the option list is ticked when
        // the dialog opens. Unticking item 1 and ticking items 3 and 4 gives 8 + 16 = 24, the
        // value expected after the save.
        QVERIFY(ini.setValue(QStringLiteral("General"), QStringLiteral("WSFlags"), QStringLiteral("2")));
    }
    QVERIFY(ws.dropKey("AutoLoad"));
    QCOMPARE(ws.key("General", "AutoLoad"), QStringLiteral("<none>"));
    MessageRecorder messages;
    auto window = startMainWindow(ws);
    QSignalSpy navigator(window.get(), &MainWindow::navigatorRequested);
    // The absence of a signal can only be judged after letting the event loop run for a while. The
    // counterpart at the end of the test waits for the same signal with AutoLoad set.
    QTest::qWait(50);
    QCOMPARE(navigator.count(), 0); // AutoLoad absent

    window->showSettings();
    SettingsDialog* dialog = window->settingsDialog();
    QVERIFY(dialog);
    // One-digit intervals carry two leading spaces and two-digit ones none, so the texts here and
    // in the setCurrentText call below must be written exactly like this.
    QCOMPARE(dialog->intervalList()->currentText(), QStringLiteral("  7 Sekunden"));
    QCOMPARE(dialog->optionList()->item(1)->checkState(), Qt::Checked);

    // Another folder holding an installation (no question), typed with a trailing separator.
    Workstation other;
    QVERIFY(other.install());
    dialog->folderField()->setFocus();
    dialog->folderField()->setText(other.dataDir() + QStringLiteral("//"));
    dialog->optionList()->item(1)->setCheckState(Qt::Unchecked);
    dialog->optionList()->item(3)->setCheckState(Qt::Checked);
    dialog->optionList()->item(4)->setCheckState(Qt::Checked);
    // The saved number is not always the index: language index 1 is stored as 2, while index 2 of
    // the terminal and terminal type lists is stored as 2.
    dialog->languageList()->setCurrentIndex(1);
    dialog->comPortField()->setText(QStringLiteral("3"));
    dialog->terminalList()->setCurrentIndex(2);
    dialog->terminalTypeList()->setCurrentIndex(2);
    dialog->intervalList()->setCurrentText(QStringLiteral("15 Sekunden"));
    dialog->readerComPortField()->setText(QStringLiteral("4"));
    // With the database reachable the first entry is number 1, so index 0 must be saved as 1 and
    // not as 0.
    dialog->readerPortSettingList()->setCurrentIndex(0);
    // This list is left alone, so its number is taken from the entry shown: the part before the
    // first space, 1 for an entry like "1 - ...". It must be read before the save closes the
    // dialog.
    const int port = dialog->portSettingList()->currentText().section(u' ', 0, 0).toInt();

    // The spy is attached before the key press, since the signal comes while the key is being
    // handled. Afterwards the test asks the spy, the window and the file, and no longer the
    // dialog.
    QSignalSpy closed(dialog, &SettingsDialog::closed);
    QTest::keyClick(dialog->folderField(), Qt::Key_F3);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(messages.messages().size(), 1); // the restart notice, no closing question
    QCOMPARE(messages.messages().first().text, tx(5420));
    QCOMPARE(restarts.count, 1);
    QVERIFY(!window->isVisible()); // a complete save ends the program

    // The expected folder has no trailing separator, so these comparisons fail if either of the
    // two typed slashes ends up in a saved path.
    const QString f = other.dataDir();
    QCOMPARE(ws.key("Database", "System"), f + QStringLiteral("/PondraSys.db"));
    QCOMPARE(ws.key("Database", "Data"), f + QStringLiteral("/PondraSta.db"));
    QCOMPARE(ws.key("Database", "Belege"), f + QStringLiteral("/PondraBel.db"));
    QCOMPARE(ws.key("Database", "Form"), f + QStringLiteral("/PondraForm.db"));
    QCOMPARE(ws.key("Database", "Lager"), QString());
    QCOMPARE(ws.key("General", "ReportPath"), f);
    QCOMPARE(ws.key("General", "Language"), QStringLiteral("2"));
    // These three keys have no control that the test touches. The save replaces the old 7, 3 and
    // 60 with 1, 0 and 0.
    QCOMPARE(ws.key("General", "StoreNo"), QStringLiteral("1"));
    QCOMPARE(ws.key("General", "LagerNo"), QStringLiteral("0"));
    QCOMPARE(ws.key("General", "AnzTage"), QStringLiteral("0"));
    QCOMPARE(ws.key("General", "AutoLoad"), QStringLiteral("1"));
    QCOMPARE(ws.key("General", "WSFlags"), QStringLiteral("24"));
    QCOMPARE(ws.key("General", "ComPort"), QStringLiteral("3"));
    QCOMPARE(ws.key("General", "ComPortSetting"), QString::number(port));
    QCOMPARE(ws.key("General", "WTerminal"), QStringLiteral("2"));
    QCOMPARE(ws.key("General", "TerminalType"), QStringLiteral("2"));
    QCOMPARE(ws.key("General", "TIntervall"), QStringLiteral("15"));
    QCOMPARE(ws.key("Reader", "ComPort"), QStringLiteral("4"));
    QCOMPARE(ws.key("Reader", "ComPortSetting"), QStringLiteral("1"));
    // The colour was never changed and still gets written, with its default value.
    QCOMPARE(ws.key("General", "bgColor"), QString::number(WorkstationConfig::DefaultBgColor));
    // The connections point at the new files (and were closed as the program ended).
    QCOMPARE(DatabaseFiles::instance().path(DbRole::System), f + QStringLiteral("/PondraSys.db"));
    QVERIFY(!DatabaseFiles::instance().isOpen(DbRole::System));

    // The next start opens the navigator by itself.
    auto next = startMainWindow(ws);
    QSignalSpy again(next.get(), &MainWindow::navigatorRequested);
    // wait() returns as soon as the request arrives; the two seconds are only the limit for a slow
    // machine.
    QVERIFY(again.wait(2000));
}

namespace {

// The line of a key as it stands in the file, or "<none>".
QString rawLine(const QString& path, const QString& section, const QString& key)
{
    // Opened without text mode, so the CR LF line ends stay as they are and can serve as the
    // separator below. The file is read directly to see the exact text, which a lookup through the
    // ini code would not show.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<no file>");
    bool inSection = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"))) {
        // The section has to be tracked because ComPortSetting stands in both [General] and
        // [Reader]. Each header line switches inSection on or off; section and key are compared
        // without regard to case, and the first match is returned unaltered, spaces included.
        if (line.startsWith(u'['))
            inSection = line.compare(u'[' + section + u']', Qt::CaseInsensitive) == 0;
        else if (inSection && line.section(u'=', 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line;
    }
    return QStringLiteral("<none>");
}

// The line-setting keys as the file holds them, neither in the port list.
struct LineSettingLines
{
    QString general;
    QString reader;

    // Must run before of() takes its snapshot. The && stops at the first key that cannot be set,
    // and the caller's QVERIFY then ends the test.
    static bool prepare(Workstation& ws)
    {
        return ws.set("General", "ComPortSetting", QStringLiteral("12"))
            && ws.set("Reader", "ComPortSetting", QStringLiteral("0"));
    }
    // Reads the file anew on each call, so a snapshot before and one after a save compare what is
    // on disk and not what ws.config holds in memory.
    static LineSettingLines of(const Workstation& ws)
    {
        const QString path = ws.config.filePath();
        return {rawLine(path, QStringLiteral("General"), QStringLiteral("ComPortSetting")),
                rawLine(path, QStringLiteral("Reader"), QStringLiteral("ComPortSetting"))};
    }
};

} // namespace

// The terminal profile row offers "TerminalType decides" and every profile of
// the installation by name and title; a TCP profile shows its host and port
// (the workstation's override, else the profile's own). A save writes
// TerminalProfile, and an override only where the field differs from the
// profile's own value or the file has one already; other [Terminal] keys stay.
void TstSettings::terminalProfileRows_data()
{
    QTest::addColumn<QString>("profileBefore"); // "" = no key
    // Each string is split at its first "=": the left part becomes the key, the rest the value.
    QTest::addColumn<QStringList>("overridesBefore"); // key=value of [Terminal]
    QTest::addColumn<QString>("shownProfile");  // the entry shown; "" = no selection
    QTest::addColumn<QString>("choose");        // entry to choose by its leading name; "" = leave
    QTest::addColumn<bool>("tcpFields");        // host and port fields enabled
    QTest::addColumn<QString>("shownHost");
    QTest::addColumn<QString>("shownPort");
    QTest::addColumn<QString>("typeHost");      // "" = leave
    QTest::addColumn<QString>("typePort");
    QTest::addColumn<QString>("savedProfile");  // "<none>" = no key written
    QTest::addColumn<QString>("savedHost");
    QTest::addColumn<QString>("savedPort");

    // Marks a key that must be absent from the file. An empty string in the saved columns means
    // something else: the key is there with an empty value.
    const QString none = QStringLiteral("<none>");
    const QString byType = QStringLiteral("0 - "); // TerminalType decides
    QTest::newRow("no profile: TerminalType decides, nothing written")
        << "" << QStringList{} << byType << "" << false << "" << "" << "" << "" << none << none << none;
    QTest::newRow("a shipped serial profile")
        << "" << QStringList{} << byType << "sma" << false << "" << "" << "" << "" << "sma" << none << none;
    QTest::newRow("the installation's TCP profile: a changed host becomes an override")
        << "" << QStringList{} << byType << "netscale" << true << "10.0.0.5" << "4001" << "127.0.0.1" << ""
        << "netscale" << "127.0.0.1" << none;
    // The shown host comes from the override and the port from the profile. After 4002 is typed,
    // Port is written too, Host stays because the file already had it, and Decimals is left
    // untouched.
    QTest::newRow("overrides shown and kept, a new port written")
        << "netscale" << QStringList{"Host=192.168.1.9", "Decimals=2"} << "netscale - Netzwaage" << "" << true
        << "192.168.1.9" << "4001" << "" << "4002" << "netscale" << "192.168.1.9" << "4002";
    // 70000 exceeds 65535, the highest TCP port. The save still completes and restarts the
    // program, but no Port key appears.
    QTest::newRow("a port out of range changes nothing")
        << "netscale" << QStringList{} << "netscale - Netzwaage" << "" << true << "10.0.0.5" << "4001" << ""
        << "70000" << "netscale" << none << none;
    // The Transport override alone makes this a TCP profile, so host and port become editable even
    // though the profile itself is serial. All shown values come from the workstation's file.
    QTest::newRow("a serial profile made TCP by the workstation")
        << "stgs" << QStringList{"Transport=tcp", "Host=127.0.0.1", "Port=4001"} << "stgs" << "" << true
        << "127.0.0.1" << "4001" << "" << "4005" << "stgs" << "127.0.0.1" << "4005";
    // TerminalProfile existed before, so choosing entry 0 leaves the key with an empty value; in
    // the first row, where it never existed, none is created.
    QTest::newRow("back to TerminalType")
        << "sma" << QStringList{} << "sma" << "0" << false << "" << "" << "" << "" << "" << none << none;
    // The name matches no entry, so the list has no selection. Saving must keep "gone", or opening
    // and saving the dialog would silently change the terminal.
    QTest::newRow("a profile the installation lacks is kept")
        << "gone" << QStringList{} << "" << "" << false << "" << "" << "" << "" << "gone" << none << none;
}

void TstSettings::terminalProfileRows()
{
    QFETCH(QString, profileBefore);
    QFETCH(QStringList, overridesBefore);
    QFETCH(QString, shownProfile);
    QFETCH(QString, choose);
    QFETCH(bool, tcpFields);
    QFETCH(QString, shownHost);
    QFETCH(QString, shownPort);
    QFETCH(QString, typeHost);
    QFETCH(QString, typePort);
    QFETCH(QString, savedProfile);
    QFETCH(QString, savedHost);
    QFETCH(QString, savedPort);

    Workstation ws;
    QVERIFY(ws.install());
    // The installation's own profile of a terminal with Ethernet.
    QVERIFY(QDir(ws.home.path()).mkpath(QStringLiteral("terminals")));
    // The profile must lie in the terminals folder before the window starts, so that the dialog
    // finds it when it fills its list.
    QFile own(ws.home.filePath(QStringLiteral("terminals/netscale.ini")));
    QVERIFY(own.open(QIODevice::WriteOnly));
    // The escapes differ on purpose: \r\n in the source ends a line of the file, while \\r\\n
    // after FrameEnd writes the four characters backslash, r, backslash, n as the value.
    own.write("[Profile]\r\nTitle=Netzwaage\r\nFamily=stgs\r\nTransport=tcp\r\nHost=10.0.0.5\r\nPort=4001\r\n"
              "Mode=continuous\r\nFrameEnd=\\r\\n\r\nSeparator=,\r\nStatusMap=ST:stable,US:motion\r\n");
    // Closing flushes the buffered text; until then a reader could see an empty or partial
    // profile.
    own.close();
    // Skipped for an empty name, because a key with an empty value would not be the same starting
    // point as no key at all.
    if (!profileBefore.isEmpty())
        QVERIFY(ws.set("General", "TerminalProfile", profileBefore));
    for (const QString& o : overridesBefore)
        QVERIFY(ws.set("Terminal", qPrintable(o.section(u'=', 0, 0)), o.section(u'=', 1)));
    QVERIFY(ws.set("General", "WeighTimeout", QStringLiteral("7"))); // not the dialog's: stays
    // The keys above were set in the file, so the configuration object has to be read again to
    // match it.
    ws.config.read();

    MessageRecorder messages;
    auto window = startMainWindow(ws);
    window->showSettings();
    SettingsDialog* dialog = window->settingsDialog();
    QVERIFY(dialog);
    const QStringList offered = entries(dialog->profileList());
    QCOMPARE(offered.value(0), QStringLiteral("0 - ") + tx(5962));
    // The index must be above 0, not merely found, as entry 0 belongs to TerminalType. The pattern
    // also demands some text after the dash, so a profile without a title fails.
    for (const char* name : {"dialect1", "dialect2", "sma", "toledo", "stgs", "sics", "alibi"})
        QVERIFY2(offered.indexOf(QRegularExpression(QStringLiteral("^%1 - .+").arg(name))) > 0, qPrintable(offered.join('|')));
    QVERIFY(offered.contains(QStringLiteral("netscale - Netzwaage")));
    if (shownProfile.isEmpty())
        QCOMPARE(dialog->profileList()->currentIndex(), -1);
    else
        QVERIFY2(dialog->profileList()->currentText().startsWith(shownProfile), qPrintable(dialog->profileList()->currentText()));

    if (!choose.isEmpty()) {
        // Looks the entry up by its leading name, so the rows need not repeat titles. The choice
        // "0" finds the first entry this way.
        const int at = offered.indexOf(QRegularExpression(QStringLiteral("^%1 - .*").arg(choose)));
        QVERIFY(at >= 0);
        dialog->profileList()->setCurrentIndex(at);
    }
    // Checked after the choice and before any typing: the fields must already show the values of
    // the profile now selected.
    QCOMPARE(dialog->tcpHostField()->isEnabled(), tcpFields);
    QCOMPARE(dialog->tcpPortField()->isEnabled(), tcpFields);
    QCOMPARE(dialog->tcpHostField()->text(), shownHost);
    QCOMPARE(dialog->tcpPortField()->text(), shownPort);
    if (!typeHost.isEmpty())
        dialog->tcpHostField()->setText(typeHost);
    if (!typePort.isEmpty())
        dialog->tcpPortField()->setText(typePort);

    QSignalSpy closed(dialog, &SettingsDialog::closed);
    QTest::keyClick(dialog->folderField(), Qt::Key_F3);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(restarts.count, 1);
    QCOMPARE(ws.key("General", "TerminalProfile"), savedProfile);
    QCOMPARE(ws.key("Terminal", "Host"), savedHost);
    QCOMPARE(ws.key("Terminal", "Port"), savedPort);
    // Host and Port have their own expectations above. Every other override the row started with,
    // such as Decimals=2 or Transport=tcp, must come out of the save unchanged.
    for (const QString& o : overridesBefore)
        if (!o.startsWith(QLatin1String("Host=")) && !o.startsWith(QLatin1String("Port=")))
            QCOMPARE(ws.key("Terminal", qPrintable(o.section(u'=', 0, 0))), o.section(u'=', 1));
    QCOMPARE(ws.key("General", "WeighTimeout"), QStringLiteral("7"));
    QCOMPARE(ws.key("General", "TerminalType"), QString::number(ws.config.terminalType));
}

void TstSettings::saveOutcomes_data()
{
    QTest::addColumn<QString>("folder");    // "installed", "empty", "system only" or "unset"
    QTest::addColumn<int>("answer");        // to the question whether to create databases there
    QTest::addColumn<QList<int>>("notices"); // message texts in order
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("written");

    using O = SettingsForm::SaveOutcome;
    const int yes = int(MsgAnswer::Yes);
    // No message is expected here, so the queued answer stays unused. The count of messages in the
    // test would reveal a question asked without need.
    QTest::newRow("folder with an installation") << "installed" << yes << QList<int>{} << int(O::Complete) << true;
    QTest::newRow("empty folder, databases created") << "empty" << yes << QList<int>{1503} << int(O::Complete)
                                                     << true;
    // Declining is the one case that writes nothing: the System key keeps its old path and the
    // folder stays empty.
    QTest::newRow("empty folder, creation declined")
        << "empty" << int(MsgAnswer::No) << QList<int>{1503} << int(O::Declined) << false;
    // A folder with some databases gets notice 1502 and no offer to create the rest. The path is
    // written all the same, and only the outcome tells that the installation is incomplete.
    QTest::newRow("folder missing databases") << "system only" << yes << QList<int>{1502} << int(O::Incomplete)
                                              << true;
    QTest::newRow("unset folder") << "unset" << yes << QList<int>{1502} << int(O::Incomplete) << true;
}

// A save writes the folder the operator typed and keeps the line settings he
// left alone; only a folder holding every database counts as complete.
void TstSettings::saveOutcomes()
{
    QFETCH(QString, folder);
    QFETCH(int, answer);
    QFETCH(QList<int>, notices);
    QFETCH(int, outcome);
    QFETCH(bool, written);

    Workstation ws;
    QVERIFY(ws.install());
    QVERIFY(LineSettingLines::prepare(ws));
    // Bit 16 lies beyond the option list; bit 1 is ticked there.
    QVERIFY(ws.set("General", "WSFlags", QString::number(0x10002)));
    const LineSettingLines before = LineSettingLines::of(ws);
    QCOMPARE(before.general, QStringLiteral("ComPortSetting=12"));
    const QString oldSystem = ws.key("Database", "System");
    QVERIFY(ws.config.read());

    // The new temporary folder is already the "empty" case, so that row needs no branch below.
    QTemporaryDir target;
    QString typed = target.path();
    if (folder == QLatin1String("installed")) {
        Installation::Result created;
        // createDatabases returns a value that tests true when something went wrong, hence the
        // negation.
        QVERIFY(!Installation::createDatabases(typed, &created));
    } else if (folder == QLatin1String("system only")) {
        QVERIFY(QFile::copy(ws.dataPath("PondraSys.db"), QDir(typed).filePath(QStringLiteral("PondraSys.db"))));
    } else if (folder == QLatin1String("unset")) {
        typed = QStringLiteral("?");
    }

    // The form gets a plain pointer to this connection, so the connection is declared first and is
    // destroyed after the form.
    auto system = ws.system();
    SettingsForm form(ws.config, system.get());
    form.databaseFolder = typed;
    MessageRecorder messages;
    messages.queueAnswer(MsgAnswer(answer));
    WorkstationConfig saved = ws.config;
    QCOMPARE(int(form.save(&saved)), outcome);

    // Translates the recorded texts back into message numbers. Only 1502 and 1503 are recognised,
    // so the comparison of the sizes below is needed to notice any other message.
    QList<int> shown;
    for (const Message& m : messages.messages())
        for (int n : {1502, 1503})
            if (m.text == tx(n))
                shown.append(n);
    QCOMPARE(shown, notices);
    QCOMPARE(messages.messages().size(), notices.size());
    const QString systemKey = ws.key("Database", "System");
    // For the unset folder this expects "?/PondraSys.db", that is, the "?" is written as typed
    // with the file name appended.
    QCOMPARE(systemKey, written ? typed + QStringLiteral("/PondraSys.db") : oldSystem);
    const LineSettingLines after = LineSettingLines::of(ws);
    QCOMPARE(after.general, before.general);
    QCOMPARE(after.reader, before.reader);
    // 0x10002 is bit 16 plus bit 1. The form has no option for bit 16, so a save that rebuilt the
    // value from the list alone would write 2.
    QCOMPARE(ws.key("General", "WSFlags"), QString::number(0x10002));
    // After "No" the folder must still be without databases; after "Yes" it must hold some.
    if (folder == QLatin1String("empty"))
        QCOMPARE(SettingsForm::holdsNoDatabases(typed), answer == int(MsgAnswer::No));
}

// Started on database paths that lead nowhere, the dialog still shows the
// line settings; correcting the folder and saving keeps them as they were.
void TstSettings::correctingUnreachableDatabasesKeepsTheLineSettings()
{
    Workstation ws;
    QVERIFY(ws.install());
    QVERIFY(LineSettingLines::prepare(ws));
    // Replaces the 12 from prepare() with 3, while the reader's 0 stays. Both numbers must then
    // appear as plain entries, since there are no titles to read without a database.
    QVERIFY(ws.set("General", "ComPortSetting", QStringLiteral("3")));
    const QString gone = ws.home.filePath(QStringLiteral("gone"));
    // All four keys lead into a folder that is never created, so none of the databases can be
    // opened.
    for (const char* key : {"System", "Data", "Belege", "Form"})
        QVERIFY(ws.set("Database", key, gone + QStringLiteral("/x.db")));
    const LineSettingLines before = LineSettingLines::of(ws);

    MessageRecorder messages;
    auto window = startMainWindow(ws);
    window->showSettings();
    SettingsDialog* dialog = window->settingsDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->portSettingList()->currentText(), QStringLiteral("3"));
    QCOMPARE(dialog->readerPortSettingList()->currentText(), QStringLiteral("0"));
    QCOMPARE(dialog->terminalList()->count(), 3);
    // Drops whatever was reported while starting on the unreachable paths, so that the count after
    // the save covers the save alone.
    messages.clear();

    dialog->folderField()->setText(ws.dataDir());
    QTest::keyClick(dialog, Qt::Key_F3);
    QCOMPARE(restarts.count, 1);
    QCOMPARE(messages.messages().size(), 1);
    QCOMPARE(messages.messages().first().text, tx(5420));
    QCOMPARE(ws.key("Database", "System"), ws.dataPath("PondraSys.db"));
    const LineSettingLines after = LineSettingLines::of(ws);
    // Compared with a fixed text as well as with the snapshot, so that a line lost before the
    // snapshot was taken could not pass as unchanged.
    QCOMPARE(after.general, QStringLiteral("ComPortSetting=3"));
    QCOMPARE(after.general, before.general);
    QCOMPARE(after.reader, before.reader);
}

void TstSettings::exitAsksOnlyForChangedText_data()
{
    QTest::addColumn<bool>("changeText");
    QTest::addColumn<int>("answer"); // MsgAnswer to the question
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("ended");
    // A changed drop-down alone is discarded without a question; the queued Yes must remain
    // unused.
    QTest::newRow("only a drop-down changed") << false << int(MsgAnswer::Yes) << false << false;
    QTest::newRow("text changed, No") << true << int(MsgAnswer::No) << true << false;
    QTest::newRow("text changed, Yes saves and ends") << true << int(MsgAnswer::Yes) << true << true;
}

// Every row changes a drop-down, and some also type into a text field, before Esc. The file
// afterwards shows whether both changes were saved or both dropped.
void TstSettings::exitAsksOnlyForChangedText()
{
    QFETCH(bool, changeText);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, ended);

    OpenSettings settings;
    QVERIFY(settings.open());
    auto& [ws, messages, window, dialog] = settings;
    // The menu is off while the dialog is open and must be on again once it has gone, which is
    // checked at the end.
    QVERIFY(!window->menu(1200)->menuAction()->isEnabled());

    dialog->terminalList()->setCurrentIndex(1);
    if (changeText) {
        dialog->comPortField()->setFocus();
        // Typed as key presses because setText would go round the field's input check. The "x"
        // must be refused there and the "2" accepted.
        QTest::keyClicks(dialog->comPortField(), QStringLiteral("x2")); // "x" refused
    }
    messages.queueAnswer(MsgAnswer(answer));
    QTest::keyClick(dialog, Qt::Key_Escape);

    QCOMPARE(!messages.messages().isEmpty(), asked);
    if (asked) {
        QCOMPARE(messages.messages().first().text, tx(1004));
        QCOMPARE(messages.messages().first().icon, MsgIcon::Warning);
        QCOMPARE(messages.messages().first().buttons, MsgButtons::YesNo);
    }
    // The dialog may disappear only after control returns to the event loop, so this is retried
    // and not checked once.
    QTRY_VERIFY(!window->settingsDialog());
    QCOMPARE(window->isVisible(), !ended);
    QVERIFY(window->menu(1200)->menuAction()->isEnabled());
    QCOMPARE(ws.key("General", "ComPort"), ended ? QStringLiteral("2") : QStringLiteral("0"));
    // After "Yes" the drop-down change is saved together with the text: WTerminal becomes 1,
    // although by itself it would not have raised the question.
    QCOMPARE(ws.key("General", "WTerminal"), ended ? QStringLiteral("1") : QStringLiteral("0"));
}

void TstSettings::completeSaveRestartsTheProgram_data()
{
    QTest::addColumn<bool>("started");
    QTest::addColumn<QList<int>>("notices");
    QTest::newRow("started") << true << QList<int>{5420};
    // A failed start adds notice 5421 after the restart notice; the program still ends, as the
    // test checks for both rows.
    QTest::newRow("start fails") << false << QList<int>{5420, 5421};
}

void TstSettings::completeSaveRestartsTheProgram()
{
    QFETCH(bool, started);
    QFETCH(QList<int>, notices);
    OpenSettings settings;
    QVERIFY(settings.open());
    auto& [ws, messages, window, dialog] = settings;
    // Set after the dialog has opened and before the save, which is when the restarter reads it.
    restarts.succeeds = started;
    QTest::keyClick(dialog, Qt::Key_F3);

    // Comparing the sizes first also keeps at(i) in the loop within range.
    QCOMPARE(messages.messages().size(), notices.size());
    for (int i = 0; i < notices.size(); ++i) {
        QCOMPARE(messages.messages().at(i).text, tx(notices[i]));
        QCOMPARE(messages.messages().at(i).title, tx(1001));
        QCOMPARE(messages.messages().at(i).buttons, MsgButtons::Ok);
    }
    QCOMPARE(messages.messages().first().icon, MsgIcon::Information);
    QCOMPARE(restarts.count, 1);
    QCOMPARE(restarts.program, QCoreApplication::applicationFilePath());
    // mid(1) leaves out the program's own path, which is the first argument. The new start gets
    // the remaining arguments plus --restarted at the end.
    QCOMPARE(restarts.arguments, QCoreApplication::arguments().mid(1) << QStringLiteral("--restarted"));
    QVERIFY(!window->isVisible()); // ended either way
    QTRY_VERIFY(!window->settingsDialog());
}

namespace {

// A working window that reads through its connection on a timer, as the
// weighing window's list does.
class ConnectionUser : public QWidget
{
public:
    explicit ConnectionUser(db::Database* db)
        : m_db(db)
    {
        // The timer is a child of the widget and the widget is also the context of the connection,
        // so deleting the widget ends the reading at once.
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            db::Error err;
            // Counts only the recordsets that could be opened, so reads above 0 proves that the
            // connection really works.
            if (m_db->openRecordset(QStringLiteral("select * from PortSettings"), db::RecordsetType::Snapshot, &err))
                ++reads;
        });
        timer->start(5);
    }
    int reads = 0;

private:
    // Borrowed from DatabaseFiles, not owned. The widget must be gone before that connection is
    // closed, which is the very order its test checks.
    db::Database* m_db;
};

} // namespace

// Checks the order of teardown in a save that cannot complete: working windows go first, then the
// connections they read through, while the main window and the dialog stay for a correction.
void TstSettings::incompleteSaveClosesTheWorkingWindowsAndKeepsTheDialogOpen()
{
    OpenSettings settings;
    QVERIFY(settings.open());
    auto& [ws, messages, window, dialog] = settings;
    db::Database* system = DatabaseFiles::instance().connection(DbRole::System);
    QVERIFY(system);
    // A QPointer turns null when its object is deleted, so the test can ask later whether the
    // widget still exists without touching freed memory.
    QPointer<ConnectionUser> working = new ConnectionUser(system);
    window->addChild(working);
    // Waits until the widget has read at least once; otherwise its later disappearance would say
    // nothing about a window in use.
    QTRY_VERIFY(working->reads > 0);
    window->showSettings(); // the open dialog comes to the front again
    QCOMPARE(window->settingsDialog(), dialog);

    dialog->folderField()->setText(QStringLiteral("?"));
    QTest::keyClick(dialog, Qt::Key_F3);
    QVERIFY(!working); // gone before its connection closed
    // The timer fires every 5 ms, so 30 ms leaves room for several reads if the widget or its
    // timer had survived.
    QTest::qWait(30);  // its timer would have read through a closed connection

    QCOMPARE(messages.messages().size(), 2);
    QCOMPARE(messages.messages().at(0).text, tx(1502));
    QCOMPARE(messages.messages().at(0).title, tx(1001));
    QCOMPARE(messages.messages().at(1).text, tx(5422));
    QCOMPARE(messages.messages().at(1).icon, MsgIcon::Information);
    QCOMPARE(restarts.count, 0);
    QCOMPARE(window->settingsDialog(), dialog);
    QVERIFY(window->isVisible());
    QVERIFY(!window->menu(1200)->menuAction()->isEnabled());
}

void TstSettings::searchServesOnlyTheFolderField()
{
    OpenSettings settings;
    QVERIFY(settings.open());
    auto& [ws, messages, window, dialog] = settings;

    int asked = 0;
    QString title;
    // The first call answers with a folder and later ones with an empty string, which means
    // cancelled. The lambda holds references to local variables, so it is taken out again at the
    // end of the test.
    SettingsDialog::setFolderChooser([&](QWidget*, const QString& t, const QString&) {
        ++asked;
        title = t;
        return asked == 1 ? QStringLiteral("/srv/chosen") : QString();
    });
    dialog->comPortField()->setFocus();
    // Focus arrives through events, so the test waits for it before judging the action that
    // depends on it.
    QTRY_VERIFY(dialog->comPortField()->hasFocus());
    QVERIFY(!dialog->searchAction()->isEnabled());
    QTest::keyClick(dialog->comPortField(), Qt::Key_F2);
    QCOMPARE(asked, 0);

    dialog->folderField()->setFocus();
    QTRY_VERIFY(dialog->searchAction()->isEnabled());
    QTest::keyClick(dialog->folderField(), Qt::Key_F2);
    QCOMPARE(asked, 1);
    QCOMPARE(title, tx(1501));
    QCOMPARE(dialog->folderField()->text(), QStringLiteral("/srv/chosen"));
    QTest::keyClick(dialog->folderField(), Qt::Key_F2); // cancelled: field unchanged
    QCOMPARE(asked, 2);
    QCOMPARE(dialog->folderField()->text(), QStringLiteral("/srv/chosen"));
    SettingsDialog::setFolderChooser({});
}

namespace {

// The dialog's controls by the names the key table uses.
QWidget* settingsControl(SettingsDialog* dialog, const QString& name)
{
    // An unknown name yields a null pointer, which keysDoWhatTheirCaptionsSay catches before it
    // sets the focus.
    const QHash<QString, QWidget*> controls = {{"folder", dialog->folderField()},
                                               {"port", dialog->comPortField()},
                                               {"options", dialog->optionList()},
                                               {"language", dialog->languageList()},
                                               {"colour", dialog->colorTile(0)},
                                               {"terminal", dialog->terminalList()},
                                               {"reader port", dialog->readerComPortField()}};
    return controls.value(name);
}

} // namespace

// "Speichern [F3]" saves wherever the focus is; "Suchen [F2]" opens the
// folder chooser from the database folder field only.
void TstSettings::keysDoWhatTheirCaptionsSay_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("saves");    // complete saves (each restarts the program)
    QTest::addColumn<int>("searches"); // folder choosers opened
    // One row for each name that settingsControl knows. A new control has to be added in both
    // places to be covered.
    for (const char* focus : {"folder", "port", "options", "language", "colour", "terminal", "reader port"})
        QTest::addRow("F3 in %s saves", focus) << QString::fromLatin1(focus) << int(Qt::Key_F3) << 1 << 0;
    QTest::newRow("F2 in folder searches") << "folder" << int(Qt::Key_F2) << 0 << 1;
    for (const char* focus : {"options", "language", "colour"})
        QTest::addRow("F2 in %s does nothing", focus)
            << QString::fromLatin1(focus) << int(Qt::Key_F2) << 0 << 0;
}

void TstSettings::keysDoWhatTheirCaptionsSay()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    OpenSettings settings;
    QVERIFY(settings.open());
    auto& [ws, messages, window, dialog] = settings;
    int searches = 0;
    SettingsDialog::setFolderChooser([&searches](QWidget*, const QString&, const QString&) {
        ++searches;
        return QString();
    });
    // Takes the chooser out on every way out of the test, including a failed check that returns
    // early, because the lambda refers to the local counter.
    auto resetChooser = qScopeGuard([] { SettingsDialog::setFolderChooser({}); });
    QWidget* control = settingsControl(dialog, focus);
    QVERIFY(control);
    control->setFocus();
    QTRY_VERIFY(control->hasFocus());

    // The key goes to the focused control itself, which could swallow it; sending it to the dialog
    // would not show that.
    QTest::keyClick(control, Qt::Key(key));
    // QTEST fetches the named column and compares it, which is why saves and searches are not
    // fetched above.
    QTEST(restarts.count, "saves");
    QTEST(searches, "searches");
}

// Esc while a drop-down is open closes the list; the dialog stays.
void TstSettings::escapeInAnOpenListClosesOnlyTheList()
{
    OpenSettings settings;
    QVERIFY(settings.open());
    auto& [ws, messages, window, dialog] = settings;
    QComboBox* list = dialog->terminalList();
    list->setFocus();
    list->showPopup();
    // The open list is a window of its own, and the test needs it as the target of the key press.
    QTRY_VERIFY(QApplication::activePopupWidget());
    // Through the window system, as a real key press travels (shortcuts included).
    QTest::keyClick(QApplication::activePopupWidget()->windowHandle(), Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QVERIFY(window->settingsDialog());
    QVERIFY(messages.messages().isEmpty());
}

void TstSettings::colourTiles()
{
    OpenSettings settings;
    QVERIFY(settings.open());
    auto& [ws, messages, window, dialog] = settings;
    // A tile shows its colour, not the stored number.
    auto colourOfTile = [&](int i) { return dialog->colorTile(i)->grab().toImage().pixelColor(4, 4); };
    QVERIFY(dialog->colorTile(0)->text().isEmpty());
    // 9107443 is 0x8AF7F3 with red in the lowest byte: red F3, green F7, blue 8A. Reading it in
    // the usual RGB order would swap red and blue.
    QCOMPARE(dialog->colorTile(0)->property("colorNumber").toInt(), 9107443);
    QCOMPARE(SettingsDialog::colorOf(9107443), QColor(0xF3, 0xF7, 0x8A));
    QCOMPARE(colourOfTile(0), QColor(0xF3, 0xF7, 0x8A));

    // The chooser returns whatever this holds at the time of the call, so resetting it later plays
    // a cancelled choice without installing another chooser.
    std::optional<QColor> answer = QColor(0x10, 0x20, 0x30);
    SettingsDialog::setColorChooser([&](QWidget*, const QColor&) { return answer; });
    QTest::mouseClick(dialog->colorTile(1), Qt::LeftButton);
    // Red 0x10, green 0x20 and blue 0x30 become 0x302010, which the file holds as the decimal
    // number 3153936.
    QCOMPARE(dialog->colorTile(1)->property("colorNumber").toInt(), 0x302010);
    QCOMPARE(colourOfTile(1), QColor(0x10, 0x20, 0x30));
    answer.reset(); // cancelled
    QTest::mouseClick(dialog->colorTile(0), Qt::LeftButton);
    QCOMPARE(dialog->colorTile(0)->property("colorNumber").toInt(), 9107443);
    SettingsDialog::setColorChooser({});

    QTest::keyClick(dialog, Qt::Key_F3);
    // Tile 1 belongs to bgColorL and tile 0 to bgColor; the cancelled choice must have left the
    // latter alone.
    QCOMPARE(ws.key("General", "bgColorL"), QString::number(0x302010));
    QCOMPARE(ws.key("General", "bgColor"), QStringLiteral("9107443"));
}

void TstSettings::firstRunShowsTheSettingsAndCreatesAnInstallation()
{
    Workstation ws; // no workstation file at all
    MessageRecorder messages;
    auto window = startMainWindow(ws);
    // Nobody called showSettings here: without a workstation file the start itself has to open the
    // dialog.
    SettingsDialog* dialog = window->settingsDialog();
    QVERIFY(dialog);
    QVERIFY(window->isVisible());
    QVERIFY(!window->menu(1202)->menuAction()->isEnabled());
    // With no system path set, the folder field falls back to the program folder.
    QCOMPARE(dialog->folderField()->text(), ws.home.path());
    // No database yet: the line settings offer the numbers in force.
    QCOMPARE(entries(dialog->portSettingList()), (QStringList{"0", "1"}));
    QCOMPARE(dialog->portSettingList()->currentText(), QStringLiteral("1"));
    QCOMPARE(dialog->readerPortSettingList()->currentText(), QStringLiteral("0"));
    QCOMPARE(dialog->terminalList()->count(), 3);
    QCOMPARE(dialog->terminalTypeList()->currentText(), QStringLiteral("1 - Standard"));
    QCOMPARE(entries(dialog->intervalList()).size(), 11);
    QCOMPARE(dialog->intervalList()->currentText(), QStringLiteral("  5 Sekunden"));

    // This folder holds no databases, so the save asks question 1503 first and creates them on the
    // queued Yes.
    dialog->folderField()->setText(ws.dataDir());
    messages.queueAnswer(MsgAnswer::Yes);
    QTest::keyClick(dialog, Qt::Key_F3);
    QCOMPARE(messages.messages().size(), 2);
    QCOMPARE(messages.messages().first().text, tx(1503));
    QCOMPARE(messages.messages().first().buttons, MsgButtons::YesNo);
    QCOMPARE(messages.messages().last().text, tx(5420)); // the program starts again
    QVERIFY(!SettingsForm::holdsNoDatabases(ws.dataDir()));
    QVERIFY(QFile::exists(QDir(ws.dataDir()).filePath(QStringLiteral("pondrares1.db"))));
    QVERIFY(!window->isVisible());

    // Works on a copy and reads the file the save has written, so the checks below do not depend
    // on what ws.config held before.
    WorkstationConfig read = ws.config;
    read.read();
    QVERIFY(read.complete);
    QCOMPARE(read.autoLoad, qint16(1));
    QCOMPARE(int(read.wTerminal), 0);
    QCOMPARE(int(read.comPortSetting), 1);
    QCOMPARE(int(read.readerComPortSetting), 0);
    QCOMPARE(int(read.terminalType), 1);
}

// A folder whose system database does not open is no configuration to start on.
void TstSettings::unopenableSystemDatabaseKeepsTheDialogOpen()
{
    OpenSettings settings;
    QVERIFY(settings.open());
    auto& [ws, messages, window, dialog] = settings;
    QTemporaryDir other;
    Installation::Result created;
    // A full set is created first, so the folder counts as complete and the save gets as far as
    // opening the system database.
    QVERIFY(!Installation::createDatabases(other.path(), &created));
    QFile system(QDir(other.path()).filePath(QStringLiteral("PondraSys.db")));
    QVERIFY(system.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file keeps its name but now consists of 4096 letters x, so it is found and cannot be
    // opened as a database.
    QVERIFY(system.write(QByteArray(4096, 'x')) == 4096);
    system.close();

    dialog->folderField()->setText(other.path());
    QTest::keyClick(dialog, Qt::Key_F3);
    // First the error about the database, of which only the icon is checked, then notice 5422. The
    // restart notice must not appear.
    QCOMPARE(messages.messages().size(), 2);
    QCOMPARE(messages.messages().at(0).icon, MsgIcon::Critical);
    QCOMPARE(messages.messages().at(1).text, tx(5422));
    QCOMPARE(restarts.count, 0);
    QCOMPARE(window->settingsDialog(), dialog);
    QVERIFY(window->isVisible());
}

// "No" to creating databases in an empty folder leaves the configuration
// unfinished: nothing is written and the program does not start again.
void TstSettings::declinedInstallationKeepsTheDialogOpen()
{
    Workstation ws;
    MessageRecorder messages;
    auto window = startMainWindow(ws);
    SettingsDialog* dialog = window->settingsDialog();
    QVERIFY(dialog);
    dialog->folderField()->setText(ws.dataDir());
    messages.queueAnswer(MsgAnswer::No);
    QTest::keyClick(dialog, Qt::Key_F3);
    // The question is the only message; unlike the incomplete save, a declined one adds no notice
    // 5422.
    QCOMPARE(messages.messages().size(), 1);
    QCOMPARE(messages.messages().at(0).text, tx(1503));
    QCOMPARE(restarts.count, 0);
    QVERIFY(window->isVisible());
    QCOMPARE(window->settingsDialog(), dialog);
    QVERIFY(SettingsForm::holdsNoDatabases(ws.dataDir()));
    // The workstation file did not exist or lacked the key before, and declining must not create
    // it.
    QCOMPARE(ws.key("Database", "System"), QStringLiteral("<none>"));
}

// Widgets need a QApplication, which this macro sets up; the guiless variant would not do here.
QTEST_MAIN(TstSettings)
#include "tst_settings.moc"
