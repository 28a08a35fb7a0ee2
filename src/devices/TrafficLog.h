#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QString>

#include <deque>

namespace pondra {

// What went to a terminal and what came from it, byte for byte, for the raw
// traffic window and a traffic file. Keeps the last capacity() entries (an
// entry holds at most MaxEntryBytes bytes; what a longer chunk had more is
// counted, not kept), so a terminal that floods the line costs bounded memory.
// With a file set, every entry is also appended to it as one line and flushed.
//
// One log per role lives for the whole process (forRole("scale"),
// forRole("reader")): the port that talks to the device records, the windows
// read, and neither has to know the other. Used from the GUI thread only.
class TrafficLog : public QObject
{
    Q_OBJECT

public:
    enum class Direction {
        ToDevice,   // written to the terminal; shown as ">"
        FromDevice, // received from it; shown as "<"
    };
    struct Entry
    {
        qint64 sequence = 0; // 1, 2, ... in the order recorded; never reused after clear()
        qint64 msecs = 0;    // ms since the epoch
        Direction direction = Direction::ToDevice;
        QByteArray bytes;
        qint64 omitted = 0;  // bytes of the chunk beyond MaxEntryBytes
    };

    static constexpr int DefaultCapacity = 5000;
    static constexpr int MaxEntryBytes = 1024;

    explicit TrafficLog(int capacity = DefaultCapacity, QObject* parent = nullptr);
    ~TrafficLog() override;

    // The process's log of that role, made at the first call.
    static TrafficLog& forRole(const QString& role);

    // One chunk as it was written or arrived; empty chunks are not recorded.
    void record(Direction direction, const QByteArray& bytes);
    // At least 1; the oldest entries beyond it are dropped at once.
    void setCapacity(int capacity);
    int capacity() const { return m_capacity; }
    int size() const { return int(m_entries.size()); }
    // Oldest first.
    QList<Entry> entries() const;
    // The entries recorded after that sequence number (0: all kept).
    QList<Entry> entriesAfter(qint64 sequence) const;
    qint64 lastSequence() const { return m_sequence; }
    // Forgets the kept entries (the file keeps its lines).
    void clear();

    // Appends every following entry to the file (made if missing). False, with
    // *error naming the file and why, when it cannot be written; a write that
    // fails later stops the file and fires fileFailed() once.
    bool startFile(const QString& path, QString* error = nullptr);
    void stopFile();
    bool isFileOpen() const { return m_file.isOpen(); }
    QString fileError() const { return m_fileError; }

    // Bytes as readable text: CR LF STX ETX as <CR> <LF> <STX> <ETX>, every
    // other control byte, DEL, "<" and bytes from 0x80 as <xHH>; the rest as
    // the character it is. "<" is escaped so the text reads back unambiguously.
    static QString visibleBytes(const QByteArray& bytes);
    // "yyyy-MM-dd HH:mm:ss.zzz > bytes" (local time), the omitted count after.
    static QString formatEntry(const Entry& entry);
    // The same with the time of day only, as the window shows it.
    static QString formatEntryShort(const Entry& entry);

signals:
    // The traffic file could not be written; it is closed.
    void fileFailed(const QString& error);

private:
    void writeToFile(const Entry& entry);

    std::deque<Entry> m_entries;
    int m_capacity = DefaultCapacity;
    qint64 m_sequence = 0;
    QFile m_file;
    QString m_fileError;
};

} // namespace pondra
