#pragma once

#include "CameraCapture.h"
#include "CameraPictures.h"

#include <QObject>

#include <functional>

namespace pondra {

// Pictures with a booking: record() starts one snapshot per camera and
// returns; when they are in (or their time is up) the pictures are stored
// for owner and every camera that failed is reported (which camera, why).
// Used by the weighing window and by the terminal server alike.
class CameraRecorder : public QObject
{
    Q_OBJECT

public:
    // documents: the connection at the time the pictures are stored (it may
    // have been opened again meanwhile); log: one line per picture and failure.
    CameraRecorder(const CameraSetup& setup, std::function<db::Database*()> documents,
                   std::function<void(const QString&)> log, QObject* parent = nullptr);

    bool enabled() const { return m_capture->enabled(); }
    int running() const { return m_capture->running(); }

    void record(const PictureOwner& owner);

    // The row number of the transfer just booked for alibi and card: its
    // pictures are keyed by it. 0 when there is none.
    static qint32 bookedTransfer(db::Database& documents, qint32 alibi, const QString& cardId);

signals:
    // failures: the texts of the cameras that gave nothing, and a failed write.
    void recorded(const pondra::PictureOwner& owner, int pictures, const QStringList& failures);

private:
    CameraCapture* m_capture = nullptr;
    std::function<db::Database*()> m_documents;
    std::function<void(const QString&)> m_log;
};

} // namespace pondra
