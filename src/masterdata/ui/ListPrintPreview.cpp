/*
 * Shows a preview of what the paint callback draws on the caller's printer and lets the user
 * change the page or print. Both dialogs work on that same printer, so settings made there hold
 * for the preview and for the printout. The printer isn't owned here and has to outlive the
 * window.
 */
#include "ListPrintPreview.h"

#include "TextRules.h"
#include "Texts.h"

#include <QHBoxLayout>
#include <QMainWindow>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

namespace pondra {

ListPrintPreview::ListPrintPreview(QPrinter* printer, Painter paint, QWidget* mainWindow)
    : QDialog(mainWindow)
    , m_printer(printer)
{
    setObjectName(QStringLiteral("listPrintPreview"));
    setWindowTitle(tx(1135));
    setModal(true);
    m_preview = new QPrintPreviewWidget(printer, this);
    connect(m_preview, &QPrintPreviewWidget::paintRequested, this, [paint](QPrinter* p) { paint(p); });
    auto* close = new QPushButton(tx(1132), this);
    close->setObjectName(QStringLiteral("close"));
    auto* setup = new QPushButton(tx(1133), this);
    setup->setObjectName(QStringLiteral("pageSetup"));
    auto* printButton = new QPushButton(tx(1134), this);
    printButton->setObjectName(QStringLiteral("print"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(setup, &QPushButton::clicked, this, &ListPrintPreview::pageSetup);
    connect(printButton, &QPushButton::clicked, this, &ListPrintPreview::print);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(close);
    buttons->addWidget(setup);
    buttons->addWidget(printButton);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(buttons);
    layout->addWidget(m_preview, 1);
    m_preview->fitInView();
    const QRect where = placement(mainWindow);
    if (where.isValid())
        setGeometry(where);
}

QRect ListPrintPreview::placement(QWidget* mainWindow)
{
    auto* main = qobject_cast<QMainWindow*>(mainWindow);
    // A main window without a central widget, or any other kind of window, is itself taken as the
    // area.
    QWidget* client = main && main->centralWidget() ? main->centralWidget() : mainWindow;
    if (!client)
        return {};
    const QPoint corner = client->mapToGlobal(QPoint(0, 0));
    const QPoint offset(twipsToPixels(70), twipsToPixels(750));
    // The size shrinks by the same offset the corner moves, so the lower right corner stays on
    // that of the area. With no window at all the result is an invalid rectangle and the
    // constructor leaves the geometry alone.
    return QRect(corner + offset, client->size() - QSize(offset.x(), offset.y()));
}

void ListPrintPreview::pageSetup()
{
    QPageSetupDialog dialog(m_printer, this);
    // The preview keeps its drawn pages until told otherwise, so accepted page settings need a
    // fresh paint; after a cancel nothing is redrawn.
    if (dialog.exec() == QDialog::Accepted)
        m_preview->updatePreview();
}

void ListPrintPreview::print()
{
    QPrintDialog dialog(m_printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_preview->print();
}

} // namespace pondra
