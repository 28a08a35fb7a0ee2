#pragma once

#include "DbError.h"
#include "FieldDefs.h"

#include <QList>
#include <QString>

namespace pondra {

namespace db {
class Database;
}

// One table node of the navigator tree.
struct NavNode
{
    QString table;
    int captionNumber = 0;
    QString icon;      // image key ("tabelle" when the row names none)
    int database = 0;  // 0/2 master data, 1 system, 3 documents, 4 temporary
    QString tag;       // "TAB;" table ";" database ";" sql
};

// One of the six fixed headings with the nodes hanging under it.
struct NavHeading
{
    int captionNumber = 0;
    QList<NavNode> nodes;
};

// What decides which catalogue rows the user sees.
struct NavTreeFilter
{
    bool allRights = false;  // user management off
    qint64 tableRights = 0;  // the user's table rights (posAccess)
    bool settingsRight = false; // function right 256
    quint32 companyBits = 0; // `einstellungen` of the company record
};

class NavTree
{
public:
    // Captions of the headings in tree order: Stammdaten, Bewegungsdaten,
    // Berichte, Standarddaten, Firma, Verknüpfungen.
    static const QList<int>& headingCaptions();

    // The tree: every heading, with the displayed main tables whose Access the
    // user's table rights contain, in the rows' order. BAU is left out with
    // company bit 256 and called "Wäger" (2207) with bit 0x4000;
    // EINSTELLUNGEN needs right 256. Rows with another parentindex are dropped.
    static QList<NavHeading> build(const QList<DataRow>& rows, const NavTreeFilter& filter);
    // Reads `data` (system database) and builds the tree.
    static db::Error load(db::Database& system, const NavTreeFilter& filter, QList<NavHeading>* out);
    // The filter of the running session.
    static NavTreeFilter sessionFilter();
};

} // namespace pondra
