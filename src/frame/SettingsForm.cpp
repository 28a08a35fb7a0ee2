/*
 * Turns a workstation configuration into dialog row values and those values back into a
 * configuration. The constructor fills the lists and picks the entry matching each stored number;
 * the terminal profiles arrive separately through setTerminalChoices(), and until then the profile
 * row and the TCP target are empty. result() starts from the configuration held, so a number
 * without a matching entry goes out as it came in. save() creates missing databases if the
 * operator agrees, writes what result() gives, reads it back and keeps that as the base for the
 * next save.
 */
#include "SettingsForm.h"

#include "Database.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "Messages.h"
#include "Recordset.h"
#include "TextRules.h"
#include "Texts.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace pondra {

namespace {

const DbRole FileRoles[] = {DbRole::System, DbRole::MasterData, DbRole::Documents, DbRole::PrintForms};

// Entries are matched by their leading number, not their position: 10 finds "10 Sekunden" at index
// 8 of the interval list. The first match wins, and a number no entry starts with gives
// NoSelection.
int indexOfNumber(const QStringList& entries, qint32 number)
{
    for (int i = 0; i < entries.size(); ++i)
        if (leadingInt32(entries[i]) == number)
            return i;
    return SettingsForm::NoSelection;
}

// For lists whose entries are numbered from 0 without gaps, so the stored value is itself the
// index; a value of 3 in a list of three gives NoSelection.
int positionIn(const QStringList& entries, int position)
{
    return position >= 0 && position < entries.size() ? position : SettingsForm::NoSelection;
}

} // namespace

SettingsForm::SettingsForm(const WorkstationConfig& config, db::Database* system)
    : databaseFolder(folderOf(config)),
      bgColor(config.bgColor),
      bgColorL(config.bgColorL),
      comPortText(QString::number(config.comPort)),
      readerComPortText(QString::number(config.readerComPort)),
      m_config(config)
{
    for (int i = 0; i < OptionCount; ++i)
        options.append(config.hasFlag(qint32(1u << i)));

    languageEntries = {QStringLiteral("1 - ") + tx(11), QStringLiteral("2 - ") + tx(12)};
    languageIndex = indexOfNumber(languageEntries, config.language);

    // "  2 Sekunden" .. "20 Sekunden": one-digit numbers keep two leading blanks.
    for (int s = 2; s <= 9; ++s)
        intervalEntries.append(QStringLiteral("  %1 %2").arg(s).arg(tx(5745)));
    for (int s : {10, 15, 20})
        intervalEntries.append(QStringLiteral("%1 %2").arg(s).arg(tx(5745)));
    // A stored 0 is shown as 5 seconds, index 3, and a save then writes 5. A stored 12 matches
    // nothing, stays unselected and is saved as 12.
    intervalIndex = indexOfNumber(intervalEntries, config.tIntervall == 0 ? 5 : config.tIntervall);

    fillScaleLists(system);

    m_openedFolder = databaseFolder;
    m_openedComPort = comPortText;
    m_openedReaderComPort = readerComPortText;
}

void SettingsForm::fillScaleLists(db::Database* system)
{
    portEntries = portSettingEntries(system, {m_config.comPortSetting, m_config.readerComPortSetting});
    // A number the list does not offer stays unselected and is saved as it is.
    comPortSettingIndex = indexOfNumber(portEntries, m_config.comPortSetting);
    readerComPortSettingIndex = indexOfNumber(portEntries, m_config.readerComPortSetting);

    terminalEntries = {QStringLiteral("0 - ") + tx(1970), QStringLiteral("1 - ") + tx(1971),
                       QStringLiteral("2 - ") + tx(1972)};
    terminalIndex = positionIn(terminalEntries, m_config.wTerminal);
    terminalTypeEntries = {QStringLiteral("0 - ") + tx(1716), QStringLiteral("1 - ") + tx(5744),
                           QStringLiteral("2 - 3590")};
    terminalTypeIndex = positionIn(terminalTypeEntries, m_config.terminalType);
}

// Entry 0 stands for no profile, so the choice at position k of the list gets entry k + 1, the
// offset choiceAt() takes off again. Calling this again overwrites whatever was typed into the TCP
// fields and resets their baseline for textChanged().
void SettingsForm::setTerminalChoices(const QList<TerminalChoice>& choices)
{
    m_choices = choices;
    profileEntries = {QStringLiteral("0 - ") + tx(5962)};
    // A name without a match must not fall to entry 0, since result() clears the profile name for
    // that entry.
    profileIndex = m_config.terminalProfile.isEmpty() ? 0 : NoSelection;
    for (const TerminalChoice& c : choices) {
        profileEntries.append(c.title.isEmpty() ? c.name : c.name + QStringLiteral(" - ") + c.title);
        if (c.name.compare(m_config.terminalProfile, Qt::CaseInsensitive) == 0)
            profileIndex = int(profileEntries.size()) - 1;
    }
    // A profile the installation no longer has stays unselected and is kept.
    tcpHostText = hostShownFor(profileIndex);
    tcpPortText = portShownFor(profileIndex);
    m_openedTcpHost = tcpHostText;
    m_openedTcpPort = tcpPortText;
}

// The pointer leads into m_choices and holds only until setTerminalChoices() replaces that list.
const SettingsForm::TerminalChoice* SettingsForm::choiceAt(int index) const
{
    return index >= 1 && index <= m_choices.size() ? &m_choices[index - 1] : nullptr;
}

bool SettingsForm::tcpAt(int index) const
{
    const TerminalChoice* c = choiceAt(index);
    if (!c)
        return false;
    // A Transport override that is not empty decides alone: any value but "tcp", in whatever case,
    // makes even a TCP profile count as not TCP.
    const QString transport = m_config.terminalOverride(QStringLiteral("Transport")).trimmed();
    return transport.isEmpty() ? c->tcp : transport.compare(QLatin1String("tcp"), Qt::CaseInsensitive) == 0;
}

QString SettingsForm::hostShownFor(int index) const
{
    const TerminalChoice* c = choiceAt(index);
    if (!c || !tcpAt(index))
        return QString();
    // The override belongs to the workstation, not to one profile, so while it is set the same
    // host shows for every TCP profile.
    const QString own = m_config.terminalOverride(QStringLiteral("Host"));
    return own.isEmpty() ? c->host : own;
}

QString SettingsForm::portShownFor(int index) const
{
    const TerminalChoice* c = choiceAt(index);
    if (!c || !tcpAt(index))
        return QString();
    const QString own = m_config.terminalOverride(QStringLiteral("Port"));
    return own.isEmpty() ? (c->port ? QString::number(c->port) : QString()) : own;
}

QStringList SettingsForm::portSettingEntries(db::Database* system, const QList<qint16>& inForce)
{
    QStringList entries;
    db::Error err; // not shown: the lists fall back to the numbers below
    auto rs = system ? system->openRecordset(QStringLiteral("select Nr, Text from PortSettings order by +Nr"),
                                             db::RecordsetType::Snapshot, &err)
                     : nullptr;
    // A readable but empty table gives an empty list, not the fallback; both settings then stay
    // unselected and keep their numbers.
    if (rs) {
        for (; !rs->eof(); rs->moveNext())
            entries.append(rs->value(0).toString() + QStringLiteral(" - ") + rs->value(1).toString());
        return entries;
    }
    // Without the system database the texts are unknown; the numbers in
    // force are offered so that a save writes them back unchanged.
    QList<qint16> numbers = inForce;
    // unique() drops only neighbours, so the sort comes first: 7 and 2 give "2" and "7", while 4
    // and 4 give a single "4".
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    for (qint16 n : numbers)
        entries.append(QString::number(n));
    return entries;
}

QStringList SettingsForm::optionTexts()
{
    QStringList texts;
    for (int i = 0; i < OptionCount; ++i)
        texts.append(tx(1510 + i));
    return texts;
}

QString SettingsForm::folderOf(const WorkstationConfig& config)
{
    const QString system = config.system.trimmed();
    const int cut = std::max(system.lastIndexOf(u'/'), system.lastIndexOf(u'\\'));
    const QString folder = WorkstationConfig::cleanFolder(cut < 0 ? system : system.left(cut));
    return folder.isEmpty() || folder.startsWith(u'?') ? config.programFolder : folder;
}

bool SettingsForm::holdsNoDatabases(const QString& folder)
{
    const QDir dir(folder);
    for (DbRole role : FileRoles)
        if (QFileInfo::exists(dir.filePath(dbFileName(role))))
            return false;
    return true;
}

// Compares with the opening values, so a field typed over and then restored counts as unchanged;
// selections, colours and options are not looked at.
bool SettingsForm::textChanged() const
{
    return databaseFolder != m_openedFolder || comPortText != m_openedComPort
        || readerComPortText != m_openedReaderComPort || tcpHostText != m_openedTcpHost
        || tcpPortText != m_openedTcpPort;
}

// An entry saves its leading number; no selection (a value the list does not
// offer) keeps the value as it was.
int SettingsForm::selectedNumber(const QStringList& entries, int index, qint16 current)
{
    if (index < 0 || index >= entries.size())
        return current;
    return leadingInt32(entries[index]);
}

WorkstationConfig SettingsForm::result() const
{
    WorkstationConfig c = m_config;
    if (languageIndex >= 0 && languageIndex < languageEntries.size())
        c.language = leadingInt16(languageEntries[languageIndex]);

    const QString folder = WorkstationConfig::cleanFolder(databaseFolder);
    c.system = folder + u'/' + dbFileName(DbRole::System);
    c.data = folder + u'/' + dbFileName(DbRole::MasterData);
    c.belege = folder + u'/' + dbFileName(DbRole::Documents);
    c.form = folder + u'/' + dbFileName(DbRole::PrintForms);
    c.reportPath = folder;

    c.storeNo = 1;
    c.lagerNo = 0;
    c.anzTage = 0;
    c.autoLoad = 1;

    c.bgColor = bgColor;
    c.bgColorL = bgColorL;
    // Bits beyond the option list are not shown and stay as they are.
    c.wsFlags = m_config.wsFlags & ~qint32((1u << OptionCount) - 1);
    // Example with 16 options: a stored 0x30005 is down to 0x30000 here, and with only options[0]
    // ticked it ends as 0x30001.
    for (int i = 0; i < OptionCount && i < options.size(); ++i)
        if (options[i])
            c.wsFlags |= qint32(1u << i);

    c.comPort = leadingInt16(comPortText);
    c.readerComPort = leadingInt16(readerComPortText);
    c.comPortSetting = qint16(selectedNumber(portEntries, comPortSettingIndex, m_config.comPortSetting));
    c.readerComPortSetting =
        qint16(selectedNumber(portEntries, readerComPortSettingIndex, m_config.readerComPortSetting));
    c.wTerminal = qint16(selectedNumber(terminalEntries, terminalIndex, m_config.wTerminal));
    c.terminalType = qint16(selectedNumber(terminalTypeEntries, terminalTypeIndex, m_config.terminalType));
    c.tIntervall = qint16(selectedNumber(intervalEntries, intervalIndex, m_config.tIntervall));

    // No selection keeps the profile named (one the installation lacks now).
    if (profileIndex == 0)
        c.terminalProfile.clear();
    else if (const TerminalChoice* chosen = choiceAt(profileIndex))
        c.terminalProfile = chosen->name;
    // The TCP target of a TCP profile: an override where it differs from the
    // profile's own, or where the file already has one (then it follows the
    // field); an empty field or a port out of range changes nothing.
    if (const TerminalChoice* chosen = choiceAt(profileIndex); chosen && tcpAt(profileIndex)) {
        const QString host = tcpHostText.trimmed();
        bool portOk = false;
        const uint port = tcpPortText.trimmed().toUInt(&portOk);
        // An unparsable, zero or too large port becomes an empty text, which keep() ignores; going
        // through the number also turns "05001" into "5001".
        const QString portText = portOk && port >= 1 && port <= 65535 ? QString::number(port) : QString();
        const QString ownPort = chosen->port ? QString::number(chosen->port) : QString();
        // With a profile port of 5000 and no override, a field of 5000 writes nothing and 5001
        // writes an override. Once one exists, going back to 5000 stores "5000" in it; the
        // override is not removed here.
        auto keep = [&c, this](const QString& key, const QString& value, const QString& own) {
            if (value.isEmpty())
                return;
            if (value != own || !m_config.terminalOverride(key).isEmpty())
                c.setTerminalOverride(key, value);
        };
        keep(QStringLiteral("Host"), host, chosen->host);
        keep(QStringLiteral("Port"), portText, ownPort);
    }
    return c;
}

bool SettingsForm::holdsAllDatabases(const QString& folder)
{
    const QDir dir(folder);
    for (DbRole role : FileRoles)
        if (!QFileInfo::exists(dir.filePath(dbFileName(role))))
            return false;
    return true;
}

SettingsForm::SaveOutcome SettingsForm::save(WorkstationConfig* saved)
{
    const QString folder = WorkstationConfig::cleanFolder(databaseFolder);
    // With a server the folder's files are not used: nothing to create there.
    const bool usesFolder = !m_config.onServer() && !folder.isEmpty() && !folder.startsWith(u'?');
    // Only a folder with none of the files gets the offer. One holding some of them is left as it
    // is; the settings are still written and the outcome is Incomplete.
    if (usesFolder && holdsNoDatabases(folder)) {
        // Declined, the folder stays without databases: a start on it could
        // only fail, so nothing is written and the operator corrects the folder.
        if (showMessage({tx(1001), tx(1503), MsgIcon::Question, MsgButtons::YesNo}) != MsgAnswer::Yes)
            return SaveOutcome::Declined;
        Installation::Result created;
        const db::Error err = Installation::createDatabases(folder, &created);
        if (err) {
            showDatabaseError(err, QStringLiteral("Installation"));
            return SaveOutcome::Failed;
        }
    }

    // Reached only after any databases agreed to were created, so Declined and Failed leave both
    // the stored settings and *saved as they were.
    WorkstationConfig c = result();
    c.write();
    // Completeness is judged below on the settings as read back, and the same copy becomes the
    // base for the next result().
    c.read();
    m_config = c;
    if (saved)
        *saved = c;
    if (!c.complete || (usesFolder && !holdsAllDatabases(folder))) {
        showNotice(tx(1502));
        return SaveOutcome::Incomplete;
    }
    return SaveOutcome::Complete;
}

} // namespace pondra
