/*
 * Builds the camera rows of the settings page, fills them from an IniFile, writes them back, and
 * offers the page in a modal dialog. Rows and cameras are paired by position: m_rows.at(0) is
 * camera 1. A password that is already stored never reaches its field, so save reads an empty
 * password field beside an address as "unchanged". save goes through the rows in order, ends at
 * the first failure and hands back a message, which the dialog shows while it stays open.
 */
#include "CameraSettingsPage.h"

#include "DatabaseUri.h"
#include "IniFile.h"
#include "Texts.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QFormLayout>
#include <QGroupBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

namespace pondra {

CameraSettingsPage::CameraSettingsPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("cameraSettings"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(tx(5929), this), 0, 1);
    grid->addWidget(new QLabel(tx(5930), this), 0, 2);
    grid->addWidget(new QLabel(tx(5931), this), 0, 3);
    grid->addWidget(new QLabel(tx(5939), this), 0, 4);
    grid->addWidget(new QLabel(tx(5941), this), 0, 5);
    // Grid row 0 holds the headings, so camera i sits in grid row i but at index i - 1 of m_rows:
    // camera 2 is cameraUrl2, grid row 2, m_rows.at(1).
    for (int i = 1; i <= CameraSetup::MaxCameras; ++i) {
        Row row;
        grid->addWidget(new QLabel(tx(5934).arg(i), this), i, 0);
        row.url = new QLineEdit(this);
        row.url->setObjectName(QStringLiteral("cameraUrl%1").arg(i));
        row.url->setMaxLength(IniFile::MaxValueLength);
        row.url->setMinimumWidth(260);
        row.url->setPlaceholderText(QStringLiteral("http://192.168.1.20/snapshot.jpg"));
        row.user = new QLineEdit(this);
        row.user->setObjectName(QStringLiteral("cameraUser%1").arg(i));
        row.user->setMaxLength(IniFile::MaxValueLength);
        row.password = new QLineEdit(this);
        row.password->setObjectName(QStringLiteral("cameraPassword%1").arg(i));
        row.password->setEchoMode(QLineEdit::Password);
        row.password->setMaxLength(IniFile::MaxValueLength);
        row.caFile = new QLineEdit(this);
        row.caFile->setObjectName(QStringLiteral("cameraCaFile%1").arg(i));
        row.caFile->setMaxLength(IniFile::MaxValueLength);
        row.verify = new QCheckBox(this);
        row.verify->setObjectName(QStringLiteral("cameraVerify%1").arg(i));
        row.verify->setChecked(true);
        grid->addWidget(row.url, i, 1);
        grid->addWidget(row.user, i, 2);
        grid->addWidget(row.password, i, 3);
        grid->addWidget(row.caFile, i, 4);
        grid->addWidget(row.verify, i, 5, Qt::AlignCenter);
        m_rows << row;
    }
    // Spare width goes to the address and certificate columns, 3 to 1; the others stay near their
    // natural size.
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(4, 1);
    layout->addLayout(grid);
    auto* form = new QFormLayout;
    m_timeout = new QSpinBox(this);
    m_timeout->setObjectName(QStringLiteral("cameraTimeout"));
    m_timeout->setRange(1, 30);
    m_timeout->setValue(CameraSetup::DefaultTimeoutSeconds);
    // Keeps the form layout from stretching the small number box across the page.
    m_timeout->setMaximumWidth(m_timeout->sizeHint().width() + 20);
    form->addRow(tx(5932), m_timeout);
    layout->addLayout(form);
    layout->addStretch(1);
}

void CameraSettingsPage::load(const IniFile& ini)
{
    const QList<CameraSettings> cameras = readAllCameras(ini);
    // Bounded by both lists, so a shorter list of cameras leaves the remaining rows untouched.
    for (int i = 0; i < m_rows.size() && i < cameras.size(); ++i) {
        const CameraSettings& c = cameras.at(i);
        const Row& row = m_rows.at(i);
        row.url->setText(c.url);
        row.user->setText(c.user);
        // Also drops a typed entry that was not saved; left in place, the next save would take it
        // as a new password.
        row.password->clear();
        // Only whether a password is kept, never the password.
        row.password->setPlaceholderText(c.password.isEmpty() ? QString() : tx(5942));
        row.caFile->setText(c.caFile);
        row.verify->setChecked(c.verifyPeer);
    }
    // The spin box clamps to 1..30: a Timeout of 90 in the file shows as 30, and the next save
    // writes 30.
    m_timeout->setValue(ini.int32Value(QStringLiteral("Cameras"), QStringLiteral("Timeout"),
                                       CameraSetup::DefaultTimeoutSeconds));
}

bool CameraSettingsPage::save(IniFile& ini, QString* error)
{
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows.at(i);
        CameraSettings c;
        c.index = i + 1;
        c.url = row.url->text().trimmed();
        c.user = row.user->text().trimmed();
        // Taken as typed, unlike the trimmed fields, because a blank at either end can belong to
        // the password.
        c.password = row.password->text();
        c.caFile = row.caFile->text().trimmed();
        c.verifyPeer = row.verify->isChecked();
        if (holdsPassword(c.url) || !QUrl(c.url).password().isEmpty()) {
            if (error)
                *error = tx(5936).arg(withoutPasswords(c.url)).arg(c.index);
            row.url->setFocus();
            return false;
        }
        // An empty address whose section exists goes on to writeCamera, so a camera can be
        // cleared. Without a section the row is skipped, and a user or password typed there is not
        // written.
        if (c.url.isEmpty() && !ini.hasSection(QStringLiteral("Camera%1").arg(c.index)))
            continue; // a camera never set up adds nothing to the file
        // An emptied address forgets the password with it.
        const bool replacePassword = !c.password.isEmpty() || c.url.isEmpty();
        // replacePassword is false only for a row with an address and an empty password field, the
        // case in which a stored password has to survive.
        if (!writeCamera(ini, c, replacePassword)) {
            if (error)
                *error = tx(5935).arg(ini.path());
            return false;
        }
        // Puts the field back into the empty state load leaves, so a second save on the same page
        // does not treat the entry as new again.
        if (replacePassword) {
            row.password->clear();
            row.password->setPlaceholderText(c.password.isEmpty() ? QString() : tx(5942));
        }
    }
    if (!writeCameraTimeout(ini, m_timeout->value())) {
        if (error)
            *error = tx(5935).arg(ini.path());
        return false;
    }
    return true;
}

bool editCameraSettings(QWidget* parent, const QString& iniPath)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("cameraSettingsDialog"));
    dialog.setWindowTitle(tx(5928));
    auto* layout = new QVBoxLayout(&dialog);
    auto* page = new CameraSettingsPage(&dialog);
    IniFile ini(iniPath);
    page->load(ini);
    layout->addWidget(page);
    auto* error = new QLabel(&dialog);
    error->setObjectName(QStringLiteral("cameraSettingsError"));
    error->setWordWrap(true);
    error->setStyleSheet(QStringLiteral("color: #b00000;"));
    error->hide();
    layout->addWidget(error);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Capturing the locals by reference works because exec() below blocks until the dialog closes,
    // so they outlive every click.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        // The file may have changed while the dialog was open; reading it again makes save work on
        // its present content rather than on what load saw.
        ini.reload();
        QString why;
        if (page->save(ini, &why)) {
            dialog.accept();
            return;
        }
        // The dialog stays open with the entries in place, so the user can correct them and save
        // again.
        error->setText(why);
        error->show();
    });
    return dialog.exec() == QDialog::Accepted;
}

} // namespace pondra
