#pragma once

#include "DatabaseFiles.h"
#include "ListModel.h"

#include <QList>
#include <QString>
#include <QVariantList>

namespace pondra {

struct RightsState;

// How the navigator treats one table: search box, tabs, list statements,
// opening requests and menus. Plain rules, driven by the window and by tests.
namespace NavigatorRules {

// Database selector of `data.Database` to the connection.
DbRole databaseRole(int database);

// One tab of the main list: its caption and the sub list it shows.
struct Tab
{
    int captionNumber = 0;
    QString subList;
};

// What selecting a tree node shows for a table.
struct TableView
{
    bool searchVisible = false;
    int searchTip = 0;      // tooltip text of the search box
    int titleTip = 0;       // tooltip text of the title bar
    QList<Tab> tabs;
    bool loadOnSelect = true; // false: empty until searched
    int database = 0;         // selector the list is read from
};
TableView tableView(const QString& table, int catalogueDatabase);

// How the main list follows a record the editor saved: customers, materials
// and sites are found again through the quick search (the search box keeps
// what the list shows; an empty box searches the customer's first name word,
// or everything); other tables reload. The saved row is then the one whose
// column `column` equals `value` (REK: the register number in column 2, USR:
// the user name in column 2).
struct AfterSave
{
    bool search = false;
    QString searchText;
    int column = 0;
    QString value;
};
AfterSave afterSave(const QString& table, const QString& searchText, const QString& key, const QString& text2);

// The weighing lists keep their own order: no group-by box above them.
bool showsGroupBox(const QString& table);

// The table whose `field` rows lay a list out (WIEO → WIE, KUNG → KUN,
// BUK → BUKU, REPE/REPA → REP, WKA sub list → WKA1).
QString definitionTable(const QString& table);
QString subListDefinitionTable(const QString& subList);

// The main list statement of a table; columns is the list column expression.
ListQuery mainListQuery(const QString& table, const QString& columns);

// The sub list of a tab (1-based) of a main table, with the main column that
// keys it (1-based); empty subList when the tab has none.
struct SubListKey
{
    QString subList;
    int keyColumn = 0;
};
SubListKey subListFor(const QString& mainTable, int tab);
// The sub list statement; the key is bound as a number.
ListQuery subListQuery(const QString& subList, const QVariant& key, const QString& columns);

// Opening a main row (double-click, Enter, menu). Target says who opens it.
enum class OpenTarget { Nothing, Editor, WeighingWindow, Evaluation, Settings, Refused };
struct OpenRequest
{
    OpenTarget target = OpenTarget::Nothing;
    QString request;
    int mode = 0; // editor mode 0, 1 or 3
    QString refusal; // the message of a refused opening
};
// row: the values of the selected row (list column 1 = row.value(0)); mode 1
// asks for a new record, with the row's key as K1/K2 when a row is selected. database is the main list's
// selector, title the node caption shown in the title bar (without blanks).
// For WIE in copy mode, copyNumber is the copy's number.
OpenRequest openRequest(const QString& table, const QVariantList& row, int mode, int database,
                        const QString& title, qint32 copyNumber = 0);

// Main list context menu: which entries are enabled or shown.
struct MainMenu
{
    bool changeEnabled = false;
    bool newVisible = true;
    bool newEnabled = false;
    bool copyVisible = false;
    bool deleteVisible = false;
    bool registerEntries = false; // 1163, 1442, 1443
};
MainMenu mainMenu(const QString& table, const RightsState& rights, bool listHasRows,
                  quint32 companyBits);

// Sub list actions.
struct SubMenu
{
    bool changeEnabled = false;
    bool newEnabled = false;
    bool deleteEnabled = false;
};
SubMenu subMenu(const QString& mainTable, const QString& subList, const RightsState& rights);
// The request that opens a sub row (mode 0) or a new one (mode 1); for WIEA
// and WIEB the target is the weighing window and needs rights 128 and table
// right 16. mainRow: values of the main row; subRow: of the sub row.
OpenRequest subOpenRequest(const QString& mainTable, const QString& subList,
                           const QVariantList& mainRow, const QVariantList& subRow, int mode,
                           const QString& title, const RightsState& rights);
// Delete from a sub list: table and where clause with bound key (empty table: not deletable).
struct SubDelete
{
    QString table;
    QString where;
    QVariantList params;
};
SubDelete subDelete(const QString& subList, const QVariantList& subRow);

// The evaluation request of "Bericht für Eingang/Abgang erstellen".
QString registerReportRequest(bool incoming, const QString& caption, const QVariantList& row);

// Customer rows with Status 2 or 3 use the list's format style 2 or 3.
int rowStyle(const QString& table, const QVariant& status);

// MWST: code 0 is never changed.
bool mwstLocked(const QVariant& code);

} // namespace NavigatorRules

} // namespace pondra
