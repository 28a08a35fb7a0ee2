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
    return int(std::lround(milliseconds * g_timerScale));
}

InstanceLock::InstanceLock(const QString& workstationFolder, const QString& programName)
    : m_path(QDir(workstationFolder).filePath(programName + QStringLiteral(".lock")))
{
}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::acquire()
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    m_lock = std::make_unique<QLockFile>(m_path);
    m_lock->setStaleLockTime(0); // a lock is stale only when its process is gone
    if (m_lock->tryLock(0))
        return true;
    return m_lock->error() != QLockFile::LockFailedError;
}

} // namespace pondra
