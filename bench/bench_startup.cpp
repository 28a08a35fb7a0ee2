// Start-up of the office program: the time from starting pondra until its
// main window stands (the start window's waits set to 0), beside an empty Qt
// main window started the same way. Prints figures; never passes or fails.
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Runs = 7;

// Median wall time of a program run to its end, in ms.
double medianRun(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    QList<double> times;
    for (int i = 0; i < Runs; ++i) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer t;
        t.start();
        p.start(program, args);
        p.waitForFinished(60000);
        times.append(t.nsecsElapsed() / 1e6);
        if (p.exitCode() != 0)
            std::printf("  %s exited with %d\n", qPrintable(program), p.exitCode());
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    // The reference: an empty main window that ends as soon as it is shown.
    if (argc > 1 && QByteArray(argv[1]) == "--empty-window") {
        QApplication app(argc, argv);
        QMainWindow window;
        window.show();
        QTimer::singleShot(0, &app, &QApplication::quit);
        return app.exec();
    }
    QCoreApplication app(argc, argv);
    const QString build = QStringLiteral(PONDRA_BUILD_DIR);
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PONDRA_HOME"), home.path());
    env.insert(QStringLiteral("PONDRA_TIMER_SCALE"), QStringLiteral("0"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")) && !env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess init;
    init.setProcessEnvironment(env);
    init.start(build + QStringLiteral("/src/apps/pondra-admin"),
               {QStringLiteral("init"), home.path(), QStringLiteral("--workstation"), QStringLiteral("--home"),
                home.path(), QStringLiteral("--demo")});
    init.waitForFinished(120000);
    if (init.exitCode() != 0) {
        std::printf("pondra-admin init failed\n");
        return 0;
    }
    // The first start upgrades nothing but makes the search indexes: not timed.
    medianRun(build + QStringLiteral("/src/apps/pondra"), {QStringLiteral("--exit-when-shown")}, env);
    const double pondra =
        medianRun(build + QStringLiteral("/src/apps/pondra"), {QStringLiteral("--exit-when-shown")}, env);
    // With the real waits: the start window's 1000 + 200 ms and the upgrade
    // window's 200 ms; what is left is what the user waits beyond them.
    QProcessEnvironment timed = env;
    timed.remove(QStringLiteral("PONDRA_TIMER_SCALE"));
    constexpr double SpecifiedWaits = 1000 + 200 + 200;
    const double withWaits =
        medianRun(build + QStringLiteral("/src/apps/pondra"), {QStringLiteral("--exit-when-shown")}, timed);
    const double empty =
        medianRun(QCoreApplication::applicationFilePath(), {QStringLiteral("--empty-window")}, env);
    std::printf("start to main window (demo installation, start window waits 0), median of %d runs\n", Runs);
    std::printf("  pondra --exit-when-shown   %8.1f ms\n", pondra);
    std::printf("  empty Qt main window       %8.1f ms\n", empty);
    std::printf("  ratio                      %8.2f\n", empty > 0 ? pondra / empty : 0.0);
    std::printf("with the start and upgrade windows' waits (%.0f ms):\n", SpecifiedWaits);
    std::printf("  pondra --exit-when-shown   %8.1f ms, beyond the waits %.1f ms\n", withWaits, withWaits - SpecifiedWaits);
    std::printf("  ratio beyond the waits     %8.2f  (goal <= 1.5)\n",
                empty > 0 ? (withWaits - SpecifiedWaits) / empty : 0.0);
    return 0;
}
