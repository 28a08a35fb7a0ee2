// The raw traffic record: visible text, the bound on what it keeps, the file.
#include "TrafficLog.h"
#include "Texts.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace pondra;

// Exercises the bounded traffic record in memory and its optional text file through public calls
// alone. The cases about keeping and writing entries each build a log of their own, feed it with
// record() and compare what comes back from memory or from disk, so no sequence number or open
// file carries over between them. The escaping is a static call driven by a data table and needs
// no log. initTestCase() comes first because expected messages are looked up with tx() and the
// file cases need the temporary folder.
class TestTrafficLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void visibleBytes_data();
    void visibleBytes();
    void ringKeepsTheNewest();
    void longChunkIsCut();
    void fileGetsOneLinePerEntry();
    void fileThatCannotBeOpened();
    void fileThatFailsWhileWriting();
    void rolesAreProcessWide();

private:
    // Shared by the two cases that build a path in it; removed with its contents when the test
    // object is destroyed.
    QTemporaryDir m_dir;
};

void TestTrafficLog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    TextLookup::instance().setUp(1, 0);
}

void TestTrafficLog::visibleBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("poll") << QByteArray("G") << "G";
    QTest::newRow("dialect line") << QByteArray("G,12340\r\n") << "G,12340<CR><LF>";
    // The literal is split because a hex escape swallows the hex digits after it: "\x024p" would
    // be the byte 0x24 and then "p", not STX and "4p".
    QTest::newRow("toledo frame") << QByteArray("\x02" "4p 012340000000\r\x1f") << "<STX>4p 012340000000<CR><x1F>";
    QTest::newRow("etx") << QByteArray("A\x03") << "A<ETX>";
    // The explicit length 2 is needed, as the constructor would otherwise stop at the NUL and
    // yield an empty array.
    QTest::newRow("nul and tab") << QByteArray("\x00\t", 2) << "<x00><x09>";
    QTest::newRow("del and high bytes") << QByteArray("\x7f\x80\xff") << "<x7F><x80><xFF>";
    // Escaping "<" keeps the text unambiguous: four characters sent as "<CR>" cannot be taken for
    // a real carriage return. The ">" needs no escape.
    QTest::newRow("less-than is escaped") << QByteArray("<CR>") << "<x3C>CR>";
    QTest::newRow("blanks stay") << QByteArray("S S     100.00 kg") << "S S     100.00 kg";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestTrafficLog::visibleBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(TrafficLog::visibleBytes(bytes), shown);
}

void TestTrafficLog::ringKeepsTheNewest()
{
    TrafficLog log(3);
    // Five records into three places leave 3, 4 and 5. Odd numbers go to the device, so the middle
    // one, 4, must come from it.
    for (int i = 1; i <= 5; ++i)
        log.record(i % 2 ? TrafficLog::Direction::ToDevice : TrafficLog::Direction::FromDevice,
                   QByteArray::number(i));
    // An empty chunk may use up neither a place nor a number; otherwise the entry recorded after
    // clear() would get 7 instead of 6.
    log.record(TrafficLog::Direction::ToDevice, QByteArray()); // nothing to record
    QCOMPARE(log.size(), 3);
    const QList<TrafficLog::Entry> kept = log.entries();
    QCOMPARE(kept.at(0).bytes, QByteArray("3"));
    QCOMPARE(kept.at(2).bytes, QByteArray("5"));
    QCOMPARE(kept.at(2).sequence, 5);
    QCOMPARE(kept.at(1).direction, TrafficLog::Direction::FromDevice);
    // A window that has shown up to 4 asks for the rest only.
    QCOMPARE(log.entriesAfter(4).size(), 1);
    QCOMPARE(log.entriesAfter(5).size(), 0);
    // Shrinking takes effect at once and drops from the old end: of 3, 4 and 5 only 5 stays.
    log.setCapacity(1);
    QCOMPARE(log.entries().size(), 1);
    QCOMPARE(log.entries().first().bytes, QByteArray("5"));
    log.clear();
    QCOMPARE(log.size(), 0);
    log.record(TrafficLog::Direction::FromDevice, "x");
    // Numbers go on after clear: a window never mistakes new entries for shown ones.
    QCOMPARE(log.entries().first().sequence, 6);
}

void TestTrafficLog::longChunkIsCut()
{
    TrafficLog log;
    log.record(TrafficLog::Direction::FromDevice, QByteArray(TrafficLog::MaxEntryBytes + 500, 'A'));
    const TrafficLog::Entry entry = log.entries().first();
    QCOMPARE(entry.bytes.size(), TrafficLog::MaxEntryBytes);
    // The cut is counted, not silent: the 500 bytes beyond the bound come back as a number, which
    // the formatted line ends with.
    QCOMPARE(entry.omitted, 500);
    QVERIFY2(TrafficLog::formatEntry(entry).endsWith(tx(5859).arg(500)), qPrintable(TrafficLog::formatEntry(entry)));
}

void TestTrafficLog::fileGetsOneLinePerEntry()
{
    const QString path = m_dir.filePath("traffic.log");
    // startFile() appends, so lines left in the file would upset the counts below.
    QFile::remove(path);
    TrafficLog log;
    log.record(TrafficLog::Direction::ToDevice, "before"); // not in the file
    QString error;
    QVERIFY2(log.startFile(path, &error), qPrintable(error));
    log.record(TrafficLog::Direction::ToDevice, "G");
    log.record(TrafficLog::Direction::FromDevice, "G,  12340\r\n");
    // Flushed at once: another process reads it while the log goes on.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Two lines, both ended by a line feed, split into three parts, the last one empty. A raw line
    // feed from the second chunk would add a fourth.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(2).isEmpty());
    QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} > G$")
                 .match(QString::fromUtf8(lines.at(0)))
                 .hasMatch(),
             lines.at(0).constData());
    QVERIFY2(lines.at(1).endsWith(" < G,  12340<CR><LF>"), lines.at(1).constData());
    // A second start appends.
    log.stopFile();
    QVERIFY(log.startFile(path));
    log.record(TrafficLog::Direction::ToDevice, "A");
    file.seek(0);
    // Two lines from the first start and one from the second; a start that emptied the file would
    // leave 1.
    QCOMPARE(file.readAll().count('\n'), 3);
}

void TestTrafficLog::fileThatCannotBeOpened()
{
    TrafficLog log;
    const QString path = m_dir.filePath("missing-folder/traffic.log");
    QString error;
    QVERIFY(!log.startFile(path, &error));
    // The system's reason for the failure is not known here, so its place holder is filled with
    // nothing and just the beginning of the message, with the path, is compared.
    QVERIFY2(error.startsWith(tx(5848).arg(path, QString()).trimmed()), qPrintable(error));
    QCOMPARE(log.fileError(), error);
    QVERIFY(!log.isFileOpen());
    log.record(TrafficLog::Direction::ToDevice, "G"); // still kept in memory
    QCOMPARE(log.size(), 1);
}

void TestTrafficLog::fileThatFailsWhileWriting()
{
    // This Linux device opens normally but fails writes with "no space left", so startFile()
    // succeeds and the first flushed entry meets the error.
    if (!QFile::exists("/dev/full"))
        QSKIP("no /dev/full here");
    TrafficLog log;
    QSignalSpy failed(&log, &TrafficLog::fileFailed);
    QVERIFY(log.startFile("/dev/full"));
    log.record(TrafficLog::Direction::ToDevice, "G");
    // No event loop runs in between, so the signal has to be emitted before record() returns.
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed.first().first().toString().contains("/dev/full"), qPrintable(failed.first().first().toString()));
    QVERIFY(!log.isFileOpen());
    log.record(TrafficLog::Direction::ToDevice, "G"); // said once
    QCOMPARE(failed.size(), 1);
    QCOMPARE(log.size(), 2);
}

void TestTrafficLog::rolesAreProcessWide()
{
    TrafficLog& scale = TrafficLog::forRole("scale");
    QCOMPARE(&TrafficLog::forRole("scale"), &scale);
    QVERIFY(&TrafficLog::forRole("reader") != &scale);
}

QTEST_GUILESS_MAIN(TestTrafficLog)
#include "tst_trafficlog.moc"
