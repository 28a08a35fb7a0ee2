#pragma once

#include <QByteArray>
#include <QString>

namespace pondra::seal {

// The seal of an executable: a 64-digit SHA-256 written by the build into a
// marked area of the executable's read-only data. The digest covers the bytes
// the loader maps (every PT_LOAD segment of the ELF file) with the seal
// digits and the section-table fields of the ELF header blanked, so that
// stripping the symbols (the Debian package does) keeps the seal valid while
// any change to code or data breaks it.

// The area begins with this 16-byte marker, then 64 digest digits ("0" each
// while unsealed).
constexpr int MarkerSize = 16;
constexpr int DigestSize = 64;

struct Image
{
    qint64 sealAt = -1;    // file offset of the digest digits
    QByteArray stored;     // the 64 digits found there
    QByteArray computed;   // the digest of the image, 64 lower-case hex digits
};

// Reads an executable and computes its digest. marker is the 16 marker bytes.
// Returns an empty string, or what is wrong (not ELF, no or two seal areas).
QString inspect(const QString& file, const QByteArray& marker, Image* out);

// Writes the computed digest into the file's seal area.
QString writeSeal(const QString& file, const QByteArray& marker);

} // namespace pondra::seal
