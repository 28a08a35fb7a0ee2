// The record editor, the telephone editor and the settings dialog's drop-downs
// of the real pondra on a real X server (Xvfb), driven with real mouse clicks and key presses through xdotool:
// the popups, focus changes and key handling of the xcb platform, which the
// offscreen tests never meet. pondra runs a script that tells where a widget
// is ("where NAME FILE") and waits for the test's "go" file after each step.
#include "DatabaseFiles.h"
#include "IniFile.h"
#include "MasterDataFixture.h"
#include "ServerProcess.h"
#include "WorkstationConfig.h"
#include "XDisplay.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace pondra;
using pondra::test::XDisplay;

namespace {

// One pondra on a demo installation, and the hand-over of its script.
class Office
{
public:
    explicit Office(XDisplay& x) : m_x(x) {}
    ~Office()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    // A demo installation with the workstation's language (1 German, 2 Dutch).
    QString install(int language)
    {
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        QProcess admin;
        admin.setProcessEnvironment(test::officeEnvironment(home()));
        admin.setProcessChannelMode(QProcess::MergedChannels);
        admin.start(test::buildPath(QStringLiteral("src/apps/pondra-admin")),
                    {"init", home(), "--workstation", "--home", home(), "--demo"});
        if (!admin.waitForFinished(60000) || admin.exitCode() != 0)
            return QString::fromLocal8Bit(admin.readAll());
        qputenv("PONDRA_HOME", home().toLocal8Bit());
        const WorkstationConfig where;
        if (!IniFile(where.filePath()).setValues({{"General", "Language", QString::number(language)}}))
            return QStringLiteral("cannot write ") + where.filePath();
        return {};
    }

    QString home() const { return m_dir.path(); }
    QString file(const QString& name) const { return QDir(home()).filePath(name); }

    bool start(const QString& script)
    {
        QFile f(file(QStringLiteral("steps.script")));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
            return false;
        f.write(script.arg(home()).toUtf8());
        f.close();
        QProcessEnvironment env = m_x.environment(test::officeEnvironment(home()));
        QDir().mkpath(file(QStringLiteral("runtime")));
        QFile::setPermissions(file(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), file(QStringLiteral("runtime")));
        m_process.setProcessEnvironment(env);
        m_process.start(test::buildPath(QStringLiteral("src/apps/pondra")), {"--script", f.fileName()});
        return m_process.waitForStarted(5000);
    }

    // The rectangle the script wrote into NAME.rect; empty when pondra ended
    // or did not get there within the time.
    QRect where(const QString& name, int timeoutMs = 30000)
    {
        const QString path = file(name + QStringLiteral(".rect"));
        (void)QTest::qWaitFor(
            [&] { return QFile::exists(path) || m_process.state() == QProcess::NotRunning; }, timeoutMs);
        if (!QFile::exists(path)) {
            m_said += m_process.readAllStandardOutput() + m_process.readAllStandardError();
            const bool ended = m_process.state() == QProcess::NotRunning;
            const bool crashed = ended && m_process.exitStatus() == QProcess::CrashExit;
            m_why = QStringLiteral("pondra did not tell where %1 is (%2):\n%3")
                        .arg(name,
                             crashed ? QStringLiteral("crashed")
                             : ended ? QStringLiteral("ended")
                                     : QStringLiteral("still running"),
                             QString::fromLocal8Bit(m_said));
            return {};
        }
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QStringList n = QString::fromUtf8(f.readAll()).split(u' ', Qt::SkipEmptyParts);
        return n.size() == 4 ? QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt()) : QRect();
    }
    // Lets the script go on past "exists HOME/NAME.go".
    void go(const QString& name)
    {
        QFile f(file(name + QStringLiteral(".go")));
        f.open(QIODevice::WriteOnly);
    }

    // Waits for the end; the exit code (-1 while still running, 128 + the
    // signal after a crash: 139 for a segmentation fault) and all it printed.
    int finish(QByteArray* output, int timeoutMs = 60000)
    {
        m_process.waitForFinished(timeoutMs);
        *output = m_said + m_process.readAllStandardOutput() + m_process.readAllStandardError();
        if (m_process.state() != QProcess::NotRunning)
            return -1;
        return m_process.exitStatus() == QProcess::CrashExit ? 128 + m_process.exitCode()
                                                             : m_process.exitCode();
    }
    // Why the last step failed, with what pondra printed.
    QString why() const { return m_why; }

private:
    XDisplay& m_x;
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_said;
    QString m_why;
};

// The customers' list shown: the script part that every case starts with.
const QString OpenCustomers = QStringLiteral("timeout 30000\n"
                                             "visible frmConsole\n"
                                             "where navigatorTree %1/tree.rect 0.0\n"
                                             "exists %1/tree.go\n"
                                             "visible mainList\n"
                                             "where mainList %1/row.rect 0\n"
                                             "exists %1/row.go\n");

// The steps of one "where, then act" pair in the script.
QString step(const QString& name, const QString& widget, const QString& row = {})
{
    return QStringLiteral("where %1 %3/%2.rect %4\nexists %3/%2.go\n")
        .arg(widget, name, QStringLiteral("%1"), row);
}

// The share of the image's pixels tinted yellow like the demo workstation's
// focus colour (bgColor 9107443, #f3f78a): the style draws a drop-down's
// background as a gradient of it, and plain controls are grey and white.
double shareOfFocusTint(const QString& png)
{
    const QImage image(png);
    if (image.isNull())
        return -1;
    qsizetype tinted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            tinted += std::abs(c.red() - c.green()) < 30 && std::min(c.red(), c.green()) - c.blue() > 40;
        }
    }
    return double(tinted) / (image.width() * image.height());
}

// The customer with that telephone number as pondra stored it: role, country,
// blocked, status, name.
QVariantList storedCustomer(const QString& home, const QString& phone)
{
    DatabaseFiles& files = DatabaseFiles::instance();
    files.closeAll();
    files.setPath(DbRole::MasterData, QDir(home).filePath(dbFileName(DbRole::MasterData)));
    db::Database* master = files.connection(DbRole::MasterData);
    const QList<QVariantList> rows =
        master ? test::allRows(
                     *master,
                     QStringLiteral("select VART, LAND, GESPERRT, STATUS, Name1 from KUN where TELEFON = ?"),
                     {phone})
               : QList<QVariantList>();
    files.closeAll();
    return rows.value(0);
}

} // namespace

class TestEditorXcb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyControlKind_data();
    void everyControlKind();
    void telephoneEditorLeaves_data();
    void telephoneEditorLeaves();
    void settingsProfileDropDown_data();
    void settingsProfileDropDown();

private:
    std::unique_ptr<XDisplay> m_x;
};

void TestEditorXcb::initTestCase()
{
    m_x = std::make_unique<XDisplay>();
    QVERIFY2(m_x->isRunning(), qPrintable(m_x->error()));
}

void TestEditorXcb::everyControlKind_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("newRecord");
    QTest::newRow("German, new customer") << 1 << true;
    QTest::newRow("German, existing customer") << 1 << false;
    QTest::newRow("Dutch, new customer") << 2 << true;
    QTest::newRow("Dutch, existing customer") << 2 << false;
}

// Every kind of control clicked with the mouse: line edits, both drop-downs
// (each opened and an entry picked from its popup, "Land" after Tab gave it
// the focus), the check box, the number field and the tool bar's save.
void TestEditorXcb::everyControlKind()
{
    QFETCH(int, language);
    QFETCH(bool, newRecord);
    XDisplay& x = *m_x;
    Office office(x);
    const QString why = office.install(language);
    QVERIFY2(why.isEmpty(), qPrintable(why));

    const QString script =
        OpenCustomers + QStringLiteral("visible field_LAND\n") + step("name", "field_NAME") +
        step("phone", "field_TELEFON") + step("role", "field_VART") + step("roleEntry", "field_VART", "3") +
        step("blocked", "field_GESPERRT") + step("status", "field_STATUS") + step("town", "field_ORT") +
        QStringLiteral(
            "focused field_LAND\nscreenshot %1/focused.png field_LAND\nscreenshot %1/left.png field_NAME\n") +
        step("country", "field_LAND") + step("countryEntry", "field_LAND", "0") + step("save", "editorSave") +
        QStringLiteral("hidden field_LAND\nvisible mainList\nquit\n");
    QVERIFY(office.start(script));

    // A check box takes the click on its box, at the left of its rectangle.
    auto clickAt = [&](const QString& name, bool atLeft = false) {
        const QRect r = office.where(name);
        if (r.isEmpty())
            return false;
        const bool clicked = x.click(atLeft ? QPoint(r.left() + r.height() / 2, r.center().y()) : r.center());
        office.go(name);
        return clicked;
    };
    QVERIFY2(clickAt("tree"), qPrintable(office.why() + x.error()));
    const QRect row = office.where("row");
    QVERIFY(!row.isEmpty());
    if (newRecord)
        QVERIFY(x.click(row.center()) && x.key("F2"));
    else
        QVERIFY(x.click(row.center(), 1, true));
    office.go("row");

    const QString phone = QStringLiteral("0228 5660%1%2").arg(language).arg(int(newRecord));
    QVERIFY2(clickAt("name"), qPrintable(office.why() + x.error()));
    if (newRecord)
        QVERIFY(x.type(QStringLiteral("Xcb Erdbau")));
    QVERIFY2(clickAt("phone"), qPrintable(office.why() + x.error()));
    QVERIFY(x.key("ctrl+a") && x.type(phone));
    QVERIFY2(clickAt("role"), qPrintable(office.why() + x.error()));
    QVERIFY2(clickAt("roleEntry"), qPrintable(office.why() + x.error()));
    QVERIFY2(clickAt("blocked", true), qPrintable(office.why() + x.error()));
    QVERIFY2(clickAt("status"), qPrintable(office.why() + x.error()));
    QVERIFY(x.key("ctrl+a") && x.type(QStringLiteral("7")));
    QVERIFY2(clickAt("town"), qPrintable(office.why() + x.error()));
    QVERIFY(x.key("Tab")); // the focus into "Land", then the click on it
    QVERIFY2(clickAt("country"), qPrintable(office.why() + x.error()));
    QVERIFY2(clickAt("countryEntry"), qPrintable(office.why() + x.error()));
    QVERIFY2(clickAt("save"), qPrintable(office.why() + x.error()));

    QByteArray output;
    const int code = office.finish(&output);
    QVERIFY2(code == 0, qPrintable(QStringLiteral("exit %1\n").arg(code) + QString::fromLocal8Bit(output)));
    QVERIFY2(output.contains("ok: quit"), output.constData());

    // The control with the focus shows the workstation's colour, the one left behind does not.
    const double focused = shareOfFocusTint(office.file("focused.png"));
    const double left = shareOfFocusTint(office.file("left.png"));
    QVERIFY2(focused > 0.3 && left >= 0 && left < 0.05,
             qPrintable(QStringLiteral("tinted: focused %1, left %2").arg(focused).arg(left)));

    // The picked entries are stored: role 4 is the fourth entry, "A" the first country.
    const QVariantList stored = storedCustomer(office.home(), phone);
    QVERIFY2(!stored.isEmpty(), "no customer with the typed telephone number");
    QCOMPARE(stored.at(0).toInt(), 4);
    QCOMPARE(stored.at(1).toString(), QStringLiteral("A"));
    QVERIFY2(stored.at(2).toBool(), "the click did not tick \"blocked\"");
    QCOMPARE(stored.at(3).toInt(), 7);
    if (newRecord)
        QCOMPARE(stored.at(4).toString(), QStringLiteral("Xcb Erdbau"));
}

void TestEditorXcb::telephoneEditorLeaves_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("F3 saves and leaves") << QStringLiteral("F3");
    QTest::newRow("Escape leaves") << QStringLiteral("Escape");
}

// "Neu" on the telephone tab of a customer without entries opens the
// telephone editor; a real key press leaves it and the navigator is back.
void TestEditorXcb::telephoneEditorLeaves()
{
    QFETCH(QString, key);
    XDisplay& x = *m_x;
    Office office(x);
    const QString why = office.install(1);
    QVERIFY2(why.isEmpty(), qPrintable(why));

    const QString script =
        OpenCustomers + step("telTab", "frmConsole>QTabBar", "0") + QStringLiteral("wait 500\n") +
        step("subList", "subList") + step("newEntry", "new") + QStringLiteral("visible telephoneEditor\n") +
        QStringLiteral("wait 300\n") + step("input", "telephoneEditor>QLineEdit") +
        QStringLiteral("hidden telephoneEditor\nvisible frmConsole\nfocused subList\nquit\n");
    QVERIFY(office.start(script));

    auto clickAt = [&](const QString& name, int button = 1) {
        const QRect r = office.where(name);
        if (r.isEmpty())
            return false;
        const bool clicked = x.click(r.center(), button);
        office.go(name);
        return clicked;
    };
    QVERIFY2(clickAt("tree"), qPrintable(office.why() + x.error()));
    // The first customer: no telephone entries in the demo data.
    QVERIFY2(clickAt("row"), qPrintable(office.why() + x.error()));
    QVERIFY2(clickAt("telTab"), qPrintable(office.why() + x.error()));
    QVERIFY2(clickAt("subList", 3), qPrintable(office.why() + x.error()));
    QVERIFY2(clickAt("newEntry"), qPrintable(office.why() + x.error()));
    QVERIFY2(clickAt("input"), qPrintable(office.why() + x.error()));
    QVERIFY(x.type(QStringLiteral("0228 566000")));
    QVERIFY(x.key(key));

    QByteArray output;
    const int code = office.finish(&output);
    QVERIFY2(code == 0, qPrintable(QStringLiteral("exit %1\n").arg(code) + QString::fromLocal8Bit(output)));
    QVERIFY2(output.contains("ok: quit"), output.constData());
    // F3 saves; Escape asks whether to save the changed entry, and a scripted
    // run answers every question with yes: stored either way, so the key
    // reached the editor and not some other window.
    DatabaseFiles& files = DatabaseFiles::instance();
    files.closeAll();
    files.setPath(DbRole::MasterData, office.file(dbFileName(DbRole::MasterData)));
    db::Database* master = files.connection(DbRole::MasterData);
    QVERIFY(master);
    QCOMPARE(
        test::scalar(*master, QStringLiteral("select count(*) from TEL where Nummer = ?"), {"0228 566000"})
            .toInt(),
        1);
    files.closeAll();
}

void TestEditorXcb::settingsProfileDropDown_data()
{
    QTest::addColumn<int>("language");
    QTest::newRow("German") << 1;
    QTest::newRow("Dutch") << 2;
}

// The settings dialog's list of terminal profiles opened with the mouse and an
// entry picked from its popup: the choice shows, the dialog stays, nothing crashes.
void TestEditorXcb::settingsProfileDropDown()
{
    QFETCH(int, language);
    XDisplay& x = *m_x;
    Office office(x);
    const QString why = office.install(language);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // The weighing window in front, as without AutoLoad: the settings open from its menu.
    QVERIFY(IniFile(WorkstationConfig().filePath()).setValues({{"General", "AutoLoad", "0"}}));
    // Entry 0 leaves the choice to the terminal type; the profiles follow by
    // name: alibi, dialect1, dialect2, sics, sma, stgs, toledo.
    const QString script = QStringLiteral("timeout 30000\nmenu 1203\nvisible settingsDialog\n") +
                           step("profile", "terminalProfile") + step("toledo", "terminalProfile", "7") +
                           QStringLiteral("text terminalProfile toledo - .*\n"
                                          "screenshot %1/settings.png settingsDialog\n"
                                          "visible settingsDialog\nquit\n");
    QVERIFY(office.start(script));
    for (const QString& name : {QStringLiteral("profile"), QStringLiteral("toledo")}) {
        const QRect r = office.where(name);
        QVERIFY2(!r.isEmpty(), qPrintable(office.why()));
        QVERIFY2(x.click(r.center()), qPrintable(x.error()));
        office.go(name);
    }
    QByteArray output;
    const int code = office.finish(&output);
    QVERIFY2(code == 0, qPrintable(QStringLiteral("exit %1\n").arg(code) + QString::fromLocal8Bit(output)));
    QVERIFY2(output.contains("ok: quit"), output.constData());
    QVERIFY(QFile::exists(office.file(QStringLiteral("settings.png"))));
}

QTEST_GUILESS_MAIN(TestEditorXcb)
#include "tst_editor_xcb.moc"
