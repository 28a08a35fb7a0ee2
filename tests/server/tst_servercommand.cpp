// The command message between real processes: SendServerCommand here, the
// receiver in servercommand_helper (or raw records written by hand, to see
// how the receiver copes with what other programs might send).
#include "ServerCommand.h"
#include "ServerCommandReceiver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>
#include <optional>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace pondra;

namespace {

// Reply codes on the wire (see the receiver): handled, ignored, refused.
constexpr int Handled = 1;
constexpr int Ignored = 2;
constexpr int Refused = 3;
constexpr int NoReply = -1; // the client leaves without waiting

// Writes the value with its lowest byte first whatever the byte order of this machine, so
// le32(200) is c8 00 00 00.
QByteArray le32(quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, 4);
}

// A record on the wire is an 8-byte header, kind then data length, followed by the data. The
// length is taken from data, so rows that need a length that doesn't match the bytes sent put the
// header together from le32 themselves.
QByteArray record(quint32 kind, const QByteArray& data)
{
    return le32(kind) + le32(quint32(data.size())) + data;
}

// The line a listener prints for a command, its bytes in lower-case hex: "G" gives "CMD 47", and
// an empty command gives "CMD " with nothing after the blank.
QString hex(const QByteArray& latin1)
{
    return QStringLiteral("CMD ") + QString::fromLatin1(latin1.toHex());
}

QString helperPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/servercommand_helper");
}

// A helper process whose output is read line by line.
class Helper
{
public:
    // Kills a helper that still runs and waits for its end, so no process outlives its test. Tests
    // rely on this: a failing QVERIFY returns early, and the helper still goes with its owner.
    ~Helper()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool start(const QStringList& args)
    {
        // Standard error goes straight through to the test's own, so only standard output is
        // parsed by nextLine. The mode has to be set before the process starts.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(helperPath(), args);
        return m_process.waitForStarted(5000);
    }

    // The next output line; empty when none comes within the time. A line the
    // helper printed before it confirmed a command is already in the pipe.
    QString nextLine(int timeoutMs = 5000)
    {
        // One deadline covers the whole wait, so output arriving in small pieces can't stretch it:
        // each turn waits only for the time that is left. A line already buffered is returned
        // without waiting. Text without a line end is never returned, and the empty result for it
        // looks the same as a timeout.
        QDeadlineTimer deadline(timeoutMs);
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(int(deadline.remainingTime())))
                return QString();
        }
        QByteArray line = m_process.readLine();
        // Takes off the line feed, which canReadLine has made sure is there.
        line.chop(1);
        return QString::fromLatin1(line);
    }

    QProcess& process() { return m_process; }
    QString socketPath() const { return m_socketPath; }
    void setSocketPath(const QString& path) { m_socketPath = path; }

private:
    QProcess m_process;
    // Where the helper says it listens, taken from its READY line by startListener; empty for a
    // helper started directly.
    QString m_socketPath;
};

// Environment variables changed for one test and put back after it; the
// helpers and haltor inherit them.
class ScopedEnvironment
{
public:
    ~ScopedEnvironment()
    {
        // A variable that did not exist before is removed again instead of being set to an empty
        // value, since the two can mean different things to the code reading it.
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (it.value())
                qputenv(it.key().constData(), *it.value());
            else
                qunsetenv(it.key().constData());
        }
    }
    // Changes the environment of the test process itself, so SendServerCommand and
    // serverCommandSocketPath called here see the new value as well as processes started later. A
    // helper that already runs keeps the old one.
    void set(const char* name, const QByteArray& value)
    {
        save(name);
        qputenv(name, value);
    }
    void unset(const char* name)
    {
        save(name);
        qunsetenv(name);
    }

private:
    // Only the first call for a name stores anything. A test may change a variable twice, as
    // XDG_RUNTIME_DIR is first unset by TempFolder and then set, and the value from before the
    // test must still be the one put back.
    void save(const char* name)
    {
        if (m_saved.contains(name))
            return;
        m_saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    }
    // The value of each changed variable before its first change; nullopt stands for one that was
    // not set.
    QHash<QByteArray, std::optional<QByteArray>> m_saved;
};

#if defined(Q_OS_UNIX)
constexpr uid_t OtherUser = 65534; // nobody

// What another local user may have left where our socket folder belongs.
enum class Squat {
    OtherOwner,         // a folder of another user
    OtherUserListening, // ... with that user's receiver under our name in it
    OpenToAll,          // our own folder, but mode 0777
    OpenToGroup,        // our own folder, but mode 0770
    File,               // a file of that name
};

// A temporary folder like /tmp (sticky, open to all) as TMPDIR, without a
// runtime folder, so the socket folder is chosen there.
struct TempFolder
{
    QTemporaryDir dir;
    ScopedEnvironment environment;

    bool setUp()
    {
        // QTemporaryDir makes its folder for the owner alone, so the mode has to be opened up
        // before another user's helper can reach anything inside.
        if (!dir.isValid() || ::chmod(QFile::encodeName(dir.path()).constData(), 01777) != 0)
            return false;
        environment.set("TMPDIR", QFile::encodeName(dir.path()));
        // A private runtime folder is preferred over the temporary one, so one inherited from the
        // session would keep the candidates below from being used at all.
        environment.unset("XDG_RUNTIME_DIR");
        return true;
    }
    // Where the socket folder may be: pondra-<uid>, then pondra-<uid>-1 ...
    QString candidate(int i) const
    {
        // For user 1000, candidate(0) is pondra-1000 and candidate(2) is pondra-1000-2. Names and
        // order have to match those the server tries, or the squats land where nobody looks.
        const QString base = dir.filePath(QStringLiteral("pondra-%1").arg(::geteuid()));
        return i == 0 ? base : base + u'-' + QString::number(i);
    }
};

// Makes a folder with exactly this mode and owner, and fails if the path exists already. The mode
// is set by a separate chmod because mkdir applies the umask: with 022, a wanted 0777 would become
// 0755 and the test would check something else. Giving the folder to another user takes root.
bool makeFolder(const QString& path, mode_t mode, uid_t owner)
{
    const QByteArray encoded = QFile::encodeName(path);
    return ::mkdir(encoded.constData(), 0700) == 0 && ::chmod(encoded.constData(), mode) == 0
           && (owner == ::geteuid() || ::chown(encoded.constData(), owner, owner) == 0);
}

// True for the squats that makeFolder has to hand to another user with chown.
bool needsRoot(Squat squat)
{
    return squat == Squat::OtherOwner || squat == Squat::OtherUserListening;
}

// Leaves the squat at path (the other user's receiver is started by the test).
bool squatAt(const QString& path, Squat squat)
{
    switch (squat) {
    case Squat::OtherOwner:
        return makeFolder(path, 0700, OtherUser);
    case Squat::OtherUserListening:
        // Unlike the 0700 case, others may enter this folder, so the squatter's socket in it can
        // be found by path.
        return makeFolder(path, 0755, OtherUser);
    case Squat::OpenToAll:
        return makeFolder(path, 0777, ::geteuid());
    case Squat::OpenToGroup:
        return makeFolder(path, 0770, ::geteuid());
    case Squat::File: {
        QFile file(path);
        return file.open(QIODevice::WriteOnly);
    }
    }
    // Reached only for a value outside the enum, which is possible because the test casts the kind
    // from an int of its data table.
    return false;
}

QString haltorPath()
{
    return qEnvironmentVariable("PONDRA_BUILD_DIR") + QStringLiteral("/src/apps/haltor");
}
#endif

} // namespace

// Each test starts real helper processes under a name of its own and judges by the lines they
// print. To show that nothing arrived, a test doesn't wait for silence but sends a further command
// and looks at what was printed before it, see linesBeforeNextCommand.
class TestServerCommand : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void commandReachesServer_data();
    void commandReachesServer();
    void emptyCommandIsNotSent_data();
    void emptyCommandIsNotSent();
    void withoutServerNothingIsSent();
    void serverThatDiedLeavesNoTrap();
    void secondReceiverDoesNotTakeOver();
    void socketIsPrivate();
    void receiverCopesWithRecords_data();
    void receiverCopesWithRecords();
    void stuckClientIsDroppedOthersServed();
    void otherUserIsRefused();
    void squattedFolderIsPassedOver_data();
    void squattedFolderIsPassedOver();
    void runtimeFolderOnlyWhenPrivate_data();
    void runtimeFolderOnlyWhenPrivate();
    void installationsHaveTheirOwnServer();

private:
    QString uniqueName()
    {
        // The process id keeps test programs running side by side apart, and the counter keeps the
        // tests of one run apart; the third name of process 4711 is PondraCmdTest-4711-3. The name
        // is noted so that cleanup can remove its socket file.
        m_names << QStringLiteral("PondraCmdTest-%1-%2").arg(QCoreApplication::applicationPid()).arg(++m_counter);
        return m_names.last();
    }
    // Starts a receiving helper and waits for it to listen; the lines it
    // printed before (folders passed over, or why it failed) go to early.
    std::unique_ptr<Helper> startListener(const QString& name, const QStringList& extra = {},
                                          QStringList* early = nullptr)
    {
        auto helper = std::make_unique<Helper>();
        if (!helper->start(QStringList{QStringLiteral("listen"), name} + extra))
            return nullptr;
        QString line = helper->nextLine();
        // The loop also ends on the empty string of a timeout, which then counts as a failed start
        // below.
        for (; line.startsWith(QLatin1String("REJECT ")); line = helper->nextLine()) {
            if (early)
                *early << line;
        }
        // With early given, the line that was not READY is added to it instead of being logged. A
        // failed start therefore leaves one entry more than there were REJECT lines, and
        // squattedFolderIsPassedOver counts on that.
        if (!line.startsWith(QLatin1String("READY "))) {
            if (early)
                *early << line;
            else
                qWarning() << "listener did not start:" << line;
            return nullptr;
        }
        helper->setSocketPath(line.mid(6));
        return helper;
    }
    // Sends "G" and returns the lines the listener printed before its "CMD 47".
    QStringList linesBeforeNextCommand(Helper& listener, const QString& name)
    {
        // The "G" serves as a marker: the listener prints in order, so what earlier connections
        // caused stands before it. The caller must have read the line of any "G" it sent itself,
        // or the search stops there. Failures come back as a text in the list, so the caller's
        // comparison fails and shows the reason.
        if (SendServerCommand(QStringLiteral("G"), name) <= 0)
            return {QStringLiteral("<G not confirmed>")};
        QStringList lines;
        for (QString line = listener.nextLine(); line != hex("G"); line = listener.nextLine()) {
            if (line.isEmpty())
                return lines << QStringLiteral("<G never arrived>");
            lines << line;
        }
        return lines;
    }

    QStringList m_names;
    // Not reset by cleanup, so a name is not used again within one run.
    int m_counter = 0;
};

// Killed helpers leave their socket files behind.
void TestServerCommand::cleanup()
{
    // Runs after every test function and data row, when the test's local helpers are already
    // destroyed and no longer listen on these sockets.
    for (const QString& name : std::as_const(m_names))
        QLocalServer::removeServer(serverCommandSocketPath(name));
    m_names.clear();
}

void TestServerCommand::commandReachesServer_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("received");

    QTest::newRow("blanks around G") << QStringLiteral(" G ") << QByteArray("G");
    QTest::newRow("stop") << QStringLiteral("X") << QByteArray("X");
    QTest::newRow("leading blanks") << QStringLiteral("   A") << QByteArray("A");
    QTest::newRow("inner blank kept") << QStringLiteral(" G 1 ") << QByteArray("G 1");
    // The umlaut is two bytes in UTF-8 but the single byte e4 in Latin-1, so the listener must
    // print "CMD 57e467756e67". The escape ends at the g because that is no hex digit; a letter
    // from a to f there would become part of it.
    QTest::newRow("Latin-1 letters") << QStringLiteral("Wägung") << QByteArray("W\xe4gung");
    QTest::newRow("254 characters, the most that fits")
        << QString(254, u'k') << QByteArray(254, 'k');
    // The sender cuts instead of refusing: nothing of TAIL may arrive, and the command still
    // counts as sent.
    QTest::newRow("longer text cut to 254")
        << (QString(254, u'k') + QStringLiteral("TAIL")) << QByteArray(254, 'k');
}

void TestServerCommand::commandReachesServer()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, received);
    const QString name = uniqueName();
    auto listener = startListener(name);
    QVERIFY(listener);

    const int result = SendServerCommand(command, name);

    QCOMPARE(listener->nextLine(), hex(received));
#if defined(Q_OS_LINUX)
    // On Linux the result is the process id of the receiver, which shows that the listener started
    // here answered and not some other server. Elsewhere only a positive result is expected.
    QCOMPARE(result, int(listener->process().processId()));
#else
    QVERIFY(result > 0);
#endif
}

void TestServerCommand::emptyCommandIsNotSent_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("empty") << QString();
    QTest::newRow("blanks only") << QStringLiteral("    ");
}

void TestServerCommand::emptyCommandIsNotSent()
{
    QFETCH(QString, command);
    const QString name = uniqueName();
    auto listener = startListener(name);
    QVERIFY(listener);

    QCOMPARE(SendServerCommand(command, name), 0);
    // Had an empty command been sent after all, the listener would have printed "CMD " and it
    // would show up here.
    QCOMPARE(linesBeforeNextCommand(*listener, name), QStringList());
}

void TestServerCommand::withoutServerNothingIsSent()
{
    const QString name = uniqueName();
    QCOMPARE(SendServerCommand(QStringLiteral("G"), name), 0);
    // A failed attempt to send must not create the socket file, as that is the receiver's part.
    QVERIFY(!QFile::exists(serverCommandSocketPath(name)));
}

void TestServerCommand::serverThatDiedLeavesNoTrap()
{
#if !defined(Q_OS_UNIX)
    QSKIP("socket files exist on Unix only");
#else
    const QString name = uniqueName();
    {
        // SIGKILL gives the helper no chance to remove its socket file. Waiting for its end makes
        // sure that nobody listens any more when the file is checked.
        auto dead = startListener(name);
        QVERIFY(dead);
        ::kill(pid_t(dead->process().processId()), SIGKILL);
        QVERIFY(dead->process().waitForFinished(5000));
    }
    QVERIFY(QFile::exists(serverCommandSocketPath(name))); // left behind

    // The file exists but nobody answers behind it, which must give the same 0 as no server at
    // all.
    QCOMPARE(SendServerCommand(QStringLiteral("G"), name), 0);

    // A new receiver must get past the file left behind and listen under the same name.
    auto next = startListener(name);
    QVERIFY(next);
    QVERIFY(SendServerCommand(QStringLiteral("X"), name) > 0);
    QCOMPARE(next->nextLine(), hex("X"));
#endif
}

void TestServerCommand::secondReceiverDoesNotTakeOver()
{
    const QString name = uniqueName();
    auto first = startListener(name);
    QVERIFY(first);

    // This receiver lives in the test process, so listen can be called directly and its error text
    // read. The first one must keep the name because it is alive, unlike the one in
    // serverThatDiedLeavesNoTrap.
    ServerCommandReceiver second;
    QVERIFY(!second.listen(name));
    QVERIFY(!second.errorString().isEmpty());

    // The probe of the second one is a connection without a record.
    QCOMPARE(linesBeforeNextCommand(*first, name), QStringList());
}

void TestServerCommand::socketIsPrivate()
{
#if !defined(Q_OS_UNIX)
    QSKIP("file permissions of the socket exist on Unix only");
#else
    const QString name = uniqueName();
    auto listener = startListener(name);
    QVERIFY(listener);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther;
    const QFile::Permissions permissions = QFile::permissions(serverCommandSocketPath(name));
    // The owner needs write permission to connect; without this check a socket with no permissions
    // at all would pass the next one.
    QVERIFY(permissions & QFile::WriteOwner);
    QCOMPARE(permissions & others, QFile::Permissions());
#endif
}

void TestServerCommand::receiverCopesWithRecords_data()
{
    QTest::addColumn<QByteArrayList>("chunks"); // written with a pause between them
    QTest::addColumn<int>("reply");
    QTest::addColumn<QStringList>("lines"); // the listener's lines; REJECT by prefix

    const QStringList none;
    const QStringList rejected{QStringLiteral("REJECT")};
    QTest::newRow("kind 4 with X ignored") << QByteArrayList{record(4, "X\0")} << Ignored << none;
    QTest::newRow("kind 0 ignored") << QByteArrayList{record(0, "G\0")} << Ignored << none;
    // 255 bytes is the longest data accepted, and the next row, one byte longer, is refused.
    QTest::newRow("255 bytes without NUL")
        << QByteArrayList{record(3, QByteArray(255, 'a'))} << Handled << QStringList{hex(QByteArray(255, 'a'))};
    QTest::newRow("length 256 refused")
        << QByteArrayList{record(3, QByteArray(256, 'a'))} << Refused << rejected;
    // Only the 8 header bytes are sent, so the refusal has to come from the length alone. A
    // receiver that waited for the data first would not answer in time.
    QTest::newRow("huge length refused, data never sent")
        << QByteArrayList{le32(3) + le32(0xFFFFFFFFu)} << Refused << rejected;
    // The size 6 is given explicitly, since a QByteArray made from the bare literal would end at
    // the first NUL and the row would test nothing.
    QTest::newRow("cut at the first NUL")
        << QByteArrayList{record(3, QByteArray("AB\0CD\0", 6))} << Handled << QStringList{hex("AB")};
    QTest::newRow("empty data") << QByteArrayList{record(3, {})} << Handled << QStringList{hex({})};
    const QByteArray whole = record(3, "A\0");
    // The 9 bytes go out as 3, 4 and 2, so the first cut falls inside the kind, the second inside
    // the length, and the last piece holds the end of the header together with the data.
    QTest::newRow("record in pieces")
        << QByteArrayList{whole.left(3), whole.mid(3, 4), whole.mid(7)} << Handled << QStringList{hex("A")};
    QTest::newRow("connect and leave") << QByteArrayList{} << NoReply << none;
    // 5 of the 8 header bytes: the kind is complete, the length is not.
    QTest::newRow("half a header, then leave") << QByteArrayList{whole.left(5)} << NoReply << none;
    // The header promises 200 bytes and one follows. What came must not be taken for a command.
    QTest::newRow("header without its data, then leave")
        << QByteArrayList{le32(3) + le32(200) + "G"} << NoReply << none;
    // A complete record counts even if the client doesn't wait to hear so.
    QTest::newRow("whole record, leave without the reply") << QByteArrayList{whole} << NoReply
                                                           << QStringList{hex("A")};
}

void TestServerCommand::receiverCopesWithRecords()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(int, reply);
    QFETCH(QStringList, lines);
    const QString name = uniqueName();
    auto listener = startListener(name);
    QVERIFY(listener);

    QLocalSocket client;
    client.connectToServer(serverCommandSocketPath(name));
    QVERIFY(client.waitForConnected(5000));
    // The pause gives the receiver time to read each piece by itself; without it the pieces could
    // arrive as one and the split would go untested.
    for (const QByteArray& chunk : chunks) {
        client.write(chunk);
        QVERIFY(client.waitForBytesWritten(5000));
        QTest::qWait(30);
    }
    if (reply == NoReply) {
        client.abort();
    } else {
        // The four bytes may come in parts. The loop also ends when a wait fails, and the size
        // check below then reports a short or missing answer.
        while (client.bytesAvailable() < 4 && client.waitForReadyRead(5000)) {
        }
        const QByteArray answer = client.readAll();
        QCOMPARE(answer.size(), 4);
        QCOMPARE(int(qFromLittleEndian<quint32>(answer.constData())), reply);
        // One record per connection: the server closes after its reply.
        QVERIFY(client.state() == QLocalSocket::UnconnectedState || client.waitForDisconnected(5000));
    }

    // Whatever came before, the next command still gets through.
    const QStringList seen = linesBeforeNextCommand(*listener, name);
    // Comparing the sizes first keeps at(i) below within range. The lines are then compared by
    // their beginning, so a bare REJECT in the table matches whatever reason follows it.
    QCOMPARE(seen.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QVERIFY2(seen.at(i).startsWith(lines.at(i)), qPrintable(seen.at(i)));
}

void TestServerCommand::stuckClientIsDroppedOthersServed()
{
    const QString name = uniqueName();
    // The receiver gives up on an incomplete command after 300 ms instead of its usual time. The
    // checks below expect the line for "A" before the REJECT, so "A" has to be served within that
    // time.
    auto listener = startListener(name, {QStringLiteral("--timeout"), QStringLiteral("300")});
    QVERIFY(listener);

    QLocalSocket stuck;
    stuck.connectToServer(serverCommandSocketPath(name));
    QVERIFY(stuck.waitForConnected(5000));
    // 6 of the 8 header bytes, so the receiver knows the kind but not yet the length and has to go
    // on waiting.
    stuck.write(record(3, "X\0").left(6));
    QVERIFY(stuck.waitForBytesWritten(5000));

    // A sender is served while the other connection hangs.
    QVERIFY(SendServerCommand(QStringLiteral("A"), name) > 0);
    QCOMPARE(listener->nextLine(), hex("A"));

    QVERIFY(stuck.waitForDisconnected(5000));
    QVERIFY(listener->nextLine().startsWith(QLatin1String("REJECT no complete command")));
    QCOMPARE(linesBeforeNextCommand(*listener, name), QStringList());
}

void TestServerCommand::otherUserIsRefused()
{
#if !defined(Q_OS_UNIX)
    QSKIP("user ids of socket peers exist on Unix only");
#else
    if (::geteuid() != 0)
        QSKIP("needs root to run a sender as another user");
    // An absolute socket path both users can reach, opened to everyone on
    // purpose, so that only the receiver's check of the peer stands guard.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // These are Qt's flags, not a Unix mode: one hex digit each for owner, user, group and others,
    // with 7 for read, write and execute.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::Permissions(0x7777)));
    const QString path = dir.filePath(QStringLiteral("cmd"));
    auto listener = startListener(path);
    QVERIFY(listener);
    // Possible only now, because the socket file exists once the listener has reported READY.
    QVERIFY(QFile::setPermissions(path, QFile::Permissions(0x7777)));

    Helper sender;
    QVERIFY(sender.start({QStringLiteral("send"), path, QStringLiteral("X"), QStringLiteral("--as-uid"),
                          QStringLiteral("65534")}));
    const QString result = sender.nextLine();
    // The helper may be unable to change its user id even when started by root, for example where
    // that id is not available. That says nothing about the receiver, so the test is skipped.
    if (result.startsWith(QLatin1String("FAIL")))
        QSKIP("cannot switch the helper to user 65534 here");
    QCOMPARE(result, QStringLiteral("RESULT 0"));
    QVERIFY(listener->nextLine().startsWith(QLatin1String("REJECT connection of another user")));
    // The absolute path takes the place of a name. This sender runs as the same user as the
    // listener, so it is served where the other one was refused.
    QCOMPARE(linesBeforeNextCommand(*listener, path), QStringList());
#endif
}

void TestServerCommand::squattedFolderIsPassedOver_data()
{
#if defined(Q_OS_UNIX)
    QTest::addColumn<int>("squat");
    QTest::addColumn<int>("taken"); // folders taken in a row, from the first

    QTest::newRow("another user's folder") << int(Squat::OtherOwner) << 1;
    QTest::newRow("another user listening under our name") << int(Squat::OtherUserListening) << 1;
    QTest::newRow("own folder open to all") << int(Squat::OpenToAll) << 1;
    QTest::newRow("own folder open to the group") << int(Squat::OpenToGroup) << 1;
    QTest::newRow("a file in its place") << int(Squat::File) << 1;
    QTest::newRow("three taken") << int(Squat::OtherOwner) << 3;
    // As many as Candidates in the test below, so no folder is left for the server; the two
    // numbers have to change together.
    QTest::newRow("every folder taken") << int(Squat::OpenToAll) << 8;
#endif
}

void TestServerCommand::squattedFolderIsPassedOver()
{
#if !defined(Q_OS_UNIX)
    QSKIP("socket folders exist on Unix only");
#else
    QFETCH(int, squat);
    QFETCH(int, taken);
    const auto kind = Squat(squat);
    if (needsRoot(kind) && ::geteuid() != 0)
        QSKIP("needs root to leave a folder of another user");
    // Declared before the helpers so that it is destroyed after them: they are stopped first, then
    // the environment is put back and the folder removed.
    TempFolder temp;
    QVERIFY(temp.setUp());
    const QString name = uniqueName();
    for (int i = 0; i < taken; ++i)
        QVERIFY(squatAt(temp.candidate(i), kind));
    std::unique_ptr<Helper> squatter;
    if (kind == Squat::OtherUserListening) {
        // Started by absolute path, so the other user's receiver sits exactly where our server
        // would have put its socket, and under the same name.
        squatter = startListener(temp.candidate(0) + u'/' + name,
                                 {QStringLiteral("--as-uid"), QString::number(OtherUser)});
        QVERIFY(squatter);
    }

    QStringList early;
    auto listener = startListener(name, {}, &early);

    constexpr int Candidates = 8;
    if (taken == Candidates) {
        // No channel at all: the server says why, and nothing is sent anywhere.
        QVERIFY(!listener);
        // Eight REJECT lines, one for each folder, and the closing FAIL line make nine.
        QCOMPARE(early.size(), Candidates + 1);
        QVERIFY2(early.last().startsWith(QLatin1String("FAIL ")) && early.last().contains(temp.candidate(0)),
                 qPrintable(early.last()));
        QCOMPARE(SendServerCommand(QStringLiteral("X"), name), 0);
        return;
    }
    QVERIFY(listener);
    // With three taken, 0 to 2 are passed over and the socket must be in candidate(3), the first
    // free one.
    QCOMPARE(listener->socketPath(), temp.candidate(taken) + u'/' + name);
    // Each folder passed over is named in the server's log.
    QCOMPARE(early.size(), taken);
    // The lines must come in the order of the candidates. The blank before the path makes the
    // match cover the whole path.
    for (int i = 0; i < taken; ++i) {
        const QString& line = early.at(i);
        QVERIFY2(line.startsWith(QLatin1String("REJECT ")) && line.endsWith(u' ' + temp.candidate(i)),
                 qPrintable(line));
    }
    const QFileInfo folder(temp.candidate(taken));
    QCOMPARE(folder.ownerId(), uint(::geteuid()));
    // Takes the owner's bits away, along with Qt's separate bits for the current user, which
    // repeat the rights this process has. What remains are those of group and others, and there
    // must be none.
    QCOMPARE(QFile::permissions(folder.filePath()) & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                      | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::Permissions());

    // The sender passes over the same folders and reaches the real server.
    QVERIFY(SendServerCommand(QStringLiteral("X"), name) > 0);
    QCOMPARE(listener->nextLine(), hex("X"));
    // A receiver prints a REJECT line even for a connection it refuses, so half a second without a
    // line means the sender never tried this socket.
    if (squatter)
        QCOMPARE(squatter->nextLine(500), QString()); // not even a connection
#endif
}

void TestServerCommand::runtimeFolderOnlyWhenPrivate_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<bool>("used");

    QTest::newRow("private") << 0700 << false << true;
    QTest::newRow("open to all") << 0777 << false << false;
    QTest::newRow("another user's") << 0700 << true << false;
}

void TestServerCommand::runtimeFolderOnlyWhenPrivate()
{
#if !defined(Q_OS_UNIX)
    QSKIP("socket folders exist on Unix only");
#else
    QFETCH(int, mode);
    QFETCH(bool, otherOwner);
    QFETCH(bool, used);
    if (otherOwner && ::geteuid() != 0)
        QSKIP("needs root to make a folder of another user");
    TempFolder temp;
    QVERIFY(temp.setUp());
    const QString runtime = temp.dir.filePath(QStringLiteral("run"));
    // The folder lies inside the temporary one, so it disappears with it whatever its mode or
    // owner.
    QVERIFY(makeFolder(runtime, mode_t(mode), otherOwner ? OtherUser : ::geteuid()));
    temp.environment.set("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const QString name = uniqueName();

    auto listener = startListener(name);
    QVERIFY(listener);
    // A runtime folder that is open or not ours is no error: the server goes on to the first
    // candidate in the temporary folder.
    QCOMPARE(listener->socketPath(), (used ? runtime : temp.candidate(0)) + u'/' + name);
    // The sender makes its own choice of folder from the same variables, so this fails if the two
    // sides ever judge the runtime folder differently.
    QVERIFY(SendServerCommand(QStringLiteral("X"), name) > 0);
    QCOMPARE(listener->nextLine(), hex("X"));
#endif
}

// Two installations of one user, while another user holds the usual socket
// folder: haltor of the one stops only its own server.
void TestServerCommand::installationsHaveTheirOwnServer()
{
#if !defined(Q_OS_UNIX)
    QSKIP("socket folders exist on Unix only");
#else
    TempFolder temp;
    QVERIFY(temp.setUp());
    // Without root a folder of another user can't be made, so one of our own that is open to all
    // stands in for it; the server passes over both kinds.
    QVERIFY(squatAt(temp.candidate(0), ::geteuid() == 0 ? Squat::OtherOwner : Squat::OpenToAll));
    QTemporaryDir a;
    QTemporaryDir b;
    QVERIFY(a.isValid() && b.isValid());
    // A link to the first installation inside the second one's folder, to give the first a second
    // path.
    QVERIFY(QFile::link(a.path(), b.filePath(QStringLiteral("a"))));

    const QString nameA = serverCommandName(a.path());
    const QString nameB = serverCommandName(b.path());
    QVERIFY(nameA != nameB);
    // One installation, however its folder is written.
    QCOMPARE(serverCommandName(b.filePath(QStringLiteral("a"))), nameA);
    QCOMPARE(serverCommandName(a.path() + QStringLiteral("/.")), nameA);
    // These names don't come from uniqueName, so they are added by hand for cleanup.
    m_names << nameA << nameB;
    auto first = startListener(nameA);
    auto second = startListener(nameB);
    QVERIFY(first && second);
    QVERIFY(first->socketPath() != second->socketPath());

    QProcess haltor;
    // Copies the environment as changed by TempFolder, so haltor searches the same temporary
    // folder as the servers.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The home is given through the link, so haltor has to resolve it to reach the server started
    // under nameA.
    environment.insert(QStringLiteral("PONDRA_HOME"), b.filePath(QStringLiteral("a")));
    haltor.setProcessEnvironment(environment);
    haltor.start(haltorPath(), {});
    QVERIFY(haltor.waitForFinished(10000));
    QCOMPARE(haltor.exitCode(), 0);
    QCOMPARE(first->nextLine(), hex("X"));
    // The second server must have seen nothing at all, and that it still confirms the marker shows
    // it was not stopped.
    QCOMPARE(linesBeforeNextCommand(*second, nameB), QStringList());
#endif
}

// Creates a QCoreApplication and no GUI application, so the test runs without a display;
// helperPath needs the application object to find its folder.
QTEST_GUILESS_MAIN(TestServerCommand)
#include "tst_servercommand.moc"
