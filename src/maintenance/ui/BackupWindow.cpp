/*
 * Carries out one backup inside a modal dialog and keeps its outcome for the caller. Showing the
 * window starts a short timer, whose timeout enters runBackup from the dialog's own event loop.
 * The copying runs to its end there, reporting each name through addLine, and takeResult stores
 * success and summary before accept() ends exec(). The callers read succeeded() and summary() from
 * the window object, not the dialog's return code.
 */
#include "BackupWindow.h"

#include "Backup.h"
#include "Messages.h"
#include "Session.h"
#include "Texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace pondra {

namespace {

BackupWindow::FolderChooser& folderChooser()
{
    // Rooted at the desktop, file-system folders only.
    static BackupWindow::FolderChooser chooser = [](QWidget* parent, const QString& title) {
        return QFileDialog::getExistingDirectory(
            parent, title, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
            QFileDialog::ShowDirsOnly);
    };
    return chooser;
}

} // namespace

void BackupWindow::setFolderChooser(FolderChooser chooser)
{
    // Replaces the one chooser that all windows share, so it stays in force for later transfer
    // backups. An empty function must not be passed: runBackup calls it unchecked.
    folderChooser() = std::move(chooser);
}

BackupWindow::BackupWindow(Kind kind, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_kind(kind)
{
    setWindowTitle(tx(kind == Transfer ? 1224 : 1218));
    setModal(true);
    m_label = new QLabel(tx(1218), this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setMinimumWidth(300);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    m_timer = new QTimer(this);
    // One shot only: a repeating timer could enter runBackup again while the folder dialog runs
    // its own event loop.
    m_timer->setSingleShot(true);
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &BackupWindow::runBackup);
}

namespace {

// Runs the window; it holds the summary afterwards.
void runWindow(BackupWindow& window, QWidget* parent)
{
    // The size must be settled first, as the centring below uses the window's rect().
    window.adjustSize();
    if (parent) {
        const QWidget* top = parent->window();
        window.move(top->geometry().center() - window.rect().center());
    }
    window.exec();
}

} // namespace

bool BackupWindow::run(Kind kind, QWidget* parent)
{
    BackupWindow window(kind, parent);
    runWindow(window, parent);
    return window.succeeded();
}

bool BackupWindow::runAndReport(Kind kind, QWidget* parent)
{
    BackupWindow window(kind, parent);
    runWindow(window, parent);
    // The window closes itself when done: without this the backup ends unseen.
    if (window.succeeded())
        showNotice(window.summary(), MsgIcon::Information);
    return window.succeeded();
}

QString BackupWindow::labelText() const
{
    return m_label->text();
}

void BackupWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_timer->start();
}

void BackupWindow::addLine(const QString& fileName)
{
    m_label->setText(m_label->text() + u'\n' + fileName);
    adjustSize();
    // The copying blocks the event loop, so a merely scheduled update would not appear; repaint()
    // draws the new line at once.
    m_label->repaint();
}

void BackupWindow::runBackup()
{
    const WorkstationConfig& config = Session::instance().config;
    const BackupSources sources = BackupSources::fromConfig(config);
    const auto progress = [this](const QString& name) { addLine(name); };
    if (m_kind == Dated) {
        const BackupResult result = backUpDated(sources, config.programFolder, QDateTime::currentDateTime(), nullptr,
                                                progress);
        takeResult(result);
    } else {
        // An empty answer means the choice was cancelled: nothing is copied and m_succeeded keeps
        // its initial false.
        const QString chosen = folderChooser()(this, tx(1501));
        if (!chosen.isEmpty()) {
            const QString argument = transferArgument(QCoreApplication::arguments().mid(1));
            const BackupResult result = backUpTransfer(sources, chosen, argument, progress);
            takeResult(result);
        }
    }
    accept();
}

void BackupWindow::takeResult(const BackupResult& result)
{
    m_succeeded = result.ok();
    reportFailures(result);
    // A backup can succeed with no files; it then has no summary, and front() below must not be
    // reached.
    if (!m_succeeded || result.files.empty())
        return;
    const QString folder = QFileInfo(result.files.front().target).absolutePath();
    QStringList lines{tx(5757).arg(QDir::toNativeSeparators(folder))};
    for (const BackupFileResult& file : result.files)
        lines.append(QFileInfo(file.target).fileName());
    m_summary = lines.join(u'\n');
}

// A file that was not copied is named with the reason, never passed over.
void BackupWindow::reportFailures(const BackupResult& result)
{
    if (result.ok())
        return;
    showNotice(tx(5540) + QStringLiteral("\n\n") + result.failures().join(u'\n'), MsgIcon::Warning);
}

} // namespace pondra
