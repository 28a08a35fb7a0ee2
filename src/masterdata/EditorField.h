#pragma once

#include "FieldDefs.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace pondra {

class DatabaseFiles;

// The control a field type gets in the record editor.
enum class ControlKind { Text, Combo, Check, List, RichText, TimePicker, DatePicker };

ControlKind controlKind(int type);
// "Wide" text types take the width their length needs (capped by the window).
bool isWideText(int type);
// Display-only types are never written back.
bool isDisplayOnly(int type);
// Numeric text types whose text is a decimal number.
bool isDecimalText(int type);

// Keyboard filter of text fields: whether a typed character is taken.
// Type 12 turns letters to upper case (*c is changed).
bool acceptsChar(int type, QChar* c);

// The shown text of a stored value (text controls): formats "#0.0",
// "#0.00", "#0.000" and the right-trim of wide texts.
QString displayText(int type, const QVariant& stored);
// The shown text of the display-only types: 98 the Text of the code's row
// in `valuetable` (system database), 99 the localised text whose number is
// the value, 100 the value in the picture of Flag part 2.
QString displayOnlyText(DatabaseFiles& files, const FieldRow& row, const QVariant& stored);
// The text after leaving a text field. roundingUnit: the company rounding
// unit of type 35 (0 or less leaves the value alone).
QString formatOnLeave(int type, const QString& text, int roundingUnit);
// Type 35: n rounded to a multiple of u, an exact half rounding down.
qint64 roundToUnit(qint64 n, int u);
// A decimal typed with comma or point.
double decimalValue(const QString& text);

// Width of a text control in twips.
int textWidthTwips(int type, int length, bool wsFlag1, int innerWidth, int cl);

// One entry of a combo box: what it shows and the key a stored value matches.
struct ComboEntry
{
    QString text;
    QString key;
};

// The entries of a combo field (one query per field), from the master-data
// database (type 334: print forms; type 7: SYS).
db::Error loadComboEntries(DatabaseFiles& files, const FieldRow& row, QList<ComboEntry>* out);
// Type 3: the code/text pairs of Flag ("code  text"); a text that is a
// number is that text of the table ("1;3260" shows "1  Kunde" or "1  Klant").
QList<ComboEntry> fixedPairEntries(const FieldRow& row);
// The entry a stored value or default selects; -1 when none.
int findComboEntry(int type, const QList<ComboEntry>& entries, const QString& value);
// The value stored for a chosen entry text (combos).
QVariant comboStoredValue(int type, const QString& entryText, const QString& linkName);

// Lists of bits (21, 211) and of numbers (212).
struct ListEntry
{
    QString text;
    qint64 number = 0; // type 212: the number in the comma list
};
db::Error loadListEntries(DatabaseFiles& files, const FieldRow& row, QList<ListEntry>* out);
// The selected entry indexes of a stored value.
QList<int> listSelection(int type, const QList<ListEntry>& entries, const QString& stored);
// The stored value of a selection.
QString listStoredValue(int type, const QList<ListEntry>& entries, const QList<int>& selected);

// The value written into the record for a text control's text.
QVariant textStoredValue(int type, const QString& text);

// Combo type-ahead: characters typed on the same combo within 1.5 seconds
// of each other make one prefix; the first entry starting with it
// (case-insensitive) is chosen.
class ComboTypeAhead
{
public:
    static constexpr qint64 PauseMs = 1500;

    // Returns the entry index to select, or -1 when none starts with the prefix.
    int keyTyped(const void* combo, const QString& typed, qint64 nowMs, const QStringList& entries);
    QString prefix() const { return m_prefix; }

private:
    const void* m_combo = nullptr;
    qint64 m_lastMs = 0;
    QString m_prefix;
};

} // namespace pondra
