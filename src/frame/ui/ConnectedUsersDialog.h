#pragma once

#include <QDialog>

class QListWidget;

namespace pondra {

// Who has the master-data database open, read from its lock file.
class ConnectedUsersDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ConnectedUsersDialog(const QString& lockPath, QWidget* parent = nullptr);

    QListWidget* list() const { return m_list; }
    void refresh();

private:
    QString m_lockPath;
    QListWidget* m_list = nullptr;
};

} // namespace pondra
