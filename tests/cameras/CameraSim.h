#pragma once

// A running tools/camera-sim for tests: its snapshot address (first output
// line) and its command line on stdin.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

class CameraSim
{
public:
    static constexpr int WaitMs = 8000;

    ~CameraSim() { stop(); }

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
        m_process.setProgram(qEnvironmentVariable("PONDRA_BUILD_DIR") + "/tools/camera-sim/camera-sim");
        m_process.setArguments(all);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(WaitMs))
            return false;
        url = readLine();
        return url.startsWith(QStringLiteral("http"));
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

    QString command(const QString& line)
    {
        m_process.write(line.toLocal8Bit() + '\n');
        return readLine();
    }

    QString url;

private:
    QProcess m_process;
    static inline int s_files = 0;
};
