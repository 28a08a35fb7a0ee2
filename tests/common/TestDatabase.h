#pragma once
// Where a test keeps a database: a file in its temporary folder, or, when the
// test runs as its _pg variant, a schema of its own on the test server.
// The server's URI is PONDRA_TEST_SERVER, or the first line of the file named
// by PONDRA_TEST_SERVER_FILE (the test cluster writes it when it has started).
#include <QAtomicInt>
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QString>

namespace pondra::test {

// postgresql://user@127.0.0.1:port/pondra, or empty for SQLite.
inline QString testServerUri()
{
    QString uri = qEnvironmentVariable("PONDRA_TEST_SERVER").trimmed();
    if (!uri.isEmpty())
        return uri;
    const QString file = qEnvironmentVariable("PONDRA_TEST_SERVER_FILE");
    if (file.isEmpty())
        return {};
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("PONDRA_TEST_SERVER_FILE %s cannot be read: is the test cluster running?", qPrintable(file));
    uri = QString::fromUtf8(f.readLine()).trimmed();
    if (uri.isEmpty())
        qFatal("PONDRA_TEST_SERVER_FILE %s is empty", qPrintable(file));
    qputenv("PONDRA_TEST_SERVER", uri.toUtf8()); // programs the test starts inherit it
    return uri;
}

inline bool testOnServer()
{
    return !testServerUri().isEmpty();
}

// A schema name no other test (or earlier case of this one) uses:
// the file's base name, this process and a counter, plus a random part
// because process ids come round again.
inline QString uniqueTestSchema(const QString& fileName)
{
    static QAtomicInt counter;
    QString base = QFileInfo(fileName).completeBaseName().toLower();
    base.replace(QRegularExpression(QStringLiteral("[^a-z0-9_]")), QStringLiteral("_"));
    return QStringLiteral("%1_%2_%3_%4")
        .arg(base.left(24))
        .arg(QCoreApplication::applicationPid())
        .arg(counter.fetchAndAddRelaxed(1) + 1)
        .arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16, QLatin1Char('0'));
}

// dir/fileName on SQLite; on the server uri#schema with a fresh schema.
inline QString testDatabaseLocation(const QString& dir, const QString& fileName)
{
    const QString uri = testServerUri();
    if (uri.isEmpty())
        return QDir(dir).filePath(fileName);
    return uri + QLatin1Char('#') + uniqueTestSchema(fileName);
}

// A new, empty database on the test server for a whole installation (whose
// six schemas have fixed names): the URI to put into [Database] Server or to
// hand to pondra-admin. Empty with a message in *error when it cannot be made.
inline QString freshTestServerDatabase(QString* error)
{
    const QUrl server(testServerUri());
    const QString name = uniqueTestSchema(QStringLiteral("inst"));
    const QString createdb = QStandardPaths::findExecutable(
        QStringLiteral("createdb"), {QStringLiteral("/usr/lib/postgresql/15/bin")});
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(createdb.isEmpty() ? QStringLiteral("createdb") : createdb,
                  {QStringLiteral("-h"), server.host(), QStringLiteral("-p"), QString::number(server.port(5432)),
                   QStringLiteral("-U"), server.userName(), name});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("createdb %1: %2").arg(name, QString::fromLocal8Bit(process.readAll()));
        return {};
    }
    QUrl uri(server);
    uri.setPath(u'/' + name);
    return uri.toString();
}

} // namespace pondra::test
