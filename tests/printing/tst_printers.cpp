// The printer dialog: the two printer roles and their workstation keys.
#include "MainWindow.h"
#include "PrinterDialog.h"
#include "Session.h"
#include "SlipPrintWindows.h"
#include "Texts.h"
#include "WorkstationConfig.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace pondra;

// Checks that the printer dialog shows the stored standard and form printers, changes the
// workstation settings on save and leaves them alone on close. Each test row gets its own folder
// from init, and freshConfig reads the settings of that folder into a new object, so calling it
// again after the dialog shows what reached the disk. The last test goes the same way from the
// main menu, with the settings held by the session.
class TestPrinters : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void fieldTexts_data();
    void fieldTexts();
    void saveWritesBothKeys_data();
    void saveWritesBothKeys();
    void closeWritesNothing();
    void menuEntryOpensTheDialog();

private:
    WorkstationConfig freshConfig() const;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPrinters::init()
{
    // Replacing the pointer destroys the folder of the row before, so no printer choice is carried
    // over.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

WorkstationConfig TestPrinters::freshConfig() const
{
    WorkstationConfig config(QStringLiteral("Pondra"), QStringLiteral("TESTPC"));
    // The program folder decides where the settings are, so it is set before read; the workstation
    // folder is created so that writePrinters has a place to write.
    config.programFolder = m_dir->path();
    config.read();
    QDir().mkpath(config.workstationFolder());
    return config;
}

void TestPrinters::fieldTexts_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("field");
    QTest::newRow("not set") << "?" << "";
    QTest::newRow("empty key") << "" << "";
    QTest::newRow("installed printer") << "Kyocera_FS-1020" << "Kyocera_FS-1020";
    // The field shows a display text while the key holds a fixed name, so the two have to be
    // translated into each other.
    QTest::newRow("pdf files") << PdfPrinterName << tx(4762);
}

// "?" shows as an empty field and an empty field is stored as "?"; the PDF
// choice travels through its text both ways.
void TestPrinters::fieldTexts()
{
    QFETCH(QString, stored);
    QFETCH(QString, field);
    QCOMPARE(printerFieldText(stored), field);
    QCOMPARE(printerStoredName(field), stored.isEmpty() ? QStringLiteral("?") : stored);
}

void TestPrinters::saveWritesBothKeys_data()
{
    QTest::addColumn<QString>("standardBefore");
    QTest::addColumn<QString>("formBefore");
    QTest::addColumn<bool>("pdfAsForm");
    QTest::addColumn<bool>("clearStandard");
    QTest::addColumn<QString>("standardAfter");
    QTest::addColumn<QString>("formAfter");
    // Each row changes one role and expects the other to keep its printer.
    QTest::newRow("pdf chosen for slips") << "Laser_Buero" << "?" << true << false << "Laser_Buero" << PdfPrinterName;
    QTest::newRow("emptied field") << "Laser_Buero" << "Nadeldrucker" << false << true << "?" << "Nadeldrucker";
}

void TestPrinters::saveWritesBothKeys()
{
    QFETCH(QString, standardBefore);
    QFETCH(QString, formBefore);
    QFETCH(bool, pdfAsForm);
    QFETCH(bool, clearStandard);
    QFETCH(QString, standardAfter);
    QFETCH(QString, formAfter);

    WorkstationConfig config = freshConfig();
    config.printerStandard = standardBefore;
    config.printerVordruck = formBefore;
    QVERIFY(config.writePrinters());

    // The dialog works on this object through the pointer and save changes it, so it must outlive
    // the dialog.
    PrinterDialog dialog(&config);
    QCOMPARE(dialog.windowTitle(), tx(1076));
    QCOMPARE(dialog.standardField()->text(), printerFieldText(standardBefore));
    QCOMPARE(dialog.formField()->text(), printerFieldText(formBefore));
    // The PDF choice is always offered, with or without installed printers.
    const QList<QListWidgetItem*> pdf = dialog.printerList()->findItems(tx(4762), Qt::MatchExactly);
    QCOMPARE(pdf.size(), 1);
    if (pdfAsForm) {
        dialog.printerList()->setCurrentItem(pdf.first());
        // Buttons are found by object name, so those names have to match the ones set in the
        // dialog.
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("takeForm")), Qt::LeftButton);
        QCOMPARE(dialog.formField()->text(), tx(4762));
    }
    if (clearStandard)
        dialog.standardField()->clear();
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    QCOMPARE(config.printerStandard, standardAfter);
    QCOMPARE(config.printerVordruck, formAfter);
    // The object in memory and the stored settings are checked separately, as save has to update
    // both.
    const WorkstationConfig reread = freshConfig();
    QCOMPARE(reread.printerStandard, standardAfter);
    QCOMPARE(reread.printerVordruck, formAfter);
}

void TestPrinters::closeWritesNothing()
{
    WorkstationConfig config = freshConfig();
    config.printerStandard = QStringLiteral("Laser_Buero");
    config.printerVordruck = QStringLiteral("?");
    QVERIFY(config.writePrinters());
    PrinterDialog dialog(&config);
    // The last row exists even without installed printers, since the PDF choice is in the list.
    dialog.printerList()->setCurrentRow(dialog.printerList()->count() - 1);
    // This changes the dialog's choice only; closing must leave both the settings object and the
    // stored keys as they were.
    dialog.takeStandard();
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("close")), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(freshConfig().printerStandard, QStringLiteral("Laser_Buero"));
    QCOMPARE(config.printerStandard, QStringLiteral("Laser_Buero"));
}

// "Standarddrucker festlegen" in the main menu opens the dialog on the
// session's settings; a choice saved there is what the program prints with.
void TestPrinters::menuEntryOpensTheDialog()
{
    Session::instance().config = freshConfig();
    MainWindow main;
    connectPrinterChoice(main);
    QAction* entry = main.menuEntry(1076);
    QVERIFY(entry);
    bool shown = false;
    // Set before the trigger, because the modal dialog blocks there until it closes. The timer
    // fires inside the dialog's own event loop and operates it from there.
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<PrinterDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        // Stays false when no dialog came up, and the check after the trigger then fails.
        shown = true;
        const QList<QListWidgetItem*> pdf = dialog->printerList()->findItems(tx(4762), Qt::MatchExactly);
        QCOMPARE(pdf.size(), 1);
        dialog->printerList()->setCurrentItem(pdf.first());
        dialog->takeForm();
        dialog->save();
    });
    entry->trigger();
    QVERIFY(shown);
    QCOMPARE(Session::instance().config.printerVordruck, PdfPrinterName);
    QCOMPARE(freshConfig().printerVordruck, PdfPrinterName);
}

QTEST_MAIN(TestPrinters)
#include "tst_printers.moc"
