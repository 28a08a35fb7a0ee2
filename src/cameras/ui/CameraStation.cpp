/*
 * Connects the CameraRecorder with the thumbnails, the status label and the daily camera log. A
 * booking is passed to the recorder, whose recorded signal later comes back to the lambda in the
 * constructor; that updates the label and thumbnails and then emits captureEnded. m_shown, the
 * number last shown, decides whether thumbnails are read again.
 */
#include "CameraStation.h"

#include "CameraPicturesWidget.h"
#include "Database.h"
#include "Session.h"
#include "Texts.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTextStream>

namespace pondra {

CameraStation::CameraStation(const CameraSetup& setup, db::Database* documents, const QString& logFolder,
                             QWidget* widgetParent)
    : QObject(widgetParent)
    , m_documents(documents)
    , m_logFolder(logFolder)
    , m_widget(new CameraPicturesWidget(widgetParent))
{
    m_recorder = new CameraRecorder(
        setup, [this] { return m_documents; }, [this](const QString& line) { log(line); }, this);
    connect(m_recorder, &CameraRecorder::recorded, this,
            [this](const PictureOwner& owner, int pictures, const QStringList& failures) {
                // m_status is a QPointer, so it is null when no label was set or the label has
                // been destroyed.
                if (!failures.isEmpty() && m_status)
                    m_status->setText(failures.join(QStringLiteral("; ")));
                // The screen may have moved on to another weighing by now. For the same number the
                // reload flag is needed, or showWeighing would return early.
                if (m_shown == owner.weighingNumber)
                    showWeighing(owner.weighingNumber, true);
                emit captureEnded(owner.weighingNumber, pictures, failures);
            });
    m_widget->setVisible(false);
}

CameraSetup CameraStation::sessionSetup(QStringList* refusals)
{
    const WorkstationConfig& config = Session::instance().config;
    QStringList refused;
    const CameraSetup setup = readCameraSetup(config.filePath(), &refused);
    // A camera left out for a password in its address is said in the log.
    for (const QString& line : std::as_const(refused))
        appendLog(config.workstationFolder(), line);
    if (refusals)
        *refusals = refused;
    return setup;
}

// The date is taken at each call, so lines after midnight go to a new file, such as
// Kamera-20240305.log.
QString CameraStation::logFilePath(const QString& folder)
{
    return QDir(folder).filePath(
        QStringLiteral("Kamera-%1.log").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
}

void CameraStation::log(const QString& text) const
{
    appendLog(m_logFolder, text);
}

void CameraStation::appendLog(const QString& folder, const QString& text)
{
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QFile file(logFilePath(folder));
    // A log that cannot be opened drops the line silently, so logging never holds up a weighing.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    // Declared after file and so destroyed first: the stream flushes its text while the file is
    // still open.
    QTextStream out(&file);
    out << QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) << u' ' << text << u'\n';
}

void CameraStation::weighingBooked(qint32 number, int pass, qint32 alibi)
{
    PictureOwner owner;
    owner.weighingNumber = number;
    owner.pass = pass;
    owner.alibi = alibi;
    m_recorder->record(owner);
}

void CameraStation::transferTakenOver(qint32 transfer, qint32 number, int pass)
{
    if (!m_documents || transfer <= 0 || number <= 0 || !m_documents->hasTable(pictureTableName()))
        return;
    // Error converts to true on failure, so the log line is written only then; the thumbnails are
    // reloaded either way.
    if (const db::Error e = assignTransferPictures(*m_documents, transfer, number, pass))
        log(QStringLiteral("transfer %1 to weighing %2: ").arg(transfer).arg(number) + e.description);
    showWeighing(number, true);
}

void CameraStation::showWeighing(qint32 number, bool reload)
{
    // m_shown starts at -1, so even a first call with 0 gets through and sets up the widget.
    if (number == m_shown && !reload)
        return;
    m_shown = number;
    m_widget->showWeighing(m_documents, number);
    m_widget->setVisible(!m_widget->pictures().isEmpty());
}

} // namespace pondra
