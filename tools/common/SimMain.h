#pragma once

// What the device simulators' main() functions share: replies on standard
// output, fatal errors, command lines from standard input, the --link to the
// device and a clean end on SIGTERM/SIGINT.

#include "Pty.h"

#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <sys/socket.h>
#include <unistd.h>

namespace pondra::sim {

// One reply line on standard output, flushed at once for the test driving us.
inline void say(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// The message names the program by its application name.
[[noreturn]] inline void die(const QString& what)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(what));
    std::exit(1);
}

// Names the program (die() uses the name) and describes it for --help.
inline void describe(QCommandLineParser& parser, const QString& name, const QString& description)
{
    QCoreApplication::setApplicationName(name);
    parser.setApplicationDescription(description);
    parser.addHelpOption();
}

// Splits a byte stream into trimmed command lines.
class LineReader
{
public:
    QStringList feed(const QByteArray& bytes)
    {
        m_buffer += bytes;
        QStringList lines;
        qsizetype lf;
        while ((lf = m_buffer.indexOf('\n')) >= 0) {
            lines += QString::fromLocal8Bit(m_buffer.left(lf)).trimmed();
            m_buffer.remove(0, lf + 1);
        }
        // A line that never ends is dropped rather than kept growing.
        if (m_buffer.size() > 4096)
            m_buffer.clear();
        return lines;
    }

private:
    QByteArray m_buffer;
};

// Reads standard input whenever notifier (on STDIN_FILENO) fires and hands
// the complete lines to onLines. Its end disables notifier; the simulator
// keeps running.
inline void watchStdin(QSocketNotifier* notifier, std::function<void(const QStringList&)> onLines)
{
    auto reader = std::make_shared<LineReader>();
    QObject::connect(notifier, &QSocketNotifier::activated, [notifier, reader, onLines] {
        char chunk[512];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            if (n == 0 || errno != EINTR)
                notifier->setEnabled(false);
            return;
        }
        onLines(reader->feed(QByteArray(chunk, n)));
    });
}

// A symbolic link to the device for as long as the program runs. A file
// that is not a link is never replaced.
class DeviceLink
{
public:
    DeviceLink(const QString& device, const QString& path)
        : m_path(path)
    {
        const QFileInfo info(path);
        if (info.exists() && !info.isSymLink())
            die(path + QStringLiteral(" exists and is not a symbolic link"));
        QFile::remove(path);
        if (!QFile::link(device, path))
            die(QStringLiteral("cannot make the link ") + path);
    }
    DeviceLink(DeviceLink&& other) noexcept
        : m_path(std::exchange(other.m_path, QString()))
    {
    }
    ~DeviceLink()
    {
        if (!m_path.isEmpty())
            QFile::remove(m_path);
    }
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

private:
    QString m_path;
};

// The options of every simulator on a pseudo-terminal.
struct DeviceOptions
{
    QCommandLineOption link{QStringLiteral("link"),
                            QStringLiteral("Also make PATH a symbolic link to the device."),
                            QStringLiteral("PATH")};
    QCommandLineOption verbose{QStringLiteral("verbose"),
                               QStringLiteral("Log requests and answers on standard error.")};

    // Makes the --link when given and names the device on the first line of
    // standard output, which is what the clients wait for.
    std::optional<DeviceLink> announce(const Pty& pty, const QCommandLineParser& parser) const
    {
        std::optional<DeviceLink> made;
        if (parser.isSet(link))
            made.emplace(pty.slaveName(), parser.value(link));
        say(pty.slaveName());
        return made;
    }
};

inline int g_signalFds[2] = {-1, -1};

inline void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalFds[0], &c, 1);
}

// SIGTERM and SIGINT end the event loop, so the program cleans up; the
// handler only writes to a socket, which is safe in a signal.
inline void quitOnSignals(QCoreApplication* app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFds) != 0)
        die(QStringLiteral("socketpair failed"));
    auto* notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, &QCoreApplication::quit);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
}

} // namespace pondra::sim
