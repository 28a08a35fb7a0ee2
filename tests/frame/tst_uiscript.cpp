// The script commands that wait for the program or for whoever drives it:
// "disabled", "message" and "exists" go on once their condition holds, and
// end the script with 3 after the time-out when it never does. The script
// runs as in a program started with --script, on a real widget and with the
// messages going through the program's message handler.
#include "Messages.h"
#include "UiScript.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace pondra;

class TestUiScript : public QObject
{
    Q_OBJECT

private slots:
    void waitsForItsCondition_data();
    void waitsForItsCondition();
};

void TestUiScript::waitsForItsCondition_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("exitCode");
    // The program (below) disables the button "weigh", shows a message of two
    // lines and makes the file "go", each 300 ms after the start; "running"
    // stays enabled.
    QTest::newRow("disabled: the button becomes disabled") << "disabled weigh" << 0;
    QTest::newRow("disabled: the button stays enabled") << "disabled running" << 3;
    QTest::newRow("disabled: an action") << "disabled weighAction" << 0;
    QTest::newRow("message: the pattern matches across the lines") << "message ^No answer\\nA,17,$" << 0;
    QTest::newRow("message: nothing like it is shown") << "message storage" << 3;
    QTest::newRow("message: one message serves one line") << "message answer\nmessage answer" << 3;
    QTest::newRow("message: a bad pattern") << "message (" << 3;
    QTest::newRow("exists: the file is made") << "exists FOLDER/go" << 0;
    QTest::newRow("exists: the file never comes") << "exists FOLDER/never" << 3;
}

void TestUiScript::waitsForItsCondition()
{
    QFETCH(QString, script);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("script"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(("timeout 1000\n" + QString(script).replace("FOLDER", dir.path()) + "\nquit\n").toUtf8());
    file.close();

    const MessageHandler before = setMessageHandler({});
    setMessageHandler(before);
    auto restore = qScopeGuard([&before] { setMessageHandler(before); });
    ScriptedChecks checks;
    QVERIFY(setUpScriptedChecks({"program", "--script", file.fileName()}, &checks));
    QPushButton weigh;
    weigh.setObjectName("weigh");
    QPushButton running;
    running.setObjectName("running");
    QAction* action = weigh.addAction("weigh");
    action->setObjectName("weighAction");
    weigh.show();
    running.show();
    QTimer::singleShot(300, &weigh, [&] {
        weigh.setEnabled(false);
        action->setEnabled(false);
        showNotice("No answer\nA,17,");
        QFile go(dir.filePath("go"));
        QVERIFY(go.open(QIODevice::WriteOnly));
    });

    int code = -1;
    connect(&checks.script, &UiScript::finished, this, [&code](int c) { code = c; });
    checks.script.start();
    QVERIFY(QTest::qWaitFor([&] { return code >= 0; }, 5000));
    QCOMPARE(code, exitCode);
}

QTEST_MAIN(TestUiScript)
#include "tst_uiscript.moc"
