#pragma once

#include <QDialog>

class QLabel;
class QTableWidget;

namespace pondra {

namespace db {
class Database;
}

// The audit trail of one weighing: who changed what, when, where, before and after.
class AuditHistoryWindow : public QDialog
{
    Q_OBJECT
public:
    AuditHistoryWindow(db::Database& documents, qint32 weighingNr, QWidget* parent = nullptr);

    QTableWidget* table() const { return m_table; }

private:
    QTableWidget* m_table = nullptr;
    QLabel* m_empty = nullptr;
};

} // namespace pondra
