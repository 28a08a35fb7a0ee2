#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace pondra {

class TrafficLog;

// What goes to a terminal and comes from it, live: one line per chunk with the
// time, ">" to the terminal or "<" from it, control characters made visible.
// Pause stops the view (the record goes on and is shown on resume), clear
// empties the record, save writes what the view shows to a file.
class TrafficWindow : public QWidget
{
    Q_OBJECT

public:
    // Asks where to save ("" = cancelled); tests answer in place of the dialog.
    using FileChooser = std::function<QString(QWidget* parent, const QString& title)>;

    explicit TrafficWindow(TrafficLog* log, QWidget* parent = nullptr);
    ~TrafficWindow() override;

    // The window of the role's log (TrafficLog::forRole), one per role: made
    // at the first call, shown and raised at every call.
    static TrafficWindow* showForRole(const QString& role, QWidget* parent);
    static void setFileChooser(FileChooser chooser);

    bool isPaused() const { return m_paused; }
    void setPaused(bool paused);
    void clear();
    // Writes the shown lines; false with *error (text 5848) when it cannot.
    bool saveTo(const QString& path, QString* error = nullptr) const;
    QString shownText() const;
    // Takes what the log recorded since the last look (the timer does this).
    void refresh();

private:
    void save();
    void updateCount();

    TrafficLog* m_log;
    QPlainTextEdit* m_text = nullptr;
    QPushButton* m_pause = nullptr;
    QLabel* m_count = nullptr;
    QTimer* m_timer = nullptr;
    qint64 m_shown = 0; // the last sequence number shown
    bool m_paused = false;
};

// "Extras" of the office: the scale's traffic behind entry 5849.
void installTrafficWindow();

} // namespace pondra
