// Start-up of the office program: the time from starting pondra until its
// main window stands (the start window's waits set to 0), beside an empty Qt
// main window started the same way. Each is measured twice: to the end of the
// process, and to the moment the window stands painted (a steady-clock stamp
// the program prints under --exit-when-shown; the clock is shared by every
// process), which leaves out closing the databases at exit. Prints figures;
// never passes or fails.
#include "BenchCommon.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

int Runs = 7; // per program; PONDRA_BENCH_RUNS sets another number

// Medians of a program's runs, in ms: to its end and to its window shown.
struct Timing
{
    double toEnd = 0;
    double toShown = 0; // 0 when the program printed no stamp
};

// One program run as measured.
struct Job
{
    Job(const QString& program, const QStringList& args, const QProcessEnvironment& env)
        : program(program), args(args), env(env)
    {
    }

    QString program;
    QStringList args;
    QProcessEnvironment env;
    QList<double> ends;
    QList<double> shown;

    void run()
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const qint64 started = bench::steadyNow();
        p.start(program, args);
        p.waitForFinished(60000);
        ends.append((bench::steadyNow() - started) / 1e6);
        const qint64 stamp = bench::shownStamp(p.readAllStandardOutput());
        if (stamp > started)
            shown.append((stamp - started) / 1e6);
        if (p.exitCode() != 0)
            std::printf("  %s exited with %d\n", qPrintable(program), p.exitCode());
    }

    Timing timing() const { return {bench::median(ends), bench::median(shown)}; }
};

// The jobs' runs taken in turn, so that a machine busy with other work for a
// while slows each of them alike and the ratios stay fair.
void runInTurn(const QList<Job*>& jobs)
{
    for (int i = 0; i < Runs; ++i) {
        for (Job* job : jobs)
            job->run();
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The reference: an empty main window that ends as soon as it is shown;
    // with --text-window it shows one line of text, which costs the font
    // set-up every program with text pays (fontconfig, the first font).
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "--empty-window" || mode == "--text-window")
        return bench::referenceWindowMain(argc, argv, mode == "--text-window");
    QCoreApplication app(argc, argv);
    // PONDRA_BENCH_RUNS: runs per program (7 unless set).
    Runs = qMax(1, qEnvironmentVariableIntValue("PONDRA_BENCH_RUNS") ?: Runs);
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
    const QString pondraProgram = build + QStringLiteral("/src/apps/pondra");
    const QStringList shownArgs{QStringLiteral("--exit-when-shown")};
    // The first start upgrades nothing but makes the search indexes: not timed.
    Job warmUp{pondraProgram, shownArgs, env};
    warmUp.run();
    // With the real waits: the start window's 1000 + 200 ms (the upgrade
    // window and its 200 ms come only when something is pending, and after the
    // warm-up nothing is); what is left is what the user waits beyond them.
    QProcessEnvironment timed = env;
    timed.remove(QStringLiteral("PONDRA_TIMER_SCALE"));
    constexpr double SpecifiedWaits = 1000 + 200;
    // Each program's runs one after the other (a program started right after
    // itself finds its libraries warm), and then the runs with the waits and
    // the empty window's taken in turn (after the waits' idle time each finds
    // the machine alike).
    Job noWaits{pondraProgram, shownArgs, env};
    Job waits{pondraProgram, shownArgs, timed};
    const QString emptyProgram = QCoreApplication::applicationFilePath();
    const QStringList emptyArgs{QStringLiteral("--empty-window")};
    Job emptyWindow{emptyProgram, emptyArgs, env};
    for (Job* job : {&noWaits, &waits, &emptyWindow})
        runInTurn({job});
    Job waitsInTurn{pondraProgram, shownArgs, timed};
    Job emptyInTurn{emptyProgram, emptyArgs, env};
    Job textInTurn{emptyProgram, {QStringLiteral("--text-window")}, env};
    runInTurn({&waitsInTurn, &emptyInTurn, &textInTurn});

    const Timing pondra = noWaits.timing();
    const Timing withWaits = waits.timing();
    const Timing empty = emptyWindow.timing();
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("to the END of the process (includes closing the databases), median of %d runs\n", Runs);
    std::printf("start to main window (demo installation, start window waits 0):\n");
    std::printf("  pondra --exit-when-shown   %8.1f ms\n", pondra.toEnd);
    std::printf("  empty Qt main window       %8.1f ms\n", empty.toEnd);
    std::printf("  ratio                      %8.2f\n", ratio(pondra.toEnd, empty.toEnd));
    std::printf("with the start window's waits (%.0f ms):\n", SpecifiedWaits);
    std::printf("  pondra --exit-when-shown   %8.1f ms, beyond the waits %.1f ms\n", withWaits.toEnd,
                withWaits.toEnd - SpecifiedWaits);
    std::printf("  ratio beyond the waits     %8.2f  (goal <= 1.5)\n", ratio(withWaits.toEnd - SpecifiedWaits, empty.toEnd));
    std::printf("to the main window SHOWN (painted; stamp printed by each program), same runs\n");
    std::printf("  pondra, waits 0            %8.1f ms\n", pondra.toShown);
    std::printf("  empty Qt main window       %8.1f ms\n", empty.toShown);
    std::printf("  ratio, waits 0             %8.2f\n", ratio(pondra.toShown, empty.toShown));
    std::printf("  pondra with the waits      %8.1f ms, beyond the waits %.1f ms\n", withWaits.toShown,
                withWaits.toShown - SpecifiedWaits);
    std::printf("  ratio beyond the waits     %8.2f  (goal <= 1.5)\n", ratio(withWaits.toShown - SpecifiedWaits, empty.toShown));
    const Timing w = waitsInTurn.timing();
    const Timing e = emptyInTurn.timing();
    std::printf("pondra with the waits and the empty window taken in turn, median of %d runs each:\n", Runs);
    std::printf("  to the END:   beyond the waits %6.1f ms, empty %6.1f ms, ratio %5.2f\n", w.toEnd - SpecifiedWaits,
                e.toEnd, ratio(w.toEnd - SpecifiedWaits, e.toEnd));
    std::printf("  to SHOWN:     beyond the waits %6.1f ms, empty %6.1f ms, ratio %5.2f\n", w.toShown - SpecifiedWaits,
                e.toShown, ratio(w.toShown - SpecifiedWaits, e.toShown));
    // Not the goal's reference: what a window with one line of text costs.
    const Timing t = textInTurn.timing();
    std::printf("  main window with one line of text: to the END %6.1f ms, to SHOWN %6.1f ms;\n", t.toEnd, t.toShown);
    std::printf("  pondra beyond the waits against it: to the END %5.2f, to SHOWN %5.2f\n",
                ratio(w.toEnd - SpecifiedWaits, t.toEnd), ratio(w.toShown - SpecifiedWaits, t.toShown));
    return 0;
}
