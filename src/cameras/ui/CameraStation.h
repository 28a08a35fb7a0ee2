#pragma once

#include "CameraRecorder.h"
#include "CameraPicturesWidget.h"

#include <QObject>
#include <QLabel>
#include <QPointer>

class QWidget;

namespace pondra {

// The cameras of a weighing station: a picture per camera with each booked
// weighing, stored with it in the background, and the thumbnails of the
// weighing on screen. Nothing here waits: a booking only starts the
// snapshots, and their end (or their time limit) stores what came. A camera
// that failed is named on the status line and in the camera log.
class CameraStation : public QObject
{
    Q_OBJECT

public:
    // logFolder: where Kamera-<yyyyMMdd>.log is written (the workstation folder).
    CameraStation(const CameraSetup& setup, db::Database* documents, const QString& logFolder,
                  QWidget* widgetParent);

    // The settings of the running workstation.
    static CameraSetup sessionSetup(QStringList* refusals = nullptr);

    CameraPicturesWidget* widget() const { return m_widget; }
    void setStatusLabel(QLabel* label) { m_status = label; }
    bool enabled() const { return m_recorder->enabled(); }
    int running() const { return m_recorder->running(); }

    // A weighing was booked with the terminal's storage record: one picture
    // per camera for pass (1 or 2) of weighing number.
    void weighingBooked(qint32 number, int pass, qint32 alibi);
    // A self-weighing (transfer row) became pass of weighing number.
    void transferTakenOver(qint32 transfer, qint32 number, int pass);
    // The thumbnails of weighing number (0: none); reads only when it changed.
    void showWeighing(qint32 number, bool reload = false);

    // One line in the camera log.
    void log(const QString& text) const;
    static void appendLog(const QString& folder, const QString& text);
    static QString logFilePath(const QString& folder);

signals:
    // After the pictures of a booking were stored (or none came).
    void captureEnded(qint32 number, int pictures, const QStringList& failures);

private:
    db::Database* m_documents = nullptr;
    CameraRecorder* m_recorder = nullptr;
    QString m_logFolder;
    CameraPicturesWidget* m_widget = nullptr;
    QPointer<QLabel> m_status;
    qint32 m_shown = -1;
};

} // namespace pondra
