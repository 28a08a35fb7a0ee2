#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace pondra {

// The small window of a running print job: the printer's name, "Drucke Seite"
// with the page number, and "&Abbrechen" (also Esc), which stops the job at
// its next check. Application-modal: nothing else can be started or edited
// while a job runs.
class PrintProgressDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PrintProgressDialog(QWidget* parent = nullptr);

    void setPrinterName(const QString& name);
    void setPage(int page);
    bool cancelled() const { return m_cancel; }
    // For PrintProgress::cancel; valid while the dialog lives.
    const bool* cancelFlag() const { return &m_cancel; }

    QLabel* printerLabel() const { return m_printer; }
    QLabel* pageLabel() const { return m_page; }
    QPushButton* cancelButton() const { return m_cancelButton; }

protected:
    void reject() override;

private:
    bool m_cancel = false;
    QLabel* m_printer;
    QLabel* m_page;
    QPushButton* m_cancelButton;
};

} // namespace pondra
