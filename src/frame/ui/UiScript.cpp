/*
 * Plays a script of commands on the program's own windows, one line at a time and driven by
 * timers. load() fills the list of lines, start() queues step(), and step() hands the current line
 * to run(), which answers done, still waiting or failed. A waiting line is run again from its
 * beginning until it succeeds or its time-out passes, so a command must change nothing before its
 * conditions hold. The free functions look up widgets and actions by object name and send them
 * events. setUpScriptedChecks() passes the program's messages to the same script object, where
 * "message" lines use them up.
 */
#include "UiScript.h"

#include "Messages.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QRect>
#include <QRegularExpression>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <cstdio>

namespace pondra {

namespace {

// Used both between two attempts at a waiting line and after a finished one. With the default
// time-out of 15000 ms a line gets at most about 300 attempts.
constexpr int StepMs = 50;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A widget of that name; a visible one wins over hidden ones.
QWidget* findWidget(const QString& name)
{
    QWidget* hidden = nullptr;
    for (QWidget* w : QApplication::allWidgets()) {
        if (w->objectName() != name)
            continue;
        if (w->isVisible())
            return w;
        // The first hidden match is kept, so that "hidden" and "disabled" can still ask a widget
        // that is not on screen.
        hidden = hidden ? hidden : w;
    }
    return hidden;
}

// The button that shows an action in a visible tool bar.
QWidget* actionButton(QAction* action)
{
    for (QWidget* w : QApplication::allWidgets()) {
        auto* bar = qobject_cast<QToolBar*>(w);
        if (!bar || !bar->isVisible())
            continue;
        // widgetForAction() gives null for a bar that does not hold the action, and a button that
        // is itself hidden does not count either.
        if (QWidget* b = bar->widgetForAction(action); b && b->isVisible())
            return b;
    }
    return nullptr;
}

// Several windows name their actions alike ("preview"): the one on screen wins.
QAction* findAction(const QString& name)
{
    // The fallback for an action without a visible tool button, such as one that is only in a
    // menu: the first match is returned if no match has a button.
    QAction* first = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        for (QAction* a : w->findChildren<QAction*>(name)) {
            if (actionButton(a))
                return a;
            first = first ? first : a;
        }
    }
    return first;
}

// The text that "text" compares. A drop-down gives its current entry; a widget of another class
// than these four gives an empty string.
QString widgetText(QWidget* w)
{
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    return {};
}

void sendMouse(QWidget* target, QEvent::Type type, const QPoint& pos)
{
    const QPointF local(pos);
    const QPointF global(target->mapToGlobal(pos));
    // Qt reports the buttons still held after the event: none on a release, the left one on a
    // press and during a move, which is how a widget recognises a drag.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Declared ahead because click() queues it.
void clickNow(QWidget* target, const QPoint& pos, bool twice);

// Runs from the event loop, not inside the script's step, so a click that
// opens a modal dialog lets the script go on inside the dialog's loop.
void click(QWidget* target, const QPoint& pos, bool twice)
{
    // With the widget as the timer's context, the click is dropped if the widget is destroyed
    // before the event loop gets to it.
    QTimer::singleShot(0, target, [target = QPointer<QWidget>(target), pos, twice] {
        if (target)
            clickNow(target, pos, twice);
    });
}

// A double click is press, release, double-click, release, in the order Qt delivers a real one. A
// single click stops after the first pair.
void clickNow(QWidget* target, const QPoint& pos, bool twice)
{
    sendMouse(target, QEvent::MouseButtonPress, pos);
    sendMouse(target, QEvent::MouseButtonRelease, pos);
    if (!twice)
        return;
    sendMouse(target, QEvent::MouseButtonDblClick, pos);
    sendMouse(target, QEvent::MouseButtonRelease, pos);
}

// The text is what an editor inserts, the key code is what it compares for keys like Return. With
// an empty text the key can act but types nothing.
void sendKey(QWidget* target, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// The global rectangle of a row of the item view, of the shown popup of a
// drop-down, or of a tab bar's tab; empty while it is not on screen. A tree's
// rows go by path: "0.2" is the third child of the first top row.
QRect rowRect(QWidget* w, const QString& path)
{
    if (auto* tabs = qobject_cast<QTabBar*>(w)) {
        // For a tab bar the path is a plain tab index; tabRect() answers an index out of range
        // with an invalid rectangle, which becomes an empty result.
        const QRect tab = tabs->isVisible() ? tabs->tabRect(path.toInt()) : QRect();
        return tab.isValid() ? QRect(tabs->mapToGlobal(tab.topLeft()), tab.size()) : QRect();
    }
    auto* view = qobject_cast<QAbstractItemView*>(w);
    int column = 0;
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // The view of a drop-down is visible only while its popup is open, so a closed one yields
        // an empty rectangle. The popup shows the model column asked for here.
        view = combo->view();
        column = combo->modelColumn();
    }
    if (!view || !view->isVisible() || !view->model())
        return {};
    // Starts at the invisible root and goes one level down per number: "0.2" first takes row 0 of
    // the root, then row 2 below that row. A list's path has one number and ends after one round.
    QModelIndex index;
    for (const QString& row : path.split(u'.'))
        index = view->model()->index(row.toInt(), column, index);
    const QRect cell = view->visualRect(index);
    // visualRect() is in viewport coordinates and also answers for rows that are scrolled away, so
    // a row counts as on screen only if it touches the viewport.
    if (!cell.isValid() || !view->viewport()->rect().intersects(cell))
        return {};
    return QRect(view->viewport()->mapToGlobal(cell.topLeft()), cell.size());
}

// "PARENT>Class": the first visible widget of that class inside the named
// one, for parts that carry no name of their own (a tab bar).
QWidget* findPart(const QString& name)
{
    const QString parentName = name.section(u'>', 0, 0);
    // The class must be the exact run-time name, with its namespace if it has one: "QTabBar" does
    // not find a subclass of it.
    const QString className = name.section(u'>', 1);
    QWidget* parent = findWidget(parentName);
    if (!parent)
        return nullptr;
    for (QWidget* w : parent->findChildren<QWidget*>()) {
        if (w->isVisible() && QLatin1String(w->metaObject()->className()) == className)
            return w;
    }
    return nullptr;
}

// Where an action of an open menu is shown, in global coordinates.
QRect menuActionRect(QAction* action)
{
    // An open menu is a window of its own, so the top-level widgets are enough to find submenus
    // too.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<QMenu*>(w);
        if (!menu || !menu->isVisible() || !menu->actions().contains(action))
            continue;
        const QRect r = menu->actionGeometry(action);
        return QRect(menu->mapToGlobal(r.topLeft()), r.size());
    }
    return {};
}

// Writes "x y width height" through a temporary file, so whoever waits for
// the file never reads half of it.
bool writeRect(const QString& path, const QRect& r)
{
    QFile file(path + QStringLiteral(".part"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(QStringLiteral("%1 %2 %3 %4\n").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toUtf8());
    file.close();
    // QFile::rename() does not replace an existing file, so the old one must go first. A reader
    // may briefly find no file, but not a partial one.
    QFile::remove(path);
    return file.rename(path);
}

// Flushed line by line, because output into a pipe is otherwise held back and whoever watches the
// script would see its progress late.
void print(FILE* to, const QString& text)
{
    std::fprintf(to, "%s\n", qUtf8Printable(text));
    std::fflush(to);
}

} // namespace

UiScript::UiScript(QObject* parent)
    : QObject(parent)
{
}

bool UiScript::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        m_error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    // Empty lines and remarks stay in the list, so that an index plus one is the line number in
    // the script file.
    m_lines = QString::fromUtf8(file.readAll()).split(u'\n');
    return true;
}

// The first step is queued, not called, so finished() cannot be emitted before start() has
// returned.
void UiScript::start()
{
    m_line = 0;
    m_lineStartedMs = nowMs();
    QTimer::singleShot(0, this, &UiScript::step);
}

// Ends the script, since no further step is queued after it. The index counts from 0 and the
// printed number from 1: index 4 is reported as "FAIL 5".
void UiScript::fail(const QString& reason)
{
    print(stderr, QStringLiteral("FAIL %1: %2: %3").arg(m_line + 1).arg(m_lines.value(m_line).trimmed(), reason));
    emit finished(3);
}

// Carries out at most one command per call and then gives control back to the event loop, where
// the program can handle its events. The loop goes round again only for skipped lines.
void UiScript::step()
{
    while (m_line < m_lines.size()) {
        const QString line = m_lines.at(m_line).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) {
            ++m_line;
            continue;
        }
        // Handled here and not in run(), because it ends the script and not just its own line.
        if (line.section(u' ', 0, 0) == QLatin1String("quit")) {
            print(stdout, QStringLiteral("ok: quit"));
            emit finished(0);
            return;
        }
        QString failure;
        if (!run(line, &failure)) {
            // An empty failure text means "not yet" and leads to another attempt; a text ends the
            // script at once, without waiting for the time-out.
            if (!failure.isEmpty())
                return fail(failure);
            if (nowMs() - m_lineStartedMs > m_timeoutMs)
                return fail(QStringLiteral("timed out after %1 ms").arg(m_timeoutMs));
            QTimer::singleShot(StepMs, this, &UiScript::step);
            return;
        }
        print(stdout, QStringLiteral("ok: ") + line);
        ++m_line;
        // The clock starts anew here, so each command has the full time-out to itself, however
        // long the earlier ones took.
        m_lineStartedMs = nowMs();
        // Clears the deadline of a finished "wait"; otherwise the next "wait" would find it
        // already past and end immediately.
        m_waitUntilMs = -1;
        // Let the program react before the next command.
        QTimer::singleShot(StepMs, this, &UiScript::step);
        return;
    }
    // Running out of lines counts as success, just like "quit".
    emit finished(0);
}

// Uses up the messages shown so far up to the first that matches.
bool UiScript::takeMessage(const QString& pattern, QString* failure)
{
    const QRegularExpression expression(pattern);
    if (!expression.isValid()) {
        *failure = QStringLiteral("bad pattern: ") + expression.errorString();
        return false;
    }
    // With messages A, B and C and a pattern that fits only B, A and B are removed and C stays for
    // the next "message" line. Without a match the list stays whole and the line waits, so a
    // script must ask for messages in the order they appear.
    for (qsizetype i = 0; i < m_messages.size(); ++i) {
        if (expression.match(m_messages.at(i)).hasMatch()) {
            m_messages.remove(0, i + 1);
            return true;
        }
    }
    return false;
}

// Called afresh for each attempt with a trimmed line that is not empty, which is why words.first()
// is allowed. Commands that need no widget come first; after the lookup further down, the rest can
// rely on a widget or an action.
bool UiScript::run(const QString& line, QString* failure)
{
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    const QString command = words.first();
    const QString name = words.value(1);
    // The text after the first word, and after the first two (a pattern,
    // typed text or a path may hold blanks).
    const QString argument = line.section(u' ', 1, -1, QString::SectionSkipEmpty);
    // For "keys name a b" the argument is "name a b" and the rest is "a b".
    const QString rest = line.section(u' ', 2, -1, QString::SectionSkipEmpty);
    // The count includes the command word. Too few words set the failure text, so the script ends
    // instead of waiting for something that cannot come.
    auto needs = [&](int count) {
        if (words.size() >= count)
            return true;
        *failure = QStringLiteral("missing arguments");
        return false;
    };

    if (command == QLatin1String("timeout")) {
        m_timeoutMs = name.toInt();
        return true;
    }
    if (command == QLatin1String("wait")) {
        // The first attempt sets the deadline and later ones only compare with it. "wait 120" is
        // tried at about 0, 50, 100 and 150 ms and is done at the last of these.
        if (m_waitUntilMs < 0)
            m_waitUntilMs = nowMs() + name.toInt();
        if (nowMs() < m_waitUntilMs) {
            m_lineStartedMs = nowMs(); // a wait never times out
            return false;
        }
        return true;
    }
    // Nothing to do: step() prints the line once it is reported as done.
    if (command == QLatin1String("echo"))
        return true;
    if (command == QLatin1String("resize")) {
        if (!needs(3))
            return false;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMainWindow*>(w) && w->isVisible()) {
                // A maximised window first goes back to its normal state, so that the size set
                // next applies to it.
                w->showNormal();
                w->resize(words.at(1).toInt(), words.at(2).toInt());
                return true;
            }
        }
        return false;
    }
    if (command == QLatin1String("screenshot")) {
        if (!needs(2))
            return false;
        QWidget* w = words.size() > 2 ? findWidget(words.at(2)) : QApplication::activeWindow();
        // No window is active while another program has the focus; a visible main window is then
        // taken instead.
        if (!w) {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (qobject_cast<QMainWindow*>(top) && top->isVisible())
                    w = top;
        }
        if (!w)
            return false;
        // A file that cannot be written ends the script; it is not tried again.
        if (!w->grab().save(name, "PNG"))
            *failure = QStringLiteral("cannot write ") + name;
        return failure->isEmpty();
    }
    if (!needs(2))
        return false;

    if (command == QLatin1String("message"))
        return takeMessage(argument, failure);
    if (command == QLatin1String("exists"))
        return QFileInfo::exists(argument);
    if (command == QLatin1String("menu")) {
        // Menu entries carry the text number of their caption.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            for (QAction* a : top->findChildren<QAction*>()) {
                if (a->property("textNumber").toInt() == name.toInt() && a->isEnabled()) {
                    // Triggered inside the step, unlike a click: the next command is queued only
                    // after trigger() has returned.
                    a->trigger();
                    return true;
                }
            }
        }
        return false;
    }

    QAction* action = nullptr;
    QWidget* widget = name.contains(u'>') ? findPart(name) : findWidget(name);
    const bool disabled = command == QLatin1String("disabled");
    // Actions are looked up only for these four commands and only if no widget has the name. The
    // commands below that use the widget without a check depend on this: for them a missing widget
    // has already led to the return that follows.
    if (!widget && (disabled || command == QLatin1String("enabled") || command == QLatin1String("click") ||
                    command == QLatin1String("where")))
        action = findAction(name);
    if (!widget && !action)
        return command == QLatin1String("hidden"); // gone, or may still appear

    if (command == QLatin1String("visible"))
        return widget->isVisible();
    if (command == QLatin1String("hidden"))
        return !widget->isVisible();
    if (command == QLatin1String("focused"))
        return widget->isVisible() && widget->hasFocus();
    if (command == QLatin1String("where")) {
        if (!needs(3))
            return false;
        QRect r;
        // The assignment is intended: an action in a tool bar is replaced by its button and
        // measured like any widget. Only without a button is an open menu searched, and a disabled
        // entry there counts as not ready.
        if (action && !(widget = actionButton(action)))
            r = action->isEnabled() ? menuActionRect(action) : QRect();
        else if (words.size() > 3)
            r = rowRect(widget, words.at(3));
        else if (widget->isVisible())
            r = QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        // Nothing on screen yet, so the line waits; the file is written only once there is a
        // rectangle to put in it.
        if (r.isEmpty())
            return false;
        if (!writeRect(words.at(2), r))
            *failure = QStringLiteral("cannot write ") + words.at(2);
        return failure->isEmpty();
    }
    // A widget must also be visible to count as enabled, while "disabled" accepts a hidden one.
    if (command == QLatin1String("enabled"))
        return action ? action->isEnabled() : (widget->isVisible() && widget->isEnabled());
    if (disabled)
        return action ? !action->isEnabled() : !widget->isEnabled();
    if (command == QLatin1String("text")) {
        // The pattern has to cover the whole text: "Sav" does not match "Save". Without a match
        // the line waits for the text to change.
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(rest));
        if (!pattern.isValid()) {
            *failure = QStringLiteral("bad pattern: ") + pattern.errorString();
            return false;
        }
        return pattern.match(widgetText(widget)).hasMatch();
    }
    if (command == QLatin1String("rows")) {
        auto* view = qobject_cast<QAbstractItemView*>(widget);
        // Counts top-level rows only; the children in a tree are left out.
        return view && view->model() && view->model()->rowCount() == words.value(2).toInt();
    }
    if (command == QLatin1String("click")) {
        if (action) {
            QWidget* button = actionButton(action);
            if (!button || !action->isEnabled())
                return false;
            widget = button;
        }
        if (!widget->isVisible() || !widget->isEnabled())
            return false;
        // Only queued here, so "ok" is printed before the click arrives. It is due at once and the
        // next command 50 ms later.
        click(widget, widget->rect().center(), false);
        return true;
    }
    if (command == QLatin1String("dclick")) {
        auto* view = qobject_cast<QAbstractItemView*>(widget);
        if (!view || !view->model() || !view->isVisible())
            return false;
        const QModelIndex index = view->model()->index(words.value(2).toInt(), 0);
        const QRect cell = view->visualRect(index);
        if (!index.isValid() || !cell.isValid())
            return false;
        // Item views receive their mouse events on the viewport, and the cell's rectangle is in
        // its coordinates.
        click(view->viewport(), cell.center(), true);
        return true;
    }
    if (command == QLatin1String("drag")) {
        if (!needs(4) || !widget->isVisible())
            return false;
        // Like a real drag, every event goes to the pressed widget.
        const QPoint from = widget->rect().center();
        const QPoint by(words.at(2).toInt(), words.at(3).toInt());
        sendMouse(widget, QEvent::MouseButtonPress, from);
        // Four moves in equal parts: for DX 40 they lie at 10, 20, 30 and 40. Multiplying before
        // dividing makes the last one land exactly on the release point.
        for (int step = 1; step <= 4; ++step)
            sendMouse(widget, QEvent::MouseMove, from + by * step / 4);
        sendMouse(widget, QEvent::MouseButtonRelease, from + by);
        return true;
    }
    if (command == QLatin1String("keys")) {
        if (!widget->isVisible())
            return false;
        widget->setFocus();
        // Both cases of a letter send the same key code and differ only in the text: "a" goes out
        // as key 65 with the text "a".
        for (const QChar c : rest)
            sendKey(widget, c.toUpper().unicode(), QString(c)); // Qt::Key_A is 'A'
        return true;
    }
    if (command == QLatin1String("key")) {
        if (!needs(3) || !widget->isVisible())
            return false;
        const QKeySequence key = QKeySequence::fromString(words.at(2));
        // Waiting would not turn the word into a key, so this ends the script at once.
        if (key.isEmpty()) {
            *failure = QStringLiteral("unknown key ") + words.at(2);
            return false;
        }
        widget->setFocus();
        sendKey(widget, key[0].key(), QString());
        return true;
    }
    *failure = QStringLiteral("unknown command");
    return false;
}

// The handler installed here keeps the pointer to checks and writes to it with each message. If
// the script cannot be read, the function returns before that, and the handler in place stays.
bool setUpScriptedChecks(const QStringList& arguments, ScriptedChecks* checks)
{
    checks->exitWhenShown = arguments.contains(QStringLiteral("--exit-when-shown"));
    const qsizetype scriptAt = arguments.indexOf(QStringLiteral("--script"));
    checks->scripted = scriptAt >= 0;
    // With "--script" as the last argument, value() gives an empty path instead of reading past
    // the end.
    if (checks->scripted && !checks->script.load(arguments.value(scriptAt + 1))) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(checks->script.errorText()));
        return false;
    }
    if (checks->exitWhenShown || checks->scripted || arguments.contains(QStringLiteral("--print-messages"))) {
        setMessageHandler([checks](const Message& m) {
            std::fprintf(stderr, "%s: %s\n", qUtf8Printable(m.title), qUtf8Printable(m.text));
            std::fflush(stderr);
            checks->script.noteMessage(m.text);
            // Once set it stays set, so a later harmless message does not hide an earlier error.
            checks->errorShown = checks->errorShown || m.icon == MsgIcon::Critical;
            // Nobody is there to answer, so questions are agreed to: boxes with Ok or with Ok and
            // Cancel get Ok, all others get Yes.
            return m.buttons == MsgButtons::Ok || m.buttons == MsgButtons::OkCancel ? MsgAnswer::Ok : MsgAnswer::Yes;
        });
    }
    return true;
}

} // namespace pondra
