// The audit trail end to end, through the shipped programs only: pondra-admin
// makes a demo installation, the real pondra changes one weighing and cancels
// another in its weighing window, driven by a script (--script), and shows
// the first one's history from the navigator (F7) in German and in Dutch;
// pondra-admin verify passes; a change made with the sqlite3 tool past the
// program makes verify exit 1 naming the weighing and the field.
#include "IniFile.h"
#include "ServerProcess.h"
#include "Texts.h"
#include "WorkstationConfig.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace pondra;

namespace {

QString program(const QString& name)
{
    return qEnvironmentVariable("PONDRA_BUILD_DIR") + QStringLiteral("/src/apps/") + name;
}

struct Run
{
    int exitCode = -1;
    QString out;
};

Run run(const QProcessEnvironment& env, const QString& executable, const QStringList& args,
        int timeoutMs = 120000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(executable, args);
    Run r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(3000);
    } else if (p.exitStatus() == QProcess::NormalExit) {
        r.exitCode = p.exitCode();
    }
    r.out = QString::fromUtf8(p.readAll());
    return r;
}

QString sqlite(const QString& file, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {file, sql});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The navigator's tree: "Wiegungen" is the seventh line below the first.
const QString ToWeighings = QStringLiteral("click daten\nvisible navigatorTree\n") +
                            QStringLiteral("key navigatorTree Down\n").repeated(7) +
                            QStringLiteral("visible mainList\nwait 500\n");

} // namespace

class TestAuditE2e : public QObject
{
    Q_OBJECT

private slots:
    void historyAndCheckThroughThePrograms();
};

void TestAuditE2e::historyAndCheckThroughThePrograms()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString home = dir.path();
    const QString documents = QDir(home).filePath("PondraBel.db");
    const QProcessEnvironment env = test::officeEnvironment(home);
    Run made = run(env, program("pondra-admin"), {"init", home, "--workstation", "--home", home, "--demo"});
    QVERIFY2(made.exitCode == 0, qPrintable(made.out));

    // The demo's open weighings are its newest; the navigator lists the newest first.
    const QStringList open =
        sqlite(documents, "select Nr from WIE where gewicht=0 and storniert=0 order by Nr")
            .split('\n', Qt::SkipEmptyParts);
    QVERIFY(open.size() >= 2);
    const QString changed = open.last();
    const QString cancelled = open.at(open.size() - 2);
    QCOMPARE(sqlite(documents, "select max(Nr) from WIE"), changed);

    qputenv("PONDRA_HOME", home.toLocal8Bit());
    const QString workstationFile = WorkstationConfig().filePath();
    QVERIFY(QFile::exists(workstationFile));
    for (int language : {1, 2}) {
        QVERIFY(IniFile(workstationFile).setValue("General", "Language", QString::number(language)));
        TextLookup::instance().setUp(language, 0);
        const QString shot = QDir(home).filePath(QStringLiteral("history-%1.png").arg(language));
        QString script = QStringLiteral("timeout 30000\nvisible frmConsole\n");
        if (language == 1) {
            script +=
                QStringLiteral("click waage\nvisible yardList\n"
                               "dclick yardList %1\ntext number %2\nkeys remark Bremse defekt\nclick save\n"
                               "wait 500\n"
                               "dclick yardList %3\ntext number %4\nclick cancelled\nclick save\nwait 500\n")
                    .arg(open.size() - 1)
                    .arg(changed)
                    .arg(open.size() - 2)
                    .arg(cancelled);
        } else {
            script += QStringLiteral("click waage\nvisible yardList\n");
        }
        // The history of the newest weighing: its change, then the entry the demo data got.
        script +=
            ToWeighings +
            QStringLiteral("key mainList F7\nvisible AuditHistory\n"
                           "text auditTitle %1\nrows auditEntries 2\nscreenshot %2 AuditHistory\nquit\n")
                .arg(tx(5861).arg(changed), shot);
        QFile file(QDir(home).filePath("history.script"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(script.toUtf8());
        file.close();
        const Run office = run(env, program("pondra"), {"--script", file.fileName()}, 120000);
        QVERIFY2(office.exitCode == 0 && office.out.contains("ok: quit"), qPrintable(office.out));
        QVERIFY(QFile::exists(shot));
    }

    // The change, the cancellation: each one entry of the real program.
    QCOMPARE(sqlite(documents, "select Aktion || ' ' || Felder from PROT where Schluessel || '' = '" +
                                   changed + "' order by Nr"),
             QString("adopt []\nchange [[\"notizen\",\"\",\"Bremse defekt\"]]"));
    QCOMPARE(sqlite(documents, "select Aktion || ' ' || Felder from PROT where Schluessel || '' = '" +
                                   cancelled + "' order by Nr desc limit 1"),
             QString("cancel [[\"storniert\",\"0\",\"1\"]]"));
    QVERIFY(sqlite(documents, "select Programm from PROT order by Nr desc limit 1").startsWith("pondra "));
    QCOMPARE(sqlite(documents, "select storniert from WIE where Nr = " + cancelled), QString("1"));

    Run check = run(env, program("pondra-admin"), {"verify", "--home", home});
    QVERIFY2(check.exitCode == 0, qPrintable(check.out));

    // Past the program: the net weight of the changed weighing raised by sqlite3.
    QCOMPARE(sqlite(documents,
                    "update WIE set Gewicht = Gewicht + 500 where Nr = " + changed + "; select changes()"),
             QString("1"));
    check = run(env, program("pondra-admin"), {"verify", "--home", home});
    QCOMPARE(check.exitCode, 1);
    TextLookup::instance().setUp(2, 0); // the workstation file says Dutch now
    QVERIFY2(check.out.contains(tx(5880).arg(changed, "Gewicht", "500", "0")), qPrintable(check.out));
}

QTEST_GUILESS_MAIN(TestAuditE2e)
#include "tst_audit_e2e.moc"
