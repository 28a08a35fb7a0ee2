#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;

namespace pondra {

class DatabaseFiles;
class MainWindow;
struct UpgradeResult;

// The small window of the database upgrade at start: caption 1473, a centred
// label ("Check Update Level", then what is being done) and a progress bar
// that shows only while a table is exported. 200 ms after it is shown the
// upgrade runs; then the window closes itself. Problems are named in one
// message afterwards.
class UpgradeWindow : public QDialog
{
    Q_OBJECT
public:
    UpgradeWindow(DatabaseFiles& files, const QString& programFolder, QWidget* parent = nullptr);
    ~UpgradeWindow() override;

    // Shows the window modally, centred over main, with the program's
    // connections and installation folder. After a check ahead that found
    // nothing pending no window is made: whileWaiting runs at once.
    static void run(MainWindow& main);
    // While the start window waits: whether the program's databases need the
    // upgrade at all (it reads only). True when nothing is pending; run then
    // shows no window. A window made directly after it runs whileWaiting
    // first thing in its 200 ms wait and closes without checking again.
    static bool checkAhead(std::function<void()> whileWaiting = {});

    QString labelText() const;
    const UpgradeResult& result() const { return *m_result; }

protected:
    void showEvent(QShowEvent* event) override;
    // Esc does not close the window: it closes itself when the upgrade is done.
    void reject() override {}

private:
    void runUpgrade();
    void setLabel(const QString& text);
    void setProgress(int percent);

    DatabaseFiles& m_files;
    QString m_programFolder;
    QLabel* m_label = nullptr;
    QProgressBar* m_progress = nullptr;
    UpgradeResult* m_result = nullptr;
    bool m_started = false;
};

} // namespace pondra
