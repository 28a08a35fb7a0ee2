/*
 * Asks for an exchange file and a target number and passes both as plain text to importForm().
 * browse() merely fills the file field; read() runs the import and decides from its outcome
 * whether the dialog stays open for another try or closes with m_finished set.
 */
#include "ImportDialog.h"

#include "DatabaseFiles.h"
#include "FormCatalogue.h"
#include "Messages.h"
#include "Texts.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace pondra {

ImportDialog::ImportDialog(db::Database& forms, QWidget* parent) : QDialog(parent), m_forms(forms)
{
    setObjectName(QStringLiteral("importDialog"));
    setWindowTitle(tx(4651));
    setModal(true);
    m_file = new QLineEdit(this);
    m_file->setObjectName(QStringLiteral("importFile"));
    auto* browseButton = new QPushButton(QStringLiteral("..."), this);
    browseButton->setObjectName(QStringLiteral("importBrowse"));
    m_number = new QLineEdit(QStringLiteral("0"), this);
    m_number->setObjectName(QStringLiteral("importNumber"));
    // The pattern also matches an empty text, so the number can reach read() empty as well as "0".
    m_number->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_number));
    m_read = new QPushButton(tx(1016), this);
    m_read->setObjectName(QStringLiteral("importRead"));
    m_read->setDefault(true);
    auto* cancel = new QPushButton(tx(1010), this);
    cancel->setObjectName(QStringLiteral("importCancel"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tx(4720), this), 0, 0);
    grid->addWidget(m_file, 0, 1);
    grid->addWidget(browseButton, 0, 2);
    grid->addWidget(new QLabel(tx(4652), this), 1, 0);
    grid->addWidget(m_number, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_read);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 2, 0, 1, 3);

    connect(browseButton, &QPushButton::clicked, this, &ImportDialog::browse);
    connect(m_read, &QPushButton::clicked, this, &ImportDialog::read);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void ImportDialog::browse()
{
    const QString path = QFileDialog::getOpenFileName(this, tx(4651), m_file->text(),
                                                      QStringLiteral("Formular-Dateien  (*.dat)"));
    // A cancelled file dialog returns an empty path; the path already entered then stays.
    if (!path.isEmpty())
        m_file->setText(path);
}

void ImportDialog::read()
{
    // Starts as the outcome that leaves the dialog open without a message.
    ImportOutcome outcome = ImportOutcome::NoFileName;
    const db::Error err = importForm(m_forms, m_file->text(), m_number->text(), &outcome);
    switch (outcome) {
    case ImportOutcome::NoFileName:
        return;
    // The dialog stays open with the cursor in the number field, so the file need not be picked
    // again.
    case ImportOutcome::NeedNumber:
        m_number->setFocus();
        QApplication::beep();
        return;
    // This case and the two below leave the switch by break and so close the dialog, even though
    // nothing may have been imported.
    case ImportOutcome::NotAnExchangeFile:
        showMessage({tx(1001), tx(5600), MsgIcon::Warning, MsgButtons::Ok});
        break;
    case ImportOutcome::Refused:
        showMessage({tx(1001), tx(5719) + QStringLiteral("\n\n") + err.description, MsgIcon::Warning,
                     MsgButtons::Ok});
        break;
    case ImportOutcome::Imported:
        // An import can be reported as done and still carry an error; it is shown, and the dialog
        // closes as finished all the same.
        if (err)
            showDatabaseError(err, QStringLiteral("ImportForm"));
        break;
    }
    // Set before accept(), so that a slot run by the dialog's closing signals already sees
    // finished() as true.
    m_finished = true;
    accept();
}

} // namespace pondra
