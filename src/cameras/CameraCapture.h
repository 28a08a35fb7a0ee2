#pragma once

#include "CameraSettings.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;

namespace pondra {

// A picture as a camera delivered it.
struct CameraPicture
{
    int camera = 0;
    QByteArray jpeg;
    QByteArray sha256; // hex, lower case
    QDateTime takenAt;
};

// A camera that delivered no picture, and why (text table, for the status
// line and the log; never with a password).
struct CameraFailure
{
    int camera = 0;
    QString reason;
};

struct CaptureResult
{
    QList<CameraPicture> pictures; // by camera
    QList<CameraFailure> failures;
};

// Takes one snapshot per camera in the background. capture() only starts
// the requests and returns at once; done runs later from the event loop,
// once every camera has answered or its time limit has run out, so a slow
// or broken camera never holds up whoever asked. Several captures may run
// at the same time (two weighings in quick succession).
class CameraCapture : public QObject
{
    Q_OBJECT

public:
    explicit CameraCapture(const CameraSetup& setup, QObject* parent = nullptr);
    ~CameraCapture() override;

    const CameraSetup& setup() const { return m_setup; }
    bool enabled() const { return m_setup.enabled(); }
    // Captures still waiting for their cameras.
    int running() const { return m_running; }

    void capture(std::function<void(const CaptureResult&)> done);

    // Whether bytes are a whole JPEG picture (start and end marks, a size).
    static bool isJpeg(const QByteArray& bytes);
    // "Kamera 2: keine Antwort innerhalb von 3 s" for the status line and log.
    static QString describe(const CameraFailure& failure);

private:
    CameraSetup m_setup;
    QNetworkAccessManager* m_network = nullptr;
    int m_running = 0;
};

} // namespace pondra
