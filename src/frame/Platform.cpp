#include "Platform.h"

#include <QDir>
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

QChar separatorChar(const QString& text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? QChar(u'.') : t.front();
}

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

bool isOnNetwork(const QString& folder)
{
#ifdef Q_OS_WIN
    const QString native = QDir::toNativeSeparators(folder);
    if (native.startsWith(QStringLiteral("\\\\")))
        return true;
    const QString root = native.left(3);
    return GetDriveTypeW(root.toStdWString().c_str()) == DRIVE_REMOTE;
#else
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

LocaleValues localeValues(const QLocale& locale)
{
    LocaleValues v;
    v.decimalSeparator = separatorChar(locale.decimalPoint());
    v.monetaryDecimalSeparator = v.decimalSeparator;
    v.shortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    v.dateSeparator = firstDateSeparator(v.shortDateFormat);
    return v;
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
    settings.setValue(QStringLiteral("Version"), version);
    settings.setValue(QStringLiteral("ProgramPath"), programPath);
    settings.sync();
#ifdef Q_OS_WIN
    QSettings appPaths(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                                      "App Paths\\")
                           + programName + QStringLiteral(".exe"),
                       QSettings::NativeFormat);
    if (appPaths.childKeys().isEmpty()) {
        appPaths.setValue(QStringLiteral("Default"),
                          programPath + QStringLiteral("\\") + programName + QStringLiteral(".exe"));
        appPaths.sync();
    }
#else
    Q_UNUSED(programName);
#endif
}

} // namespace pondra
