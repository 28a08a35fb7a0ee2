/*
 * Lists the users named in a lock file, with one button that reads the file again and one that
 * closes the dialog. The constructor builds the widgets with text numbers as captions, lets
 * translateForm replace these, and then fills the list through refresh, which the check button
 * also calls.
 */
#include "ConnectedUsersDialog.h"

#include "FormTranslator.h"
#include "UserLockFile.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace pondra {

ConnectedUsersDialog::ConnectedUsersDialog(const QString& lockPath, QWidget* parent)
    : QDialog(parent),
      m_lockPath(lockPath)
{
    setWindowTitle(QStringLiteral("1474"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("1475"), this));
    m_list = new QListWidget(this);
    layout->addWidget(m_list);

    auto* buttons = new QHBoxLayout;
    auto* check = new QPushButton(QStringLiteral("1476"), this);
    check->setObjectName(QStringLiteral("checkButton"));
    auto* cancel = new QPushButton(QStringLiteral("1210"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    buttons->addStretch();
    buttons->addWidget(check);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(check, &QPushButton::clicked, this, &ConnectedUsersDialog::refresh);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    translateForm(this);
    refresh();
}

void ConnectedUsersDialog::refresh()
{
    // Cleared first, so a missing lock file leaves an empty list and a repeated check does not add
    // names twice.
    m_list->clear();
    if (QFileInfo::exists(m_lockPath))
        m_list->addItems(UserLockFile::connectedUsers(m_lockPath));
}

} // namespace pondra
