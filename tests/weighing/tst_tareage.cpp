// A vehicle's stored tare keeps the day it was set; one older than the
// workstation's limit ([Leergewicht] MaxAlterMonate, 6 months unless set) or
// without date is used as a weighing only after the operator says "Ja". The
// weighing window offscreen on a new installation, with the real files.
#include "Database.h"
#include "DatabaseFiles.h"
#include "IniFile.h"
#include "Messages.h"
#include "RecordEditor.h"
#include "Recordset.h"
#include "Session.h"
#include "TareDate.h"
#include "Texts.h"
#include "WeighingInstallation.h"
#include "WeighingWindow.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace pondra;
using namespace pondra::test;

// The tests work outwards from the bare age rule to the date stamped with a tare, then to the
// vehicle editor and at last to the weighing window. Those that need a database build their own
// installation in a local temporary folder and reach it through the shared DatabaseFiles instance.
// Dates are fixed where the code takes "today" as a parameter and counted from the current date
// where it does not.
class TestTareAge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ageRule_data();
    void ageRule();
    void writersKeepTheDay();
    void recordEditorStampsTheTare();
    void storedTareButtonAsks_data();
    void storedTareButtonAsks();
};

void TestTareAge::initTestCase()
{
    TextLookup::instance().setUp(1, 0);
}

void TestTareAge::ageRule_data()
{
    QTest::addColumn<QDate>("tareDate");
    QTest::addColumn<int>("months");
    QTest::addColumn<bool>("ask");
    // Has to be the same day that ageRule passes to the rule, or the "yesterday" row loses its
    // meaning.
    const QDate today(2027, 7, 4);
    // 4 January plus 6 months is 4 July, today itself: the limit is reached but not passed, so no
    // question.
    QTest::newRow("six months to the day") << QDate(2027, 1, 4) << 6 << false;
    // 3 January plus 6 months is 3 July, one day before today, so the operator is asked.
    QTest::newRow("one day more") << QDate(2027, 1, 3) << 6 << true;
    QTest::newRow("yesterday") << today.addDays(-1) << 6 << false;
    QTest::newRow("no date") << QDate() << 6 << true;
    QTest::newRow("limit 0 never asks") << QDate(2020, 1, 1) << 0 << false;
    // 1 September 2026 plus 12 months lies after today; under the 6 month limit the same date
    // would ask.
    QTest::newRow("limit 12") << QDate(2026, 9, 1) << 12 << false;
}

void TestTareAge::ageRule()
{
    QFETCH(QDate, tareDate);
    QFETCH(int, months);
    QFETCH(bool, ask);
    QCOMPARE(tareNeedsConfirmation(tareDate, months, QDate(2027, 7, 4)), ask);
}

// The record editor's writer and the vehicle look-up of the slip share the
// rule: a new or changed tare gets today, an unchanged one keeps its day.
void TestTareAge::writersKeepTheDay()
{
    QTemporaryDir dir;
    DatabaseFiles& files = DatabaseFiles::instance();
    QCOMPARE(makeTestInstallation(files, dir.path()), QString());
    db::Database* master = files.connection(DbRole::MasterData);
    QVERIFY(master);
    const QDate day(2026, 5, 1);
    // Writes the one vehicle in the order a real writer needs: read the old tare, addNew or edit,
    // set the fields, stamp, update. A failing QVERIFY in here marks the test as failed but leaves
    // only the lambda.
    auto write = [&](int tare, bool isNew) {
        // The condition 1 = 0 matches no row and gives an empty recordset with the columns of FZG,
        // enough for addNew.
        auto rs = master->openRecordset(isNew ? "select * from FZG where 1 = 0" : "select * from FZG where Nr = 1",
                                        db::RecordsetType::Dynaset);
        QVERIFY(rs);
        // Read before the field is overwritten, as the stamp depends on old against new tare. A
        // new vehicle has no old value, so a null is passed.
        const QVariant before = isNew ? QVariant() : rs->value("Leergewicht");
        QVERIFY((isNew ? rs->addNew() : rs->edit()).ok());
        if (isNew) {
            rs->setValue("Nr", 1);
            rs->setValue("Kennzeichen", "BN-T 1");
        }
        rs->setValue("Leergewicht", tare);
        // Comes after the new tare is set and before update, so that date and tare are saved
        // together. Changes pass a day 30 days later, 31 May 2026, so a fresh stamp can be told
        // from the kept 1 May.
        stampTareDate(*rs, before, isNew ? day : day.addDays(30));
        QVERIFY(rs->update().ok());
    };
    QDate stored;
    write(12000, true);
    // Plate and tare must both match the stored vehicle for a true result; the date comes back
    // through the pointer.
    QVERIFY(storedTareDateOf(*master, "BN-T 1", 12000, &stored));
    QCOMPARE(stored, day);
    write(12000, false); // saved again unchanged: the day stays
    QVERIFY(storedTareDateOf(*master, "BN-T 1", 12000, &stored));
    QCOMPARE(stored, day);
    write(12500, false); // a new tare: the day of the change
    QVERIFY(storedTareDateOf(*master, "BN-T 1", 12500, &stored));
    QCOMPARE(stored, day.addDays(30));
    QVERIFY(!storedTareDateOf(*master, "BN-T 1", 12000, &stored)); // not this vehicle's tare any more
    QVERIFY(!storedTareDateOf(*master, "XX-X 9", 12500, &stored));
}

// The vehicle editor, the writer the office uses: a new vehicle with a tare
// gets today; saved again unchanged the day stays; a changed tare gets today.
void TestTareAge::recordEditorStampsTheTare()
{
    QTemporaryDir dir;
    DatabaseFiles& files = DatabaseFiles::instance();
    QCOMPARE(makeTestInstallation(files, dir.path()), QString());
    db::Database* master = files.connection(DbRole::MasterData);
    MessageRecorder messages;
    RecordEditor::Environment env;
    env.user = QStringLiteral("TEST");
    env.rights.access = 0xffff;
    // The text returned for an empty table does not convert to a date, so a missing vehicle fails
    // the comparisons below.
    auto dayOf = [&] {
        auto rs = master->openRecordset("select TaraDatum from FZG", db::RecordsetType::Snapshot);
        return rs && !rs->eof() ? rs->value(0) : QVariant(QStringLiteral("no vehicle"));
    };
    // Opens a fresh editor for each save, so every pass loads the vehicle from the database again.
    // Mode 1 goes with the "Neu" request, mode 0 with a request naming an existing number;
    // saveData() returns 0 on success.
    auto save = [&](int mode, const QString& request, const QString& tare) {
        RecordEditor editor(files, env);
        QVERIFY(editor.open(mode, request));
        editor.setValue(editor.itemByLinkName(QStringLiteral("KENNZEICHEN")), QStringLiteral("BN-T 1"));
        editor.setValue(editor.itemByLinkName(QStringLiteral("LEERGEWICHT")), tare);
        QCOMPARE(editor.saveData(), 0);
    };
    save(1, QStringLiteral("FZG;;;;;Neu"), QStringLiteral("12000"));
    QCOMPARE(dayOf().toDate(), QDate::currentDate());

    const QDate old(2026, 1, 5);
    // The first save stamped today, so an unchanged save could not be told from a new stamp.
    // Moving the date into the past makes the difference visible.
    QVERIFY(master->execute("update FZG set TaraDatum = ?", {old}).ok());
    auto nr = master->openRecordset("select Nr from FZG", db::RecordsetType::Snapshot);
    QVERIFY(nr && !nr->eof());
    const QString edit = QStringLiteral("FZG;%1;0;;;Ändern").arg(nr->value(0).toLongLong());
    // Lets go of the recordset on FZG before the editor writes to the same table.
    nr.reset();
    save(0, edit, QStringLiteral("12000"));
    QCOMPARE(dayOf().toDate(), old);
    save(0, edit, QStringLiteral("12500"));
    QCOMPARE(dayOf().toDate(), QDate::currentDate());
    QVERIFY2(messages.messages().isEmpty(), qPrintable(messages.messages().value(0).text));
}

void TestTareAge::storedTareButtonAsks_data()
{
    QTest::addColumn<int>("ageDays");  // -1: no date
    QTest::addColumn<QString>("limit"); // [Leergewicht] MaxAlterMonate, "" = not set
    QTest::addColumn<bool>("takeover"); // company bit 512: taken over with the vehicle
    QTest::addColumn<int>("answer");    // 0 no question expected, 1 Ja, 2 Nein
    QTest::addColumn<int>("question");  // text number of the question
    QTest::newRow("fresh tare: no question") << 30 << "" << false << 0 << 0;
    // Six months are at most 184 days, so 200 days are over the default limit on whatever date the
    // test runs.
    QTest::newRow("old tare, Ja uses it") << 200 << "" << false << 1 << 5898;
    QTest::newRow("old tare, Nein keeps the form") << 200 << "" << false << 2 << 5898;
    QTest::newRow("no date, Nein") << -1 << "" << false << 2 << 5899;
    QTest::newRow("limit 12 months") << 200 << "12" << false << 0 << 0;
    QTest::newRow("limit 0: never") << 2000 << "0" << false << 0 << 0;
    QTest::newRow("takeover, old tare, Ja") << 200 << "" << true << 1 << 5898;
    QTest::newRow("takeover, old tare, Nein") << 200 << "" << true << 2 << 5898;
}

void TestTareAge::storedTareButtonAsks()
{
    QFETCH(int, ageDays);
    QFETCH(QString, limit);
    QFETCH(bool, takeover);
    QFETCH(int, answer);
    QFETCH(int, question);

    QTemporaryDir dir;
    DatabaseFiles& files = DatabaseFiles::instance();
    QCOMPARE(makeTestInstallation(files, dir.path()), QString());
    // A reference to the session's own configuration, so the folder set here outlives this data
    // row; each row sets its own again.
    WorkstationConfig& config = Session::instance().config;
    config.programFolder = dir.path();
    // The folder of the ini file must exist before a value can be written to it.
    QVERIFY(QDir().mkpath(QFileInfo(config.filePath()).path()));
    // An empty limit writes no entry at all, which tests the default of 6 months.
    if (!limit.isEmpty())
        QVERIFY(IniFile(config.filePath()).setValue("Leergewicht", "MaxAlterMonate", limit));
    WeighingContext context = weighingContext(files);
    QVERIFY(context.documents && context.masterData);
    // Adds the bit and keeps the company's other settings.
    if (takeover)
        context.company.einstellungen |= 512;
    // An age of -1 becomes a null, stored as a vehicle without a tare date.
    const QVariant day = ageDays < 0 ? QVariant() : QVariant(QDate::currentDate().addDays(-ageDays));
    QVERIFY(context.masterData
                ->execute("insert into FZG (Nr, SRC_Nr, Name, Kennzeichen, Leergewicht, CardID, Inaktiv, Version, "
                          "TaraDatum) values (1, 100001, 'Barverkauf', 'BN-PT 7', 12000, '', 0, 1, ?)",
                          {day})
                .ok());

    MessageRecorder messages;
    // Queued before the window runs, because in the takeover rows the question already comes while
    // the plate is entered. The "Ja" rows queue nothing and rely on the recorder's answer without
    // a queue.
    if (answer == 2)
        messages.queueAnswer(MsgAnswer::No);
    WeighingWindow window(context, files);
    window.setSaveWaitMs(0);
    window.resize(1024, 738);
    window.show();
    window.start();

    auto* plate = window.findChild<QLineEdit*>("plate");
    QVERIFY(plate);
    QTest::keyClicks(plate, "BN-PT 7");
    // Return starts the vehicle look-up, which fills in the stored tare.
    QTest::keyClick(plate, Qt::Key_Return);
    QCOMPARE(window.findChild<QLineEdit*>("tare")->text(), QString("12000"));
    // Without the takeover bit the look-up only shows the tare; the question may not come before
    // the button is pressed.
    if (!takeover) {
        auto* tare1 = window.findChild<QPushButton*>("tare1");
        QVERIFY(tare1 && tare1->isEnabled());
        QVERIFY(messages.messages().isEmpty());
        QTest::mouseClick(tare1, Qt::LeftButton);
    }

    // Only yes/no messages count as questions; a plain notice does not upset the count.
    QList<Message> questions;
    for (const Message& m : messages.messages()) {
        if (m.buttons == MsgButtons::YesNo)
            questions << m;
    }
    if (answer == 0) {
        QVERIFY(questions.isEmpty());
    } else {
        QCOMPARE(questions.size(), 1);
        if (question == 5898) {
            // The text holds a date that changes with the day of the run, so it is checked in
            // parts. "6 Monate" fits because the rows expecting this question leave the limit
            // unset.
            QVERIFY2(questions[0].text.startsWith("Das gespeicherte Leergewicht dieses Fahrzeugs ist vom "),
                     qPrintable(questions[0].text));
            QVERIFY(questions[0].text.contains(displayDate(day.toDate())));
            QVERIFY(questions[0].text.contains("älter als 6 Monate"));
        } else {
            QCOMPARE(questions[0].text, tx(5899));
        }
    }

    // Ja, or no question: the tare is the first weighing, saved; Nein: nothing saved.
    auto rs = context.documents->openRecordset("select * from WIE", db::RecordsetType::Snapshot);
    QVERIFY(rs);
    if (answer == 2) {
        QVERIFY(rs->eof());
        QCOMPARE(window.findChild<QLineEdit*>("weight1")->text(), QString("0"));
    } else {
        QVERIFY(!rs->eof());
        QCOMPARE(rs->number("w1wert"), 12000);
        // The origin stored with the weight tells the two ways apart: "H" when taken over with the
        // vehicle, "S" through the button.
        QCOMPARE(rs->text("w1hand"), QString(takeover ? "H" : "S"));
    }
}

QTEST_MAIN(TestTareAge)
#include "tst_tareage.moc"
