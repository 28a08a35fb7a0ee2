#pragma once

#include <QByteArray>
#include <QChar>
#include <QLocale>
#include <QString>

class QDate;
class QTime;
class QVariant;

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
    QString shortDateFormat;               // the workstation's date format, e.g. "dd.MM.yyyy"
    QString dateSeparator;                 // its separator
};
// Read from the program's locale (see setProgramLanguage) unless given one.
LocaleValues localeValues(const QLocale& locale = QLocale());

// The locale a workstation language shows numbers and dates in: the system's
// when it speaks that language (keeping its regional variant, "de_AT",
// "nl_BE"), else German of Germany or Dutch of the Netherlands. The C locale
// of cron and services speaks neither.
QLocale programLocale(int language, const QLocale& system = QLocale::system());
// Makes programLocale(language) Qt's default locale, which every number and
// date the program shows follows, and the date format of displayDate.
void setProgramLanguage(int language);

// The workstation's short date format made from a locale's: numeric day,
// month and four-digit year joined by its separator ("M/d/yy" gives
// "M/d/yyyy"). A two-digit year would be read back a century off, and a
// month name (the C locale's "d MMM yyyy") cannot be read back from a
// terminal's date at all: such formats and any without three numeric fields
// give "dd.MM.yyyy".
QString workstationDateFormat(const QString& localeFormat);

// Dates and times as the workstation shows them everywhere: its short date
// format and "HH:mm:ss" (never milliseconds). Empty for an invalid value.
QString displayDate(const QDate& date);
QString displayTime(const QTime& time);
// A list cell: dates and times as above, date-times as both, the rest as text.
QString displayValue(const QVariant& value);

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
