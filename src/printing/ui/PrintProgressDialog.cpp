#include "PrintProgressDialog.h"

#include "Texts.h"

#include <QLabel>
#include <QPushButton>

namespace pondra {

namespace {
constexpr int TwipsPerPixel = 15;
constexpr int TextPrintPage = 1098; // "Drucke Seite "
constexpr int TextCancel = 1210;

QLabel* centredLine(QWidget* parent, int topTwips, int widthPx)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(0, topTwips / TwipsPerPixel, widthPx, 20);
    return label;
}
} // namespace

PrintProgressDialog::PrintProgressDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PrintProgressDialog"));
    // The job runs in this thread and lets events through: without modality a
    // click could edit or print the weighing while its slip is being made.
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(tx(1079));
    const int width = 4500 / TwipsPerPixel;
    setFixedSize(width, 1500 / TwipsPerPixel);
    m_printer = centredLine(this, 300, width);
    m_page = centredLine(this, 600, width);
    m_cancelButton = new QPushButton(tx(TextCancel), this);
    m_cancelButton->setGeometry((width - 100) / 2, 960 / TwipsPerPixel, 100, 26);
    connect(m_cancelButton, &QPushButton::clicked, this, &PrintProgressDialog::reject);
    if (parent) {
        const QRect host = parent->window()->geometry();
        move(host.center() - rect().center());
    }
}

void PrintProgressDialog::setPrinterName(const QString& name)
{
    m_printer->setText(name);
}

void PrintProgressDialog::setPage(int page)
{
    m_page->setText(tx(TextPrintPage) + QString::number(page));
}

// Esc and the button: the job sees the flag at its next check and stops.
void PrintProgressDialog::reject()
{
    m_cancel = true;
    m_cancelButton->setEnabled(false);
}

} // namespace pondra
