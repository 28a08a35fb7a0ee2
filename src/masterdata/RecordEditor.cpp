/*
 * Loads, checks, saves and deletes one record of a table whose fields are described by rows of
 * data. open() parses the request, picks the database, reads field rows and record, and builds
 * three parallel lists: items, their combo or list entries, and their values as text. The user's
 * edits change only those texts; saveData() checks them, converts them back and writes them with
 * audit entry and number, and deleteData() journals the row before removing it. An existing record
 * is addressed through the selection made when it was opened, so open() must succeed before
 * anything else is called.
 */
#include "RecordEditor.h"
#include "TareDate.h"

#include "AuditTrail.h"
#include "Database.h"
#include "FieldTypes.h"
#include "Messages.h"
#include "NumberRange.h"
#include "Platform.h"
#include "Recordset.h"
#include "Session.h"
#include "TextRules.h"
#include "Texts.h"

#include <QDateTime>
#include <QRegularExpression>

namespace pondra {

using db::RecordsetType;

namespace {

// The record was deleted meanwhile (another workstation): the engine's own
// message, as for any other read of a record that is gone.
db::Error recordGone()
{
    return {db::ErrorCode::NoCurrentRecord, QStringLiteral("No current record.")};
}


// Table names are put into SQL text, where they cannot be bound, so only letters, digits and the
// underscore pass. An empty name fails too.
bool isPlainName(const QString& s)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]+$"));
    return re.match(s).hasMatch();
}

// The comparison is case-sensitive; callers pass table names in capitals.
bool isOneOf(const QString& t, std::initializer_list<const char*> names)
{
    for (const char* n : names) {
        if (t == QLatin1String(n))
            return true;
    }
    return false;
}

// Code tables whose key is a text.
bool isTextKeyed(const QString& t)
{
    return isOneOf(t, {"ABS", "LAND", "GRUPPE", "AGRUPPE", "TELEFON", "KOPIELIE", "MKZ", "TEXTE"});
}

// Keys of numbered tables are bound as whole numbers, so blanks around the key or text after the
// digits do not disturb the lookup.
QVariant numberKey(const QString& key)
{
    return qint64(leadingNumber(key.trimmed()));
}

// The default title is looked up anew on every call, as C++ evaluates default arguments each time.
void showInputError(int text, const QString& title = tx(1603))
{
    showMessage({title, tx(text), MsgIcon::Warning, MsgButtons::Ok});
}

} // namespace

// --- request and selection -------------------------------------------------

EditorRequest EditorRequest::parse(int mode, const QString& text, const QString& currentTable)
{
    // Fields are separated by semicolons and counted from 1, and the title sits between k5 and k6.
    // "KUN;100005;2;;;Customers" gives table KUN, k1 "100005", k2 "2" and the title "Customers".
    EditorRequest r;
    r.mode = mode;
    r.table = NthField(text, u';', 1).trimmed().toUpper();
    // Only a new record may leave the table out; it then belongs to the list currently shown.
    if (r.table.isEmpty() && mode == 1)
        r.table = currentTable.toUpper();
    r.k1 = NthField(text, u';', 2);
    r.k2 = NthField(text, u';', 3);
    r.k3 = NthField(text, u';', 4);
    r.k5 = NthField(text, u';', 5);
    r.title = NthField(text, u';', 6);
    r.k6 = NthField(text, u';', 7);
    // A new record's K2 in apostrophes is taken without them.
    if (mode == 1 && r.k2.size() >= 2 && r.k2.startsWith(u'\'') && r.k2.endsWith(u'\''))
        r.k2 = r.k2.mid(1, r.k2.size() - 2);
    return r;
}

// Fixed tables are tested before field 3 is looked at, because their field 3 can be a key part
// instead of a database selector. Returns false, with role untouched, for an unknown selector.
bool requestDatabase(const QString& table, const QString& field3, DbRole* role)
{
    const QString t = table.toUpper();
    if (isOneOf(t, {"TEL", "LIA", "KON"})) {
        *role = DbRole::MasterData;
        return true;
    }
    if (t == QLatin1String("REK")) {
        *role = DbRole::Documents;
        return true;
    }
    // Value lists of the system database; field 3 of BITS is its second key part.
    if (isOneOf(t, {"BITS", "TEXTART"})) {
        *role = DbRole::System;
        return true;
    }
    switch (leadingInt32(field3)) {
    case 0: case 2:
        *role = DbRole::MasterData;
        return true;
    case 3:
        *role = DbRole::Documents;
        return true;
    default:
        return false;
    }
}

// Builds the statement that finds one record. The key is always bound as a parameter, and only its
// type and columns differ by table.
RecordSelection recordSelection(const QString& table, const QString& key, const QString& key2, const QString& key3)
{
    Q_UNUSED(key3);
    RecordSelection s;
    const QString t = table.toUpper();
    // The selection goes back without being marked valid and without a statement.
    if (!isPlainName(t))
        return s;
    s.valid = true;
    if (t == QLatin1String("USR")) {
        s.sql = QStringLiteral("select * from USR where Username = ?");
        s.params = {key};
    } else if (t == QLatin1String("SYS")) {
        s.sql = QStringLiteral("select * from sys where language = ? and type = ?");
        s.params = {numberKey(key), key2};
    } else if (t == QLatin1String("TEL")) {
        // The owner comes first and the row's own number second. saveData() builds its TEL key in
        // this same order.
        s.sql = QStringLiteral("select * from TEL where src_nr = ? and nr = ?");
        s.params = {numberKey(key), numberKey(key2)};
    } else if (t == QLatin1String("BITS")) {
        s.sql = QStringLiteral("select * from BITS where Typ = ? and Bit = ?");
        s.params = {key.trimmed(), numberKey(key2)};
    } else if (t == QLatin1String("REP") || t == QLatin1String("AUP")) {
        // Positions share the number of their document, so both parts are needed to hit a single
        // row.
        s.sql = QStringLiteral("select * from %1 where Nr = ? and pos = ?").arg(t);
        s.params = {numberKey(key), numberKey(key2)};
    } else if (isTextKeyed(t)) {
        s.sql = QStringLiteral("select * from %1 where nr = ?").arg(t);
        // The key is bound exactly as given, neither trimmed nor turned into a number.
        s.params = {key};
    } else {
        s.sql = QStringLiteral("select * from %1 where nr = ?").arg(t);
        s.params = {numberKey(key)};
    }
    return s;
}

// Gives the right needed to change a record of the table, or 0 when no right covers it, which
// canSave() treats as a refusal.
int saveRightBit(const QString& table)
{
    const QString t = table.toUpper();
    if (isOneOf(t, {"TEL", "LIA", "KON", "KUN", "FZG", "WKA"}))
        return 2;
    if (t == QLatin1String("BAU"))
        return 32;
    if (t == QLatin1String("ART"))
        return 8;
    if (isOneOf(t, {"USR", "STDTEXT", "MAN"}))
        return 256;
    if (isOneOf(t, {"GRUPPE", "LAND", "TELEFON", "KOPIELIE", "ABS"}))
        return 64;
    return 0;
}

bool canSave(int mode, const QString& table, const RightsState& rights)
{
    // New records and copies pass without a look at the rights; the table's bit matters only for
    // changing an existing record.
    if (mode == 1 || mode == 3)
        return true;
    const int bit = saveRightBit(table);
    return bit != 0 && rights.hasRight(bit);
}

// --- layout ---------------------------------------------------------------

bool isLocked(const FieldRow& row, int mode)
{
    // Type 111 is locked in every mode, whatever the field row says.
    if (row.type == 111)
        return true;
    // Copies follow the rule for new records, because their fields are filled before a record
    // exists.
    return mode == 0 ? row.locked : row.lockedNew;
}

// Positions come from the field row, but the size is read from different places: length for
// combos, bl and bt for lists, and the flag text for rich text. Missing widths fall back to a
// fixed default.
static QRect controlRect(const FieldRow& row, ControlKind kind, int innerWidth, bool wsFlag1)
{
    switch (kind) {
    case ControlKind::Text:
        return {row.cl, row.ct, textWidthTwips(row.type, row.length, wsFlag1, innerWidth, row.cl), 300};
    case ControlKind::Combo:
        return {row.cl, row.ct, row.length != 0 ? row.length : 3000, 300};
    case ControlKind::Check:
        return {row.cl, row.ct, 540, 300};
    case ControlKind::List:
        // A list stores its row count in bl and its width in bt: 5 rows make a height of 1425. For
        // other kinds the same two columns hold the button's position.
        return {row.cl, row.ct, row.bt > 0 ? row.bt : 3000, 285 * qMax(row.bl, 1)};
    case ControlKind::RichText: {
        // The flag reads "rows;width": "5;6000" gives a box 6000 wide and 1500 high.
        const QStringList f = row.flag.split(u';');
        const int rows = qMax(leadingInt32(f.value(0)), 1);
        const int width = leadingInt32(f.value(1));
        return {row.cl, row.ct, width > 0 ? width : 4000, rows * 300};
    }
    case ControlKind::TimePicker:
        return {row.cl, row.ct, 1200, 300};
    case ControlKind::DatePicker:
        return {row.cl, row.ct, 1600, 300};
    }
    return {};
}

// Walks the field rows once, in order, and gives each editable one its control, label, button and
// tab positions. The label width comes from the caller, since it depends on the font in use.
EditorLayout layoutEditor(const QList<FieldRow>& rows, int mode, int innerWidth, bool wsFlag1,
                          const std::function<int(const QString&)>& labelWidth)
{
    EditorLayout out;
    // One counter for each control kind, indexed by the enum value, so a new kind needs a larger
    // array.
    int pool[7] = {};
    int tab = 0;
    int height = 0;
    for (int p = 0; p < rows.size(); ++p) {
        const FieldRow& row = rows[p];
        if (row.fieldNr >= 99 || !row.edit)
            continue;
        EditorItem item;
        item.row = row;
        // Counts skipped rows as well, because the position is also the column index used for
        // reading and writing the record.
        item.position = p;
        item.kind = controlKind(row.type);
        // Counted up before use, so numbering starts at 1 within each kind. textField(1) and its
        // callers rely on this.
        item.poolIndex = ++pool[int(item.kind)];
        item.control = controlRect(row, item.kind, innerWidth, wsFlag1);
        const QString caption = tx(row.captionNumber()) + u' ';
        const int lw = labelWidth(caption);
        // A label on the left ends 50 before its control: with cl 2000 and a width of 800 it runs
        // from 1150 to 1950. Otherwise the label stands above the control.
        if (row.la == 1)
            item.label = QRect(row.cl - lw - 50, row.ct + 50, lw, 300);
        else
            item.label = QRect(row.cl + 50, row.ct - 300, lw, 300);
        const bool listType = item.kind == ControlKind::List;
        // Lists never get a button, since their bl and bt mean rows and width.
        if (row.button != 0 && !listType)
            item.button = QRect(row.bl, row.bt, 300, 300);
        item.locked = isLocked(row, mode);
        // The button takes its tab number before the control, so it is reached first.
        if (!item.button.isEmpty())
            item.buttonTab = tab++;
        item.controlTab = tab++;
        // A list at ct 1200 with a height of 1425 ends at 3075. The lowest such end, plus 200,
        // becomes the height of the area.
        int bottom = row.ct + 450;
        if (item.kind == ControlKind::List)
            bottom += item.control.height();
        else if (item.kind == ControlKind::RichText)
            bottom += item.control.height() + 300;
        height = qMax(height, bottom);
        out.items.append(item);
    }
    out.areaHeight = height + 200;
    return out;
}

// Replaces a placeholder in a field's default by a value of the request or by today's date; any
// other text is returned as it is.
QString resolveDefault(const FieldRow& row, const EditorRequest& request, const QDate& today)
{
    const QString d = row.defaultValue;
    const int t = row.type;
    // For these types $K2 and $K3 are not replaced and come back unchanged, while $C yields k6
    // only for them.
    const bool subTable = t == 33 || t == 331 || t == 332 || t == 333;
    if (d == QLatin1String("$K1"))
        return request.k1;
    if (d == QLatin1String("$K2") && !subTable)
        return request.k2;
    if (d == QLatin1String("$K3") && !subTable)
        return request.k3;
    if (d == QLatin1String("$C"))
        return subTable ? request.k6 : QString();
    if (d == QLatin1String("$YEAR"))
        return QString::number(today.year());
    if (d == QLatin1String("$D"))
        return displayDate(today);
    if (d == QLatin1String("$NOW"))
        return today.toString(Qt::ISODate);
    // Combos get "0", which is then looked up among their entries; other kinds start empty.
    if (d == QLatin1String("$A") || d == QLatin1String("$T"))
        return controlKind(t) == ControlKind::Combo ? QStringLiteral("0") : QString();
    if (d == QLatin1String("$D1") || d == QLatin1String("$D2") || d == QLatin1String("$B"))
        return {};
    return d;
}

// --- the editor -----------------------------------------------------------

RecordEditor::RecordEditor(DatabaseFiles& files, const Environment& env) : m_files(files), m_env(env) {}

QString RecordEditor::caption() const
{
    const int text = mode() == 0 ? 1044 : mode() == 1 ? 1045 : 1340;
    return tx(text) + u' ' + m_request.title;
}

// The order matters: the role is needed to read the record, the items to load their entries, and
// the entries to turn stored values into shown texts. False means that nothing usable is open.
bool RecordEditor::open(int mode, const QString& requestText, const QString& currentTable)
{
    m_request = EditorRequest::parse(mode, requestText, currentTable);
    if (!m_request.validMode() || !isPlainName(m_request.table))
        return false;
    // For a new record K2 may be a preset value (see resolveDefault), so it must not be read as a
    // database selector.
    if (!requestDatabase(m_request.table, mode == 1 ? QString() : m_request.k2, &m_role))
        return false;
    db::Error e = loadFieldRows(m_files, m_request.table, &m_rows);
    if (e) {
        showNotice(e.description, MsgIcon::Critical);
        return false;
    }
    // A copy also starts from the stored record, so only a really new one skips the reading.
    if (mode != 1) {
        e = loadRecord();
        if (e) {
            showNotice(e.description, MsgIcon::Critical);
            return false;
        }
    }
    // Only kinds, positions, numbering and locks are wanted here. The width is a dummy and labels
    // measure 0; layout() works out the real geometry later.
    const EditorLayout shown = layoutEditor(m_rows, mode, 100000, m_env.wsFlag1, [](const QString&) { return 0; });
    m_items = shown.items;
    // Both lists get one slot for each item, empty for other kinds, so that the same index fits
    // m_items, m_combos, m_lists and m_values.
    m_combos.resize(m_items.size());
    m_lists.resize(m_items.size());
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items[i].kind == ControlKind::Combo)
            loadComboEntries(m_files, m_items[i].row, &m_combos[i]);
        else if (m_items[i].kind == ControlKind::List)
            loadListEntries(m_files, m_items[i].row, &m_lists[i]);
    }
    loadValues();
    if (mode == 1) {
        // The presets overwrite values that loadValues() has just set, so they have to come after
        // it.
        presetCustomer();
        presetRegister();
    }
    // Defaults and presets are not edits by the user.
    m_changed = false;
    return true;
}

db::Error RecordEditor::loadRecord()
{
    // Kept for the life of the editor: saving, the version count and deleting find the row through
    // it, even when a key field on screen has been edited.
    m_selection = recordSelection(m_request.table, m_request.k1, m_request.k2, m_request.k3);
    db::Error e;
    db::Database* database = m_files.connection(m_role, &e);
    if (!database)
        return e;
    auto rs = database->openRecordset(m_selection.sql, m_selection.params, RecordsetType::Snapshot, &e);
    if (!rs)
        return e;
    m_record.clear();
    if (rs->eof())
        return recordGone();
    // All columns are stored by index, including those no control shows, so that an item's
    // position leads straight to its value.
    for (int c = 0; c < rs->fieldCount(); ++c)
        m_record.append(rs->value(c));
    return {};
}

// Turns a stored value into the text its control holds; storedValue() is the way back. Combos are
// left to loadValues(), which has their entries at hand.
QString RecordEditor::valueFromRecord(const EditorItem& item, const QVariant& v) const
{
    const int t = item.row.type;
    switch (item.kind) {
    case ControlKind::Text:
        if (t == 98 || t == 99 || t == 100)
            return displayOnlyText(m_files, item.row, v);
        // Type 20 skips the formatting here and in storedValue(), so an untouched value is written
        // back as it was read.
        return t == 20 ? v.toString() : displayText(t, v);
    case ControlKind::RichText:
        return displayText(t, v);
    case ControlKind::Check:
        // Any number other than 0 counts as ticked, so both 1 and -1 are understood.
        return (v.toBool() || v.toInt() != 0) ? QStringLiteral("1") : QStringLiteral("0");
    case ControlKind::List:
        return v.toString();
    case ControlKind::TimePicker: {
        // The time may arrive as a real time value or as text such as "07:30"; anything else
        // leaves the picker empty.
        const QTime time = v.typeId() == QMetaType::QTime ? v.toTime() : QTime::fromString(v.toString(), QStringLiteral("HH:mm"));
        return time.isValid() ? time.toString(QStringLiteral("HH:mm")) : QString();
    }
    case ControlKind::DatePicker: {
        const QDate date = v.toDate();
        return date.isValid() ? date.toString(Qt::ISODate) : QString();
    }
    case ControlKind::Combo:
        break;
    }
    return {};
}

// Appends exactly one text for each item, even an empty one, since the other methods use the
// item's index on m_values.
void RecordEditor::loadValues()
{
    m_values.clear();
    for (int i = 0; i < m_items.size(); ++i) {
        const EditorItem& item = m_items[i];
        QString value;
        if (mode() == 1) {
            value = valueFromDefault(i);
        } else if (!(mode() == 3 && item.row.type == 8)) {
            // Reached for existing records and copies. In a copy, fields of type 8 are left empty
            // instead of taking the source's value.
            const QVariant v = m_record.value(item.position);
            if (item.kind == ControlKind::Combo) {
                const int k = findComboEntry(item.row.type, m_combos[i], v.toString());
                // A stored value without an entry shows as empty, except for type 10, which keeps
                // the value itself.
                value = k >= 0 ? m_combos[i][k].text : (item.row.type == 10 ? v.toString() : QString());
            } else {
                value = valueFromRecord(item, v);
            }
        }
        m_values.append(value);
    }
}

QString RecordEditor::valueFromDefault(int i) const
{
    const EditorItem& item = m_items[i];
    const QString d = resolveDefault(item.row, m_request, m_env.today);
    switch (item.kind) {
    case ControlKind::Combo: {
        // The default is an entry's stored key, while the control holds the entry's text. A
        // default without an entry leaves the combo empty.
        const int k = findComboEntry(item.row.type, m_combos[i], d);
        return k >= 0 ? m_combos[i][k].text : QString();
    }
    case ControlKind::Check:
        return (d == QLatin1String("1") || d.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
                d == QLatin1String("-1"))
                   ? QStringLiteral("1")
                   : QStringLiteral("0");
    case ControlKind::Text:
        if (item.row.type == 98 || item.row.type == 99 || item.row.type == 100)
            return displayOnlyText(m_files, item.row, d);
        // An empty default is passed as null, so that it is not formatted as if it were an entered
        // value.
        return item.row.type == 20 ? QString() : displayText(item.row.type, d.isEmpty() ? QVariant() : QVariant(d));
    default:
        return d;
    }
}

void RecordEditor::presetCustomer()
{
    if (table() != QLatin1String("FZG") && table() != QLatin1String("WKA"))
        return;
    // The owner is the first key of the request; 0 means that the record is created without one.
    const qint64 owner = qint64(leadingNumber(m_request.k1));
    if (owner == 0)
        return;
    // Set before the name is looked up, so the customer counts as fixed even when the name cannot
    // be read.
    m_customerFixed = true;
    const int name = itemByLinkName(QStringLiteral("NAME"));
    db::Database* master = m_files.connection(DbRole::MasterData);
    if (name < 0 || !master)
        return;
    auto rs = master->openRecordset(QStringLiteral("select Name1 from KUN where Nr = ?"), {owner},
                                    RecordsetType::Snapshot);
    if (rs && !rs->eof())
        m_values[name] = rs->value(0).toString().trimmed();
}

void RecordEditor::presetRegister()
{
    if (table() != QLatin1String("REK"))
        return;
    db::Database* documents = m_files.connection(DbRole::Documents);
    const QDate start = documents ? GetLastRek(*documents, m_env.today) : m_env.today;
    // The new period's start and end pickers.
    int pickers = 0;
    // Both the first and the second date picker get the start day; any further picker keeps its
    // default.
    for (int i = 0; i < m_items.size() && pickers < 2; ++i) {
        if (m_items[i].kind == ControlKind::DatePicker) {
            m_values[i] = start.toString(Qt::ISODate);
            ++pickers;
        }
    }
}

// Finds the day after the last register's period: an end on 31 March gives 1 April. Without a
// register, a readable row or a valid date the result is today.
QDate GetLastRek(db::Database& documents, const QDate& today)
{
    auto rs = documents.openRecordset(QStringLiteral("select max(rek.nr) from rek"), RecordsetType::Snapshot);
    if (!rs || rs->eof() || rs->value(0).isNull())
        return today;
    // The number is taken from the old recordset before the assignment replaces it.
    rs = documents.openRecordset(QStringLiteral("select * from rek where nr = ?"), {rs->value(0)},
                                 RecordsetType::Snapshot);
    if (!rs || rs->eof() || rs->fieldCount() < 4)
        return today;
    // Column 3 is the end of the last period.
    const QVariant end = rs->value(3);
    // The end can be stored as text; its first ten characters are then the ISO date, and a time
    // behind them is dropped.
    const QDate last = end.typeId() == QMetaType::QString ? QDate::fromString(end.toString().left(10), Qt::ISODate)
                                                          : end.toDate();
    return last.isValid() ? last.addDays(1) : today;
}

EditorLayout RecordEditor::layout(int innerWidth, const std::function<int(const QString&)>& labelWidth) const
{
    return layoutEditor(m_rows, mode(), innerWidth, m_env.wsFlag1, labelWidth);
}

// Counts only the text controls that are shown, starting at 1, so hiding or moving a field row
// changes which field a number means. Returns -1 when there is no such field.
int RecordEditor::textFieldItem(int n) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items[i].kind == ControlKind::Text && m_items[i].poolIndex == n)
            return i;
    }
    return -1;
}

// The searched name is put into capitals, so callers may write it either way. The first match
// wins.
int RecordEditor::itemByLinkName(const QString& linkName) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items[i].row.linkName() == linkName.toUpper())
            return i;
    }
    return -1;
}

// Ignores an index out of range, which lets setTextField() pass on the -1 of a missing field.
// Setting the same text again does not mark the record as changed.
void RecordEditor::setValue(int i, const QString& value)
{
    if (i < 0 || i >= m_values.size() || m_values[i] == value)
        return;
    m_values[i] = value;
    m_changed = true;
}

QString RecordEditor::textField(int n) const
{
    const int i = textFieldItem(n);
    return i < 0 ? QString() : m_values[i];
}

void RecordEditor::setTextField(int n, const QString& value)
{
    setValue(textFieldItem(n), value);
}

void RecordEditor::setPassword(int i, const QString& clear)
{
    // Only the hash gets into the values, so the clear text is neither kept in the editor nor
    // written.
    setValue(i, hashPassword(clear));
}

// --- saving ---------------------------------------------------------------

bool RecordEditor::checkDuplicate()
{
    // An existing record would only find itself.
    if (mode() == 0)
        return true;
    // A table without an index field among its normal rows has no key to check.
    bool keyed = false;
    for (const FieldRow& row : m_rows)
        keyed = keyed || (row.fieldNr < 99 && row.index);
    // Numbered tables get their key on saving: there is nothing to look up.
    if (!keyed || numberRule(table(), m_env.storeNo).numbered)
        return true;
    const QString key = textField(1).trimmed();
    if (key.isEmpty()) {
        m_focusItem = textFieldItem(1);
        showInputError(5301);
        return false;
    }
    // This lookup only gives an early message. A key taken between here and the write is caught by
    // the engine's duplicate error in writeRow().
    const RecordSelection s = recordSelection(table(), key, textField(2).trimmed(), textField(3).trimmed());
    db::Database* database = m_files.connection(m_role);
    if (!database)
        return false;
    auto rs = database->openRecordset(s.sql, s.params, RecordsetType::Snapshot);
    if (rs && !rs->eof()) {
        m_focusItem = textFieldItem(1);
        showInputError(5302);
        return false;
    }
    return true;
}

bool RecordEditor::checkRequired()
{
    // Empty texts first, then empty combos, as the fields are checked.
    for (const ControlKind kind : {ControlKind::Text, ControlKind::Combo}) {
        for (int i = 0; i < m_items.size(); ++i) {
            const EditorItem& item = m_items[i];
            if (item.kind != kind || !item.row.required || !m_values[i].trimmed().isEmpty())
                continue;
            // A locked field cannot take the focus, so the window is given no item to go to.
            m_focusItem = item.locked ? -1 : i;
            showMessage({tx(item.row.captionNumber()), tx(5303), MsgIcon::Warning, MsgButtons::Ok});
            return false;
        }
    }
    return true;
}

// Converts the text of a control into the value for its column, by kind first and then by type.
QVariant RecordEditor::storedValue(int i) const
{
    const EditorItem& item = m_items[i];
    const QString& v = m_values[i];
    const int t = item.row.type;
    switch (item.kind) {
    case ControlKind::Text:
        return t == 20 ? QVariant(v) : textStoredValue(t, v);
    case ControlKind::Combo:
        return comboStoredValue(t, v, item.row.linkName());
    case ControlKind::Check:
        return v == QLatin1String("1") ? 1 : 0;
    case ControlKind::RichText:
        return v;
    case ControlKind::List:
        // Lists store the number their value starts with; only type 212 stores the text itself.
        return t == 212 ? QVariant(v) : QVariant(qint64(leadingNumber(v)));
    case ControlKind::TimePicker:
        return v;
    case ControlKind::DatePicker: {
        const QDate d = QDate::fromString(v, Qt::ISODate);
        // An empty or unreadable date is stored as null.
        return d.isValid() ? QVariant(d) : QVariant();
    }
    }
    return {};
}

// Weighings and vehicles' tares are followed by the audit trail: the row as
// it was, the write, and the entry (for a weighing in the same transaction).
db::Error RecordEditor::writeRecord(db::Database& database, bool* duplicate)
{
    // Stays null for a table the audit trail does not follow, and the row is then written without
    // transaction or entry.
    db::Database* documents = audit::follows(table()) ? m_files.connection(DbRole::Documents) : nullptr;
    QVariant nr;
    if (!documents)
        return writeRow(database, duplicate, &nr);
    // One transaction can cover row and entry only when both go to the same connection.
    const bool together = documents == &database;
    audit::Row before;
    db::Error e = together ? database.beginTransaction() : db::Error();
    // The old row must be read before the write replaces it. For a new record or a copy, before
    // stays empty.
    if (e.ok() && mode() == 0) {
        auto old = database.openRecordset(m_selection.sql, m_selection.params, RecordsetType::Snapshot, &e);
        if (old && !old->eof())
            before = audit::rowOf(*old);
    }
    if (e.ok())
        e = writeRow(database, duplicate, &nr);
    // Comes after the write, because a new record's number is known only then.
    if (e.ok())
        e = audit::rowWritten(database, *documents, table(), nr, before);
    if (together) {
        // The error that caused a rollback stays in e; the rollback itself does not replace it.
        if (e.ok())
            e = database.commit();
        if (e)
            database.rollback();
    }
    return e;
}

// Writes one row and reports through duplicate whether the engine refused its key, which lets
// saveData() try the next number. nr is filled only after a successful update of a table with a
// column Nr.
db::Error RecordEditor::writeRow(db::Database& database, bool* duplicate, QVariant* nr)
{
    *duplicate = false;
    db::Error e;
    std::unique_ptr<db::Recordset> rs;
    if (mode() == 0) {
        rs = database.openRecordset(m_selection.sql, m_selection.params, RecordsetType::Dynaset, &e);
        if (rs && rs->eof())
            return recordGone();
        if (rs)
            e = rs->edit();
    } else {
        // The condition matches no row: the recordset is opened only for its columns, to which
        // addNew() adds the record.
        rs = database.openRecordset(QStringLiteral("select * from %1 where 1 = 0").arg(table()),
                                    RecordsetType::Dynaset, &e);
        if (rs)
            e = rs->addNew();
    }
    if (!rs || e)
        return e;
    // A vehicle's stored tare keeps the day it was set.
    const bool vehicle = table() == QLatin1String("FZG");
    // Has to be read before the loop below puts the new tare into the same record.
    const QVariant tareBefore = vehicle && mode() == 0 ? rs->value(QStringLiteral("Leergewicht")) : QVariant();
    // Text controls first, then combos, check boxes, rich text, lists, pickers.
    for (const ControlKind kind : {ControlKind::Text, ControlKind::Combo, ControlKind::Check, ControlKind::RichText,
                                   ControlKind::List, ControlKind::TimePicker, ControlKind::DatePicker}) {
        for (int i = 0; i < m_items.size(); ++i) {
            const EditorItem& item = m_items[i];
            // Display-only fields have no column value to write, and a field row beyond the
            // table's last column is passed over.
            if (item.kind != kind || isDisplayOnly(item.row.type) || item.position >= rs->fieldCount())
                continue;
            e = rs->setValue(item.position, storedValue(i));
            if (e) {
                // Gives up the half-filled record, so that nothing of it is left pending.
                rs->cancelUpdate();
                return e;
            }
        }
    }
    if (vehicle)
        stampTareDate(*rs, tareBefore);
    // Done after all fields are set, so that no control's value can overwrite the stamp.
    stampRecord(*rs, m_env.user);
    e = rs->update();
    if (e) {
        rs->cancelUpdate();
        *duplicate = e.number == db::ErrorCode::DuplicateKey;
    } else if (rs->fieldOrdinal(QStringLiteral("Nr")) >= 0) {
        *nr = rs->value(QStringLiteral("Nr"));
    }
    return e;
}

// Returns 0 when the record is saved and 1 when a check or the engine refused it. After a failed
// check m_focusItem names the item to correct, or is -1.
int RecordEditor::saveData()
{
    m_focusItem = -1;
    if ((mode() == 1 || mode() == 3) && !checkDuplicate())
        return 1;
    if (!checkRequired())
        return 1;
    db::Error e;
    db::Database* database = m_files.connection(m_role, &e);
    if (!database) {
        showNotice(e.description, MsgIcon::Critical);
        return 1;
    }
    // Only new records and copies draw a number; a changed record keeps its own.
    const bool numbered = mode() != 0 && numberRule(table(), m_env.storeNo).numbered;
    // A number taken meanwhile by another workstation: try the next one.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (numbered) {
            // Built again in each round with text field 2, since the number range of TEL depends
            // on the owner entered there.
            const NumberRule rule = numberRule(table(), m_env.storeNo, textField(2));
            qint64 next = 0;
            e = nextNumber(m_files, rule, &next);
            if (e)
                break;
            // The number goes through the text field, so writeRow() stores it like any typed
            // value.
            setTextField(rule.textField, QString::number(next));
        }
        bool duplicate = false;
        e = writeRecord(*database, &duplicate);
        // A key typed by the user is not tried again, as it would be refused each time. If all 20
        // rounds collide, the last error is shown below.
        if (!e || !duplicate || !numbered)
            break;
    }
    if (e) {
        showMessage({tx(4906), e.description, MsgIcon::Critical, MsgButtons::Ok});
        return 1;
    }
    // Runs only after the row is stored, because it reads the saved data again.
    followUps();
    m_saved.text1 = textField(1);
    m_saved.text2 = textField(2);
    m_saved.text3 = textField(3);
    m_saved.key = table() == QLatin1String("REK") ? m_saved.text2 : m_saved.text1;
    // A phone row is known by owner and number: text field 1 "3" and text field 2 "100005" give
    // "100005;3".
    if (table() == QLatin1String("TEL"))
        m_saved.key = m_saved.text2.trimmed() + u';' + m_saved.text1.trimmed();
    // Without a key in the text fields, the key from the request still lets the caller find the
    // row again.
    if (mode() == 0 && m_saved.key.isEmpty())
        m_saved.key = m_request.k1;
    m_changed = false;
    return 0;
}

// Brings the running session in line with the saved record: company settings after MAN, and the
// user's identity after USR if somebody is logged in.
void RecordEditor::followUps()
{
    Session& session = Session::instance();
    if (table() == QLatin1String("MAN"))
        readCompanySettings(m_files, &session.company);
    if (table() == QLatin1String("USR") && !session.userName.isEmpty())
        session.identifyUser();
    if (mode() == 0 && isOneOf(table(), {"KUN", "KON", "LIA", "TEL"})) {
        db::Database* database = m_files.connection(m_role);
        auto rs = database ? database->openRecordset(m_selection.sql, m_selection.params, RecordsetType::Dynaset)
                           : nullptr;
        // The address version tells other programs that the address changed.
        if (rs && !rs->eof() && !rs->edit()) {
            // A second write, separate from the save itself. If it fails it is dropped without a
            // message, and the record stays saved.
            rs->setValue(QStringLiteral("Version"), rs->number(QStringLiteral("Version")) + 1);
            if (rs->update())
                rs->cancelUpdate();
        }
    }
}

// --- deleting -------------------------------------------------------------

QString RecordEditor::journalText(const db::Recordset& rs, int* count) const
{
    // Joins the column values, each followed by a bar, and counts them. The values 5, "A" and an
    // empty number give "5|A|0|" and a count of 3.
    QString text;
    *count = 0;
    for (int c = 0; c < rs.fieldCount(); ++c) {
        // The journal ends here: this column and all those behind it are left out of both text and
        // count.
        if (rs.fieldName(c).compare(QLatin1String("ChangeDate"), Qt::CaseInsensitive) == 0)
            break;
        const QVariant v = rs.value(c);
        const int kind = rs.fieldType(c);
        QString part;
        if (kind == db::FieldType::Text || kind == db::FieldType::Memo || kind == db::FieldType::FixedText) {
            part = v.toString();
            // Line breaks are replaced, so that a journal entry stays on one line.
            part.replace(QStringLiteral("\r\n"), QStringLiteral("$$"));
        } else if (v.isNull()) {
            // Empty booleans, dates and kind 22 become an empty part, while other empty values,
            // such as numbers, become "0".
            const bool emptyKind = kind == db::FieldType::Boolean || kind == db::FieldType::Date || kind == 22;
            part = emptyKind ? QString() : QStringLiteral("0");
        } else if (kind == db::FieldType::Date) {
            part = v.toDateTime().toString(Qt::ISODate);
        } else {
            part = v.toString();
        }
        text += part + u'|';
        ++*count;
    }
    return text;
}

// Journals the row, deletes it and adds the audit entry; e carries the first error through all
// steps and skips those that follow. Returns 0 on success, otherwise 1 after a message.
int RecordEditor::deleteData()
{
    db::Error e;
    db::Database* database = m_files.connection(m_role, &e);
    db::Database* master = m_files.connection(DbRole::MasterData, &e);
    if (!database || !master || mode() != 0) {
        showNotice(e.description, MsgIcon::Critical);
        return 1;
    }
    auto rs = database->openRecordset(m_selection.sql, m_selection.params, RecordsetType::Dynaset, &e);
    if (!rs || rs->eof()) {
        showNotice(e.description, MsgIcon::Critical);
        return 1;
    }
    int count = 0;
    const QString values = journalText(*rs, &count);
    // The journal table is in the master data database, whichever database the record itself comes
    // from.
    auto journal = master->openRecordset(QStringLiteral("select * from [1del] where 1 = 0"), RecordsetType::Dynaset, &e);
    if (journal) {
        e = journal->addNew();
        if (!e) {
            // An entry reads table, "2", count and values: a KUN row with the three values above
            // gives "KUN|2|3|5|A|0|".
            journal->setValue(QStringLiteral("Data"),
                              table() + QStringLiteral("|2|") + QString::number(count) + u'|' + values);
            stampRecord(*journal, m_env.user);
            e = journal->update();
        }
    }
    // A deleted weighing or vehicle keeps its last content in the audit trail.
    db::Database* documents = audit::follows(table()) ? m_files.connection(DbRole::Documents) : nullptr;
    const bool together = documents == database;
    // Row and number are copied now, because the recordset has no current record to read once it
    // is deleted.
    const audit::Row before = documents ? audit::rowOf(*rs) : audit::Row();
    const QVariant nr = documents ? rs->value(QStringLiteral("Nr")) : QVariant();
    if (!e && together)
        e = database->beginTransaction();
    // Skipped when the journal entry could not be written, so no record disappears without its
    // trace.
    if (!e)
        e = rs->deleteCurrent();
    if (!e && documents)
        e = audit::rowWritten(*database, *documents, table(), nr, before);
    if (together && !e)
        e = database->commit();
    else if (together)
        database->rollback();
    if (e) {
        showMessage({tx(4906), e.description, MsgIcon::Critical, MsgButtons::Ok});
        return 1;
    }
    return 0;
}

} // namespace pondra
