#pragma once

#include "WorkstationConfig.h"

#include <QList>
#include <QStringList>

namespace pondra {

namespace db {
class Database;
}

// The rules of the settings dialog: what its rows show when it opens and what
// a save writes. The dialog binds its controls to the public members.
class SettingsForm
{
public:
    static constexpr int OptionCount = 16;
    static constexpr int NoSelection = -1;

    // A terminal profile the installation offers (shipped or its own).
    struct TerminalChoice
    {
        QString name;  // what TerminalProfile= names
        QString title;
        bool tcp = false; // the profile's own transport
        QString host;     // the profile's own TCP target
        quint16 port = 0;
    };

    // The line-setting lists come from PortSettings of system; without it
    // (null or unreadable) they offer the setting numbers in force.
    SettingsForm(const WorkstationConfig& config, db::Database* system);

    // Row values, top to bottom.
    QString databaseFolder;
    qint32 bgColor = 0;
    QList<bool> options; // entry i stands for WSFlags bit 2^i
    QStringList languageEntries;
    int languageIndex = NoSelection;
    qint32 bgColorL = 0;
    QString comPortText;
    QStringList portEntries; // rows 7 and 11: "Nr - Text"
    int comPortSettingIndex = NoSelection;
    QStringList terminalEntries;
    int terminalIndex = NoSelection;
    QStringList intervalEntries;
    int intervalIndex = NoSelection;
    QString readerComPortText;
    int readerComPortSettingIndex = NoSelection;
    QStringList terminalTypeEntries;
    int terminalTypeIndex = NoSelection;
    // The terminal profile: entry 0 "TerminalType decides", then one per
    // choice ("name - title"); and the TCP target of a TCP profile as the
    // workstation overrides it or the profile gives it.
    QStringList profileEntries;
    int profileIndex = NoSelection;
    QString tcpHostText;
    QString tcpPortText;

    // The profiles offered (the dialog reads them from the installation);
    // fills the profile row and the TCP target.
    void setTerminalChoices(const QList<TerminalChoice>& choices);
    const QList<TerminalChoice>& terminalChoices() const { return m_choices; }
    // The choice of a profile entry; nullptr for entry 0 and no selection.
    const TerminalChoice* choiceAt(int index) const;
    // Whether a profile entry talks TCP here: the workstation's Transport
    // override, else the profile's own transport.
    bool tcpAt(int index) const;
    // The TCP target a profile entry shows: the workstation's override, else the profile's own.
    QString hostShownFor(int index) const;
    QString portShownFor(int index) const;

    static QStringList optionTexts();
    // The folder part of the System path; the program folder while unset.
    static QString folderOf(const WorkstationConfig& config);
    // Whether none of the four database files lies in folder.
    static bool holdsNoDatabases(const QString& folder);
    // Whether all four lie there.
    static bool holdsAllDatabases(const QString& folder);

    // A text field differs from what the dialog showed when it opened.
    bool textChanged() const;

    // The settings a save writes, from the current row values.
    WorkstationConfig result() const;

    // Complete: keys set and every database file in the folder. Declined:
    // the operator refused to create databases in an empty folder; nothing
    // was written. Failed: creating them failed; nothing was written.
    enum class SaveOutcome { Complete, Incomplete, Declined, Failed };
    // Offers a new installation in an empty database folder, writes the
    // settings and reads them back into *saved; shows 1502 when they are
    // still incomplete.
    SaveOutcome save(WorkstationConfig* saved);

private:
    void fillScaleLists(db::Database* system);
    static QStringList portSettingEntries(db::Database* system, const QList<qint16>& inForce);
    static int selectedNumber(const QStringList& entries, int index, qint16 current);

    WorkstationConfig m_config;
    QList<TerminalChoice> m_choices;
    QString m_openedFolder;
    QString m_openedComPort;
    QString m_openedReaderComPort;
    QString m_openedTcpHost;
    QString m_openedTcpPort;
};

} // namespace pondra
