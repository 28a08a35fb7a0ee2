#pragma once

#include <QString>

namespace pondra {

// The form designer's program file beside this program's executable.
QString formDesignerProgram();

// Starts the form designer with the product name as its single argument and
// does not wait for it; a program that cannot be started is reported
// (text 5601 and the program's path). Returns whether it started.
bool startFormDesigner(const QString& productName = QStringLiteral("Pondra"));

} // namespace pondra
