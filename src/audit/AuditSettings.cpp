/*
 * Turns workstation settings and print forms into rows that the trail can compare, and records
 * changes for callers that hold no documents connection. scaleSettings and printFormContent build
 * the rows, one before and one after the change. recordIn opens the documents database that a
 * configuration names and passes both rows to recordChange, which drops the call when they are
 * equal.
 */
#include "AuditSettings.h"

#include "Database.h"
#include "DatabaseFiles.h"
#include "Recordset.h"
#include "Session.h"
#include "WorkstationConfig.h"

namespace pondra::audit {

using db::Error;

namespace {

// False for the columns that identify the form or stamp its last save. Left in, a new ChangeTime
// alone would make every field of the form look changed.
bool isOwnColumn(const QString& column)
{
    for (const char* skip : {"type", "typ", "nr", "ChangeDate", "ChangeTime", "ChangeUser"})
        if (column.compare(QLatin1String(skip), Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

Error recordIn(const WorkstationConfig& config, const QString& kind, const QString& key, const Row& before,
               const Row& after)
{
    // An incomplete configuration returns success with nothing recorded.
    if (!config.complete)
        return {};
    Error e;
    const QString location = config.location(DbRole::Documents);
    // The password goes into the connect string only for a file database; a server location gets
    // an empty string.
    auto documents = db::Database::open(
        location, config.onServer() ? QString() : QStringLiteral(";pwd=") + config.databasePassword, &e);
    if (!documents)
        return e;
    return recordChange(*documents, kind, key, before, after);
}

} // namespace

Row scaleSettings(const WorkstationConfig& c)
{
    auto n = [](qint32 v) { return QString::number(v); };
    Row row = {
        {QStringLiteral("ComPort"), n(c.comPort)},
        {QStringLiteral("ComPortSetting"), n(c.comPortSetting)},
        {QStringLiteral("WTerminal"), n(c.wTerminal)},
        {QStringLiteral("TerminalType"), n(c.terminalType)},
        {QStringLiteral("TIntervall"), n(c.tIntervall)},
        {QStringLiteral("TerminalProfile"), c.terminalProfile},
    };
    // The prefix keeps an overridden profile key apart from the fixed names above, even if both
    // were spelled alike.
    for (const auto& [k, v] : c.terminalOverrides)
        row << Field{QStringLiteral("Terminal/") + k, v};
    return row;
}

Error recordScaleSettings(const WorkstationConfig& before, const WorkstationConfig& after)
{
    return recordIn(after, Kind::Setting, after.computerName, scaleSettings(before), scaleSettings(after));
}

Row printFormContent(db::Database& forms, const QString& type, int nr)
{
    Row row;
    auto head = forms.openRecordset(QStringLiteral("select * from formulare where Typ = ? and Nr = ?"),
                                    {type, nr}, db::RecordsetType::Snapshot);
    if (!head || head->eof())
        return row;
    row = rowOf(*head);
    auto fields = forms.openRecordset(
        QStringLiteral("select * from formularfelder where type = ? and nr = ? order by +sektion, +Sort"),
        {type, nr}, db::RecordsetType::Snapshot);
    for (int i = 0; fields && !fields->eof(); fields->moveNext(), ++i) {
        QStringList values;
        for (const Field& f : rowOf(*fields))
            if (isOwnColumn(f.first))
                values << f.first + u'=' + f.second;
        // The running number keeps names unique when two fields share sektion and Sort: the third
        // row, with sektion 1 and Sort 20, becomes "Feld 1/20/3". Rows are compared by name, so a
        // field inserted early renames those after it, and they show up as removed and added.
        row << Field{QStringLiteral("Feld %1/%2/%3")
                         .arg(fields->number(QStringLiteral("sektion")))
                         .arg(fields->number(QStringLiteral("Sort")))
                         .arg(i + 1),
                     values.join(u'|')};
    }
    return row;
}

Error recordInSessionDocuments(const QString& kind, const QString& key, const Row& before, const Row& after)
{
    return recordIn(Session::instance().config, kind, key, before, after);
}

} // namespace pondra::audit
