#pragma once

class QWidget;
class QString;

namespace pondra {

// Replaces every numeric caption, text and tooltip of a window and its
// controls by the text of that number. A text counts as numeric when it
// begins (after blanks) with a number other than 0: "1506" becomes
// "Einstellungen", while "0" and "Label2" stay as they are.
void translateForm(QWidget* window);

// The number a property holds, 0 when it is not numeric.
int textNumberOf(const QString& text);

} // namespace pondra
