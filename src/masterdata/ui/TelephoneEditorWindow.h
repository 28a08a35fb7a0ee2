#pragma once

#include "TelephoneEntries.h"

#include <QWidget>

class QAction;
class QLineEdit;

namespace pondra {

// The telephone entries of a customer without entries: one input per
// telephone kind, stored as TEL rows by F3 or "save".
class TelephoneEditorWindow : public QWidget
{
    Q_OBJECT

public:
    TelephoneEditorWindow(DatabaseFiles& files, const QString& user, QWidget* parent = nullptr);

    bool open(int mode, const QString& request);
    QList<QLineEdit*> inputs() const { return m_inputs; }
    TelephoneEntries& entries() { return m_entries; }

    bool save();
    void exit();

signals:
    // The navigator refreshes its current tab.
    void saved(qint32 customer);
    // The editor is gone: the navigator takes over again.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void leave();

    TelephoneEntries m_entries;
    QString m_user;
    QWidget* m_area = nullptr;
    QList<QLineEdit*> m_inputs;
    bool m_changed = false;
    bool m_leaving = false;
};

} // namespace pondra
