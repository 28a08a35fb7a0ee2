#pragma once
// What every bench needs beside its own figures: memory of this process and
// of a child process measured alone, a throw-away PostgreSQL cluster, the
// steady-clock stamp the programs print when their window stands, and the
// small window every start figure is measured against.
#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace bench {

// kB of a line of /proc/self/status ("VmRSS", "VmHWM", "RssAnon"); -1 when unread.
long statusKb(const char* key);
// Peak resident set of this process so far (VmHWM), in MB.
double peakMb();

double ratio(double a, double b);
double median(QList<double> values);

// One finished child process: its own peak resident set (the kernel's
// accounting of that process alone, as GNU time reports it; without
// /usr/bin/time wait4's ru_maxrss, which is at least this process's peak)
// and its wall time.
struct ChildRun
{
    bool started = false;
    int exitCode = -1; // -1: killed by a signal or not started
    double ms = 0;
    double peakMb = 0;
    // Its own memory (RssAnon: without the pages of files it maps), the
    // largest of samples taken every 20 ms while it ran.
    double ownPeakMb = 0;
    QByteArray output; // what it wrote on stdout (stderr goes to ours unless quiet)
};
// Runs program with args and waits for it; stdout is read, stderr is passed on
// unless quiet. env empty: this process's environment.
ChildRun runChild(const QString& program, const QStringList& args, const QProcessEnvironment& env = {},
                  bool quiet = false);

// A cluster of scripts/pg-test-cluster in dir (127.0.0.1 only, fsync off):
// its URI, or empty when it did not start.
QString startCluster(const QString& sourceDir, const QString& dir);
void stopCluster(const QString& sourceDir, const QString& dir);

// Nanoseconds of the steady clock, shared by every process of the machine.
qint64 steadyNow();
// The stamp of "main window shown at <ns> ns" in a program's output, or -1.
qint64 shownStamp(const QByteArray& output);
// A main window that prints that stamp once it stands painted and ends:
// empty, or with one line of text (which costs the font set-up every
// program with text pays). Runs its own QApplication.
int referenceWindowMain(int argc, char** argv, bool withText);

} // namespace bench
