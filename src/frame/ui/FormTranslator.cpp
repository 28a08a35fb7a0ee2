/*
 * Turns the text numbers that windows carry as captions into readable text. translateForm handles
 * the window title, then the child widgets, then the window's own actions. Each string goes
 * through textNumberOf, and a result of 0 leaves it unchanged. Most controls get their text from
 * tx, while rich text boxes and plain list views take the table entry directly.
 */
#include "FormTranslator.h"

#include "Texts.h"
#include "TextRules.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeView>
#include <QWidget>

namespace pondra {

int textNumberOf(const QString& text)
{
    const QString trimmed = text.trimmed();
    // The digit test comes before the conversion, so "-5" and "Label2" give 0, while " 1506" is
    // trimmed and gives 1506.
    if (trimmed.isEmpty() || !trimmed.front().isDigit())
        return 0;
    return leadingInt32(trimmed);
}

namespace {

QString translated(const QString& text)
{
    const int n = textNumberOf(text);
    return n ? tx(n) : text;
}

// Rich text boxes and list views show the language-1 entry itself, unprocessed.
QString rawEntry(const QString& text)
{
    const int n = textNumberOf(text);
    if (!n)
        return text;
    const QString entry = TextLookup::instance().tableEntry(n);
    // An empty table entry keeps the number visible instead of blanking the control.
    return entry.isEmpty() ? text : entry;
}

void translateAction(QAction* action)
{
    if (action->isSeparator())
        return;
    action->setText(translated(action->text()));
    action->setToolTip(translated(action->toolTip()));
    // Submenus are reached through their action, so the recursion covers menus of any depth.
    if (QMenu* menu = action->menu())
        for (QAction* sub : menu->actions())
            translateAction(sub);
}

void translateControl(QWidget* w)
{
    // Handled first and left early, so that the tx path below never touches a rich text box.
    // setPlainText drops any formatting the box had.
    if (auto* rich = qobject_cast<QTextEdit*>(w)) {
        rich->setPlainText(rawEntry(rich->toPlainText()));
        rich->setToolTip(rawEntry(rich->toolTip()));
        return;
    }
    w->setToolTip(translated(w->toolTip()));
    if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(translated(label->text()));
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(translated(button->text()));
    else if (auto* group = qobject_cast<QGroupBox*>(w))
        group->setTitle(translated(group->title()));
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(translated(edit->text()));
    else if (auto* menuBar = qobject_cast<QMenuBar*>(w)) {
        for (QAction* a : menuBar->actions())
            translateAction(a);
    } else if (auto* toolBar = qobject_cast<QToolBar*>(w)) {
        for (QAction* a : toolBar->actions())
            translateAction(a);
    }
}

// List views take their tooltip from the raw entry, like rich text boxes.
void translateTooltipRaw(QWidget* w)
{
    w->setToolTip(rawEntry(w->toolTip()));
}

} // namespace

void translateForm(QWidget* window)
{
    if (!window)
        return;
    window->setWindowTitle(translated(window->windowTitle()));
    const auto children = window->findChildren<QWidget*>();
    for (QWidget* w : children) {
        // QListWidget derives from QListView, so it has to be excluded here to get its tooltip
        // through tx.
        if (qobject_cast<QListView*>(w) && !qobject_cast<QListWidget*>(w))
            translateTooltipRaw(w);
        else
            translateControl(w);
    }
    // Actions that live only on the window (menus, shortcuts).
    for (QAction* a : window->actions())
        translateAction(a);
}

} // namespace pondra
