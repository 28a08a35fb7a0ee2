// The simulator (tools/scale-sim) and the frame readers agree: for every
// shipped profile of a family, the simulated terminal is set up by its
// commands, asked over loopback TCP as the profile says, and what comes back
// goes through TerminalFramer and readTerminalFrame.
#include "DeviceSimulator.h"
#include "TerminalProfile.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace pondra;

namespace {

// Compares what the terminal reader makes of simulated frames with a table of expected readings.
// readings_data fills the table, and QtTest then calls readings once for each row, with a new
// simulator, state folder, socket and framer, so rows do not influence one another. Within a row
// the order matters: profile, simulator, commands, connection, then reading until something other
// than None arrives. kindName and flags turn that reading into text, so that rows can state it as
// plain strings and a mismatch can be printed.
QString kindName(TerminalReading::Kind k)
{
    switch (k) {
    case TerminalReading::Kind::None: return QStringLiteral("none");
    case TerminalReading::Kind::Weight: return QStringLiteral("weight");
    case TerminalReading::Kind::Stored: return QStringLiteral("stored");
    case TerminalReading::Kind::Refused: return QStringLiteral("refused");
    case TerminalReading::Kind::Answer: return QStringLiteral("answer");
    case TerminalReading::Kind::Damaged: return QStringLiteral("damaged");
    }
    return {};
}

// Lists what is set in a fixed order, joined by single blanks, so a row must spell its flags in
// this same order. The net reading of toledo gives "stable net tare=1200 chk"; a reading with
// nothing set gives the empty text.
QString flags(const TerminalReading& r)
{
    QStringList f;
    if (r.stable) f << QStringLiteral("stable");
    if (r.motion) f << QStringLiteral("motion");
    if (r.overload) f << QStringLiteral("over");
    if (r.underload) f << QStringLiteral("under");
    if (r.error) f << QStringLiteral("error");
    if (r.net) f << QStringLiteral("net");
    if (r.tare) f << QStringLiteral("tare=%1").arg(r.tareKilograms);
    if (r.checksumOk) f << QStringLiteral("chk");
    // Either half of the storage reference is enough to show both, so a number without its id, or
    // an id without its number, does not pass as no reference.
    if (r.alibi != 0 || !r.alibiId.isEmpty()) f << QStringLiteral("alibi=%1/%2").arg(r.alibi).arg(r.alibiId);
    return f.join(u' ');
}

} // namespace

class TstTerminalSim : public QObject
{
    Q_OBJECT

private slots:
    void readings_data();
    void readings();
};

void TstTerminalSim::readings_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<bool>("store"); // ask with Store instead of Poll
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("kg");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("flags");

    // Takes kg as qint64 because QtTest checks a streamed value against its column's type; a plain
    // int literal such as 12340 would not match the qint64 column.
    auto row = [](const char* name, const char* profile, const QStringList& commands, bool store, const char* kind,
                  qint64 kg, const char* shown, const char* unit, const char* flags) {
        QTest::newRow(name) << QString::fromLatin1(profile) << commands << store << QString::fromLatin1(kind) << kg
                            << QString::fromLatin1(shown) << QString::fromLatin1(unit) << QString::fromLatin1(flags);
    };
    const QStringList w = {QStringLiteral("w 12340")};
    // The expected net readings follow from these commands: 12340 - 1200 = 11140.
    const QStringList net = {QStringLiteral("w 12340"), QStringLiteral("tare 1200"), QStringLiteral("net on")};
    auto with = [&](const QStringList& base, const char* more) { return base + QStringList{QString::fromLatin1(more)}; };

    row("sma", "sma", w, false, "weight", 12340, "12340", "kg", "stable");
    row("sma t", "sma", with(w, "unit t"), false, "weight", 12340, "12.340", "t", "stable");
    // 1000 kg is 2204.6 lb, shown as 2205; converted back that is 1000.2 kg, so the expected 1000
    // holds only with rounding to whole kilograms.
    row("sma lb", "sma", {"w 1000", "unit lb"}, false, "weight", 1000, "2205", "lb", "stable");
    row("sma negative", "sma", {"w -120"}, false, "weight", -120, "-120", "kg", "stable");
    row("sma net", "sma", net, false, "weight", 11140, "11140", "kg", "stable net");
    row("sma motion", "sma", with(w, "motion on"), false, "weight", 12340, "12340", "kg", "motion");
    row("sma overload", "sma", with(w, "over on"), false, "weight", 12340, "12340", "kg", "stable over");
    row("sma underload", "sma", {"w -120", "under on"}, false, "weight", -120, "-120", "kg", "stable under");
    row("sma error", "sma", with(w, "error on"), false, "weight", 12340, "12340", "kg", "stable error");
    row("sma cut frame", "sma", with(w, "badsum on"), false, "damaged", 0, "", "", "");
    row("sma garbled", "sma", with(w, "garble on"), false, "damaged", 0, "", "", "");

    row("toledo", "toledo", w, false, "weight", 12340, "12340", "kg", "stable chk");
    row("toledo decimals 2", "toledo", {"w 1234", "decimals 2"}, false, "weight", 1234, "1234.00", "kg", "stable chk");
    row("toledo tens", "toledo", {"w 12340", "decimals -1"}, false, "weight", 12340, "12340", "kg", "stable chk");
    row("toledo lb", "toledo", {"w 1000", "unit lb"}, false, "weight", 1000, "2205", "lb", "stable chk");
    row("toledo negative", "toledo", {"w -120"}, false, "weight", -120, "-120", "kg", "stable chk");
    row("toledo net", "toledo", net, false, "weight", 11140, "11140", "kg", "stable net tare=1200 chk");
    row("toledo motion", "toledo", with(w, "motion on"), false, "weight", 12340, "12340", "kg", "motion chk");
    row("toledo bad checksum", "toledo", with(w, "badsum on"), false, "damaged", 0, "", "", "");

    row("stgs", "stgs", w, false, "weight", 12340, "12340", "kg", "stable");
    row("stgs t", "stgs", with(w, "unit t"), false, "weight", 12340, "12.340", "t", "stable");
    row("stgs net negative", "stgs", {"w 100", "tare 220", "net on"}, false, "weight", -120, "-120", "kg", "stable net");
    row("stgs motion", "stgs", with(w, "motion on"), false, "weight", 12340, "12340", "kg", "motion");
    row("stgs overload", "stgs", with(w, "over on"), false, "weight", 12340, "12340", "kg", "over");
    row("stgs cut frame", "stgs", with(w, "badsum on"), false, "damaged", 0, "", "", "");

    row("sics", "sics", w, false, "weight", 12340, "12340", "kg", "stable");
    row("sics decimals 2", "sics", {"w 100", "decimals 2"}, false, "weight", 100, "100.00", "kg", "stable");
    row("sics g", "sics", {"w 2", "unit g"}, false, "weight", 2, "2000", "g", "stable");
    row("sics dynamic", "sics", with(w, "motion on"), false, "weight", 12340, "12340", "kg", "motion");
    // Here an overload brings no number at all, so kg is 0 and shown is empty, unlike the sma and
    // stgs rows, which keep 12340.
    row("sics overload", "sics", with(w, "over on"), false, "weight", 0, "", "kg", "over");
    row("sics busy", "sics", with(w, "busy on"), false, "answer", 0, "", "", "");
    row("sics error", "sics", with(w, "error on"), false, "answer", 0, "", "", "");
    row("sics garbled", "sics", with(w, "garble on"), false, "damaged", 0, "", "", "");

    row("alibi live", "alibi", w, false, "weight", 12340, "12340", "kg", "stable");
    // Storage number 1 is expected in each stored row because readings gives each simulator a
    // state file in a new folder.
    row("alibi stored", "alibi", w, true, "stored", 12340, "12340", "kg", "stable alibi=1/00001-000001");
    row("alibi stored net", "alibi", net, true, "stored", 11140, "11140", "kg", "stable net tare=1200 alibi=1/00001-000001");
    row("alibi stored in t", "alibi", with(w, "unit t"), true, "stored", 12340, "12.340", "t", "stable alibi=1/00001-000001");
    row("alibi refused in motion", "alibi", with(w, "motion on"), true, "refused", 0, "", "", "motion");
    row("alibi refused overload", "alibi", with(w, "over on"), true, "refused", 0, "", "", "over");
}

void TstTerminalSim::readings()
{
    QFETCH(QString, profile);
    QFETCH(QStringList, commands);
    QFETCH(bool, store);

    TerminalProfile p;
    QString error;
    QVERIFY2(loadTerminalProfile(QString(), profile, {}, &p, &error), qPrintable(error));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    DeviceSimulator sim(QStringLiteral("scale-sim"));
    // TCP port 0 lets the system pick a free port, which the simulator's first line then tells.
    QVERIFY(sim.start({"--profile", profile, "--weight", "0", "--tcp", "0", "--state", dir.filePath("sim.state")}));
    const QString tcp = sim.readLine();
    QVERIFY2(tcp.startsWith(QLatin1String("tcp 127.0.0.1:")), qPrintable(tcp));
    // The commands go in before the socket connects, so that the first frame read shows the
    // finished state and not the starting weight 0 or a state halfway through the list.
    for (const QString& c : commands) {
        const QString reply = sim.command(c);
        QVERIFY2(reply.startsWith(QLatin1String("ok")), qPrintable(c + QStringLiteral(": ") + reply));
    }
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(tcp.section(u':', 1).toUInt()));
    QVERIFY(socket.waitForConnected(DeviceSimulator::WaitMs));

    // The first reading that says something.
    TerminalFramer framer(p);
    TerminalReading r;
    QByteArray seen;
    // Limits the whole loop. If it runs out, r still has the kind None, whose name is in no row,
    // and the kind check fails.
    const QDeadlineTimer deadline(DeviceSimulator::WaitMs);
    while (r.kind == TerminalReading::Kind::None && !deadline.hasExpired()) {
        // In poll mode the request goes out again on each turn, that is after 500 ms of silence or
        // after bytes that gave no reading yet. In other modes nothing is sent, and store has no
        // effect.
        if (p.mode == TerminalProfile::Mode::Poll)
            socket.write(store ? p.store : p.poll);
        socket.waitForReadyRead(500);
        const QByteArray bytes = socket.readAll();
        seen += bytes;
        // A read may end inside a frame or hold several. The framer lives outside the loop, so one
        // object sees the whole byte stream; the break below leaves this inner loop, and the new
        // kind ends the outer one.
        for (const QByteArray& frame : framer.feed(bytes)) {
            r = readTerminalFrame(p, frame);
            if (r.kind != TerminalReading::Kind::None)
                break;
        }
    }
    const QByteArray context = escapeProfileBytes(seen.left(200)).toLatin1() + " / " + r.why.toUtf8();
    QFETCH(QString, kind);
    QFETCH(qint64, kg);
    QFETCH(QString, shown);
    QFETCH(QString, unit);
    QFETCH(QString, flags);
    QVERIFY2(kindName(r.kind) == kind, context.constData());
    QVERIFY2(r.kilograms == kg, context.constData());
    QVERIFY2(r.shown == shown, context.constData());
    QVERIFY2(r.unit == unit, context.constData());
    // The :: is needed because QFETCH declared a local flags that hides the function.
    QVERIFY2(::flags(r) == flags, (::flags(r).toUtf8() + " / " + context).constData());
}

QTEST_GUILESS_MAIN(TstTerminalSim)
#include "tst_terminalsim.moc"
