// A database password is never taken from a server address and never shown:
// the address check and the cut used for every message, the driver's own
// connection error, a workstation file that stores an address with a
// password, and the mode of the profile files the programs write.
#include "ClosedPort.h"
#include "Database.h"
#include "DatabaseFiles.h"
#include "DatabaseUri.h"
#include "IniFile.h"
#include "Texts.h"
#include "WorkstationConfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>


using namespace pondra;
using pondra::test::closedPort;
using pondra::test::ownerOnly;

namespace {

// A word that occurs nowhere else in the test texts, so finding it in a message or field means
// that a password got through.
const QString Secret = QStringLiteral("Sekr3t");

} // namespace

// The first pair of tests covers the text functions alone; the later ones check that opening a
// database and reading a workstation file keep to the same rule.
class TestDatabaseUri : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TextLookup::instance().setUp(1, 0); }
    void cutsEveryPassword_data();
    void cutsEveryPassword();
    void connectionErrorShowsNoPassword_data();
    void connectionErrorShowsNoPassword();
    void storedAddressWithPasswordIsRefused_data();
    void storedAddressWithPasswordIsRefused();
    void profileFilesAreNotReadableByOthers();
};

void TestDatabaseUri::cutsEveryPassword_data()
{
    QTest::addColumn<QString>("text");
    // What holdsPassword() has to return for the text; cut is what withoutPasswords() has to make
    // of it, and equals the text when there is nothing to remove.
    QTest::addColumn<bool>("holds");
    QTest::addColumn<QString>("cut");
    const QString base = QStringLiteral("postgresql://pondra@dbhost:5432/pondra");
    auto row = [](const char* name, const QString& text, bool holds, const QString& cut) {
        QTest::newRow(name) << text << holds << cut;
    };
    row("plain", base, false, base);
    row("options kept", base + "?sslmode=require&connect_timeout=5", false,
        base + "?sslmode=require&connect_timeout=5");
    row("with schema", base + "#pondrasta", false, base + "#pondrasta");
    row("no user, port", QStringLiteral("postgresql://dbhost:5432/pondra"), false,
        QStringLiteral("postgresql://dbhost:5432/pondra"));
    row("IPv6 host", QStringLiteral("postgresql://pondra@[::1]:5432/pondra"), false,
        QStringLiteral("postgresql://pondra@[::1]:5432/pondra"));
    row("IPv6 host, user info", "postgresql://pondra:" + Secret + "@[::1]:5432/pondra", true,
        QStringLiteral("postgresql://pondra@[::1]:5432/pondra"));
    // The key begins like password but names a file, so matching on the start of the key would cut
    // too much.
    row("passfile is no password", base + "?passfile=/etc/p", false, base + "?passfile=/etc/p");
    row("user info", "postgresql://pondra:" + Secret + "@dbhost:5432/pondra", true, base);
    // A colon with nothing after it still counts as a password and is removed with it.
    row("user info, empty", "postgresql://pondra:@dbhost:5432/pondra", true, base);
    // The user info ends at the last @ before the host, so the password here is a@Sekr3t. Cutting
    // at the first @ would leave its second half in the text.
    row("user info with @", "postgresql://pondra:a@" + Secret + "@dbhost:5432/pondra", true, base);
    // With its only parameter gone the address loses the question mark as well; in the rows below
    // the remaining parameters are joined again without a stray ? or &.
    row("only parameter", base + "?password=" + Secret, true, base);
    row("first parameter", base + "?password=" + Secret + "&sslmode=require", true,
        base + "?sslmode=require");
    row("last parameter", base + "?sslmode=require&password=" + Secret, true, base + "?sslmode=require");
    row("middle parameter", base + "?a=1&password=" + Secret + "&b=2#pondrasta", true,
        base + "?a=1&b=2#pondrasta");
    row("capitals", base + "?PassWord=" + Secret, true, base);
    // %77 is the letter w, so the key reads password once decoded.
    row("encoded key", base + "?pass%77ord=" + Secret, true, base);
    // %25 is the percent sign: %2577 becomes %77 and only then w, so decoding once is not enough.
    row("encoded twice", base + "?pass%2577ord=" + Secret, true, base);
    row("blank in key", base + "?%20password=" + Secret, true, base);
    row("both", "postgresql://pondra:" + Secret + "@dbhost:5432/pondra?password=" + Secret, true, base);
    // %26 and %3D stand for & and =. Decoded, the value of x turns into a parameter of its own,
    // password=Sekr3t, and only x=1 may stay.
    row("encoded separators", base + "?x=1%26password%3D" + Secret, true, base + "?x=1");
    row("keyword/value", "host=dbhost password=" + Secret + " dbname=pondra", true,
        "host=dbhost dbname=pondra");
    row("keyword/value, blanks", "host=dbhost password = " + Secret, true, "host=dbhost");
    // The quoted value contains an escaped quote and blanks and ends at the next plain quote. The
    // blank after it is kept, hence the one before host in the result.
    row("keyword/value, quoted", "password='" + Secret + " \\' x' host=dbhost", true, " host=dbhost");
    // Both places in one address inside a sentence; the words around the address have to stay as
    // they are.
    row("message", "Cannot connect to postgresql://u:" + Secret + "@h/db?password=" + Secret + " now", true,
        "Cannot connect to postgresql://u@h/db now");
    // A percent sign without hex digits and a colon after user must not be taken for an encoded
    // character or a password.
    row("message without address", QStringLiteral("50% done, user: pondra"), false,
        QStringLiteral("50% done, user: pondra"));
}

void TestDatabaseUri::cutsEveryPassword()
{
    QFETCH(QString, text);
    QFETCH(bool, holds);
    QFETCH(QString, cut);
    QCOMPARE(holdsPassword(text), holds);
    QCOMPARE(withoutPasswords(text), cut);
    // The cut text has to pass the check itself, otherwise an address that was cleaned and stored
    // would be refused again.
    QVERIFY(!holdsPassword(withoutPasswords(text)));
    QVERIFY(!passwordInAddressMessage(text).contains(Secret));
}

void TestDatabaseUri::connectionErrorShowsNoPassword_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("connect");
    // Nothing listens on this port, so the connection fails at once and no server is needed for
    // the test.
    const quint16 port = closedPort();
    const QString plain = QStringLiteral("postgresql://pondra@127.0.0.1:%1/pondra").arg(port);
    // The one row where the password is given apart from the address, in the connect string.
    QTest::newRow("given") << plain + "#pondrasta"
                           << ";pwd=" + Secret;
    QTest::newRow("user info")
        << QStringLiteral("postgresql://pondra:%1@127.0.0.1:%2/pondra#pondrasta").arg(Secret).arg(port)
        << QString();
    QTest::newRow("parameter") << plain + "?password=" + Secret + "#pondrasta" << QString();
    QTest::newRow("encoded parameter")
        << plain + "?sslmode=disable&pass%77ord=" + Secret + "#pondrasta" << QString();
}

// The driver refuses the closed port; its message and the location the error
// names must not carry the password, however it was given.
void TestDatabaseUri::connectionErrorShowsNoPassword()
{
    QFETCH(QString, location);
    QFETCH(QString, connect);
    db::Error err;
    QVERIFY(!db::Database::open(location, connect, &err));
    QVERIFY(err);
    // The host still has to be named: a message that leaves out the whole address would hide the
    // password but not help the user.
    QVERIFY2(err.description.contains(QLatin1String("127.0.0.1")), qPrintable(err.description));
    QVERIFY2(!err.description.contains(Secret), qPrintable(err.description));
}

void TestDatabaseUri::storedAddressWithPasswordIsRefused_data()
{
    QTest::addColumn<QString>("server");
    QTest::newRow("user info") << "postgresql://pondra:" + Secret + "@dbhost/pondra";
    QTest::newRow("parameter") << "postgresql://pondra@dbhost/pondra?sslmode=require&password=" + Secret;
    QTest::newRow("encoded") << "postgresql://pondra@dbhost/pondra?pass%77ord=" + Secret;
}

void TestDatabaseUri::storedAddressWithPasswordIsRefused()
{
    QFETCH(QString, server);
    QTemporaryDir dir;
    WorkstationConfig config(QStringLiteral("Pondra"), QStringLiteral("WS1"));
    config.programFolder = dir.path();
    QVERIFY(config.write());
    // Written straight into the file, as someone editing it by hand would do, and not through the
    // config object.
    QVERIFY(
        IniFile(config.filePath()).setValue(QStringLiteral("Database"), QStringLiteral("Server"), server));

    // Reading succeeds even though the address is refused; callers learn of the refusal from
    // serverHoldsPassword and serverRefusal().
    QVERIFY(config.read());
    QVERIFY(config.serverHoldsPassword);
    // The workstation still counts as one on a server, so it does not quietly fall back to
    // database files.
    QVERIFY(config.onServer());
    QVERIFY(!config.databaseServer.contains(Secret));
    // Every role gets a location that cannot be opened, so no database is reached through the
    // refused address.
    for (DbRole role :
         {DbRole::MasterData, DbRole::System, DbRole::Documents, DbRole::PrintForms, DbRole::Resource})
        QCOMPARE(config.location(role), QStringLiteral("?"));
    const QString why = config.serverRefusal();
    QVERIFY2(why.contains(config.filePath()) && why.contains(QLatin1String("PONDRA_DB_PASSWORD")),
             qPrintable(why));
    QVERIFY(!why.contains(Secret));

    // The same address without the password is used.
    QVERIFY(IniFile(config.filePath())
                .setValue(QStringLiteral("Database"), QStringLiteral("Server"), withoutPasswords(server)));
    // The same object reads again, so read() has to clear the flag and the refusal of the first
    // round.
    QVERIFY(config.read());
    QVERIFY(!config.serverHoldsPassword);
    QVERIFY(config.complete);
    QVERIFY(db::isServerLocation(config.location(DbRole::MasterData)));
    QVERIFY(config.serverRefusal().isEmpty());
}

// Made 0600, an older 0644 file made 0600 by the next write, and 0660 in a
// folder its group may write (the shared installation).
void TestDatabaseUri::profileFilesAreNotReadableByOthers()
{
    QTemporaryDir dir;
    // Sets the folder to 0750, whatever mode it was created with: the group may look into it but
    // not write, so the files in it have to be 0600.
    QFile::setPermissions(dir.path(), ownerOnly() | QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                          QFileDevice::ExeOwner | QFileDevice::ExeUser);
    const QString path = dir.filePath(QStringLiteral("Pondra.ini"));
    QVERIFY(IniFile(path).setValue(QStringLiteral("Database"), QStringLiteral("Password"), Secret));
    // QFile::permissions() also reports the rights of the user running the test, which the
    // expected value therefore has to include.
    QCOMPARE(QFile::permissions(path), ownerOnly());

    QVERIFY(QFile::setPermissions(path, ownerOnly() | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    QVERIFY(
        IniFile(path).setValue(QStringLiteral("General"), QStringLiteral("Language"), QStringLiteral("1")));
    QCOMPARE(QFile::permissions(path), ownerOnly());

    const QString shared = dir.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(shared));
    // Group write on top of the mode above makes 0770; this one bit is what lets the file be 0660.
    QVERIFY(QFile::setPermissions(shared, QFile::permissions(dir.path()) | QFileDevice::WriteGroup));
    const QString sharedFile = shared + QStringLiteral("/Pondra.ini");
    QVERIFY(IniFile(sharedFile)
                .setValue(QStringLiteral("General"), QStringLiteral("Language"), QStringLiteral("1")));
    QCOMPARE(QFile::permissions(sharedFile), ownerOnly() | QFileDevice::ReadGroup | QFileDevice::WriteGroup);
}

QTEST_GUILESS_MAIN(TestDatabaseUri)
#include "tst_databaseuri.moc"
