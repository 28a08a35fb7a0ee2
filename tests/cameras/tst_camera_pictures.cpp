// The picture table of the documents database on both backends: an older
// file gets it at the upgrade, pictures go in with their audit entry, a
// self-weighing's pictures follow it to the weighing that takes it over,
// and a copy of the database carries them.

#include "TestDatabase.h"

#include "AuditTrail.h"
#include "CameraPictures.h"
#include "Database.h"
#include "DatabaseCopy.h"
#include "Recordset.h"
#include "SchemaFile.h"
#include "Upgrade.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

using namespace pondra;

// A database call that must succeed, with the engine's text when it does not.
#define VERIFY_OK(call)                                                                                      \
    do {                                                                                                     \
        const db::Error error_ = (call);                                                                     \
        QVERIFY2(error_.ok(), qPrintable(error_.description));                                               \
    } while (false)

namespace {

CameraPicture picture(int camera, const QByteArray& bytes)
{
    CameraPicture p;
    p.camera = camera;
    // Not a real JPEG: the table keeps whatever bytes it is given, zero bytes included.
    p.jpeg = "\xFF\xD8\xFF" + bytes + QByteArray(300, '\0') + "\xFF\xD9";
    p.sha256 = QCryptographicHash::hash(p.jpeg, QCryptographicHash::Sha256).toHex();
    p.takenAt = QDateTime(QDate(2027, 1, 4), QTime(10, 15, 30));
    return p;
}

} // namespace

class TestCameraPictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void upgradeAddsTheTable();
    void picturesOfAWeighing();
    void selfWeighingPicturesFollowTheTakeOver();
    void aCopyCarriesThePictures();

private:
    std::unique_ptr<db::Database> newDocuments();

    QTemporaryDir m_dir;
    std::unique_ptr<db::Database> m_documents;
    int m_made = 0;
};

void TestCameraPictures::initTestCase()
{
    QVERIFY(m_dir.isValid());
    Q_INIT_RESOURCE(installdata);
}

// A documents database as an older version made it: every table of the
// schema but the picture table, and one weighing.
std::unique_ptr<db::Database> TestCameraPictures::newDocuments()
{
    const QString folder = m_dir.filePath(QString::number(++m_made));
    QDir().mkpath(folder);
    db::Error e;
    auto database = db::Database::create(test::testDatabaseLocation(folder, "PondraBel.db"), QString(), &e);
    if (!database) {
        qWarning("%s", qPrintable(e.description));
        return nullptr;
    }
    QList<db::TableDef> tables;
    QList<db::QueryDef> queries;
    if (db::loadSchemaFile(":/schema/PondraBel.tsv", &tables, &queries))
        return nullptr;
    for (const db::TableDef& t : std::as_const(tables)) {
        if (t.name != pictureTableName() && database->createTable(t))
            return nullptr;
    }
    if (database->execute("insert into WIE (Nr, KunNr, Name1, Gewicht) values (8000001, 100001, 'Barverkauf', 0)"))
        return nullptr;
    return database;
}

void TestCameraPictures::init()
{
    m_documents = newDocuments();
    QVERIFY(m_documents);
    QVERIFY(!m_documents->hasTable(pictureTableName()));
    QVERIFY(indexesMissing(*m_documents, "PondraBel"));
    const QList<UpgradeAddition> added = addMissingIndexes(*m_documents, "PondraBel", "DB3");
    QVERIFY(std::any_of(added.begin(), added.end(), [](const UpgradeAddition& a) {
        return a.table == pictureTableName() && a.error.ok();
    }));
    QVERIFY(m_documents->hasTable(pictureTableName()));
}

void TestCameraPictures::upgradeAddsTheTable()
{
    db::TableDef def;
    VERIFY_OK(m_documents->tableDef(pictureTableName(), &def));
    QCOMPARE(def.fieldIndex("Bild"), 9);
    QVERIFY(def.fieldIndex("TransNr") > 0);
    // Once there, nothing more is missing and a second run adds nothing.
    QVERIFY(!indexesMissing(*m_documents, "PondraBel"));
    QVERIFY(addMissingIndexes(*m_documents, "PondraBel", "DB3").isEmpty());
}

void TestCameraPictures::picturesOfAWeighing()
{
    PictureOwner owner;
    owner.weighingNumber = 8000001;
    owner.pass = 1;
    owner.alibi = 17;
    const QList<CameraPicture> first = {picture(1, "eins"), picture(3, "drei")};
    VERIFY_OK(storePictures(*m_documents, owner, first));
    owner.pass = 2;
    owner.alibi = 18;
    VERIFY_OK(storePictures(*m_documents, owner, {picture(1, "eins, zweite Wiegung")}));

    QList<StoredPicture> stored;
    VERIFY_OK(loadPictures(*m_documents, 8000001, &stored));
    QCOMPARE(stored.size(), 3);
    QCOMPARE(stored.at(0).owner.pass, 1);
    QCOMPARE(stored.at(0).camera, 1);
    QCOMPARE(stored.at(1).camera, 3);
    QCOMPARE(stored.at(2).owner.pass, 2);
    QCOMPARE(stored.at(2).owner.alibi, 18);
    QCOMPARE(stored.at(0).jpeg, first.at(0).jpeg); // the bytes unchanged, zero bytes too
    QCOMPARE(stored.at(1).sha256, first.at(1).sha256);
    QCOMPARE(stored.at(0).takenAt, QDateTime(QDate(2027, 1, 4), QTime(10, 15, 30)));

    // The slip prints the newest picture of each camera.
    QHash<int, QByteArray> latest;
    VERIFY_OK(latestPictures(*m_documents, 8000001, &latest));
    QCOMPARE(latest.size(), 2);
    QCOMPARE(latest.value(1), stored.at(2).jpeg);
    QCOMPARE(latest.value(3), first.at(1).jpeg);

    // Each store left one audit entry with the hash of every picture.
    QList<audit::Entry> entries;
    VERIFY_OK(audit::entriesOf(*m_documents, audit::Kind::Weighing, "8000001", &entries));
    QList<audit::Entry> pictures;
    for (const audit::Entry& e : std::as_const(entries))
        if (e.action == audit::Action::Pictures)
            pictures << e;
    QCOMPARE(pictures.size(), 2);
    QCOMPARE(pictures.first().changes.size(), 2);
    QCOMPARE(pictures.first().changes.at(0).field, QStringLiteral("Kamera1"));
    QCOMPARE(pictures.first().changes.at(0).after.toLatin1(), first.at(0).sha256);
    QCOMPARE(pictures.first().changes.at(1).field, QStringLiteral("Kamera3"));

    // Another weighing has none.
    VERIFY_OK(loadPictures(*m_documents, 8000002, &stored));
    QVERIFY(stored.isEmpty());
}

void TestCameraPictures::selfWeighingPicturesFollowTheTakeOver()
{
    // The server booked two self-weighings with a picture each.
    for (int i = 0; i < 2; ++i)
        VERIFY_OK(m_documents
                    ->execute("insert into TRANS (CardID, Gewicht, WieNr, Alibi, Verarbeitet) values (?, ?, 0, ?, 0)",
                              {"12;3456", 30000 + i, 40 + i})
                    );
    auto rs = m_documents->openRecordset("select Nr from TRANS order by Nr", db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    const qint32 firstTransfer = rs->value(0).toInt();
    rs->moveNext();
    const qint32 secondTransfer = rs->value(0).toInt();
    rs.reset();
    for (qint32 transfer : {firstTransfer, secondTransfer}) {
        PictureOwner owner;
        owner.transferNumber = transfer;
        owner.alibi = 40 + (transfer - firstTransfer);
        VERIFY_OK(storePictures(*m_documents, owner, {picture(2, "T" + QByteArray::number(transfer))}));
    }
    // Not yet anyone's weighing: no audit entry for a weighing number 0.
    QList<StoredPicture> stored;
    VERIFY_OK(loadPictures(*m_documents, 8000001, &stored));
    QVERIFY(stored.isEmpty());

    // The office takes the second row over as second weighing of 8000001.
    VERIFY_OK(assignTransferPictures(*m_documents, secondTransfer, 8000001, 2));
    VERIFY_OK(loadPictures(*m_documents, 8000001, &stored));
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().owner.transferNumber, secondTransfer);
    QCOMPARE(stored.first().owner.pass, 2);
    QCOMPARE(stored.first().jpeg, picture(2, "T" + QByteArray::number(secondTransfer)).jpeg);
    QList<audit::Entry> entries;
    VERIFY_OK(audit::entriesOf(*m_documents, audit::Kind::Weighing, "8000001", &entries));
    QVERIFY(std::any_of(entries.begin(), entries.end(), [&](const audit::Entry& e) {
        return e.action == audit::Action::Pictures && e.changes.size() == 1
               && e.changes.first().after.toLatin1() == stored.first().sha256;
    }));
    // The other row's picture still waits for its own take-over.
    auto waiting = m_documents->openRecordset("select count(*) from KAMBILD where WieNr = 0 and TransNr = ?",
                                              {firstTransfer}, db::RecordsetType::Snapshot);
    QVERIFY(waiting && !waiting->eof());
    QCOMPARE(waiting->value(0).toInt(), 1);
}

void TestCameraPictures::aCopyCarriesThePictures()
{
    PictureOwner owner;
    owner.weighingNumber = 8000001;
    owner.pass = 1;
    const CameraPicture big = picture(4, QByteArray(200000, 'x'));
    VERIFY_OK(storePictures(*m_documents, owner, {big}));

    const QString folder = m_dir.filePath("copy" + QString::number(++m_made));
    QDir().mkpath(folder);
    db::Error e;
    auto target = db::Database::create(test::testDatabaseLocation(folder, "PondraBel.db"), QString(), &e);
    QVERIFY2(target, qPrintable(e.description));
    DatabaseCopyResult result;
    e = copyDatabase(*m_documents, *target, "PondraBel.db", &result);
    QVERIFY2(e.ok(), qPrintable(e.description));
    QList<StoredPicture> copied;
    VERIFY_OK(loadPictures(*target, 8000001, &copied));
    QCOMPARE(copied.size(), 1);
    QCOMPARE(copied.first().jpeg, big.jpeg);
    QCOMPARE(copied.first().sha256, big.sha256);
}

QTEST_GUILESS_MAIN(TestCameraPictures)
#include "tst_camera_pictures.moc"
