#pragma once

#include <QObject>
#include <QStringList>

class QWidget;

namespace pondra {

// Scripted checks of a running program ("pondra --script FILE"): one command a
// line, run in order on the program's own windows with real mouse and key
// events, each waiting up to the time-out for what it needs. Prints
// "ok: <line>" per command on standard output; the first failure prints
// "FAIL <n>: <line>: <reason>" on standard error and ends the script with 3.
//
//   timeout MS               time-out of the waiting commands (default 15000)
//   wait MS                  lets the program run for MS
//   visible NAME             a widget of that object name is visible
//   hidden NAME              no visible widget of that name (closed or hidden)
//   focused NAME             a widget of that name is visible and has the focus
//   where NAME FILE [ROW]    writes "x y width height", the widget's (or its
//                            action's tool button's) global rectangle, into FILE
//                            once it is visible; with ROW, the rectangle of that
//                            row of an item view or of a drop-down's open popup
//                            (a tree's by path: "0.2", third child of the first row)
//                            or of a tab bar's tab; an action of an open menu gives
//                            its entry; NAME "PARENT>Class" is the first visible
//                            widget of that class inside PARENT
//   enabled NAME             a widget or action of that name is enabled
//   disabled NAME            a widget or action of that name is disabled
//   text NAME REGEX          its text (label, line edit, button) matches all of REGEX
//   rows VIEW N              the item view's model has N rows
//   message REGEX            a message shown since the last "message" line holds a
//                            match of REGEX (the messages up to it are used up)
//   exists FILE              the file exists: whoever drives the program says "go"
//                            by making it (after an echo, for instance)
//   click NAME               clicks a button, or the tool button of an action
//   menu NUMBER              runs the enabled menu entry of that text number
//   dclick VIEW ROW          double-clicks the row of an item view
//   drag NAME DX DY          presses the left button on the widget's centre, moves
//                            the mouse by DX, DY pixels and releases it there
//   keys NAME TEXT           types TEXT into the widget
//   key NAME KEY             presses a key ("Return", "F2", "Esc") on the widget
//   screenshot FILE [NAME]   saves the active window (or the widget) as PNG
//   resize W H               resizes the program's main window
//   echo TEXT                prints "ok: echo TEXT" (a mark for whoever watches)
//   quit                     ends the script with 0
// Lines starting with "#" and empty lines are skipped.
class UiScript : public QObject
{
    Q_OBJECT

public:
    explicit UiScript(QObject* parent = nullptr);

    // Reads the file; false (and errorText) when it cannot be read.
    bool load(const QString& path);
    QString errorText() const { return m_error; }
    // Starts at the first line once the event loop runs.
    void start();
    // A message the program showed, for the "message" command.
    void noteMessage(const QString& text) { m_messages.append(text); }

signals:
    void finished(int exitCode);

private:
    void step();
    // One command: true when done, false while it still waits; *failure set on failure.
    bool run(const QString& line, QString* failure);
    bool takeMessage(const QString& pattern, QString* failure);
    void fail(const QString& reason);

    QStringList m_lines;
    QStringList m_messages; // shown and not yet used up by a "message" line
    int m_line = 0;
    int m_timeoutMs = 15000;
    qint64 m_lineStartedMs = 0;
    qint64 m_waitUntilMs = -1;
    QString m_error;
};

// The options for scripted checks that every windowed program takes:
// --exit-when-shown, --script FILE and --print-messages. With any of them,
// messages go to standard error, answered with their first button, and
// errorShown tells whether one of them was an error.
struct ScriptedChecks
{
    bool exitWhenShown = false;
    bool scripted = false;
    bool errorShown = false;
    UiScript script;
};
// Reads the options and installs the message handler (checks must outlive
// the event loop); false, with the reason on standard error, when the script
// cannot be read.
bool setUpScriptedChecks(const QStringList& arguments, ScriptedChecks* checks);

} // namespace pondra
