#pragma once

#include "CameraCapture.h"
#include "DbError.h"

#include <QList>

namespace pondra {

namespace db {
class Database;
}

// The picture table KAMBILD of the documents database: one row per camera
// picture. A picture of an office weighing carries the weighing's number
// (WieNr); one of a self-weighing carries its transfer row (TransNr) and
// gets the weighing's number when the office takes the row over.
struct PictureOwner
{
    qint32 weighingNumber = 0; // WIE.Nr, 0 while it belongs to a transfer only
    qint32 transferNumber = 0; // TRANS.Nr of a self-weighing, else 0
    int pass = 0;              // 1 or 2: the weighing it was taken with
    qint32 alibi = 0;          // the terminal's storage number of that weighing
};

struct StoredPicture
{
    qint32 number = 0;
    PictureOwner owner;
    int camera = 0;
    QDateTime takenAt;
    QByteArray sha256;
    QByteArray jpeg;
};

// The table's definition (new files get it from the schema, old ones at the
// next upgrade).
QString pictureTableName();

// Writes the pictures in one transaction with their audit-trail entry (each
// picture's SHA-256); a self-weighing's entry follows when it is taken over.
db::Error storePictures(db::Database& documents, const PictureOwner& owner, const QList<CameraPicture>& pictures);
// The pictures of a weighing, by pass and camera; withImages false leaves
// jpeg empty (for lists).
db::Error loadPictures(db::Database& documents, qint32 weighingNumber, QList<StoredPicture>* out,
                       bool withImages = true);
// The newest picture of each camera of a weighing (second pass before first):
// what a slip prints for "camera picture n".
db::Error latestPictures(db::Database& documents, qint32 weighingNumber, QHash<int, QByteArray>* byCamera);
// A self-weighing taken over as pass of weighing: its pictures follow it,
// and their hashes go into the weighing's audit trail.
db::Error assignTransferPictures(db::Database& documents, qint32 transferNumber, qint32 weighingNumber, int pass);

} // namespace pondra
