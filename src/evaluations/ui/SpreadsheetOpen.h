#pragma once

class QString;
class QWidget;

namespace pondra {

// Opens a written workbook with the desktop's program for its type. A missing
// file or a refused opening shows text 5500; false then.
bool openSpreadsheet(const QString& file, QWidget* parent = nullptr);

} // namespace pondra
