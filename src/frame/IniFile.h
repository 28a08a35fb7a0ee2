#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace pondra {

// A Windows profile (INI) file, read and written the way the Windows profile
// functions do it: section and key names match without regard to case, a value
// is read as at most 99 characters, and a missing file, section or key yields
// the caller's default. Lines are UTF-8, or Latin-1 where they are not valid
// UTF-8; any number of leading BOMs and CRLF or LF line ends are accepted. A
// header without its "]" names a section all the same, and a section that
// appears twice is read and written as one. Writing produces CRLF line ends
// and no BOM, and quotes a value that reading would otherwise trim or unquote,
// so that what is written reads back unchanged (up to the 99 characters).
//
// The object holds a snapshot of the file taken at construction (or reload()).
// Every write re-reads the file under a lock file, changes only the keys it was
// given and replaces the file atomically, so Pondra and PondraServer on one
// computer can write disjoint keys of the same file without losing each other's.
// A written file is 0600 (0660 in a group-writable folder): it may hold a password.
class IniFile
{
public:
    static constexpr int MaxValueLength = 99;

    struct Entry
    {
        QString section;
        QString key;
        QString value;
    };

    explicit IniFile(const QString& path);

    QString path() const { return m_path; }
    // Whether the file existed when it was last read.
    bool exists() const { return m_exists; }
    void reload();

    // The value with blanks and one pair of enclosing quotes removed, cut to
    // 99 characters; def when the section or key is missing. A key that is
    // present with an empty value gives "".
    QString value(const QString& section, const QString& key, const QString& def = QString()) const;
    // The number rule applied to value(section, key, the default as text).
    qint16 int16Value(const QString& section, const QString& key, qint16 def) const;
    qint32 int32Value(const QString& section, const QString& key, qint32 def) const;
    // Key names of a section in file order (first spelling of each).
    QStringList keys(const QString& section) const;
    bool hasSection(const QString& section) const;

    // Writes one key: replaces it in its section, appends it to the section, or
    // appends the section. Returns false when the file cannot be written (a
    // missing folder included) or a name or value would break the file's
    // structure (line breaks, "=" in a key, "]" in a section name).
    bool setValue(const QString& section, const QString& key, const QString& value);
    // Writes several keys in one atomic replacement of the file.
    bool setValues(const QList<Entry>& entries);

private:
    static QStringList readLines(const QString& path, bool* exists);
    static bool isValidEntry(const Entry& e);
    static void applyEntry(QStringList& lines, const Entry& e);

    QString m_path;
    QStringList m_lines;
    bool m_exists = false;
};

} // namespace pondra
