#include "UpgradeWindow.h"

#include "DatabaseFiles.h"
#include "MainWindow.h"
#include "Messages.h"
#include "Session.h"
#include "StartUp.h"
#include "Texts.h"
#include "Upgrade.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace pondra {

namespace {

// The check ahead found the program's databases up to date; used once.
bool checkedUpToDate = false;

} // namespace

UpgradeWindow::UpgradeWindow(DatabaseFiles& files, const QString& programFolder, QWidget* parent)
    // No system menu and no close button: the window closes when the upgrade is done.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_files(files)
    , m_programFolder(programFolder)
    , m_result(new UpgradeResult)
{
    setWindowTitle(tx(1473));
    setModal(true);
    m_label = new QLabel(QStringLiteral("Check Update Level"), this);
    m_label->setAlignment(Qt::AlignCenter);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_progress);
    setFixedSize(360, 110);
}

UpgradeWindow::~UpgradeWindow()
{
    delete m_result;
}

void UpgradeWindow::run(MainWindow& main)
{
    UpgradeWindow window(DatabaseFiles::instance(), Session::instance().config.programFolder, &main);
    window.move(main.geometry().center() - window.rect().center());
    window.exec();
}

bool UpgradeWindow::checkAhead()
{
    DatabaseFiles& files = DatabaseFiles::instance();
    if (!Session::instance().configurationComplete() || !files.isOpen(DbRole::System))
        return false;
    checkedUpToDate = !DatabaseUpgrade(files, Session::instance().config.programFolder).pending();
    return checkedUpToDate;
}

QString UpgradeWindow::labelText() const
{
    return m_label->text();
}

void UpgradeWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    QTimer::singleShot(startupDelay(200), this, &UpgradeWindow::runUpgrade);
}

void UpgradeWindow::setLabel(const QString& text)
{
    m_label->setText(text);
    // Long steps let the window repaint between them.
    QCoreApplication::processEvents();
}

void UpgradeWindow::setProgress(int percent)
{
    m_progress->setVisible(percent >= 0);
    if (percent >= 0)
        m_progress->setValue(percent);
    QCoreApplication::processEvents();
}

void UpgradeWindow::runUpgrade()
{
    if (std::exchange(checkedUpToDate, false) && &m_files == &DatabaseFiles::instance()) {
        accept();
        return;
    }
    DatabaseUpgrade upgrade(m_files, m_programFolder);
    if (!Session::instance().config.programName.isEmpty())
        upgrade.setProgramName(Session::instance().config.programName);
    upgrade.setLabelHandler([this](const QString& text) { setLabel(text); });
    upgrade.setProgressHandler([this](int percent) { setProgress(percent); });
    *m_result = upgrade.run();
    accept();
    if (!m_result->ok())
        showNotice(m_result->problems(), MsgIcon::Warning);
}

} // namespace pondra
