/*
 * Keeps camera pictures in the KAMBILD table and puts their hashes into the audit trail. A
 * weighing's pictures are inserted and recorded in one transaction; a self-weighing's are inserted
 * under the transfer number and recorded only when assignTransferPictures() gives them a weighing
 * number. Reading returns rows by pass, camera and row number, an order latestPictures() depends
 * on to pick one picture per camera.
 */
#include "CameraPictures.h"

#include "AuditTrail.h"
#include "Database.h"
#include "Recordset.h"

#include <QHash>
#include <QRegularExpression>

namespace pondra {

// The SQL statements below spell the name out themselves, so a change here must be made there too.
QString pictureTableName()
{
    return QStringLiteral("KAMBILD");
}

namespace {

// The pictures' hashes into the audit trail, inside the caller's transaction.
db::Error auditPictures(db::Database& documents, qint32 weighingNumber, const QList<QPair<int, QByteArray>>& hashes)
{
    // Without a weighing number there is no weighing to record under; this counts as success, so
    // the caller still commits.
    if (weighingNumber <= 0 || hashes.isEmpty())
        return {};
    return audit::recordPictures(documents, weighingNumber, hashes);
}

} // namespace

db::Error storePictures(db::Database& documents, const PictureOwner& owner, const QList<CameraPicture>& pictures)
{
    if (pictures.isEmpty())
        return {};
    // All or nothing: if the second of three inserts fails, the first is rolled back too, and so
    // are all three when the trail cannot be written.
    if (db::Error e = documents.beginTransaction())
        return e;
    const QString sql = QStringLiteral("insert into KAMBILD (WieNr, TransNr, Wiegung, Kamera, Alibi, Datum, Zeit, "
                                       "Sha256, Bild) values (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    QList<QPair<int, QByteArray>> hashes;
    for (const CameraPicture& p : pictures) {
        // The time is stored in whole seconds: 14:05:09.731 becomes 14:05:09.
        const db::Error e = documents.execute(
            sql, {owner.weighingNumber, owner.transferNumber, owner.pass, p.camera, owner.alibi,
                  QVariant(p.takenAt.date()), QVariant(QTime(p.takenAt.time().hour(), p.takenAt.time().minute(),
                                                             p.takenAt.time().second())),
                  QString::fromLatin1(p.sha256), p.jpeg});
        if (!e.ok()) {
            documents.rollback();
            return e;
        }
        hashes.append({p.camera, p.sha256});
    }
    // A self-weighing's pictures reach the trail when they get their weighing.
    if (db::Error e = auditPictures(documents, owner.weighingNumber, hashes)) {
        documents.rollback();
        return e;
    }
    return documents.commit();
}

namespace {

// Date and time columns come back as the backend keeps them: ISO text, or a
// date, time or date-time value.
QDate dateOf(const QVariant& v)
{
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    return QDate::fromString(v.toString().left(10), Qt::ISODate);
}

QTime timeOf(const QVariant& v)
{
    if (v.typeId() == QMetaType::QTime)
        return v.toTime();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().time();
    QString text = v.toString();
    // A date in front is cut off at the T or blank: in "2000-01-02T14:05:09.250" the T is at
    // position 10, and the first 8 characters after it give 14:05:09. Text without a date is used
    // as it is, and unreadable text gives an invalid time.
    const qsizetype t = text.indexOf(QRegularExpression(QStringLiteral("[T ]")));
    if (t >= 0)
        text = text.mid(t + 1);
    return QTime::fromString(text.left(8), QStringLiteral("HH:mm:ss"));
}

} // namespace

db::Error loadPictures(db::Database& documents, qint32 weighingNumber, QList<StoredPicture>* out, bool withImages)
{
    out->clear();
    // The short list leaves out Bild, so no image data is fetched; a further column read in the
    // loop must be named here too.
    const QString columns = withImages ? QStringLiteral("*")
                                       : QStringLiteral("Nr, WieNr, TransNr, Wiegung, Kamera, Alibi, Datum, Zeit, Sha256");
    db::Error e;
    auto rs = documents.openRecordset(QStringLiteral("select %1 from KAMBILD where WieNr = ? order by Wiegung, Kamera, Nr")
                                          .arg(columns),
                                      {weighingNumber}, db::RecordsetType::Snapshot, &e);
    if (!rs)
        return e;
    for (; !rs->eof(); rs->moveNext()) {
        StoredPicture p;
        p.number = rs->value(QStringLiteral("Nr")).toInt();
        p.owner.weighingNumber = rs->value(QStringLiteral("WieNr")).toInt();
        p.owner.transferNumber = rs->value(QStringLiteral("TransNr")).toInt();
        p.owner.pass = rs->value(QStringLiteral("Wiegung")).toInt();
        p.owner.alibi = rs->value(QStringLiteral("Alibi")).toInt();
        p.camera = rs->value(QStringLiteral("Kamera")).toInt();
        p.takenAt = QDateTime(dateOf(rs->value(QStringLiteral("Datum"))), timeOf(rs->value(QStringLiteral("Zeit"))));
        p.sha256 = rs->value(QStringLiteral("Sha256")).toString().toLatin1();
        if (withImages)
            p.jpeg = rs->value(QStringLiteral("Bild")).toByteArray();
        out->append(p);
    }
    return {};
}

// insert() replaces an earlier value for the same camera. With camera 1 in passes 1 and 2 and
// camera 2 only in pass 1, the result is camera 1 from pass 2 and camera 2 from pass 1.
db::Error latestPictures(db::Database& documents, qint32 weighingNumber, QHash<int, QByteArray>* byCamera)
{
    byCamera->clear();
    QList<StoredPicture> all;
    if (db::Error e = loadPictures(documents, weighingNumber, &all))
        return e;
    // Ordered by pass, camera, number: later rows win.
    for (const StoredPicture& p : std::as_const(all))
        byCamera->insert(p.camera, p.jpeg);
    return {};
}

db::Error assignTransferPictures(db::Database& documents, qint32 transferNumber, qint32 weighingNumber, int pass)
{
    if (transferNumber <= 0 || weighingNumber <= 0)
        return {};
    if (db::Error e = documents.beginTransaction())
        return e;
    // TransNr stays in the row, so the query below finds the same pictures after the update.
    db::Error e = documents.execute(QStringLiteral("update KAMBILD set WieNr = ?, Wiegung = ? where TransNr = ?"),
                                    {weighingNumber, pass, transferNumber});
    QList<QPair<int, QByteArray>> hashes;
    if (e.ok()) {
        auto rs = documents.openRecordset(QStringLiteral("select Kamera, Sha256 from KAMBILD where TransNr = ? "
                                                         "order by Kamera, Nr"),
                                          {transferNumber}, db::RecordsetType::Snapshot, &e);
        for (; rs && !rs->eof(); rs->moveNext())
            hashes.append({rs->value(0).toInt(), rs->value(1).toString().toLatin1()});
    }
    // A transfer without pictures updates no row and leaves hashes empty, so nothing is recorded
    // and the commit still goes ahead.
    if (e.ok())
        e = auditPictures(documents, weighingNumber, hashes);
    if (!e.ok()) {
        documents.rollback();
        return e;
    }
    return documents.commit();
}

} // namespace pondra
