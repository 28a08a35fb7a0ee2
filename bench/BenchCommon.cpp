/*
 * Gives the benches their common measurements: memory figures parsed from /proc, a child process
 * timed while its output is drained, and steady-clock stamps that programs pass on as text. A
 * child started by runChild has its stdout collected in ChildRun::output, where shownStamp can
 * find the line that referenceWindowMain prints. Both sides of such a stamp use steadyNow, so a
 * start time taken in one process can be subtracted from a stamp printed by another. The cluster
 * functions hand their work to a script and keep no state here.
 */
#include "BenchCommon.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

namespace {

// kB of a line of a /proc/<process>/status; -1 when unread.
long statusFileKb(const QString& file, const char* key)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The colon makes the key match a whole name, so "Rss" does not match the line "RssAnon:".
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n')) {
        // A line such as "VmHWM:   20480 kB" is trimmed to "20480 kB" after the prefix, and the
        // part before the blank gives 20480.
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

long statusKb(const char* key)
{
    return statusFileKb(QStringLiteral("/proc/self/status"), key);
}

double peakMb()
{
    return statusKb("VmHWM") / 1024.0;
}

// A divisor that is zero or negative, such as the -1 of a failed measurement, gives 0 instead of
// an infinite or negative ratio.
double ratio(double a, double b)
{
    return b > 0 ? a / b : 0.0;
}

// Takes the list by value because it sorts it. With an even count the upper of the two middle
// values is returned, not their mean: 1, 2, 3, 4 gives index 2, which is 3.
double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

namespace {

// Reads the children of the process's main thread, a list of ids separated by blanks. An empty
// list, as before the process has forked, turns into 0, which the caller treats as no child yet.
pid_t firstChild(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return pid_t(f.readAll().trimmed().split(' ').value(0).toLong());
}

} // namespace

ChildRun runChild(const QString& program, const QStringList& args, const QProcessEnvironment& env, bool quiet)
{
    ChildRun run;
    // A child spawned from this process starts its life with this process's
    // memory, and Linux keeps that high-water mark across exec: the child's
    // own peak is only its own when a small program in between starts it
    // (GNU time, which reports the peak of the process it waited for).
    static const QString timeProgram = QStringLiteral("/usr/bin/time");
    QTemporaryFile peakFile;
    // open() also creates the file and its name, which the arguments below need; it is tried only
    // when the time program exists.
    const bool viaTime = QFile::exists(timeProgram) && peakFile.open();
    QList<QByteArray> argBytes;
    if (viaTime)
        argBytes << QFile::encodeName(timeProgram) << "-q" << "-f" << "%M" << "-o" << QFile::encodeName(peakFile.fileName());
    argBytes << QFile::encodeName(program);
    for (const QString& a : args)
        argBytes << a.toLocal8Bit();
    // argv only points into argBytes, so that list has to be complete before this loop and must
    // stay unchanged until the spawn. The same holds for envp and envBytes.
    std::vector<char*> argv;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    QList<QByteArray> envBytes;
    for (const QString& e : env.toStringList())
        envBytes << e.toLocal8Bit();
    std::vector<char*> envp;
    for (QByteArray& e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    // Close-on-exec keeps both pipe ends out of the started program. The copy that dup2 makes on
    // descriptor 1 does not carry the flag, so stdout alone stays connected.
    if (pipe2(out, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] has to be a path, and it reports a failure
    // through its return value rather than errno.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(),
                                    env.isEmpty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end itself, read would never report the end of the output
    // and the loop below would not finish.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        return run;
    }
    run.started = true;
    char buffer[65536];
    long ownKb = 0;
    // Each pass waits at most 20 ms for output, takes one memory sample and then reads if there is
    // something to read. The loop ends when the last holder of the write end closes it, which is
    // not necessarily the moment the child exits.
    for (;;) {
        pollfd fd{out[0], POLLIN, 0};
        const int ready = poll(&fd, 1, 20);
        // the measured process is time's child when time starts it
        const pid_t measuredPid = viaTime ? firstChild(pid) : pid;
        // A process that has just gone yields -1, which max drops in favour of the largest sample
        // so far.
        if (measuredPid > 0)
            ownKb = std::max(ownKb, statusFileKb(QStringLiteral("/proc/%1/status").arg(measuredPid), "RssAnon"));
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n > 0)
            run.output.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    run.ownPeakMb = ownKb / 1024.0;
    close(out[0]);
    int status = 0;
    rusage usage{};
    // Waiting comes after the output is drained, since a child blocked on a full pipe would never
    // exit. The call is repeated when a signal interrupts it.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.ms = t.nsecsElapsed() / 1e6;
    // Linux gives ru_maxrss in kB. With the time program in between, this figure is replaced below
    // by the one from its file.
    run.peakMb = usage.ru_maxrss / 1024.0;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (viaTime) {
        // the last line: time writes "Command exited with non-zero status N" before it
        const QList<QByteArray> lines = peakFile.readAll().trimmed().split('\n');
        bool ok = false;
        // A line "20480" becomes 20 MB; a text that is no number leaves -1.
        const double kb = lines.last().trimmed().toDouble(&ok);
        run.peakMb = ok ? kb / 1024.0 : -1;
    }
    return run;
}

// Blocks for up to 120 seconds until the script ends. Only the last line of its stdout is
// returned, so progress lines before it do no harm.
QString startCluster(const QString& sourceDir, const QString& dir)
{
    QProcess start;
    start.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    start.start(sourceDir + QStringLiteral("/scripts/pg-test-cluster"), {QStringLiteral("start"), dir});
    if (!start.waitForFinished(120000) || start.exitCode() != 0)
        return {};
    return QString::fromUtf8(start.readAllStandardOutput()).trimmed().section(u'\n', -1);
}

void stopCluster(const QString& sourceDir, const QString& dir)
{
    QProcess::execute(sourceDir + QStringLiteral("/scripts/pg-test-cluster"), {QStringLiteral("stop"), dir});
}

qint64 steadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The first line with the prefix counts: "main window shown at 5000 ns" gives 5000.
qint64 shownStamp(const QByteArray& output)
{
    static const QByteArray prefix = "main window shown at ";
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).split(' ').value(0).toLongLong();
    }
    return -1;
}

int referenceWindowMain(int argc, char** argv, bool withText)
{
    QApplication app(argc, argv);
    QMainWindow window;
    if (withText)
        window.setCentralWidget(new QLabel(QStringLiteral("Pondra"), &window));
    // The timer fires only once exec() runs the event loop. repaint() then paints at once, so the
    // stamp is taken after the painting, and the flush pushes the line out even when stdout is a
    // pipe.
    window.show();
    // The same stamp as pondra --exit-when-shown prints.
    QTimer::singleShot(0, &app, [&window] {
        window.repaint();
        std::printf("main window shown at %lld ns\n", static_cast<long long>(steadyNow()));
        std::fflush(stdout);
        QApplication::quit();
    });
    return app.exec();
}

} // namespace bench
