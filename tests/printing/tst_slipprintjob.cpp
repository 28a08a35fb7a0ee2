// A slip print job as the operator meets it: the modal progress window, the
// message of a failed print with printer and reason, the status-bar note of
// a PDF slip, and the weighing window that keeps its record unless the slip
// came out. The printers are real: CUPS pointed at a private socket with no
// scheduler behind it (so no printer is installed whatever the machine has),
// and PDF files in the installation's PDF folder.
#include "Database.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "Messages.h"
#include "PrintProgressDialog.h"
#include "PrinterDialog.h"
#include "Session.h"
#include "SlipPrintWindows.h"
#include "Texts.h"
#include "WeighingInstallation.h"
#include "WeighingPrint.h"
#include "WeighingWindow.h"

#include <QFrame>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace pondra;
using namespace pondra::test;

namespace {

const QString MissingPrinter = QStringLiteral("Waage_Laser_OG");
const QString Request = QStringLiteral("WS;8000001;1;0");

enum class Fault { None, PrinterNotInstalled, NoPrinterChosen, PdfFolderIsAFile, PdfFileIsAFolder };

QString failureText(const QString& printer, int reason)
{
    // Without a printer name the line says none is chosen and where to choose one.
    const QString printerLine =
        printer.isEmpty() ? tx(5751).arg(tx(1076), tx(4762)) : tx(5411) + " " + printer;
    return tx(5410) + "\n" + printerLine + "\n" + tx(5412) + " " + tx(reason);
}

// The progress window of the running job, as the event loop sees it.
struct ModalSeen
{
    bool seen = false;
    bool isProgressWindow = false;
    bool buttonClicked = false;
};

} // namespace

class TestSlipPrintJob : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void failedPrintNamesPrinterAndReason_data();
    void failedPrintNamesPrinterAndReason();
    void pdfSlipPathInStatusBar_data();
    void pdfSlipPathInStatusBar();
    void progressWindowBlocksTheProgram();
    void weighingStaysUnlessPrinted_data();
    void weighingStaysUnlessPrinted();

private:
    void setUpFault(Fault fault);
    void insertWeighing();

    QTemporaryDir m_cups;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSlipPrintJob::initTestCase()
{
    QVERIFY(m_cups.isValid());
    // Before the first printer look-up: libcups keeps the server it found first.
    qputenv("CUPS_SERVER", m_cups.filePath("cups.sock").toLocal8Bit());
    TextLookup::instance().setUp(1, 0);
}

void TestSlipPrintJob::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    DatabaseFiles& files = DatabaseFiles::instance();
    QString server;
    const QString failure = makeTestInstallation(files, m_dir->path(), &server);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    files.setPath(DbRole::PrintForms, server.isEmpty()
                                          ? QDir(m_dir->path()).filePath(dbFileName(DbRole::PrintForms))
                                          : db::serverLocation(server, dbFileName(DbRole::PrintForms)));
    WorkstationConfig& config = Session::instance().config;
    config.programFolder = m_dir->path();
    config.printerStandard = QStringLiteral("?");
    config.printerVordruck = PdfPrinterName;
    Session::instance().company = CompanySettings{};
}

void TestSlipPrintJob::cleanup()
{
    setPrintEngineHandler({});
    DatabaseFiles::instance().closeAll();
    m_dir.reset();
}

void TestSlipPrintJob::setUpFault(Fault fault)
{
    const QDir program(m_dir->path());
    switch (fault) {
    case Fault::None:
        break;
    case Fault::PrinterNotInstalled:
        Session::instance().config.printerVordruck = MissingPrinter;
        break;
    case Fault::NoPrinterChosen:
        Session::instance().config.printerVordruck = QStringLiteral("?");
        break;
    case Fault::PdfFolderIsAFile: {
        QFile occupied(program.filePath("PDF"));
        QVERIFY(occupied.open(QIODevice::WriteOnly));
        break;
    }
    case Fault::PdfFileIsAFolder:
        QVERIFY(program.mkpath(slipPdfFile(m_dir->path(), 8000001, 1)));
        break;
    }
}

void TestSlipPrintJob::insertWeighing()
{
    db::Database* docs = DatabaseFiles::instance().connection(DbRole::Documents);
    QVERIFY(docs);
    QVERIFY(docs->execute("insert into WIE (Nr, Name1, KENNZEICHEN, Gewicht, w1datum, w1zeit, w1wert, w2datum, "
                          "w2zeit, w2wert) values (8000001, 'Bau AG', 'HH-AB 123', 12340, '2024-03-05', "
                          "'10:15:30', 26340, '2024-03-05', '10:45:00', 14000)")
                .ok());
}

void TestSlipPrintJob::failedPrintNamesPrinterAndReason_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("printer");
    QTest::addColumn<int>("reason");
    QTest::newRow("form printer not installed") << Fault::PrinterNotInstalled << MissingPrinter << 5417;
    QTest::newRow("no printer chosen, none installed") << Fault::NoPrinterChosen << QString() << 5417;
    QTest::newRow("PDF folder taken by a file") << Fault::PdfFolderIsAFile << tx(4762) << 5415;
    QTest::newRow("PDF file taken by a folder") << Fault::PdfFileIsAFolder << tx(4762) << 5413;
}

void TestSlipPrintJob::failedPrintNamesPrinterAndReason()
{
    QFETCH(Fault, fault);
    QFETCH(QString, printer);
    QFETCH(int, reason);
    insertWeighing();
    setUpFault(fault);
    MessageRecorder messages;
    QMainWindow main;
    main.show();

    QVERIFY(!runSlipRequest(Request, false, &main));
    QCOMPARE(messages.messages().size(), 1);
    QCOMPARE(messages.messages().first().text, failureText(printer, reason));
    QCOMPARE(messages.messages().first().icon, MsgIcon::Warning);
    QVERIFY(main.statusBar()->currentMessage().isEmpty());
}

void TestSlipPrintJob::pdfSlipPathInStatusBar_data()
{
    QTest::addColumn<int>("copies"); // man.KopienLIE
    QTest::newRow("no copies") << 0;
    QTest::newRow("one copy, as installed") << 1;
    QTest::newRow("two copies") << 2;
}

// One slip is one PDF file, whatever number of paper copies the company
// prints, and the status bar names that file.
void TestSlipPrintJob::pdfSlipPathInStatusBar()
{
    QFETCH(int, copies);
    Session::instance().company.kopienLIE = qint16(copies);
    insertWeighing();
    MessageRecorder messages;
    QMainWindow main;
    main.show();

    QVERIFY(runSlipRequest(Request, false, &main));
    QVERIFY(messages.messages().isEmpty());
    const QString file = slipPdfFile(m_dir->path(), 8000001, 1);
    QFile pdf(file);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QCOMPARE(pdf.read(5), QByteArray("%PDF-"));
    QCOMPARE(main.statusBar()->currentMessage(), tx(5416) + " " + QDir::toNativeSeparators(file));
    const QStringList written = QDir(QFileInfo(file).path()).entryList(QDir::Files);
    QCOMPARE(written, QStringList{QFileInfo(file).fileName()});
}

// While the job runs it lets events through; the progress window must be the
// only window they can reach.
void TestSlipPrintJob::progressWindowBlocksTheProgram()
{
    insertWeighing();
    QMainWindow main;
    auto* button = new QPushButton(QStringLiteral("x"), &main);
    main.setCentralWidget(button);
    main.resize(600, 400);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    // Through the window system, where modality applies, as a user's click.
    const auto click = [&main, button] {
        QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {}, button->mapTo(&main, button->rect().center()));
    };
    ModalSeen during;
    connect(button, &QPushButton::clicked, this, [&during] { during.buttonClicked = true; });
    QTimer::singleShot(0, this, [&] {
        during.seen = true;
        during.isProgressWindow = qobject_cast<PrintProgressDialog*>(QApplication::activeModalWidget()) != nullptr;
        click();
    });
    QVERIFY(runSlipRequest(Request, false, &main));
    QVERIFY2(during.seen, "the job let no events through");
    QVERIFY(during.isProgressWindow);
    QVERIFY(!during.buttonClicked);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    click(); // the same click once the job is over
    QVERIFY(during.buttonClicked);
}

void TestSlipPrintJob::weighingStaysUnlessPrinted_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("printed as PDF") << Fault::None << false << true;
    QTest::newRow("printer not installed") << Fault::PrinterNotInstalled << false << false;
    QTest::newRow("PDF folder taken by a file") << Fault::PdfFolderIsAFile << false << false;
    QTest::newRow("cancelled by the operator") << Fault::None << true << false;
}

// The print button clears the form and offers to store the unknown vehicle
// only after a slip came out; otherwise the weighing stays to print again.
void TestSlipPrintJob::weighingStaysUnlessPrinted()
{
    QFETCH(Fault, fault);
    QFETCH(bool, cancel);
    QFETCH(bool, cleared);
    setUpFault(fault);
    MessageRecorder messages;

    DatabaseFiles& files = DatabaseFiles::instance();
    WeighingContext context = weighingContext(files);
    context.company.einstellungen = CompanyBit::OfferUnknownVehicle;
    QMainWindow main;
    auto* window = new WeighingWindow(context, files);
    main.setCentralWidget(window);
    main.resize(1200, 900);
    main.show();
    window->setSaveWaitMs(0);
    window->clearForm(true);
    setPrintEngineHandler([&main](const QString& request, bool preview) {
        return runSlipRequest(request, preview, &main);
    });

    insertWeighing(); // its plate is not in FZG
    QVERIFY(window->openWeighing(8000001));
    auto* number = window->findChild<QLineEdit*>("number");
    QCOMPARE(number->text(), QString("8000001"));

    if (cancel) {
        QTimer::singleShot(0, this, [] {
            if (auto* progress = qobject_cast<PrintProgressDialog*>(QApplication::activeModalWidget()))
                QTest::mouseClick(progress->cancelButton(), Qt::LeftButton);
        });
    }
    QAction* print = window->findChild<QAction*>("print");
    QVERIFY(print && print->isEnabled());
    print->trigger();

    QCOMPARE(number->text(), cleared ? QString("Neu") : QString("8000001"));
    QCOMPARE(window->unknownVehiclePanel()->isVisible(), cleared);
    if (cancel) {
        QCOMPARE(main.statusBar()->currentMessage(), tx(1478));
        QVERIFY(!QFile::exists(slipPdfFile(m_dir->path(), 8000001, 1))); // no half slip left behind
    }
    QCOMPARE(messages.messages().isEmpty(), fault == Fault::None);
}

QTEST_MAIN(TestSlipPrintJob)
#include "tst_slipprintjob.moc"
