// The audit trail on a real installation (files, or in the _pg run schemas on
// the test server): the office's saves leave one chained entry each, the
// check finds every change made past the program, and two workstations
// saving at the same moment still make one unbroken chain.
#include "AuditHistory.h"
#include "AuditTrail.h"
#include "AuditVerify.h"
#include "Database.h"
#include "Installation.h"
#include "SoftwareIdentity.h"
#include "TestDatabase.h"
#include "Texts.h"
#include "WeighingForm.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace pondra;

namespace {

constexpr int SavesPerWorkstation = 300;

QString databaseAt(const QString& base, const QString& fileName)
{
    return db::isServerLocation(base) ? db::serverLocation(base, fileName) : base + u'/' + fileName;
}

// A new installation: a folder, or a database on the test server.
QString newInstallation(const QString& folder)
{
    Installation::Result result;
    if (!test::testOnServer())
        return Installation::createDatabases(folder, &result).ok() ? folder : QString();
    QString why;
    const QString uri = test::freshTestServerDatabase(&why);
    if (uri.isEmpty() || Installation::createServerDatabases(uri, &result))
        return {};
    return uri;
}

struct Office
{
    std::unique_ptr<db::Database> documents, master;
    std::unique_ptr<WeighingForm> form;

    explicit Office(const QString& base)
    {
        documents = db::Database::open(databaseAt(base, "PondraBel.db"), QString(), nullptr);
        master = db::Database::open(databaseAt(base, "PondraSta.db"), QString(), nullptr);
        if (!documents || !master)
            return;
        WeighingContext c;
        c.documents = documents.get();
        c.masterData = master.get();
        c.dateFormat = "dd.MM.yyyy";
        form = std::make_unique<WeighingForm>(c);
    }
    // A new weighing with a first pass by hand; its number.
    qint32 weighIn(const QString& remark, int kg)
    {
        form->clear();
        WeighingRecord r = form->record();
        r.remark = remark;
        r.plate = QStringLiteral("BN-AU 1");
        form->setFieldValues(r);
        const SaveOutcome out = form->takeHandEntry(0, QString::number(kg));
        return out.ok() ? out.number : 0;
    }
};

qint64 scalar(db::Database& database, const QString& sql)
{
    auto rs = database.openRecordset(sql, db::RecordsetType::Snapshot);
    return rs && !rs->eof() ? rs->value(0).toLongLong() : -1;
}

// One workstation of the concurrency case.
int runWorkstation(const QString& base, int writer)
{
    audit::setActor({QStringLiteral("writer%1").arg(writer), QStringLiteral("ws%1").arg(writer), "tst"});
    Office office(base);
    if (!office.form)
        return 2;
    for (int seq = 0; seq < SavesPerWorkstation; ++seq) {
        const qint32 nr = office.weighIn(QStringLiteral("%1;%2").arg(writer).arg(seq), 20000 + seq);
        if (nr == 0) {
            fprintf(stderr, "workstation %d: save %d failed\n", writer, seq);
            return 1;
        }
        // Every other weighing gets its second pass at once: a change entry.
        if (seq % 2 == 0 && !office.form->takeHandEntry(1, QStringLiteral("8000")).ok()) {
            fprintf(stderr, "workstation %d: second pass %d failed\n", writer, seq);
            return 1;
        }
    }
    return 0;
}

QStringList described(const audit::VerifyResult& r)
{
    QStringList out;
    for (const audit::Finding& f : r.findings)
        out << audit::describe(f);
    if (!r.error.ok())
        out << r.error.description;
    return out;
}

} // namespace

class TestAuditTrail : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void officeSavesLeaveEntries();
    void picturesJoinTheTrail();
    void changesPastTheProgramAreFound_data();
    void changesPastTheProgramAreFound();
    void datesLimitTheCheck();
    void twoWorkstationsKeepOneChain();

private:
    QTemporaryDir* m_dir = nullptr;
    QString m_base;
};

void TestAuditTrail::init()
{
    TextLookup::instance().setUp(1, 0);
    audit::setActor({"anna", "waage1", "pondra 1.0.0"});
    m_dir = new QTemporaryDir;
    m_base = newInstallation(m_dir->path());
    QVERIFY(!m_base.isEmpty());
}

void TestAuditTrail::cleanup()
{
    audit::setActor({});
    delete m_dir;
    m_dir = nullptr;
}

// Insert, change and cancellation, each one entry with the fields it changed,
// listed newest first by the history; the check passes.
void TestAuditTrail::officeSavesLeaveEntries()
{
    Office office(m_base);
    QVERIFY(office.form);
    const qint32 nr = office.weighIn("first", 31000);
    QVERIFY(nr >= FirstWeighingNumber);
    QVERIFY(office.form->takeHandEntry(1, "12000").ok());
    // Saving again with nothing changed adds nothing.
    QVERIFY(office.form->SaveWiegung(true).ok());
    office.form->setCancelled(true);
    QVERIFY(office.form->SaveWiegung(true).ok());

    QList<audit::Entry> entries;
    QVERIFY(audit::entriesOf(*office.documents, audit::Kind::Weighing, QString::number(nr), &entries).ok());
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[0].action, audit::Action::Insert);
    QCOMPARE(entries[1].action, audit::Action::Change);
    QCOMPARE(entries[2].action, audit::Action::Cancel);
    for (const audit::Entry& e : entries) {
        QCOMPARE(e.user, QString("anna"));
        QCOMPARE(e.workstation, QString("waage1"));
        QCOMPARE(e.legalVersion, legalVersion());
        QCOMPARE(e.checksum, legalChecksum());
        QCOMPARE(e.checksum.size(), 64);
    }
    auto change = [](const audit::Entry& e, const QString& field) {
        for (const audit::FieldChange& c : e.changes)
            if (c.field.compare(field, Qt::CaseInsensitive) == 0)
                return c.before + QStringLiteral("->") + c.after;
        return QStringLiteral("none");
    };
    QCOMPARE(change(entries[1], "w2wert"), QString("0->12000"));
    QCOMPARE(change(entries[1], "Gewicht"), QString("0->19000"));
    QCOMPARE(change(entries[2], "storniert"), QString("0->1"));
    QCOMPARE(change(entries[2], "w2wert"), QString("none"));
    QCOMPARE(entries[1].previousHash, entries[0].hash);

    const QList<audit::HistoryLine> lines = audit::historyLines(entries);
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.first().action, tx(5872)); // newest first: the cancellation
    QCOMPARE(lines.first().field, QString("storniert"));
    QCOMPARE(lines.last().action, tx(5870));

    const audit::VerifyResult check = audit::verifyTrail(*office.documents);
    QVERIFY2(check.ok(), qPrintable(described(check).join('\n')));
    QCOMPARE(check.weighings, 1);
    QCOMPARE(check.entries, 3);
}

void TestAuditTrail::picturesJoinTheTrail()
{
    Office office(m_base);
    const qint32 nr = office.weighIn("camera", 25000);
    QVERIFY(nr > 0);
    const QByteArray front = QCryptographicHash::hash("front picture", QCryptographicHash::Sha256);
    QVERIFY(audit::recordPictures(*office.documents, nr, {{1, front}, {2, QByteArray(64, 'a')}}).ok());
    QList<audit::Entry> entries;
    QVERIFY(audit::entriesOf(*office.documents, audit::Kind::Weighing, QString::number(nr), &entries).ok());
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[1].action, audit::Action::Pictures);
    QCOMPARE(entries[1].changes.size(), 2);
    QCOMPARE(entries[1].changes[0].field, QString("Kamera1"));
    QCOMPARE(entries[1].changes[0].after, QString::fromLatin1(front.toHex()));
    QCOMPARE(entries[1].changes[1].after, QString(64, 'a'));
    const audit::VerifyResult check = audit::verifyTrail(*office.documents);
    QVERIFY2(check.ok(), qPrintable(described(check).join('\n')));
}

// Each change made with plain SQL, past the program, and what the check says.
void TestAuditTrail::changesPastTheProgramAreFound_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("what");
    QTest::addColumn<QString>("field");
    using W = audit::Finding::What;
    QTest::newRow("net weight raised")
        << "update WIE set Gewicht = Gewicht + 100 where Nr = %1" << int(W::FieldDiffers) << "Gewicht";
    QTest::newRow("cancellation undone")
        << "update WIE set storniert = 0 where Nr = %1" << int(W::FieldDiffers) << "storniert";
    QTest::newRow("plate text") << "update WIE set KENNZEICHEN = 'XX-1' where Nr = %1" << int(W::FieldDiffers)
                                << "KENNZEICHEN";
    QTest::newRow("weighing deleted") << "delete from WIE where Nr = %1" << int(W::WeighingMissing) << "";
    QTest::newRow("weighing added") << "insert into WIE (Nr, Gewicht) values (%1 + 50, 700)"
                                    << int(W::NoEntry) << "";
    QTest::newRow("entry's user edited")
        << "update PROT set Benutzer = 'eve' where Nr = 2" << int(W::EntryAltered) << "";
    QTest::newRow("entry's recorded content blanked")
        << "update PROT set Inhalt = '' where Nr = 2" << int(W::EntryAltered) << "";
    QTest::newRow("entry's fields emptied")
        << "update PROT set Felder = '[]' where Nr = 2" << int(W::EntryAltered) << "";
    QTest::newRow("middle entry deleted") << "delete from PROT where Nr = 2" << int(W::EntriesMissing) << "";
    QTest::newRow("last entry deleted") << "delete from PROT where Nr = 3" << int(W::HeadMismatch) << "";
    QTest::newRow("entry rehashed, chain not")
        << "update PROT set Hash = Vorher where Nr = 1" << int(W::ChainBroken) << "";
}

void TestAuditTrail::changesPastTheProgramAreFound()
{
    QFETCH(QString, sql);
    QFETCH(int, what);
    QFETCH(QString, field);
    Office office(m_base);
    const qint32 nr = office.weighIn("tamper", 31000);
    QVERIFY(nr > 0);
    QVERIFY(office.form->takeHandEntry(1, "12000").ok());
    office.form->setCancelled(true);
    QVERIFY(office.form->SaveWiegung(true).ok());
    QCOMPARE(scalar(*office.documents, "select count(*) from PROT"), 3);
    QVERIFY2(audit::verifyTrail(*office.documents).ok(), "clean before the change");

    const db::Error e = office.documents->execute(sql.contains("%1") ? sql.arg(nr) : sql);
    QVERIFY2(e.ok(), qPrintable(e.description));
    const audit::VerifyResult check = audit::verifyTrail(*office.documents);
    QVERIFY(check.error.ok());
    QVERIFY2(!check.ok(), "the change went unseen");
    bool named = false;
    for (const audit::Finding& f : check.findings)
        named = named || (int(f.what) == what && (field.isEmpty() || f.field == field));
    QVERIFY2(named, qPrintable(described(check).join('\n')));
    if (what == int(audit::Finding::What::FieldDiffers)) {
        QCOMPARE(check.findings.first().weighing, QString::number(nr));
        QVERIFY(described(check).first().contains(QString::number(nr)));
    }
}

// With dates, only weighings first weighed in the period are compared.
void TestAuditTrail::datesLimitTheCheck()
{
    Office office(m_base);
    const qint32 nr = office.weighIn("dated", 15000);
    QVERIFY(nr > 0);
    QVERIFY(office.documents->execute("update WIE set Gewicht = 1 where Nr = ?", {nr}).ok());
    const QDate today = QDate::currentDate();
    QVERIFY(!audit::verifyTrail(*office.documents, today, today).ok());
    const audit::VerifyResult earlier =
        audit::verifyTrail(*office.documents, today.addYears(-2), today.addYears(-1));
    QVERIFY2(earlier.ok(), qPrintable(described(earlier).join('\n')));
    QCOMPARE(earlier.weighings, 0);
}

void TestAuditTrail::twoWorkstationsKeepOneChain()
{
    QList<QProcess*> procs;
    for (int w = 1; w <= 2; ++w) {
        auto* p = new QProcess(this);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(), {"--workstation", m_base, QString::number(w)});
        procs << p;
    }
    for (QProcess* p : procs) {
        QVERIFY(p->waitForFinished(240000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
    }
    Office office(m_base);
    // Per workstation: 60 inserts and 30 second passes.
    QCOMPARE(scalar(*office.documents, "select count(*) from PROT"),
             2 * (SavesPerWorkstation + SavesPerWorkstation / 2));
    QCOMPARE(scalar(*office.documents, "select max(Nr) from PROT"),
             2 * (SavesPerWorkstation + SavesPerWorkstation / 2));
    QVERIFY(scalar(*office.documents, "select count(*) from PROT where Benutzer = 'writer1'") > 0);
    QVERIFY(scalar(*office.documents, "select count(*) from PROT where Benutzer = 'writer2'") > 0);
    const audit::VerifyResult check = audit::verifyTrail(*office.documents);
    QVERIFY2(check.ok(), qPrintable(described(check).join('\n')));
    QCOMPARE(check.weighings, 2 * SavesPerWorkstation);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--workstation") {
        TextLookup::instance().setUp(1, 0);
        return runWorkstation(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    }
    TestAuditTrail test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_audittrail.moc"
