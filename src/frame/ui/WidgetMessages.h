#pragma once

class QAction;

namespace pondra {

// Shows the core's messages in real message boxes.
void installWidgetMessageHandler();

// A command whose window is not part of this version: disabled, its tooltip
// (text 5450) says why, so no entry does nothing without a word.
void markUnavailable(QAction* action);
// Triggers an entry, or shows its tooltip when it is unavailable.
void triggerOrExplain(QAction* action);

} // namespace pondra
