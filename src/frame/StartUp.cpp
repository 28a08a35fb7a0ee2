/*
 * Scales start-up delays, marks a restart on the command line and guards the single running
 * program with a lock file. The lock lasts as long as the InstanceLock that acquired it, so that
 * object must live for the whole run.
 */
#include "StartUp.h"

#include <QDir>
#include <QLockFile>

#include <cmath>

namespace pondra {

namespace {
double g_timerScale = 1.0;
}

void setStartupTimerScale(double scale)
{
    g_timerScale = scale < 0 ? 0 : scale;
}

int startupDelay(int milliseconds)
{
    // Rounded to the nearest millisecond: 100 at a scale of 0.125 is 12.5 and gives 13.
    return int(std::lround(milliseconds * g_timerScale));
}

bool isRestart(const QStringList& arguments)
{
    return arguments.contains(QLatin1String(RestartedArgument));
}

QStringList restartArguments(const QStringList& arguments)
{
    QStringList out = arguments;
    out.removeAll(QLatin1String(RestartedArgument));
    out.append(QLatin1String(RestartedArgument));
    return out;
}

InstanceLock::InstanceLock(const QString& workstationFolder, const QString& programName)
    : m_path(QDir(workstationFolder).filePath(programName + QStringLiteral(".lock")))
{
}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::acquire(int waitMs)
{
    // QLockFile does not create missing folders, so the folder has to exist before the attempt.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    m_lock = std::make_unique<QLockFile>(m_path);
    m_lock->setStaleLockTime(0); // a lock is stale only when its process is gone
    if (m_lock->tryLock(waitMs))
        return true;
    return m_lock->error() != QLockFile::LockFailedError;
}

} // namespace pondra
