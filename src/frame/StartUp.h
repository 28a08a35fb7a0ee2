#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace pondra {

// The start-up timers (start window 1000 ms then 200 ms, navigator 100 ms then
// 500 ms) scaled by a factor that tests set to shorten them.
void setStartupTimerScale(double scale);
int startupDelay(int milliseconds);

// One running program per workstation: a lock file in the workstation folder.
class InstanceLock
{
public:
    explicit InstanceLock(const QString& workstationFolder, const QString& programName = QStringLiteral("Pondra"));
    ~InstanceLock();

    // False only when another running program holds the lock. A folder that
    // cannot be written does not stop the program.
    bool acquire();
    QString path() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace pondra
