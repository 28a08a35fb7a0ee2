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
    QString m_openedFolder;
    QString m_openedComPort;
    QString m_openedReaderComPort;
};

} // namespace pondra
