// The weighing record workflow on a real installation in a temporary folder.
#include "Database.h"
#include "Installation.h"
#include "Texts.h"
#include "WeighingForm.h"
#include "WeighingRules.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace pondra;

// Runs the weighing record from first weighing to print request, without a window, on copies of a
// newly created installation. Small cases check the pure rules for net weight, rounding, address
// kind, key filter and print request; the rest drive a WeighingForm and read the WIE table back.
// The databases are made once as a template and copied for each case, so numbering starts afresh
// every time. The forms get plain pointers to the databases and a fixed clock through context(),
// so a form must be gone before cleanup() closes them.
class TestWeighingRecord : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void netWeightAndMovement_data();
    void netWeightAndMovement();
    void weighingStep_data();
    void weighingStep();
    void addressKind_data();
    void addressKind();
    void inputFilter_data();
    void inputFilter();
    void printRequests_data();
    void printRequests();

    void numbering_data();
    void numbering();
    void twoPassWeighing_data();
    void twoPassWeighing();
    void savedColumns();
    void cancelledRecordLeavesYardList();
    void takenOverRecordRefusesSaving();
    void withoutRightNothingIsSaved();
    void storageAnswerFillsFirstFreeWeighing();
    void storedTare();
    void lookUps();
    void foreignAddressText();
    void askToSave();
    void printingNeedsANumber();

private:
    // Lists the numbers of the open weighings with the store's own query, so the rule for what is
    // in the yard is tested and not repeated here.
    QList<qint32> yardList();
    WeighingContext context() const;
    void exec(const QString& sql, const QVariantList& params = {});

    QTemporaryDir m_dir;
    std::unique_ptr<db::Database> m_docs;
    std::unique_ptr<db::Database> m_master;
    // The one time that the forms see through their clock; storedTare expects its date as
    // 05.03.2024.
    QDateTime m_now = QDateTime(QDate(2024, 3, 5), QTime(10, 15, 30));
};

// Language 1 fixes the texts that later cases compare, such as "Neu", "Eingang" and "Ausgang".
// Creating the databases here once saves doing it for every case.
void TestWeighingRecord::initTestCase()
{
    TextLookup::instance().setUp(1, 0);
    QVERIFY(m_dir.isValid());
    Installation::Result result;
    QVERIFY(Installation::createDatabases(m_dir.filePath("template"), &result).ok());
}

void TestWeighingRecord::init()
{
    QVERIFY(m_dir.isValid());
    // A folder of its own for each case. QFile::copy does not overwrite, so two cases sharing a
    // folder would fail at the copy.
    const QString sub = m_dir.filePath(QString::number(QRandomGenerator::global()->generate()));
    QVERIFY(QDir().mkpath(sub));
    // A fresh copy of the new installation's files for every case.
    for (const char* file : {"PondraBel.db", "PondraSta.db"})
        QVERIFY(QFile::copy(m_dir.filePath("template/") + file, sub + "/" + file));
    db::Error e;
    m_docs = db::Database::open(sub + "/PondraBel.db", QString(), &e);
    QVERIFY2(m_docs, qPrintable(e.description));
    m_master = db::Database::open(sub + "/PondraSta.db", QString(), &e);
    QVERIFY2(m_master, qPrintable(e.description));
}

// Closes both databases before the next init() opens new ones. The forms are local to the test
// functions and have been destroyed by then.
void TestWeighingRecord::cleanup()
{
    m_docs.reset();
    m_master.reset();
}

WeighingContext TestWeighingRecord::context() const
{
    WeighingContext c;
    c.documents = m_docs.get();
    c.masterData = m_master.get();
    // Acts as the rounding step of the weighings: with 20, twoPassWeighing expects 12345 to become
    // 12340 and 12355 to become 12360.
    c.company.vk3preis = 20;
    // Needed for saving at all; withoutRightNothingIsSaved switches it off.
    c.weighingRight = true;
    c.dateFormat = "dd.MM.yyyy";
    // The lambda captures this copy and not the test object, so the clock stays valid
    // independently of it.
    const QDateTime now = m_now;
    c.clock = [now] { return now; };
    return c;
}

// Takes the overload without parameters when there are none. A failure marks the case as failed
// but returns only from this helper.
void TestWeighingRecord::exec(const QString& sql, const QVariantList& params)
{
    const db::Error e = params.isEmpty() ? m_docs->execute(sql) : m_docs->execute(sql, params);
    QVERIFY2(e.ok(), qPrintable(e.description));
}

QList<qint32> TestWeighingRecord::yardList()
{
    QList<qint32> out;
    auto rs = m_docs->openRecordset(WeighingStore::yardListSql(), db::RecordsetType::Snapshot);
    // The check of rs comes first, so a recordset that did not open gives an empty list.
    for (; rs && !rs->eof(); rs->moveNext())
        out << qint32(rs->number("Nr"));
    return out;
}

void TestWeighingRecord::netWeightAndMovement_data()
{
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("second");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<double>("net");
    QTest::addColumn<int>("movement");
    // A heavier first weighing means that goods came in: 30000 - 12000 = 18000.
    QTest::newRow("loaded first") << 30000.0 << 12000.0 << true << 18000.0 << TextMovementIn;
    // The net is the difference without a sign, so the reverse order also gives 18000; only the
    // movement changes.
    QTest::newRow("empty first") << 12000.0 << 30000.0 << true << 18000.0 << TextMovementOut;
    // Equal weights count as a complete weighing with net 0, and the tie goes to the outgoing
    // side.
    QTest::newRow("equal") << 12000.0 << 12000.0 << true << 0.0 << TextMovementOut;
    QTest::newRow("open") << 12000.0 << 0.0 << false << 0.0 << 0;
    // A weight below 0 is treated like one not yet taken: not complete, no net, no movement text.
    QTest::newRow("negative second") << 12000.0 << -5.0 << false << 0.0 << 0;
}

void TestWeighingRecord::netWeightAndMovement()
{
    QFETCH(double, first);
    QFETCH(double, second);
    const NetWeight n = netWeight(first, second);
    // QTEST compares with the column of that name in the current row, so no QFETCH is needed for
    // it.
    QTEST(n.complete, "complete");
    QTEST(n.net, "net");
    QTEST(n.movementText, "movement");
}

void TestWeighingRecord::weighingStep_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("step");
    QTest::addColumn<double>("expected");
    // 12345 is 5 above 12340, less than half of 20, so it goes down.
    QTest::newRow("below half") << 12345.0 << 20 << 12340.0;
    // Exactly half, 10 above 12340, also goes down. The usual qRound would go up here, so it
    // cannot simply replace this rule.
    QTest::newRow("exactly half rounds down") << 12350.0 << 20 << 12340.0;
    QTest::newRow("above half") << 12355.0 << 20 << 12360.0;
    QTest::newRow("on the step") << 12360.0 << 20 << 12360.0;
    // A step of 0 or less switches rounding off, which also keeps the step from being used as a
    // divisor.
    QTest::newRow("step 0 keeps") << 12345.0 << 0 << 12345.0;
    QTest::newRow("negative step keeps") << 12345.0 << -10 << 12345.0;
    QTest::newRow("step 1") << 12345.0 << 1 << 12345.0;
}

void TestWeighingRecord::weighingStep()
{
    QFETCH(double, value);
    QFETCH(int, step);
    QTEST(roundToWeighingStep(value, step), "expected");
}

// The number is judged by its digits as text and not by its size: 15 and 1000001 are customers
// just like 100001, while 2000 and 99999 are neither customer nor site.
void TestWeighingRecord::addressKind_data()
{
    QTest::addColumn<qint64>("number");
    QTest::addColumn<int>("kind");
    QTest::newRow("cash customer") << qint64(100001) << int(AddressKind::Customer);
    QTest::newRow("1000001 by text") << qint64(1000001) << int(AddressKind::Customer);
    QTest::newRow("199999") << qint64(199999) << int(AddressKind::Customer);
    QTest::newRow("15 by text") << qint64(15) << int(AddressKind::Customer);
    QTest::newRow("site") << qint64(700001) << int(AddressKind::Site);
    QTest::newRow("7000000 by text") << qint64(7000000) << int(AddressKind::Site);
    QTest::newRow("2000") << qint64(2000) << int(AddressKind::None);
    QTest::newRow("99999") << qint64(99999) << int(AddressKind::None);
    // Weighing numbers begin at 8000001 and must not be taken for an address.
    QTest::newRow("weighing number") << qint64(8000001) << int(AddressKind::None);
}

void TestWeighingRecord::addressKind()
{
    QFETCH(qint64, number);
    // Compared as int, the type of the column, since the enum is not registered with the test
    // table.
    QTEST(int(addressKindOf(number)), "kind");
}

// Each row gives the field's code, the key pressed and what the field receives. The filter may
// pass a character, change it or refuse it.
void TestWeighingRecord::inputFilter_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out"); // "" = refused
    QTest::newRow("0 digit") << "0"
                             << "7"
                             << "7";
    QTest::newRow("0 minus") << "0"
                             << "-"
                             << "-";
    QTest::newRow("0 comma refused") << "0"
                                     << ","
                                     << "";
    QTest::newRow("0 letter refused") << "0"
                                      << "a"
                                      << "";
    // Backspace is a control character and must pass even in a number field, or typing could not
    // be corrected.
    QTest::newRow("0 backspace") << "0" << QString(QChar(8)) << QString(QChar(8));
    QTest::newRow("11 comma") << "11"
                              << ","
                              << ",";
    QTest::newRow("18 letter refused") << "18"
                                       << "x"
                                       << "";
    QTest::newRow("5 digit") << "5"
                             << "3"
                             << "3";
    QTest::newRow("22 point refused") << "22"
                                      << "."
                                      << "";
    QTest::newRow("23 minus") << "23"
                              << "-"
                              << "-";
    // Code 12 changes the letter to upper case, umlauts included.
    QTest::newRow("12 upper") << "12"
                              << "ä"
                              << "Ä";
    // Code 13 refuses even a digit.
    QTest::newRow("13 nothing") << "13"
                                << "1"
                                << "";
    QTest::newRow("text free") << "10"
                               << "x"
                               << "x";
}

void TestWeighingRecord::inputFilter()
{
    QFETCH(QString, code);
    QFETCH(QString, in);
    const QChar c = filterInputChar(code, in.at(0));
    // A null character means refused. It is turned into an empty text by hand, because
    // QString(QChar()) would hold one character and differ from "".
    QTEST(c.isNull() ? QString() : QString(c), "out");
}

// A request reads WS;number;1;form. The last part depends on the command, the variant setting and
// whether a second weight exists.
void TestWeighingRecord::printRequests_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("variant1");
    QTest::addColumn<double>("second");
    QTest::addColumn<QString>("request");
    // Without variant 1 the print button asks for form 0, whatever the weights are.
    QTest::newRow("print, standard") << int(PrintCommand::PrintButton) << false << 12000.0
                                     << "WS;8000001;1;0";
    // With variant 1 the weights decide: no second weight gives form 1, and the next row with
    // 12000 gives form 2.
    QTest::newRow("print, variant 1, open")
        << int(PrintCommand::PrintButton) << true << 0.0 << "WS;8000001;1;1";
    QTest::newRow("print, variant 1, complete")
        << int(PrintCommand::PrintButton) << true << 12000.0 << "WS;8000001;1;2";
    // The menu commands name their form themselves: this one stays at 1 although the second weight
    // is there.
    QTest::newRow("menu W1") << int(PrintCommand::MenuFirst) << true << 12000.0 << "WS;8000001;1;1";
    // Form 2 is requested even with a second weight of 0.
    QTest::newRow("menu W2") << int(PrintCommand::MenuSecond) << true << 0.0 << "WS;8000001;1;2";
    QTest::newRow("menu WA") << int(PrintCommand::MenuComplete) << true << 12000.0 << "WS;8000001;1;0";
    // The preview request has no fourth part.
    QTest::newRow("preview") << int(PrintCommand::Preview) << true << 12000.0 << "WS;8000001;1";
}

void TestWeighingRecord::printRequests()
{
    QFETCH(int, command);
    QFETCH(bool, variant1);
    QFETCH(double, second);
    QTEST(printRequest(8000001, PrintCommand(command), variant1, second), "request");
}

void TestWeighingRecord::numbering_data()
{
    QTest::addColumn<QVariantList>("existing");
    QTest::addColumn<qint32>("expected");
    // With no records the numbers begin at 8000001.
    QTest::newRow("empty WIE") << QVariantList{} << 8000001;
    // The largest number counts, not the last one inserted, and the gap after 8000001 stays open:
    // 8000007 + 1.
    QTest::newRow("largest plus one") << QVariantList{8000001, 8000007, 8000003} << 8000008;
    // The starting number applies to an empty table only. With 17 as the largest, the next is 18
    // and not 8000001.
    QTest::newRow("below the start") << QVariantList{17} << 18;
}

void TestWeighingRecord::numbering()
{
    QFETCH(QVariantList, existing);
    // The existing records are written straight into the table, so that the form has to find the
    // largest number itself.
    for (const QVariant& nr : existing)
        exec("insert into WIE (Nr, KunNr, Gewicht, storniert) values (?, 100001, 0, 0)", {nr});
    WeighingForm form(context());
    form.clear();
    // A new record shows this word in place of a number until it is saved.
    QCOMPARE(form.record().number, QString("Neu"));
    // Index 0 is the first weighing and 1 the second. A hand entry fills the weighing and saves
    // the record in one go.
    const SaveOutcome out = form.takeHandEntry(0, "30000");
    QVERIFY2(out.ok(), qPrintable(out.error.description));
    QTEST(out.number, "expected");
    QVERIFY(out.wasNew);
    QVERIFY(out.clearForm);
    // After the first weighing of a new record the window is to be cleared by a timer.
    QVERIFY(out.startClearTimer);
    QCOMPARE(form.record().number, QString::number(out.number)); // shown until the window clears
}

void TestWeighingRecord::twoPassWeighing_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<qint32>("net");
    QTest::addColumn<QString>("movement");
    QTest::addColumn<bool>("staysInYard");
    QTest::newRow("loaded first") << "30000"
                                  << "12000" << 18000 << "Eingang" << false;
    QTest::newRow("empty first") << "12000"
                                 << "30000" << 18000 << "Ausgang" << false;
    // Both weighings are set, but the net is 0, and the record is still expected in the yard list.
    QTest::newRow("equal weighings") << "12000"
                                     << "12000" << 0 << "Ausgang" << true;
    // Each weight is rounded before subtracting: 12360 - 12340 = 20. Rounding the plain difference
    // of 10 would give 0.
    QTest::newRow("rounded by the step") << "12345"
                                         << "12355" << 20 << "Ausgang" << false;
}

// Follows a vehicle through both passes: the first entry creates the record, the form is cleared,
// the record is loaded by its number, and the second entry completes it.
void TestWeighingRecord::twoPassWeighing()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    WeighingForm form(context());
    form.clear();
    SaveOutcome out = form.takeHandEntry(0, first);
    QVERIFY(out.ok());
    const qint32 nr = out.number;
    QCOMPARE(yardList(), QList<qint32>{nr});
    form.clear();

    QVERIFY(form.LoadWiegung(nr));
    // The source letter records where a weight came from: H for a hand entry here, G for the
    // scale's storage answer and S for a stored tare in later cases.
    QCOMPARE(form.record().pass[0].source, QString("H"));
    // A weighing that is set can no longer be entered by hand or filled with a tare; the second is
    // still open for both.
    QVERIFY(!form.handEnabled(0));
    QVERIFY(form.handEnabled(1));
    QVERIFY(!form.tareEnabled(0));
    QVERIFY(form.tareEnabled(1));
    QVERIFY(form.saveEnabled());
    out = form.takeHandEntry(1, second);
    QVERIFY(out.ok());
    QVERIFY(!out.wasNew);
    QVERIFY(out.reloadList);
    // Unlike after the first weighing, the completed record stays in the form.
    QVERIFY(!out.clearForm);
    QVERIFY(out.disableWeighButton);
    QCOMPARE(form.record().number, QString::number(nr));

    // Net and movement are read from the table, so the case checks what was saved and not what the
    // form shows.
    auto rs = m_docs->openRecordset("select * from WIE where Nr = ?", {nr}, db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QTEST(qint32(rs->number("Gewicht")), "net");
    QTEST(rs->text("wart"), "movement");
    QFETCH(bool, staysInYard);
    QCOMPARE(yardList().contains(nr), staysInYard);
}

void TestWeighingRecord::savedColumns()
{
    // A record already in the table makes the next number 8000042.
    exec("insert into WIE (Nr, KunNr, Gewicht, storniert) values (8000041, 100001, 0, 0)");
    QVERIFY(m_master
                ->execute("insert into ART (Nr, Bezeichnung, ABSNr, ABSBez, Gesperrt) values (?, ?, ?, ?, 0)",
                          {5, "Bauschutt", "170107", "Gemische aus Beton"})
                .ok());
    WeighingForm form(context());
    form.clear();
    // The look-up must come before form.record(), so that the copy edited below already carries
    // the material and writes it back unchanged.
    QVERIFY(form.lookupMaterial(5));
    WeighingRecord r = form.record();
    // The plate and name carry blanks that must not reach the table.
    r.plate = "  HB-AB 123 ";
    r.name1 = "Kunde   ";
    // Longer than the column takes: 300 characters go in and 256 are expected back.
    r.remark = QString(300, 'x');
    form.setFieldValues(r);
    QVERIFY(form.changed());
    WeighingPass p;
    p.weight = "30000";
    p.alibi = "17";
    p.date = "05.03.2024";
    p.time = "10:15:30";
    p.source = "G";
    // Sets a whole weighing with its own date, time and storage number, so that each of these can
    // be found again in its column.
    form.setWeighing(0, p);
    const SaveOutcome out = form.SaveWiegung(true);
    QVERIFY2(out.ok(), qPrintable(out.error.description));
    QCOMPARE(out.number, 8000042);
    QVERIFY(!out.clearForm);
    // Saving makes the current values the new basis for comparison, so the form counts as
    // unchanged.
    QVERIFY(!form.changed());
    auto rs = m_docs->openRecordset("select * from WIE where Nr = 8000042", db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->text("KENNZEICHEN"), QString("HB-AB 123"));
    QCOMPARE(rs->text("Name1"), QString("Kunde"));
    QCOMPARE(rs->number("sorteid"), 5);
    QCOMPARE(rs->text("absnr"), QString("170107"));
    // Date and time are typed as text in the form but must be readable from the table as real date
    // and time values.
    QCOMPARE(rs->value("w1datum").toDate(), QDate(2024, 3, 5));
    QCOMPARE(rs->value("w1zeit").toTime(), QTime(10, 15, 30));
    QCOMPARE(rs->number("w1alibi"), 17);
    QCOMPARE(rs->text("w1hand"), QString("G"));
    QVERIFY(rs->value("w2datum").isNull()); // empty fields leave the dates alone
    QCOMPARE(rs->text("notizen").size(), 256);
    QCOMPARE(rs->text("ChangeUser"), QString("WIEGEN"));
    // 0 means that no document has taken the record over; takenOverRecordRefusesSaving sets
    // another value here.
    QCOMPARE(rs->number("RekNr"), 0);
}

// Cancelling marks the record and takes it off the yard list, but does not delete it: it can still
// be loaded by its number.
void TestWeighingRecord::cancelledRecordLeavesYardList()
{
    WeighingForm form(context());
    form.clear();
    const qint32 nr = form.takeHandEntry(0, "30000").number;
    QVERIFY(yardList().contains(nr));
    QVERIFY(form.LoadWiegung(nr));
    // Loading alone must not count as a change, or every opened record would ask to be saved.
    QVERIFY(!form.changed());
    form.setCancelled(true);
    QVERIFY(form.changed());
    QVERIFY(form.saveEnabled());
    QVERIFY(form.SaveWiegung(false).ok());
    QVERIFY(!yardList().contains(nr));
    QVERIFY(form.LoadWiegung(nr));
    QVERIFY(form.record().cancelled);
}

// Once RekNr is set, the record belongs to a document and must not change. Both ways of saving are
// refused, the plain save and the hand entry.
void TestWeighingRecord::takenOverRecordRefusesSaving()
{
    WeighingForm form(context());
    form.clear();
    const qint32 nr = form.takeHandEntry(0, "30000").number;
    // Written behind the form's back after saving, so the form learns of it through the
    // LoadWiegung that follows.
    exec("update WIE set RekNr = 5 where Nr = ?", {nr});
    QVERIFY(form.LoadWiegung(nr));
    QCOMPARE(form.record().documentNumber, QString("5"));
    QVERIFY(!form.saveEnabled());
    WeighingRecord r = form.record();
    r.name1 = "changed";
    form.setFieldValues(r);
    // Changes in the form do not lift the lock: saving stays disabled even after an edit and a
    // cancellation.
    form.setCancelled(true);
    QVERIFY(!form.saveEnabled());
    QCOMPARE(form.SaveWiegung(false).result, SaveOutcome::TakenOver);
    QCOMPARE(form.takeHandEntry(1, "12000").result, SaveOutcome::TakenOver);
    // The refusal must also hold in the table, so the cancel mark, the second weight and the name
    // are checked there.
    auto rs = m_docs->openRecordset("select * from WIE where Nr = ?", {nr}, db::RecordsetType::Snapshot);
    QCOMPARE(rs->number("storniert"), 0);
    QCOMPARE(rs->number("w2wert"), 0);
    QVERIFY(rs->text("Name1") != "changed");
}

void TestWeighingRecord::withoutRightNothingIsSaved()
{
    WeighingContext c = context();
    // The context is a copy, so taking the right away here does not touch other cases.
    c.weighingRight = false;
    WeighingForm form(c);
    form.clear();
    QCOMPARE(form.takeHandEntry(0, "30000").result, SaveOutcome::NoRight);
    QVERIFY(yardList().isEmpty());
}

// A storage answer goes to the first weighing that is still free. The return value is the index it
// filled, or -1 if it was not taken.
void TestWeighingRecord::storageAnswerFillsFirstFreeWeighing()
{
    WeighingForm form(context());
    form.clear();
    SaveOutcome out;
    QCOMPARE(form.takeStorageAnswer(0, 5, "05.03.2024", "10:15:30", &out), -1); // weight 0 is not taken
    QCOMPARE(form.record().pass[0].weight, QString("0"));
    QVERIFY(yardList().isEmpty());

    QCOMPARE(form.takeStorageAnswer(1234, 17, "05.03.2024", "10:15:30", &out), 0);
    QVERIFY(out.ok());
    QCOMPARE(form.record().pass[0].source, QString("G"));
    QCOMPARE(form.record().pass[0].alibi, QString("17"));
    QVERIFY(!form.handEnabled(0));
    // The record is loaded again under its new number, so the next answer meets a set first
    // weighing and goes to the second.
    QVERIFY(form.LoadWiegung(out.number));
    QCOMPARE(form.takeStorageAnswer(31234, 18, "05.03.2024", "10:20:00", &out), 1);
    // 31234 - 1234 gives 30000, and so does 31240 - 1240 after rounding to the step of 20.
    QCOMPARE(form.record().net, QString("30000"));
    QCOMPARE(form.takeStorageAnswer(999, 19, "05.03.2024", "10:21:00", &out), -1); // both set
    // The refused third answer must not overwrite anything: storage number 18 stays and 19 does
    // not appear.
    QCOMPARE(form.record().pass[1].alibi, QString("18"));
}

void TestWeighingRecord::storedTare()
{
    WeighingForm form(context());
    form.clear();
    // Fills plate and stored tare and locks the plate. The tare is then offered for either
    // weighing, as both are free.
    form.fillVehicle("HB-X 1", "14000");
    QVERIFY(form.plateLocked());
    QVERIFY(form.tareEnabled(0));
    QVERIFY(form.tareEnabled(1));
    SaveOutcome out = form.takeStoredTare(0);
    QVERIFY(out.ok());
    QVERIFY(!out.clearForm); // the second weighing follows on the same form
    QCOMPARE(form.record().pass[0].source, QString("S"));
    // A stored tare was not weighed on the scale, so it has no storage number and gets 0.
    QCOMPARE(form.record().pass[0].alibi, QString("0"));
    QCOMPARE(form.record().pass[0].date, QString("05.03.2024"));
    QVERIFY(!form.handEnabled(0));
    QVERIFY(!form.tareEnabled(0));

    // A second form on the same databases shows the other choice: the tare goes in as the second
    // weighing, and this time the form is to be cleared.
    WeighingForm second(context());
    second.clear();
    second.fillVehicle("HB-X 2", "9000");
    out = second.takeStoredTare(1);
    QVERIFY(out.ok());
    QVERIFY(out.clearForm);
}

void TestWeighingRecord::lookUps()
{
    // Inserts an address with the given roles. The street ends in blanks on purpose, as the
    // look-up is expected to trim them.
    auto addKun = [this](int nr, const QString& name, int vart) {
        QVERIFY(m_master
                    ->execute("insert into KUN (Nr, Name1, Name2, str, Plz, Ort, Land, vart, gesperrt, "
                              "Status, Version) "
                              "values (?, ?, '', 'Weg 1   ', '28195', 'Bremen', 'D', ?, 0, 0, 1)",
                              {nr, name, vart})
                    .ok());
    };
    addKun(1000001, "Großkunde", 1);
    addKun(100200, "Spedition Nord", 2);
    addKun(100300, "Auftraggeber Süd", 4);
    // The second site is blocked through gesperrt and must not be found; the material inserts
    // below do the same with material 2.
    QVERIFY(m_master
                ->execute("insert into BAU (Nr, Name1, Name2, str, Plz, Ort, Land, gesperrt) "
                          "values (700001, 'Baustelle A', '', 'Hafen 1', '28195', 'Bremen', 'D', 0), "
                          "(700002, 'Gesperrt', '', '', '', '', 'D', 1)")
                .ok());
    QVERIFY(m_master
                ->execute("insert into ART (Nr, Bezeichnung, ABSNr, ABSBez, Gesperrt) values "
                          "(1, 'Sand', '', '', 0), (2, 'Alt', '', '', 1)")
                .ok());

    WeighingForm form(context());
    form.clear();
    // A cleared form starts out with the cash customer and not with an empty address.
    QCOMPARE(form.record().customerNumber, QString("100001"));
    QCOMPARE(form.record().name1, QString("Barverkauf"));

    auto a = form.store().addressOfNumber(1000001);
    QVERIFY(a);
    QCOMPARE(a->lines.name1, QString("Großkunde"));
    QVERIFY(form.lookupCustomer(1000001));
    QCOMPARE(form.record().street, QString("Weg 1"));

    // The number exists, but its role is 4. A look-up succeeds only for an address with the
    // matching role.
    QVERIFY(!form.lookupHaulier(100300)); // not a haulier
    QVERIFY(form.lookupHaulier(100200));
    QVERIFY(form.haulierLocked());
    // The lines are joined with CR and LF, the empty Name2 leaves no blank line, and a German
    // address has no country line.
    QCOMPARE(form.record().haulierText, QString("Spedition Nord\r\nWeg 1\r\n28195 Bremen"));
    QVERIFY(!form.lookupClient(100200));
    QVERIFY(form.lookupClient(100300));
    QVERIFY(form.lookupSite(700001));
    QCOMPARE(form.record().siteText, QString("Baustelle A\r\nHafen 1\r\n28195 Bremen"));
    // Kept to show that the failed look-ups below leave the site already chosen in place.
    const WeighingRecord before = form.record();
    QVERIFY(!form.lookupSite(700002)); // blocked
    QVERIFY(!form.lookupMaterial(2));  // blocked
    QVERIFY(!form.lookupMaterial(99));
    QCOMPARE(form.record().siteNumber, before.siteNumber);
    QVERIFY(form.lookupMaterial(1));
    QCOMPARE(form.record().material, QString("Sand"));
    QVERIFY(form.materialLocked());
}

void TestWeighingRecord::foreignAddressText()
{
    // The members are filled in the order name 1, name 2, street, postcode, town, country.
    AddressLines a{"Bouw BV", "", "Kade 3", "1011 AB", "Amsterdam", "NL"};
    // For a foreign address the town and the country name are put in capitals, and the country
    // gets a line of its own.
    QCOMPARE(addressText(a, "Niederlande"), QString("Bouw BV\r\nKade 3\r\n1011 AB AMSTERDAM\r\nNIEDERLANDE"));
    // Without a country name the text falls back to the domestic form, although the country code
    // is still NL.
    QCOMPARE(addressText(a, ""), QString("Bouw BV\r\nKade 3\r\n1011 AB Amsterdam"));
    // With code D the country name passed in is ignored, and the town keeps its spelling.
    a.country = "D";
    a.name2 = "Werk 2";
    QCOMPARE(addressText(a, "Deutschland"), QString("Bouw BV\r\nWerk 2\r\nKade 3\r\n1011 AB Amsterdam"));

    WeighingStore store(m_docs.get(), m_master.get(), "dd.MM.yyyy");
    const auto countries = store.countries();
    QVERIFY(!countries.isEmpty());
    // Each entry pairs the country code with its display text, built as code, " : " and name.
    QCOMPARE(countries.first().second,
             countries.first().first + " : " + store.countryName(countries.first().first));
}

// The question needs both a saved record and a change since loading. An edited new record without
// a number does not ask, nor does a freshly loaded one.
void TestWeighingRecord::askToSave()
{
    WeighingForm form(context());
    form.clear();
    WeighingRecord r = form.record();
    r.name1 = "x";
    form.setFieldValues(r);
    QVERIFY(!form.needsSaveQuestion()); // no number yet
    const qint32 nr = form.takeHandEntry(0, "30000").number;
    QVERIFY(form.LoadWiegung(nr));
    QVERIFY(!form.needsSaveQuestion());
    r = form.record();
    r.remark = "Plane fehlt";
    form.setFieldValues(r);
    QVERIFY(form.needsSaveQuestion());
}

void TestWeighingRecord::printingNeedsANumber()
{
    WeighingForm form(context());
    form.clear();
    QString request;
    // A new record has no number to put into the request, so printing is refused. This call passes
    // no outcome.
    QVERIFY(!form.preparePrint(PrintCommand::PrintButton, &request, nullptr));
    const qint32 nr = form.takeHandEntry(0, "30000").number;
    QVERIFY(form.LoadWiegung(nr));
    WeighingRecord r = form.record();
    // Changed but not saved, so that the print has something to save first.
    r.remark = "vor dem Druck";
    form.setFieldValues(r);
    SaveOutcome out;
    QVERIFY(form.preparePrint(PrintCommand::PrintButton, &request, &out));
    // The context leaves variant 1 off, so the request ends in form 0 although the second weight
    // is still open.
    QCOMPARE(request, QString("WS;%1;1;0").arg(nr));
    QVERIFY(out.ok()); // saved first
    auto rs =
        m_docs->openRecordset("select notizen from WIE where Nr = ?", {nr}, db::RecordsetType::Snapshot);
    // The remark is read from the table, since a print made from the database would otherwise show
    // the old text.
    QCOMPARE(rs->text("notizen"), QString("vor dem Druck"));
}

// The form works without widgets, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestWeighingRecord)
#include "tst_weighing_record.moc"
