#pragma once

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

// A bare pseudo-terminal: the test plays the device on its master side.
class RawPty
{
public:
    RawPty()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0)
            slave = QString::fromLocal8Bit(ptsname(m_master));
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~RawPty() { ::close(m_master); }
    bool write(const QByteArray& bytes) { return ::write(m_master, bytes.data(), bytes.size()) == bytes.size(); }
    QByteArray read()
    {
        char chunk[1024];
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        return n > 0 ? QByteArray(chunk, n) : QByteArray();
    }
    QString slave;

private:
    int m_master = -1;
};
