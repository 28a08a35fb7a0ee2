#pragma once

// The master side of a raw pseudo-terminal, shared by the device simulators.
// One slave descriptor stays open here, so the master never sees a hang-up
// when the client closes the device, and the next open finds the same raw
// settings.

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace pondra::sim {

class Pty
{
public:
    // program names the simulator in the message when the pty cannot be made.
    explicit Pty(const char* program)
        : m_program(program)
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            fail(QStringLiteral("no pseudo-terminal: ") + QString::fromLocal8Bit(std::strerror(errno)));
        const char* name = ptsname(m_master);
        if (!name)
            fail(QStringLiteral("ptsname failed"));
        m_slaveName = QString::fromLocal8Bit(name);
        m_slave = ::open(name, O_RDWR | O_NOCTTY);
        if (m_slave < 0)
            fail(QStringLiteral("cannot open ") + m_slaveName);
        termios tio{};
        if (tcgetattr(m_slave, &tio) != 0)
            fail(QStringLiteral("tcgetattr failed"));
        cfmakeraw(&tio);
        cfsetispeed(&tio, B9600);
        cfsetospeed(&tio, B9600);
        if (tcsetattr(m_slave, TCSANOW, &tio) != 0)
            fail(QStringLiteral("tcsetattr failed"));
        // A client that stops reading must not block the simulator.
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty()
    {
        ::close(m_slave);
        ::close(m_master);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int master() const { return m_master; }
    QString slaveName() const { return m_slaveName; }

    QByteArray readAvailable()
    {
        QByteArray bytes;
        char chunk[512];
        for (;;) {
            const ssize_t n = ::read(m_master, chunk, sizeof chunk);
            if (n > 0)
                bytes.append(chunk, n);
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;
        }
        return bytes;
    }

    // Throws away what the client has not read when that is more than
    // bytes: on a real line what nobody listens to is gone, so a client
    // opening the device later does not get an old stream first.
    void discardUnreadAbove(int bytes)
    {
        int waiting = 0;
        if (::ioctl(m_slave, FIONREAD, &waiting) == 0 && waiting > bytes)
            ::tcflush(m_slave, TCIFLUSH);
    }

    // What does not fit into the line's buffer is lost, as on a real line.
    void write(const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += n;
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;
        }
    }

private:
    [[noreturn]] void fail(const QString& what) const
    {
        std::fprintf(stderr, "%s: %s\n", m_program, qPrintable(what));
        std::exit(1);
    }

    const char* m_program;
    int m_master = -1;
    int m_slave = -1;
    QString m_slaveName;
};

} // namespace pondra::sim
