// The shipped office program takes the camera pictures of a terminal
// weighing: the real pondra on a demo installation made by pondra-admin,
// configured only through its Pondra.ini, the scale terminal and three
// cameras as the simulators of tools/ (one answering, one broken, one too
// slow), driven by a script through its own windows. The pictures are in
// the documents database, on screen, in the camera log and on the slip
// that pondra-admin prints into a PDF.

#include "CameraSim.h"

#include "CameraCapture.h"
#include "Database.h"
#include "DatabaseFiles.h"
#include "IniFile.h"
#include "Recordset.h"
#include "ServerProcess.h"
#include "Texts.h"
#include "WeighingInstallation.h"
#include "WorkstationConfig.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace pondra;

namespace {

constexpr const char* Password = "W4age#Kamera";

QString program(const QString& name)
{
    return qEnvironmentVariable("PONDRA_BUILD_DIR") + QStringLiteral("/") + name;
}

bool waitForLine(QProcess& process, const QByteArray& mark, int timeoutMs, QByteArray* seen)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine();
            seen->append(line);
            if (line.contains(mark))
                return true;
        }
        if (process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(200);
    }
    return false;
}

qint64 number(db::Database& database, const QString& sql)
{
    auto rs = database.openRecordset(sql, db::RecordsetType::Snapshot);
    return rs && !rs->eof() ? rs->value(0).toLongLong() : -1;
}

// Where the screenshots of this run go (kept for the developer to look at).
QString shotFolder()
{
    const QString folder = qEnvironmentVariable("PONDRA_SHOT_DIR");
    return folder.isEmpty() ? QString() : QDir(folder).absolutePath();
}

} // namespace

class TestCameraE2e : public QObject
{
    Q_OBJECT

private slots:
    void picturesOfATerminalWeighing_data();
    void picturesOfATerminalWeighing();
};

void TestCameraE2e::picturesOfATerminalWeighing_data()
{
    QTest::addColumn<int>("language");
    QTest::newRow("German workstation") << 1;
    QTest::newRow("Dutch workstation") << 2;
}

void TestCameraE2e::picturesOfATerminalWeighing()
{
    QFETCH(int, language);
    TextLookup::instance().setUp(language, 0); // the texts the program shows, to compare with
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString home = dir.path();
    const QProcessEnvironment env = test::officeEnvironment(home);

    QProcess admin;
    admin.setProcessEnvironment(env);
    admin.setProcessChannelMode(QProcess::MergedChannels);
    admin.start(program("src/apps/pondra-admin"), {"init", home, "--workstation", "--home", home, "--demo"});
    QVERIFY(admin.waitForFinished(60000));
    QVERIFY2(admin.exitCode() == 0, admin.readAll().constData());

    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(program("tools/scale-sim/scale-sim"),
              {"--dialect", "1", "--weight", "30000", "--state", QDir(home).filePath("scale.state")});
    QVERIFY(sim.waitForStarted(5000));
    QVERIFY(sim.waitForReadyRead(5000));
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QVERIFY2(device.startsWith("/dev/"), qPrintable(device));
    auto stopSim = qScopeGuard([&sim] {
        sim.kill();
        sim.waitForFinished(3000);
    });

    CameraSim good, broken, slow;
    QVERIFY(good.start({"--auth", "digest"}, Password, home));
    QVERIFY(broken.start({"--fail", "500"}));
    QVERIFY(slow.start({"--delay", "5000"}));

    // Only the workstation file says where the scale and the cameras are.
    qputenv("PONDRA_HOME", home.toLocal8Bit());
    const WorkstationConfig where;
    QVERIFY(IniFile(where.filePath())
                .setValues({{"General", "WTerminal", "1"},
                            {"General", "COMPort", "1"},
                            {"General", "ComPortSetting", "1"},
                            {"General", "TerminalType", "1"},
                            {"General", "TIntervall", "2"},
                            {"General", "Language", QString::number(language)},
                            {"SerialPorts", "COM1", device},
                            {"Camera1", "Url", good.url},
                            {"Camera1", "User", "admin"},
                            {"Camera1", "Password", Password},
                            {"Camera2", "Url", broken.url},
                            {"Camera3", "Url", slow.url},
                            // Left out: the password does not belong into the address.
                            {"Camera4", "Url", "http://admin:Im-Klartext@127.0.0.1:9/snap.jpg"},
                            {"Cameras", "Timeout", "2"}}));

    DatabaseFiles& files = DatabaseFiles::instance();
    test::useInstallation(files, home);
    files.setPath(DbRole::PrintForms, QDir(home).filePath(dbFileName(DbRole::PrintForms)));
    db::Database* documents = files.connection(DbRole::Documents);
    db::Database* forms = files.connection(DbRole::PrintForms);
    QVERIFY(documents && forms);
    const qint64 open = number(*documents, "select count(*) from WIE where gewicht=0 and storniert=0");
    const qint64 expected = number(*documents, "select max(Nr) from WIE") + 1;
    QVERIFY(open > 0 && expected > 8000001);
    QCOMPARE(number(*documents, "select count(*) from KAMBILD"), 0);

    const QString shots = shotFolder();
    const QString tag = language == 1 ? QStringLiteral("de") : QStringLiteral("nl");
    const QString windowShot = QDir(shots.isEmpty() ? home : shots).filePath("weighing-pictures-" + tag + ".png");
    const QString viewShot = QDir(shots.isEmpty() ? home : shots).filePath("picture-enlarged-" + tag + ".png");
    // "Kamera 2: Fehler 500 der Kamera" on the status line, in either language.
    const QString statusPattern = language == 1 ? QStringLiteral(".*Kamera 2: Fehler 500 der Kamera.*")
                                                : QStringLiteral(".*Camera 2: fout 500 van de camera.*");
    QFile script(QDir(home).filePath("weigh.script"));
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Text));
    script.write(QStringLiteral("timeout 30000\n"
                                "click waage\n"
                                "text liveWeight 30000\n"
                                "enabled weigh\n"
                                "click weigh\n"
                                "rows yardList %1\n"
                                "echo first-weighing-saved\n"
                                "text status %5\n"
                                "echo status-names-camera\n"
                                "dclick yardList %2\n"
                                "text number %3\n"
                                "visible cameraThumb1\n"
                                "hidden cameraThumb2\n"
                                "echo thumbnail-shown\n"
                                "screenshot %4\n"
                                "click cameraThumb1\n"
                                "visible cameraPictureView\n"
                                "screenshot %6 cameraPictureView\n"
                                "quit\n")
                     .arg(open + 1)
                     .arg(open)
                     .arg(expected)
                     .arg(windowShot, statusPattern, viewShot)
                     .toUtf8());
    script.close();

    QProcess office;
    office.setProcessEnvironment(env);
    office.setProcessChannelMode(QProcess::SeparateChannels);
    office.start(program("src/apps/pondra"), {"--script", script.fileName()});
    QVERIFY(office.waitForStarted(5000));
    auto stopOffice = qScopeGuard([&office] {
        if (office.state() != QProcess::NotRunning) {
            office.kill();
            office.waitForFinished(3000);
        }
    });
    QByteArray out;
    QVERIFY2(waitForLine(office, "first-weighing-saved", 60000, &out), (out + office.readAllStandardError()).constData());
    QVERIFY2(waitForLine(office, "status-names-camera", 30000, &out), (out + office.readAllStandardError()).constData());
    QVERIFY2(waitForLine(office, "thumbnail-shown", 30000, &out), (out + office.readAllStandardError()).constData());
    QVERIFY(office.waitForFinished(60000));
    out += office.readAllStandardOutput();
    QVERIFY2(office.exitCode() == 0, (out + office.readAllStandardError()).constData());
    QVERIFY(QFile::exists(windowShot));
    QVERIFY(QFile::exists(viewShot));

    // The weighing is booked whatever the cameras did, with one picture: that
    // of camera 1, for the first weighing, whole and with its hash.
    QCOMPARE(number(*documents, QStringLiteral("select count(*) from WIE where Nr = %1 and w1wert = 30000").arg(expected)),
             1);
    auto rs = documents->openRecordset(QStringLiteral("select * from KAMBILD where WieNr = %1").arg(expected),
                                       db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->value("Kamera").toInt(), 1);
    QCOMPARE(rs->value("Wiegung").toInt(), 1);
    QVERIFY(rs->value("Alibi").toInt() > 0);
    const QByteArray jpeg = rs->value("Bild").toByteArray();
    QVERIFY(CameraCapture::isJpeg(jpeg));
    QCOMPARE(rs->value("Sha256").toString().toLatin1(), QCryptographicHash::hash(jpeg, QCryptographicHash::Sha256).toHex());
    rs->moveNext();
    QVERIFY(rs->eof());
    rs.reset();
    QCOMPARE(number(*documents, "select count(*) from KAMBILD"), 1);

    // The camera log names each camera that failed and why, never the password.
    QFile log(QDir(where.workstationFolder())
                  .filePath(QStringLiteral("Kamera-%1.log").arg(QDate::currentDate().toString("yyyyMMdd"))));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    QVERIFY2(logged.contains(QStringLiteral("camera 1: ")), qPrintable(logged));
    QVERIFY2(logged.contains(statusPattern.mid(2, statusPattern.size() - 4)), qPrintable(logged));
    QVERIFY2(logged.contains(language == 1 ? "Kamera 3: keine Antwort innerhalb von 2 s"
                                           : "Camera 3: geen antwoord binnen 2 s"),
             qPrintable(logged));
    QVERIFY(!logged.contains(Password));
    QVERIFY2(logged.contains(tx(5936).arg("http://admin@127.0.0.1:9/snap.jpg").arg(4)), qPrintable(logged));
    QVERIFY(!logged.contains("Im-Klartext"));

    // A slip form with the picture of camera 1: pondra-admin prints it into a
    // PDF that holds the 640 x 480 picture.
    QVERIFY(forms->execute("insert into formularfelder (type, nr, sektion, Sort, noprint, X, Y, FontName, FontSize, "
                           "FName, fx, BukFlag, ftyp, Fy, abdruck) select Typ, Nr, 1, 99, 0, 600, 600, 'Arial', 0, "
                           "'KAMERA;1', 3600, 0, 0, 2700, 0 from formulare where Typ = 'WS'")
                .ok());
    QVERIFY(forms->rowsAffected() > 0);
    const QString pdf = QDir(home).filePath("slip.pdf");
    QProcess slip;
    slip.setProcessEnvironment(env);
    slip.setProcessChannelMode(QProcess::MergedChannels);
    slip.start(program("src/apps/pondra-admin"), {"slip", QString::number(expected), "--pdf", pdf, "--home", home});
    QVERIFY(slip.waitForFinished(60000));
    QVERIFY2(slip.exitCode() == 0, slip.readAll().constData());
    QProcess images;
    images.start("pdfimages", {"-list", pdf});
    QVERIFY(images.waitForFinished(30000));
    const QString listed = QString::fromUtf8(images.readAllStandardOutput());
    // page num type width height ...: one image of the camera's size.
    const QRegularExpression picture(QStringLiteral("^\\s*1\\s+\\d+\\s+image\\s+640\\s+480\\s"),
                                     QRegularExpression::MultilineOption);
    QVERIFY2(picture.match(listed).hasMatch(), qPrintable(listed));
    if (!shots.isEmpty())
        QFile::copy(pdf, QDir(shots).filePath("slip-" + tag + ".pdf"));
    files.closeAll();
}

QTEST_GUILESS_MAIN(TestCameraE2e)
#include "tst_camera_e2e.moc"
