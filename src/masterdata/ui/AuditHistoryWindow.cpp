/*
 * Builds a read-only dialog listing the recorded changes of one weighing. The constructor does all
 * the work: it reads the audit entries, turns them into display lines, fills the table and lays it
 * out below a bold title. Nothing is read again later, so the window shows the state at the time
 * it was opened.
 */
#include "AuditHistoryWindow.h"

#include "AuditHistory.h"
#include "AuditTrail.h"
#include "Texts.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace pondra {

AuditHistoryWindow::AuditHistoryWindow(db::Database& documents, qint32 weighingNr, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AuditHistory"));
    setWindowTitle(tx(5861).arg(weighingNr));
    QList<audit::Entry> entries;
    // A failed read does not stop the window from opening; the error is kept for the label below.
    const db::Error e =
        audit::entriesOf(documents, audit::Kind::Weighing, QString::number(weighingNr), &entries);
    const QList<audit::HistoryLine> lines = audit::historyLines(entries);

    m_table = new QTableWidget(int(lines.size()), 8, this);
    m_table->setObjectName(QStringLiteral("auditEntries"));
    // The captions must follow the order of the cells filled in below. Text 5865 therefore stands
    // last, above the program column.
    m_table->setHorizontalHeaderLabels(
        {tx(5862), tx(5863), tx(5864), tx(5866), tx(5867), tx(5868), tx(5869), tx(5865)});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    for (int r = 0; r < lines.size(); ++r) {
        const audit::HistoryLine& l = lines[r];
        const QStringList cells = {l.time,  l.user,   l.workstation, l.action,
                                   l.field, l.before, l.after,       l.program};
        for (int c = 0; c < cells.size(); ++c)
            m_table->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    m_table->resizeColumnsToContents();
    m_table->horizontalHeader()->setStretchLastSection(true);

    // One label serves two cases: the error text after a failed read, otherwise the note for a
    // weighing without entries.
    m_empty = new QLabel(e.ok() ? tx(5875) : e.description, this);
    m_empty->setObjectName(QStringLiteral("empty"));
    m_empty->setVisible(lines.isEmpty() || !e.ok());

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(tx(5887), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("close"));
    // The button's reject role makes the box emit rejected, and reject() also deletes the dialog
    // if its opener set WA_DeleteOnClose.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* title = new QLabel(windowTitle(), this);
    title->setObjectName(QStringLiteral("auditTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(m_empty);
    layout->addWidget(m_table);
    layout->addWidget(buttons);
    resize(900, 420);
}

} // namespace pondra
