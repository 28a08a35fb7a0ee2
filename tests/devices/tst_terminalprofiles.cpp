// Terminal profiles: the shipped files, the installation's own, overrides,
// bad values named in the error, broken files, and the byte escapes.
#include "TerminalProfile.h"
#include "Texts.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace pondra;

using Overrides = QList<QPair<QString, QString>>;

// The tests work on a temporary installation folder that init() makes anew, so a profile written
// by one test or row is not there for the next. Tests that write no file see the shipped profiles
// alone.
class TstTerminalProfiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void shippedProfiles();
    void shippedFramingOfEveryFamily();
    void installationFileReplacesShipped();
    void overrides();
    void badValueIsNamed_data();
    void badValueIsNamed();
    void badOverrideIsNamed();
    void brokenFiles_data();
    void brokenFiles();
    void unknownAndBadNames();
    void quotedSeparatorKeepsItsBlank();
    void unescape_data();
    void unescape();
    void escapeRoundTrip();

private:
    // Writes <installation>/terminals/<name>.ini.
    QString writeProfile(const QString& name, const QByteArray& content)
    {
        // The folder is new for every test, so its terminals subfolder has to be made before the
        // first file; for a second file the call changes nothing.
        QDir().mkpath(m_dir->filePath(QStringLiteral("terminals")));
        const QString path = m_dir->filePath(QStringLiteral("terminals/") + name + QStringLiteral(".ini"));
        QFile f(path);
        // A file written in part would look like one of the broken profiles under test, so a short
        // write stops the program.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        // The file is closed, and so flushed, when f goes out of scope here. The caller can load
        // the profile at once and look for this path in the error text.
        return path;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

// A whole, valid profile of the "ST,GS" family.
static const QByteArray GoodStGsKeys = "Title=Eigenes Terminal\r\nFamily=stgs\r\nMode=continuous\r\n"
                                       "FrameEnd=\\r\\n\r\nSeparator=,\r\nStatusMap=ST:stable,US:motion\r\n";
// Built from the keys above, which must stay in front: statics in one source file are set up from
// top to bottom.
static const QByteArray GoodStGs = "[Profile]\r\n" + GoodStGsKeys;

// The profile with lines before its keys: the first of a key twice counts.
static QByteArray goodStGsWith(const QByteArray& lines)
{
    // The tested lines go between the section header and the good keys. As the first of two equal
    // keys counts, "Mode=push" here beats the "Mode=continuous" further down, and the rest of the
    // profile stays valid.
    return "[Profile]\r\n" + lines + "\r\n" + GoodStGsKeys;
}

// The longest piece of a text between its placeholders.
static QString fixedPart(int number)
{
    // The error has its placeholders filled in, so the raw text cannot be found in it. The longest
    // fixed piece is the one least likely to match another message.
    QString best;
    for (const QString& piece : tx(number).split(QRegularExpression(QStringLiteral("%[0-9]"))))
        if (piece.trimmed().size() > best.size())
            best = piece.trimmed();
    return best;
}

// QTest calls this before each test function and each data row. The new folder replaces the old
// one, which is deleted together with its files.
void TstTerminalProfiles::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TstTerminalProfiles::shippedProfiles()
{
    // The comparison is by position, so the names stand here in alphabetical order, as the list
    // must return them.
    const QStringList names = {QStringLiteral("alibi"), QStringLiteral("dialect1"), QStringLiteral("dialect2"),
                               QStringLiteral("sics"),  QStringLiteral("sma"),      QStringLiteral("stgs"),
                               QStringLiteral("toledo")};
    QCOMPARE(terminalProfileNames(m_dir->path()), names);
    for (const QString& name : names) {
        TerminalProfile p;
        QString error;
        QVERIFY2(loadTerminalProfile(m_dir->path(), name, {}, &p, &error), qPrintable(error));
        QCOMPARE(p.name, name);
        // Every shipped profile is named after its family. An installation's own need not be:
        // "mine" in a later test is of the family stgs.
        QCOMPARE(terminalFamilyName(p.family), name);
        QVERIFY(!p.title.isEmpty() && p.title != name);
        QCOMPARE(p.transport, TerminalProfile::Transport::Serial);
        QVERIFY(p.lineSetting.isEmpty()); // the workstation's ComPortSetting
        // Three profiles can store a weight: alibi and both dialects. They are the same three that
        // have a store request in the table of the next test.
        QCOMPARE(p.hasAlibiStore(), name == QLatin1String("alibi") || name.startsWith(QLatin1String("dialect")));
        // Zero means that the profile is no dialect, and isDialect() must agree with that.
        QCOMPARE(p.dialect(), name == QLatin1String("dialect1") ? 1 : name == QLatin1String("dialect2") ? 2 : 0);
        QCOMPARE(p.isDialect(), p.dialect() != 0);
    }
}

// The requests and framing the simulator and the parsers agree on.
void TstTerminalProfiles::shippedFramingOfEveryFamily()
{
    // One line of the table holds what has to be sent to a terminal and how its answer is cut into
    // frames. The bytes are the real ones, after the escapes in the profile file have been
    // resolved.
    struct Row
    {
        const char* name;
        TerminalProfile::Mode mode;
        QByteArray poll, store, start, end;
        int checksumLength;
    };
    using M = TerminalProfile::Mode;
    const Row rows[] = {
        {"dialect1", M::Poll, "G", "A", "", "\r\n", 0},
        {"dialect2", M::Poll, "READ\r\n", "P\r\n", "", "\r\n", 0},
        {"sma", M::Poll, "\nW\r", "", "\n", "\r", 0},
        {"toledo", M::Continuous, "", "", "\x02", "\r", 1},
        {"stgs", M::Continuous, "", "", "", "\r\n", 0},
        {"sics", M::Poll, "SI\r\n", "", "", "\r\n", 0},
        {"alibi", M::Poll, "RW\r\n", "PID\r\n", "", "\r\n", 0},
    };
    for (const Row& r : rows) {
        TerminalProfile p;
        QString error;
        // An empty installation path leaves only the shipped profiles to be found.
        QVERIFY2(loadTerminalProfile(QString(), QString::fromLatin1(r.name), {}, &p, &error), qPrintable(error));
        QCOMPARE(p.mode, r.mode);
        QCOMPARE(p.poll, r.poll);
        QCOMPARE(p.store, r.store);
        QCOMPARE(p.frameStart, r.start);
        QCOMPARE(p.frameEnd, r.end);
        QCOMPARE(p.checksumLength, r.checksumLength);
        // The kind follows from the length: the one profile with a checksum byte uses the Toledo
        // rule, the others have neither.
        QCOMPARE(p.checksum, r.checksumLength ? TerminalProfile::Checksum::Toledo : TerminalProfile::Checksum::None);
        // With -1 no decimals are implied, so a number without a point is read as whole units
        // unless the frame itself says otherwise.
        QCOMPARE(p.decimals, -1);
        QCOMPARE(p.unit, QStringLiteral("kg"));
    }
}

void TstTerminalProfiles::installationFileReplacesShipped()
{
    // The same name as a shipped profile, but with another title and a TCP connection. The poll
    // request is written with hex escapes and must still come out as LF, W, CR.
    writeProfile(QStringLiteral("sma"), "[Profile]\nTitle=SMA am Tor 2\nFamily=sma\nMode=poll\nPoll=\\x0aW\\x0d\n"
                                        "FrameStart=\\n\nFrameEnd=\\r\nTransport=tcp\nHost=127.0.0.1\nPort=4001\n");
    // A name that is not shipped; it joins the list in its alphabetical place.
    writeProfile(QStringLiteral("mine"), GoodStGs);
    writeProfile(QStringLiteral("not a profile name"), GoodStGs); // never listed
    // The installation's files and the shipped ones make one list, in which sma stands once
    // although both places have it.
    const QStringList names = terminalProfileNames(m_dir->path());
    QCOMPARE(names, QStringList({QStringLiteral("alibi"), QStringLiteral("dialect1"), QStringLiteral("dialect2"),
                                 QStringLiteral("mine"), QStringLiteral("sics"), QStringLiteral("sma"),
                                 QStringLiteral("stgs"), QStringLiteral("toledo")}));
    TerminalProfile p;
    QString error;
    QVERIFY2(loadTerminalProfile(m_dir->path(), QStringLiteral("sma"), {}, &p, &error), qPrintable(error));
    QCOMPARE(p.title, QStringLiteral("SMA am Tor 2"));
    QCOMPARE(p.transport, TerminalProfile::Transport::Tcp);
    QCOMPARE(p.host, QStringLiteral("127.0.0.1"));
    QCOMPARE(p.tcpPort, quint16(4001));
    QCOMPARE(p.poll, QByteArray("\nW\r"));
    // The path must lead to the file that was really read, which the error texts also name.
    QCOMPARE(terminalProfileFile(m_dir->path(), QStringLiteral("sma")),
             m_dir->filePath(QStringLiteral("terminals/sma.ini")));
    // Another installation still has the shipped one.
    QTemporaryDir other;
    // The same p is used again. It was set to TCP before, so Serial here also shows that a load
    // leaves nothing of the previous profile behind.
    QVERIFY(loadTerminalProfile(other.path(), QStringLiteral("sma"), {}, &p, &error));
    QCOMPARE(p.transport, TerminalProfile::Transport::Serial);
    // The shipped profiles are compiled in as resources, hence the path that starts with a colon.
    QCOMPARE(terminalProfileFile(other.path(), QStringLiteral("sma")), QStringLiteral(":/terminals/sma.ini"));
    QVERIFY2(loadTerminalProfile(m_dir->path(), QStringLiteral("mine"), {}, &p, &error), qPrintable(error));
    QCOMPARE(p.family, TerminalFamily::StGs);
}

void TstTerminalProfiles::overrides()
{
    TerminalProfile p;
    QString error;
    // Key names and words such as TCP may be written in any case, blanks around a number are cut,
    // and byte escapes are resolved as in a file.
    const Overrides o = {{QStringLiteral("transport"), QStringLiteral("TCP")},
                         {QStringLiteral("HOST"), QStringLiteral("127.0.0.1")},
                         {QStringLiteral("Port"), QStringLiteral(" 4001 ")},
                         {QStringLiteral("LineSetting"), QStringLiteral("9600,e,7,1")},
                         {QStringLiteral("Decimals"), QStringLiteral("3")},
                         {QStringLiteral("Unit"), QStringLiteral("t")},
                         {QStringLiteral("Poll"), QStringLiteral("\\x05")}};
    QVERIFY2(loadTerminalProfile(m_dir->path(), QStringLiteral("sics"), o, &p, &error), qPrintable(error));
    QCOMPARE(p.transport, TerminalProfile::Transport::Tcp);
    QCOMPARE(p.host, QStringLiteral("127.0.0.1"));
    QCOMPARE(p.tcpPort, quint16(4001));
    QCOMPARE(p.lineSetting, QStringLiteral("9600,e,7,1"));
    QCOMPARE(p.decimals, 3);
    QCOMPARE(p.unit, QStringLiteral("t"));
    QCOMPARE(p.poll, QByteArray("\x05"));
    QCOMPARE(p.family, TerminalFamily::Sics); // untouched keys keep the file's value
    // The override changes what the parser reads.
    QCOMPARE(readTerminalFrame(p, "S S       1234 t").kilograms, qint64(1234));
}

// In every row one thing is wrong and the good keys follow. The columns key and value say what the
// error must mention; an empty value is contained in any text, so there the key alone is checked.
void TstTerminalProfiles::badValueIsNamed_data()
{
    QTest::addColumn<QByteArray>("line"); // before the good keys
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("family") << QByteArray("Family=stgx") << "Family" << "stgx";
    QTest::newRow("transport") << QByteArray("Transport=usb") << "Transport" << "usb";
    // A port must be from 1 to 65535: the rows try the values just outside, a negative one, and
    // one with the letter O in place of a zero.
    QTest::newRow("port 0") << QByteArray("Port=0") << "Port" << "0";
    QTest::newRow("port too big") << QByteArray("Port=65536") << "Port" << "65536";
    QTest::newRow("port no number") << QByteArray("Port=40O1") << "Port" << "40O1";
    QTest::newRow("port negative") << QByteArray("Port=-1") << "Port" << "-1";
    QTest::newRow("line setting") << QByteArray("LineSetting=9600,x,8,1") << "LineSetting" << "9600,x,8,1";
    QTest::newRow("mode") << QByteArray("Mode=push") << "Mode" << "push";
    QTest::newRow("checksum length") << QByteArray("ChecksumLength=2") << "ChecksumLength" << "2";
    QTest::newRow("checksum") << QByteArray("Checksum=crc") << "Checksum" << "crc";
    // The word toledo is valid, but it needs one checksum byte and the profile names none. The
    // error is therefore about ChecksumLength with the value 0, a key that is not in the file.
    QTest::newRow("toledo checksum without its byte") << QByteArray("Checksum=toledo") << "ChecksumLength" << "0";
    QTest::newRow("field") << QByteArray("WeightField=x") << "WeightField" << "x";
    QTest::newRow("field too big") << QByteArray("UnitField=16") << "UnitField" << "16";
    QTest::newRow("status map without meaning") << QByteArray("StatusMap=ST") << "StatusMap" << "ST";
    QTest::newRow("status map meaning") << QByteArray("StatusMap=ST:fine") << "StatusMap" << "ST:fine";
    // Five decimals is the limit, so 6 is the first value refused.
    QTest::newRow("decimals 6") << QByteArray("Decimals=6") << "Decimals" << "6";
    QTest::newRow("decimals word") << QByteArray("Decimals=three") << "Decimals" << "three";
    QTest::newRow("unit") << QByteArray("Unit=oz") << "Unit" << "oz";
    // The good FrameEnd still follows further down. It must not step in for the empty one, because
    // the first counts.
    QTest::newRow("empty frame end") << QByteArray("FrameEnd=") << "FrameEnd" << "";
    // A misspelled key is an error, not something to skip; otherwise its setting would be lost
    // without a word.
    QTest::newRow("unknown key") << QByteArray("FrameEnde=\\r") << "FrameEnde" << "";
    // Transport=tcp makes Host and Port necessary. This row and the next give one of the two, and
    // the error must name the other.
    QTest::newRow("tcp without host") << QByteArray("Transport=tcp\nPort=4001") << "Host" << "";
    QTest::newRow("tcp without port") << QByteArray("Transport=tcp\nHost=127.0.0.1") << "Port" << "";
    // Continuous mode works without a request, poll mode does not: nothing would ever ask the
    // terminal for a weight.
    QTest::newRow("poll mode without poll") << QByteArray("Mode=poll") << "Poll" << "";
}

void TstTerminalProfiles::badValueIsNamed()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, key);
    QFETCH(QString, value);
    const QString path = writeProfile(QStringLiteral("site"), goodStGsWith(line));
    TerminalProfile p;
    // A marker that a successful load would replace. It must still be there after the failed one.
    p.title = QStringLiteral("before");
    QString error;
    QVERIFY(!loadTerminalProfile(m_dir->path(), QStringLiteral("site"), {}, &p, &error));
    // The error shows the path the way the platform writes it, with backslashes on Windows, so the
    // expected path is converted as well.
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QVERIFY2(error.contains(key), qPrintable(error));
    QVERIFY2(error.contains(value), qPrintable(error));
    QCOMPARE(p.title, QStringLiteral("before")); // nothing written on failure
}

void TstTerminalProfiles::badOverrideIsNamed()
{
    TerminalProfile p;
    QString error;
    QVERIFY(!loadTerminalProfile(m_dir->path(), QStringLiteral("toledo"), {{QStringLiteral("Decimals"), QStringLiteral("7")}},
                                 &p, &error));
    // An override has no file of its own, so the error names the profile it was laid over, here
    // the resource path of the shipped one.
    QVERIFY2(error.contains(QStringLiteral(":/terminals/toledo.ini")), qPrintable(error));
    QVERIFY2(error.contains(fixedPart(5815)), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("Decimals=7")), qPrintable(error));
    // An unknown key is refused in an override just as in a file.
    QVERIFY(!loadTerminalProfile(m_dir->path(), QStringLiteral("toledo"), {{QStringLiteral("Baud"), QStringLiteral("9600")}},
                                 &p, &error));
    QVERIFY2(error.contains(QStringLiteral("Baud")), qPrintable(error));
}

void TstTerminalProfiles::brokenFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("text");
    QTest::addColumn<QString>("named"); // besides the file
    // The number is the text the error must come from: 5811 if there is no [Profile] section at
    // all, 5812 for a bad value, 5813 for a missing key, 5814 for an unknown one.
    QTest::newRow("0 bytes") << QByteArray() << 5811 << "[Profile]";
    QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 24);
    QTest::newRow("foreign (PNG)") << png << 5811 << "[Profile]";
    QTest::newRow("other section") << QByteArray("[General]\nFamily=sma\n") << 5811 << "[Profile]";
    // The file ends after "Family=st". The line is still a proper key and value, so the cut is
    // noticed as a bad value and not as a missing key.
    QTest::newRow("cut in a value") << GoodStGs.left(GoodStGs.indexOf("stgs") + 2) << 5812 << "Family=st";
    // All keys up to Mode are whole, so FrameEnd is the first necessary one found missing.
    QTest::newRow("cut before FrameEnd") << GoodStGs.left(GoodStGs.indexOf("FrameEnd")) << 5813 << "FrameEnd";
    QTest::newRow("header only") << QByteArray("[Profile]\r\n") << 5813 << "Family";
    QTest::newRow("binary in a section") << (QByteArray("[Profile]\n") + png) << 5813 << "Family";
    // The '=' turns the binary line into a key, though an unknown one. Its bytes are not fit to
    // search for in the error, so the last column is empty.
    QTest::newRow("binary with a key") << (QByteArray("[Profile]\n\xff\xfe=\x01\n") + png) << 5814 << "";
}

void TstTerminalProfiles::brokenFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(int, text);
    QFETCH(QString, named);
    // The path is kept because the error must name the broken file, whatever is wrong with it.
    const QString path = writeProfile(QStringLiteral("broken"), content);
    TerminalProfile p;
    QString error;
    QVERIFY(!loadTerminalProfile(m_dir->path(), QStringLiteral("broken"), {}, &p, &error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QVERIFY2(error.contains(named), qPrintable(error));
    QVERIFY2(error.contains(fixedPart(text)), qPrintable(error));
}

void TstTerminalProfiles::unknownAndBadNames()
{
    TerminalProfile p;
    QString error;
    QVERIFY(!loadTerminalProfile(m_dir->path(), QStringLiteral("smb"), {}, &p, &error));
    // For an unknown name the error gives both the name and the folder where an installation's own
    // profile would have to lie.
    QVERIFY2(error.contains(QStringLiteral("smb")) && error.contains(QDir::toNativeSeparators(m_dir->filePath(QStringLiteral("terminals")))),
             qPrintable(error));
    // A name is never a path: nothing outside the folder is read.
    writeProfile(QStringLiteral("x"), GoodStGs);
    // The file written above does exist, and the first name would lead to it if it were simply
    // joined to the folder. So the load has to fail because of the name, not for want of a file.
    // The empty name and one with its ending are refused too.
    for (const QString& name : {QStringLiteral("../terminals/x"), QStringLiteral("terminals/x"), QString(),
                                QStringLiteral("x.ini")}) {
        QVERIFY2(!loadTerminalProfile(m_dir->path(), name, {}, &p, &error), qPrintable(name));
        QVERIFY(!error.isEmpty());
    }
    // The path lookup applies the same rule and answers a bad name with an empty string.
    QVERIFY(terminalProfileFile(m_dir->path(), QStringLiteral("../terminals/x")).isEmpty());
}

void TstTerminalProfiles::quotedSeparatorKeepsItsBlank()
{
    // Without quotes the blank would be cut off and the separator left empty. The empty quotes
    // show that a frame start may be given as nothing.
    writeProfile(QStringLiteral("blank"), goodStGsWith("Separator=\" \"\r\nFrameStart=\"\""));
    TerminalProfile p;
    QString error;
    QVERIFY2(loadTerminalProfile(m_dir->path(), QStringLiteral("blank"), {}, &p, &error), qPrintable(error));
    QCOMPARE(p.separator, QByteArray(" "));
    // The fields are now split at blanks: ST, GS, +0012340 and kg. With the comma from the good
    // keys this frame would be a single field.
    QCOMPARE(readTerminalFrame(p, "ST GS +0012340 kg").kilograms, qint64(12340));
}

void TstTerminalProfiles::unescape_data()
{
    // The doubled backslashes belong to C++: "\\r" is a backslash and an r, the two characters a
    // profile file holds.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("CR LF") << "READ\\r\\n" << QByteArray("READ\r\n");
    QTest::newRow("tab") << "a\\tb" << QByteArray("a\tb");
    QTest::newRow("hex") << "\\x02\\x7f\\xFF" << QByteArray("\x02\x7f\xff");
    // Made by count, because a literal with a NUL would end before it and give an empty array.
    QTest::newRow("hex NUL") << "\\x00" << QByteArray(1, '\0');
    // An escaped backslash uses up both characters, so the r behind it is plain text. The result
    // is a backslash and an r, not a CR.
    QTest::newRow("backslash") << "\\\\r" << QByteArray("\\r");
    // Whatever is no complete escape stays as written, backslash included: one hex digit, wrong
    // digits, an unknown letter, or a backslash at the end.
    QTest::newRow("short hex stays") << "\\x0" << QByteArray("\\x0");
    QTest::newRow("bad hex stays") << "\\xZZ" << QByteArray("\\xZZ");
    QTest::newRow("other escape stays") << "\\q" << QByteArray("\\q");
    QTest::newRow("trailing backslash") << "W\\" << QByteArray("W\\");
    QTest::newRow("non-ASCII as UTF-8") << QString::fromUtf8("\xc3\xa9") << QByteArray("\xc3\xa9");
}

void TstTerminalProfiles::unescape()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(unescapeProfileBytes(text), bytes);
}

void TstTerminalProfiles::escapeRoundTrip()
{
    QByteArray all;
    // The counter is an int, as a char cannot reach 256. All byte values are covered, the NUL and
    // the backslash among them.
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = escapeProfileBytes(all);
    QCOMPARE(unescapeProfileBytes(text), all);
    // CR, LF and the backslash have short forms; other bytes outside printable ASCII become \x
    // with two capital hex digits.
    QCOMPARE(escapeProfileBytes("\x02W\r\n\\\xff"), QStringLiteral("\\x02W\\r\\n\\\\\\xFF"));
    // Only printable ASCII stands in the text as it is.
    for (const QChar c : text)
        QVERIFY(c.unicode() >= 0x20 && c.unicode() < 0x7F);
}

QTEST_GUILESS_MAIN(TstTerminalProfiles)
#include "tst_terminalprofiles.moc"
