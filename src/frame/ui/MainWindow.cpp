#include "MainWindow.h"

#include "Texts.h"

#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QStatusBar>

namespace pondra {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral(" Pondra "));
    m_area = new QMdiArea(this);
    m_area->setBackground(QColor(0x40, 0x40, 0x40));
    setCentralWidget(m_area);

    for (int i = 0; i < 4; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setObjectName(QStringLiteral("statusPanel%1").arg(i + 1));
        m_panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        if (i == 0)
            statusBar()->addWidget(m_panels[i], 1);
        else
            statusBar()->addPermanentWidget(m_panels[i]);
    }
    m_panels[1]->setToolTip(tx(1959));
    m_panels[2]->setToolTip(tx(1740));
    m_panels[3]->setToolTip(tx(1958));
}

QLabel* MainWindow::statusPanel(int number) const
{
    return number >= 1 && number <= 4 ? m_panels[number - 1] : nullptr;
}

void MainWindow::showStatusMessage(const QString& text)
{
    if (m_panels[0]->text() == text)
        return;
    m_panels[0]->setText(text);
    statusBar()->repaint();
    QApplication::processEvents();
}

QString MainWindow::statusMessage() const
{
    return m_panels[0]->text();
}

void MainWindow::setComputerPanel(const QString& computerName)
{
    m_panels[3]->setText(u' ' + computerName + u' ');
}

void MainWindow::setUserPanel(const QString& userName)
{
    m_panels[2]->setText(u' ' + userName + u' ');
}

void MainWindow::setVariantPanel(const QString& variant)
{
    m_panels[1]->setText(variant);
}

} // namespace pondra
