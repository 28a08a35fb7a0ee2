// Snapshots from the real camera simulator over loopback HTTP and HTTPS:
// authentication, a camera that is slow, broken, gone or lying, and two
// captures at the same moment.

#include "CameraSim.h"

#include "CameraCapture.h"
#include "CameraSettings.h"
#include "IniFile.h"
#include "Texts.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace pondra;

namespace {

constexpr const char* Password = "Kl4ppe!zu";

CameraSettings camera(int index, const QString& url, const QString& user = QString(),
                      const QString& password = QString())
{
    CameraSettings c;
    c.index = index;
    c.url = url;
    c.user = user;
    c.password = password;
    return c;
}

CameraSetup setupOf(const QList<CameraSettings>& cameras, int timeoutMs = 2000)
{
    CameraSetup s;
    s.cameras = cameras;
    s.timeoutMs = timeoutMs;
    return s;
}

// Runs one capture to its end; nullopt when it never ended.
std::optional<CaptureResult> captureOnce(CameraCapture& capture, int waitMs = 10000)
{
    std::optional<CaptureResult> result;
    capture.capture([&](const CaptureResult& r) { result = r; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, waitMs))
        return std::nullopt;
    return result;
}

} // namespace

class TestCameraCapture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void authentication_data();
    void authentication();
    void brokenCamera_data();
    void brokenCamera();
    void slowCameraEndsAtTheLimit();
    void captureReturnsAtOnce();
    void cameraVanishesAndComesBack();
    void oneFailingCameraLeavesTheOthers();
    void twoStationsAtTheSameMoment();
    void https_data();
    void https();
    void settingsFromTheWorkstationFile_data();
    void settingsFromTheWorkstationFile();

private:
    QTemporaryDir m_dir;
};

void TestCameraCapture::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestCameraCapture::authentication_data()
{
    QTest::addColumn<QString>("auth");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("picture");
    QTest::newRow("no authentication") << "none" << "" << "" << true;
    QTest::newRow("basic") << "basic" << "admin" << Password << true;
    QTest::newRow("digest") << "digest" << "admin" << Password << true;
    QTest::newRow("basic, wrong password") << "basic" << "admin" << "Xq9-nicht-es" << false;
    QTest::newRow("digest, wrong password") << "digest" << "admin" << "Xq9-nicht-es" << false;
    QTest::newRow("digest, wrong user") << "digest" << "root" << Password << false;
    QTest::newRow("digest, no user set up") << "digest" << "" << "" << false;
}

void TestCameraCapture::authentication()
{
    QFETCH(QString, auth);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, picture);
    CameraSim sim;
    QVERIFY(sim.start({"--auth", auth}, Password, m_dir.path()));
    CameraCapture capture(setupOf({camera(2, sim.url, user, password)}));
    const auto result = captureOnce(capture);
    QVERIFY(result);
    if (picture) {
        QCOMPARE(result->failures.size(), 0);
        QCOMPARE(result->pictures.size(), 1);
        const CameraPicture& p = result->pictures.first();
        QCOMPARE(p.camera, 2);
        QVERIFY(CameraCapture::isJpeg(p.jpeg));
        QImage image;
        QVERIFY(image.loadFromData(p.jpeg, "JPEG"));
        QCOMPARE(image.size(), QSize(640, 480));
        QCOMPARE(p.sha256, QCryptographicHash::hash(p.jpeg, QCryptographicHash::Sha256).toHex());
        QVERIFY(p.takenAt.isValid());
    } else {
        QCOMPARE(result->pictures.size(), 0);
        QCOMPARE(result->failures.size(), 1);
        QCOMPARE(result->failures.first().camera, 2);
        QCOMPARE(result->failures.first().reason, tx(5922));
        // The text names the camera and never the password.
        const QString shown = CameraCapture::describe(result->failures.first());
        QVERIFY(shown.contains(tx(5920).arg(2).arg(QString())));
        QVERIFY(!shown.contains(Password));
        QVERIFY(password.isEmpty() || !shown.contains(password));
    }
}

void TestCameraCapture::brokenCamera_data()
{
    QTest::addColumn<QString>("fail");
    QTest::addColumn<QString>("reason");
    QTest::newRow("server error") << "500" << tx(5923).arg(500);
    QTest::newRow("refuses every login") << "auth" << tx(5922);
    QTest::newRow("garbage instead of a JPEG") << "garbage" << tx(5924);
    QTest::newRow("closes in the middle of the picture") << "close" << tx(5925);
    QTest::newRow("never answers") << "silent" << tx(5921).arg(1);
}

void TestCameraCapture::brokenCamera()
{
    QFETCH(QString, fail);
    QFETCH(QString, reason);
    CameraSim sim;
    QVERIFY(sim.start({"--auth", "digest", "--fail", fail}, Password, m_dir.path()));
    CameraCapture capture(setupOf({camera(1, sim.url, "admin", Password)}, 1000));
    const auto result = captureOnce(capture);
    QVERIFY(result);
    QCOMPARE(result->pictures.size(), 0);
    QCOMPARE(result->failures.size(), 1);
    QCOMPARE(result->failures.first().reason, reason);
    QCOMPARE(capture.running(), 0);
}

void TestCameraCapture::slowCameraEndsAtTheLimit()
{
    // The camera answers after 4 s; the limit is 1 s: the capture gives up
    // then, long before the picture would have come.
    CameraSim sim;
    QVERIFY(sim.start({"--delay", "4000"}));
    CameraCapture capture(setupOf({camera(3, sim.url)}, 1000));
    QElapsedTimer clock;
    clock.start();
    const auto result = captureOnce(capture);
    QVERIFY(result);
    QVERIFY2(clock.elapsed() < 3500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(result->pictures.size(), 0);
    QCOMPARE(result->failures.size(), 1);
    QCOMPARE(result->failures.first().reason, tx(5921).arg(1));
    // Within the limit a slow camera still delivers.
    QCOMPARE(sim.command("delay 300"), QStringLiteral("ok delay 300"));
    const auto second = captureOnce(capture);
    QVERIFY(second);
    QCOMPARE(second->pictures.size(), 1);
}

void TestCameraCapture::captureReturnsAtOnce()
{
    // capture() only starts the requests: nothing is delivered before the
    // event loop runs, and the caller goes on.
    CameraSim sim;
    QVERIFY(sim.start({"--delay", "500"}));
    CameraCapture capture(setupOf({camera(1, sim.url), camera(2, sim.url)}));
    int calls = 0;
    CaptureResult got;
    capture.capture([&](const CaptureResult& r) {
        ++calls;
        got = r;
    });
    QCOMPARE(calls, 0);
    QCOMPARE(capture.running(), 1);
    QVERIFY(QTest::qWaitFor([&] { return calls > 0; }, 8000));
    QTest::qWait(100);
    QCOMPARE(calls, 1);
    QCOMPARE(got.pictures.size(), 2);
    QCOMPARE(got.pictures.at(0).camera, 1);
    QCOMPARE(got.pictures.at(1).camera, 2);
}

void TestCameraCapture::cameraVanishesAndComesBack()
{
    CameraSim sim;
    QVERIFY(sim.start());
    CameraCapture capture(setupOf({camera(1, sim.url)}, 1500));
    QCOMPARE(captureOnce(capture)->pictures.size(), 1);
    QCOMPARE(sim.command("down"), QStringLiteral("ok down"));
    const auto gone = captureOnce(capture);
    QVERIFY(gone);
    QCOMPARE(gone->pictures.size(), 0);
    QCOMPARE(gone->failures.size(), 1);
    QVERIFY2(gone->failures.first().reason.startsWith(tx(5926).arg(QString())),
             qPrintable(gone->failures.first().reason));
    QCOMPARE(sim.command("up"), QStringLiteral("ok up"));
    const auto back = captureOnce(capture);
    QVERIFY(back);
    QCOMPARE(back->pictures.size(), 1);
}

void TestCameraCapture::oneFailingCameraLeavesTheOthers()
{
    CameraSim good, broken;
    QVERIFY(good.start({"--auth", "basic"}, Password, m_dir.path()));
    QVERIFY(broken.start({"--fail", "500"}));
    CameraCapture capture(setupOf({camera(1, good.url, "admin", Password), camera(2, broken.url),
                                   camera(4, good.url, "admin", Password)}));
    const auto result = captureOnce(capture);
    QVERIFY(result);
    QCOMPARE(result->pictures.size(), 2);
    QCOMPARE(result->pictures.at(0).camera, 1);
    QCOMPARE(result->pictures.at(1).camera, 4);
    // Two requests, two different pictures (the simulator counts them).
    QVERIFY(result->pictures.at(0).sha256 != result->pictures.at(1).sha256);
    QCOMPARE(result->failures.size(), 1);
    QCOMPARE(result->failures.first().camera, 2);
    QCOMPARE(CameraCapture::describe(result->failures.first()), tx(5920).arg(2).arg(tx(5923).arg(500)));
}

void TestCameraCapture::twoStationsAtTheSameMoment()
{
    // Two stations ask the same camera at once (each its own connection):
    // both get a picture of their own.
    CameraSim sim;
    QVERIFY(sim.start({"--auth", "digest", "--delay", "200"}, Password, m_dir.path()));
    CameraCapture office(setupOf({camera(1, sim.url, "admin", Password)}));
    CameraCapture server(setupOf({camera(1, sim.url, "admin", Password)}));
    std::optional<CaptureResult> a, b;
    office.capture([&](const CaptureResult& r) { a = r; });
    server.capture([&](const CaptureResult& r) { b = r; });
    QVERIFY(QTest::qWaitFor([&] { return a && b; }, 10000));
    QCOMPARE(a->pictures.size(), 1);
    QCOMPARE(b->pictures.size(), 1);
    QVERIFY(a->pictures.first().sha256 != b->pictures.first().sha256);
    QVERIFY(sim.command("status").contains(QStringLiteral("pictures 2")));
}

void TestCameraCapture::https_data()
{
    QTest::addColumn<bool>("trustFile");
    QTest::addColumn<bool>("verify");
    QTest::addColumn<bool>("picture");
    QTest::newRow("self-signed, not trusted") << false << true << false;
    QTest::newRow("self-signed, its certificate trusted") << true << true << true;
    QTest::newRow("check switched off by the operator") << false << false << true;
}

void TestCameraCapture::https()
{
    QFETCH(bool, trustFile);
    QFETCH(bool, verify);
    QFETCH(bool, picture);
    const QString cert = m_dir.filePath("camera.pem");
    const QString key = m_dir.filePath("camera.key");
    if (!QFile::exists(cert)) {
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                  "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key,
                                  "-out", cert});
        QVERIFY(openssl.waitForFinished(30000));
        QVERIFY2(openssl.exitCode() == 0, openssl.readAll().constData());
    }
    CameraSim sim;
    QVERIFY(sim.start({"--tls-cert", cert, "--tls-key", key, "--auth", "digest"}, Password, m_dir.path()));
    QVERIFY(sim.url.startsWith("https://127.0.0.1:"));
    CameraSettings c = camera(1, sim.url, "admin", Password);
    if (trustFile)
        c.caFile = cert;
    c.verifyPeer = verify;
    CameraCapture capture(setupOf({c}));
    const auto result = captureOnce(capture);
    QVERIFY(result);
    QCOMPARE(result->pictures.size(), picture ? 1 : 0);
    if (picture) {
        QVERIFY(CameraCapture::isJpeg(result->pictures.first().jpeg));
    } else {
        QCOMPARE(result->failures.size(), 1);
        QVERIFY2(result->failures.first().reason.startsWith(tx(5927).arg(QString())),
                 qPrintable(result->failures.first().reason));
    }
}

void TestCameraCapture::settingsFromTheWorkstationFile_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QString>("password");
    QTest::newRow("password from the file") << "http://127.0.0.1:1/a.jpg" << "" << true << "ausDatei";
    QTest::newRow("the environment wins") << "http://127.0.0.1:1/a.jpg" << "ausUmgebung" << true << "ausUmgebung";
    QTest::newRow("password in the address") << "http://admin:geheim@127.0.0.1:1/a.jpg" << "" << false << "ausDatei";
    QTest::newRow("password parameter") << "http://127.0.0.1:1/a.jpg?password=geheim" << "" << false << "ausDatei";
    QTest::newRow("no address") << "" << "" << false << "ausDatei";
}

void TestCameraCapture::settingsFromTheWorkstationFile()
{
    QFETCH(QString, url);
    QFETCH(QString, environment);
    QFETCH(bool, usable);
    QFETCH(QString, password);
    const QString path = m_dir.filePath(QStringLiteral("Pondra-%1.ini").arg(QTest::currentDataTag()));
    IniFile ini(path);
    QVERIFY(ini.setValues({{"Camera3", "Url", url}, {"Camera3", "User", "admin"}, {"Camera3", "Password", "ausDatei"},
                           {"Cameras", "Timeout", "5"}}));
    if (environment.isEmpty())
        qunsetenv("PONDRA_CAMERA3_PASSWORD");
    else
        qputenv("PONDRA_CAMERA3_PASSWORD", environment.toUtf8());
    QStringList refusals;
    const CameraSetup setup = readCameraSetup(path, &refusals);
    const QList<CameraSettings> all = readAllCameras(IniFile(path));
    qunsetenv("PONDRA_CAMERA3_PASSWORD");
    QCOMPARE(setup.timeoutMs, 5000);
    QCOMPARE(setup.cameras.size(), usable ? 1 : 0);
    QCOMPARE(all.size(), 4);
    QCOMPARE(all.at(2).password, password);
    // A refused address is named without its password.
    QCOMPARE(refusals.size(), (!usable && !url.isEmpty()) ? 1 : 0);
    for (const QString& line : refusals)
        QVERIFY2(!line.contains("geheim"), qPrintable(line));
    QVERIFY(!all.at(2).url.contains("geheim"));
    if (usable)
        QCOMPARE(setup.cameras.first().index, 3);
}

QTEST_GUILESS_MAIN(TestCameraCapture)
#include "tst_camera_capture.moc"
