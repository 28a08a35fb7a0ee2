#pragma once

#include <functional>

class QAction;
class QString;
class QWidget;

namespace pondra {

// The help window is registered by the program that ships it; windows ask for
// a topic key ("wiegungen", "uebersicht", ...) without knowing the window.
using HelpHandler = std::function<void(QWidget* parent, const QString& topic)>;
void setHelpHandler(HelpHandler handler);
bool helpAvailable();
void openHelpTopic(QWidget* parent, const QString& topic);
// A help button: opens its topic, or is marked unavailable without a help window.
void connectHelpAction(QAction* action, QWidget* parent, const QString& topic);

} // namespace pondra
