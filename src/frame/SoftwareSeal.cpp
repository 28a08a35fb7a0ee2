/*
 * Computes the SHA-256 of an ELF program's loadable segments and finds the digest stored inside
 * those same bytes. inspect() blanks the stored digits with '0' before hashing, so the result is
 * the same before and after sealing; writeSeal() relies on that, taking the digest from inspect()
 * and writing it over the digits. Comparing stored with computed is left to the caller. Errors
 * come back as text, and an empty string means success.
 */
#include "SoftwareSeal.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QtEndian>

namespace pondra::seal {

namespace {

struct Segment
{
    qint64 offset = 0;
    QByteArray bytes;
};

template<typename T>
T readAt(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<T>(b.constData() + at);
}

// The PT_LOAD segments of a little-endian ELF64 file, as the file holds them;
// only those are read (a program with its debug information is ten times
// larger than what the loader maps).
QString readSegments(QFile& f, QList<Segment>* out)
{
    const QByteArray head = f.read(64);
    if (head.size() < 64 || !head.startsWith("\x7f" "ELF"))
        return QStringLiteral("not an ELF file");
    if (head.at(4) != 2 || head.at(5) != 1)
        return QStringLiteral("not a little-endian 64-bit ELF file");
    const quint64 phoff = readAt<quint64>(head, 0x20);
    const quint16 phentsize = readAt<quint16>(head, 0x36);
    const quint16 phnum = readAt<quint16>(head, 0x38);
    const qint64 size = f.size();
    // 56 bytes is the size of an ELF64 program header, so the fields read below at ph + 8 and ph +
    // 32 lie within their entry.
    if (phentsize < 56 || phoff + quint64(phentsize) * phnum > quint64(size) || !f.seek(qint64(phoff)))
        return QStringLiteral("broken program header table");
    const QByteArray table = f.read(qint64(phentsize) * phnum);
    for (int i = 0; i < phnum; ++i) {
        const qsizetype ph = qsizetype(i) * phentsize;
        if (readAt<quint32>(table, ph) != 1) // PT_LOAD
            continue;
        const quint64 offset = readAt<quint64>(table, ph + 8);
        // The size in the file, not in memory: zero-initialised data takes up memory but has no
        // bytes here to hash.
        const quint64 length = readAt<quint64>(table, ph + 32);
        if (offset + length > quint64(size) || !f.seek(qint64(offset)))
            return QStringLiteral("segment beyond the end of the file");
        Segment s{qint64(offset), f.read(qint64(length))};
        if (quint64(s.bytes.size()) != length)
            return QStringLiteral("cannot read a segment");
        out->append(s);
    }
    if (out->isEmpty())
        return QStringLiteral("no loadable segment");
    return {};
}

} // namespace

QString inspect(const QString& file, const QByteArray& marker, Image* out)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(file, f.errorString());
    QList<Segment> segments;
    if (QString e = readSegments(f, &segments); !e.isEmpty())
        return e;

    // Exactly one seal area in the mapped bytes.
    Segment* sealed = nullptr;
    qsizetype at = -1;
    for (Segment& s : segments) {
        // A second copy of the marker in any loaded segment, even a string constant in the
        // program, makes the inspection fail.
        for (qsizetype i = s.bytes.indexOf(marker); i >= 0; i = s.bytes.indexOf(marker, i + 1)) {
            if (sealed)
                return QStringLiteral("two seal areas");
            sealed = &s;
            at = i + MarkerSize;
        }
    }
    if (!sealed || at + DigestSize > sealed->bytes.size())
        return QStringLiteral("no seal area");
    // A marker at byte 0x100 of a segment at file offset 0x3000 gives 0x3100 + MarkerSize.
    out->sealAt = sealed->offset + at;
    // Copied out before the next line overwrites the digits in memory; the file itself is not
    // changed.
    out->stored = sealed->bytes.mid(at, DigestSize);
    std::fill_n(sealed->bytes.data() + at, DigestSize, '0');

    // The section table is not mapped, but the ELF header (in the first
    // segment) says where it lies, and stripping moves it.
    for (Segment& s : segments) {
        if (s.offset == 0 && s.bytes.size() >= 64) {
            std::fill_n(s.bytes.data() + 0x28, 8, '\0'); // e_shoff
            std::fill_n(s.bytes.data() + 0x3a, 6, '\0'); // e_shentsize, e_shnum, e_shstrndx
        }
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const Segment& s : segments)
        hash.addData(s.bytes);
    out->computed = hash.result().toHex();
    return {};
}

QString writeSeal(const QString& file, const QByteArray& marker)
{
    Image image;
    if (QString e = inspect(file, marker, &image); !e.isEmpty())
        return e;
    QFile f(file);
    // The digest's 64 hex digits replace as many in place, so the file keeps its length and
    // sealing it again writes the same digits.
    if (!f.open(QIODevice::ReadWrite) || !f.seek(image.sealAt) || f.write(image.computed) != DigestSize)
        return QStringLiteral("cannot write the seal into %1: %2").arg(file, f.errorString());
    return {};
}

} // namespace pondra::seal
