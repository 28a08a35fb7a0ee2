#pragma once

#include "CameraSettings.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QSpinBox;

namespace pondra {

class IniFile;

// The cameras of a workstation in the settings dialog: four snapshot
// addresses with user, password and trusted certificate, and the time limit.
// The password field stays empty: it shows only that a password is stored,
// and a new entry replaces it.
class CameraSettingsPage : public QWidget
{
    Q_OBJECT

public:
    explicit CameraSettingsPage(QWidget* parent = nullptr);

    void load(const IniFile& ini);
    // Writes what was changed; false (and *error) for an address with a
    // password in it or a file that cannot be written.
    bool save(IniFile& ini, QString* error);

    QLineEdit* urlEdit(int camera) const { return m_rows.at(camera - 1).url; }
    QLineEdit* userEdit(int camera) const { return m_rows.at(camera - 1).user; }
    QLineEdit* passwordEdit(int camera) const { return m_rows.at(camera - 1).password; }
    QSpinBox* timeoutBox() const { return m_timeout; }

private:
    struct Row
    {
        QLineEdit* url = nullptr;
        QLineEdit* user = nullptr;
        QLineEdit* password = nullptr;
        QLineEdit* caFile = nullptr;
        QCheckBox* verify = nullptr;
    };
    QList<Row> m_rows;
    QSpinBox* m_timeout = nullptr;
};

} // namespace pondra

namespace pondra {

// The page in a dialog of its own, on the workstation file iniPath: "Speichern"
// writes it, "Abbrechen" leaves the file as it was. Modal; returns whether it saved.
bool editCameraSettings(QWidget* parent, const QString& iniPath);

} // namespace pondra
