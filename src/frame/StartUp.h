#pragma once

#include <QStringList>

#include <memory>

class QLockFile;

namespace pondra {

// The start-up timers (start window 1000 ms then 200 ms, navigator 100 ms then
// 500 ms) scaled by a factor that tests set to shorten them.
void setStartupTimerScale(double scale);
int startupDelay(int milliseconds);

// A program started again by itself after its settings were saved carries
// this argument; it waits for the ending program to give up the lock.
inline constexpr char RestartedArgument[] = "--restarted";
inline constexpr int RestartLockWait = 15000;
bool isRestart(const QStringList& arguments);
// The arguments for the restart from the program's own (without the program
// itself): the same, once marked as a restart.
QStringList restartArguments(const QStringList& arguments);

// One running program per workstation: a lock file in the workstation folder.
class InstanceLock
{
public:
    explicit InstanceLock(const QString& workstationFolder, const QString& programName = QStringLiteral("Pondra"));
    ~InstanceLock();

    // False only when another running program holds the lock (after waiting
    // up to waitMs for it to end). A folder that cannot be written does not
    // stop the program.
    bool acquire(int waitMs = 0);
    QString path() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace pondra
