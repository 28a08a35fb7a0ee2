/*
 * Plays a weighing terminal that speaks one of several wire formats, chosen by profile. Bytes from
 * the line enter through feed(), which cuts them into requests; request() then builds the answer
 * from the current weight, flags and unit and applies the faults switched on for testing. The
 * streaming profiles ignore requests and hand out their frames through streamFrame() instead, with
 * the same request counter and the same drop setting. Text commands change that shared state
 * through command(), which returns one reply line. The last alibi number is kept in a small state
 * file, read by loadState() and rewritten when a number is taken or set.
 */
#include "Terminal.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <cmath>
#include <cstdio>

namespace pondra::sim {

namespace {

const QByteArray CrLf = QByteArrayLiteral("\r\n");

// Leaves *on untouched when the text is not understood, so command() can pass a live flag and a
// typing error does not change it.
bool parseOnOff(const QString& text, bool* on)
{
    const QString t = text.toLower();
    if (t == QLatin1String("on") || t == QLatin1String("1"))
        *on = true;
    else if (t == QLatin1String("off") || t == QLatin1String("0"))
        *on = false;
    else
        return false;
    return true;
}

// Zero or a negative n gives 1, so callers choose the direction of scaling themselves.
qint64 powerOfTen(int n)
{
    qint64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// num / den rounded half away from zero; den > 0.
qint64 roundedDivision(qint64 num, qint64 den)
{
    // Works on the magnitude because integer division cuts towards zero: -1500 / 1000 becomes
    // (3000 + 1000) / 2000 = 2 and then -2, while 1499 / 1000 becomes 3998 / 2000 = 1.
    const qint64 magnitude = num < 0 ? -num : num;
    const qint64 q = (magnitude * 2 + den) / (den * 2);
    return num < 0 ? -q : q;
}

} // namespace

// Keeps only the path; the alibi number is not read until loadState() is called.
Terminal::Terminal(const QString& stateFile)
    : m_stateFile(stateFile)
{
}

// setProfile() accepts exactly these lower-case names. A name added here without branches of its
// own would be polled with "SI" like sics and answer with the stgs frame.
QStringList Terminal::profiles()
{
    return {QStringLiteral("dialect1"), QStringLiteral("dialect2"), QStringLiteral("sma"), QStringLiteral("toledo"),
            QStringLiteral("stgs"),     QStringLiteral("sics"),     QStringLiteral("alibi")};
}

bool Terminal::setProfile(const QString& name)
{
    if (!profiles().contains(name))
        return false;
    // Has to be set before the unit and decimals are checked below, since unitAllowed() and
    // decimalsAllowed() judge by m_profile. An unknown name has already returned and changed
    // nothing.
    m_profile = name;
    if (name == QLatin1String("dialect1"))
        m_dialect = 1;
    else if (name == QLatin1String("dialect2"))
        m_dialect = 2;
    // Half a request received under the old profile must not become the start of one in the new
    // profile.
    for (QByteArray& buffer : m_lineBuffer)
        buffer.clear();
    // What the new profile cannot show falls back to plain kilograms.
    if (!unitAllowed(m_unit)) {
        m_unit = QStringLiteral("kg");
        m_decimals = 0;
    }
    // Catches a unit that is still allowed with decimals that are not: kilograms at -2 decimals
    // under toledo fall back to 0 when the profile changes to sma.
    if (!decimalsAllowed(m_decimals))
        m_decimals = usualDecimals(m_unit);
    return true;
}

bool Terminal::setDialect(int dialect)
{
    if (dialect < 0 || dialect > 2)
        return false;
    // Dialect 0 also selects the dialect1 profile. setProfile() writes 1 or 2 into m_dialect, so
    // the number asked for is stored afterwards, and status() then reports 0 as given.
    setProfile(dialect == 2 ? QStringLiteral("dialect2") : QStringLiteral("dialect1"));
    m_dialect = dialect;
    return true;
}

// Decides which way output leaves: feed() answers nothing for these profiles, and streamFrame()
// yields frames for them alone.
bool Terminal::continuous() const
{
    return m_profile == QLatin1String("toledo") || m_profile == QLatin1String("stgs");
}

void Terminal::setOn(bool on)
{
    // The buffers are emptied on either change, so a request begun before switching off is not
    // completed by bytes that arrive after switching on.
    m_on = on;
    for (QByteArray& buffer : m_lineBuffer)
        buffer.clear();
}

// Returns the answers in the order of their requests, none when nothing was complete. The channel
// picks the line buffer, so a request split over several reads is joined without mixing in bytes
// from another channel. The time is used for the date and time in stored records.
QList<QByteArray> Terminal::feed(const QByteArray& bytes, const QDateTime& now, int channel)
{
    QList<QByteArray> answers;
    if (!m_on)
        return answers; // a switched-off terminal hears nothing, not even later
    // A request is complete with its one byte, so no buffer is needed: "GxA" in one read gives a
    // weight and then a storage record. Lower-case letters count as noise.
    if (m_profile == QLatin1String("dialect1")) {
        // Single-character requests; everything else on the line is noise.
        for (const char c : bytes) {
            if (c == 'G' || c == 'A')
                answers += request(c == 'G' ? Request::Weight : Request::Store, now);
        }
        return answers;
    }
    if (continuous())
        return answers; // a streaming terminal takes no requests
    QByteArray& buffer = m_lineBuffer[channel];
    // Added before lineRequests() runs, because that function takes complete lines out of this
    // same buffer and leaves the unfinished rest for the next call.
    buffer += bytes;
    // SMA requests are LF W CR; the others are lines ending in CR LF.
    answers = lineRequests(channel, m_profile == QLatin1String("sma") ? '\r' : '\n', now);
    // A line that never ends must not grow without bound.
    if (buffer.size() > 4096)
        buffer.clear();
    return answers;
}

// Consumes the complete lines of one channel. With '\n' as the end, "READ\r\nP" gives one weight
// request and leaves "P" waiting.
QList<QByteArray> Terminal::lineRequests(int channel, char end, const QDateTime& now)
{
    QByteArray& buffer = m_lineBuffer[channel];
    QList<QByteArray> answers;
    qsizetype at;
    while ((at = buffer.indexOf(end)) >= 0) {
        QByteArray line = buffer.left(at);
        buffer.remove(0, at + 1);
        // An SMA request "\nW\r" is cut at CR and still carries its leading LF, while "SI\r\n" is
        // cut at LF and still carries its CR. Both are removed so that the comparisons below see
        // the bare word.
        if (end == '\r') {
            while (line.startsWith('\n'))
                line.remove(0, 1);
        } else if (line.endsWith('\r')) {
            line.chop(1);
        }
        // dialect2 and alibi stay silent on lines they do not know, unlike sma and sics in the
        // last branch, which answer with an error.
        if (m_profile == QLatin1String("dialect2")) {
            if (line == "READ" || line == "P")
                answers += request(line == "P" ? Request::Store : Request::Weight, now);
        } else if (m_profile == QLatin1String("alibi")) {
            if (line == "RW" || line == "PID")
                answers += request(line == "PID" ? Request::Store : Request::Weight, now);
        } else if (!line.isEmpty()) {
            // Only sma and sics get this far. Empty lines were skipped above, so a stray line end
            // does not draw an error answer.
            const QByteArray poll = m_profile == QLatin1String("sma") ? "W" : "SI";
            answers += request(line == poll ? Request::Weight : Request::Unknown, now);
        }
    }
    return answers;
}

// Gives one answer or none. The order matters: a dropped request returns before an alibi number is
// taken or a prepared answer is used up, so both remain for the next store request.
QList<QByteArray> Terminal::request(Request what, const QDateTime& now)
{
    ++m_requests;
    // With m_drop at 3, requests 3, 6 and 9 go unanswered. The count does not restart when the
    // drop setting changes, and the test for > 0 also keeps the remainder from dividing by zero.
    if (m_drop > 0 && m_requests % m_drop == 0)
        return {};
    if (what == Request::Store && m_storageAnswer) {
        // Sent as given: no alibi number taken, no truncating or garbling.
        const QByteArray given = *m_storageAnswer + CrLf;
        // One prepared answer serves one store request; the next gets a real record again.
        m_storageAnswer.reset();
        return {given};
    }
    if (what == Request::Unknown) {
        // An empty text means the profile has no error answer, and the request is then met with
        // silence rather than an empty line.
        const QByteArray answer = unknownAnswer();
        return answer.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{m_garble ? garbled(answer) : answer};
    }
    QByteArray answer = what == Request::Weight ? weightAnswer() : storageAnswer(now);
    const bool dialect = m_profile.startsWith(QLatin1String("dialect"));
    // The dialect profiles are left out, so badsum has no effect on their answers.
    if (m_badsum && !dialect)
        answer = damaged(answer);
    // storageAnswer() has already taken and saved its number by now, so truncating a dialect1
    // record "A,42,..." to "A," still uses up number 42.
    if (m_truncate && what == Request::Store)
        answer = answer.left(2) + CrLf; // a record that lost alibi, weight, date and time
    if (m_garble)
        answer = garbled(answer);
    return {answer};
}

// An empty result means there is nothing to send this time: the profile does not stream, the
// terminal is off, or the frame was dropped.
std::optional<QByteArray> Terminal::streamFrame()
{
    if (!continuous() || !m_on)
        return std::nullopt;
    // The counter is shared with request(), so frames count towards the drop rhythm and m_drop at
    // 3 leaves out every third one.
    ++m_requests;
    if (m_drop > 0 && m_requests % m_drop == 0)
        return std::nullopt;
    QByteArray frame = m_profile == QLatin1String("toledo") ? toledoFrame() : stgsFrame();
    if (m_badsum && m_profile == QLatin1String("stgs"))
        frame = damaged(frame); // Toledo's own checksum is wrong instead
    return m_garble ? garbled(frame) : frame;
}

// Keeps the line ends and the first half of what lies between them, so the receiver gets a
// complete line with missing fields. "ST,GS,+0001234,kg" has 17 characters, of which the first 8
// remain: "ST,GS,+0".
QByteArray Terminal::damaged(const QByteArray& frame)
{
    qsizetype begin = 0;
    while (begin < frame.size() && frame.at(begin) == '\n')
        ++begin;
    qsizetype end = frame.size();
    while (end > begin && (frame.at(end - 1) == '\r' || frame.at(end - 1) == '\n'))
        --end;
    return frame.left(begin) + frame.mid(begin, (end - begin) / 2) + frame.mid(end);
}

// Like a line with wrong settings: the top bit set on every byte but the line ends.
QByteArray Terminal::garbled(QByteArray frame)
{
    for (qsizetype i = 0; i < frame.size(); ++i) {
        // 'G' (0x47) becomes 0xC7. CR and LF stay as they are, so the receiver can still find
        // where a line ends.
        if (frame.at(i) != '\r' && frame.at(i) != '\n')
            frame[i] = char(uchar(frame[i]) | 0x80);
    }
    return frame;
}

QByteArray Terminal::dottedWeight(qint32 weight)
{
    // Widened first, as the lowest 32-bit number has no positive counterpart in 32 bits.
    const qint64 w = weight;
    const qint64 magnitude = w < 0 ? -w : w;
    QByteArray text = QByteArray::number(magnitude / 1000) + '.'
        + QByteArray::number(magnitude % 1000).rightJustified(3, '0');
    // The sign is added separately because -50 / 1000 is 0 and would lose it: -50 gives "-0.050"
    // and 1234 gives "1.234".
    return w < 0 ? '-' + text : text;
}

// Converts kilograms to the displayed unit as a whole number of its last displayed digit. 1234 kg
// in tonnes with 3 decimals gives 1234, which magnitudeText() prints as "1.234"; in kilograms with
// -1 decimals it gives 123, counted in tens.
qint64 Terminal::shownScaled(qint64 kilograms) const
{
    const int d = m_decimals;
    // Pounds need a factor that is not a power of ten, so they go through floating point;
    // llround() rounds halves away from zero just as roundedDivision() does. 100 kg without
    // decimals gives 220.
    if (m_unit == QLatin1String("lb"))
        return std::llround(double(kilograms) / 0.45359237 * std::pow(10.0, d));
    // The other units stay in whole numbers and so round exactly. A 32-bit weight in grams with 5
    // decimals grows by a factor of 10^8 to about 2 * 10^17, which fits 64 bits even when
    // roundedDivision() doubles it.
    qint64 num = kilograms * (d > 0 ? powerOfTen(d) : 1);
    qint64 den = d < 0 ? powerOfTen(-d) : 1;
    if (m_unit == QLatin1String("t"))
        den *= 1000;
    else if (m_unit == QLatin1String("g"))
        num *= 1000;
    return roundedDivision(num, den);
}

QByteArray Terminal::magnitudeText(qint64 scaled) const
{
    const qint64 magnitude = scaled < 0 ? -scaled : scaled;
    if (m_decimals <= 0)
        return QByteArray::number(magnitude);
    // The fraction is padded to the full number of decimals: 5 with 3 decimals gives "0.005", not
    // "0.5".
    const qint64 p = powerOfTen(m_decimals);
    return QByteArray::number(magnitude / p) + '.' + QByteArray::number(magnitude % p).rightJustified(m_decimals, '0');
}

QByteArray Terminal::signedText(qint64 scaled) const
{
    return (scaled < 0 ? QByteArray("-") : QByteArray()) + magnitudeText(scaled);
}

// The two dialects send m_weight itself, so net, motion, range flags and unit do not affect them.
// The other formats go through shownValue().
QByteArray Terminal::weightAnswer() const
{
    if (m_profile == QLatin1String("dialect1"))
        return "G," + QByteArray::number(m_weight) + CrLf;
    if (m_profile == QLatin1String("dialect2")) {
        // Status "ST" (stable), "GS" (gross) at characters 4 and 5, weight field.
        return "ST,GS," + dottedWeight(m_weight).rightJustified(9, ' ') + "kg" + CrLf;
    }
    if (m_profile == QLatin1String("sma"))
        return smaFrame();
    if (m_profile == QLatin1String("sics"))
        return sicsFrame();
    if (m_profile == QLatin1String("toledo"))
        return toledoFrame();
    return stgsFrame(); // stgs, and the live weight of alibi
}

QByteArray Terminal::unknownAnswer() const
{
    if (m_profile == QLatin1String("sma"))
        return "\n?\r";
    if (m_profile == QLatin1String("sics"))
        return "ES" + CrLf;
    return {};
}

// LF s r n m f WWWWWWWWWW uuu CR
QByteArray Terminal::smaFrame() const
{
    const qint64 shown = shownValue();
    // There is room for one status character, so the first match wins: an error hides an overload,
    // and a net weight of zero shows 'T' rather than 'Z'.
    char status = ' ';
    if (m_error)
        status = 'E';
    else if (m_over)
        status = 'O';
    else if (m_under)
        status = 'U';
    else if (m_net)
        status = 'T';
    else if (shown == 0)
        status = 'Z';
    QByteArray frame("\n");
    frame += status;
    frame += '1';
    frame += m_net ? 'N' : 'G';
    frame += m_motion ? 'M' : ' ';
    frame += ' ';
    // The sign is put on before padding and so stands next to the digits. A longer text is not cut
    // and would widen the frame.
    frame += signedText(shown).rightJustified(10, ' ');
    frame += m_unit.toLatin1().leftJustified(3, ' ');
    return frame + '\r';
}

// STX SWA SWB SWC wwwwww tttttt CR CHK
QByteArray Terminal::toledoFrame() const
{
    const qint64 shown = shownValue();
    // The low three bits hold the decimals plus 2, so the allowed range of -2 to 5 exactly fills
    // codes 0 to 7; a wider range would spill into the increment bits. Kilograms without decimals
    // give 0x20 + 0x08 + 0x02 = 0x2A.
    char swa = char(0x20 | (1 << 3) | (m_decimals + 2)); // increment x1, decimal point code
    char swb = 0x20;
    if (m_net)
        swb |= 0x01;
    // Overload and underload share bit 0x04 and are told apart by the minus bit 0x02. A merely
    // negative weight sets the minus bit alone.
    if (m_over)
        swb |= 0x04;
    else if (m_under)
        swb |= 0x04 | 0x02;
    else if (shown < 0)
        swb |= 0x02;
    if (m_motion)
        swb |= 0x08;
    // A clear bit stands for pounds, the only other unit that unitAllowed() lets this profile
    // have.
    if (m_unit == QLatin1String("kg"))
        swb |= 0x10;
    // The fields are six digits without a sign, which travels in swb for the weight. Larger values
    // are held at 999999 so that the frame keeps its length.
    const auto digits = [](qint64 value) {
        const qint64 magnitude = qMin<qint64>(value < 0 ? -value : value, 999999);
        return QByteArray::number(magnitude).rightJustified(6, '0');
    };
    QByteArray frame;
    frame += '\x02';
    frame += swa;
    frame += swb;
    frame += char(0x20);
    frame += digits(shown);
    frame += digits(m_net ? shownScaled(m_tare) : 0);
    frame += '\r';
    int sum = 0;
    for (const char c : frame)
        sum += uchar(c);
    // The check byte brings the sum of all bytes from STX to CR up to a multiple of 128. An empty
    // scale in kilograms, gross and without decimals, sums to 713, so the check is 55 and the
    // total 768.
    int check = -sum & 0x7F;
    // One more, wrapped from 127 to 0, is wrong for any frame yet still a seven-bit value.
    if (m_badsum)
        check = (check + 1) & 0x7F;
    return frame + char(check);
}

namespace {

// Overload goes before underload and both before motion. alibiStoreFrame() stores only when the
// result is "ST".
QByteArray stgsStatus(bool over, bool under, bool motion)
{
    return over ? "OL" : under ? "UL" : motion ? "US" : "ST";
}

} // namespace

// HH,KK,+wwwwwww,UU CR LF
QByteArray Terminal::stgsFrame() const
{
    const qint64 shown = shownValue();
    // The sign stands before the zero padding and the decimal point counts as one of the seven
    // characters: -25 kg gives "-0000025" and 1.234 t gives "+001.234".
    return stgsStatus(m_over, m_under, m_motion) + ',' + (m_net ? "NT" : "GS") + ','
        + (shown < 0 ? '-' : '+') + magnitudeText(shown).rightJustified(7, '0') + ','
        + m_unit.toLatin1().leftJustified(2, ' ') + CrLf;
}

// S S <weight in 10> <unit> CR LF
QByteArray Terminal::sicsFrame() const
{
    // Error, busy, overload and underload, in this order, replace the weight altogether. Motion
    // only turns the second letter from 'S' to 'D', and the weight is still sent.
    if (m_error)
        return "ES" + CrLf;
    if (m_busy)
        return "S I" + CrLf;
    if (m_over)
        return "S +" + CrLf;
    if (m_under)
        return "S -" + CrLf;
    return QByteArray("S ") + (m_motion ? 'D' : 'S') + ' ' + signedText(shownValue()).rightJustified(10, ' ') + ' '
        + m_unit.toLatin1() + CrLf;
}

// ST,GS,<w in 10><uu>,PT<t in 10><uu>,00001-<alibi in 6> CR LF, or HH,KK,NO CR LF
QByteArray Terminal::alibiStoreFrame()
{
    const QByteArray status = stgsStatus(m_over, m_under, m_motion);
    const QByteArray kind = m_net ? "NT" : "GS";
    if (status != "ST")
        return status + ',' + kind + ",NO" + CrLf; // nothing stored, no number taken
    // Raised and saved before the record is built, so a restart continues after the last number
    // sent: 41 in the file makes this record 42. If saving fails, the record still goes out and
    // the failure is only logged.
    ++m_alibi;
    if (!saveState())
        std::fprintf(stderr, "scale-sim: cannot write state file %s\n", qPrintable(m_stateFile));
    const QByteArray unit = m_unit.toLatin1().leftJustified(2, ' ');
    return "ST," + kind + ',' + signedText(shownValue()).rightJustified(10, ' ') + unit + ",PT"
        + signedText(m_net ? shownScaled(m_tare) : 0).rightJustified(10, ' ') + unit + ",00001-"
        + QByteArray::number(m_alibi).rightJustified(6, '0') + CrLf;
}

QByteArray Terminal::storageAnswer(const QDateTime& now)
{
    // Returns here because alibiStoreFrame() takes its own number, or none when the weight is not
    // stable; falling through would count twice.
    if (m_profile == QLatin1String("alibi"))
        return alibiStoreFrame();
    // The dialects store whatever the motion and range flags say.
    ++m_alibi;
    if (!saveState())
        std::fprintf(stderr, "scale-sim: cannot write state file %s\n", qPrintable(m_stateFile));
    const QByteArray date = now.toString(QStringLiteral("dd/MM/yy")).toLatin1();
    if (m_profile == QLatin1String("dialect1")) {
        return "A," + QByteArray::number(m_alibi) + ',' + QByteArray::number(m_weight) + ',' + date + ','
            + now.toString(QStringLiteral("HH:mm:ss")).toLatin1() + CrLf;
    }
    // dialect2 separates with semicolons, writes 1234 as "1.234" and gives the time without
    // seconds.
    return "P;" + QByteArray::number(m_alibi) + ';' + dottedWeight(m_weight) + ';' + date + ';'
        + now.toString(QStringLiteral("HH:mm")).toLatin1() + CrLf;
}

bool Terminal::unitAllowed(const QString& unit) const
{
    if (m_profile.startsWith(QLatin1String("dialect")))
        return unit == QLatin1String("kg");
    if (m_profile == QLatin1String("toledo"))
        return unit == QLatin1String("kg") || unit == QLatin1String("lb");
    if (m_profile == QLatin1String("stgs") || m_profile == QLatin1String("alibi"))
        return unit == QLatin1String("kg") || unit == QLatin1String("t") || unit == QLatin1String("g");
    // sma and sics show all four units.
    return unit == QLatin1String("kg") || unit == QLatin1String("t") || unit == QLatin1String("g")
        || unit == QLatin1String("lb");
}

int Terminal::usualDecimals(const QString& unit)
{
    // Three decimals keep a tonne display exact to the kilogram.
    return unit == QLatin1String("t") ? 3 : 0;
}

bool Terminal::decimalsAllowed(int decimals) const
{
    if (m_profile.startsWith(QLatin1String("dialect")))
        return decimals == 0;
    // Toledo also counts in tens and hundreds (decimal point codes 0 and 1).
    const int lowest = m_profile == QLatin1String("toledo") ? -2 : 0;
    return decimals >= lowest && decimals <= 5;
}

// Returns an empty string on success, otherwise the reply line with the error. The decimals are
// reset as well, so a test that wants special decimals must set the unit first.
QString Terminal::setUnit(const QString& unit)
{
    if (!unitAllowed(unit))
        return QStringLiteral("error %1 does not show the unit %2").arg(m_profile, unit);
    m_unit = unit;
    m_decimals = usualDecimals(unit);
    return QString();
}

QString Terminal::setDecimals(int decimals)
{
    // Even 0 is refused here, although decimalsAllowed() accepts it for the dialects.
    if (m_profile.startsWith(QLatin1String("dialect")))
        return QStringLiteral("error %1 has fixed decimals").arg(m_profile);
    if (!decimalsAllowed(decimals))
        return QStringLiteral("error %1 shows %2 to 5 decimals")
            .arg(m_profile)
            .arg(m_profile == QLatin1String("toledo") ? -2 : 0);
    m_decimals = decimals;
    return QString();
}

void Terminal::loadState()
{
    // A missing file or an unreadable number means counting from 0, so the first record gets
    // number 1. If the line occurs more than once, the last one counts.
    m_alibi = 0;
    QFile file(m_stateFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("alibi="))
            m_alibi = line.mid(6).trimmed().toInt();
    }
}

bool Terminal::saveState() const
{
    // QSaveFile replaces the old file only in commit(), so an interrupted write leaves the
    // previous number in place, and a failed write makes commit() return false.
    QSaveFile file(m_stateFile);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("alibi=" + QByteArray::number(m_alibi) + '\n');
    return file.commit();
}

QString Terminal::status() const
{
    const auto onOff = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
    const QString dialect =
        m_profile.startsWith(QLatin1String("dialect")) ? QString::number(m_dialect) : QStringLiteral("-");
    // Three templates are filled separately and then joined, so a field can be added to one
    // without renumbering the places in the others.
    return QStringLiteral("weight=%1 alibi=%2 dialect=%3 drop=%4 delay=%5 garble=%6 truncate=%7 power=%8 answer=%9")
               .arg(m_weight)
               .arg(m_alibi)
               .arg(dialect)
               .arg(m_drop)
               .arg(m_delayMs)
               .arg(onOff(m_garble), onOff(m_truncate), onOff(m_on))
               .arg(m_storageAnswer ? QStringLiteral("pending") : QStringLiteral("none"))
        + QStringLiteral(" profile=%1 tare=%2 net=%3 motion=%4 over=%5 under=%6 unit=%7 decimals=%8 rate=%9")
              .arg(m_profile)
              .arg(m_tare)
              .arg(onOff(m_net), onOff(m_motion), onOff(m_over), onOff(m_under), m_unit)
              .arg(m_decimals)
              .arg(m_rateHz)
        + QStringLiteral(" badsum=%1 error=%2 busy=%3").arg(onOff(m_badsum), onOff(m_error), onOff(m_busy));
}

// "answer TEXT": TEXT is everything after the one blank behind the word, so
// damaged lines keep their spacing; "answer" alone sends an empty line.
QString Terminal::answerCommand(const QString& line)
{
    // Trimming puts the word at the very start, at the price of blanks at the end of TEXT. Of two
    // blanks after "answer" the second survives as part of TEXT.
    const QString trimmed = line.trimmed();
    QString text = trimmed.mid(QLatin1String("answer").size());
    if (!text.isEmpty())
        text.remove(0, 1);
    // Waits for the next store request that is not dropped; a second "answer" before that is meant
    // to go through here too.
    setStorageAnswer(text.toLocal8Bit());
    return text.isEmpty() ? QStringLiteral("ok answer") : QStringLiteral("ok answer ") + text;
}

QString Terminal::command(const QString& line)
{
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QString();
    const QString name = words.at(0).toLower();
    // Gets the original line, since the words were split from a simplified copy that has lost
    // repeated blanks.
    if (name == QLatin1String("answer"))
        return answerCommand(line);
    if (name == QLatin1String("status"))
        return QStringLiteral("ok ") + status();
    // Tested before the word count, because these commands take no argument.
    if (words.size() == 1 && (name == QLatin1String("on") || name == QLatin1String("off"))) {
        setOn(name == QLatin1String("on"));
        return QStringLiteral("ok ") + name;
    }
    if (words.size() != 2)
        return QStringLiteral("error usage: w KG | tare KG | motion|over|under|net|badsum|error|busy on|off | "
                              "unit kg|t|g|lb | decimals N | rate HZ | profile NAME | drop N | delay MS | "
                              "garble on|off | truncate on|off | alibi N | dialect N | answer [TEXT] | off | on | "
                              "unplug | plug | hangup | status | quit");
    const QString arg = words.at(1);
    // The words that simply switch a flag map to their member here; a new flag needs its entry
    // here and its name in the usage text.
    bool* const flag = name == QLatin1String("garble") ? &m_garble
        : name == QLatin1String("truncate")            ? &m_truncate
        : name == QLatin1String("motion")              ? &m_motion
        : name == QLatin1String("over")                ? &m_over
        : name == QLatin1String("under")               ? &m_under
        : name == QLatin1String("net")                 ? &m_net
        : name == QLatin1String("badsum")              ? &m_badsum
        : name == QLatin1String("error")               ? &m_error
        : name == QLatin1String("busy")                ? &m_busy
                                                       : nullptr;
    if (flag) {
        if (!parseOnOff(arg, flag))
            return QStringLiteral("error %1 takes on or off").arg(name);
        return QStringLiteral("ok ") + words.join(QLatin1Char(' '));
    }
    // Profile and unit take text, so they are handled before the argument is read as a number.
    if (name == QLatin1String("profile")) {
        if (!setProfile(arg.toLower()))
            return QStringLiteral("error unknown profile %1 (%2)").arg(arg, profiles().join(QLatin1Char(' ')));
        return QStringLiteral("ok ") + words.join(QLatin1Char(' '));
    }
    if (name == QLatin1String("unit")) {
        const QString error = setUnit(arg.toLower());
        return error.isEmpty() ? QStringLiteral("ok ") + words.join(QLatin1Char(' ')) : error;
    }
    bool ok = false;
    // Fractions and values beyond the range of int are refused here for all the commands that
    // follow.
    const int value = arg.toInt(&ok);
    if (!ok)
        return QStringLiteral("error not a whole number: ") + arg;
    if (name == QLatin1String("decimals")) {
        const QString error = setDecimals(value);
        if (!error.isEmpty())
            return error;
    } else if (name == QLatin1String("w") || name == QLatin1String("weight")) {
        // Weight and tare may be negative; the ranges of the later commands are part of their
        // conditions.
        m_weight = value;
    } else if (name == QLatin1String("tare")) {
        m_tare = value;
    } else if (name == QLatin1String("rate") && value >= 0 && value <= 100) {
        m_rateHz = value;
    } else if (name == QLatin1String("drop") && value >= 0) {
        m_drop = value;
    } else if (name == QLatin1String("delay") && value >= 0) {
        // Only stored and reported here; request() builds its answer at once whatever the value.
        m_delayMs = value;
    } else if (name == QLatin1String("alibi") && value >= 0) {
        m_alibi = value;
        // Written at once, so that a restart keeps the new number; after "alibi 41" the next
        // stored record is 42.
        saveState();
    } else if (name == QLatin1String("dialect") && setDialect(value)) {
    } else {
        // Values out of range end up here too, such as "rate 101" or "dialect 3", because their
        // conditions fail. A valid dialect was already set inside its condition, which is why that
        // branch is empty.
        return QStringLiteral("error unknown command or value: ") + line.simplified();
    }
    return QStringLiteral("ok ") + words.join(QLatin1Char(' '));
}

} // namespace pondra::sim
