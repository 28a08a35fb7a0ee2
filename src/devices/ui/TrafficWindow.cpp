/*
 * Shows the entries of a TrafficLog as a live text view that polls instead of being notified. A
 * timer calls refresh(), which fetches what came after the sequence number in m_shown, appends it
 * in one go and moves m_shown on. Pausing just makes refresh() return early, so the log goes on
 * filling and resuming fetches the backlog. Clearing empties the log and the view together, while
 * saving writes the text of the view and not the log.
 */
#include "TrafficWindow.h"

#include "MainWindow.h"
#include "Messages.h"
#include "Texts.h"
#include "TrafficLog.h"

#include <QFileDialog>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>

namespace pondra {

namespace {

constexpr int TextTitle = 5849;
constexpr int TextPause = 5850;
constexpr int TextResume = 5851;
constexpr int TextClear = 5852;
constexpr int TextSave = 5853;
constexpr int TextLegend = 5854;
constexpr int TextCount = 5855;
constexpr int TextFileTypes = 5858;
constexpr int TextFileFailed = 5848;
constexpr int RefreshMs = 200;

// Handed out by reference so that setFileChooser() can replace the function kept in the static;
// the replacement then holds for all windows of the process.
TrafficWindow::FileChooser& fileChooser()
{
    static TrafficWindow::FileChooser chooser = [](QWidget* parent, const QString& title) {
        // Qt's own dialog: the same on every desktop, and scripts can type into it.
        return QFileDialog::getSaveFileName(parent, title, QString(), tx(TextFileTypes), nullptr,
                                            QFileDialog::DontUseNativeDialog);
    };
    return chooser;
}

} // namespace

TrafficWindow::TrafficWindow(TrafficLog* log, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_log(log)
{
    setObjectName(QStringLiteral("trafficWindow"));
    setWindowTitle(tx(TextTitle));
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    m_pause = new QPushButton(tx(TextPause), this);
    m_pause->setObjectName(QStringLiteral("trafficPause"));
    auto* clearButton = new QPushButton(tx(TextClear), this);
    clearButton->setObjectName(QStringLiteral("trafficClear"));
    auto* saveButton = new QPushButton(tx(TextSave), this);
    saveButton->setObjectName(QStringLiteral("trafficSave"));
    auto* legend = new QLabel(tx(TextLegend), this);
    legend->setObjectName(QStringLiteral("trafficLegend"));
    buttons->addWidget(m_pause);
    buttons->addWidget(clearButton);
    buttons->addWidget(saveButton);
    buttons->addSpacing(12);
    buttons->addWidget(legend, 1);
    layout->addLayout(buttons);

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("trafficText"));
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The view keeps what the record keeps, no more.
    m_text->setMaximumBlockCount(m_log->capacity());
    layout->addWidget(m_text, 1);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("trafficCount"));
    layout->addWidget(m_count);

    connect(m_pause, &QPushButton::clicked, this, [this] { setPaused(!m_paused); });
    connect(clearButton, &QPushButton::clicked, this, &TrafficWindow::clear);
    connect(saveButton, &QPushButton::clicked, this, &TrafficWindow::save);
    // Looked at a few times a second: a terminal streaming fast costs one
    // append of many lines, not one per chunk.
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &TrafficWindow::refresh);
    m_timer->start(RefreshMs);
    resize(720, 420);
    refresh();
}

// The buttons, labels, text view and timer are children of this window and go with it; the log is
// merely pointed to and must outlive the window.
TrafficWindow::~TrafficWindow() = default;

TrafficWindow* TrafficWindow::showForRole(const QString& role, QWidget* parent)
{
    // A QPointer turns null when its window is destroyed. After a close (WA_DeleteOnClose) the
    // next call for the role therefore finds null and builds a new window; parent matters in that
    // case alone.
    static QHash<QString, QPointer<TrafficWindow>> windows;
    QPointer<TrafficWindow>& window = windows[role];
    if (!window) {
        window = new TrafficWindow(&TrafficLog::forRole(role), parent);
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void TrafficWindow::setFileChooser(FileChooser chooser)
{
    fileChooser() = std::move(chooser);
}

void TrafficWindow::setPaused(bool paused)
{
    // Set before refresh() runs, because refresh() returns at once while this flag is true.
    m_paused = paused;
    m_pause->setText(tx(paused ? TextResume : TextPause));
    if (!paused)
        refresh();
    updateCount();
}

void TrafficWindow::clear()
{
    m_log->clear();
    // Taken after the log was emptied, so that refresh() asks for later entries and nothing from
    // before the clear comes back.
    m_shown = m_log->lastSequence();
    m_text->clear();
    updateCount();
}

void TrafficWindow::refresh()
{
    if (m_paused || m_log->lastSequence() == m_shown)
        return;
    const QList<TrafficLog::Entry> entries = m_log->entriesAfter(m_shown);
    QStringList lines;
    lines.reserve(entries.size());
    for (const TrafficLog::Entry& e : entries)
        lines.append(TrafficLog::formatEntryShort(e));
    // Read from the log rather than from the last entry fetched: m_shown then catches up even when
    // entriesAfter() returns nothing, and the next idle tick stops at the check above.
    m_shown = m_log->lastSequence();
    // Appending an empty string would still add an empty line.
    if (!lines.isEmpty())
        m_text->appendPlainText(lines.join(u'\n'));
    updateCount();
}

void TrafficWindow::updateCount()
{
    // An empty document still consists of one block, so blockCount() alone would report 1 for an
    // empty view.
    const int shown = m_text->document()->isEmpty() ? 0 : m_text->blockCount();
    m_count->setText(tx(TextCount).arg(shown));
}

QString TrafficWindow::shownText() const
{
    return m_text->toPlainText();
}

bool TrafficWindow::saveTo(const QString& path, QString* error) const
{
    // QSaveFile writes to a temporary file and puts it in place of path in commit(), so a failed
    // write leaves an existing file as it was.
    QSaveFile file(path);
    QByteArray text = shownText().toUtf8();
    if (!text.isEmpty())
        text += '\n';
    // The chain stops at the first step that fails, and errorString() below then describes that
    // step.
    if (file.open(QIODevice::WriteOnly | QIODevice::Text) && file.write(text) == text.size() && file.commit())
        return true;
    if (error)
        *error = tx(TextFileFailed).arg(QDir::toNativeSeparators(path), file.errorString());
    return false;
}

void TrafficWindow::save()
{
    const QString path = fileChooser()(this, tx(TextSave));
    if (path.isEmpty())
        return;
    QString error;
    if (!saveTo(path, &error))
        showNotice(error, MsgIcon::Critical);
}

void installTrafficWindow()
{
    MainWindow::setMenuHandler(TextTitle, [](MainWindow& main) { TrafficWindow::showForRole(QStringLiteral("scale"), &main); });
}

} // namespace pondra
