// Card ids, card holders, the office reader link against reader-sim on a real
// pseudo-terminal, and the two card dialogs.
#include "DeviceSimulator.h"
#include "Card.h"
#include "CommPort.h"
#include "CardCheckDialog.h"
#include "CardReadDialog.h"
#include "CardReaderLink.h"
#include "Database.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "VehicleTablesTest.h"
#include "Messages.h"
#include "RecordEditorWindow.h"
#include "Texts.h"
#include "WeighingStation.h"
#include "WorkstationConfig.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace pondra;
using pondra::test::VehicleTablesTest;

namespace {

// Upper bound for each qWaitFor. The waits poll and return as soon as their condition holds, so
// only a failing case uses up the full five seconds.
constexpr int WaitMs = 5000;
// Used twice in readerConfig(), as the reader's port number and as the key of the device path in
// serialPorts. Both must agree, or the number leads to no device.
constexpr int ReaderPort = 5;

// A running reader-sim.
class ReaderSim : public DeviceSimulator
{
public:
    ReaderSim()
        : DeviceSimulator(QStringLiteral("reader-sim"))
    {
    }
};

} // namespace

// Runs on one installation for all cases, with the vehicle and card tables emptied before each.
// Pure cases call the card functions or feed text straight into a CardReaderLink; the others start
// a ReaderSim, put its device path into a WorkstationConfig and let a link or dialog talk to it.
// Replies arrive through the event loop, so those cases wait for a state before they check it.
class TstCard : public VehicleTablesTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void cardIdFromReaderText_data();
    void cardIdFromReaderText();
    void holderAndAssignment_data();
    void holderAndAssignment();

    void receiving_data();
    void receiving();
    void readerNotConfigured_data();
    void readerNotConfigured();
    void portThatDoesNotOpen();
    void readAgainstSimulator();
    void lineErrorShowsItsText();

    void assignmentDialog_data();
    void assignmentDialog();
    void assignmentDialogRefusesTextWithoutId();
    void checkDialogHandsOverTheHolder_data();
    void checkDialogHandsOverTheHolder();
    void editorCardButton_data();
    void editorCardButton();

private:
    WorkstationConfig readerConfig(const QString& device) const;
    void addVehicle(int nr, int owner, const QString& card);
    void addWeighingCard(int nr, int owner, const QString& card);

    // Opened once and kept for the whole run, because links and dialogs get it as a plain pointer
    // and don't own it.
    std::unique_ptr<db::Database> m_system;
};

// Runs once before all cases. If a check fails here, Qt Test skips the cases, so none of them has
// to test m_master or m_system for null.
void TstCard::initTestCase()
{
    const QString error = createInstallation();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    db::Error err;
    m_system = openDatabase(DbRole::System, &err);
    QVERIFY2(m_system, qPrintable(err.description));
    // PONDRA_BUILD_DIR has to name the build tree. Checking for the simulator here gives one clear
    // failure instead of one in each case that starts it.
    QVERIFY(QFile::exists(qEnvironmentVariable("PONDRA_BUILD_DIR") + "/tools/reader-sim/reader-sim"));
}

// Every case starts from empty vehicle and card tables.
void TstCard::init()
{
    // A db::Error counts as true when something failed, hence the negation here and in the insert
    // helpers.
    QVERIFY(!clearVehicleTables());
}

// The device may be a simulator's terminal, /dev/null or a path that doesn't exist; the rest of
// the configuration stays valid, so a case can break exactly one thing.
WorkstationConfig TstCard::readerConfig(const QString& device) const
{
    WorkstationConfig config(QStringLiteral("Pondra"), QStringLiteral("TEST"));
    config.readerComPort = ReaderPort;
    config.readerComPortSetting = 1; // 9600,n,8,1 in the seeded PortSettings
    config.serialPorts.insert(ReaderPort, device);
    return config;
}

// Vehicles go in with Inaktiv set to 1, so each holder found in FZG also shows that the look-up
// doesn't skip inactive vehicles. A failing QVERIFY leaves only this helper: the case is marked as
// failed but runs on.
void TstCard::addVehicle(int nr, int owner, const QString& card)
{
    QVERIFY(!m_master->execute(
        QStringLiteral("insert into FZG (Nr, SRC_Nr, Name, Kennzeichen, Leergewicht, CardID, Inaktiv, Version) "
                       "values (?, ?, 'Halter', ?, 9000, ?, 1, 1)"),
        {nr, owner, QStringLiteral("BN-F %1").arg(nr), card}));
}

// Nr and AdrNr come back in the holder text: 200001 and 100301 give "200001;100301;WKA". Name,
// plate and goods are fixed, as no case looks at them.
void TstCard::addWeighingCard(int nr, int owner, const QString& card)
{
    QVERIFY(!m_master->execute(
        QStringLiteral("insert into WKA (Nr, AdrNr, Name, Kennzeichen, Leergewicht, SortenNr, Sorte, CardID, "
                       "Inaktiv, Version) values (?, ?, 'Karte', 'BN-W 1', 8000, 3, 'Ziegel', ?, 0, 1)"),
        {nr, owner, card}));
}

// Characters 5 and 6 are the first number and 7 to 10 the second, both hexadecimal: in 00000C0D80,
// 0C is 12 and 0D80 is 3456, giving "12;3456". Text that is too short or has a non-hex character
// in these places gives an empty id.
void TstCard::cardIdFromReaderText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("id");
    QTest::newRow("0C0D80 in 5 to 10") << "00000C0D80" << "12;3456";
    QTest::newRow("lower-case hex") << "00000c0d80" << "12;3456";
    QTest::newRow("first four ignored") << "FFFF0C0D80" << "12;3456";
    QTest::newRow("longer text, 11 on ignored") << "00000C0D80ZZ" << "12;3456";
    QTest::newRow("largest") << "0000FFFFFF" << "255;65535";
    QTest::newRow("zeros without leading zeros") << "0000000001" << "0;1";
    QTest::newRow("nine characters") << "00000C0D8" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("non-hex in 5 and 6") << "0000ZZ0D80" << "";
    QTest::newRow("blank in 7 to 10") << "00000C0D 0" << "";
    // A general number conversion would take "+C" as 12, so the digits have to be checked one by
    // one or the sign ruled out first.
    QTest::newRow("sign is no digit") << "0000+C0D80" << "";
}

void TstCard::cardIdFromReaderText()
{
    QFETCH(QString, text);
    QFETCH(QString, id);
    QCOMPARE(pondra::cardIdFromReaderText(text), id);
}

// The holder reads number;owner;table, with the values handed to addVehicle() or
// addWeighingCard(). Empty means that nobody has the card.
void TstCard::holderAndAssignment_data()
{
    QTest::addColumn<bool>("onVehicle");
    QTest::addColumn<bool>("onWeighingCard");
    QTest::addColumn<QString>("holder");

    QTest::newRow("vehicle (inactive)") << true << false << "7;100201;FZG";
    QTest::newRow("weighing card") << false << true << "200001;100301;WKA";
    QTest::newRow("both: the vehicle wins") << true << true << "7;100201;FZG";
    QTest::newRow("nobody") << false << false << "";
}

// One table for the holder look-up and the editor's assignment rule built on it.
void TstCard::holderAndAssignment()
{
    QFETCH(bool, onVehicle);
    QFETCH(bool, onWeighingCard);
    QFETCH(QString, holder);
    const QString card = QStringLiteral("12;3456");
    // A vehicle with a different card is there in every row, so "nobody" is tested against a
    // filled table and a look-up that ignores the id would be noticed.
    addVehicle(6, 100200, QStringLiteral("12;999"));
    if (onVehicle)
        addVehicle(7, 100201, card);
    if (onWeighingCard)
        addWeighingCard(200001, 100301, card);

    QCOMPARE(cardHolder(*m_master, card), holder);
    QCOMPARE(cardHolder(*m_master, QString()), QString());

    // The steps below share this field, so their order matters: an empty answer keeps "1;1", the
    // card then replaces it or is refused, and DEL empties it in either case.
    QString field = QStringLiteral("1;1");
    QCOMPARE(assignCard(*m_master, QString(), &field), CardAssignment::Unchanged);
    QCOMPARE(field, QStringLiteral("1;1"));
    // Any holder at all leads to a refusal, whether it was found in the vehicle or the
    // weighing-card table.
    const CardAssignment expected = holder.isEmpty() ? CardAssignment::Assigned : CardAssignment::Refused;
    QCOMPARE(assignCard(*m_master, card, &field), expected);
    QCOMPARE(field, holder.isEmpty() ? card : QStringLiteral("1;1"));
    QCOMPARE(assignCard(*m_master, QStringLiteral("DEL"), &field), CardAssignment::Cleared);
    QCOMPARE(field, QString());
}

void TstCard::receiving_data()
{
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("prompt");

    const QString stx(QChar(2));
    const QString esc(QChar(27));
    const QString bel(QChar(7));
    QTest::newRow("telegram in pieces") << QStringList{stx, "00000C0D80", "\r"} << "00000C0D80" << true << false;
    QTest::newRow("telegram in one receive") << QStringList{stx + "00000C0D80\r"} << "00000C0D80" << true << false;
    // Builds twelve chunks, STX, ten characters and CR, to show that the link keeps its state from
    // one receive to the next.
    QStringList single{stx};
    for (QChar c : QStringLiteral("00000C0D80\r"))
        single.append(QString(c));
    QTest::newRow("one character each") << single << "00000C0D80" << true << false;
    // An end of line without any text before it must not enable accepting.
    QTest::newRow("only CR") << QStringList{"\r"} << "" << false << false;
    QTest::newRow("only LF") << QStringList{"\n"} << "" << false << false;
    // The whole chunk goes, not just its blank, which leaves the six characters 00000C. Accepting
    // is still enabled although they give no id: it depends on received text, not on a valid card.
    QTest::newRow("chunk beginning with a blank dropped")
        << QStringList{stx, "00000C", " 0D80", "\r"} << "00000C" << true << false;
    QTest::newRow("STX starts the text anew") << QStringList{stx + "AAAA", stx + "00000C0D80\r"} << "00000C0D80"
                                              << true << false;
    // ESC and BEL do the same: they empty the text, disable accepting and bring up the prompt. The
    // row after next shows that a new telegram takes the prompt away again.
    QTest::newRow("ESC clears") << QStringList{stx + "00000C0D80\r", esc} << "" << false << true;
    QTest::newRow("BEL clears") << QStringList{stx + "00000C0D80\r", bel} << "" << false << true;
    QTest::newRow("text after BEL") << QStringList{bel, stx + "00000C0D80\r"} << "00000C0D80" << true << false;
}

// feed() takes the text directly, so no port is opened and no event loop is needed. The state is
// compared only after the last chunk.
void TstCard::receiving()
{
    QFETCH(QStringList, chunks);
    QFETCH(QString, text);
    QFETCH(bool, accept);
    QFETCH(bool, prompt);
    CardReaderLink link;
    for (const QString& chunk : chunks)
        link.feed(chunk);
    QCOMPARE(link.cardText(), text);
    QCOMPARE(link.acceptEnabled(), accept);
    QCOMPARE(link.prompt(), prompt ? tx(1966) : QString());
    QCOMPARE(link.cardId(), pondra::cardIdFromReaderText(text));
}

// Zero means "not set" in either field, and one of them is enough to stop the read.
void TstCard::readerNotConfigured_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("setting");
    QTest::newRow("no port") << 0 << 1;
    QTest::newRow("no line setting") << ReaderPort << 0;
}

void TstCard::readerNotConfigured()
{
    QFETCH(int, port);
    QFETCH(int, setting);
    // The device entry is present and exists, so the refusal can only come from the field that is
    // zero.
    WorkstationConfig config = readerConfig(QStringLiteral("/dev/null"));
    config.readerComPort = qint16(port);
    config.readerComPortSetting = qint16(setting);
    CardReaderLink link;
    link.setWorkstationConfig(config);
    link.setSystemDatabase(m_system.get());
    QVERIFY(!link.startRead());
    QCOMPARE(link.errorLine(), tx(1963));
    QVERIFY(!link.isOpen());
    QVERIFY(!link.readPending());
}

void TstCard::portThatDoesNotOpen()
{
    CardReaderLink link;
    link.setWorkstationConfig(readerConfig(m_dir.filePath(QStringLiteral("no-such-device"))));
    link.setSystemDatabase(m_system.get());
    QVERIFY(!link.startRead());
    // The path, the device on it and the reason in the program's words.
    QCOMPARE(link.errorLine(),
             tx(5752).arg(m_dir.filePath(QStringLiteral("no-such-device")), tx(5753), tx(5630)));
    QVERIFY(!link.isOpen());
}

// "R" goes out; the card laid on later arrives; with a card already there the
// next read is answered at once; ESC from the reader clears it again.
void TstCard::readAgainstSimulator()
{
    ReaderSim sim;
    QVERIFY(sim.start());
    CardReaderLink link;
    link.setWorkstationConfig(readerConfig(sim.device));
    link.setSystemDatabase(m_system.get());
    QVERIFY2(link.startRead(), qPrintable(link.errorLine()));
    QVERIFY(link.isOpen());
    QVERIFY(link.readPending());
    QVERIFY(!link.acceptEnabled());
    // The request travels through the terminal and reaches the simulator some time after
    // startRead() returns. Laying the card on earlier would only store it there, and the reply
    // below would lack "sent".
    QVERIFY(QTest::qWaitFor([&] { return sim.command("status").contains("pending 1"); }, WaitMs));

    // The simulator fills six characters up to ten with leading zeros.
    QCOMPARE(sim.command("card 0C0D80"), QStringLiteral("ok card 00000C0D80 sent"));
    QVERIFY(QTest::qWaitFor([&] { return link.acceptEnabled(); }, WaitMs));
    QCOMPARE(link.cardText(), QStringLiteral("00000C0D80"));
    QCOMPARE(link.cardId(), QStringLiteral("12;3456"));
    QCOMPARE(link.prompt(), QString());
    QVERIFY(!link.readPending());

    // No "sent" this time: the first request has been answered, so the card just lies there until
    // readAgain() asks for it.
    QCOMPARE(sim.command("card 0000FFFFFF"), QStringLiteral("ok card 0000FFFFFF"));
    QVERIFY(link.readAgain());
    // Waits for the new id, because acceptEnabled() may still be true from the first card and
    // would end the wait too early.
    QVERIFY(QTest::qWaitFor([&] { return link.cardId() == QLatin1String("255;65535"); }, WaitMs));

    QCOMPARE(sim.command("esc"), QStringLiteral("ok esc"));
    QVERIFY(QTest::qWaitFor([&] { return !link.acceptEnabled(); }, WaitMs));
    QCOMPARE(link.cardText(), QString());
    QCOMPARE(link.prompt(), tx(1966));

    link.close();
    QVERIFY(!link.isOpen());
    // One request from startRead() and one from readAgain(); neither the ESC nor closing the link
    // adds another.
    QVERIFY(sim.command("status").endsWith("requests 2"));
}

void TstCard::lineErrorShowsItsText()
{
    CardReaderLink link;
    // The port is a child object of the link, so its signal can be raised here to stand for a line
    // error that a pseudo-terminal wouldn't produce.
    auto* port = link.findChild<CommPort*>();
    QVERIFY(port);
    QSignalSpy changed(&link, &CardReaderLink::changed);
    emit port->commEvent(CommPort::EventFrame);
    QCOMPARE(link.errorLine(), tx(4731));
    QCOMPARE(changed.count(), 1);
    // The earlier error text also has to survive an ordinary receive event.
    emit port->commEvent(CommPort::EventReceive); // not an error: nothing shown
    QCOMPARE(link.errorLine(), tx(4731));
}

// The results are what assignCard() expects: an id to assign, DEL to clear, and an empty text to
// leave the field as it is.
void TstCard::assignmentDialog_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("code");
    QTest::newRow("Karte übernehmen") << "accept" << "12;3456" << int(QDialog::Accepted);
    QTest::newRow("Zuweisung löschen") << "delete" << "DEL" << int(QDialog::Accepted);
    QTest::newRow("Abbrechen") << "cancel" << "" << int(QDialog::Rejected);
}

void TstCard::assignmentDialog()
{
    QFETCH(QString, button);
    QFETCH(QString, result);
    QFETCH(int, code);
    ReaderSim sim;
    QVERIFY(sim.start({"--card", "0C0D80"}));
    CardReadDialog dialog(readerConfig(sim.device), m_system.get());
    QCOMPARE(dialog.windowTitle(), tx(1964));
    // Nothing has been read before the dialog is shown, so there is nothing to accept yet.
    QVERIFY(!dialog.acceptButton()->isEnabled());
    dialog.show();
    // The read starts by itself shortly after opening.
    QVERIFY(QTest::qWaitFor([&] { return dialog.acceptButton()->isEnabled(); }, WaitMs));
    QCOMPARE(dialog.findChild<QLabel*>("cardText")->text(), QStringLiteral("00000C0D80"));
    QVERIFY(dialog.readButton()->isEnabled());

    QPushButton* pressed = button == "accept"   ? dialog.acceptButton()
                           : button == "delete" ? dialog.deleteButton()
                                                : dialog.cancelButton();
    QTest::mouseClick(pressed, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    // The dialog's own result() returns the text and hides the one of QDialog, so the dialog code
    // below needs the qualified call.
    QCOMPARE(dialog.result(), result);
    QCOMPARE(int(dialog.QDialog::result()), code);
    QVERIFY(!dialog.link()->isOpen());
}

// The button is enabled by any received text; whether it holds an id is checked on the click. ZZ
// is no hex number, so the dialog stays open with an empty result and an error line.
void TstCard::assignmentDialogRefusesTextWithoutId()
{
    ReaderSim sim;
    QVERIFY(sim.start({"--card", "0000ZZ0D80"}));
    CardReadDialog dialog(readerConfig(sim.device), m_system.get());
    dialog.show();
    QVERIFY(QTest::qWaitFor([&] { return dialog.acceptButton()->isEnabled(); }, WaitMs));
    QTest::mouseClick(dialog.acceptButton(), Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), QString());
    QCOMPARE(dialog.findChild<QLabel*>("errorLine")->text(), tx(1994));

    // A good card read again is taken.
    sim.command("card 0C0D80");
    QTest::mouseClick(dialog.readButton(), Qt::LeftButton);
    // The accept button is already enabled from the bad card, so only the id tells that the new
    // one has arrived.
    QVERIFY(QTest::qWaitFor([&] { return dialog.link()->cardId() == QLatin1String("12;3456"); }, WaitMs));
    QTest::mouseClick(dialog.acceptButton(), Qt::LeftButton);
    QCOMPARE(dialog.result(), QStringLiteral("12;3456"));
}

// The cards differ in the last digit: 0D80, 0D81 and 0D82 are 3456, 3457 and 3458, the last of
// which no record holds.
void TstCard::checkDialogHandsOverTheHolder_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("holder");
    QTest::newRow("vehicle") << "0C0D80" << "7;100201;FZG";
    QTest::newRow("weighing card") << "0C0D81" << "200001;100301;WKA";
    QTest::newRow("not assigned") << "0C0D82" << "";
}

void TstCard::checkDialogHandsOverTheHolder()
{
    QFETCH(QString, card);
    QFETCH(QString, holder);
    addVehicle(7, 100201, QStringLiteral("12;3456"));
    addWeighingCard(200001, 100301, QStringLiteral("12;3457"));
    ReaderSim sim;
    QVERIFY(sim.start({"--card", card}));
    // Has to exist before the click, so that the notice about an unassigned card is recorded.
    MessageRecorder messages;
    CardCheckDialog dialog(readerConfig(sim.device), m_system.get(), m_master.get());
    QSignalSpy handedOver(&dialog, &CardCheckDialog::showCardHolder);
    QCOMPARE(dialog.windowTitle(), tx(1995));
    dialog.show();
    QVERIFY(QTest::qWaitFor([&] { return dialog.showButton()->isEnabled(); }, WaitMs));
    QCOMPARE(dialog.shownCardText(), QStringLiteral("0000") + card);
    // The three ids share this beginning, so one check serves all rows.
    QVERIFY(dialog.shownCardId().startsWith("12;345"));

    QTest::mouseClick(dialog.showButton(), Qt::LeftButton);
    // An unassigned card brings a message and leaves the dialog open for another try. A holder is
    // handed over with the card id, and the dialog closes.
    if (holder.isEmpty()) {
        QCOMPARE(handedOver.count(), 0);
        QCOMPARE(messages.messages().size(), 1);
        QCOMPARE(messages.messages().first().text, tx(1997));
        QCOMPARE(messages.messages().first().title, tx(1001));
        QVERIFY(dialog.isVisible());
    } else {
        QCOMPARE(handedOver.count(), 1);
        QCOMPARE(handedOver.first().at(0).toString(), holder);
        QCOMPARE(handedOver.first().at(1).toString(), dialog.shownCardId());
        QVERIFY(messages.messages().isEmpty());
        QVERIFY(!dialog.isVisible());
    }
}

// Message 0 stands for no message. In the refused row the vehicle keeps its old id "0;1" while
// vehicle 8 holds the card.
void TstCard::editorCardButton_data()
{
    QTest::addColumn<QString>("before");  // the vehicle's card id
    QTest::addColumn<QString>("button");  // pressed in the reader dialog
    QTest::addColumn<bool>("heldByOther"); // another vehicle holds 12;3456
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("message");
    QTest::newRow("free card assigned") << "" << "accept" << false << "12;3456" << 0;
    QTest::newRow("card of another vehicle refused") << "0;1" << "accept" << true << "0;1" << 1968;
    QTest::newRow("assignment removed") << "0;1" << "delete" << false << "" << 0;
    QTest::newRow("cancelled") << "0;1" << "cancel" << false << "0;1" << 0;
}

// The card button of the vehicle editor reads the card on the office reader
// and the saved vehicle carries the answer.
void TstCard::editorCardButton()
{
    QFETCH(QString, before);
    QFETCH(QString, button);
    QFETCH(bool, heldByOther);
    QFETCH(QString, after);
    QFETCH(int, message);
    addVehicle(7, 100201, before);
    if (heldByOther)
        addVehicle(8, 100202, QStringLiteral("12;3456"));
    ReaderSim sim;
    QVERIFY(sim.start({"--card", "0C0D80"}));
    DatabaseFiles files;
    // The editor window gets file paths rather than m_master, so what it saves is read back below
    // through a different connection.
    for (int i = 0; i < DbRoleCount; ++i)
        files.setPath(DbRole(i), m_dir.filePath(dbFileName(DbRole(i))));
    const WorkstationConfig config = readerConfig(sim.device);
    // The picker is set for the window class, not for one window, and refers to config and files
    // of this case; it is therefore taken out again at the end.
    RecordEditorWindow::setCardPicker([&](QWidget* parent, QString* cardId) {
        return pickCard(parent, config, files, cardId);
    });
    RecordEditor::Environment env;
    env.rights.allRights = true;
    RecordEditorWindow window(files, env);
    RecordEditorOpen args;
    args.request = QStringLiteral("FZG;7;;;;");
    QVERIFY(window.open(args));
    window.show();
    const int item = window.editor().itemByLinkName(QStringLiteral("CARDID"));
    QVERIFY(item >= 0);
    auto* cardEdit = qobject_cast<QLineEdit*>(window.control(item));
    QVERIFY(cardEdit);
    QCOMPARE(cardEdit->text(), before);

    // Presses the button once the dialog has read the card.
    QTimer presser;
    // pick() doesn't return while the modal dialog is open, so the button has to be pressed from a
    // timer that runs in the dialog's own event loop.
    presser.setInterval(20);
    QObject::connect(&presser, &QTimer::timeout, [&] {
        // Until the dialog is up and has received its text, each tick does nothing and the next
        // one looks again.
        auto* dialog = qobject_cast<CardReadDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->acceptButton()->isEnabled())
            return;
        // Stopped before the click so that no later tick presses a second time; the stopped timer
        // also proves afterwards that the button was pressed.
        presser.stop();
        QPushButton* pressed = button == "accept"   ? dialog->acceptButton()
                               : button == "delete" ? dialog->deleteButton()
                                                    : dialog->cancelButton();
        QTest::mouseClick(pressed, Qt::LeftButton);
    });
    presser.start();
    MessageRecorder messages;
    window.pick(1);
    QVERIFY2(!presser.isActive(), "the reader dialog never read the card");
    QCOMPARE(cardEdit->text(), after);
    QCOMPARE(messages.messages().size(), message ? 1 : 0);
    if (message)
        QCOMPARE(messages.messages().first().text, tx(message));

    // Up to here only the field in the window has been compared; saving writes the card id to the
    // table, where the refused and cancelled rows must still find the old one.
    QVERIFY(window.save());
    auto rs = m_master->openRecordset(QStringLiteral("select CardID from FZG where Nr = 7"),
                                      db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->value(0).toString(), after);
    RecordEditorWindow::setCardPicker({});
}

QTEST_MAIN(TstCard)
#include "tst_card.moc"
