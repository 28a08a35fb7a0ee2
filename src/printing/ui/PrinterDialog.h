#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QListWidget;

namespace pondra {

struct WorkstationConfig;

// Stored as a printer name, this makes a print role write PDF files instead of
// going to an installed printer. "#" cannot occur in a CUPS queue name.
inline const QString PdfPrinterName = QStringLiteral("#PDF");

// How a configured printer name shows in the dialog's fields and back: "?"
// is an empty field, the PDF choice its text.
QString printerFieldText(const QString& storedName);
QString printerStoredName(const QString& fieldText);

// Assigns installed printers (or PDF files) to the standard and the form
// printer role and saves them in the workstation file.
class PrinterDialog : public QDialog
{
    Q_OBJECT
public:
    // config is updated and written on saving; it must outlive the dialog.
    PrinterDialog(WorkstationConfig* config, QWidget* parent = nullptr);

    QListWidget* printerList() const { return m_list; }
    QLineEdit* standardField() const { return m_standard; }
    QLineEdit* formField() const { return m_form; }

    // Copies the selected list entry into the standard or the form field.
    void takeStandard();
    void takeForm();
    // Writes both names (empty becomes "?") and closes.
    void save();

private:
    void copySelection(QLineEdit* field);

    WorkstationConfig* m_config;
    QListWidget* m_list;
    QLineEdit* m_standard;
    QLineEdit* m_form;
};

} // namespace pondra
