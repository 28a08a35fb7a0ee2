// What the cameras cost a weighing: the office's booking of a terminal
// weighing (WeighingForm::takeStorageAnswer, the save included) followed by
// what the weighing window does for the cameras (CameraRecorder::record),
// timed per weighing, first with no camera, then with four cameras on
// tools/camera-sim answering after 5 s, then with none again, in one run on
// one demo installation. While the slow answers are outstanding a 10 ms
// timer measures how late the event loop gets to it. At the end the
// pictures that came are counted. Arguments: weighings per round (default
// 20). Prints figures; never passes or fails.
#include "CameraRecorder.h"
#include "Database.h"
#include "DatabaseFiles.h"
#include "Recordset.h"
#include "WeighingForm.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <numeric>

using namespace pondra;

namespace {

struct Round
{
    QList<double> ms;
    double mean() const { return ms.isEmpty() ? 0 : std::accumulate(ms.begin(), ms.end(), 0.0) / ms.size(); }
    double max() const { return ms.isEmpty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

void runEvents(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
    QTemporaryDir home;
    QProcess init;
    init.setProcessChannelMode(QProcess::MergedChannels);
    init.start(QStringLiteral(PONDRA_BUILD_DIR "/src/apps/pondra-admin"),
               {"init", home.path(), "--demo", "--workstation", "--home", home.path(), "--computer", "BENCH"});
    if (!init.waitForFinished(120000) || init.exitCode() != 0) {
        std::fprintf(stderr, "init failed: %s\n", init.readAll().constData());
        return 1;
    }
    QProcess camera;
    camera.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    camera.start(QStringLiteral(PONDRA_BUILD_DIR "/tools/camera-sim/camera-sim"), {"--delay", "5000"});
    if (!camera.waitForStarted(5000) || !camera.waitForReadyRead(5000)) {
        std::fprintf(stderr, "camera-sim did not start\n");
        return 1;
    }
    const QString url = QString::fromLocal8Bit(camera.readLine()).trimmed();

    DatabaseFiles& files = DatabaseFiles::instance();
    for (DbRole role : {DbRole::MasterData, DbRole::System, DbRole::Documents})
        files.setPath(role, QDir(home.path()).filePath(dbFileName(role)));
    WeighingContext context;
    context.documents = files.connection(DbRole::Documents);
    context.masterData = files.connection(DbRole::MasterData);
    context.dateFormat = QStringLiteral("dd.MM.yyyy");
    if (!context.documents || !context.masterData) {
        std::fprintf(stderr, "the demo databases do not open\n");
        return 1;
    }
    WeighingForm form(context);

    CameraSetup none;
    CameraSetup four;
    four.timeoutMs = 8000; // long enough for the 5 s answers to be stored
    for (int i = 1; i <= CameraSetup::MaxCameras; ++i) {
        CameraSettings c;
        c.index = i;
        c.url = url;
        four.cameras << c;
    }
    auto documents = [&] { return context.documents; };
    CameraRecorder without(none, documents, {});
    CameraRecorder with(four, documents, {});

    qint32 alibi = 1000;
    auto weighings = [&](CameraRecorder& recorder, Round* round) {
        const QString date = QDate::currentDate().toString(context.dateFormat);
        for (int i = 0; i < count; ++i) {
            form.clear();
            QElapsedTimer t;
            t.start();
            SaveOutcome out;
            ++alibi;
            form.takeStorageAnswer(30000 + i, alibi, date, QTime::currentTime().toString("HH:mm:ss"), &out);
            PictureOwner owner;
            owner.weighingNumber = out.number;
            owner.pass = 1;
            owner.alibi = alibi;
            recorder.record(owner);
            round->ms << t.nsecsElapsed() / 1e6;
            if (!out.ok()) {
                std::fprintf(stderr, "weighing not saved: %s\n", qPrintable(out.error.description));
                return false;
            }
            runEvents(20); // the operator's pause: the event loop runs between weighings
        }
        return true;
    };

    // A round first that is not counted: the first saves open the tables.
    Round warm, before, cameras, after;
    if (!weighings(without, &warm))
        return 1;
    if (!weighings(without, &before))
        return 1;
    // How late a 10 ms timer fires while the slow answers are outstanding.
    double lateMax = 0;
    QElapsedTimer tick;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        lateMax = std::max(lateMax, tick.nsecsElapsed() / 1e6 - 10.0);
        tick.restart();
    });
    tick.start();
    timer.start(10);
    if (!weighings(with, &cameras))
        return 1;
    const int pending = with.running();
    if (!weighings(without, &after))
        return 1;
    timer.stop();
    QElapsedTimer wait;
    wait.start();
    while (with.running() > 0 && wait.elapsed() < 20000)
        runEvents(50);
    auto rs = context.documents->openRecordset(QStringLiteral("select count(*) from KAMBILD"),
                                               db::RecordsetType::Snapshot);
    const int stored = rs && !rs->eof() ? rs->value(0).toInt() : -1;

    std::printf("%d weighings per round; cameras: 4 x camera-sim answering after 5000 ms\n", count);
    std::printf("booking, no camera (before)  mean %7.3f ms  max %7.3f ms\n", before.mean(), before.max());
    std::printf("booking, 4 slow cameras      mean %7.3f ms  max %7.3f ms\n", cameras.mean(), cameras.max());
    std::printf("booking, no camera (after)   mean %7.3f ms  max %7.3f ms\n", after.mean(), after.max());
    const double reference = (before.mean() + after.mean()) / 2;
    std::printf("cameras add                  mean %7.3f ms  max %7.3f ms over the no-camera mean (ratio %.2f x)\n",
                cameras.mean() - reference, cameras.max() - reference, reference > 0 ? cameras.mean() / reference : 0);
    std::printf("10 ms timer late by at most  %7.3f ms while %d captures were outstanding\n", lateMax, pending);
    std::printf("pictures stored afterwards   %d of %d\n", stored, count * 4);
    camera.kill();
    camera.waitForFinished(3000);
    files.closeAll();
    return 0;
}
