#include "IniFile.h"

#include "TextRules.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <utility>

namespace pondra {

namespace {

// How long a writer waits for the other program's write to finish, and when a
// lock file left by a crashed program counts as stale.
constexpr int LockWaitMs = 5000;
constexpr int StaleLockMs = 10000;

// A profile file may hold the database password ([Database] Password), so
// no other user reads it: 0600, or 0660 in a folder that is writable for its
// group (the shared installation, whose office users and service share one
// workstation file). Every write sets it, so an older 0644 file gets it too.
QFileDevice::Permissions privateMode(const QString& path)
{
    QFileDevice::Permissions mode =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
    if (QFileInfo(QFileInfo(path).absolutePath()).permissions().testFlag(QFileDevice::WriteGroup))
        mode |= QFileDevice::ReadGroup | QFileDevice::WriteGroup;
    return mode;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The section name of a header line "[name]"; false for other lines. A header
// whose "]" is missing still names its section with the rest of the line, so
// the keys under it stay in the section their author meant and a write to that
// section lands where the next read looks.
bool sectionOf(const QString& line, QString* name)
{
    const QString t = line.trimmed();
    if (!t.startsWith(u'['))
        return false;
    const qsizetype close = t.indexOf(u']');
    *name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
    return true;
}

// Key and raw value of a "key=value" line; false for comments and other lines.
bool keyOf(const QString& line, QString* key, QString* value = nullptr)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'#') || t.startsWith(u'['))
        return false;
    const qsizetype eq = t.indexOf(u'=');
    if (eq <= 0)
        return false;
    *key = t.left(eq).trimmed();
    if (value)
        *value = t.mid(eq + 1).trimmed();
    return !key->isEmpty();
}

using Range = std::pair<qsizetype, qsizetype>;

// Lines [first, end) of every section with this name, in file order. A section
// that appears twice is one section: its keys are found in either part.
QList<Range> sectionRanges(const QStringList& lines, const QString& section)
{
    QList<Range> ranges;
    const QString wanted = section.trimmed();
    QString name;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!sectionOf(lines[i], &name))
            continue;
        if (!ranges.isEmpty() && ranges.back().second < 0)
            ranges.back().second = i;
        if (sameName(name, wanted))
            ranges.append({i + 1, -1});
    }
    if (!ranges.isEmpty() && ranges.back().second < 0)
        ranges.back().second = lines.size();
    return ranges;
}

// The line of the key's first occurrence in the section; -1 when missing.
qsizetype keyLine(const QStringList& lines, const QList<Range>& ranges, const QString& key)
{
    QString k;
    for (const auto& [first, end] : ranges) {
        for (qsizetype i = first; i < end; ++i) {
            if (keyOf(lines[i], &k) && sameName(k, key))
                return i;
        }
    }
    return -1;
}

// Cuts to the value length the profile functions return, never splitting a
// surrogate pair.
QString cutValue(QString v)
{
    if (v.size() <= IniFile::MaxValueLength)
        return v;
    v.truncate(IniFile::MaxValueLength);
    if (v.back().isHighSurrogate())
        v.chop(1);
    return v;
}

QString unquote(const QString& v)
{
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        return v.mid(1, v.size() - 2);
    return v;
}

bool hasLineBreak(const QString& s)
{
    return s.contains(u'\n') || s.contains(u'\r');
}

// The value as it stands in the file. Reading trims blanks and drops one pair
// of enclosing quotes, so a value that would lose either is put in quotes.
QString storedValue(const QString& v)
{
    const bool enclosed = v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front();
    return (enclosed || v.trimmed() != v) ? u'"' + v + u'"' : v;
}

// One line of the file: UTF-8 as this program writes it, or, where that does
// not decode, the ANSI code page of a file an old Windows editor saved.
QString decodeLine(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString line = utf8(bytes);
    if (utf8.hasError())
        line = QString::fromLatin1(bytes);
    if (line.endsWith(u'\r'))
        line.chop(1);
    return line;
}

} // namespace

IniFile::IniFile(const QString& path) : m_path(path)
{
    reload();
}

void IniFile::reload()
{
    m_lines = readLines(m_path, &m_exists);
}

QStringList IniFile::readLines(const QString& path, bool* exists)
{
    QFile f(path);
    *exists = f.open(QIODevice::ReadOnly);
    if (!*exists)
        return {};
    const QByteArray bytes = f.readAll();
    // Editors that add a byte-order mark on every save can stack several; all
    // of them go, or the first header would not be seen as one.
    QByteArrayView rest(bytes);
    while (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    QStringList lines;
    while (!rest.isEmpty()) {
        const qsizetype nl = rest.indexOf('\n');
        lines.append(decodeLine(nl < 0 ? rest : rest.first(nl)));
        rest = nl < 0 ? QByteArrayView() : rest.sliced(nl + 1);
    }
    return lines;
}

QString IniFile::value(const QString& section, const QString& key, const QString& def) const
{
    const qsizetype i = keyLine(m_lines, sectionRanges(m_lines, section), key.trimmed());
    QString k, v;
    if (i < 0 || !keyOf(m_lines[i], &k, &v))
        return def;
    return cutValue(unquote(v));
}

qint16 IniFile::int16Value(const QString& section, const QString& key, qint16 def) const
{
    return leadingInt16(value(section, key, QString::number(def)));
}

qint32 IniFile::int32Value(const QString& section, const QString& key, qint32 def) const
{
    return leadingInt32(value(section, key, QString::number(def)));
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList result;
    QString k;
    for (const auto& [first, end] : sectionRanges(m_lines, section)) {
        for (qsizetype i = first; i < end; ++i) {
            if (keyOf(m_lines[i], &k) && !result.contains(k, Qt::CaseInsensitive))
                result.append(k);
        }
    }
    return result;
}

bool IniFile::hasSection(const QString& section) const
{
    return !sectionRanges(m_lines, section).isEmpty();
}

bool IniFile::setValue(const QString& section, const QString& key, const QString& value)
{
    return setValues({Entry{section, key, value}});
}

bool IniFile::isValidEntry(const Entry& e)
{
    const QString section = e.section.trimmed();
    const QString key = e.key.trimmed();
    // A line break or separator inside a name or value would make the file say
    // something else on the next read (another key, another section).
    return !section.isEmpty() && !key.isEmpty() && !hasLineBreak(e.section) && !hasLineBreak(e.key)
           && !hasLineBreak(e.value) && !section.contains(u']') && !key.contains(u'=')
           && !key.startsWith(u'[') && !key.startsWith(u';') && !key.startsWith(u'#');
}

void IniFile::applyEntry(QStringList& lines, const Entry& e)
{
    const QString key = e.key.trimmed();
    const QString line = key + u'=' + storedValue(e.value);
    const QList<Range> ranges = sectionRanges(lines, e.section);
    if (ranges.isEmpty()) {
        if (!lines.isEmpty() && !lines.back().trimmed().isEmpty())
            lines.append(QString());
        lines.append(u'[' + e.section.trimmed() + u']');
        lines.append(line);
        return;
    }
    if (const qsizetype i = keyLine(lines, ranges, key); i >= 0) {
        lines[i] = line;
        return;
    }
    // A new key goes after the last key of the section's first part.
    const auto [first, end] = ranges.front();
    qsizetype lastKey = first - 1; // the header when the section has no key yet
    QString k;
    for (qsizetype i = first; i < end; ++i) {
        if (keyOf(lines[i], &k))
            lastKey = i;
    }
    lines.insert(lastKey + 1, line);
}

bool IniFile::setValues(const QList<Entry>& entries)
{
    for (const Entry& e : entries) {
        if (!isValidEntry(e))
            return false;
    }
    QLockFile lock(m_path + QStringLiteral(".lock"));
    lock.setStaleLockTime(StaleLockMs);
    if (!lock.tryLock(LockWaitMs))
        return false;

    bool exists = false;
    QStringList lines = readLines(m_path, &exists);
    // A file that is there but cannot be read must not be replaced by our keys alone.
    if (!exists && QFileInfo::exists(m_path))
        return false;
    for (const Entry& e : entries)
        applyEntry(lines, e);

    QSaveFile out(m_path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes;
    for (const QString& l : std::as_const(lines)) {
        bytes += l.toUtf8();
        bytes += "\r\n";
    }
    if (out.write(bytes) != bytes.size() || !out.setPermissions(privateMode(m_path)) || !out.commit())
        return false;
    m_lines = lines;
    m_exists = true;
    return true;
}

} // namespace pondra
