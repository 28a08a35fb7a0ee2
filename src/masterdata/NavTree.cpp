/*
 * Turns catalogue rows into the navigator tree, dropping those the filter rules out. load reads
 * the rows and passes them to build, which gets the user's rights and the company bits only
 * through the filter; sessionFilter collects these from the session.
 */
#include "NavTree.h"

#include "Database.h"
#include "Session.h"

namespace pondra {

namespace {
constexpr int CaptionWeigher = 2207;
} // namespace

const QList<int>& NavTree::headingCaptions()
{
    // The order matters: a row's parentIndex is a position in this list counted from 1, so
    // parentIndex 2 hangs the row under caption 1265.
    static const QList<int> captions = {1221, 1265, 1223, 1266, 1267, 1268};
    return captions;
}

QList<NavHeading> NavTree::build(const QList<DataRow>& rows, const NavTreeFilter& filter)
{
    QList<NavHeading> tree;
    for (int caption : headingCaptions())
        tree.append(NavHeading{caption, {}});
    const auto hasBit = [&filter](quint32 bit) { return (filter.companyBits & bit) == bit; };
    for (const DataRow& row : rows) {
        if (!row.display || !row.mainTable)
            continue;
        // Every bit of access must be held: rights 5 admit access 4 but not 6, and access 0 passes
        // for everyone.
        if (!filter.allRights && (filter.tableRights & row.access) != row.access)
            continue;
        if (row.parentIndex < 1 || row.parentIndex > tree.size())
            continue;
        const QString table = row.table.trimmed().toUpper();
        if (table == QLatin1String("BAU") && hasBit(CompanyBit::HideSite))
            continue;
        if (table == QLatin1String("EINSTELLUNGEN") && !filter.allRights && !filter.settingsRight)
            continue;
        NavNode node;
        node.table = table;
        node.captionNumber = row.captionNumber();
        if (table == QLatin1String("BAU") && hasBit(CompanyBit::SiteIsWeigher))
            node.captionNumber = CaptionWeigher;
        node.icon = row.iconKey();
        node.database = row.database;
        // Carries the table name as the row has it, whereas node.table is trimmed and in upper
        // case.
        node.tag = QStringLiteral("TAB;%1;%2;%3").arg(row.table).arg(row.database).arg(row.sql);
        tree[row.parentIndex - 1].nodes.append(node);
    }
    return tree;
}

// out is overwritten in either case; after an error it is empty, without even the headings.
db::Error NavTree::load(db::Database& system, const NavTreeFilter& filter, QList<NavHeading>* out)
{
    QList<DataRow> rows;
    const db::Error e = loadDataRows(system, &rows);
    *out = e ? QList<NavHeading>() : build(rows, filter);
    return e;
}

NavTreeFilter NavTree::sessionFilter()
{
    const Session& s = Session::instance();
    NavTreeFilter f;
    f.allRights = s.rights.allRights;
    f.tableRights = s.rights.posAccess;
    f.settingsRight = s.rights.hasRight(Right::Settings);
    f.companyBits = s.company.einstellungen;
    return f;
}

} // namespace pondra
