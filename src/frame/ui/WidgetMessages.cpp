/*
 * Connects the program's messages and menu actions to Qt widgets. The installed handler shows a
 * Message as a QMessageBox, mapping its icon and buttons to Qt's values and the pressed button
 * back to a MsgAnswer. The two action helpers share the dynamic property "unavailable":
 * markUnavailable sets it, and triggerOrExplain reads it to choose between a notice and the
 * action.
 */
#include "WidgetMessages.h"

#include "Messages.h"
#include "Texts.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>

namespace pondra {

namespace {

constexpr int TextUnavailable = 5450;

QMessageBox::Icon boxIcon(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Information:
        return QMessageBox::Information;
    case MsgIcon::Warning:
        return QMessageBox::Warning;
    case MsgIcon::Question:
        return QMessageBox::Question;
    case MsgIcon::Critical:
        return QMessageBox::Critical;
    case MsgIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons boxButtons(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::Ok:
        return QMessageBox::Ok;
    case MsgButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MsgButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case MsgButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

MsgAnswer answerOf(int button)
{
    switch (button) {
    case QMessageBox::Yes:
        return MsgAnswer::Yes;
    case QMessageBox::No:
        return MsgAnswer::No;
    case QMessageBox::Cancel:
        return MsgAnswer::Cancel;
    default:
        return MsgAnswer::Ok;
    }
}

} // namespace

void installWidgetMessageHandler()
{
    setMessageHandler([](const Message& m) {
        // With no active window the parent is null and the box stands alone.
        QMessageBox box(boxIcon(m.icon), m.title, m.text, boxButtons(m.buttons), QApplication::activeWindow());
        return answerOf(box.exec());
    });
}

void markUnavailable(QAction* action)
{
    if (!action)
        return;
    action->setEnabled(false);
    action->setToolTip(tx(TextUnavailable));
    action->setProperty("unavailable", true);
    // QMenu hides its actions' tooltips by default, and only an action whose parent is the menu
    // itself gets them switched on here.
    if (auto* menu = qobject_cast<QMenu*>(action->parent()))
        menu->setToolTipsVisible(true);
}

void triggerOrExplain(QAction* action)
{
    if (!action)
        return;
    // The property is asked, not isEnabled(), so an action disabled for another reason shows no
    // notice; trigger() does nothing on it.
    if (action->property("unavailable").toBool())
        showNotice(tx(TextUnavailable));
    else
        action->trigger();
}

} // namespace pondra
