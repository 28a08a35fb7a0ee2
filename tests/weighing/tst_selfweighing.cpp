// Taking over the self-weighings the terminal server booked into TRANS: the
// rules on a real installation, and the weighing window's list and commands.
#include "Database.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "ListModel.h"
#include "Messages.h"
#include "SelfWeighing.h"
#include "Texts.h"
#include "WeighingInstallation.h"
#include "WeighingForm.h"
#include "WeighingWindow.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

using namespace pondra;
using namespace pondra::test;

// Each test, and each data row, runs on its own installation: init builds it in a temporary folder
// and cleanup removes it, so expected numbers such as 8000001 do not depend on the test order.
// Rows enter TRANS through addTransfer, are taken over by SelfWeighing on a bare form or by the
// window's commands, and are then checked on the form, in Verarbeitet and in WIE. The two database
// pointers are shared by the helpers and hold only between init and cleanup.
class TestSelfWeighing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void firstThenSecond_data();
    void firstThenSecond();
    void secondWeighingRefused_data();
    void secondWeighingRefused();
    void missingRowAndZeroWeight();
    void windowListAndCommands();

private:
    // Returns the number of the new TRANS row, or -1 if the insert or the read-back fails.
    qint32 addTransfer(qint32 weight, const QString& card, qint32 customer, qint32 material,
                       const QString& materialName);
    // Returns -1 when the query fails, so that a failure cannot pass for an empty list.
    int pendingCount();
    qint32 transInt(qint32 nr, const char* column);
    WeighingContext context();

    // Owns the folder the databases live in, so it has to outlast the open connections.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Borrowed from DatabaseFiles and not deleted here; cleanup sets both pointers back to null.
    db::Database* m_documents = nullptr;
    db::Database* m_master = nullptr;
};

void TestSelfWeighing::initTestCase()
{
    // Texts must be set up before the first tx() call, as the window test compares captions and
    // messages with them.
    TextLookup::instance().setUp(1, 0);
}

void TestSelfWeighing::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    DatabaseFiles& files = DatabaseFiles::instance();
    // The result is an error text, empty on success, and is printed if the set-up fails.
    const QString failure = makeTestInstallation(files, m_dir->path());
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    m_documents = files.connection(DbRole::Documents);
    m_master = files.connection(DbRole::MasterData);
    QVERIFY(m_documents && m_master);
    // Customer 100005 holds vehicle "AB-C 12" with card 12;3456; weighing card
    // 7;77 belongs to the same customer; material 3 has a waste key.
    QVERIFY(!m_master->execute("insert into KUN (Nr, Name1, Name2, str, Plz, Ort, Land, vart, gesperrt, Status, "
                               "Version) values (100005, 'Kies Müller', '', 'Weg 1', '12345', 'Hof', 'D', 1, 0, 0, 1)"));
    // The error object tests true on failure, hence the negation. This row is the source of plate
    // "AB-C 12", because the TRANS rows carry only the card.
    QVERIFY(!m_master->execute("insert into FZG (Nr, SRC_Nr, Name, Kennzeichen, Leergewicht, CardID, Inaktiv, "
                               "Version) values (1, 100005, 'Kies Müller', 'AB-C 12', 14000, '12;3456', 0, 1)"));
    // Same customer but another plate, so a refused second weighing with this card comes down to
    // the plate and not to the customer.
    QVERIFY(!m_master->execute("insert into WKA (Nr, AdrNr, Name, Kennzeichen, Leergewicht, SortenNr, Sorte, "
                               "CardID, Inaktiv, Version) values (1, 100005, 'Kies Müller', 'XY-Z 9', 0, 3, "
                               "'Sand', '7;77', 0, 1)"));
    // The waste key 170504 is stored here and not in TRANS; a take-over with material 3 has to
    // fetch it from this row.
    QVERIFY(!m_master->execute("insert into ART (Nr, Bezeichnung, ABSNr, ABSBez, Gesperrt) values "
                               "(3, 'Sand', '170504', 'Boden und Steine', 0)"));
}

void TestSelfWeighing::cleanup()
{
    // Connections close before the folder goes, since files still open can keep it from being
    // deleted on Windows.
    DatabaseFiles::instance().closeAll();
    m_documents = m_master = nullptr;
    m_dir.reset();
}

qint32 TestSelfWeighing::addTransfer(qint32 weight, const QString& card, qint32 customer, qint32 material,
                                     const QString& materialName)
{
    // Kennzeichen and KunName stay empty, so a plate or name seen on the form was looked up from
    // the card or the customer. The values are bound in the order of the question marks: card,
    // weight, customer, material, material name.
    const db::Error e = m_documents->execute(
        "insert into TRANS (Datum, Zeit, CardID, Gewicht, Kennzeichen, KunNr, KunName, SortenNr, Sorte, WieNr, "
        "Alibi, Verarbeitet) values ('2024-03-05', '10:15:30', ?, ?, '', ?, '', ?, ?, 0, 4711, 0)",
        {card, weight, customer, material, materialName});
    if (e)
        return -1;
    // Nr is assigned by the database, and nothing else inserts between the two statements, so the
    // highest number is the row just added.
    auto rs = m_documents->openRecordset("select max(Nr) as Top from TRANS", db::RecordsetType::Snapshot);
    return rs ? qint32(rs->number("Top")) : -1;
}

int TestSelfWeighing::pendingCount()
{
    auto rs = m_documents->openRecordset("select count(*) as N from TRANS where Verarbeitet = 0",
                                         db::RecordsetType::Snapshot);
    return rs ? int(rs->number("N")) : -1;
}

qint32 TestSelfWeighing::transInt(qint32 nr, const char* column)
{
    // A column name cannot be bound as a parameter, so it is put into the statement text; callers
    // pass literals. The row number is bound.
    auto rs = m_documents->openRecordset(QStringLiteral("select %1 as V from TRANS where Nr = ?").arg(column), {nr},
                                         db::RecordsetType::Snapshot);
    // A missing row gives -1, which differs from both states of Verarbeitet, 0 and 1.
    return rs && !rs->eof() ? qint32(rs->number("V")) : -1;
}

WeighingContext TestSelfWeighing::context()
{
    WeighingContext c;
    c.documents = m_documents;
    c.masterData = m_master;
    c.wTerminal = 1;
    // With this format the stored 2024-03-05 has to appear on the form as 05.03.2024.
    c.dateFormat = "dd.MM.yyyy";
    return c;
}

void TestSelfWeighing::firstThenSecond_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<qint32>("material");
    QTest::addColumn<QString>("plate");
    QTest::addColumn<QString>("wasteKey");
    QTest::newRow("vehicle card, no material") << "12;3456" << 0 << "AB-C 12" << "";
    QTest::newRow("weighing card with material") << "7;77" << 3 << "XY-Z 9" << "170504";
    // An unknown card gives an empty vehicle key: the plate stays empty and
    // the second take-over compares empty with empty.
    QTest::newRow("unknown card") << "99;1" << 0 << "" << "";
}

void TestSelfWeighing::firstThenSecond()
{
    QFETCH(QString, card);
    QFETCH(qint32, material);
    QFETCH(QString, plate);
    QFETCH(QString, wasteKey);
    // Both rows are written before either is taken over, so the pending count can be followed from
    // 2 to 1 to 0.
    const qint32 first = addTransfer(32000, card, 100005, material, material ? "Sand" : "");
    const qint32 second = addTransfer(14000, card, 100005, material, material ? "Sand" : "");
    QVERIFY(first > 0 && second > first);

    WeighingForm form(context());
    form.clear();
    // Changes only the remark in a copy of the whole record, so the other fields stay as clear()
    // left them. The old text shows later that the marks are put in front and do not replace it.
    form.setFieldValues([&] {
        WeighingRecord r = form.record();
        r.remark = "alt";
        return r;
    }());
    SelfWeighing take(form);
    // The second argument is the index of the pass: 0 fills pass[0], the first weighing, and 1
    // fills pass[1].
    SelfWeighingOutcome out = take.takeOver(first, 0);
    QVERIFY2(out.result == SelfWeighingOutcome::TakenOver, qPrintable(out.error.description));
    QCOMPARE(out.weighingNumber, 8000001);
    QCOMPARE(form.record().number, QString("8000001"));
    QCOMPARE(form.record().pass[0].weight, QString("32000"));
    QCOMPARE(form.record().pass[0].alibi, QString("4711"));
    QCOMPARE(form.record().pass[0].date, QString("05.03.2024"));
    QCOMPARE(form.record().pass[0].time, QString("10:15:30"));
    QCOMPARE(form.record().pass[0].source, QString("G"));
    // Once the weight has come from TRANS, neither hand entry nor the tare button is open for this
    // pass.
    QVERIFY(!form.handEnabled(0));
    QVERIFY(!form.tareEnabled(0));
    QCOMPARE(form.record().customerNumber, QString("100005"));
    QCOMPARE(form.record().name1, QString("Kies Müller"));
    QCOMPARE(form.record().plate, plate);
    // Without a material the field reads "0" and is not empty.
    QCOMPARE(form.record().materialNumber, QString::number(material));
    QCOMPARE(form.record().wasteKey, wasteKey);
    QCOMPARE(form.record().remark, QString("[W1=%1] alt").arg(first));
    QCOMPARE(transInt(first, "Verarbeitet"), 1);
    // WieNr stays 0 even after a take-over; Verarbeitet alone takes the row off the pending list.
    QCOMPARE(transInt(first, "WieNr"), 0);
    QCOMPARE(pendingCount(), 1);

    // The form still holds weighing 8000001, so the second row completes that weighing and gets no
    // new number.
    out = take.takeOver(second, 1);
    QCOMPARE(out.result, SelfWeighingOutcome::TakenOver);
    QCOMPARE(out.weighingNumber, 8000001);
    QCOMPARE(form.record().pass[1].weight, QString("14000"));
    QCOMPARE(form.record().pass[1].source, QString("G"));
    // 32000 - 14000 = 18000.
    QCOMPARE(form.record().net, QString("18000"));
    // The newer mark goes in front: rows 1 and 2 would give "[W2=2] [W1=1] alt".
    QCOMPARE(form.record().remark, QString("[W2=%1] [W1=%2] alt").arg(second).arg(first));
    QCOMPARE(pendingCount(), 0);

    // The record in WIE is complete.
    auto rs = m_documents->openRecordset("select * from WIE where Nr = 8000001", db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->number("w1wert"), 32000);
    QCOMPARE(rs->number("w2wert"), 14000);
    QCOMPARE(rs->number("Gewicht"), 18000);
}

void TestSelfWeighing::secondWeighingRefused_data()
{
    QTest::addColumn<bool>("loadFirst");
    QTest::addColumn<QString>("card");
    QTest::addColumn<int>("expected");
    QTest::newRow("no weighing on the form") << false << "12;3456" << int(SelfWeighingOutcome::NoFirstWeighing);
    // The form holds "AB-C 12" from the first card, while card 7;77 leads to "XY-Z 9".
    QTest::newRow("other plate") << true << "7;77" << int(SelfWeighingOutcome::PlateMismatch);
    // An empty plate is refused against "AB-C 12", although empty against empty is accepted in
    // firstThenSecond.
    QTest::newRow("unknown card against a plate") << true << "99;1" << int(SelfWeighingOutcome::PlateMismatch);
}

void TestSelfWeighing::secondWeighingRefused()
{
    QFETCH(bool, loadFirst);
    QFETCH(QString, card);
    QFETCH(int, expected);
    WeighingForm form(context());
    form.clear();
    SelfWeighing take(form);
    if (loadFirst) {
        const qint32 first = addTransfer(32000, "12;3456", 100005, 0, "");
        QCOMPARE(take.takeOver(first, 0).result, SelfWeighingOutcome::TakenOver);
    }
    // Copied after the optional first take-over, so the comparison below shows only what the
    // refused attempt did.
    const WeighingRecord before = form.record();
    const qint32 nr = addTransfer(14000, card, 100005, 0, "");
    QCOMPARE(int(take.takeOver(nr, 1).result), expected);
    // Nothing changed: the row stays pending, the form as it was.
    QCOMPARE(transInt(nr, "Verarbeitet"), 0);
    QCOMPARE(form.record().pass[1].weight, before.pass[1].weight);
    QCOMPARE(form.record().remark, before.remark);
}

void TestSelfWeighing::missingRowAndZeroWeight()
{
    WeighingForm form(context());
    form.clear();
    SelfWeighing take(form);
    QCOMPARE(take.takeOver(999, 0).result, SelfWeighingOutcome::RowMissing);

    // A row without weight fills nothing but is marked processed.
    const qint32 nr = addTransfer(0, "12;3456", 100005, 0, "");
    const SelfWeighingOutcome out = take.takeOver(nr, 0);
    QCOMPARE(out.result, SelfWeighingOutcome::TakenOver);
    QCOMPARE(form.record().pass[0].weight, QString("0"));
    // No mark is written for a weight of 0, so the remark does not point to a row that filled
    // nothing.
    QVERIFY(!form.record().remark.contains("[W1="));
    QCOMPARE(transInt(nr, "Verarbeitet"), 1);
}

void TestSelfWeighing::windowListAndCommands()
{
    MessageRecorder messages;
    // Rows a and b share a card and form a pair; c has another plate and serves for the refusal
    // and the discard.
    const qint32 a = addTransfer(30000, "12;3456", 100005, 0, "");
    const qint32 b = addTransfer(12000, "12;3456", 100005, 0, "");
    const qint32 c = addTransfer(5000, "7;77", 100005, 3, "Sand");
    QVERIFY(a > 0 && b > 0 && c > 0);

    WeighingWindow window(context(), DatabaseFiles::instance());
    window.setSaveWaitMs(0);
    window.resize(1200, 900);
    // The window has to be shown, because the toolbar checks below depend on visibility and
    // geometry.
    window.show();
    window.clearForm(true);

    auto* toggle = window.findChild<QAction*>("trans");
    QVERIFY(toggle && toggle->isVisible());
    QCOMPARE(toggle->text(), tx(1974));
    auto* bar = window.findChild<QToolBar*>("toolbar");
    const auto captions = [bar] {
        QStringList out;
        for (QAction* a : bar->actions())
            if (a->isVisible())
                out << a->text();
        return out;
    };
    const auto places = [bar] {
        QList<QRect> out;
        for (QAction* a : bar->actions())
            if (QWidget* w = bar->widgetForAction(a); w && w->isVisible())
                out << w->geometry();
        return out;
    };
    // Pending layout events must run before positions are read, here and again after the toggle.
    QCoreApplication::processEvents();
    const QList<QRect> yardPlaces = places();
    toggle->trigger();
    QVERIFY(window.showsSelfWeighings());
    // The toggle offers the way back; no two buttons read alike, none moves.
    QCOMPARE(toggle->text(), tx(5791));
    // removeDuplicates() returns how many entries it removed, so 0 means that the visible captions
    // all differ.
    QCOMPARE(captions().removeDuplicates(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(places(), yardPlaces);
    QCOMPARE(window.listModel()->rowCount(), 3);
    // The list starts with the lowest TRANS number.
    QCOMPARE(window.listNumber(0), a);
    QCOMPARE(window.listModel()->listLayout().columns().size() > 0, true);

    // Second weighing before any first: message 1652, nothing taken.
    window.selfWeighingCommand(b, WeighingWindow::SelfWeighingCommand::TakeSecond);
    // The recorder keeps adding up, so each refusal is checked by the total count and by the
    // newest entry.
    QCOMPARE(messages.messages().size(), 1);
    QCOMPARE(messages.messages().at(0).text, tx(1652));
    QCOMPARE(messages.messages().at(0).title, tx(1603));
    QCOMPARE(window.listModel()->rowCount(), 3);

    window.selfWeighingCommand(a, WeighingWindow::SelfWeighingCommand::TakeFirst);
    QCOMPARE(window.findChild<QLineEdit*>("number")->text(), QString("8000001"));
    QCOMPARE(window.findChild<QLineEdit*>("plate")->text(), QString("AB-C 12"));
    QVERIFY(!window.findChild<QPushButton*>("hand1")->isEnabled());
    // A row taken over leaves the list at once: 3 rows become 2.
    QCOMPARE(window.listModel()->rowCount(), 2);

    // The weighing card carries another plate: message 1653, row stays.
    window.selfWeighingCommand(c, WeighingWindow::SelfWeighingCommand::TakeSecond);
    QCOMPARE(messages.messages().size(), 2);
    QCOMPARE(messages.messages().at(1).text, tx(1653));
    QCOMPARE(window.listModel()->rowCount(), 2);

    // The refusal of c left the first weighing on the form, so b can still complete it: 30000 -
    // 12000 = 18000.
    window.selfWeighingCommand(b, WeighingWindow::SelfWeighingCommand::TakeSecond);
    QCOMPARE(window.findChild<QLineEdit*>("net")->text(), QString("18000"));
    QCOMPARE(window.listModel()->rowCount(), 1);

    // "Löschen" marks the row and leaves the form alone.
    window.selfWeighingCommand(c, WeighingWindow::SelfWeighingCommand::Discard);
    QCOMPARE(window.listModel()->rowCount(), 0);
    // Discarding sets the same mark as a take-over, which is why the row drops out of the list.
    QCOMPARE(transInt(c, "Verarbeitet"), 1);
    QCOMPARE(window.findChild<QLineEdit*>("number")->text(), QString("8000001"));

    toggle->trigger();
    QVERIFY(!window.showsSelfWeighings());
    QCOMPARE(toggle->text(), tx(1974));
}

QTEST_MAIN(TestSelfWeighing)
#include "tst_selfweighing.moc"
