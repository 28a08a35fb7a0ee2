#pragma once

#include <QList>
#include <QString>

namespace pondra {

class IniFile;

// One IP camera: a snapshot address (http or https) with basic or digest
// authentication, section [Camera<n>] of the workstation file.
//
// The password is kept like the database password: the environment variable
// PONDRA_CAMERA<n>_PASSWORD wins over the key Password; it never goes into
// the address (an address with user:password@ is refused), a log, a message
// or the settings dialog, which shows only whether one is set.
struct CameraSettings
{
    int index = 0;     // 1..MaxCameras
    QString url;       // Url, without any password
    QString user;      // User
    QString password;  // see above
    QString caFile;    // CaFile: PEM certificates trusted for this camera (a self-signed camera)
    bool verifyPeer = true; // VerifyPeer=0 only when the operator switches the check off
    bool refused = false;   // Url held a password: the camera is not used

    bool usable() const { return !url.trimmed().isEmpty() && !refused; }
};

struct CameraSetup
{
    static constexpr int MaxCameras = 4;
    static constexpr int DefaultTimeoutSeconds = 3;

    QList<CameraSettings> cameras; // the usable ones, by index
    int timeoutMs = DefaultTimeoutSeconds * 1000; // [Cameras] Timeout (seconds)

    bool enabled() const { return !cameras.isEmpty(); }
};

// Reads [Camera1]..[Camera4] and [Cameras] of a workstation (or server) file.
// refusals gets one line per camera whose address held a password.
CameraSetup readCameraSetup(const IniFile& ini, QStringList* refusals = nullptr);
CameraSetup readCameraSetup(const QString& iniPath, QStringList* refusals = nullptr);
// All four cameras as stored (also the unusable ones), for the settings dialog.
QList<CameraSettings> readAllCameras(const IniFile& ini);
// Writes one camera; an empty password keeps the stored one. False when the
// address holds a password or the file cannot be written.
bool writeCamera(IniFile& ini, const CameraSettings& camera, bool replacePassword);
bool writeCameraTimeout(IniFile& ini, int seconds);

} // namespace pondra
