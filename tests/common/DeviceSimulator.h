#pragma once

// A running device simulator of tools/ (scale-sim, reader-sim) for tests:
// the device it serves (its first output line) and its command line on stdin.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

class DeviceSimulator
{
public:
    static constexpr int WaitMs = 8000;

    // tool: "scale-sim", "reader-sim" or "camera-sim"; the first output line
    // names what it serves and begins with served ("/dev/" for a device).
    explicit DeviceSimulator(const QString& tool, const QString& served = QStringLiteral("/dev/"))
        : m_tool(tool)
        , m_served(served)
    {
    }
    ~DeviceSimulator() { stop(); }

    bool start(const QStringList& args = {})
    {
        m_process.setProgram(qEnvironmentVariable("PONDRA_BUILD_DIR") + "/tools/" + m_tool + "/" + m_tool);
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(WaitMs))
            return false;
        device = readLine();
        return device.startsWith(m_served);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(WaitMs))
            m_process.kill();
        m_process.waitForFinished(WaitMs);
    }

    QString readLine()
    {
        (void)QTest::qWaitFor([&] { return m_process.canReadLine(); }, WaitMs);
        return QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }

    // Sends a command and returns the simulator's reply line.
    QString command(const QString& line)
    {
        m_process.write(line.toLocal8Bit() + '\n');
        return readLine();
    }

    QString device;

private:
    QString m_tool;
    QString m_served;
    QProcess m_process;
};
