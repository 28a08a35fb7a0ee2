// Pictures of an unattended weighing: the real pondra-server --headless
// with scale-sim and reader-sim, and two cameras as camera-sim (one
// answering, one sending garbage). A card books a TRANS row; its picture is
// stored for that row without holding up the booking and the broken camera
// is named in the server's messages; when the office takes the row over,
// the picture becomes the weighing's and shows in the weighing window.

#include "CameraSim.h"

#include "CameraCapture.h"
#include "Database.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "ListModel.h"
#include "Messages.h"
#include "Recordset.h"
#include "ServerProcess.h"
#include "Texts.h"
#include "WeighingInstallation.h"
#include "WeighingWindow.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace pondra;
using namespace pondra::test;

namespace {

constexpr const char* Password = "Br4ucke+Tor";

int count(db::Database& database, const QString& sql)
{
    auto rs = database.openRecordset(sql, db::RecordsetType::Snapshot);
    return rs && !rs->eof() ? rs->value(0).toInt() : -1;
}

} // namespace

class TestCameraSelfWeighing : public QObject
{
    Q_OBJECT

private slots:
    void picturesFollowTheSelfWeighing();
};

void TestCameraSelfWeighing::picturesFollowTheSelfWeighing()
{
    TextLookup::instance().setUp(1, 0);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Installation::Result result;
    QVERIFY(Installation::createDatabases(dir.path(), &result).ok());
    qputenv("PONDRA_HOME", dir.path().toLocal8Bit());
    qputenv("TMPDIR", dir.path().toLocal8Bit());
    db::Error e;
    {
        auto master = db::Database::open(dir.filePath(dbFileName(DbRole::MasterData)), QString(), &e);
        QVERIFY2(master, qPrintable(e.description));
        QVERIFY(!master->execute("insert into KUN (Nr, Name1, Name2, str, Plz, Ort, Land, vart, gesperrt, Status, "
                                 "Version) values (100005, 'Kies Mueller', '', '', '', '', 'D', 1, 0, 0, 1)"));
        QVERIFY(!master->execute("insert into WKA (Nr, AdrNr, Name, Kennzeichen, Leergewicht, SortenNr, Sorte, "
                                 "CardID, Inaktiv, Version) values (1, 100005, 'Kies Mueller', 'XY-Z 9', 0, 3, "
                                 "'Sand', '7;77', 0, 1)"));
    }
    auto documents = db::Database::open(dir.filePath(dbFileName(DbRole::Documents)), QString(), &e);
    QVERIFY(documents);

    Simulator scale;
    QVERIFY(scale.startScale(dir.path(), 32000));
    Simulator reader;
    QVERIFY(reader.start("tools/reader-sim/reader-sim", {"--tcp", "0"}));
    CameraSim good, broken;
    QVERIFY(good.start({"--auth", "basic", "--delay", "300"}, Password, dir.path()));
    QVERIFY(broken.start({"--fail", "garbage"}));
    QVERIFY(writeScaleWorkstation(dir.path(), {{"Server", "IP", "127.0.0.1"},
                                               {"Server", "Port", reader.firstLine},
                                               {"Camera1", "Url", good.url},
                                               {"Camera1", "User", "admin"},
                                               {"Camera1", "Password", Password},
                                               {"Camera2", "Url", broken.url},
                                               {"Cameras", "Timeout", "2"}}));
    QProcess server;
    QByteArray output;
    connect(&server, &QProcess::readyRead, this, [&] { output += server.readAll(); });
    QVERIFY(startServer(server, dir.path()));
    auto stopServer = qScopeGuard([&server] {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(3000);
        }
    });
    QVERIFY2(waitForReader(reader, 1), "the server did not connect to the reader");

    // The card books the row and is confirmed; the picture comes after.
    QCOMPARE(reader.command("card 7 77"), QByteArray("ok card 7 77"));
    QVERIFY2(QTest::qWaitFor([&] { return count(*documents, "select count(*) from TRANS") == 1; }, 15000),
             output.constData());
    QVERIFY(QTest::qWaitFor([&] { return reader.command("status").contains(" sd 1 "); }, 5000));
    const int transfer = count(*documents, "select max(Nr) from TRANS");
    QVERIFY2(QTest::qWaitFor([&] { return count(*documents, "select count(*) from KAMBILD") == 1; }, 10000),
             output.constData());
    QCOMPARE(count(*documents, QStringLiteral("select count(*) from KAMBILD where TransNr = %1 and WieNr = 0 "
                                              "and Kamera = 1 and Alibi = (select Alibi from TRANS where Nr = %1)")
                                   .arg(transfer)),
             1);
    const QByteArray named = CameraCapture::describe({2, tx(5924)}).toUtf8();
    QVERIFY2(QTest::qWaitFor([&] { return output.contains(named); }, 5000), output.constData());
    QVERIFY(!output.contains(Password));

    // The office takes the row over: the picture is now the weighing's.
    DatabaseFiles& files = DatabaseFiles::instance();
    useInstallation(files, dir.path());
    MessageRecorder messages;
    WeighingContext context = weighingContext(files);
    context.wTerminal = 1;
    WeighingWindow window(context, files);
    window.setSaveWaitMs(0);
    window.resize(1200, 900);
    window.show();
    window.clearForm(true);
    window.showSelfWeighings(true);
    QCOMPARE(window.listModel()->rowCount(), 1);
    QCOMPARE(window.listNumber(0), transfer);
    window.selfWeighingCommand(transfer, WeighingWindow::SelfWeighingCommand::TakeFirst);
    QVERIFY2(messages.messages().isEmpty(),
             messages.messages().isEmpty() ? "" : qPrintable(messages.messages().first().text));
    const int weighing = count(*documents, "select max(Nr) from WIE");
    QVERIFY(weighing >= 8000001);
    QCOMPARE(count(*documents, QStringLiteral("select count(*) from KAMBILD where WieNr = %1 and Wiegung = 1 "
                                              "and TransNr = %2")
                                   .arg(weighing)
                                   .arg(transfer)),
             1);
    // The window shows the record it took the row into, with its picture.
    auto* thumb = window.findChild<QToolButton*>("cameraThumb1");
    QVERIFY(thumb && thumb->isVisible());
    QVERIFY(!window.findChild<QToolButton*>("cameraThumb2"));
    files.closeAll();
}

QTEST_MAIN(TestCameraSelfWeighing)
#include "tst_camera_selfweighing.moc"
