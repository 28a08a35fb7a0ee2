// The checks every terminal fuzz target makes. The input's first byte picks
// the profile's Decimals (0..5, or auto) and the size of the pieces the rest
// is fed to the framer in; the rest is what the terminal sent. Every frame is
// read, and what the reading says must agree with itself and with the frame.
#pragma once

#include "TerminalProfile.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzzterminal {

[[noreturn]] inline void fail(const char* what, const QByteArray& frame)
{
    std::fprintf(stderr, "fuzz_terminal: %s: %s\n", what, qPrintable(pondra::escapeProfileBytes(frame)));
    std::abort();
}

// kg per unit, as the terminal families name them.
inline long double unitFactor(const QString& unit)
{
    if (unit == QLatin1String("kg"))
        return 1.0L;
    if (unit == QLatin1String("t"))
        return 1000.0L;
    if (unit == QLatin1String("g"))
        return 0.001L;
    if (unit == QLatin1String("lb"))
        return 0.45359237L;
    return -1.0L;
}

// The digits of a number without sign, point and leading zeros.
inline QByteArray bareDigits(QByteArray text)
{
    text.replace('.', QByteArray());
    text.replace('-', QByteArray());
    qsizetype i = 0;
    while (i + 1 < text.size() && text[i] == '0')
        ++i;
    return text.mid(i);
}

inline void checkReading(const pondra::TerminalProfile& profile, const QByteArray& frame,
                         const pondra::TerminalReading& r)
{
    using Kind = pondra::TerminalReading::Kind;
    if (frame.size() > pondra::TerminalFramer::MaxFrameLength + profile.checksumLength)
        fail("over-long frame from the framer", frame);
    if (r.kind == Kind::Damaged || r.kind == Kind::Answer || r.kind == Kind::Refused) {
        if (r.why.isEmpty())
            fail("no why", frame);
        if (r.kilograms != 0 || !r.shown.isEmpty() || r.weighable())
            fail("a weight where there is none", frame);
        return;
    }
    if (r.kind == Kind::None) {
        if (r.kilograms != 0 || !r.shown.isEmpty() || r.weighable())
            fail("a weight in nothing", frame);
        return;
    }
    // Weight and Stored.
    const long double factor = unitFactor(r.unit);
    if (factor < 0)
        fail("unknown unit", frame);
    if (r.shown.isEmpty()) {
        if (r.kilograms != 0 || r.weighable() || !(r.overload || r.underload || r.error))
            fail("a weight without a shown value", frame);
        return;
    }
    const QByteArray shown = r.shown.toLatin1();
    const qsizetype point = shown.indexOf('.');
    const int decimals = point < 0 ? 0 : int(shown.size() - point - 1);
    if (decimals != r.decimals || decimals > 5)
        fail("decimals disagree with the shown value", frame);
    if (profile.decimals >= 0 && point < 0 && profile.decimals != 0)
        fail("implied decimals of the profile not applied", frame);
    char* end = nullptr;
    const long double value = std::strtold(shown.constData(), &end);
    if (end != shown.constData() + shown.size())
        fail("shown value is no number", frame);
    const long double exact = value * factor;
    // Half away from zero; the long double product may sit a hair off a half.
    if (std::fabs(static_cast<long double>(r.kilograms) - exact) > 0.5L + 1e-9L)
        fail("kilograms disagree with the shown value", frame);
    if ((r.kilograms < 0 && !shown.startsWith('-')) || (r.kilograms > 0 && shown.startsWith('-')))
        fail("sign of the kilograms", frame);
    if (r.kind == Kind::Stored) {
        if (r.alibi <= 0 || !r.alibiId.endsWith(QString::number(r.alibi)))
            fail("stored without its alibi number", frame);
    } else if (r.alibi != 0 || !r.alibiId.isEmpty()) {
        fail("an alibi number on a live weight", frame);
    }
    if (profile.family == pondra::TerminalFamily::Toledo) {
        if (!r.checksumOk)
            fail("Toledo weight without a right checksum", frame);
    } else {
        // Nothing invented: the shown digits stand in the frame.
        QByteArray frameDigits;
        for (const char c : frame)
            if (c >= '0' && c <= '9')
                frameDigits.append(c);
        const QByteArray digits = bareDigits(shown);
        if (!frameDigits.contains(digits))
            fail("shown digits are not in the frame", frame);
    }
}

// The target's whole run for one input on the shipped profile `name`.
inline int run(const char* name, const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const QString decimalsValues[] = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
                                             QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
                                             QStringLiteral("auto"), QStringLiteral("auto")};
    static pondra::TerminalProfile profiles[8];
    static bool loaded[8] = {};
    const int variant = data[0] & 7;
    if (!loaded[variant]) {
        QString error;
        if (!pondra::loadTerminalProfile(QString(), QString::fromLatin1(name),
                                         {{QStringLiteral("Decimals"), decimalsValues[variant]}}, &profiles[variant],
                                         &error)) {
            std::fprintf(stderr, "fuzz_terminal: %s: %s\n", name, qPrintable(error));
            std::abort();
        }
        loaded[variant] = true;
    }
    const pondra::TerminalProfile& profile = profiles[variant];
    const qsizetype piece = 1 + (data[0] >> 3);
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));

    pondra::TerminalFramer all(profile);
    const QList<QByteArray> frames = all.feed(bytes);
    pondra::TerminalFramer pieces(profile);
    QList<QByteArray> again;
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        again += pieces.feed(bytes.mid(at, piece));
    if (again != frames || pieces.dropped() != all.dropped())
        fail("frames depend on how the bytes arrive", bytes);

    for (const QByteArray& frame : frames)
        checkReading(profile, frame, pondra::readTerminalFrame(profile, frame));
    // The parser on its own, whatever a framer would have made of the bytes.
    if (bytes.size() <= pondra::TerminalFramer::MaxFrameLength)
        checkReading(profile, bytes, pondra::readTerminalFrame(profile, bytes));
    return 0;
}

} // namespace fuzzterminal
