// The shipped form designer on a demo installation made by pondra-admin:
// start rules, a drag of the slip's net weight in the layout editor that the
// printed slip follows, the exchange-file round trip of that form, and the
// office program's menu entry that starts druma.
#include "Database.h"
#include "DesignerFixture.h"
#include "FormCatalogue.h"
#include "Recordset.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

using namespace pondra;

namespace {

// Builds the path from PONDRA_BUILD_DIR, so the programs under test come from the build tree and
// not from the search path. With the variable unset the path starts at /src/apps and the start
// fails, which run() reports as -1.
QString program(const QString& name)
{
    return qEnvironmentVariable("PONDRA_BUILD_DIR") + QStringLiteral("/src/apps/") + name;
}

struct Word
{
    QRectF box;
    QString text;
};

// The words of page 1 of a PDF with their boxes in points (pdftotext -bbox).
QList<Word> pdfWords(const QString& pdf)
{
    // When pdftotext is missing or prints nothing, the list stays empty. wordNear() then gives a
    // null box and the caller's isNull() check fails the test.
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
             QStringLiteral("1"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    // The pattern expects the four attributes in exactly this order. The text is taken as it
    // stands in the markup, so an entity such as &amp; is not decoded.
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<Word> words;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    for (auto it = word.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        words.append({QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                             QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())),
                      m.captured(5)});
    }
    return words;
}

// The word with this text whose bottom is nearest to y; an empty box when there is none.
QRectF wordNear(const QList<Word>& words, const QString& text, double y)
{
    QRectF best;
    // A null box means no match so far, so the first word with the text is taken whatever its
    // distance. On equal distance the earlier word stays, because the comparison is strict.
    for (const Word& w : words)
        if (w.text == text && (best.isNull() || qAbs(w.box.bottom() - y) < qAbs(best.bottom() - y)))
            best = w.box;
    return best;
}

// The process ids whose command line is this program with this argument, on this installation.
QList<qint64> processesOf(const QString& path, const QString& argument, const QString& home)
{
    QList<qint64> found;
    // /proc also holds directories that are not processes; only names that are whole numbers count
    // as ids.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        // A process can end between the listing and this open, so a failed open skips the entry
        // and is no error.
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // The arguments are separated by zero bytes and the last one is closed by one too. A
        // program started with one argument therefore splits into three parts, the third empty.
        const QList<QByteArray> args = f.readAll().split('\0');
        if (args.size() < 2 || QString::fromLocal8Bit(args[1]) != argument ||
            QFileInfo(QString::fromLocal8Bit(args[0])).canonicalFilePath() !=
                QFileInfo(path).canonicalFilePath())
            continue;
        // The environment tells this installation's processes from those of another one running on
        // the same machine. Whole entries are compared, so a home whose path merely begins with
        // this one does not match.
        QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
        if (environ.open(QIODevice::ReadOnly) &&
            environ.readAll().split('\0').contains(QByteArray("PONDRA_HOME=") + home.toLocal8Bit()))
            found.append(pid);
    }
    return found;
}

} // namespace

// The test functions run in the order of their declaration on one installation that initTestCase()
// makes. What one leaves behind, the next one finds: a druma still running would upset the later
// tests, and the dragged field stays moved.
class TestDrumaE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startRules();
    void draggedNetWeightPrintsAtItsNewPlace();
    void officeMenuStartsDruma();

private:
    QProcessEnvironment environment() const;
    int run(const QString& name, const QStringList& args, QByteArray* err = nullptr, int timeoutMs = 60000);
    QString script(const QString& text);

    // Holds the installation, the scripts, the PDFs and the exchange file; the directory goes with
    // this object.
    QTemporaryDir m_tmp;
    QString m_home;
    QString m_data;
};

// Each child process started through QProcess here gets this environment. PONDRA_HOME leads it to
// the test's installation, offscreen lets it open windows without a display, and LC_ALL overrides
// the locale settings of the machine.
QProcessEnvironment TestDrumaE2e::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PONDRA_HOME"), m_home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return env;
}

// Starts a program and waits for its end. The result is its exit code, or -1 when it did not
// start, ran past the time limit or crashed. After a timeout err keeps its former content.
int TestDrumaE2e::run(const QString& name, const QStringList& args, QByteArray* err, int timeoutMs)
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(program(name), args);
    if (!p.waitForFinished(timeoutMs)) {
        // The second wait lets the killed process really end before the QProcess object is
        // destroyed.
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (err)
        *err = p.readAllStandardError() + p.readAllStandardOutput();
    // After a crash the exit code means nothing, so the exit status is asked first.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString TestDrumaE2e::script(const QString& text)
{
    // The counter gives each script its own file, so a script in use by a running copy is not
    // overwritten by the next one.
    static int n = 0;
    const QString path = m_tmp.filePath(QStringLiteral("script%1.txt").arg(++n));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text.toUtf8());
    return path;
}

void TestDrumaE2e::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_home = m_tmp.filePath(QStringLiteral("home"));
    m_data = m_tmp.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(m_home));
    QByteArray out;
    // Only the home directory is made beforehand; the data directory is named to init but not
    // created here. If this fails, Qt Test skips the test functions that follow.
    QCOMPARE(run(QStringLiteral("pondra-admin"),
                 {QStringLiteral("init"), m_data, QStringLiteral("--demo"), QStringLiteral("--workstation"),
                  QStringLiteral("--home"), m_home},
                 &out),
             0);
}

void TestDrumaE2e::startRules()
{
    // Without the product name nothing starts.
    QByteArray err;
    // The refusal also ends with exit code 0, so the code alone proves nothing and the message has
    // to be checked as well.
    QCOMPARE(run(QStringLiteral("druma"), {QStringLiteral("--print-messages")}, &err), 0);
    QVERIFY2(err.contains("Programm kann nicht direkt gestartet werden!"), err.constData());

    // With it, the catalogue stands without an error.
    QCOMPARE(
        run(QStringLiteral("druma"), {QStringLiteral("Pondra"), QStringLiteral("--exit-when-shown")}, &err),
        0);

    // A second copy on the same workstation is refused.
    QProcess first;
    // The script's long wait keeps the first copy alive while the second one starts. Its echo is
    // the sign that it is up; without waiting for that output the second copy could win the race.
    first.setProcessEnvironment(environment());
    first.start(program(QStringLiteral("druma")), {QStringLiteral("Pondra"), QStringLiteral("--script"),
                                                   script(QStringLiteral("echo up\nwait 60000\nquit\n"))});
    QVERIFY(first.waitForReadyRead(30000)); // "ok: echo up": the first copy stands
    QCOMPARE(
        run(QStringLiteral("druma"), {QStringLiteral("Pondra"), QStringLiteral("--print-messages")}, &err),
        0);
    QVERIFY2(err.contains("druma Anwendung bereits geladen"), err.constData());
    // Ends the first copy without sitting out its script. The wait matters, since the following
    // tests start druma again on the same home.
    first.kill();
    first.waitForFinished();
}

void TestDrumaE2e::draggedNetWeightPrintsAtItsNewPlace()
{
    db::Error e;
    auto documents = db::Database::open(QDir(m_data).filePath("PondraBel.db"), {}, &e);
    QVERIFY(documents);
    // Takes the lowest numbered weighing with a net weight, so there is a number to look for on
    // the printed slip.
    auto rs =
        documents->openRecordset(QStringLiteral("select Nr, Gewicht from WIE where Gewicht > 0 order by Nr"),
                                 db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    const QString number = rs->value(0).toString();
    const QString net = rs->value(1).toString();
    // The recordset goes before its database, and both are closed before other programs work on
    // the installation.
    rs.reset();
    documents.reset();

    const QString before = m_tmp.filePath(QStringLiteral("before.pdf"));
    const QString after = m_tmp.filePath(QStringLiteral("after.pdf"));
    QByteArray out;
    QCOMPARE(run(QStringLiteral("pondra-admin"),
                 {QStringLiteral("slip"), number, QStringLiteral("--pdf"), before}, &out),
             0);

    // The standard slip in the layout editor; its net weight (section 1 at
    // 1134/2900, X 5504, Y 4950) dragged 100 pixels right and 50 down.
    const QString steps = QStringLiteral("rows catalogueTree 1\n"
                                         "key catalogueTree Down\n"
                                         "enabled edit\n"
                                         "click edit\n"
                                         "visible field_1_27\n"
                                         "drag field_1_27 100 50\n"
                                         "text xPos 6912\n"
                                         "click save\n"
                                         "wait 300\n"
                                         "quit\n");
    QByteArray err;
    // The script selects the form in the catalogue, opens the editor, drags and saves. The label's
    // name is made of section and Sort, so field_1_27 is the row read back below.
    QCOMPARE(run(QStringLiteral("druma"),
                 {QStringLiteral("Pondra"), QStringLiteral("--script"), script(steps)}, &err),
             0);

    auto forms = db::Database::open(QDir(m_data).filePath("PondraForm.db"), {}, &e);
    QVERIFY(forms);
    auto field = forms->openRecordset(
        QStringLiteral(
            "select X, Y from formularfelder where type = 'WS' and nr = 1 and sektion = 1 and Sort = 27"),
        db::RecordsetType::Snapshot);
    QVERIFY(field && !field->eof());
    // 1500 and 750 twips further, then down to the 144-twip grid.
    QCOMPARE(field->value(0).toInt(), 6912);
    // 4950 + 750 = 5700 lies between 39 and 40 grid steps, and 39 * 144 = 5616.
    QCOMPARE(field->value(1).toInt(), 5616);
    field.reset();

    QCOMPARE(run(QStringLiteral("pondra-admin"),
                 {QStringLiteral("slip"), number, QStringLiteral("--pdf"), after}, &out),
             0);
    // A text ends on its line: the bottom of the number is the section top + Y.
    const QRectF was = wordNear(pdfWords(before), net, (2900 + 4950) / 20.0);
    const QRectF now = wordNear(pdfWords(after), net, (2900 + 5616) / 20.0);
    QVERIFY(!was.isNull() && !now.isNull());
    QVERIFY2(qAbs(was.bottom() - (2900 + 4950) / 20.0) <= 3, qPrintable(QString::number(was.bottom())));
    QVERIFY2(qAbs(now.bottom() - (2900 + 5616) / 20.0) <= 3, qPrintable(QString::number(now.bottom())));
    // The right edges should be 1408 twips, or 70.4 points, apart. Comparing the two prints with
    // each other needs no knowledge of how the text is aligned in its field.
    QVERIFY2(qAbs((now.right() - was.right()) - (6912 - 5504) / 20.0) <= 3,
             qPrintable(QStringLiteral("%1 -> %2").arg(was.right()).arg(now.right())));

    // The form travels through an exchange file and comes back field for field.
    test::DesignerInstallation copy;
    // The fixture is not created but takes over the open database of the demo installation, so its
    // helpers work on that. From here on forms is empty.
    copy.forms = std::move(forms);
    QString written;
    QVERIFY(exportForm(*copy.forms, QStringLiteral("WS;1"), m_tmp.path(), &written).ok());
    // Starts with another value than the expected one, so the comparison shows that importForm()
    // really set it.
    ImportOutcome outcome = ImportOutcome::NoFileName;
    QVERIFY(importForm(*copy.forms, written, QStringLiteral("9"), &outcome).ok());
    QCOMPARE(int(outcome), int(ImportOutcome::Imported));
    // The export ran after the drag was saved, so the moved net weight is part of what is
    // compared.
    QCOMPARE(copy.fieldColumns(9), copy.fieldColumns(1));
    QCOMPARE(copy.rows("select * from formulare where Nr = 9", {}, 2, 48),
             copy.rows("select * from formulare where Nr = 1", {}, 2, 48));
}

void TestDrumaE2e::officeMenuStartsDruma()
{
    const QString druma = program(QStringLiteral("druma"));
    // A druma already running on this home would be mistaken for the one started by the menu.
    QVERIFY(processesOf(druma, QStringLiteral("Pondra"), m_home).isEmpty());
    QByteArray err;
    const int rc = run(QStringLiteral("pondra"),
                       {QStringLiteral("--script"), script(QStringLiteral("menu 1937\nwait 500\nquit\n"))},
                       &err, 120000);
    QVERIFY2(rc == 0, err.constData());

    // pondra did not wait for it: druma runs on after pondra ended.
    QList<qint64> started;
    // The new process may not show up in /proc at once, so it is looked for about every 100 ms for
    // up to 15 seconds.
    QElapsedTimer clock;
    clock.start();
    while (started.isEmpty() && clock.elapsed() < 15000) {
        started = processesOf(druma, QStringLiteral("Pondra"), m_home);
        QTest::qWait(100);
    }
    // With no process found the test returns here, before first() is called on an empty list. The
    // process is not a child of this test, so it is ended by signal and not through QProcess.
    QCOMPARE(started.size(), 1);
    ::kill(pid_t(started.first()), SIGTERM);
}

// The windows belong to the child processes; the test itself needs no more than a core
// application.
QTEST_GUILESS_MAIN(TestDrumaE2e)
#include "tst_druma_e2e.moc"
