#pragma once
// A private X server for tests that need real window-system events: mouse
// clicks and key presses that go through the X server and Qt's xcb plugin,
// not events sent to a widget.
//
//   pondra::test::XDisplay x;            // starts Xvfb on a free display
//   QVERIFY2(x.isRunning(), qPrintable(x.error()));
//   QProcess p;
//   p.setProcessEnvironment(x.environment(officeEnvironment(home)));  // DISPLAY, xcb
//   p.start(...);
//   const QString win = x.waitForWindow(p.processId());  // bounded waits
//   QVERIFY2(x.click(QPoint(200, 100)), qPrintable(x.error()));
//   x.key("F3"); x.key("Tab"); x.type("Bonn");
//
// A missing Xvfb or xdotool is an error of the test machine (scripts/install-deps
// installs both): isRunning() is false and error() says which is missing, so the
// test fails with that reason instead of skipping. The destructor stops the server.
#include <QDeadlineTimer>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace pondra::test {

class XDisplay
{
public:
    // Starts "Xvfb -displayfd 1": the server picks a free display and writes its
    // number to the pipe of our stdout.
    explicit XDisplay(int startTimeoutMs = 15000)
    {
        for (const char* tool : {"Xvfb", "xdotool"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
                m_error = QStringLiteral("%1 is not installed (scripts/install-deps installs xvfb xdotool)")
                              .arg(QLatin1String(tool));
                return;
            }
        }
        m_server = std::make_unique<QProcess>();
        m_server->setProcessChannelMode(QProcess::SeparateChannels);
        m_server->start(QStringLiteral("Xvfb"),
                        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp")});
        const QDeadlineTimer deadline(startTimeoutMs);
        while (!m_server->canReadLine() && m_server->state() != QProcess::NotRunning &&
               !deadline.hasExpired())
            m_server->waitForReadyRead(100);
        const QString number = QString::fromLatin1(m_server->readLine()).trimmed();
        bool isNumber = false;
        number.toInt(&isNumber);
        if (!isNumber) {
            m_error = QStringLiteral("Xvfb did not start: ") +
                      QString::fromLocal8Bit(m_server->readAllStandardError());
            stop();
            return;
        }
        m_display = u':' + number;
    }
    ~XDisplay() { stop(); }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool isRunning() const
    {
        return m_server && m_server->state() == QProcess::Running && !m_display.isEmpty();
    }
    // ":N" for DISPLAY.
    QString display() const { return m_display; }
    // The last failure: why the server did not start, or what an xdotool call said.
    QString error() const { return m_error; }

    // base with DISPLAY set to this server and the xcb plugin (the tests'
    // environment says offscreen).
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const
    {
        base.insert(QStringLiteral("DISPLAY"), m_display);
        base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return base;
    }

    // Runs xdotool on this display; true when it exits with 0 within the time.
    bool xdotool(const QStringList& arguments, QString* output = nullptr, int timeoutMs = 10000)
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(timeoutMs)) {
            tool.kill();
            tool.waitForFinished(1000);
            m_error =
                QStringLiteral("xdotool %1: no end within %2 ms").arg(arguments.join(u' ')).arg(timeoutMs);
            return false;
        }
        if (output)
            *output = QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
        if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
            m_error = QStringLiteral("xdotool %1: %2")
                          .arg(arguments.join(u' '), QString::fromLocal8Bit(tool.readAllStandardError()));
            return false;
        }
        return true;
    }

    // The id of the first visible window of that process (and, if given, whose
    // name matches the regular expression name); empty after the time-out.
    QString waitForWindow(qint64 pid, const QString& name = {}, int timeoutMs = 20000)
    {
        QStringList arguments = {QStringLiteral("search"), QStringLiteral("--onlyvisible")};
        if (pid > 0)
            arguments << QStringLiteral("--pid") << QString::number(pid);
        if (!name.isEmpty())
            arguments << QStringLiteral("--name") << name;
        else
            arguments << QStringLiteral("--name") << QStringLiteral(".");
        QString found;
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (xdotool(arguments, &found, 5000) && !found.isEmpty())
                return found.section(u'\n', 0, 0);
            QTest::qWait(100);
        }
        m_error = QStringLiteral("no window %1 of process %2 within %3 ms").arg(name).arg(pid).arg(timeoutMs);
        return {};
    }

    // Moves the mouse to the global point and clicks the button there
    // (1 left, 3 right); twice for a double click.
    bool click(const QPoint& global, int button = 1, bool twice = false)
    {
        if (!xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
                      QString::number(global.y())}))
            return false;
        QStringList arguments = {QStringLiteral("click")};
        if (twice)
            arguments << QStringLiteral("--repeat") << QStringLiteral("2");
        arguments << QString::number(button);
        return xdotool(arguments);
    }
    bool click(const QRect& globalRect) { return click(globalRect.center()); }

    // Presses and releases keys by X key name: "F3", "Escape", "Tab", "Return",
    // "shift+Tab", "Down"; several in order.
    bool key(const QString& keys)
    {
        return xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")} +
                       keys.split(u' ', Qt::SkipEmptyParts));
    }
    // Types text as key presses to the window with the focus.
    bool type(const QString& text)
    {
        return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    }

private:
    void stop()
    {
        if (!m_server || m_server->state() == QProcess::NotRunning)
            return;
        m_server->terminate();
        if (!m_server->waitForFinished(5000)) {
            m_server->kill();
            m_server->waitForFinished(2000);
        }
    }

    std::unique_ptr<QProcess> m_server;
    QString m_display;
    QString m_error;
};

} // namespace pondra::test
