/*
 * Shows the columns of one evaluation's spreadsheet as a tick list and stores the ticks. load()
 * takes the headings from the system database and the ticks from the master data; save() writes
 * the ticks back under the key load() remembered, so load() has to come first. Saving and
 * cancelling both end in finish(), which hides the frame and tells its owner through closed().
 */
#include "SpreadsheetSetupFrame.h"

#include "DatabaseFiles.h"
#include "Messages.h"
#include "SpreadsheetExport.h"
#include "Texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace pondra {

SpreadsheetSetupFrame::SpreadsheetSetupFrame(QWidget* parent)
    : SpreadsheetSetupFrame(DatabaseFiles::instance(), parent)
{
}

SpreadsheetSetupFrame::SpreadsheetSetupFrame(DatabaseFiles& files, QWidget* parent)
    : QFrame(parent), m_files(files)
{
    setFrameShape(QFrame::StyledPanel);
    m_caption = new QLabel(tx(1572), this);
    m_list = new QListWidget(this);
    m_save = new QPushButton(tx(1013), this);
    m_cancel = new QPushButton(tx(1113), this);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_caption);
    layout->addWidget(m_list);
    layout->addLayout(buttons);

    connect(m_save, &QPushButton::clicked, this, &SpreadsheetSetupFrame::save);
    connect(m_cancel, &QPushButton::clicked, this, &SpreadsheetSetupFrame::finish);
    hide();
}

bool SpreadsheetSetupFrame::load(const QString& key)
{
    db::Error e;
    db::Database* system = m_files.connection(DbRole::System, &e);
    db::Database* master = system ? m_files.connection(DbRole::MasterData, &e) : nullptr;
    if (!master) {
        showNotice(e.description, MsgIcon::Critical);
        return false;
    }
    // Changed only once both databases are open, so a failed load leaves the earlier key and its
    // list together.
    m_key = key;
    m_list->clear();
    const QStringList headings = spreadsheetHeadings(*system, key);
    const QList<bool> flags = LoadListe(*master, key, int(headings.size()));
    for (int i = 0; i < headings.size(); ++i) {
        // Passing m_list as parent appends the item and hands its ownership to the list.
        auto* item = new QListWidgetItem(headings.at(i), m_list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // Flags belong to headings by position, so LoadListe() must return at least as many as
        // were asked for.
        item->setCheckState(flags.at(i) ? Qt::Checked : Qt::Unchecked);
    }
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    show();
    m_list->setFocus();
    return true;
}

void SpreadsheetSetupFrame::save()
{
    // List order is column order: three columns with the middle one unticked give true, false,
    // true.
    QList<bool> flags;
    for (int i = 0; i < m_list->count(); ++i)
        flags.append(m_list->item(i)->checkState() == Qt::Checked);
    db::Error e;
    db::Database* master = m_files.connection(DbRole::MasterData, &e);
    if (master)
        e = SaveListe(*master, m_key, flags);
    // Covers both a connection that did not open and a failed SaveListe().
    if (e) {
        showNotice(e.description, MsgIcon::Critical);
        return; // the ticks stay on screen for another try
    }
    finish();
}

void SpreadsheetSetupFrame::finish()
{
    hide();
    emit closed();
}

} // namespace pondra
