// Files that are not what they should be are errors naming the file, and stay
// as they are: an emptied database file, a foreign file in its place, and a
// workstation file without the database keys the terminal server needs.
#include "ServerProcess.h"
#include "DatabaseFiles.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace pondra;

// The first test opens the bad file in this process through DatabaseFiles; the second runs the
// server as a process of its own and judges it by exit code and output alone.
class TstBadFiles : public QObject
{
    Q_OBJECT

private slots:
    void notADatabase_data();
    void notADatabase();
    void serverNamesTheMissingSettings_data();
    void serverNamesTheMissingSettings();
};

void TstBadFiles::notADatabase_data()
{
    QTest::addColumn<QByteArray>("content");
    // SQLite by itself takes a file of zero bytes for a new, empty database, so this row asks for
    // more than SQLite's own header check.
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("text") << QByteArray("Gewicht 12340 kg\r\n");
    // 4096 bytes, so the file cannot be turned down merely for being too short to hold a header.
    QTest::newRow("garbage page") << QByteArray(4096, '\xA5');
}

void TstBadFiles::notADatabase()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("PondraSta.db"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    DatabaseFiles files;
    files.setPath(DbRole::MasterData, path);
    db::Error e;
    QVERIFY(!files.connection(DbRole::MasterData, &e));
    QCOMPARE(e.number, db::ErrorCode::NotADatabase);
    QVERIFY2(e.description.contains(path), qPrintable(e.description));
    files.closeAll();

    // Compared only after closeAll(), so a change made while closing would show too. The folder
    // listing also catches a journal or other side file left next to the database.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("PondraSta.db")});
}

void TstBadFiles::serverNamesTheMissingSettings_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("missing");
    // The names are looked for as one piece of text, so their order and the commas between them
    // count.
    QTest::newRow("empty") << QByteArray() << "[Database] Data, [Database] System, [Database] Belege";
    QTest::newRow("garbage") << QByteArray("\x01\x02 ][ = \n\xff\xfe") << "[Database] Data";
    QTest::newRow("one key empty") << QByteArray("[Database]\r\nData=\r\nSystem=x.db\r\nBelege=y.db\r\n")
                                   << "[Database] Data";
}

void TstBadFiles::serverNamesTheMissingSettings()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, missing);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // Set before the config object is made, so that the paths it gives lie in the temporary home
    // that the server is started with.
    qputenv("PONDRA_HOME", home.path().toLocal8Bit());
    const WorkstationConfig config;
    QVERIFY(QDir().mkpath(config.workstationFolder()));
    QFile file(config.filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ini);
    file.close();

    QProcess server;
    QVERIFY(test::startServer(server, home.path()));
    // A server that keeps running in spite of the bad settings fails here after 30 seconds; the
    // exit code below means something only once the process has ended.
    QVERIFY(server.waitForFinished(30000));
    const QString output = QString::fromUtf8(server.readAll());
    QVERIFY(server.exitCode() != 0);
    QVERIFY2(output.contains(config.filePath()), qPrintable(output));
    QVERIFY2(output.contains(missing), qPrintable(output));
}

QTEST_MAIN(TstBadFiles)
#include "tst_badfiles.moc"
