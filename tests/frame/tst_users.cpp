// Users and rights: identification, rights tests, password hashes and the
// list of programs that have the master-data database open.
#include "DatabaseFiles.h"
#include "Installation.h"
#include "Messages.h"
#include "UserLockFile.h"
#include "Users.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace pondra;

// Checks user identification, password hashing and the lock file of connected programs against a
// real master-data database in a temporary folder. initTestCase must run first: it creates the
// database and opens the connection that identify uses to rewrite the user table for each data
// row. The password tests work on strings alone. The lock-file tests first drive UserLockFile
// directly in a folder of their own, then reach it through DatabaseFiles, which opens the shared
// database a second time.
class TstUsers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void identify_data();
    void identify();
    void passwords();
    void standardHashesVerify_data();
    void standardHashesVerify();
    void lockFileEntries();
    void lockFileWrittenByConnections();

private:
    // Declared before m_master because members are destroyed in reverse order: the connection
    // closes first, then the folder with the database file is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<db::Database> m_master;
};

void TstUsers::initTestCase()
{
    Installation::Result result;
    QVERIFY(Installation::createDatabase(m_dir.filePath(QStringLiteral("PondraSta.db")), QStringLiteral("PondraSta")).ok());
    db::Error err;
    m_master = db::Database::open(m_dir.filePath(QStringLiteral("PondraSta.db")), {}, &err);
    QVERIFY(m_master);
}

void TstUsers::identify_data()
{
    QTest::addColumn<bool>("management");
    QTest::addColumn<QString>("rows"); // name=access;name=access
    QTest::addColumn<QString>("user");
    QTest::addColumn<qint32>("offset");
    QTest::addColumn<bool>("right128");
    QTest::addColumn<bool>("right256");
    QTest::addColumn<qint32>("posAccess");

    // The stored access is 0, yet both rights are expected, so the row must not count while
    // management is off. posAccess is not compared in this case.
    QTest::newRow("management off grants all") << false << "anna=0" << "anna" << 0 << true << true << 0;
    // 384 is 256 + 128, so both rights come from anna's own row. Had STANDARD=0 been used instead,
    // both would be missing.
    QTest::newRow("own row") << true << "anna=384;STANDARD=0" << "anna" << 0 << true << true << 0;
    QTest::newRow("STANDARD for a user without row") << true << "STANDARD=128" << "anna" << 0 << true << false << 0;
    // The stored value carries the offset: 1256 - 1000 = 256, which leaves the 256 right set and
    // the 128 right clear. posAccess is expected to be the negated offset.
    QTest::newRow("offset decoded") << true << "anna=1256" << "anna" << 1000 << false << true << -1000;
    QTest::newRow("apostrophe in the name") << true << "o'neill=256" << "o'neill" << 0 << false << true << 0;
    QTest::newRow("no row at all: fixed fallback") << true << "" << "anna" << 0 << false << false << 19;
}

void TstUsers::identify()
{
    QFETCH(bool, management);
    QFETCH(QString, rows);
    QFETCH(QString, user);
    QFETCH(qint32, offset);
    QFETCH(bool, right128);
    QFETCH(bool, right256);
    QFETCH(qint32, posAccess);

    // The connection is shared by all data rows, so users left by the previous one would otherwise
    // take part in this lookup.
    QVERIFY(m_master->execute(QStringLiteral("delete * from usr")).ok());
    // Skipping empty parts lets the case without users insert nothing. Otherwise splitting ""
    // would give one empty entry, and kv[1] would be out of range.
    for (const QString& row : rows.split(u';', Qt::SkipEmptyParts)) {
        const QStringList kv = row.split(u'=');
        QVERIFY(m_master->execute(QStringLiteral("insert into usr (username, Access) values (?, ?)"),
                                  {kv[0], kv[1].toInt()})
                    .ok());
    }
    const RightsState state = identifyUser(m_master.get(), management, user, offset);
    QCOMPARE(state.currentUser, user);
    QCOMPARE(state.hasRight(Right::Weighing), right128);
    QCOMPARE(state.hasRight(Right::Settings), right256);
    if (management)
        QCOMPARE(state.posAccess, posAccess);
}

void TstUsers::passwords()
{
    const QString stored = hashPassword(QStringLiteral("Waage#2026"));
    QVERIFY(isPasswordHash(stored));
    QVERIFY(!stored.contains(QStringLiteral("Waage")));
    QVERIFY(verifyPassword(QStringLiteral("Waage#2026"), stored));
    QVERIFY(!verifyPassword(QStringLiteral("waage#2026"), stored));
    QVERIFY(hashPassword(QStringLiteral("Waage#2026")) != stored); // salted
    // Equal strings are not enough: a stored value that is not in the hash format must be refused,
    // even when it matches the password exactly.
    QVERIFY(!verifyPassword(QStringLiteral("x"), QStringLiteral("x")));
    // The prefix is right, but the round count is no number and the salt and hash are empty. Such
    // a value must fail instead of matching an empty result.
    QVERIFY(!verifyPassword(QStringLiteral("x"), QStringLiteral("pbkdf2-sha256$abc$$")));
}

// Hashes made by another PBKDF2-HMAC-SHA-256 (Python's hashlib), as stored
// by earlier versions: each verifies, and one character off does not.
void TstUsers::standardHashesVerify_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("stored");
    // The stored text has four fields separated by $: method, round count, salt and hash. The
    // round count is read from the text, so these rows verify with 100000, 1 and 2 rounds alike.
    QTest::newRow("100000 rounds") << QStringLiteral("Waage#2026")
                                   << QStringLiteral("pbkdf2-sha256$100000$MDEyMzQ1Njc4OWFiY2RlZg==$"
                                                     "lNzPxmWik01MzAF3ZdH2Xd7GQIFXRfkE+KhluGGrAhU=");
    // The umlaut makes the result depend on how the password is turned into bytes, which plain
    // ASCII passwords would not show.
    QTest::newRow("umlaut, binary salt, 1 round")
        << QStringLiteral("M\u00fcller")
        << QStringLiteral("pbkdf2-sha256$1$AP9zYWx0$m3/Sb42lnU3PoQ5LGKOpUvPxo0IdlEGsZBEFVM/vjtw=");
    QTest::newRow("empty, 2 rounds") << QString()
                                     << QStringLiteral("pbkdf2-sha256$2$TmFDbA==$"
                                                       "EqhGhmaeyiCmy+PXZEUfqL0E9hc5ziZtcX4mJMXhlA0=");
}

void TstUsers::standardHashesVerify()
{
    QFETCH(QString, password);
    QFETCH(QString, stored);
    QVERIFY(verifyPassword(password, stored));
    QVERIFY(!verifyPassword(password + u'x', stored));
}

void TstUsers::lockFileEntries()
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("PondraSta.db"));
    const QString lock = UserLockFile::lockPathFor(db);
    QCOMPARE(lock, dir.filePath(QStringLiteral("PondraSta.ldb")));
    QVERIFY(UserLockFile::connectedUsers(lock).isEmpty()); // no file: empty list

    UserLockFile a, b, c;
    QVERIFY(a.enter(db, QStringLiteral("WAAGE1"), QStringLiteral("anna")));
    QVERIFY(b.enter(db, QStringLiteral("WAAGE2"), QStringLiteral("bernd")));
    QVERIFY(c.enter(db, QStringLiteral("BUERO"), QStringLiteral("carla")));
    // The list follows the order of the records in the file, here the order of entering, and the
    // comparison depends on that order.
    QCOMPARE(UserLockFile::connectedUsers(lock),
             (QStringList{"anna (WAAGE1)", "bernd (WAAGE2)", "carla (BUERO)"}));
    QCOMPARE(QFile(lock).size(), 3 * UserLockFile::RecordSize);

    // A cleared record is taken by the next program.
    b.leave();
    QCOMPARE(UserLockFile::connectedUsers(lock), (QStringList{"anna (WAAGE1)", "carla (BUERO)"}));
    UserLockFile d;
    QVERIFY(d.enter(db, QStringLiteral("WAAGE3"), QStringLiteral("dora")));
    // Dora stands between anna and carla because she took the record bernd had cleared. The
    // unchanged size of three records confirms that nothing was appended.
    QCOMPARE(UserLockFile::connectedUsers(lock), (QStringList{"anna (WAAGE1)", "dora (WAAGE3)", "carla (BUERO)"}));
    QCOMPARE(QFile(lock).size(), 3 * UserLockFile::RecordSize);
}

void TstUsers::lockFileWrittenByConnections()
{
    DatabaseFiles files;
    files.setPath(DbRole::MasterData, m_dir.filePath(QStringLiteral("PondraSta.db")));
    // The lock entry is made up of the user and computer names, so both are set before
    // connection() opens the database.
    files.setComputerName(QStringLiteral("WAAGE1"));
    files.setCurrentUser(QStringLiteral("anna"));
    const QString lock = m_dir.filePath(QStringLiteral("PondraSta.ldb"));
    QVERIFY(files.connection(DbRole::MasterData));
    // m_master has the same file open but does not appear: it was opened through Database::open
    // directly, and the single entry comes from DatabaseFiles.
    QCOMPARE(UserLockFile::connectedUsers(lock), QStringList{"anna (WAAGE1)"});
    files.closeAll();
    QVERIFY(UserLockFile::connectedUsers(lock).isEmpty());
}

QTEST_MAIN(TstUsers)
#include "tst_users.moc"
