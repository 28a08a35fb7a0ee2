// The raw traffic of the scale in the shipped programs: the office's window
// behind "Extras" (the real pondra, driven by a script, the terminal being
// scale-sim on a pseudo-terminal) and pondra-server --headless --traffic-log.
#include "Installation.h"
#include "IniFile.h"
#include "ServerProcess.h"
#include "Texts.h"
#include "WorkstationConfig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace pondra;
using namespace pondra::test;

namespace {

// What a traffic text says per direction, its chunks joined; every line must
// have the form "<time> <mark> <bytes>".
struct Exchange
{
    // Joined without separators, so two polls "G" read as "GG" and an answer that arrived in
    // pieces is whole again.
    QString sent;
    QString received;
    // Lines that did not fit the form, kept whole so a failure can quote them.
    QStringList badLines;
};

// Splits a traffic text by its marks. The time pattern is a parameter because the window's saved
// text has the time of day alone while the server's file has the date as well. It must not contain
// a capturing group, since groups 1 and 2 are read as mark and bytes.
Exchange readExchange(const QByteArray& text, const QString& timePattern)
{
    const QRegularExpression line("^" + timePattern + " ([<>]) (.*)$");
    Exchange e;
    // Skipping empty parts matters for the piece after the final line feed, which would otherwise
    // count as a bad line.
    for (const QString& l : QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(l);
        if (!m.hasMatch())
            e.badLines.append(l);
        else
            (m.captured(1) == ">" ? e.sent : e.received) += m.captured(2);
    }
    return e;
}

// A file that cannot be opened reads as empty, so a caller can poll for it before the program has
// created it.
QByteArray fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each case starts the built programs as child processes, works in a temporary folder of its own
// and judges them by their files, output and exit codes.
class TestTrafficLogE2e : public QObject
{
    Q_OBJECT

private slots:
    void officeWindowShowsTheExchange_data();
    void officeWindowShowsTheExchange();
    void headlessServerWritesTheFile();
    void headlessServerRefusesAnUnwritableFile();
};

void TestTrafficLogE2e::officeWindowShowsTheExchange_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("profile"); // empty: TerminalType 1 on the pseudo-terminal
    QTest::addColumn<QString>("sent");     // what the traffic to the terminal begins with
    QTest::addColumn<QString>("received"); // a pattern the traffic from it begins with
    // At least two whole answers are required; the optional blanks allow for a padded weight.
    const QString dialect1 = "^(G,\\s*30000<CR><LF>){2,}";
    // Toledo streams by itself: status bytes, weight, tare, CR, checksum.
    const QString toledo = "^(<STX>(<x[0-9A-F]{2}>|[^<]){3}030000000000<CR>(<x[0-9A-F]{2}>|[^<])){5,}";
    QTest::newRow("German, serial") << 1 << QString() << "GG" << dialect1;
    QTest::newRow("Dutch, serial") << 2 << QString() << "GG" << dialect1;
    // An empty "sent" means that nothing at all may go to this terminal. In the pattern, 030000 is
    // the weight and the following 000000 the tare.
    QTest::newRow("German, Toledo over TCP") << 1 << "toledo" << QString() << toledo;
}

// Sets up a demo installation, starts the simulator, writes its addresses into the ini file and
// lets a script work the office's windows. The order counts: the device path and the port are
// known only once the simulator runs, and the ini file must be complete before the office starts.
void TestTrafficLogE2e::officeWindowShowsTheExchange()
{
    QFETCH(int, language);
    QFETCH(QString, profile);
    QFETCH(QString, sent);
    QFETCH(QString, received);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString home = dir.path();
    const QProcessEnvironment env = officeEnvironment(home);

    QProcess admin;
    admin.setProcessEnvironment(env);
    admin.setProcessChannelMode(QProcess::MergedChannels);
    admin.start(buildPath("src/apps/pondra-admin"), {"init", home, "--workstation", "--home", home, "--demo"});
    QVERIFY(admin.waitForFinished(60000));
    QVERIFY2(admin.exitCode() == 0, admin.readAll().constData());

    Simulator sim;
    QStringList simArguments = {"--weight", "30000", "--state", QDir(home).filePath("scale.state")};
    // Port 0 leaves the choice of a free port to the simulator, which is why the real one is read
    // back below.
    simArguments += profile.isEmpty() ? QStringList{"--dialect", "1"} : QStringList{"--profile", profile, "--tcp", "0"};
    QVERIFY(sim.start("tools/scale-sim/scale-sim", simArguments));
    QVERIFY2(sim.firstLine.startsWith("/dev/"), qPrintable(sim.firstLine));
    QList<IniFile::Entry> settings = {{"General", "WTerminal", "1"},
                                      {"General", "COMPort", "1"},
                                      {"General", "ComPortSetting", "1"},
                                      {"General", "TerminalType", "1"},
                                      {"General", "TIntervall", "1"},
                                      {"General", "Language", QString::number(language)},
                                      {"SerialPorts", "COM1", sim.firstLine}};
    if (!profile.isEmpty()) {
        // The simulator's second line: "tcp 127.0.0.1:PORT".
        QVERIFY(sim.process->waitForReadyRead(5000) || sim.process->canReadLine());
        const QString tcp = QString::fromLatin1(sim.process->readLine()).trimmed();
        QVERIFY2(tcp.startsWith("tcp 127.0.0.1:"), qPrintable(tcp));
        settings += {{"General", "TerminalProfile", profile},
                     {"Terminal", "Transport", "tcp"},
                     {"Terminal", "Host", "127.0.0.1"},
                     {"Terminal", "Port", tcp.section(u':', 1)}};
    }
    // The environment built above reaches the child processes alone; this process needs the
    // variable too, before it asks WorkstationConfig for the path of the ini file.
    qputenv("PONDRA_HOME", home.toLocal8Bit());
    const WorkstationConfig where;
    QVERIFY(IniFile(where.filePath()).setValues(settings));

    // The script's expected texts are looked up here, so this must be the language the office is
    // configured for.
    TextLookup::instance().setUp(language, 0);
    // Turns a text with a place holder into an anchored pattern: its literal parts are escaped and
    // %1 becomes a number from 1 up. A text "n %1" would match "n 12" but not "n 0", so an empty
    // record fails the count.
    const auto pattern = [](int number) {
        QStringList parts = tx(number).split("%1");
        for (QString& part : parts)
            part = QRegularExpression::escape(part);
        return "^" + parts.join("[1-9][0-9]*") + "$";
    };
    const QString shot = QDir(home).filePath("traffic.png");
    const QString saved = QDir(home).filePath("shown.txt");
    QFile script(QDir(home).filePath("traffic.script"));
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Text));
    // The wait lets several exchanges gather before the display is paused and saved. The four
    // values go into one arg() call, which replaces them in a single pass, so a per cent sign
    // inside a path or text is not taken for another place holder. %4 is used twice: typed as the
    // file name, then awaited as a file.
    script.write(QStringLiteral("timeout 30000\n"
                                "click waage\n"
                                "text liveWeight 30000\n"
                                "menu 5849\n"
                                "visible trafficWindow\n"
                                "text trafficCount %1\n"
                                "wait 1500\n"
                                "screenshot %2 trafficWindow\n"
                                "click trafficPause\n"
                                "text trafficPause ^%3$\n"
                                "click trafficSave\n"
                                "visible fileNameEdit\n"
                                "keys fileNameEdit %4\n"
                                "key fileNameEdit Return\n"
                                "exists %4\n"
                                "quit\n")
                     .arg(pattern(5855), shot, QRegularExpression::escape(tx(5851)), saved)
                     .toUtf8());
    // Closing flushes the script before the office opens it.
    script.close();

    // Declared before the office and its guard, so it runs after them on leaving: the office is
    // gone before the server is halted. This holds as well when a failed check returns early.
    auto stopServer = qScopeGuard([&home] { runHaltor(home); });
    QProcess office;
    office.setProcessEnvironment(env);
    office.start(buildPath("src/apps/pondra"), {"--script", script.fileName()});
    QVERIFY(office.waitForStarted(5000));
    auto stopOffice = qScopeGuard([&office] {
        if (office.state() != QProcess::NotRunning) {
            office.kill();
            office.waitForFinished(3000);
        }
    });
    QVERIFY(office.waitForFinished(120000));
    const QByteArray out = office.readAllStandardOutput() + office.readAllStandardError();
    QVERIFY2(office.exitCode() == 0, out.constData());
    // The exit code is not enough: the output must also show that the script got to its last step.
    QVERIFY2(out.contains("ok: quit"), out.constData());
    QVERIFY(QFileInfo(shot).size() > 0);
    // Gives names such as office-traffic-nl.png or office-traffic-de-tcp-toledo.png. QFile::copy()
    // does not overwrite, so a picture from an earlier run stays.
    if (qEnvironmentVariableIsSet("PONDRA_TRAFFIC_SHOTS")) // a picture for the record
        QFile::copy(shot, QDir(qEnvironmentVariable("PONDRA_TRAFFIC_SHOTS"))
                              .filePath(QStringLiteral("office-traffic-%1%2.png")
                                            .arg(language == 1 ? "de" : "nl", profile.isEmpty() ? "" : "-tcp-" + profile)));

    // What the window showed: the polls and the terminal's answers, with
    // their line ends made visible.
    const Exchange e = readExchange(fileText(saved), "\\d\\d:\\d\\d:\\d\\d\\.\\d{3}");
    QVERIFY2(e.badLines.isEmpty(), qPrintable(e.badLines.join('\n')));
    // The empty case needs its own branch, because startsWith() with an empty string is true for
    // whatever was sent.
    QVERIFY2(sent.isEmpty() ? e.sent.isEmpty() : e.sent.startsWith(sent), qPrintable(e.sent));
    QVERIFY2(QRegularExpression(received).match(e.received).hasMatch(), qPrintable(e.received));
}

// Follows the file while the server is still writing it, then halts the server and expects a
// regular end.
void TestTrafficLogE2e::headlessServerWritesTheFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Installation::Result result;
    QVERIFY(!Installation::createDatabases(dir.path(), &result));
    qputenv("PONDRA_HOME", dir.path().toLocal8Bit());
    qputenv("TMPDIR", dir.path().toLocal8Bit());
    QVERIFY(writeScaleWorkstation(dir.path()));
    Simulator sim;
    QVERIFY(sim.startScale(dir.path(), 12340));

    const QString traffic = dir.filePath("traffic.log");
    QProcess server;
    server.setProcessEnvironment(serverEnvironment(dir.path()));
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(buildPath("src/apps/pondra-server"), {"--headless", "--traffic-log", traffic});
    QVERIFY(server.waitForStarted());
    auto stop = qScopeGuard([&] {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(3000);
        }
    });
    // Flushed line by line: readable while the server runs.
    const QString time = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}";
    Exchange e;
    const bool seen = QTest::qWaitFor(
        [&] {
            // The whole file is parsed afresh on each pass and the result replaced, so nothing is
            // counted twice; the checks after the wait use the last pass.
            e = readExchange(fileText(traffic), time);
            return e.received.contains("G,") && e.received.count("<LF>") >= 2;
        },
        20000);
    // On a timeout the raw file is quoted, which also shows lines the parser could not split.
    QVERIFY2(seen, fileText(traffic).constData());
    QVERIFY2(e.badLines.isEmpty(), qPrintable(e.badLines.join('\n')));
    QVERIFY2(e.sent.startsWith("G"), qPrintable(e.sent));
    QVERIFY2(e.received.contains(QRegularExpression("G,\\s*12340<CR><LF>")), qPrintable(e.received));

    const HaltorRun haltor = runHaltor(dir.path());
    QVERIFY(haltor.finished);
    // The server has to end by itself after runHaltor(); the guard's kill is for the early
    // returns.
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitCode(), 0);
}

// No databases and no simulator are set up, so the refusal has to come without them.
void TestTrafficLogE2e::headlessServerRefusesAnUnwritableFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString traffic = dir.filePath("no-such-folder/traffic.log");
    QProcess server;
    server.setProcessEnvironment(serverEnvironment(dir.path()));
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(buildPath("src/apps/pondra-server"), {"--headless", "--traffic-log", traffic});
    // A server that carried on without its traffic file would run into this limit.
    QVERIFY(server.waitForFinished(10000));
    // 3 tells the refusal apart from the 0 of a regular end.
    QCOMPARE(server.exitCode(), 3);
    QVERIFY2(server.readAll().contains(traffic.toUtf8()), "the message names the file");
}

// The waits and child processes need an application object, but the test itself needs no display.
QTEST_GUILESS_MAIN(TestTrafficLogE2e)
#include "tst_trafficlog_e2e.moc"
