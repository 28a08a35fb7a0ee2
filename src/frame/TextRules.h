#pragma once

#include <QChar>
#include <QString>

#include <optional>

namespace pondra {

// The n-th field (from 1) of text split at sep; empty when there are fewer.
QString NthField(const QString& text, QChar sep, int n);

// The number rule: the leading decimal number of a text, leading blanks
// skipped, "." as decimal point, optional sign; 0 when there is none.
double leadingNumber(const QString& text);
// Same, cut to an integer towards zero; nothing when it does not fit 64 bits
// (a number typed or read that large is refused, never wrapped).
std::optional<qint64> leadingInt64(const QString& text);
// Same, cut to an integer towards zero and clamped to the 32-bit range.
qint32 leadingInt32(const QString& text);
// Same, as the 16-bit value a 16-bit setting holds (wraps like a cast would not:
// values outside -32768..32767 are clamped).
qint16 leadingInt16(const QString& text);

// Twips: 1440 per inch, 15 per pixel at 96 dpi.
constexpr int TwipsPerPixel = 15;
inline int twipsToPixels(int twips, double scale = 1.0) { return int(twips * scale / TwipsPerPixel); }
inline int pixelsToTwips(int pixels, double scale = 1.0) { return int(pixels * TwipsPerPixel / scale); }

} // namespace pondra
