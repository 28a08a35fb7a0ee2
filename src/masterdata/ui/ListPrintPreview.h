#pragma once

#include <QDialog>
#include <functional>

class QPrinter;
class QPrintPreviewWidget;

namespace pondra {

// The print preview of a list: modal, over the main window's client area,
// with the buttons "S&chließen", "Seite &Einrichten..." and "&Drucken"
// (texts 1132-1134) and the caption "Druckvorschau" (1135).
class ListPrintPreview : public QDialog
{
    Q_OBJECT

public:
    using Painter = std::function<void(QPrinter* printer)>;
    ListPrintPreview(QPrinter* printer, Painter paint, QWidget* mainWindow);

    QPrintPreviewWidget* previewWidget() const { return m_preview; }
    // Where the window stands: the main window's client area, moved 70 twips
    // right and 750 twips down.
    static QRect placement(QWidget* mainWindow);

private:
    void pageSetup();
    void print();

    QPrinter* m_printer = nullptr;
    QPrintPreviewWidget* m_preview = nullptr;
};

} // namespace pondra
