// Terminal profiles: the files terminals/<name>.ini, shipped as resources or
// the installation's own, their escapes, their checks and the overrides of the
// workstation file.
#include "TerminalProfile.h"

#include "CommPort.h"
#include "IniFile.h"
#include "Texts.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

// The shipped profiles (data/terminals) live in this static library.
static void initTerminalResources()
{
    // The macro has to expand outside any namespace, so this wrapper sits above pondra. Without
    // the call the linker can drop the resource object of a static library, and the paths under
    // :/terminals would find nothing.
    Q_INIT_RESOURCE(terminals);
}

namespace pondra {

namespace {

constexpr int TextNoProfile = 5810;      // "%1" does not exist (looked in %2)
constexpr int TextNotAProfile = 5811;    // %1 has no [Profile]
constexpr int TextBadValue = 5812;       // %1: %2=%3 bad; allowed %4
constexpr int TextMissingKey = 5813;     // %1: %2 missing
constexpr int TextUnknownKey = 5814;     // %1: unknown key %2
constexpr int TextOverrideSource = 5815; // %1 (overridden by the settings file)
constexpr int TextBadName = 5816;        // bad profile name
// Stands in the "allowed" part of TextBadValue; the reason reported by parseLineSettings follows
// it in brackets.
constexpr int TextLineSettingForm = 5828;
constexpr int TextNumberRange = 5829;    // a number from %1 to %2
constexpr int TextStatusMapForm = 5833;
constexpr int TextPollNeeded = 5834;     // %1: mode poll needs %2

const QString ProfileSection = QStringLiteral("Profile");

// Registers the resources on the first call. The functions that look under ShippedFolder call it
// before they touch the file system.
void ensureResources()
{
    // A static local is initialised once, even with several threads. The comma operator runs the
    // void function and yields true as the value to store.
    static const bool done = (initTerminalResources(), true);
    Q_UNUSED(done);
}
const QString ShippedFolder = QStringLiteral(":/terminals");

struct FamilyName
{
    TerminalFamily family;
    const char* name;
};
// Read in both directions: the reader turns a Family value into the enum, terminalFamilyName()
// turns it back. A new family also has to be added to the list in the error text of the Family
// branch.
constexpr FamilyName Families[] = {
    {TerminalFamily::Dialect1, "dialect1"}, {TerminalFamily::Dialect2, "dialect2"}, {TerminalFamily::Sma, "sma"},
    {TerminalFamily::Toledo, "toledo"},     {TerminalFamily::StGs, "stgs"},         {TerminalFamily::Sics, "sics"},
    {TerminalFamily::AlibiStore, "alibi"},
};

// The spellings here must match the comparisons in ProfileReader::apply() exactly. A key listed
// here without a branch there would be accepted and have no effect.
const QStringList& knownKeys()
{
    static const QStringList keys = {
        QStringLiteral("Title"),        QStringLiteral("Family"),         QStringLiteral("Transport"),
        QStringLiteral("Host"),         QStringLiteral("Port"),           QStringLiteral("LineSetting"),
        QStringLiteral("Mode"),         QStringLiteral("Poll"),           QStringLiteral("Store"),
        QStringLiteral("FrameStart"),   QStringLiteral("FrameEnd"),       QStringLiteral("ChecksumLength"),
        QStringLiteral("Checksum"),     QStringLiteral("Separator"),      QStringLiteral("StatusField"),
        QStringLiteral("KindField"),    QStringLiteral("WeightField"),    QStringLiteral("UnitField"),
        QStringLiteral("StatusMap"),    QStringLiteral("Decimals"),       QStringLiteral("Unit"),
    };
    return keys;
}

// The key's spelling in knownKeys(), or an empty text.
QString canonicalKey(const QString& key)
{
    // Case and outer blanks do not matter: " frameend " gives "FrameEnd". Callers can then compare
    // the result exactly.
    for (const QString& k : knownKeys())
        if (k.compare(key.trimmed(), Qt::CaseInsensitive) == 0)
            return k;
    return {};
}

// The pattern has no room for dots, slashes or colons, so the name stays a single path component
// when it is joined to a folder and ".ini".
bool validName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return re.match(name).hasMatch();
}

// Gives 0 to 15, or -1 for a character that is no hex digit; unescapeProfileBytes() tests for that
// before it calculates.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Reads the values of one profile: the file's keys, then the overrides.
class ProfileReader
{
public:
    // Neither pointer is owned, and both must outlive the reader. The error pointer may be null;
    // fail() checks it.
    ProfileReader(TerminalProfile* p, QString* error) : m_p(p), m_error(error) {}

    // source names the file (or the override) in error texts.
    bool apply(const QString& source, const QString& key, const QString& rawValue)
    {
        // From here on the canonical spelling is used, both for the branches and as the key in
        // m_seen, so "mode" in the file and "MODE" in an override are the same entry.
        const QString k = canonicalKey(key);
        if (k.isEmpty())
            return fail(tx(TextUnknownKey).arg(source, key.trimmed()));
        // Byte values keep their blanks (a quoted " " separator); IniFile
        // already trimmed what was not quoted.
        const QString bytes = rawValue;
        const QString v = rawValue.trimmed();
        // A later value for the same key replaces the source, so complete() blames the override
        // and not the file when the override was the last to set it.
        m_seen.insert(k, source);
        if (k == QLatin1String("Title")) {
            m_p->title = v;
        } else if (k == QLatin1String("Family")) {
            bool found = false;
            for (const FamilyName& f : Families)
                if (v.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0) {
                    m_p->family = f.family;
                    found = true;
                }
            // An unknown family is refused, and so is an empty one, since no table name is empty.
            if (!found)
                return bad(source, k, v, QStringLiteral("dialect1, dialect2, sma, toledo, stgs, sics, alibi"));
        } else if (k == QLatin1String("Transport")) {
            if (v.compare(QLatin1String("serial"), Qt::CaseInsensitive) == 0)
                m_p->transport = TerminalProfile::Transport::Serial;
            else if (v.compare(QLatin1String("tcp"), Qt::CaseInsensitive) == 0)
                m_p->transport = TerminalProfile::Transport::Tcp;
            else
                return bad(source, k, v, QStringLiteral("serial, tcp"));
        } else if (k == QLatin1String("Host")) {
            m_p->host = v;
        } else if (k == QLatin1String("Port")) {
            int n = 0;
            // The upper limit of 65535 is what makes the narrowing to quint16 below lossless.
            if (!number(v, 1, 65535, &n))
                return bad(source, k, v, tx(TextNumberRange).arg(1).arg(65535));
            m_p->tcpPort = quint16(n);
        } else if (k == QLatin1String("LineSetting")) {
            QString why;
            // The null pointer asks for the check alone; the profile keeps the text, not the
            // parsed settings. An empty value skips the check and clears the setting, which lets
            // an override remove it.
            if (!v.isEmpty() && !parseLineSettings(v, nullptr, &why))
                return bad(source, k, v, tx(TextLineSettingForm) + QStringLiteral(" (") + why + u')');
            m_p->lineSetting = v;
        } else if (k == QLatin1String("Mode")) {
            if (v.compare(QLatin1String("poll"), Qt::CaseInsensitive) == 0)
                m_p->mode = TerminalProfile::Mode::Poll;
            else if (v.compare(QLatin1String("continuous"), Qt::CaseInsensitive) == 0)
                m_p->mode = TerminalProfile::Mode::Continuous;
            else
                return bad(source, k, v, QStringLiteral("poll, continuous"));
        } else if (k == QLatin1String("Poll")) {
            // Takes the untrimmed bytes. An empty value is accepted here because Mode may still
            // change; complete() decides whether a poll command is needed.
            m_p->poll = unescapeProfileBytes(bytes);
        } else if (k == QLatin1String("Store")) {
            m_p->store = unescapeProfileBytes(bytes);
        } else if (k == QLatin1String("FrameStart")) {
            m_p->frameStart = unescapeProfileBytes(bytes);
        } else if (k == QLatin1String("FrameEnd")) {
            m_p->frameEnd = unescapeProfileBytes(bytes);
            // Refused at once, so a FrameEnd key that was seen is known to hold at least one byte
            // and complete() needs to check its presence alone.
            if (m_p->frameEnd.isEmpty())
                return bad(source, k, v, QStringLiteral("\\r, \\n, \\r\\n, \\xHH ..."));
        } else if (k == QLatin1String("ChecksumLength")) {
            // number() writes straight into the profile, and leaves the old length in place when
            // it refuses. Whether the length fits Checksum is checked in complete(), as the two
            // keys may come in either order.
            if (!number(v, 0, 1, &m_p->checksumLength))
                return bad(source, k, v, QStringLiteral("0, 1"));
        } else if (k == QLatin1String("Checksum")) {
            if (v.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
                m_p->checksum = TerminalProfile::Checksum::None;
            else if (v.compare(QLatin1String("toledo"), Qt::CaseInsensitive) == 0)
                m_p->checksum = TerminalProfile::Checksum::Toledo;
            else
                return bad(source, k, v, QStringLiteral("none, toledo"));
        } else if (k == QLatin1String("Separator")) {
            m_p->separator = unescapeProfileBytes(bytes);
        } else if (k == QLatin1String("StatusField") || k == QLatin1String("KindField")
                   || k == QLatin1String("WeightField") || k == QLatin1String("UnitField")) {
            int n = 0;
            if (!number(v, 0, 15, &n))
                return bad(source, k, v, tx(TextNumberRange).arg(0).arg(15));
            if (k == QLatin1String("StatusField"))
                m_p->statusField = n;
            else if (k == QLatin1String("KindField"))
                m_p->kindField = n;
            else if (k == QLatin1String("WeightField"))
                m_p->weightField = n;
            else
                m_p->unitField = n;
        } else if (k == QLatin1String("StatusMap")) {
            if (!validStatusMap(v))
                return bad(source, k, v, tx(TextStatusMapForm));
            // Kept as written, with its case and inner blanks. The check lowers and trims copies,
            // so code that reads the map has to do the same.
            m_p->statusMap = v;
        } else if (k == QLatin1String("Decimals")) {
            // -1 stands for "auto". It cannot be typed as a number, because number() accepts
            // digits without a sign.
            if (v.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0)
                m_p->decimals = -1;
            else if (!number(v, 0, 5, &m_p->decimals))
                return bad(source, k, v, QStringLiteral("auto, 0 ... 5"));
        } else if (k == QLatin1String("Unit")) {
            const QString u = v.toLower();
            if (u != QLatin1String("kg") && u != QLatin1String("t") && u != QLatin1String("g")
                && u != QLatin1String("lb"))
                return bad(source, k, v, QStringLiteral("kg, t, g, lb"));
            // Stored in lower case, so "KG" and "kg" give the same profile.
            m_p->unit = u;
        }
        return true;
    }

    // The checks of the whole profile once every value is in.
    bool complete(const QString& file)
    {
        // These three are checked by presence, since an enum field cannot show whether it was set.
        // An override counts as well as a line in the file.
        for (const char* required : {"Family", "Mode", "FrameEnd"})
            if (!m_seen.contains(QLatin1String(required)))
                return fail(tx(TextMissingKey).arg(file, QLatin1String(required)));
        if (m_p->transport == TerminalProfile::Transport::Tcp) {
            // An empty Host= passes apply() and is caught here. Serial profiles skip both checks,
            // so they may leave out Host and Port.
            if (m_p->host.isEmpty())
                return fail(tx(TextMissingKey).arg(source(QStringLiteral("Host"), file), QStringLiteral("Host")));
            // Zero cannot come from a Port key, whose range starts at 1, so it means that no port
            // was given.
            if (m_p->tcpPort == 0)
                return fail(tx(TextMissingKey).arg(source(QStringLiteral("Port"), file), QStringLiteral("Port")));
        }
        // Names the source of Mode, not of Poll: an override that switches a continuous profile to
        // poll is then shown as the cause.
        if (m_p->mode == TerminalProfile::Mode::Poll && m_p->poll.isEmpty())
            return fail(tx(TextPollNeeded).arg(source(QStringLiteral("Mode"), file), QStringLiteral("Poll")));
        // Checksum and its length must agree both ways: toledo goes with 1, none with 0. An
        // override that changes Checksum alone therefore fails unless the length already fits.
        if (m_p->checksum == TerminalProfile::Checksum::Toledo && m_p->checksumLength != 1)
            return bad(source(QStringLiteral("ChecksumLength"), file), QStringLiteral("ChecksumLength"),
                       QString::number(m_p->checksumLength), QStringLiteral("1 (Checksum=toledo)"));
        if (m_p->checksum == TerminalProfile::Checksum::None && m_p->checksumLength != 0)
            return bad(source(QStringLiteral("ChecksumLength"), file), QStringLiteral("ChecksumLength"),
                       QString::number(m_p->checksumLength), QStringLiteral("0 (Checksum=none)"));
        // These two families are refused without a separator and a status map; for the others both
        // may stay empty.
        const bool ascii = m_p->family == TerminalFamily::StGs || m_p->family == TerminalFamily::AlibiStore;
        if (ascii && m_p->separator.isEmpty())
            return fail(tx(TextMissingKey).arg(source(QStringLiteral("Separator"), file), QStringLiteral("Separator")));
        if (ascii && m_p->statusMap.isEmpty())
            return fail(tx(TextMissingKey).arg(source(QStringLiteral("StatusMap"), file), QStringLiteral("StatusMap")));
        // Covers a missing Title as well as an empty one, so a loaded profile has a text to show.
        if (m_p->title.isEmpty())
            m_p->title = m_p->name;
        return true;
    }

private:
    // Falls back to the file when the key was given nowhere, as with a missing Host.
    QString source(const QString& key, const QString& file) const { return m_seen.value(key, file); }

    static bool number(const QString& v, int low, int high, int* out)
    {
        // Six characters at most keep toInt() far from overflow: "000080" gives 80, "0000080" is
        // refused. isDigit() also accepts digits of other scripts, hence the limit to ASCII.
        if (v.isEmpty() || v.size() > 6 || !std::all_of(v.begin(), v.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
            return false;
        const int n = v.toInt();
        if (n < low || n > high)
            return false;
        *out = n;
        return true;
    }

    // Expects code:meaning pairs split by commas, such as "S:stable, M:motion". An empty text
    // splits into one empty entry and is refused, and so is a trailing comma.
    static bool validStatusMap(const QString& v)
    {
        const QStringList entries = v.split(u',');
        for (const QString& e : entries) {
            const qsizetype colon = e.indexOf(u':');
            // Refuses both a missing colon (-1) and an entry that starts with one (0).
            if (colon <= 0)
                return false;
            // Everything after the first colon is the meaning, so "A:B:stable" is refused because
            // "b:stable" is not a known word.
            const QString meaning = e.mid(colon + 1).trimmed().toLower();
            if (meaning != QLatin1String("stable") && meaning != QLatin1String("motion")
                && meaning != QLatin1String("over") && meaning != QLatin1String("under"))
                return false;
            // Catches a code made of blanks, as in " :stable", where the colon is at index 1 and
            // passes the test above.
            if (e.left(colon).trimmed().isEmpty())
                return false;
        }
        return true;
    }

    bool bad(const QString& source, const QString& key, const QString& value, const QString& allowed)
    {
        // The form of arg() with several texts replaces all places in one pass, so a "%1" inside
        // the user's value is not taken for a placeholder.
        return fail(tx(TextBadValue).arg(source, key, value, allowed));
    }

    // Returns false so that callers can store the text and leave in one statement.
    bool fail(const QString& text)
    {
        if (m_error)
            *m_error = text;
        return false;
    }

    TerminalProfile* m_p;
    QString* m_error;
    QHash<QString, QString> m_seen; // key -> where its value came from
};

} // namespace

// Gives 0 for every family other than the two numbered dialects.
int TerminalProfile::dialect() const
{
    if (family == TerminalFamily::Dialect1)
        return 1;
    if (family == TerminalFamily::Dialect2)
        return 2;
    return 0;
}

QString terminalFamilyName(TerminalFamily family)
{
    for (const FamilyName& f : Families)
        if (f.family == family)
            return QLatin1String(f.name);
    return {};
}

QString terminalProfileFile(const QString& programFolder, const QString& name)
{
    ensureResources();
    // The name becomes part of a path below, so it is checked first. A bad name gives the same
    // empty result as a missing file.
    if (!validName(name))
        return {};
    // The installation's own file wins over a shipped one of the same name and replaces it whole;
    // the two are not merged.
    if (!programFolder.isEmpty()) {
        const QString own = QDir(programFolder).filePath(QStringLiteral("terminals/") + name + QStringLiteral(".ini"));
        if (QFileInfo(own).isFile())
            return own;
    }
    const QString shipped = ShippedFolder + u'/' + name + QStringLiteral(".ini");
    if (QFileInfo(shipped).isFile())
        return shipped;
    return {};
}

QStringList terminalProfileNames(const QString& programFolder)
{
    ensureResources();
    QStringList names;
    auto collect = [&names](const QString& folder) {
        const QStringList files = QDir(folder).entryList({QStringLiteral("*.ini")}, QDir::Files);
        for (const QString& f : files) {
            const QString name = f.chopped(4);
            // chopped(4) above removed ".ini". Files whose names loadTerminalProfile() would
            // refuse are left out, and a profile found in both folders is listed once.
            if (validName(name) && !names.contains(name))
                names.append(name);
        }
    };
    collect(ShippedFolder);
    if (!programFolder.isEmpty())
        collect(QDir(programFolder).filePath(QStringLiteral("terminals")));
    // Sorts by character code, so capitals come before small letters.
    std::sort(names.begin(), names.end());
    return names;
}

bool loadTerminalProfile(const QString& programFolder, const QString& name, const QList<QPair<QString, QString>>& overrides,
                         TerminalProfile* profile, QString* error)
{
    const QString wanted = name.trimmed();
    // terminalProfileFile() checks the name too, but its empty result could not tell a bad name
    // from a missing file. The check here gives each its own text.
    if (!validName(wanted)) {
        if (error)
            *error = tx(TextBadName).arg(wanted);
        return false;
    }
    const QString path = terminalProfileFile(programFolder, wanted);
    if (path.isEmpty()) {
        if (error)
            *error = tx(TextNoProfile)
                         .arg(wanted, QDir::toNativeSeparators(QDir(programFolder).filePath(QStringLiteral("terminals"))));
        return false;
    }
    // A resource path starts with a colon and keeps its forward slashes; a path on disk is shown
    // in the platform's own style.
    const QString shownPath = path.startsWith(u':') ? path : QDir::toNativeSeparators(path);
    const IniFile file(path);
    if (!file.hasSection(ProfileSection)) {
        if (error)
            *error = tx(TextNotAProfile).arg(shownPath);
        return false;
    }
    // Filled as a local copy and handed over at the very end, so the caller's profile stays
    // untouched on any failure.
    TerminalProfile p;
    p.name = wanted;
    ProfileReader reader(&p, error);
    for (const QString& key : file.keys(ProfileSection))
        if (!reader.apply(shownPath, key, file.value(ProfileSection, key)))
            return false;
    const QString overrideSource = tx(TextOverrideSource).arg(shownPath);
    // Overrides come after the file and pass the same checks, so they win key by key. A bad value
    // in the file still stops the load, even if an override would have replaced it.
    for (const auto& [key, value] : overrides)
        if (!reader.apply(overrideSource, key, value))
            return false;
    // Runs after the overrides because they may supply what the file lacks, such as the Host of a
    // tcp profile.
    if (!reader.complete(shownPath))
        return false;
    *profile = p;
    return true;
}

QByteArray unescapeProfileBytes(const QString& text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash as the last character has nothing to escape and is added as it is.
        if (c == u'\\' && i + 1 < text.size()) {
            const QChar n = text.at(i + 1);
            if (n == u'r') {
                out.append('\r');
                ++i;
                continue;
            }
            if (n == u'n') {
                out.append('\n');
                ++i;
                continue;
            }
            if (n == u't') {
                out.append('\t');
                ++i;
                continue;
            }
            if (n == u'\\') {
                out.append('\\');
                ++i;
                continue;
            }
            // Needs exactly two hex digits: "\x1B" gives 1 * 16 + 11 = 27. With fewer, as in
            // "\x1", no branch matches and the characters are kept literally, backslash included.
            if (n == u'x' && i + 3 < text.size() && hexDigit(text.at(i + 2)) >= 0 && hexDigit(text.at(i + 3)) >= 0) {
                out.append(char(hexDigit(text.at(i + 2)) * 16 + hexDigit(text.at(i + 3))));
                // Skips x and both digits; the loop's own step moves past the backslash's place in
                // the count.
                i += 3;
                continue;
            }
        }
        // A character beyond ASCII becomes several UTF-8 bytes, so a single byte above 0x7F has to
        // be written as \xHH.
        out.append(QString(c).toUtf8());
    }
    return out;
}

// The reverse of unescapeProfileBytes(): reading the result back gives the same bytes. Blanks stay
// plain, so a text with outer blanks needs quotes in an ini file.
QString escapeProfileBytes(const QByteArray& bytes)
{
    QString out;
    for (const char ch : bytes) {
        // char may be signed; without the conversion, bytes from 0x80 up could be negative and
        // give wrong hex digits.
        const uchar b = uchar(ch);
        if (b == '\r')
            out += QStringLiteral("\\r");
        else if (b == '\n')
            out += QStringLiteral("\\n");
        else if (b == '\t')
            out += QStringLiteral("\\t");
        else if (b == '\\')
            out += QStringLiteral("\\\\");
        else if (b < 0x20 || b >= 0x7F)
            out += QStringLiteral("\\x") + QStringLiteral("%1").arg(uint(b), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += QChar(b);
    }
    // Pure printable ASCII by now: the bytes 02 41 0D, for example, come out as \x02A\r. The x
    // stays small, as toUpper() covers the digits alone and the reader accepts no capital X.
    return out;
}

} // namespace pondra
