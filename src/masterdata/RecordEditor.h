#pragma once

#include "DatabaseFiles.h"
#include "EditorField.h"
#include "FieldDefs.h"
#include "Users.h"

#include <QDate>
#include <QList>
#include <QRect>
#include <QString>
#include <QVariantList>

#include <functional>

namespace pondra {

// The editor request "table;key;key2;key3;keynr;title;K6" with its mode.
struct EditorRequest
{
    int mode = 0;
    QString table; // upper case
    QString k1, k2, k3, k5, title, k6;

    bool validMode() const { return mode == 0 || mode == 1 || mode == 3; }
    static EditorRequest parse(int mode, const QString& text, const QString& currentTable = {});
};

// The record a request addresses: statement with bound values and database.
struct RecordSelection
{
    bool valid = false;
    QString sql;
    QVariantList params;
    DbRole role = DbRole::MasterData;
};
RecordSelection recordSelection(const QString& table, const QString& key, const QString& key2,
                                const QString& key3 = {});
// Field 3 of the request selects the database (TEL, LIA, KON, REK fixed);
// false when it selects none.
bool requestDatabase(const QString& table, const QString& field3, DbRole* role);

// The right bit that allows saving a changed record of the table; 0: never.
int saveRightBit(const QString& table);
// CheckRechte: whether the save button is enabled.
bool canSave(int mode, const QString& table, const RightsState& rights);

// One shown field with its place in the scrolling area (all in twips).
struct EditorItem
{
    FieldRow row;
    int position = 0; // 0-based column of the record
    ControlKind kind = ControlKind::Text;
    int poolIndex = 0; // from 1, per control kind, in field order
    QRect control;
    QRect label;
    QRect button; // empty without picker button
    int buttonTab = -1;
    int controlTab = 0;
    bool locked = false;
};

struct EditorLayout
{
    QList<EditorItem> items;
    int areaHeight = 0;
};

// Lays out the fields of a table: every row counts for the positions, rows
// with EDIT and fieldnr below 99 get a control. labelWidth measures a caption.
EditorLayout layoutEditor(const QList<FieldRow>& rows, int mode, int innerWidth, bool wsFlag1,
                          const std::function<int(const QString&)>& labelWidth);
// The lock rule: Locked while changing, LockedNeu for new records and copies;
// type 111 always.
bool isLocked(const FieldRow& row, int mode);
// A default with its placeholders resolved (new records).
QString resolveDefault(const FieldRow& row, const EditorRequest& request, const QDate& today);

// GetLastRek: the day after the end date of the waste register with the
// highest number, or today when there is none.
QDate GetLastRek(db::Database& documents, const QDate& today);

// What the editor saved, for the navigator refresh and the weighing window.
struct EditorSaveInfo
{
    QString key;
    QString text1, text2, text3;
};

// The record editor without a window: the request, the fields, their values
// as the controls show them, saving and deleting.
class RecordEditor
{
public:
    struct Environment
    {
        int storeNo = 1;
        bool wsFlag1 = false;
        QString user;
        RightsState rights;
        int roundingUnit = 0; // company rounding unit of type 35
        QDate today = QDate::currentDate();
    };

    RecordEditor(DatabaseFiles& files, const Environment& env);

    // Reads the request, the field rows, the record and the entries of every
    // combo and list. False with a message shown when nothing can be edited.
    bool open(int mode, const QString& requestText, const QString& currentTable = {});

    const EditorRequest& request() const { return m_request; }
    int mode() const { return m_request.mode; }
    QString table() const { return m_request.table; }
    QString caption() const;
    DbRole role() const { return m_role; }
    const QList<FieldRow>& fieldRows() const { return m_rows; }
    bool canSave() const { return ::pondra::canSave(mode(), table(), m_env.rights); }
    const Environment& environment() const { return m_env; }

    // Layout of the shown fields; values follow the items' order.
    EditorLayout layout(int innerWidth, const std::function<int(const QString&)>& labelWidth) const;
    int itemCount() const { return int(m_items.size()); }
    const EditorItem& item(int i) const { return m_items[i]; }
    // Text control n (from 1) as item index; -1 when there is none.
    int textFieldItem(int n) const;
    int itemByLinkName(const QString& linkName) const;

    // The value as its control shows it: text, combo entry text, "1"/"0",
    // list value in stored form, "HH:mm", ISO date; password: stored form.
    QString value(int i) const { return m_values.value(i); }
    void setValue(int i, const QString& value);
    QString textField(int n) const;
    void setTextField(int n, const QString& value);
    // A password typed in clear: kept only as its stored form.
    void setPassword(int i, const QString& clear);
    const QList<ComboEntry>& comboEntries(int i) const { return m_combos[i]; }
    const QList<ListEntry>& listEntries(int i) const { return m_lists[i]; }

    bool isChanged() const { return m_changed; }
    void setChanged(bool changed) { m_changed = changed; }
    // FZG, WKA: the new record belongs to the customer of K1.
    bool customerFixed() const { return m_customerFixed; }

    // SaveData: 0 when saved; otherwise a message was shown and focusItem()
    // names the field to correct (-1 for none).
    int saveData();
    int focusItem() const { return m_focusItem; }
    const EditorSaveInfo& saved() const { return m_saved; }
    // DeleteData: journals the record into 1del and deletes it.
    int deleteData();

private:
    db::Error loadRecord();
    void loadValues();
    QString valueFromRecord(const EditorItem& item, const QVariant& v) const;
    QString valueFromDefault(int i) const;
    void presetCustomer();
    void presetRegister();
    bool checkDuplicate();
    bool checkRequired();
    QVariant storedValue(int i) const;
    db::Error writeRecord(db::Database& database, bool* duplicate);
    db::Error writeRow(db::Database& database, bool* duplicate, QVariant* nr); // nr: the row's Nr after the write
    void followUps();
    QString journalText(const db::Recordset& rs, int* count) const;

    DatabaseFiles& m_files;
    Environment m_env;
    EditorRequest m_request;
    DbRole m_role = DbRole::MasterData;
    RecordSelection m_selection;
    QList<FieldRow> m_rows;
    QList<EditorItem> m_items;
    QStringList m_values;
    QList<QList<ComboEntry>> m_combos;
    QList<QList<ListEntry>> m_lists;
    QVariantList m_record; // the record's columns (modes 0 and 3)
    bool m_changed = false;
    bool m_customerFixed = false;
    int m_focusItem = -1;
    EditorSaveInfo m_saved;
};

} // namespace pondra
