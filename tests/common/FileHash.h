#pragma once
// A file's content as a hash: that a file stayed as it was.
#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

namespace pondra::test {

// Empty when the file cannot be read.
inline QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace pondra::test
