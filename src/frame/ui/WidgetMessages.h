#pragma once

namespace pondra {

// Shows the core's messages in real message boxes.
void installWidgetMessageHandler();

} // namespace pondra
