// The server's status window offscreen: stop button, settings frame, message window.
#include "IniFile.h"
#include "Installation.h"
#include "ServerWindow.h"
#include "TerminalServer.h"
#include "Texts.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

using namespace pondra;

// Runs a real TerminalServer with its ServerWindow through one continuous sequence on a temporary
// installation. The ini file is written first, the server is started from that folder, and the
// window is then built on the running server. The checks look at the window from outside, through
// its accessors and child widgets, and compare it with the server's log and the ini file. The
// order matters: the stop action is enabled by a pass of timer 4, and saving the settings comes
// last because it sets the server stopping.
class TestServerWindow : public QObject
{
    Q_OBJECT

private slots:
    void windowFollowsServer();
};

void TestServerWindow::windowFollowsServer()
{
    QTemporaryDir dir;
    Installation::Result result;
    QVERIFY(!Installation::createDatabases(dir.path(), &result));
    const QString ws = dir.path() + QStringLiteral("/WS/TESTPC");
    QDir().mkpath(ws);
    IniFile ini(ws + QStringLiteral("/Pondra.ini"));
    QVERIFY(ini.setValues({
        {QStringLiteral("Database"), QStringLiteral("Data"), dir.filePath(QStringLiteral("PondraSta.db"))},
        {QStringLiteral("Database"), QStringLiteral("System"), dir.filePath(QStringLiteral("PondraSys.db"))},
        {QStringLiteral("Database"), QStringLiteral("Belege"), dir.filePath(QStringLiteral("PondraBel.db"))},
        {QStringLiteral("Server"), QStringLiteral("IP"), QStringLiteral("10.1.1.1")},
        {QStringLiteral("Server"), QStringLiteral("Port"), QStringLiteral("4001")},
    }));
    ServerOptions options;
    options.programFolder = dir.path();
    options.computerName = QStringLiteral("TESTPC");
    options.commandName = dir.filePath(QStringLiteral("cmd.sock"));
    options.timerScale = 1000;
    TerminalServer server(options);
    QCOMPARE(server.start(), TerminalServer::StartResult::Started);
    ServerWindow window(&server);
    QCOMPARE(window.windowTitle(), QStringLiteral("PondraServer"));
    // The offscreen platform has no system tray: without the tray icon the
    // window is the only way to see and stop the server, so it shows itself,
    // and "close" minimises it instead of hiding it for good.
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    QVERIFY(!window.trayIcon());
    QVERIFY(window.isVisible());
    QAction* close = window.findChild<QAction*>(QStringLiteral("close"));
    QVERIFY(close);
    close->trigger();
    QVERIFY(window.isVisible());
    QVERIFY(window.isMinimized());
    window.showNormal();
    QVERIFY(!window.stopAction()->isEnabled());
    server.timer4Pass();
    QVERIFY(window.stopAction()->isEnabled());

    // The window shows exactly the server's 10,000 characters.
    for (int i = 0; i < 120; ++i)
        server.WriteMSG(QStringLiteral("line %1 ").arg(i) + QString(90, u'x'));
    QString expected = server.log().windowText();
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    expected.chop(1);
    QCOMPARE(window.messageText(), expected);
    QVERIFY(!window.messageText().startsWith(QStringLiteral("line 0 ")));

    window.show();
    window.showSettings();
    QVERIFY(window.settingsFrame()->isVisible());
    auto edits = window.settingsFrame()->findChildren<QLineEdit*>();
    QCOMPARE(edits.size(), 2);
    QCOMPARE(edits.at(0)->text(), QStringLiteral("10.1.1.1"));
    QCOMPARE(edits.at(1)->text(), QStringLiteral("4001"));
    edits.at(1)->setText(QStringLiteral("5002x"));
    window.settingsFrame()->findChild<QCheckBox*>()->setChecked(true);
    QVERIFY(server.log().logFileName().isEmpty());
    window.saveSettings();
    QVERIFY(!window.settingsFrame()->isVisible());
    IniFile after(ws + QStringLiteral("/Pondra.ini"));
    QCOMPARE(after.value(QStringLiteral("Server"), QStringLiteral("Port")), QStringLiteral("5002"));
    QCOMPARE(after.value(QStringLiteral("Server"), QStringLiteral("Logging")), QStringLiteral("1"));
    // The server starts anew in place with the saved values, and says so; the
    // window stays, with its earlier lines.
    QVERIFY(!server.isTimerActive(6));
    QVERIFY(!server.isClosed());
    QVERIFY(window.isVisible());
    QVERIFY(server.isTimerActive(3)); // the port and the readers are opened again
    QCOMPARE(server.settings().port, 5002);
    QVERIFY(!server.log().logFileName().isEmpty()); // logging now on
    const QStringList lines = window.messageText().split(u'\n');
    QVERIFY(lines.size() >= 3);
    QVERIFY2(lines.at(lines.size() - 2).endsWith(tx(5758)), qPrintable(window.messageText()));
    QVERIFY2(lines.last().endsWith(tx(5759)), qPrintable(window.messageText()));
    QVERIFY(window.messageText().contains(QStringLiteral("line 119 ")));
    QTest::qWait(50);
    QVERIFY(!server.isClosed());
    server.CloseApp();
}

QTEST_MAIN(TestServerWindow)
#include "tst_server_window.moc"
