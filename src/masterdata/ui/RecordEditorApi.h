#pragma once

// How other windows open the record editor and learn what it saved.
// Keep this header small and stable: the navigator and the weighing window
// depend on it.

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace pondra {

class DatabaseFiles;

// The editor modes: change an existing record, a new record, a new record
// as a copy of an existing one. Any other value closes the editor at once.
enum class RecordEditorMode { Change = 0, New = 1, Copy = 3 };

// What a successful save hands back. The texts are the first three text
// fields of the editor (the navigator positions its lists with them).
struct RecordEditorSaved
{
    QString table;   // upper case: KUN, FZG, WKA, ...
    int mode = 0;    // 0, 1 or 3
    QString key;     // the saved record's key (text field 1; TEL: src_nr;nr)
    QString text1;   // text field 1 (the key field of most tables)
    QString text2;   // text field 2 (name of KUN, owner of FZG/WKA, ...)
    QString text3;   // text field 3
    int database = 0; // 0/2 master data, 3 documents
    QString callerContext; // as given when opening ("WIEGEN;0;KUN;" ...)
    // Hand-back to the weighing window: slot of "WIEGEN;<slot>;" (-1 when the
    // weighing window did not ask), the key and text to show there
    // (FZG: key = text2, text = "key;text2;text3"; ART: key = text1, no
    // text; other tables: key = text1, text = text2).
    int handBackSlot = -1;
    QString handBackKey;
    QString handBackText;
};

// Signals of one open editor. It lives as long as the editor window and is
// destroyed with it (connect with a receiver, or watch destroyed()).
class RecordEditorEvents : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    // A record was written (before the editor closes).
    void saved(const pondra::RecordEditorSaved& result);
    // A record was deleted; table and the request's key.
    void deleted(const QString& table, const QString& key);
    // The editor closed (after save, delete, Esc or exit).
    void closed();
};

// The arguments of one opening.
struct RecordEditorOpen
{
    int mode = 0; // RecordEditorMode as int; other values open nothing
    // The editor request "table;key;key2;key3;keynr;title;K6":
    //   mode 0: table;key;second key part/database;third key part;;title
    //   mode 1: table;K1;K2;K3;;title;K6   (K1..K6 fill "$K1".."$C" defaults)
    //   mode 3: table;key of the record to copy;K2;K3;;title
    QString request;
    // "WIEGEN;<slot>;" when the weighing window asked for a new record; the
    // save then hands the new key back (see openRecordEditorFor below).
    QString callerContext;
};

// Opens the editor. With a MainWindow parent it becomes an MDI child filling
// the client area, otherwise a top-level window. Returns the editor's events
// object, or nullptr when the mode is invalid or the table cannot be opened
// (a message was shown). The window deletes itself when it closes.
RecordEditorEvents* openRecordEditor(const RecordEditorOpen& args, QWidget* parent,
                                     DatabaseFiles& files);

// Convenience: builds the request from its parts (title is shown after the
// mode caption).
QString recordEditorRequest(const QString& table, const QString& key, const QString& key2 = {},
                            const QString& key3 = {}, const QString& title = {},
                            const QString& k6 = {});

// Wires the weighing window's "new record" requests to the editor: connects
// the window's recordEditorRequested(QString table, int titleText, int slot,
// QString preset) signal, opens the editor in mode 1 for that table (K1 =
// preset) with the caller context "WIEGEN;<slot>;" and, after a save, calls
// handBack with the result (slot, key and text filled).
// (weighingWindow is a QObject so that this library need not link the
// weighing window's library.)
using RecordEditorHandBack = std::function<void(const RecordEditorSaved&)>;
void openRecordEditorFor(QObject& weighingWindow, QWidget* editorParent, DatabaseFiles& files,
                         RecordEditorHandBack handBack);

} // namespace pondra

Q_DECLARE_METATYPE(pondra::RecordEditorSaved)
