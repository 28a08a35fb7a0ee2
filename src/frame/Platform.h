#pragma once

#include <QByteArray>
#include <QChar>
#include <QLocale>
#include <QString>

namespace pondra {

// Language number for a locale name: 2 (Dutch) for names beginning with "nl",
// else 1 (German).
int languageFromLocale(const QString& localeName);
// The same for the system locale.
int languageFromSystem();

struct LocaleValues
{
    QChar decimalSeparator = u'.';
    QChar monetaryDecimalSeparator = u'.'; // Qt knows one decimal separator
    QString shortDateFormat;               // Qt date format, e.g. "dd.MM.yy"
    QString dateSeparator;                 // first separator of the short date format
};
LocaleValues localeValues(const QLocale& locale = QLocale::system());

// The login name of the user running the program (at most 255 characters).
QString currentUserName();

// Whether a file system type as QStorageInfo reports it is a network one.
bool isNetworkFileSystemType(const QByteArray& type);
// The program folder for the registry: empty when it lies on a network drive.
QString registryProgramPath(const QString& programFolder);

// Writes Version ("major.minor.revision") and ProgramPath under
// Norvane/Pondra in the native settings store of the current user; on Windows
// also the App Paths entry of <programName>.exe when it is missing. Failures
// are ignored.
void writeRegistryValues(const QString& version, const QString& programFolder,
                         const QString& programName = QStringLiteral("Pondra"));

} // namespace pondra
