// Moving a demo installation onto the test server with pondra-admin copy, as
// an office would: the evaluations printed from the server afterwards read the
// same as those printed from the files before, the files stay as they were,
// the workstation file points at the server, and a second copy into the same
// database is refused without touching anything.
#include "FileHash.h"
#include "IniFile.h"
#include "TestDatabase.h"
#include "WorkstationConfig.h"

#include <QCryptographicHash>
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
    QString err;
};

Run admin(const QStringList& arguments)
{
    QProcess p;
    p.start(program("pondra-admin"), arguments);
    Run r;
    if (!p.waitForFinished(180000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString pdfText(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QMap<QString, QByteArray> fileHashes(const QString& folder)
{
    QMap<QString, QByteArray> hashes;
    for (const QFileInfo& f : QDir(folder).entryInfoList({QStringLiteral("*.db")}, QDir::Files)) {
        hashes.insert(f.fileName(), pondra::test::fileHash(f.filePath()));
    }
    return hashes;
}

} // namespace

class TestServerCopyE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void evaluationsReadTheSameFromTheServer();
    void secondCopyIsRefused();

private:
    // Each evaluation as text (PDF) and its spreadsheet's row count line.
    QStringList evaluations(const QString& tag);

    QTemporaryDir m_dir;
    QString m_home;
    QString m_data;
    QString m_server;
    QMap<QString, QByteArray> m_hashes;
};

void TestServerCopyE2e::initTestCase()
{
    if (!test::testOnServer())
        QFAIL("runs against the test server only (PONDRA_TEST_SERVER or PONDRA_TEST_SERVER_FILE)");
    QVERIFY(m_dir.isValid());
    m_home = m_dir.path();
    m_data = m_dir.filePath(QStringLiteral("data"));
    const Run init = admin({"init", m_data, "--workstation", "--demo", "--home", m_home, "--computer", "WS1"});
    QVERIFY2(init.exitCode == 0, qPrintable(init.out + init.err));
    QString why;
    m_server = test::freshTestServerDatabase(&why);
    QVERIFY2(!m_server.isEmpty(), qPrintable(why));
}

QStringList TestServerCopyE2e::evaluations(const QString& tag)
{
    QStringList results;
    for (const char* key : {"WIEBUCH", "WIEKUN", "WIESOR"}) {
        const QString pdf = QDir(m_home).filePath(QStringLiteral("%1-%2.pdf").arg(QLatin1String(key), tag));
        const Run r = admin({"report", key, "--from", "2000-01-01", "--to", "2099-12-31", "--pdf", pdf, "--home",
                             m_home, "--computer", "WS1"});
        if (r.exitCode != 0)
            return {QStringLiteral("%1 failed: %2").arg(QLatin1String(key), r.err)};
        results.append(pdfText(pdf));
    }
    const QString xlsx = QDir(m_home).filePath(QStringLiteral("WIEBUCH-%1.xlsx").arg(tag));
    const Run sheet = admin({"report", "WIEBUCH", "--from", "2000-01-01", "--to", "2099-12-31", "--xlsx", xlsx,
                             "--home", m_home, "--computer", "WS1"});
    results.append(QString::number(sheet.exitCode) + u' ' + sheet.out.section(u':', 1).trimmed().section(u' ', 0, 1));
    return results;
}

void TestServerCopyE2e::evaluationsReadTheSameFromTheServer()
{
    const QStringList fromFiles = evaluations(QStringLiteral("files"));
    QVERIFY2(!fromFiles.first().contains(QLatin1String("failed")), qPrintable(fromFiles.first()));
    QVERIFY(fromFiles.first().contains(QLatin1String("800"))); // weighing numbers are listed
    m_hashes = fileHashes(m_data);
    QCOMPARE(m_hashes.size(), 6);

    const Run copy = admin({"copy", "--to", m_server, "--home", m_home, "--computer", "WS1"});
    QVERIFY2(copy.exitCode == 0, qPrintable(copy.out + copy.err));
    QCOMPARE(copy.out.count(u'\n'), 6); // five databases, then the workstation file

    WorkstationConfig config(QStringLiteral("Pondra"), QStringLiteral("WS1"));
    config.programFolder = m_home;
    QVERIFY(config.read());
    QVERIFY(config.onServer());
    QCOMPARE(config.databaseServer, m_server);
    QCOMPARE(fileHashes(m_data), m_hashes);

    // Only the server is read now: the files moved away cannot be used.
    QVERIFY(QDir().rename(m_data, m_data + QStringLiteral(".moved")));
    const QStringList fromServer = evaluations(QStringLiteral("server"));
    QVERIFY(QDir().rename(m_data + QStringLiteral(".moved"), m_data));
    QCOMPARE(fromServer.size(), fromFiles.size());
    for (int i = 0; i < fromFiles.size(); ++i)
        QCOMPARE(fromServer[i], fromFiles[i]);
}

void TestServerCopyE2e::secondCopyIsRefused()
{
    // Back to the files, then the same copy again: the schemas hold tables.
    WorkstationConfig config(QStringLiteral("Pondra"), QStringLiteral("WS1"));
    config.programFolder = m_home;
    QVERIFY(IniFile(config.filePath()).setValue("Database", "Server", QString()));
    const Run again = admin({"copy", "--to", m_server, "--home", m_home, "--computer", "WS1"});
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.err.contains(QLatin1String("pondrasta")), qPrintable(again.err));
    QVERIFY(config.read());
    QVERIFY(!config.onServer());
    QCOMPARE(fileHashes(m_data), m_hashes);
}

QTEST_GUILESS_MAIN(TestServerCopyE2e)
#include "tst_servercopy_e2e.moc"
