/*
 * Takes pictures for a booking in the background, stores them and reports the outcome. record()
 * hands a callback to the capture and returns; the callback later fetches the database connection,
 * stores what came in, adds a failed write to the camera failures, writes the log and emits
 * recorded(). The owner is copied into the callback, so the caller need not keep it.
 */
#include "CameraRecorder.h"

#include "Database.h"
#include "Recordset.h"
#include "Texts.h"

#include <QPointer>

namespace pondra {

namespace {

QString ownerText(const PictureOwner& o)
{
    return o.weighingNumber > 0 ? QStringLiteral("weighing %1 pass %2").arg(o.weighingNumber).arg(o.pass)
                                : QStringLiteral("self-weighing %1").arg(o.transferNumber);
}

} // namespace

CameraRecorder::CameraRecorder(const CameraSetup& setup, std::function<db::Database*()> documents,
                               std::function<void(const QString&)> log, QObject* parent)
    : QObject(parent)
    , m_capture(new CameraCapture(setup, this))
    , m_documents(std::move(documents))
    , m_log(std::move(log))
{
}

void CameraRecorder::record(const PictureOwner& owner)
{
    // An owner with neither number could not be found again in the table, so no request is started
    // and recorded() is not emitted.
    if (!m_capture->enabled() || (owner.weighingNumber <= 0 && owner.transferNumber <= 0))
        return;
    // The answers can come seconds later; self turns null if the recorder is gone by then.
    const QPointer<CameraRecorder> self(this);
    m_capture->capture([self, owner](const CaptureResult& result) {
        if (!self)
            return;
        QStringList failures;
        for (const CameraFailure& f : result.failures)
            failures << CameraCapture::describe(f);
        if (!result.pictures.isEmpty()) {
            db::Database* documents = self->m_documents ? self->m_documents() : nullptr;
            const db::Error e = documents ? storePictures(*documents, owner, result.pictures)
                                          : db::Error{db::ErrorCode::FileNotFound, QStringLiteral("no documents database")};
            if (!e.ok())
                failures << tx(5943).arg(owner.weighingNumber > 0 ? owner.weighingNumber : owner.transferNumber)
                                .arg(e.description);
        }
        if (self->m_log) {
            for (const CameraPicture& p : result.pictures)
                self->m_log(QStringLiteral("%1 camera %2: %3 bytes, sha256 %4")
                                .arg(ownerText(owner))
                                .arg(p.camera)
                                .arg(p.jpeg.size())
                                .arg(QString::fromLatin1(p.sha256)));
            for (const QString& f : std::as_const(failures))
                self->m_log(ownerText(owner) + QStringLiteral(": ") + f);
        }
        // The count is of pictures the cameras delivered; a failed write shows only in failures.
        emit self->recorded(owner, int(result.pictures.size()), failures);
    });
}

qint32 CameraRecorder::bookedTransfer(db::Database& documents, qint32 alibi, const QString& cardId)
{
    db::Error e;
    // max() picks the highest row number if alibi and card occur more than once. With no match it
    // still returns one row, holding null, which toInt() turns into 0.
    auto rs = documents.openRecordset(QStringLiteral("select max(Nr) from TRANS where Alibi = ? and CardID = ?"),
                                      {alibi, cardId}, db::RecordsetType::Snapshot, &e);
    return rs && !rs->eof() ? rs->value(0).toInt() : 0;
}

} // namespace pondra
