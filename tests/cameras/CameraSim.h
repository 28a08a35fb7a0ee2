#pragma once

// A running tools/camera-sim for tests: its snapshot address (first output
// line) and its command line on stdin.

#include "DeviceSimulator.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

class CameraSim
{
public:
    static constexpr int WaitMs = DeviceSimulator::WaitMs;

    // args are camera-sim's options; password, when set, goes in through a file in dir.
    bool start(const QStringList& args = {}, const QString& password = QString(), const QString& dir = QString())
    {
        QStringList all = args;
        if (!password.isEmpty()) {
            const QString path = QDir(dir).filePath(QStringLiteral("camera-password-%1").arg(++s_files));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                return false;
            file.write(password.toUtf8() + '\n');
            file.close();
            all << QStringLiteral("--password-file") << path;
        }
        const bool started = m_sim.start(all);
        url = m_sim.device;
        return started;
    }

    void stop() { m_sim.stop(); }
    QString readLine() { return m_sim.readLine(); }
    QString command(const QString& line) { return m_sim.command(line); }

    QString url;

private:
    DeviceSimulator m_sim{QStringLiteral("camera-sim"), QStringLiteral("http")};
    static inline int s_files = 0;
};
