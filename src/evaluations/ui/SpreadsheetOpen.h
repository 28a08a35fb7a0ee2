#pragma once

class QString;
class QWidget;

namespace pondra {

// Opens a written workbook with the desktop's program for its type. A missing
// file (5756) or one no program opens (5755) is named in a message; false then.
bool openSpreadsheet(const QString& file, QWidget* parent = nullptr);

} // namespace pondra
