#include "StartWindow.h"

#include "MainWindow.h"
#include "Messages.h"
#include "Platform.h"
#include "Texts.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace pondra {

StartWindow::StartWindow(const WorkstationConfig& where, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint),
      m_where(where),
      m_lock(where.workstationFolder(), where.programName)
{
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(where.programName, this);
    QFont big = title->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    auto* version = new QLabel(QStringLiteral("Version ") + versionText(), this);
    version->setObjectName(QStringLiteral("versionLabel"));
    version->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addWidget(version);
    resize(360, 180);
    // A splash window gets no place from the window manager: the middle of the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

StartWindow::~StartWindow() = default;

void StartWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, &StartWindow::prepareMainWindow);
    // Precise: a coarse timer may fire up to 5% late, which the user would wait for.
    QTimer::singleShot(startupDelay(1000), Qt::PreciseTimer, this, &StartWindow::checkInstance);
}

void StartWindow::prepareMainWindow()
{
    // A restart waits for the ending program at the check, as a second
    // program learns only there that it is one.
    if (isRestart(QCoreApplication::arguments()) || !m_lock.acquire(0))
        return;
    m_locked = true;
    repaint(); // the title stands before the work starts
    m_main = std::make_unique<MainWindow>();
    m_main->prepare(m_where);
    emit mainWindowPrepared(m_main.get());
}

void StartWindow::checkInstance()
{
    // A restart after saved settings waits for the ending program's lock.
    const bool restart = isRestart(QCoreApplication::arguments());
    if (!m_locked && !m_lock.acquire(restart ? RestartLockWait : 0)) {
        TextLookup::instance().setUp(languageFromSystem(), 0);
        QApplication::beep();
        showMessage({tx(1001), m_where.programName + tx(1102), MsgIcon::Warning, MsgButtons::Ok});
        emit alreadyRunning();
        return;
    }
    QTimer::singleShot(startupDelay(200), Qt::PreciseTimer, this, &StartWindow::loadMainWindow);
}

void StartWindow::loadMainWindow()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!m_main)
        m_main = std::make_unique<MainWindow>();
    m_main->startUp(m_where, this);
    QApplication::restoreOverrideCursor();
    emit mainWindowStarted(m_main.get());
}

} // namespace pondra
