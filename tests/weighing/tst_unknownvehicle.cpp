// After the print button: the question about a vehicle that is not yet in
// FZG (company setting 2048), on the offscreen weighing window.
#include "Database.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "Messages.h"
#include "PrinterDialog.h"
#include "Session.h"
#include "SlipPrintWindows.h"
#include "Texts.h"
#include "WeighingInstallation.h"
#include "WeighingPrint.h"
#include "WeighingWindow.h"

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace pondra;
using namespace pondra::test;

// There is no init() or cleanup(): afterPrinting() builds and closes an installation of its own
// for each data row.
class TestUnknownVehicle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void afterPrinting_data();
    void afterPrinting();
};

void TestUnknownVehicle::initTestCase()
{
    TextLookup::instance().setUp(1, 0);
}

void TestUnknownVehicle::afterPrinting_data()
{
    // Where panelShown is false the test ends after checking just that, so option, panelAfter and
    // owner have no effect in those rows.
    QTest::addColumn<quint32>("settings");
    QTest::addColumn<QString>("plate");
    QTest::addColumn<bool>("panelShown");
    QTest::addColumn<int>("option");     // UnknownVehicleOwner chosen on the panel
    QTest::addColumn<bool>("panelAfter"); // still shown after "Speichern"
    QTest::addColumn<int>("owner");       // SRC_Nr of the new FZG row, 0: none added

    // Option 1 stores the plate under the weighing's customer, so the new FZG row gets SRC_Nr
    // 100005 and the panel closes.
    QTest::newRow("new plate under the customer") << 2048u << "NEU 1" << true << 1 << false << 100005;
    QTest::newRow("not saved keeps the panel") << 2048u << "NEU 1" << true << 0 << true << 0;
    // The weighing is given a customer but no haulier, so option 2 has nobody to store the plate
    // under: no row is added and the panel stays open.
    QTest::newRow("no haulier keeps the panel") << 2048u << "NEU 1" << true << 2 << true << 0;
    // This plate is in FZG from the start, so there is nothing to ask although the setting is on.
    QTest::newRow("known plate") << 2048u << "AB-C 12" << false << 0 << false << 0;
    QTest::newRow("setting off") << 0u << "NEU 1" << false << 0 << false << 0;
    QTest::newRow("empty plate") << 2048u << "" << false << 0 << false << 0;
}

void TestUnknownVehicle::afterPrinting()
{
    QFETCH(quint32, settings);
    QFETCH(QString, plate);
    QFETCH(bool, panelShown);
    QFETCH(int, option);
    QFETCH(bool, panelAfter);
    QFETCH(int, owner);

    // Declared before the guard and the window, so it is destroyed after them: the window goes
    // first, then the files are closed, and only then is the folder deleted.
    QTemporaryDir dir;
    DatabaseFiles& files = DatabaseFiles::instance();
    QString server;
    const QString failure = makeTestInstallation(files, dir.path(), &server);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // A failed check returns from the middle of the function, so the clean-up has to run on every
    // way out. The print handler and the files are global and would otherwise reach into the next
    // data row.
    auto closeFiles = qScopeGuard([&files] {
        setPrintEngineHandler({});
        files.closeAll();
    });
    // The print button's slip goes into the installation's PDF folder.
    files.setPath(DbRole::PrintForms, server.isEmpty()
                                          ? QDir(dir.path()).filePath(dbFileName(DbRole::PrintForms))
                                          : db::serverLocation(server, dbFileName(DbRole::PrintForms)));
    // The session is shared by all rows and each row has a new folder, so the path is set again
    // every time.
    Session::instance().config.programFolder = dir.path();
    Session::instance().config.printerVordruck = PdfPrinterName;
    setPrintEngineHandler([](const QString& request, bool preview) { return runSlipRequest(request, preview, nullptr); });
    db::Database* master = files.connection(DbRole::MasterData);
    QVERIFY(master);
    QVERIFY(!master->execute("insert into KUN (Nr, Name1, Name2, str, Plz, Ort, Land, vart, gesperrt, Status, "
                             "Version) values (100005, 'Kies Müller', '', '', '', '', 'D', 1, 0, 0, 1)"));
    QVERIFY(!master->execute("insert into FZG (Nr, SRC_Nr, Name, Kennzeichen, Leergewicht, CardID, Inaktiv, "
                             "Version) values (1, 100005, 'Kies Müller', 'AB-C 12', 0, '', 0, 1)"));
    MessageRecorder messages;

    WeighingContext context = weighingContext(files);
    // Set before the window is built, because the window gets its settings through this context.
    context.company.einstellungen = settings;
    WeighingWindow window(context, files);
    window.setSaveWaitMs(0);
    window.resize(1200, 900);
    window.show();
    window.clearForm(true);

    // A saved weighing of customer 100005 with the plate typed in.
    QVERIFY(window.form().lookupCustomer(100005));
    // Changes a copy of the current record, so the customer fields filled by the lookup are kept
    // when only the plate is added.
    WeighingRecord r = window.form().record();
    r.plate = plate;
    window.form().setFieldValues(r);
    QVERIFY(window.form().takeHandEntry(0, "25000").ok());
    // The hand entry has saved the weighing, so the record is no longer new when it is printed.
    QVERIFY(!window.form().record().isNew());

    window.print(PrintCommand::PrintButton);
    QCOMPARE(window.findChild<QLineEdit*>("number")->text(), QString("Neu")); // cleared after printing
    // The form is already empty at this point, so what the panel saves below cannot be read from
    // the form any more.
    QFrame* panel = window.unknownVehiclePanel();
    QCOMPARE(panel->isVisible(), panelShown);
    if (!panelShown)
        return;
    QVERIFY(window.findChild<QRadioButton*>("unknownOption0")->isChecked()); // "nicht speichern" preselected

    // The option is set directly, but saving goes through a real click on the button.
    window.setUnknownVehicleOption(UnknownVehicleOwner(option));
    QTest::mouseClick(window.findChild<QPushButton*>("unknownSave"), Qt::LeftButton);
    QCOMPARE(panel->isVisible(), panelAfter);
    auto rs = master->openRecordset("select SRC_Nr, Name from FZG where Kennzeichen = ?", {plate},
                                    db::RecordsetType::Snapshot);
    QVERIFY(rs);
    // Nothing was stored and the panel is still open, so this branch also checks that cancelling
    // closes it.
    if (owner == 0) {
        QVERIFY(rs->eof());
        QTest::mouseClick(window.findChild<QPushButton*>("unknownCancel"), Qt::LeftButton);
        QVERIFY(!panel->isVisible());
    } else {
        QVERIFY(!rs->eof());
        QCOMPARE(rs->number("SRC_Nr"), owner);
        // The name was never typed on the panel; it is that of customer 100005 in KUN.
        QCOMPARE(rs->text("Name"), QString("Kies Müller"));
    }
}

QTEST_MAIN(TestUnknownVehicle)
#include "tst_unknownvehicle.moc"
