#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QRectF>
#include <QString>

#include <optional>

namespace pondra {

enum class DbRole; // DatabaseFiles.h

// The settings of one workstation, kept in WS/<computer>/<program>.ini of the
// installation folder. Fields carry the defaults that apply when a key is
// missing; read() fills them from the file, write() stores the keys the
// settings dialog edits.
struct WorkstationConfig
{
    static constexpr qint32 DefaultBgColor = 9107443;   // 0x8AF7F3, light yellow
    static constexpr qint32 DefaultBgColorL = 15526143; // 0xECE8FF, light pink

    // Workstation flags (WSFlags) with a meaning in the main program.
    enum Flag : qint32 {
        WideShortFields = 1,   // short editor fields get 125 twips per character
        ShowWeightDisplay = 2, // the navigator opens with the weight display
        ResourceEditor = 8,    // texts from the resource database, editor menu shown
        ShowTextNumbers = 16,  // every text prefixed with its number
    };

    // Location. An empty computerName means this computer's host name.
    explicit WorkstationConfig(const QString& programName = QStringLiteral("Pondra"),
                               const QString& computerName = QString());

    QString programFolder; // installation folder, without trailing separators
    QString computerName;
    QString programName;

    // [Database]
    QString data = QStringLiteral("?");
    QString system = QStringLiteral("?");
    QString belege = QStringLiteral("?");
    QString form = QStringLiteral("?");
    // PONDRA_DB_PASSWORD, else Database/Password; for the server backend only.
    QString databasePassword;
    // Database/Server: postgresql://user@host:port/dbname. When set, every
    // database but the temporary one is a schema there and the four file keys
    // above are left as they are (the settings dialog still edits them).
    QString databaseServer;
    // Database/Server held a password: no database is opened (every location
    // but the temporary one is "?"), databaseServer keeps the address without
    // it, serverRefusal() says how to give the password instead.
    bool serverHoldsPassword = false;
    // Offset of the stored rights in `usr`; must match the installation's user table. Read only.
    qint32 rightsOffset = 0;

    // [General]
    QString reportPath = QStringLiteral("?");
    qint16 language = 1;
    qint16 autoLoad = 0;
    qint32 storeNo = 1;
    qint16 lagerNo = 0;
    qint16 eurostep = 0;
    qint16 anzTage = 60;
    qint16 importValue = 0; // key Import
    QString position = QStringLiteral("?");
    QString position2 = QStringLiteral("?");
    QString position3 = QStringLiteral("?");
    QString positionF = QStringLiteral("?");
    qint32 bgColor = DefaultBgColor;
    qint32 bgColorL = DefaultBgColorL;
    qint32 wsFlags = 0;
    qint16 comPort = 0;
    qint16 comPortSetting = 1;
    qint16 wTerminal = 0;
    qint16 terminalType = 1;
    qint16 tIntervall = 5;
    // Seconds a weigh request waits for the terminal's storage answer (office
    // and server alike); not written by the settings dialog.
    qint16 weighTimeout = 10;
    // The terminal profile (terminals/<name>.ini) of the scale on this
    // workstation's port; empty: TerminalType decides (0 and 1 dialect1, 2 dialect2).
    QString terminalProfile;

    // [Terminal]: keys of the profile overridden on this workstation, in file order.
    QList<QPair<QString, QString>> terminalOverrides;

    // [Reader]
    qint16 readerComPort = 0;
    qint16 readerComPortSetting = 0;

    // [Printer]
    QString printerStandard = QStringLiteral("?");
    QString printerVordruck = QStringLiteral("?");
    QString printerReportHoch = QStringLiteral("?");
    QString printerReportQuer = QStringLiteral("?");

    // [Backup]
    qint32 backupNextNumber = 1;

    // [SerialPorts]: port number -> device, from keys COM<n>.
    QHash<int, QString> serialPorts;

    // None of the four database paths empty or beginning with "?" (always
    // with a server, also a refused one: its commands still know it is one).
    bool complete = false;

    // Installation folder of a system-wide installation (programs in /usr/bin).
    static constexpr const char* SystemProgramFolder = "/var/lib/pondra";

    // PONDRA_HOME when set, else the folder of the executable; trimmed, without
    // trailing "/" or "\".
    static QString defaultProgramFolder();
    // The rule behind it: home when not empty; else the executable's folder,
    // but SystemProgramFolder for programs installed in a "bin" folder, which
    // holds other programs' files too and is not writable for the users.
    static QString programFolderFor(const QString& executableFolder, const QString& home);
    static QString cleanFolder(const QString& folder);

    QString workstationFolder() const;
    QString filePath() const;
    QString resourceDatabasePath() const;
    // Where a role's database is: the file keys above, or on the server.
    QString location(DbRole role) const;
    bool onServer() const { return !databaseServer.isEmpty(); }
    // The server without user, password and options, for messages.
    QString serverDisplayName() const;
    // Why the server is not used (text table), empty when it is fine.
    QString serverRefusal() const;
    // The temporary database is always this workstation's own file, also with
    // a server: it is scratch data rebuilt from a template file for each evaluation.
    QString temporaryDatabasePath() const;
    // Who has the master data open (UserLockFile): beside the master-data
    // file, or with a server in the installation folder, which the
    // workstations share for their WS folders.
    QString masterLockPath() const;

    bool hasFlag(qint32 bit) const { return (wsFlags & bit) == bit; }
    bool isComplete() const;

    // The profile in force: TerminalProfile, else the dialect of TerminalType
    // ("dialect1" for 0 and 1, "dialect2" for 2; empty for other types).
    QString terminalProfileName() const;
    // The override of a [Terminal] key (case-insensitive); empty when none.
    QString terminalOverride(const QString& key) const;
    // Sets, replaces or (with an empty value) removes an override.
    void setTerminalOverride(const QString& key, const QString& value);

    // Device of serial port n: SerialPorts/COM<n> when set, else the platform's
    // name (/dev/ttyS<n-1>, on Windows COM<n>); empty for n < 1.
    QString serialDevice(int port) const;

    // Fills every setting from the file (defaults for what is missing) and
    // computes the complete flag. Returns whether the file exists.
    bool read();
    // Writes the keys the settings dialog edits, Language first; creates the
    // workstation folder when that first write fails. Sets the complete flag
    // from the current settings. Returns whether every write succeeded.
    bool write();
    // Writes General/Position.
    bool writePosition(const QString& text) const;
    // Writes the four Printer keys from the current settings.
    bool writePrinters() const;
    bool writeBackupNextNumber(qint32 number);
};

// Main window placement in twips (left, top, width, height): each number as the
// decimal text of a single-precision value, joined by " , ".
QString formatPosition(const QRectF& twips);
// The four comma-separated fields by their leading numbers, a negative left or
// top made 0; nothing for an empty or "?" text.
std::optional<QRectF> parsePosition(const QString& text);
// Where the main window goes without a stored position: the whole work area
// when it is narrower than 9601 twips, else 15360 x 11070 twips centred in it
// (kept inside the work area's top-left corner so the caption stays reachable).
QRectF defaultWindowRect(const QRectF& workAreaTwips);

} // namespace pondra
