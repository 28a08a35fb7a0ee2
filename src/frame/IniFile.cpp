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

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The section name of a header line "[name]"; false for other lines.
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

// Lines [first, end) of the first section with this name; first = -1 when missing.
std::pair<qsizetype, qsizetype> sectionRange(const QStringList& lines, const QString& section)
{
    qsizetype first = -1;
    QString name;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!sectionOf(lines[i], &name))
            continue;
        if (first >= 0)
            return {first, i};
        if (sameName(name, section))
            first = i + 1;
    }
    return {first, lines.size()};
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
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    // A file saved by an old Windows editor in the ANSI code page: keep its
    // characters instead of turning them into replacement marks on the next write.
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    for (QString& line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return lines;
}

QString IniFile::value(const QString& section, const QString& key, const QString& def) const
{
    const auto [first, end] = sectionRange(m_lines, section);
    if (first < 0)
        return def;
    QString k, v;
    for (qsizetype i = first; i < end; ++i) {
        if (keyOf(m_lines[i], &k, &v) && sameName(k, key))
            return cutValue(unquote(v));
    }
    return def;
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
    const auto [first, end] = sectionRange(m_lines, section);
    if (first < 0)
        return result;
    QString k;
    for (qsizetype i = first; i < end; ++i) {
        if (keyOf(m_lines[i], &k) && !result.contains(k, Qt::CaseInsensitive))
            result.append(k);
    }
    return result;
}

bool IniFile::hasSection(const QString& section) const
{
    return sectionRange(m_lines, section).first >= 0;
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
    const QString line = e.key.trimmed() + u'=' + e.value;
    const auto [first, end] = sectionRange(lines, e.section);
    if (first < 0) {
        if (!lines.isEmpty() && !lines.back().trimmed().isEmpty())
            lines.append(QString());
        lines.append(u'[' + e.section.trimmed() + u']');
        lines.append(line);
        return;
    }
    qsizetype lastKey = first - 1; // the header when the section has no key yet
    QString k;
    for (qsizetype i = first; i < end; ++i) {
        if (!keyOf(lines[i], &k))
            continue;
        if (sameName(k, e.key.trimmed())) {
            lines[i] = line;
            return;
        }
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
    if (out.write(bytes) != bytes.size() || !out.commit())
        return false;
    m_lines = lines;
    m_exists = true;
    return true;
}

} // namespace pondra
