/*
 * Turns a table name, a row's values and the user's rights into navigator decisions: which
 * statement a list runs, which tabs and menu entries it offers, and which request string opens a
 * record. No function here runs a statement; the caller chains the results. For a sub list,
 * tableView names the tabs, subListFor maps the chosen tab to a sub list and key column, and
 * subListQuery builds the statement for that key. Opening goes through openRequest or
 * subOpenRequest, whose target stays Nothing when there is nothing to open.
 */
#include "NavigatorRules.h"

#include "TextRules.h"
#include "Texts.h"
#include "Users.h"

#include <QSet>

namespace pondra::NavigatorRules {

namespace {

// A column past the end gives empty text just like a null value, so callers can read column 2 or 3
// of a short row.
QString text(const QVariantList& row, int column)
{
    // column is 1-based as the list columns are counted
    if (column < 1 || column > row.size())
        return {};
    const QVariant& v = row.at(column - 1);
    return v.isNull() ? QString() : v.toString();
}

bool rowEmpty(const QVariantList& row)
{
    return text(row, 1).trimmed().isEmpty();
}

// The title must stay the sixth field: ART, 1005, 2 and Material give ART;1005;2;;;Material, with
// two empty fields held open before the title.
QString editorRequest(const QString& table, const QString& key, const QString& key2, const QString& title)
{
    // table;key;key2;key3;;title
    return table + QLatin1Char(';') + key + QLatin1Char(';') + key2 + QStringLiteral(";;;") + title;
}

// The set is built on the first call and kept, so the returned reference stays valid. Membership
// puts a table under right 64 in mainMenu.
const QSet<QString>& codeTables()
{
    static const QSet<QString> tables = {
        QStringLiteral("GRUPPE"), QStringLiteral("POSITION"), QStringLiteral("TELEFON"),
        QStringLiteral("ZZ"),     QStringLiteral("LAND"),     QStringLiteral("ABS"),
        QStringLiteral("KOPIELIE"), QStringLiteral("MWST"),   QStringLiteral("TEXTART"),
        QStringLiteral("BITS"),   QStringLiteral("GRUPPELIE"), QStringLiteral("GRUPPEEVA"),
        QStringLiteral("GRUPPEPRE"), QStringLiteral("GRUPPECRE"), QStringLiteral("GRUPPEREL")};
    return tables;
}

} // namespace

// A selector without a case of its own, 2 among them, yields the master data role instead of an
// error.
DbRole databaseRole(int database)
{
    switch (database) {
    case 1:
        return DbRole::System;
    case 3:
        return DbRole::Documents;
    case 4:
        return DbRole::Temporary;
    default:
        return DbRole::MasterData;
    }
}

// The order of the tabs has to match subListFor, which finds the sub list again by position: for
// KUN, tab 3 is FZG in both. A tab added or moved here must be changed there too.
TableView tableView(const QString& table, int catalogueDatabase)
{
    TableView v;
    // Every list reads the database its catalogue row names: weighings and
    // registers live in the documents database, not with the customers.
    v.database = catalogueDatabase;
    if (table == QLatin1String("KUN")) {
        v.searchVisible = true;
        v.searchTip = 1289;
        v.titleTip = 1288;
        v.tabs = {{1290, QStringLiteral("TEL")},
                  {1541, QStringLiteral("WIEA")},
                  {1768, QStringLiteral("FZG")},
                  {1292, QStringLiteral("KON")},
                  {1987, QStringLiteral("WKA")}};
    } else if (table == QLatin1String("ART")) {
        v.searchVisible = true;
        v.searchTip = 1294;
        v.titleTip = 1293;
        v.tabs = {{1541, QStringLiteral("WIES")}};
    } else if (table == QLatin1String("BAU")) {
        v.searchVisible = true;
        v.searchTip = 1289;
        v.tabs = {{1541, QStringLiteral("WIEB")}};
    } else if (table == QLatin1String("REK")) {
        v.tabs = {{1777, QStringLiteral("REPE")}, {1778, QStringLiteral("REPA")}};
    } else if (table == QLatin1String("WKA")) {
        v.searchVisible = true;
        v.searchTip = 1998;
    } else if (table == QLatin1String("WIE") || table == QLatin1String("WIEO")) {
        v.searchVisible = true;
        v.searchTip = 1914;
    } else if (table == QLatin1String("AUK") || table == QLatin1String("LIK")) {
        v.searchVisible = true;
        v.searchTip = 1287;
        v.tabs = {{1407, QStringLiteral("AUP")}};
        v.loadOnSelect = false;
    } else if (table == QLatin1String("EXP1") || table == QLatin1String("EXP2")) {
        v.loadOnSelect = false;
    } else if (table == QLatin1String("BERICHTE") || table == QLatin1String("EINSTELLUNGEN")) {
        // read from the temporary database, filled with the names as texts
        v.database = 4;
    }
    return v;
}

bool showsGroupBox(const QString& table)
{
    return table != QLatin1String("WIE") && table != QLatin1String("WIEO");
}

QString definitionTable(const QString& table)
{
    if (table == QLatin1String("WIEO"))
        return QStringLiteral("WIE");
    if (table == QLatin1String("KUNG"))
        return QStringLiteral("KUN");
    if (table == QLatin1String("BUK"))
        return QStringLiteral("BUKU");
    return table;
}

QString subListDefinitionTable(const QString& subList)
{
    if (subList == QLatin1String("REPE") || subList == QLatin1String("REPA"))
        return QStringLiteral("REP");
    if (subList == QLatin1String("WKA"))
        return QStringLiteral("WKA1");
    // The prefix covers WIEA, WIEB and WIES, which are selections from the one table WIE.
    if (subList.startsWith(QLatin1String("WIE")))
        return QStringLiteral("WIE");
    return subList;
}

// The source set at the start serves tables that are read whole; WIEO, LIK, WIE and the two report
// lists replace it with a filter or another table name. A table without a branch, such as KUN or
// ART, is read unsorted.
ListQuery mainListQuery(const QString& table, const QString& columns)
{
    ListQuery q;
    q.columns = columns.isEmpty() ? QStringLiteral("*") : columns;
    q.source = QStringLiteral(" from ") + table;
    static const QSet<QString> byNrAsc = {
        QStringLiteral("POSITION"),  QStringLiteral("ADRZUSATZ"), QStringLiteral("INKASSO"),
        QStringLiteral("UNTERLAGEN"), QStringLiteral("ZZ"),       QStringLiteral("GRUPPELIE"),
        QStringLiteral("GRUPPEEVA"), QStringLiteral("GRUPPEPRE"), QStringLiteral("HERKUNFT"),
        QStringLiteral("ZUSTIEG"),   QStringLiteral("HERAGT"),    QStringLiteral("GRUPPECRE"),
        QStringLiteral("GRUPPEREL"), QStringLiteral("STDTEXT"),   QStringLiteral("TEXTE"),
        QStringLiteral("ANLAGEN"),   QStringLiteral("KSTATUS"),   QStringLiteral("ASTATUS"),
        QStringLiteral("AGRUPPE"),   QStringLiteral("TELEFON"),   QStringLiteral("ABS")};
    static const QSet<QString> byBit = {QStringLiteral("VERTEILER"), QStringLiteral("RPRAEF"),
                                        QStringLiteral("KPRAEF"), QStringLiteral("BUKFLAG")};
    if (table == QLatin1String("WIEO")) {
        q.source = QStringLiteral(" from WIE where gewicht=0 and storniert=0");
        q.orderBy = QStringLiteral("nr ASC");
    } else if (table == QLatin1String("LIK")) {
        q.source = QStringLiteral(" from AUK where gebucht=0");
        q.orderBy = QStringLiteral("datum DESC");
    } else if (table == QLatin1String("EINSTELLUNGEN") || table == QLatin1String("BERICHTE")) {
        // FillBerichte writes the rows of either system table into BERICHTE of the temporary
        // database, so EINSTELLUNGEN must not appear in this statement.
        q.source = QStringLiteral(" from BERICHTE");
        q.orderBy = QStringLiteral("id ASC");
    } else if (table == QLatin1String("WIE")) {
        q.source = QStringLiteral(" from WIE where storniert=0");
        q.orderBy = QStringLiteral("nr DESC");
    } else if (table == QLatin1String("REK")) {
        q.orderBy = QStringLiteral("jahr DESC, nr DESC");
    } else if (table == QLatin1String("WAB") || table == QLatin1String("OPO")) {
        q.orderBy = table == QLatin1String("WAB") ? QStringLiteral("datum DESC") : QStringLiteral("zziel DESC");
    } else if (byBit.contains(table)) {
        q.orderBy = QStringLiteral("bit ASC");
    } else if (byNrAsc.contains(table)) {
        q.orderBy = QStringLiteral("nr ASC");
    } else if (table == QLatin1String("WAGEN")) {
        q.orderBy = QStringLiteral("typ ASC");
    } else if (table == QLatin1String("MAILING")) {
        q.orderBy = QStringLiteral("nr DESC");
    } else if (table == QLatin1String("BAU")) {
        q.orderBy = QStringLiteral("name1 ASC");
    }
    return q;
}

SubListKey subListFor(const QString& mainTable, int tab)
{
    if (mainTable == QLatin1String("KUN")) {
        static const QStringList lists = {QStringLiteral("TEL"), QStringLiteral("WIEA"), QStringLiteral("FZG"),
                                          QStringLiteral("KON"), QStringLiteral("WKA")};
        if (tab >= 1 && tab <= lists.size())
            return {lists.at(tab - 1), 1};
    } else if (mainTable == QLatin1String("ART") && tab == 1) {
        return {QStringLiteral("WIES"), 1};
    } else if (mainTable == QLatin1String("BAU") && tab == 1) {
        return {QStringLiteral("WIEB"), 1};
    } else if (mainTable == QLatin1String("REK") && (tab == 1 || tab == 2)) {
        // Key column 2 is the register number, which subListQuery compares with reknr; the other
        // main tables are keyed by column 1.
        return {tab == 1 ? QStringLiteral("REPE") : QStringLiteral("REPA"), 2};
    } else if ((mainTable == QLatin1String("AUK") || mainTable == QLatin1String("LIK")) && tab == 1) {
        return {QStringLiteral("AUP"), 1};
    }
    return {};
}

// The key is bound before the branches because each known sub list has exactly one question mark
// for it.
ListQuery subListQuery(const QString& subList, const QVariant& key, const QString& columns)
{
    ListQuery q;
    q.columns = columns.isEmpty() ? QStringLiteral("*") : columns;
    // Keys go in as numbers.
    q.params = {QVariant(qint64(leadingNumber(key.toString())))};
    if (subList == QLatin1String("WIEA") || subList == QLatin1String("WIEB") || subList == QLatin1String("WIES")) {
        const QString column = subList == QLatin1String("WIEA")   ? QStringLiteral("KunNr")
                               : subList == QLatin1String("WIEB") ? QStringLiteral("BNr")
                                                                  : QStringLiteral("SorteID");
        q.source = QStringLiteral(" from WIE where ") + column + QStringLiteral("=?");
        q.orderBy = QStringLiteral("nr DESC");
    } else if (subList == QLatin1String("REPE") || subList == QLatin1String("REPA")) {
        // EA is written into the text, 1 for REPE and 2 for REPA, so the register number stays the
        // single bound value.
        q.source = QStringLiteral(" from REP where EA=%1 and reknr=?").arg(subList == QLatin1String("REPE") ? 1 : 2);
        q.orderBy = QStringLiteral("nr ASC");
    } else if (subList == QLatin1String("WABA")) {
        q.source = QStringLiteral(" from WAB where ArtNr=?");
        q.orderBy = QStringLiteral("datum DESC");
    } else if (subList == QLatin1String("AUP")) {
        q.source = QStringLiteral(" from AUP where artikel=? and geliefert=0");
        q.orderBy = QStringLiteral("datum DESC");
    } else if (subList == QLatin1String("TEL") || subList == QLatin1String("FZG") || subList == QLatin1String("KON")) {
        // Phone entries, vehicles and contacts keep their owner in SRC_Nr.
        q.source = QStringLiteral(" from ") + subList + QStringLiteral(" where src_nr=?");
    } else if (subList == QLatin1String("WKA") || subList == QLatin1String("LIA")) {
        q.source = QStringLiteral(" from ") + subList + QStringLiteral(" where adrnr=?");
    } else {
        // Resetting the whole query also drops the columns and the key set above, so an unknown
        // sub list yields an empty source.
        q = ListQuery();
    }
    return q;
}

OpenRequest openRequest(const QString& table, const QVariantList& row, int mode, int database,
                        const QString& title, qint32 copyNumber)
{
    OpenRequest r;
    r.mode = mode;
    const QString d = QString::number(database);
    // A new record takes the selected row's key as K1 (and K2), except where
    // K1 names the owning customer: that comes only from the customer's tabs.
    const bool ownedByCustomer = table == QLatin1String("FZG") || table == QLatin1String("WKA");
    // Mode 1 on FZG with a vehicle selected gives FZG;;;;;title: six fields with blank keys, so
    // the vehicle's number is not taken for a customer's. Without a usable row, other modes leave
    // the target at Nothing, as does a new record for a name starting with WIE.
    if (row.isEmpty() || rowEmpty(row) || (mode == 1 && ownedByCustomer)) {
        if (mode == 1 && !table.startsWith(QLatin1String("WIE"))) {
            r.target = OpenTarget::Editor;
            r.request = table + QStringLiteral(";;;;;") + title;
        }
        return r;
    }
    const QString c1 = text(row, 1);
    if (table == QLatin1String("WIE") || table == QLatin1String("WIEO")) {
        r.target = OpenTarget::WeighingWindow;
        // In copy mode the window opens the copy, not the selected row, so the copy has to be made
        // first and its number passed in.
        const QString number = mode == 3 ? QString::number(copyNumber) : c1;
        r.request = table + QLatin1Char(';') + number + QStringLiteral(";;;;") + title;
        return r;
    }
    // Mode 1 passes even when the row with code 0 is selected, because that row merely supplies
    // the keys of the new one.
    if (table == QLatin1String("MWST") && mode != 1 && mwstLocked(row.value(0))) {
        r.target = OpenTarget::Refused;
        r.refusal = tx(4962);
        return r;
    }
    r.target = OpenTarget::Editor;
    // K2 carries the database selector. Column 1 is added to the title of an existing user; for a
    // new one it would name the selected user instead.
    if (table == QLatin1String("USR"))
        r.request = editorRequest(table, c1, d, mode == 1 ? title : title + QLatin1Char(' ') + c1);
    else if (table == QLatin1String("KUNG"))
        r.request = editorRequest(QStringLiteral("KUN"), c1, d, title + QLatin1Char(' ') + text(row, 2));
    else if (table == QLatin1String("REK"))
        r.request = editorRequest(table, text(row, 2), d, title);
    else if (table == QLatin1String("BITS")) // keyed by Typ and Bit; always in the system database
        r.request = editorRequest(table, c1, text(row, 2), title);
    else if (table == QLatin1String("BERICHTE")) {
        // This request has a layout of its own, column 3 before column 2: a row of 7, Name, 12
        // gives 12;Name; without a title.
        r.target = OpenTarget::Evaluation;
        r.request = text(row, 3) + QLatin1Char(';') + text(row, 2) + QLatin1Char(';');
    } else if (table == QLatin1String("EINSTELLUNGEN")) {
        r.target = OpenTarget::Settings;
        r.request = text(row, 3) + QLatin1Char(';') + text(row, 2) + QLatin1Char(';');
    } else
        r.request = editorRequest(table, c1, d, title);
    return r;
}

// The first matching branch decides, and an entry can depend on rights, on rows or on both: for
// KUN, changing needs right 2 and a filled list, while a new record needs right 1 and works on an
// empty list.
MainMenu mainMenu(const QString& table, const RightsState& rights, bool listHasRows, quint32 companyBits)
{
    MainMenu m;
    const auto right = [&rights](qint32 bit) { return rights.hasRight(bit); };
    // Sets the two enabled flags and leaves newVisible at its default of true, so a branch that
    // offers no new record has to hide the entry itself.
    const auto changeNew = [&](bool change, bool newEnabled) {
        m.changeEnabled = change;
        m.newEnabled = newEnabled;
    };
    if (table == QLatin1String("KUN") || table == QLatin1String("WKA") || table == QLatin1String("FZG")) {
        changeNew(right(2) && listHasRows, right(1));
    } else if (table == QLatin1String("BAU")) {
        changeNew(right(32) && listHasRows, right(16));
    } else if (table == QLatin1String("KUNG")) {
        changeNew(right(2) && listHasRows, false);
        m.newVisible = false;
    } else if (table == QLatin1String("ART")) {
        changeNew(true, right(4));
    } else if (table == QLatin1String("REK")) {
        changeNew(listHasRows, right(128));
        m.registerEntries = right(128);
    } else if (table == QLatin1String("USR") || table == QLatin1String("VK")) {
        changeNew(right(256), right(256));
    } else if (table == QLatin1String("MAN")) {
        changeNew(right(256), false);
        m.newVisible = false;
    } else if (codeTables().contains(table)) {
        changeNew(right(64), right(64));
    } else if (table == QLatin1String("STDTEXT")) {
        changeNew(right(64), false);
        m.newVisible = false;
    } else if (table == QLatin1String("WIE")) {
        changeNew(true, false);
        m.newVisible = false;
        m.copyVisible = true;
    } else if (table == QLatin1String("TRANS") || table == QLatin1String("TRANS1")) {
        m.newVisible = false;
        // Both the user's right 128 and bit 4096 are needed: companyBits 4097 passes the second
        // test, 2048 does not.
        m.deleteVisible = right(128) && (companyBits & 4096u) == 4096u;
    } else {
        // WIEO, KOPIEAUK, KOPIELIE, KOPIEREK, BERICHTE, EINSTELLUNGEN and the rest
        changeNew(true, false);
        m.newVisible = false;
    }
    return m;
}

SubMenu subMenu(const QString& mainTable, const QString& subList, const RightsState& rights)
{
    SubMenu m;
    if (mainTable != QLatin1String("KUN") && mainTable != QLatin1String("BAU"))
        return m;
    const bool right1 = rights.hasRight(1);
    if (subList == QLatin1String("TEL") || subList == QLatin1String("KON")) {
        m.changeEnabled = true;
        m.newEnabled = right1;
        m.deleteEnabled = right1;
    } else if (subList == QLatin1String("LIA") || subList == QLatin1String("FZG") || subList == QLatin1String("WKA")) {
        m.changeEnabled = right1;
        m.newEnabled = right1;
        // Delete is offered for TEL, KON and WKA, the sub lists subDelete has a clause for.
        // Offering it for FZG or LIA needs a branch there as well, or the result names no table.
        m.deleteEnabled = subList == QLatin1String("WKA") && right1;
    }
    return m;
}

OpenRequest subOpenRequest(const QString& mainTable, const QString& subList, const QVariantList& mainRow,
                           const QVariantList& subRow, int mode, const QString& title, const RightsState& rights)
{
    OpenRequest r;
    r.mode = mode;
    const bool isNew = mode == 1;
    // Weighings come before the KUN test because WIEB hangs under BAU and would be turned away by
    // it. The request carries the sub list's name, as in WIEA;8000005;;;;title, and a new weighing
    // is not offered here.
    if (subList == QLatin1String("WIEA") || subList == QLatin1String("WIEB")) {
        if (isNew || rowEmpty(subRow))
            return r;
        if (!rights.hasRight(Right::Weighing) || !rights.hasPosRight(16))
            return r;
        r.target = OpenTarget::WeighingWindow;
        r.request = subList + QLatin1Char(';') + text(subRow, 1) + QStringLiteral(";;;;") + title;
        return r;
    }
    if (mainTable != QLatin1String("KUN"))
        return r;
    // The customer's number becomes K1 of a new record, so a new one is refused without it;
    // opening an existing row does not depend on it.
    const QString owner = text(mainRow, 1);
    if (isNew) {
        // A new phone entry, vehicle or card belongs to the customer (K1).
        const bool allowed = subList == QLatin1String("KON") ? rights.hasRight(1)
                                                              : rights.hasRight(1) && rights.hasRight(2);
        if (!allowed || owner.isEmpty())
            return r;
    } else if (rowEmpty(subRow)) {
        return r;
    }
    // The passed title serves the weighings; editor requests get this caption instead. An unknown
    // sub list returns before the target is set, so nothing opens.
    QString caption;
    if (subList == QLatin1String("TEL"))
        caption = tx(1290) + QStringLiteral(": ") + text(mainRow, 2);
    else if (subList == QLatin1String("KON"))
        caption = tx(1292) + QStringLiteral(": ") + text(mainRow, 2);
    else if (subList == QLatin1String("LIA"))
        caption = tx(1781);
    else if (subList == QLatin1String("FZG"))
        caption = tx(1768);
    else if (subList == QLatin1String("WKA"))
        caption = tx(1987);
    else
        return r;
    r.target = OpenTarget::Editor;
    // K1 changes its meaning: the owner for a new record, the record's own number for an existing
    // one. TEL sends owner and number, columns 2 and 1, because its numbers start again for each
    // customer (see numberRule).
    if (isNew)
        r.request = editorRequest(subList, owner, {}, caption);
    else if (subList == QLatin1String("TEL"))
        r.request = editorRequest(subList, text(subRow, 2), text(subRow, 1), caption);
    else
        r.request = editorRequest(subList, text(subRow, 1), {}, caption);
    return r;
}

SubDelete subDelete(const QString& subList, const QVariantList& subRow)
{
    SubDelete d;
    if (rowEmpty(subRow))
        return d;
    if (subList == QLatin1String("TEL")) {
        d.table = subList;
        // Numbers of TEL repeat between customers, so nr alone could remove another customer's
        // entry; KON and WKA are counted over the whole table and need no owner. The parameters
        // follow the question marks: column 2, then column 1.
        d.where = QStringLiteral("src_nr=? and nr=?");
        d.params = {qint64(leadingNumber(text(subRow, 2))), qint64(leadingNumber(text(subRow, 1)))};
    } else if (subList == QLatin1String("KON") || subList == QLatin1String("WKA")) {
        d.table = subList;
        d.where = QStringLiteral("nr=?");
        d.params = {qint64(leadingNumber(text(subRow, 1)))};
    }
    return d;
}

// Column 2 goes before column 1: columns A, B, C, D with caption X give REGISE;X;B;A;C;D for
// incoming. Missing columns leave empty fields, so the positions hold.
QString registerReportRequest(bool incoming, const QString& caption, const QVariantList& row)
{
    return (incoming ? QStringLiteral("REGISE") : QStringLiteral("REGISA")) + QLatin1Char(';') + caption +
           QLatin1Char(';') + QStringList{text(row, 2), text(row, 1), text(row, 3), text(row, 4)}.join(u';');
}

int rowStyle(const QString& table, const QVariant& status)
{
    if (table != QLatin1String("KUN") || status.isNull())
        return 0;
    const int s = status.toInt();
    return s == 2 || s == 3 ? s : 0;
}

// The whole trimmed text must be a number equal to zero: 0 and 00 are locked, 10 is not, nor is an
// empty code, whose conversion fails.
bool mwstLocked(const QVariant& code)
{
    bool ok = false;
    const int value = code.toString().trimmed().toInt(&ok);
    return ok && value == 0;
}

// With search set, the list is queried again by searchText; otherwise it reloads. Either way value
// is then looked up in column, which counts from 0 here.
AfterSave afterSave(const QString& table, const QString& searchText, const QString& key, const QString& text2)
{
    AfterSave a;
    a.value = key;
    const QString typed = searchText.trimmed();
    if (table == QLatin1String("KUN")) {
        a.search = true;
        // An empty box takes the first word of text2, leading blanks skipped: Nord Transport gives
        // Nord, which narrows the list to names containing it. If text2 is blank too, the search
        // falls back to *.
        a.searchText = typed.isEmpty() ? text2.trimmed().section(u' ', 0, 0, QString::SectionSkipEmpty) : typed;
        if (a.searchText.isEmpty())
            a.searchText = QStringLiteral("*");
    } else if (table == QLatin1String("ART") || table == QLatin1String("BAU")) {
        a.search = true;
        a.searchText = typed.isEmpty() ? QStringLiteral("*") : typed;
    } else if (table == QLatin1String("REK")) {
        a.column = 1;
    } else if (table == QLatin1String("USR")) {
        a.column = 1;
        // The user list shows the name in column 2, so the value to compare is the name and not
        // the key.
        a.value = text2.trimmed();
    }
    return a;
}

} // namespace pondra::NavigatorRules
