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

// What the check ahead found, for the program's own files: the databases up
// to date, and the work to do while the window waits; each used once.
struct CheckedAhead
{
    bool upToDate = false;
    std::function<void()> whileWaiting;
};

CheckedAhead& checkedAhead()
{
    static CheckedAhead checked;
    return checked;
}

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
    // The check ahead found every database at its level: there is nothing to
    // show, and the work meant for the window's wait is done at once.
    if (CheckedAhead& checked = checkedAhead(); std::exchange(checked.upToDate, false)) {
        if (auto work = std::exchange(checked.whileWaiting, {}))
            work();
        return;
    }
    UpgradeWindow window(DatabaseFiles::instance(), Session::instance().config.programFolder, &main);
    window.move(main.geometry().center() - window.rect().center());
    window.exec();
}

bool UpgradeWindow::checkAhead(std::function<void()> whileWaiting)
{
    CheckedAhead& checked = checkedAhead();
    // Clears what an earlier check left, so an early return below cannot hand old findings to the
    // next window.
    checked = {};
    DatabaseFiles& files = DatabaseFiles::instance();
    if (!Session::instance().configurationComplete() || !files.isOpen(DbRole::System))
        return false;
    checked.upToDate = !DatabaseUpgrade(files, Session::instance().config.programFolder).pending();
    // The work is kept only when nothing is pending; on false it is dropped and the caller still
    // has to do it.
    if (checked.upToDate)
        checked.whileWaiting = std::move(whileWaiting);
    return checked.upToDate;
}

QString UpgradeWindow::labelText() const
{
    return m_label->text();
}

void UpgradeWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog gets a show event each time it is shown again; the flag keeps the upgrade to one
    // run per window.
    if (m_started)
        return;
    m_started = true;
    QTimer::singleShot(startupDelay(200), Qt::PreciseTimer, this, &UpgradeWindow::runUpgrade);
    // Only a window over the program's own files may take the work. The exchange empties the
    // record, so a second window does not run it again.
    if (&m_files == &DatabaseFiles::instance() && checkedAhead().whileWaiting)
        QTimer::singleShot(0, this, std::exchange(checkedAhead().whileWaiting, {}));
}

void UpgradeWindow::setLabel(const QString& text)
{
    m_label->setText(text);
    // Long steps let the window repaint between them.
    QCoreApplication::processEvents();
}

void UpgradeWindow::setProgress(int percent)
{
    // A negative percent hides the bar, and the last value stays in it.
    m_progress->setVisible(percent >= 0);
    if (percent >= 0)
        m_progress->setValue(percent);
    QCoreApplication::processEvents();
}

void UpgradeWindow::runUpgrade()
{
    // Reading the flag also resets it, so a later window does a real check.
    if (&m_files == &DatabaseFiles::instance() && std::exchange(checkedAhead().upToDate, false)) {
        accept();
        return;
    }
    DatabaseUpgrade upgrade(m_files, m_programFolder);
    if (!Session::instance().config.programName.isEmpty())
        upgrade.setProgramName(Session::instance().config.programName);
    upgrade.setLabelHandler([this](const QString& text) { setLabel(text); });
    upgrade.setProgressHandler([this](int percent) { setProgress(percent); });
    *m_result = upgrade.run();
    // Closing comes first so that the message does not appear over a finished upgrade window.
    accept();
    if (!m_result->ok())
        showNotice(m_result->problems(), MsgIcon::Warning);
}

} // namespace pondra
