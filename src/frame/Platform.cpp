/*
 * Turns the system's locale, user account and drive information into the values the program
 * displays or stores in its settings. Locale data flows one way: programLocale picks the locale,
 * setProgramLanguage makes it Qt's default, and localeValues reads that default and passes its
 * date format through workstationDateFormat. The resulting format is held in one function-level
 * static that displayDate, and through it displayValue, reads, so a changed default locale shows
 * in dates only after setProgramLanguage has run. Separately, writeRegistryValues stores the
 * version and program folder, leaving the folder blank when it is on a network drive.
 */
#include "Platform.h"

#include <QDate>
#include <QDir>
#include <QTime>
#include <QVariant>
#include <QSettings>
#include <QStorageInfo>

#ifdef Q_OS_WIN
#define NOMINMAX
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace pondra {

namespace {

constexpr int MaxUserName = 255;

// Trims first, so a separator made only of blanks counts as none and gives the point; of a longer
// text only the first character survives.
QChar separatorChar(const QString& text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? QChar(u'.') : t.front();
}

// Skips quoted text, so for "d'x/'.M" the answer is the point and not the slash. Empty when the
// format holds nothing but letters.
QString firstDateSeparator(const QString& format)
{
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && !c.isLetter())
            return QString(c);
    }
    return QString();
}

// The letter runs and the text between them of a Qt date format; quoted text
// counts as separator.
struct FormatPart
{
    bool field = false;
    QString text;
};

QList<FormatPart> splitDateFormat(const QString& format)
{
    QList<FormatPart> parts;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        // A part ends where the kind changes or a field letter changes, so "ddMM" yields "dd" and
        // "MM" although nothing stands between them. Quoted letters never count as fields.
        const bool field = !quoted && (c == u'd' || c == u'M' || c == u'y');
        if (parts.isEmpty() || parts.back().field != field || (field && parts.back().text.front() != c))
            parts.append({field, QString()});
        parts.back().text += c;
    }
    return parts;
}

bool isOnNetwork(const QString& folder)
{
#ifdef Q_OS_WIN
    const QString native = QDir::toNativeSeparators(folder);
    if (native.startsWith(QStringLiteral("\\\\")))
        return true;
    // The drive query wants a root with its trailing backslash, such as "C:\", hence three
    // characters.
    const QString root = native.left(3);
    return GetDriveTypeW(root.toStdWString().c_str()) == DRIVE_REMOTE;
#else
    // A folder whose volume can't be determined counts as local.
    const QStorageInfo storage(folder);
    return storage.isValid() && isNetworkFileSystemType(storage.fileSystemType());
#endif
}

} // namespace

int languageFromLocale(const QString& localeName)
{
    return localeName.startsWith(QStringLiteral("nl"), Qt::CaseInsensitive) ? 2 : 1;
}

int languageFromSystem()
{
    return languageFromLocale(QLocale::system().name());
}

QString workstationDateFormat(const QString& localeFormat)
{
    static const QString fallback = QStringLiteral("dd.MM.yyyy");
    QStringList fields;
    QString separator;
    // Only the first text between two fields becomes the separator; text before the first field or
    // after the third is dropped, so "d.M.yy." gives "d.M.yyyy".
    for (const FormatPart& part : splitDateFormat(localeFormat)) {
        if (!part.field) {
            if (!fields.isEmpty() && fields.size() < 3 && separator.isEmpty())
                separator = part.text;
            continue;
        }
        switch (part.text.front().unicode()) {
        case u'd':
            // Skipping the weekday here keeps it out of the field count, which must end at exactly
            // three.
            if (part.text.size() > 2)
                continue; // the weekday's name
            fields.append(part.text);
            break;
        case u'M':
            // A month name becomes "MM", so "dd-MMM-yy" gives "dd-MM-yyyy"; "d MMM yyyy" still
            // falls back, because its separator is a space.
            fields.append(part.text.size() > 2 ? QStringLiteral("MM") : part.text);
            break;
        default:
            fields.append(QStringLiteral("yyyy"));
            break;
        }
    }
    // Day, month and year once each, joined by one punctuation character.
    const QString joined = fields.join(QString());
    // With three fields, at least one d and one M, and exactly four y, no field can occur twice: a
    // second year would make eight y.
    const bool complete = fields.size() == 3 && joined.count(u'd') >= 1 && joined.count(u'M') >= 1
                          && joined.count(u'y') == 4;
    if (!complete || separator.size() != 1 || !separator.front().isPunct())
        return fallback;
    return fields.join(separator);
}

LocaleValues localeValues(const QLocale& locale)
{
    LocaleValues v;
    v.decimalSeparator = separatorChar(locale.decimalPoint());
    v.monetaryDecimalSeparator = v.decimalSeparator;
    v.shortDateFormat = workstationDateFormat(locale.dateFormat(QLocale::ShortFormat));
    // Taken from the finished format, not from the locale, so the two agree even when the fallback
    // was chosen.
    v.dateSeparator = firstDateSeparator(v.shortDateFormat);
    return v;
}

QLocale programLocale(int language, const QLocale& system)
{
    // Any number other than 2 means German.
    const QLocale::Language wanted = language == 2 ? QLocale::Dutch : QLocale::German;
    if (system.language() == wanted)
        return system;
    return QLocale(wanted, wanted == QLocale::Dutch ? QLocale::Netherlands : QLocale::Germany);
}

QString currentUserName()
{
    QString name;
#ifdef Q_OS_WIN
    name = qEnvironmentVariable("USERNAME");
#else
    // The account the process runs as; the environment can be set to anything.
    if (const passwd* pw = getpwuid(geteuid()))
        name = QString::fromLocal8Bit(pw->pw_name);
    // Reached with an empty name when the account has no entry in the user database.
    if (name.isEmpty())
        name = qEnvironmentVariable("USER");
#endif
    return name.left(MaxUserName);
}

bool isNetworkFileSystemType(const QByteArray& type)
{
    const QByteArray t = type.toLower();
    static const QByteArrayList exact = {"nfs", "nfs4", "cifs", "smbfs", "sshfs", "fuse.sshfs", "9p",
                                         "afs", "ncpfs", "davfs", "fuse.davfs2", "ceph", "glusterfs",
                                         "fuse.glusterfs", "lustre", "fuse.rclone", "fuse.s3fs"};
    // The prefixes also catch variants missing from the list, such as "smb3".
    return exact.contains(t) || t.startsWith("smb") || t.startsWith("nfs");
}

QString registryProgramPath(const QString& programFolder)
{
    return isOnNetwork(programFolder) ? QString() : programFolder;
}

void writeRegistryValues(const QString& version, const QString& programFolder, const QString& programName)
{
    const QString programPath = registryProgramPath(programFolder);
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Norvane"),
                       QStringLiteral("Pondra"));
    // Rewriting unchanged values would cost every start a synced file write.
    if (settings.value(QStringLiteral("Version")) != version
        || settings.value(QStringLiteral("ProgramPath")) != programPath) {
        settings.setValue(QStringLiteral("Version"), version);
        settings.setValue(QStringLiteral("ProgramPath"), programPath);
        settings.sync();
    }
#ifdef Q_OS_WIN
    QSettings appPaths(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                                      "App Paths\\")
                           + programName + QStringLiteral(".exe"),
                       QSettings::NativeFormat);
    // Filled only while the key has no values, so an entry already there stays even if the program
    // folder has changed.
    if (appPaths.childKeys().isEmpty()) {
        // QSettings uses the name "Default" for a registry key's unnamed default value.
        appPaths.setValue(QStringLiteral("Default"),
                          programPath + QStringLiteral("\\") + programName + QStringLiteral(".exe"));
        appPaths.sync();
    }
#else
    Q_UNUSED(programName);
#endif
}

} // namespace pondra

namespace pondra {

namespace {

// Read once per language set up, not once per date shown.
QString& displayDateFormat()
{
    static QString format = localeValues().shortDateFormat;
    return format;
}

} // namespace

void setProgramLanguage(int language)
{
    // Must come before the next line: localeValues() without an argument reads Qt's default
    // locale, and would otherwise give the previous language's format.
    QLocale::setDefault(programLocale(language));
    displayDateFormat() = localeValues().shortDateFormat;
}

QString displayDate(const QDate& date)
{
    return date.isValid() ? date.toString(displayDateFormat()) : QString();
}

QString displayTime(const QTime& time)
{
    return time.isValid() ? time.toString(QStringLiteral("HH:mm:ss")) : QString();
}

QString displayValue(const QVariant& value)
{
    if (value.isNull())
        return {};
    // Chosen by the stored type, so a date held as a string is shown unchanged.
    switch (value.typeId()) {
    case QMetaType::QDate:
        return displayDate(value.toDate());
    case QMetaType::QTime:
        return displayTime(value.toTime());
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        return displayDate(dt.date()) + u' ' + displayTime(dt.time());
    }
    default:
        return value.toString();
    }
}

} // namespace pondra
