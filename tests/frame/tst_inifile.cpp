/*
 * Checks IniFile against real files: what it reads from given bytes, which bytes it writes, and
 * what it refuses. Tests put exact bytes on disk first, then make an IniFile, because the object
 * works from a snapshot of the file. Results are read back through a new IniFile or as raw bytes,
 * so that a value kept only in memory does not pass. The later tests turn to damaged files, values
 * that reading would alter, a file that cannot be read, and two writers on one file.
 */
#include "IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace pondra;

// The tests share nothing but m_dir, which init() replaces before each test function and each data
// row, so no row sees the file of the one before.
class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void read_data();
    void read();
    void valueIsCutTo99Characters();
    void numbers_data();
    void numbers();

    void write_data();
    void write();
    void writeIntoMissingFolderFails();
    void writeRejectsBrokenStructure_data();
    void writeRejectsBrokenStructure();
    void ansiFileKeepsItsCharacters();
    void damagedFileStaysReadable_data();
    void damagedFileStaysReadable();
    void valuesReadBackAsWritten_data();
    void valuesReadBackAsWritten();
    void unreadableFileIsNotReplaced();
    void staleSnapshotKeepsOtherWritersKeys();
    void concurrentWritersKeepAllKeys();

private:
    // Valid only after init(), as it goes through m_dir. The file itself need not exist.
    QString filePath() const { return m_dir->filePath(QStringLiteral("Pondra.ini")); }
    void writeFile(const QByteArray& bytes) const;
    QByteArray fileBytes() const;

    // Held by pointer so that init() can put a new folder in its place; the assignment deletes the
    // old one with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestIniFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Replaces the whole content. The file is closed on return, so the bytes are on disk before an
// IniFile is made.
void TestIniFile::writeFile(const QByteArray& bytes) const
{
    QFile f(filePath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A missing or unreadable file gives an empty array, which fails against the non-empty bytes the
// tests expect.
QByteArray TestIniFile::fileBytes() const
{
    QFile f(filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestIniFile::read_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected"); // default is "DEF"

    const QByteArray crlf = "[General]\r\nLanguage=2\r\nReportpath=C:\\x\r\n[Database]\r\nData=d.db\r\n";
    QTest::newRow("exact") << crlf << "General" << "Language" << "2";
    QTest::newRow("case of section and key") << crlf << "GENERAL" << "reportPATH" << "C:\\x";
    QTest::newRow("BOM and LF") << QByteArray("\xEF\xBB\xBF[General]\nLanguage=2\n") << "general"
                                << "language" << "2";
    QTest::newRow("blanks around names and value") << QByteArray(" [ General ] \n  Language =  7  \n")
                                                   << "General" << "Language" << "7";
    QTest::newRow("quotes removed") << QByteArray("[General]\nReportpath=\"C:\\Pondra\"\n") << "General"
                                    << "Reportpath" << "C:\\Pondra";
    // The default stands in for a missing key only; a key without a value gives an empty string.
    QTest::newRow("empty value is not the default") << QByteArray("[Database]\nLager=\n") << "Database"
                                                    << "Lager" << "";
    QTest::newRow("key of another section") << crlf << "Database" << "Language" << "DEF";
    QTest::newRow("missing section") << crlf << "Reader" << "ComPort" << "DEF";
    QTest::newRow("missing file") << QByteArray() << "General" << "Language" << "DEF";
    // The line is asked for by its exact text, semicolon included, and still must not be found.
    QTest::newRow("comment is no key") << QByteArray("[General]\n;Language=3\n") << "General"
                                       << ";Language" << "DEF";
    // The names differ only in case, so they are the same key and the upper line wins.
    QTest::newRow("first of duplicate keys") << QByteArray("[General]\nLanguage=1\nlanguage=2\n")
                                             << "General" << "Language" << "1";
    QTest::newRow("UTF-8 value") << QByteArray("[Printer]\nStandard=Drucker B\xC3\xBC" "ro\n") << "Printer"
                                 << "Standard" << QString::fromUtf8("Drucker B\xC3\xBCro");
}

void TestIniFile::read()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    if (!content.isEmpty())
        writeFile(content);
    const IniFile ini(filePath());
    // Empty content means that no file was written, so this also checks exists() for the missing
    // file.
    QCOMPARE(ini.exists(), !content.isEmpty());
    QCOMPARE(ini.value(section, key, QStringLiteral("DEF")), expected);
}

void TestIniFile::valueIsCutTo99Characters()
{
    // 120 characters go into the file and 99 come back; the rest is dropped without an error.
    const QByteArray value(120, 'x');
    writeFile("[Database]\nData=" + value + "\n");
    const IniFile ini(filePath());
    QCOMPARE(ini.value(QStringLiteral("Database"), QStringLiteral("Data")), QString(99, u'x'));
}

void TestIniFile::numbers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("int16");
    QTest::addColumn<int>("int32");

    QTest::newRow("digits then letters") << QByteArray("12abc") << 12 << 12;
    // The key is there, so the result is 0 and not the default of 99.
    QTest::newRow("no number") << QByteArray("abc") << 0 << 0;
    QTest::newRow("leading blank") << QByteArray(" 7") << 7 << 7;
    QTest::newRow("fraction cut") << QByteArray("5.9") << 5 << 5;
    QTest::newRow("negative") << QByteArray("-3") << -3 << -3;
    // 70000 is held at the upper limit of 16 bits. Plain truncation would give 70000 - 65536 =
    // 4464.
    QTest::newRow("beyond 16 bits") << QByteArray("70000") << 32767 << 70000;
}

void TestIniFile::numbers()
{
    QFETCH(QByteArray, text);
    QFETCH(int, int16);
    QFETCH(int, int32);
    writeFile("[General]\nValue=" + text + "\n");
    const IniFile ini(filePath());
    QCOMPARE(int(ini.int16Value(QStringLiteral("General"), QStringLiteral("value"), 99)), int16);
    QCOMPARE(int(ini.int32Value(QStringLiteral("General"), QStringLiteral("value"), 99)), int32);
    // Only here, where the key is missing, does the default come through.
    QCOMPARE(int(ini.int16Value(QStringLiteral("General"), QStringLiteral("Missing"), 99)), 99);
}

void TestIniFile::write_data()
{
    QTest::addColumn<QByteArray>("before"); // empty: no file
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    // Has bare LF line ends, comments, a blank line and a section name in lower case, so each row
    // below shows what a write keeps and what it changes.
    const QByteArray two = "; workstation file\n[general]\nLanguage=1\nReportpath=C:\\r\n\n"
                           "; printers\n[Printer]\nStandard=?\n";
    // The section line stays [general], while the key line takes the spelling of the call:
    // Reportpath becomes ReportPath.
    QTest::newRow("replace, spelling of section kept")
        << two << "General" << "ReportPath" << "D:/r"
        << QByteArray("; workstation file\r\n[general]\r\nLanguage=1\r\nReportPath=D:/r\r\n\r\n"
                      "; printers\r\n[Printer]\r\nStandard=?\r\n");
    // The new line goes in front of the blank line that closes the section; behind it, the key
    // would seem to belong to the printers comment.
    QTest::newRow("new key after the last key of its section")
        << two << "GENERAL" << "AutoLoad" << "1"
        << QByteArray("; workstation file\r\n[general]\r\nLanguage=1\r\nReportpath=C:\\r\r\nAutoLoad=1\r\n\r\n"
                      "; printers\r\n[Printer]\r\nStandard=?\r\n");
    QTest::newRow("missing section appended")
        << two << "Reader" << "ComPort" << "3"
        << QByteArray("; workstation file\r\n[general]\r\nLanguage=1\r\nReportpath=C:\\r\r\n\r\n"
                      "; printers\r\n[Printer]\r\nStandard=?\r\n\r\n[Reader]\r\nComPort=3\r\n");
    // The section has no key to follow, so the new one goes right below its header. Further down
    // it would fall into [General].
    QTest::newRow("key into an empty section")
        << QByteArray("[Server]\r\n[General]\r\nLanguage=1\r\n") << "server" << "Port" << "5"
        << QByteArray("[Server]\r\nPort=5\r\n[General]\r\nLanguage=1\r\n");
    QTest::newRow("new file") << QByteArray() << "General" << "Language" << "2"
                              << QByteArray("[General]\r\nLanguage=2\r\n");
    QTest::newRow("BOM dropped, CRLF everywhere")
        << QByteArray("\xEF\xBB\xBF[General]\nLanguage=1\r\nAutoLoad=0\n") << "General" << "Language" << "2"
        << QByteArray("[General]\r\nLanguage=2\r\nAutoLoad=0\r\n");
}

void TestIniFile::write()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    if (!before.isEmpty())
        writeFile(before);
    IniFile ini(filePath());
    QVERIFY(ini.setValue(section, key, value));
    QCOMPARE(fileBytes(), after);
    // The writing object has to know its own new value; the line after reads the file afresh to
    // see that it got there.
    QCOMPARE(ini.value(section, key), value);
    QCOMPARE(IniFile(filePath()).value(section, key), value);
}

// Writing does not create the folders on the way: setValue() reports the failure and leaves no
// file behind.
void TestIniFile::writeIntoMissingFolderFails()
{
    IniFile ini(m_dir->filePath(QStringLiteral("WS/PC1/Pondra.ini")));
    QVERIFY(!ini.setValue(QStringLiteral("General"), QStringLiteral("Language"), QStringLiteral("1")));
    QVERIFY(!QFile::exists(ini.path()));
}

void TestIniFile::writeRejectsBrokenStructure_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    // Written as it stands, this value would add a [Database] section with a System key of its own
    // to the file.
    QTest::newRow("line break in value") << "Printer" << "Standard" << "HP\r\n[Database]\r\nSystem=X:/evil.db";
    QTest::newRow("line break in key") << "Printer" << "Standard\nSystem" << "x";
    // The line would be A=B=x and read back as key A with the value B=x.
    QTest::newRow("= in key") << "Printer" << "A=B" << "x";
    // The first bracket would end the name early, so the header would no longer name the section
    // asked for.
    QTest::newRow("] in section") << "Printer]x" << "Standard" << "x";
    // Blanks around a key are trimmed when read, so a key of one blank is an empty key.
    QTest::newRow("empty key") << "Printer" << " " << "x";
}

void TestIniFile::writeRejectsBrokenStructure()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    const QByteArray before = "[Database]\r\nSystem=C:/p/PondraSys.db\r\n";
    writeFile(before);
    IniFile ini(filePath());
    QVERIFY(!ini.setValue(section, key, value));
    // A refused write must leave the file as it was, byte for byte.
    QCOMPARE(fileBytes(), before);
}

// The byte FC is ü in Latin-1 but not valid UTF-8. Writing a key in another section rewrites the
// file, and the printer name must survive that, whichever encoding the new file has.
void TestIniFile::ansiFileKeepsItsCharacters()
{
    writeFile("[Printer]\r\nStandard=Drucker B\xFCro\r\n[General]\r\nLanguage=1\r\n");
    IniFile ini(filePath());
    const QString expected = QString::fromUtf8("Drucker B\xC3\xBCro");
    QCOMPARE(ini.value(QStringLiteral("Printer"), QStringLiteral("Standard")), expected);
    QVERIFY(ini.setValue(QStringLiteral("General"), QStringLiteral("Language"), QStringLiteral("2")));
    QCOMPARE(IniFile(filePath()).value(QStringLiteral("Printer"), QStringLiteral("Standard")), expected);
}

// Files that editors and crashes leave behind. Each row writes a key three
// times, reading the file afresh in between: the written value must come back
// every time, and the keys that were there must keep their values.
void TestIniFile::damagedFileStaysReadable_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("kept"); // section, key, value, ...

    const QByteArray bom = "\xEF\xBB\xBF";
    // The header has no closing bracket, yet the section counts as server, so Port has to be found
    // in it before and after the write.
    QTest::newRow("three BOMs before an unterminated header")
        << bom + bom + bom + "[server\r\nPort=1\r\n[General]\r\nLanguage=2\r\n" << "Server" << "Trace"
        << QStringList{"server", "Port", "1", "General", "Language", "2"};
    QTest::newRow("three BOMs, key written into the first section")
        << bom + bom + bom + "[General]\nLanguage=2\n" << "General" << "Language" << QStringList{};
    QTest::newRow("unterminated header between sections")
        << QByteArray("[General]\r\nLanguage=2\r\n[Reader\r\nComPort=3\r\n[Printer]\r\nStandard=HP\r\n")
        << "Reader" << "ComPortSetting"
        << QStringList{"General", "Language", "2", "Reader", "ComPort", "3", "Printer", "Standard", "HP"};
    QTest::newRow("unterminated header, key written elsewhere")
        << QByteArray("[Reader\nComPort=3\n") << "General" << "ComPort" << QStringList{"Reader", "ComPort", "3"};
    QTest::newRow("CR LF and LF mixed")
        << QByteArray("[General]\r\nLanguage=2\n\r\n[Database]\nData=d.db\r\n") << "Database" << "System"
        << QStringList{"General", "Language", "2", "Database", "Data", "d.db"};
    QTest::newRow("key before any section")
        << QByteArray("Language=9\r\n[General]\r\nAutoLoad=1\r\n") << "General" << "Language"
        << QStringList{"General", "AutoLoad", "1"};
    // Both parts count as one section: Language is found in the first and AutoLoad in the second,
    // under the same name.
    QTest::newRow("duplicate sections")
        << QByteArray("[General]\r\nLanguage=2\r\n[Database]\r\nData=d.db\r\n[GENERAL]\r\nAutoLoad=1\r\n")
        << "General" << "StoreNo"
        << QStringList{"General", "Language", "2", "General", "AutoLoad", "1", "Database", "Data", "d.db"};
    // The key has to be replaced where it stands, in the second part. Otherwise the file would
    // hold it twice.
    QTest::newRow("key replaced in the second part of a duplicate section")
        << QByteArray("[General]\r\nLanguage=2\r\n[general]\r\nAutoLoad=1\r\n") << "General" << "AutoLoad"
        << QStringList{"General", "Language", "2"};
    // The same word once in UTF-8 and once in Latin-1: both lines have to read as Büro, so one
    // encoding for the whole file will not do.
    QTest::newRow("Latin-1 line in a UTF-8 file")
        << QByteArray("[Printer]\r\nStandard=B\xC3\xBCro\r\nVordruck=B\xFCro\r\n") << "Printer" << "ReportHoch"
        << QStringList{"Printer", "Standard", "B\u00FCro", "Printer", "Vordruck", "B\u00FCro"};
    QTest::newRow("BOM before Latin-1 text")
        << bom + "[Printer]\nStandard=B\xFCro\n" << "Printer" << "Vordruck"
        << QStringList{"Printer", "Standard", "B\u00FCro"};
}

void TestIniFile::damagedFileStaysReadable()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QStringList, kept);
    writeFile(content);
    // Repeating shows faults that one write hides. If each write added another line for the key,
    // the second round would still read value 1, since the first of duplicate keys wins.
    for (int round = 1; round <= 3; ++round) {
        const QString value = QStringLiteral("value %1").arg(round);
        QVERIFY(IniFile(filePath()).setValue(section, key, value));
        const IniFile ini(filePath());
        QCOMPARE(ini.value(section, key), value);
        // Goes through kept in steps of three: section, key, value. With an empty list nothing is
        // checked here.
        for (qsizetype i = 0; i + 2 < kept.size(); i += 3)
            QCOMPARE(ini.value(kept[i], kept[i + 1], QStringLiteral("DEF")), kept[i + 2]);
    }
}

// Reading trims blanks and drops enclosing quotes; a write must not lose them.
void TestIniFile::valuesReadBackAsWritten_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("blanks around") << "  C:\\Pondra  ";
    QTest::newRow("only blanks") << "   ";
    QTest::newRow("tab at the end") << "x\t";
    // Reading drops one enclosing pair of quotes, so this value would lose its own if it were
    // written plainly.
    QTest::newRow("enclosed in quotes") << "\"HP LaserJet\"";
    QTest::newRow("enclosed in single quotes") << "'a'";
    QTest::newRow("empty quotes") << "\"\"";
    // A single quote is first and last character at once and must not be taken for an enclosing
    // pair.
    QTest::newRow("one quote") << "\"";
    QTest::newRow("quote at the start only") << "\"abc";
    QTest::newRow("separators inside") << "a=b;c [d]";
    // The euro sign and the Polish letters do not exist in Latin-1, so the file has to hold them
    // in another encoding.
    QTest::newRow("outside Latin-1") << "Waage \u20AC \u0141\u00F3d\u017A";
    QTest::newRow("empty") << "";
}

void TestIniFile::valuesReadBackAsWritten()
{
    QFETCH(QString, value);
    // Starts with two byte order marks, so the first section is found only if both are skipped.
    writeFile("\xEF\xBB\xBF\xEF\xBB\xBF[General]\r\nLanguage=2\r\n");
    QVERIFY(IniFile(filePath()).setValue(QStringLiteral("Printer"), QStringLiteral("Standard"), value));
    // With DEF as the default, the empty value shows that the key was really written and not just
    // missing.
    QCOMPARE(IniFile(filePath()).value(QStringLiteral("printer"), QStringLiteral("standard"), "DEF"), value);
    // A second write, into another section, makes the first value go through reading and rewriting
    // once more.
    QVERIFY(IniFile(filePath()).setValue(QStringLiteral("General"), QStringLiteral("Position"), value));
    const IniFile ini(filePath());
    QCOMPARE(ini.value(QStringLiteral("General"), QStringLiteral("Position"), "DEF"), value);
    QCOMPARE(ini.value(QStringLiteral("General"), QStringLiteral("Language")), QStringLiteral("2"));
}

void TestIniFile::unreadableFileIsNotReplaced()
{
    const QByteArray before = "[Server]\r\nTrace=1\r\n";
    writeFile(before);
    // Leaves the file writable but not readable. A write that took it for empty would succeed and
    // lose the [Server] section.
    QVERIFY(QFile::setPermissions(filePath(), QFileDevice::WriteOwner));
    QFile probe(filePath());
    // Root can read the file whatever its mode, so the case cannot be set up; the mode is put back
    // before the test is skipped.
    if (probe.open(QIODevice::ReadOnly)) {
        QFile::setPermissions(filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QSKIP("running with rights that read any file");
    }
    IniFile ini(filePath());
    QVERIFY(!ini.setValue(QStringLiteral("General"), QStringLiteral("Language"), QStringLiteral("2")));
    // Readable again, so that the bytes can be compared.
    QVERIFY(QFile::setPermissions(filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(fileBytes(), before);
}

// Pondra and PondraServer each hold a snapshot taken at start; a write of one
// must not bring back the file as that program saw it.
void TestIniFile::staleSnapshotKeepsOtherWritersKeys()
{
    writeFile("[General]\nLanguage=1\n");
    // Both objects are made before either writes, so both start from a file that holds only
    // Language=1.
    IniFile pondra(filePath());
    IniFile server(filePath());
    QVERIFY(server.setValue(QStringLiteral("Server"), QStringLiteral("LastRun"), QStringLiteral("x")));
    // This object has not seen LastRun. Writing back its snapshot would remove it, so setValue()
    // has to work on the file as it is now.
    QVERIFY(pondra.setValue(QStringLiteral("General"), QStringLiteral("Position"), QStringLiteral("1 , 2 , 3 , 4")));
    // The same the other way round: server does not know Position yet.
    QVERIFY(server.setValue(QStringLiteral("Server"), QStringLiteral("Trace"), QStringLiteral("1")));

    const IniFile now(filePath());
    QCOMPARE(now.value(QStringLiteral("Server"), QStringLiteral("LastRun")), QStringLiteral("x"));
    QCOMPARE(now.value(QStringLiteral("Server"), QStringLiteral("Trace")), QStringLiteral("1"));
    QCOMPARE(now.value(QStringLiteral("General"), QStringLiteral("Position")), QStringLiteral("1 , 2 , 3 , 4"));
    QCOMPARE(now.value(QStringLiteral("General"), QStringLiteral("Language")), QStringLiteral("1"));
}

// Two writers at the same time: without the lock one read-modify-write would
// overwrite the other's key.
void TestIniFile::concurrentWritersKeepAllKeys()
{
    constexpr int PerWriter = 40;
    const QString path = filePath();
    auto writer = [path](const QString& section) {
        // Path and section are captured by value because the thread runs after this lambda has
        // returned. Each thread makes an IniFile of its own, so the two meet only in the file.
        return QThread::create([path, section] {
            IniFile ini(path);
            for (int i = 0; i < PerWriter; ++i)
                ini.setValue(section, QStringLiteral("Key%1").arg(i), QString::number(i));
        });
    };
    // QThread::create() leaves the thread to the caller; the pointers delete both at the end of
    // the test.
    std::unique_ptr<QThread> a(writer(QStringLiteral("General")));
    std::unique_ptr<QThread> b(writer(QStringLiteral("Server")));
    a->start();
    b->start();
    // Returns false after a minute, so writers that block each other end in a failure and not in a
    // test that hangs.
    QVERIFY(a->wait(60000));
    QVERIFY(b->wait(60000));

    const IniFile ini(path);
    // Exactly 40 in each section: a lost update would give fewer keys.
    QCOMPARE(ini.keys(QStringLiteral("General")).size(), PerWriter);
    QCOMPARE(ini.keys(QStringLiteral("Server")).size(), PerWriter);
    for (int i = 0; i < PerWriter; ++i) {
        // Written as Key0 to Key39 and read in lower case; each number has to match its key.
        QCOMPARE(ini.value(QStringLiteral("General"), QStringLiteral("key%1").arg(i)), QString::number(i));
        QCOMPARE(ini.value(QStringLiteral("Server"), QStringLiteral("key%1").arg(i)), QString::number(i));
    }
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
