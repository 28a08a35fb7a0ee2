// The frames of the terminal families (SMA, Toledo continuous, "ST,GS", MT-SICS,
// the alibi store) read into one TerminalReading, and the framer that cuts a
// byte stream into frames. Nothing here guesses: a frame that is not exactly
// what its family sends is Damaged, and a reading carries a weight only where
// the frame showed one.
#include "TerminalProfile.h"
#include "TerminalProtocol.h"

#include "Texts.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace pondra {

namespace {

constexpr int TextChecksumWrong = 5817;   // expected %1, received %2
constexpr int TextLength = 5818;          // %1 characters instead of %2
constexpr int TextFieldMissing = 5819;    // field %1 missing
constexpr int TextNotANumber = 5820;      // not a number: %1
constexpr int TextUnknownUnit = 5821;     // unknown unit: %1
constexpr int TextUnknownStatus = 5822;   // unknown status: %1
constexpr int TextUnexpectedChar = 5823;  // unexpected character %1 at position %2
constexpr int TextNotStandstill = 5824;
constexpr int TextOverload = 5825;
constexpr int TextUnderload = 5826;
constexpr int TextUnknownFrame = 5827;    // frame of unknown form: %1
constexpr int TextBadAlibi = 5830;        // invalid alibi number: %1
constexpr int TextIncrement = 5832;       // weight %2 is no multiple of the increment %1
constexpr int TextRefused = 5835;         // refused without a reason
constexpr int TextUnknownCommand = 5836;
constexpr int TextCommError = 5837;
constexpr int TextBusy = 5838;
constexpr int TextTerminalError = 5839;

// At most this many digits in a weight: ten characters of an SMA frame.
constexpr int MaxDigits = 10;
constexpr int MaxDecimals = 5;

// Bytes of a frame as they may stand in a text for the operator.
QString visible(QByteArrayView bytes)
{
    QString s = escapeProfileBytes(bytes.first(std::min<qsizetype>(bytes.size(), 40)).toByteArray());
    if (bytes.size() > 40)
        s += QStringLiteral("...");
    return s;
}

TerminalReading damaged(const QString& why)
{
    TerminalReading r;
    r.kind = TerminalReading::Kind::Damaged;
    r.why = why;
    return r;
}

TerminalReading answer(const QString& why)
{
    TerminalReading r;
    r.kind = TerminalReading::Kind::Answer;
    r.why = why;
    return r;
}

// A decimal number as a terminal shows it: a sign, digits, at most one point.
struct Decimal
{
    qint64 mantissa = 0; // signed, the digits without the point
    int decimals = 0;
};

// text is the number alone, no blanks. implied: decimals of a text without
// point (the profile's Decimals), -1 for none.
bool parseDecimal(QByteArrayView text, int implied, Decimal* out)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    qint64 m = 0;
    int digits = 0;
    int before = 0;
    int decimals = -1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && decimals < 0 && before > 0) {
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        if (++digits > MaxDigits)
            return false;
        m = m * 10 + (c - '0');
        if (decimals >= 0)
            ++decimals;
        else
            ++before;
    }
    if (before == 0 || decimals == 0 || decimals > MaxDecimals)
        return false;
    if (decimals < 0)
        decimals = implied < 0 ? 0 : implied;
    out->mantissa = negative ? -m : m;
    out->decimals = decimals;
    return true;
}

// The shown text of a number: "12.340", "-0.005", "12340".
QString shownText(const Decimal& d)
{
    QString digits = QString::number(d.mantissa < 0 ? -d.mantissa : d.mantissa);
    if (d.decimals > 0) {
        if (digits.size() <= d.decimals)
            digits = QString(d.decimals + 1 - digits.size(), u'0') + digits;
        digits.insert(digits.size() - d.decimals, u'.');
    }
    return d.mantissa < 0 ? u'-' + digits : digits;
}

// Value times the unit's factor, rounded half away from zero to whole kilograms.
qint64 toKilograms(const Decimal& d, const QString& unit)
{
    qint64 num = d.mantissa < 0 ? -d.mantissa : d.mantissa;
    qint64 den = 1;
    for (int i = 0; i < d.decimals; ++i)
        den *= 10;
    if (unit == QLatin1String("t"))
        num *= 1000;
    else if (unit == QLatin1String("g"))
        den *= 1000;
    else if (unit == QLatin1String("lb")) {
        num *= 45359237;
        den *= 100000000;
    }
    const qint64 kg = (2 * num + den) / (2 * den);
    return d.mantissa < 0 ? -kg : kg;
}

// "kg", "t", "g", "lb" in any case and with blanks around; empty: the
// profile's unit. False for anything else.
bool readUnit(QByteArrayView text, const TerminalProfile& profile, QString* unit)
{
    const QString u = QString::fromLatin1(text).trimmed().toLower();
    if (u.isEmpty()) {
        *unit = profile.unit;
        return true;
    }
    if (u == QLatin1String("kg") || u == QLatin1String("t") || u == QLatin1String("g") || u == QLatin1String("lb")) {
        *unit = u;
        return true;
    }
    return false;
}

void setWeight(TerminalReading* r, const Decimal& d, const QString& unit)
{
    r->kilograms = toKilograms(d, unit);
    r->shown = shownText(d);
    r->decimals = d.decimals;
    r->unit = unit;
}

// The first byte that no terminal of these families sends (control characters
// but tab, the top bit set); -1 when there is none.
qsizetype strangeByte(QByteArrayView frame)
{
    for (qsizetype i = 0; i < frame.size(); ++i) {
        const uchar b = uchar(frame[i]);
        if ((b < 0x20 && b != '\t') || b >= 0x7F)
            return i;
    }
    return -1;
}

TerminalReading strangeByteFrame(QByteArrayView frame, qsizetype at)
{
    return damaged(tx(TextUnexpectedChar).arg(visible(frame.sliced(at, 1))).arg(at + 1));
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

QByteArrayView trimmed(QByteArrayView v)
{
    while (!v.isEmpty() && isBlank(v.front()))
        v = v.sliced(1);
    while (!v.isEmpty() && isBlank(v.back()))
        v.chop(1);
    return v;
}

// A request (poll or store) as it would come back as an echo: without the
// framing bytes.
bool isEchoOf(const TerminalProfile& profile, QByteArray request, QByteArrayView frame)
{
    if (!profile.frameStart.isEmpty() && request.startsWith(profile.frameStart))
        request = request.mid(profile.frameStart.size());
    if (request.endsWith(profile.frameEnd))
        request.chop(profile.frameEnd.size());
    const QByteArrayView t = trimmed(request);
    return !t.isEmpty() && trimmed(frame) == t;
}

bool isEcho(const TerminalProfile& profile, QByteArrayView frame)
{
    return isEchoOf(profile, profile.poll, frame) || isEchoOf(profile, profile.store, frame);
}

// A right-aligned weight field of fixed width: blanks, then the number.
bool readAligned(QByteArrayView field, int implied, Decimal* d)
{
    qsizetype i = 0;
    while (i < field.size() && field[i] == ' ')
        ++i;
    return parseDecimal(field.sliced(i), implied, d);
}

// ---------------------------------------------------------------- SMA

// s r n m f WWWWWWWWWW uuu: status, range, gross/tare/net, motion, reserved,
// the weight right-aligned in ten, the unit left-aligned in three (terminals
// that cut the unit's trailing blanks are read all the same).
TerminalReading readSma(const TerminalProfile& profile, QByteArrayView frame)
{
    if (frame == "?")
        return answer(tx(TextUnknownCommand));
    if (frame == "!")
        return answer(tx(TextCommError));
    if (const qsizetype at = strangeByte(frame); at >= 0)
        return strangeByteFrame(frame, at);
    constexpr int Full = 18;
    if (frame.size() < Full - 3 || frame.size() > Full)
        return damaged(tx(TextLength).arg(frame.size()).arg(Full));
    TerminalReading r;
    const char s = frame[0], range = frame[1], n = frame[2], m = frame[3];
    if (!QByteArrayView("ZOUEIT ").contains(s))
        return damaged(tx(TextUnknownStatus).arg(QChar::fromLatin1(s)));
    if (range < '1' || range > '5')
        return damaged(tx(TextUnexpectedChar).arg(QChar::fromLatin1(range)).arg(2));
    if (n != 'G' && n != 'T' && n != 'N')
        return damaged(tx(TextUnexpectedChar).arg(QChar::fromLatin1(n)).arg(3));
    if (m != 'M' && m != ' ')
        return damaged(tx(TextUnexpectedChar).arg(QChar::fromLatin1(m)).arg(4));
    r.overload = s == 'O';
    r.underload = s == 'U';
    r.error = s == 'E' || s == 'I';
    r.net = n == 'N';
    r.tare = n == 'T';
    r.tareShown = r.tare;
    r.motion = m == 'M';
    r.stable = !r.motion;
    QString unit;
    if (!readUnit(frame.sliced(15), profile, &unit))
        return damaged(tx(TextUnknownUnit).arg(visible(frame.sliced(15))));
    r.unit = unit;
    r.kind = TerminalReading::Kind::Weight;
    Decimal d;
    const QByteArrayView weight = frame.sliced(5, 10);
    if (!readAligned(weight, profile.decimals, &d)) {
        // Over, under and error states may show no number; nothing to weigh then.
        if (r.overload || r.underload || r.error)
            return r;
        return damaged(tx(TextNotANumber).arg(visible(weight)));
    }
    setWeight(&r, d, unit);
    if (r.tare)
        r.tareKilograms = r.kilograms;
    return r;
}

// ---------------------------------------------------------------- Toledo

// SWA SWB SWC wwwwww tttttt [CHK]: CHK is the two's complement of the 7-bit
// sum of STX, the frame and CR.
TerminalReading readToledo(const TerminalProfile& profile, QByteArrayView frame)
{
    const bool withChecksum = profile.checksum == TerminalProfile::Checksum::Toledo;
    const qsizetype expected = 15 + profile.checksumLength;
    if (frame.size() != expected)
        return damaged(tx(TextLength).arg(frame.size()).arg(expected));
    TerminalReading r;
    if (withChecksum) {
        uint sum = 0;
        for (const char c : profile.frameStart)
            sum += uchar(c);
        for (qsizetype i = 0; i < 15; ++i)
            sum += uchar(frame[i]);
        for (const char c : profile.frameEnd)
            sum += uchar(c);
        const uint want = (0u - sum) & 0x7F;
        const uint got = uchar(frame[15]);
        if (got != want)
            return damaged(tx(TextChecksumWrong)
                               .arg(QStringLiteral("%1").arg(want, 2, 16, QLatin1Char('0')))
                               .arg(QStringLiteral("%1").arg(got, 2, 16, QLatin1Char('0'))));
        r.checksumOk = true;
    }
    for (int i = 0; i < 3; ++i)
        if ((uchar(frame[i]) & 0xE0) != 0x20)
            return damaged(tx(TextUnknownStatus).arg(visible(frame.sliced(i, 1))));
    const uchar swa = uchar(frame[0]), swb = uchar(frame[1]);
    const int code = swa & 0x07;
    const int increments[] = {0, 1, 2, 5};
    const int increment = increments[(swa >> 3) & 0x03];
    if (increment == 0)
        return damaged(tx(TextUnknownStatus).arg(visible(frame.sliced(0, 1))));
    auto digits = [&](qsizetype at, Decimal* d) {
        // Six digits; some terminals blank the leading zeros.
        QByteArrayView f = frame.sliced(at, 6);
        qsizetype i = 0;
        while (i < 5 && f[i] == ' ')
            ++i;
        f = f.sliced(i);
        for (const char c : f)
            if (c < '0' || c > '9')
                return false;
        if (!parseDecimal(f, -1, d))
            return false;
        if (d->mantissa % increment != 0)
            return false;
        if (profile.decimals >= 0)
            d->decimals = profile.decimals;
        else if (code == 0)
            d->mantissa *= 100;
        else if (code == 1)
            d->mantissa *= 10;
        else
            d->decimals = code - 2;
        return true;
    };
    Decimal weight, tare;
    for (const auto& [at, d] : {std::pair<qsizetype, Decimal*>{3, &weight}, {9, &tare}})
        if (!digits(at, d)) {
            const QByteArrayView f = frame.sliced(at, 6);
            Decimal any;
            if (parseDecimal(trimmed(f), -1, &any))
                return damaged(tx(TextIncrement).arg(increment).arg(visible(f)));
            return damaged(tx(TextNotANumber).arg(visible(f)));
        }
    r.net = swb & 0x01;
    const bool negative = swb & 0x02;
    const bool outOfRange = swb & 0x04;
    r.overload = outOfRange && !negative;
    r.underload = outOfRange && negative;
    r.motion = swb & 0x08;
    r.stable = !r.motion;
    const QString unit = (swb & 0x10) ? QStringLiteral("kg") : QStringLiteral("lb");
    if (negative)
        weight.mantissa = -weight.mantissa;
    r.kind = TerminalReading::Kind::Weight;
    setWeight(&r, weight, unit);
    r.tareKilograms = toKilograms(tare, unit);
    r.tare = tare.mantissa != 0;
    return r;
}

// ---------------------------------------------------------------- ASCII fields

// The StatusMap word's meaning: "stable", "motion", "over", "under"; empty
// for a word the map does not name.
QString statusMeaning(const TerminalProfile& profile, const QString& word)
{
    for (const QString& entry : profile.statusMap.split(u',')) {
        const qsizetype colon = entry.indexOf(u':');
        if (colon > 0 && entry.left(colon).trimmed() == word)
            return entry.mid(colon + 1).trimmed().toLower();
    }
    return {};
}

bool applyStatus(const TerminalProfile& profile, QByteArrayView field, TerminalReading* r)
{
    const QString meaning = statusMeaning(profile, QString::fromLatin1(trimmed(field)));
    if (meaning.isEmpty())
        return false;
    r->motion = meaning == QLatin1String("motion");
    r->overload = meaning == QLatin1String("over");
    r->underload = meaning == QLatin1String("under");
    r->stable = meaning == QLatin1String("stable");
    return true;
}

bool applyKind(QByteArrayView field, TerminalReading* r)
{
    const QByteArrayView k = trimmed(field);
    if (k == "GS")
        r->net = false;
    else if (k == "NT")
        r->net = true;
    else
        return false;
    return true;
}

QList<QByteArrayView> splitFields(QByteArrayView frame, const QByteArray& separator)
{
    QList<QByteArrayView> fields;
    while (true) {
        const qsizetype at = frame.indexOf(separator);
        if (at < 0) {
            fields.append(frame);
            return fields;
        }
        fields.append(frame.first(at));
        frame = frame.sliced(at + separator.size());
    }
}

// HH,KK,±wwwwwww,UU: the weight is a sign and seven characters (blanks, the
// number with its point, if any).
TerminalReading readStGsFields(const TerminalProfile& profile, const QList<QByteArrayView>& fields)
{
    const int needed =
        1 + std::max({profile.statusField, profile.kindField, profile.weightField, profile.unitField});
    if (fields.size() < needed)
        return damaged(tx(TextFieldMissing).arg(fields.size() + 1));
    if (fields.size() > needed)
        return damaged(tx(TextUnknownFrame).arg(visible(fields.value(needed))));
    TerminalReading r;
    if (!applyStatus(profile, fields[profile.statusField], &r))
        return damaged(tx(TextUnknownStatus).arg(visible(fields[profile.statusField])));
    if (!applyKind(fields[profile.kindField], &r))
        return damaged(tx(TextUnknownFrame).arg(visible(fields[profile.kindField])));
    QString unit;
    if (!readUnit(fields[profile.unitField], profile, &unit))
        return damaged(tx(TextUnknownUnit).arg(visible(fields[profile.unitField])));
    r.unit = unit;
    r.kind = TerminalReading::Kind::Weight;
    const QByteArrayView w = fields[profile.weightField];
    Decimal d;
    bool ok = w.size() == 8 && (w[0] == '+' || w[0] == '-');
    if (ok) {
        qsizetype i = 1;
        while (i < w.size() && w[i] == ' ')
            ++i;
        ok = parseDecimal(w.sliced(i), profile.decimals, &d) && w.sliced(i).front() != '-';
        if (ok && w[0] == '-')
            d.mantissa = -d.mantissa;
    }
    if (!ok) {
        if (r.overload || r.underload)
            return r;
        return damaged(tx(TextNotANumber).arg(visible(w)));
    }
    setWeight(&r, d, unit);
    return r;
}

TerminalReading readStGs(const TerminalProfile& profile, QByteArrayView frame)
{
    if (const qsizetype at = strangeByte(frame); at >= 0)
        return strangeByteFrame(frame, at);
    return readStGsFields(profile, splitFields(frame, profile.separator));
}

// "     12340kg": a weight right-aligned in ten and a unit of two.
bool readWeightWithUnit(const TerminalProfile& profile, QByteArrayView field, Decimal* d, QString* unit)
{
    if (field.size() != 12)
        return false;
    return readAligned(field.first(10), profile.decimals, d) && !field.sliced(10).startsWith(' ')
        && readUnit(field.sliced(10), profile, unit) && !trimmed(field.sliced(10)).isEmpty();
}

// Live weight: a stgs line. Stored: HH,KK,weight,PT<tare>,xxxxx-yyyyyy.
// Refused: HH,KK,NO.
TerminalReading readAlibi(const TerminalProfile& profile, QByteArrayView frame)
{
    if (const qsizetype at = strangeByte(frame); at >= 0)
        return strangeByteFrame(frame, at);
    const QList<QByteArrayView> fields = splitFields(frame, profile.separator);
    if (fields.size() == 3 && trimmed(fields[2]) == "NO") {
        TerminalReading r;
        if (!applyStatus(profile, fields[0], &r))
            return damaged(tx(TextUnknownStatus).arg(visible(fields[0])));
        if (!applyKind(fields[1], &r))
            return damaged(tx(TextUnknownFrame).arg(visible(fields[1])));
        r.kind = TerminalReading::Kind::Refused;
        r.why = r.motion ? tx(TextNotStandstill)
            : r.overload ? tx(TextOverload)
            : r.underload ? tx(TextUnderload)
                         : tx(TextRefused);
        return r;
    }
    if (fields.size() != 5)
        return readStGsFields(profile, fields);
    TerminalReading r;
    if (!applyStatus(profile, fields[0], &r))
        return damaged(tx(TextUnknownStatus).arg(visible(fields[0])));
    if (!applyKind(fields[1], &r))
        return damaged(tx(TextUnknownFrame).arg(visible(fields[1])));
    Decimal weight, tare;
    QString unit, tareUnit;
    if (!readWeightWithUnit(profile, fields[2], &weight, &unit))
        return damaged(tx(TextNotANumber).arg(visible(fields[2])));
    // "PT" and the tare right-aligned in ten ("PT         0kg"); a blank
    // between the two is read as well.
    QByteArrayView tareField = fields[3].startsWith("PT") ? fields[3].sliced(2) : QByteArrayView();
    if (tareField.size() == 13 && tareField.front() == ' ')
        tareField = tareField.sliced(1);
    if (!readWeightWithUnit(profile, tareField, &tare, &tareUnit))
        return damaged(tx(TextNotANumber).arg(visible(fields[3])));
    static const QRegularExpression idForm(QStringLiteral("^([0-9]{1,9})-([0-9]{1,9})$"));
    const QString id = QString::fromLatin1(trimmed(fields[4]));
    const QRegularExpressionMatch match = idForm.match(id);
    const qint64 alibi = match.hasMatch() ? match.captured(2).toLongLong() : 0;
    if (alibi <= 0 || alibi > std::numeric_limits<qint32>::max())
        return damaged(tx(TextBadAlibi).arg(visible(fields[4])));
    r.kind = TerminalReading::Kind::Stored;
    setWeight(&r, weight, unit);
    r.tareKilograms = toKilograms(tare, tareUnit);
    r.tare = tare.mantissa != 0;
    r.alibi = qint32(alibi);
    r.alibiId = id;
    return r;
}

// ---------------------------------------------------------------- MT-SICS

// "S S     100.00 kg", "S D ...", "S I", "S +", "S -", "ES", "ET", "EL".
TerminalReading readSics(const TerminalProfile& profile, QByteArrayView frame)
{
    if (const qsizetype at = strangeByte(frame); at >= 0)
        return strangeByteFrame(frame, at);
    const QByteArrayView t = trimmed(frame);
    if (t == "ES" || t == "ET" || t == "EL")
        return answer(t == "ES" ? tx(TextUnknownCommand) + QStringLiteral(" (ES)")
                          : t == "ET" ? tx(TextCommError) + QStringLiteral(" (ET)")
                                      : tx(TextTerminalError) + QStringLiteral(" (EL)"));
    QList<QByteArrayView> tokens;
    for (QByteArrayView rest = t; !rest.isEmpty();) {
        qsizetype i = 0;
        while (i < rest.size() && !isBlank(rest[i]))
            ++i;
        tokens.append(rest.first(i));
        rest = trimmed(rest.sliced(i));
    }
    if (tokens.size() < 2 || tokens[0] != "S")
        return damaged(tx(TextUnknownFrame).arg(visible(t)));
    const QByteArrayView status = tokens[1];
    TerminalReading r;
    if (status == "I" && tokens.size() == 2)
        return answer(tx(TextBusy) + QStringLiteral(" (S I)"));
    if ((status == "+" || status == "-") && tokens.size() == 2) {
        r.kind = TerminalReading::Kind::Weight;
        r.overload = status == "+";
        r.underload = status == "-";
        r.unit = profile.unit;
        return r;
    }
    if (status != "S" && status != "D")
        return damaged(tx(TextUnknownStatus).arg(visible(status)));
    if (tokens.size() != 4)
        return damaged(tokens.size() < 4 ? tx(TextFieldMissing).arg(tokens.size() + 1)
                                         : tx(TextUnknownFrame).arg(visible(t)));
    r.stable = status == "S";
    r.motion = !r.stable;
    Decimal d;
    if (tokens[2].size() > 10 || !parseDecimal(tokens[2], profile.decimals, &d))
        return damaged(tx(TextNotANumber).arg(visible(tokens[2])));
    QString unit;
    if (!readUnit(tokens[3], profile, &unit))
        return damaged(tx(TextUnknownUnit).arg(visible(tokens[3])));
    r.kind = TerminalReading::Kind::Weight;
    setWeight(&r, d, unit);
    return r;
}

} // namespace

TerminalReading readTerminalFrame(const TerminalProfile& profile, const QByteArray& frame)
{
    if (frame.size() > TerminalFramer::MaxFrameLength + profile.checksumLength)
        return damaged(tx(TextLength).arg(frame.size()).arg(TerminalFramer::MaxFrameLength));
    // Toledo's status bytes may be blanks and its checksum anything, so only
    // the other families read a blank frame or an echo as nothing.
    if (profile.family != TerminalFamily::Toledo && (trimmed(frame).isEmpty() || isEcho(profile, frame)))
        return {};
    switch (profile.family) {
    case TerminalFamily::Sma:
        return readSma(profile, frame);
    case TerminalFamily::Toledo:
        return readToledo(profile, frame);
    case TerminalFamily::StGs:
        return readStGs(profile, trimmed(frame));
    case TerminalFamily::Sics:
        return readSics(profile, frame);
    case TerminalFamily::AlibiStore:
        return readAlibi(profile, trimmed(frame));
    case TerminalFamily::Dialect1:
    case TerminalFamily::Dialect2:
        break; // read by parseTerminalLine
    }
    return {};
}

// ---------------------------------------------------------------- framer

TerminalFramer::TerminalFramer(const TerminalProfile& profile) : m_profile(profile) {}

void TerminalFramer::setProfile(const TerminalProfile& profile)
{
    m_profile = profile;
    clear();
}

QList<QByteArray> TerminalFramer::feed(const QByteArray& bytes)
{
    QList<QByteArray> frames;
    m_buffer.append(bytes);
    const QByteArray& start = m_profile.frameStart;
    const QByteArray& end = m_profile.frameEnd.isEmpty() ? QByteArrayLiteral("\n") : m_profile.frameEnd;
    const qsizetype check = m_profile.checksumLength;
    while (true) {
        if (m_discarding) {
            // The rest of an over-long line: skip to its end.
            const qsizetype e = m_buffer.indexOf(end);
            if (e < 0) {
                m_buffer = m_buffer.right(end.size() - 1);
                return frames;
            }
            m_buffer.remove(0, e + end.size());
            m_discarding = false;
            continue;
        }
        if (!start.isEmpty() && !m_inFrame) {
            const qsizetype s = m_buffer.indexOf(start);
            if (s < 0) {
                m_buffer = m_buffer.right(start.size() - 1); // a start cut in two
                return frames;
            }
            m_buffer.remove(0, s + start.size());
            m_inFrame = true;
        }
        const qsizetype e = m_buffer.indexOf(end);
        if (!start.isEmpty()) {
            // A new start before the end: the frame before it was cut off.
            const qsizetype s = m_buffer.indexOf(start);
            if (s >= 0 && (e < 0 || s < e)) {
                m_buffer.remove(0, s);
                m_inFrame = false;
                ++m_dropped;
                continue;
            }
        }
        if (e < 0 || e > MaxFrameLength) {
            if (e > MaxFrameLength || m_buffer.size() > MaxFrameLength + end.size()) {
                ++m_dropped;
                if (start.isEmpty()) {
                    m_discarding = true;
                } else {
                    // Without its end in sight the frame is lost; with it, what
                    // follows the end is read on.
                    m_inFrame = false;
                    if (e < 0) {
                        m_buffer.clear();
                        return frames;
                    }
                    m_buffer.remove(0, e + end.size());
                }
                continue;
            }
            return frames;
        }
        if (m_buffer.size() < e + end.size() + check)
            return frames; // the checksum after the end is still to come
        frames.append(m_buffer.left(e) + m_buffer.mid(e + end.size(), check));
        m_buffer.remove(0, e + end.size() + check);
        m_inFrame = false;
    }
}

QString terminalReadingWords(const TerminalReading& r, bool withNet, bool withWhy)
{
    constexpr int TextNet = 5950;
    constexpr int TextMotion = 5951;
    constexpr int TextOverload = 5952;
    constexpr int TextUnderload = 5953;
    constexpr int TextTerminalError = 5954;
    constexpr int TextDamagedFrame = 5955;
    if (r.kind == TerminalReading::Kind::Damaged)
        return withWhy && !r.why.isEmpty() ? tx(TextDamagedFrame) + QStringLiteral(": ") + r.why : tx(TextDamagedFrame);
    if (r.kind == TerminalReading::Kind::Answer)
        return r.why.isEmpty() ? tx(TextTerminalError)
                               : tx(TextTerminalError) + QStringLiteral(" (") + visibleLine(r.why) + u')';
    QStringList words;
    if (r.net && withNet)
        words.append(tx(TextNet));
    // A refusal without another reason is the terminal's word for motion.
    if (r.motion || (r.kind == TerminalReading::Kind::Refused && !r.overload && !r.underload && !r.error))
        words.append(tx(TextMotion));
    if (r.overload)
        words.append(tx(TextOverload));
    if (r.underload)
        words.append(tx(TextUnderload));
    if (r.error)
        words.append(tx(TextTerminalError));
    return words.join(QStringLiteral(", "));
}

} // namespace pondra
