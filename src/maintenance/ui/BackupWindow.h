#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QTimer;

namespace pondra {

struct BackupResult;

// The small modal window that runs one backup: kind 0 the dated backup into
// the program folder, kind 1 the transfer backup into a folder the user
// chooses. It starts the backup 100 ms after it is shown, adds each file
// name to its label while copying, and closes itself; files that could not
// be copied are then listed in a message.
class BackupWindow : public QDialog
{
    Q_OBJECT
public:
    enum Kind { Dated = 0, Transfer = 1 };

    // The folder browser of the transfer backup; tests answer it.
    using FolderChooser = std::function<QString(QWidget* parent, const QString& title)>;
    static void setFolderChooser(FolderChooser chooser);

    BackupWindow(Kind kind, QWidget* parent);

    // Shows the window modally over parent and returns when the backup has
    // run. False when files were not copied or (transfer) the choice was cancelled.
    static bool run(Kind kind, QWidget* parent);
    // run() that then says where the copies went and which files they are
    // (the menu entries; a backup before compacting says nothing).
    static bool runAndReport(Kind kind, QWidget* parent);

    QString labelText() const;
    bool succeeded() const { return m_succeeded; }
    // Text 5757 with the target folder, then one copied file a line; empty
    // unless the backup succeeded.
    QString summary() const { return m_summary; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void runBackup();
    void addLine(const QString& fileName);
    void reportFailures(const BackupResult& result);
    void takeResult(const BackupResult& result);

    Kind m_kind;
    QLabel* m_label = nullptr;
    QTimer* m_timer = nullptr;
    bool m_succeeded = false;
    QString m_summary;
};

} // namespace pondra
