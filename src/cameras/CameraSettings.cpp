/*
 * Reads and writes the camera sections and the shared timeout of an ini file. Each section becomes
 * a CameraSettings; readCameraSetup() keeps only the usable ones, while readAllCameras() returns
 * every slot. An address with a password in it is refused both ways: reading strips and flags it,
 * writing fails before anything is stored.
 */
#include "CameraSettings.h"

#include "DatabaseUri.h"
#include "IniFile.h"
#include "Texts.h"

#include <QUrl>

namespace pondra {

namespace {

QString section(int index)
{
    return QStringLiteral("Camera%1").arg(index);
}

CameraSettings readCamera(const IniFile& ini, int index)
{
    CameraSettings c;
    c.index = index;
    const QString s = section(index);
    const QString url = ini.value(s, QStringLiteral("Url")).trimmed();
    c.refused = holdsPassword(url) || !QUrl(url).password().isEmpty();
    // The stripped address is kept so that the refusal message can name it without giving the
    // password away.
    c.url = c.refused ? withoutPasswords(url) : url;
    c.user = ini.value(s, QStringLiteral("User")).trimmed();
    // A variable that is set but empty counts as not set, and the key Password is used.
    const QString env = qEnvironmentVariable(qPrintable(QStringLiteral("PONDRA_CAMERA%1_PASSWORD").arg(index)));
    c.password = env.isEmpty() ? ini.value(s, QStringLiteral("Password")) : env;
    c.caFile = ini.value(s, QStringLiteral("CaFile")).trimmed();
    c.verifyPeer = ini.int16Value(s, QStringLiteral("VerifyPeer"), 1) != 0;
    return c;
}

} // namespace

QList<CameraSettings> readAllCameras(const IniFile& ini)
{
    QList<CameraSettings> out;
    for (int i = 1; i <= CameraSetup::MaxCameras; ++i)
        out << readCamera(ini, i);
    return out;
}

CameraSetup readCameraSetup(const IniFile& ini, QStringList* refusals)
{
    CameraSetup setup;
    for (const CameraSettings& c : readAllCameras(ini)) {
        // A refused camera is reported and then left out by usable(); a slot without an address is
        // left out silently.
        if (c.refused && refusals)
            refusals->append(tx(5936).arg(c.url).arg(c.index));
        if (c.usable())
            setup.cameras << c;
    }
    const int seconds = ini.int32Value(QStringLiteral("Cameras"), QStringLiteral("Timeout"),
                                       CameraSetup::DefaultTimeoutSeconds);
    // Zero or a negative value falls back to the default of 3 seconds, so 0 gives 3000 ms and 5
    // gives 5000 ms.
    setup.timeoutMs = (seconds > 0 ? seconds : CameraSetup::DefaultTimeoutSeconds) * 1000;
    return setup;
}

CameraSetup readCameraSetup(const QString& iniPath, QStringList* refusals)
{
    return readCameraSetup(IniFile(iniPath), refusals);
}

bool writeCamera(IniFile& ini, const CameraSettings& camera, bool replacePassword)
{
    const QString url = camera.url.trimmed();
    if (holdsPassword(url) || !QUrl(url).password().isEmpty())
        return false;
    const QString s = section(camera.index);
    QList<IniFile::Entry> entries = {
        {s, QStringLiteral("Url"), url},
        {s, QStringLiteral("User"), camera.user.trimmed()},
        {s, QStringLiteral("CaFile"), camera.caFile.trimmed()},
        {s, QStringLiteral("VerifyPeer"), camera.verifyPeer ? QStringLiteral("1") : QStringLiteral("0")},
    };
    // With replacePassword false the stored key is left alone; with true it is overwritten, even
    // by an empty password.
    if (replacePassword)
        entries.append({s, QStringLiteral("Password"), camera.password});
    return ini.setValues(entries);
}

bool writeCameraTimeout(IniFile& ini, int seconds)
{
    return ini.setValue(QStringLiteral("Cameras"), QStringLiteral("Timeout"), QString::number(seconds));
}

} // namespace pondra
