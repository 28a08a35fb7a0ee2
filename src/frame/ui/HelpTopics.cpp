/*
 * Keeps one program-wide callback that opens help topics, so that windows can offer help without
 * depending on the window that shows it.
 */
#include "HelpTopics.h"

#include "WidgetMessages.h"

#include <QAction>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace pondra {

namespace {

HelpHandler& handler()
{
    static HelpHandler h;
    return h;
}

} // namespace

void setHelpHandler(HelpHandler h)
{
    handler() = std::move(h);
}

bool helpAvailable()
{
    return bool(handler());
}

void openHelpTopic(QWidget* parent, const QString& topic)
{
    if (handler())
        handler()(parent, topic);
}

void connectHelpAction(QAction* action, QWidget* parent, const QString& topic)
{
    // Checked once, at connection time: a handler set later does not revive an action already
    // marked unavailable.
    if (!helpAvailable()) {
        markUnavailable(action);
        return;
    }
    // The parent may be destroyed before the action; the handler then gets a null parent.
    QPointer<QWidget> owner(parent);
    QObject::connect(action, &QAction::triggered, action, [owner, topic] { openHelpTopic(owner, topic); });
}

} // namespace pondra
