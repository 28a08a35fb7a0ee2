// A real print job: the test starts its own cupsd (private configuration and
// socket in a temporary folder), adds a cups-pdf queue, prints a slip through
// pondra-admin slip --printer and finds the PDF files cups-pdf produced.
#include "Database.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

using namespace pondra;

// One cupsd process serves the whole run. initTestCase starts it, or skips all tests when it
// cannot, printSlipThroughQueue reaches it through m_socket, and cleanupTestCase stops it.
class TestCups : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void printSlipThroughQueue();

private:
    bool writeConfig();
    QProcessEnvironment cupsEnv(bool asJobUser) const;
    int run(const QString& program, const QStringList& args, QString* out = nullptr, bool asJobUser = true);
    QStringList producedFiles(qint32 number) const;

    QTemporaryDir m_dir;
    QProcess m_cupsd;
    // Written into cupsd.conf as the listening address and handed to every child process as
    // CUPS_SERVER, so that commands talk to the private cupsd and not to one installed on the
    // system.
    QString m_socket;
    QString m_user;
    QStringList m_outputDirs;
};

// Sets m_socket, so it has to run before cupsEnv() or run() is used. Both files are closed when
// the function returns, which flushes them before initTestCase starts cupsd.
bool TestCups::writeConfig()
{
    const QString root = m_dir.path();
    for (const char* sub : {"spool", "cache", "state", "log", "ppd"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    m_socket = root + "/cups.sock";
    QFile conf(root + "/cupsd.conf");
    QFile files(root + "/cups-files.conf");
    if (!conf.open(QIODevice::WriteOnly) || !files.open(QIODevice::WriteOnly))
        return false;
    conf.write(QStringLiteral("Listen %1\nLogLevel warn\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                              "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n")
                   .arg(m_socket)
                   .toUtf8());
    files.write(QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nCacheDir %1/cache\nStateDir %1/state\n"
                               "TempDir %1/spool\nErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                               "PageLog %1/log/page_log\nPrintcap %1/printcap\nSystemGroup root\n")
                    .arg(root)
                    .toUtf8());
    return true;
}

QProcessEnvironment TestCups::cupsEnv(bool asJobUser) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CUPS_SERVER", m_socket);
    // An unknown job user makes cups-pdf write into its anonymous folder, not into a home folder.
    if (asJobUser)
        env.insert("CUPS_USER", m_user);
    return env;
}

// Runs a program to its end and returns its exit code, or -1 if it did not start or took longer
// than 60 seconds; out is left untouched then. Error output is merged into out, so a failed check
// can show the program's own message.
int TestCups::run(const QString& program, const QStringList& args, QString* out, bool asJobUser)
{
    QProcess p;
    p.setProcessEnvironment(cupsEnv(asJobUser));
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return -1;
    if (out)
        *out = QString::fromUtf8(p.readAll());
    return p.exitCode();
}

void TestCups::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("cupsd cannot be started: the test needs root to run its own cupsd with the cups-pdf backend");
    const QString cupsd = QStandardPaths::findExecutable("cupsd", {"/usr/sbin", "/sbin"});
    if (cupsd.isEmpty() || !QFile::exists("/usr/lib/cups/backend/cups-pdf"))
        QSKIP("cupsd cannot be started: cups or cups-pdf is not installed (scripts/install-deps installs them)");
    QVERIFY(m_dir.isValid());
    QVERIFY(writeConfig());
    // Gives a name such as pondratest123456, which is unlikely to belong to a real account;
    // cupsEnv() relies on that.
    m_user = QStringLiteral("pondratest%1").arg(QRandomGenerator::global()->bounded(100000, 999999));
    m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
    // With -f cupsd stays in the foreground, so m_cupsd is the daemon itself and its state and
    // termination can be controlled from here.
    m_cupsd.start(cupsd, {"-f", "-c", m_dir.filePath("cupsd.conf"), "-s", m_dir.filePath("cups-files.conf")});
    if (!m_cupsd.waitForStarted(10000))
        QSKIP(qPrintable("cupsd cannot be started: " + m_cupsd.errorString()));
    QElapsedTimer t;
    t.start();
    // A started process is not yet ready for jobs, so the loop waits for the socket. It also ends
    // when cupsd exits early or 15 seconds pass, which is why the socket is tested again below.
    while (!QFile::exists(m_socket) && m_cupsd.state() == QProcess::Running && t.elapsed() < 15000)
        QTest::qWait(100);
    if (!QFile::exists(m_socket))
        QSKIP(qPrintable("cupsd cannot be started: " + QString::fromUtf8(m_cupsd.readAll())));
    m_outputDirs = {QStringLiteral("/var/spool/cups-pdf/ANONYMOUS")};
}

void TestCups::cleanupTestCase()
{
    // If initTestCase skipped before starting cupsd, the state is NotRunning and there is nothing
    // to stop. Otherwise cupsd gets 10 seconds to end by itself before it is killed.
    if (m_cupsd.state() == QProcess::Running) {
        m_cupsd.terminate();
        if (!m_cupsd.waitForFinished(10000))
            m_cupsd.kill();
    }
}

QStringList TestCups::producedFiles(qint32 number) const
{
    QStringList found;
    for (const QString& dir : m_outputDirs) {
        // Finds files by the weighing number in their names: for 8012345 the pattern is
        // *_8012345*.pdf. A folder that does not exist yet simply yields no files.
        QDirIterator it(dir, {QStringLiteral("*_%1*.pdf").arg(number)}, QDir::Files);
        while (it.hasNext())
            found.append(it.next());
    }
    return found;
}

void TestCups::printSlipThroughQueue()
{
    const QString queue = QStringLiteral("PondraTest%1").arg(QCoreApplication::applicationPid());
    QString out;
    // The last argument leaves CUPS_USER unset by this test, so the queue is set up under the
    // process's own user and not the invented job user. The -E after -p enables the queue for
    // jobs.
    const int added = run("lpadmin", {"-p", queue, "-E", "-v", "cups-pdf:/", "-P",
                                      "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"}, &out, false);
    QVERIFY2(added == 0, qPrintable(out));

    QTemporaryDir home;
    const QString admin = qEnvironmentVariable("PONDRA_BUILD_DIR") + "/src/apps/pondra-admin";
    QCOMPARE(run(admin, {"init", home.filePath("db"), "--workstation", "--home", home.path(), "--computer", "PC1"}),
             0);
    // Yields 8001000 to 8099998, as the upper bound is exclusive. The output folder is outside the
    // temporary folders, so a random number keeps files left by another run from being counted.
    const qint32 number = 8000000 + QRandomGenerator::global()->bounded(1000, 99999);
    db::Error e;
    auto docs = db::Database::open(home.filePath("db/PondraBel.db"), {}, &e);
    QVERIFY(docs);
    QVERIFY(docs->execute("insert into WIE (Nr, Name1, KENNZEICHEN, Gewicht, w1datum, w1zeit, w1wert, w2datum, "
                          "w2zeit, w2wert) values (?, 'Bau AG', 'HH-AB 123', 12340, '2024-03-05', '10:15:30', "
                          "26340, '2024-03-05', '10:45:00', 14000)",
                          {number})
                    .ok());
    // Releases this process's hold on the database before pondra-admin opens the same file in its
    // own process.
    docs.reset();

    QCOMPARE(run(admin, {"slip", QString::number(number), "--printer", queue, "--home", home.path(), "--computer",
                         "PC1"},
                 &out),
             0);
    // The seeded company record asks for one copy: the original and the copy are two jobs.
    QVERIFY2(out.contains("2 document(s)"), qPrintable(out));

    QElapsedTimer t;
    t.start();
    QStringList files;
    // Done when both files are there and the queue has no unfinished job left.
    QString pending = QStringLiteral("?");
    // Counting files is not enough, since a file can appear while its job is still writing. The
    // "?" stands for an unknown queue state: it forces a first pass and keeps the loop going when
    // lpstat fails. The 90 seconds are checked between passes only.
    while ((files.size() < 2 || !pending.trimmed().isEmpty()) && t.elapsed() < 90000) {
        QTest::qWait(500);
        files = producedFiles(number);
        if (run("lpstat", {"-o", queue}, &pending, false) != 0)
            pending = QStringLiteral("?");
    }
    QVERIFY2(files.size() == 2, qPrintable(QStringLiteral("cups-pdf produced %1 file(s) for weighing %2")
                                               .arg(files.size())
                                               .arg(number)));
    for (const QString& f : files) {
        QFile pdf(f);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.read(5) == "%PDF-");
        QVERIFY(pdf.size() > 1000);
        pdf.close();
        // The temporary folders do not cover the cups-pdf output folder, so the files are removed
        // here one by one.
        QFile::remove(f);
    }
    run("lpadmin", {"-x", queue}, nullptr, false);
}

QTEST_MAIN(TestCups)
#include "tst_cups.moc"
