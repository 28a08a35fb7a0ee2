/*
 * Keeps a bounded history of the bytes exchanged with a device and turns it into readable lines.
 * record() numbers and timestamps each non-empty chunk, appends it to a deque, drops the oldest
 * entries beyond the capacity and, while a file is open, passes the new entry to writeToFile().
 * Readers can poll entriesAfter() with the last sequence number they saw, and the file and the
 * display share one formatter that differs only in the time format.
 */
#include "TrafficLog.h"

#include "Texts.h"

#include <QDateTime>
#include <QDir>
#include <QHash>

#include <memory>

namespace pondra {

namespace {

constexpr int TextFileFailed = 5848;  // "The file %1 cannot be written: %2"
constexpr int TextOmitted = 5859;     // "… %1 bytes left out"

QString fileFailure(const QString& path, const QString& why)
{
    return tx(TextFileFailed).arg(QDir::toNativeSeparators(path), why);
}

QString directionMark(TrafficLog::Direction direction)
{
    return direction == TrafficLog::Direction::ToDevice ? QStringLiteral(">") : QStringLiteral("<");
}

QString formatWith(const TrafficLog::Entry& entry, const QString& timeFormat)
{
    QString line = QDateTime::fromMSecsSinceEpoch(entry.msecs).toString(timeFormat) + u' '
        + directionMark(entry.direction) + u' ' + TrafficLog::visibleBytes(entry.bytes);
    if (entry.omitted > 0)
        line += u' ' + tx(TextOmitted).arg(entry.omitted);
    return line;
}

} // namespace

// A capacity below 1 becomes 1, so record() still has its new entry at the back of the deque after
// trimming.
TrafficLog::TrafficLog(int capacity, QObject* parent)
    : QObject(parent)
    , m_capacity(qMax(1, capacity))
{
}

TrafficLog::~TrafficLog() = default;

TrafficLog& TrafficLog::forRole(const QString& role)
{
    // Lives until the process ends: ports and windows come and go around it.
    static QHash<QString, std::shared_ptr<TrafficLog>> logs;
    // A new role gets a null pointer here, filled just below. The hash may move its pointers when
    // it grows, but the log itself stays put, so references handed out earlier remain good.
    std::shared_ptr<TrafficLog>& log = logs[role];
    if (!log)
        log = std::make_shared<TrafficLog>();
    return *log;
}

void TrafficLog::record(Direction direction, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    Entry entry;
    entry.sequence = ++m_sequence;
    entry.msecs = QDateTime::currentMSecsSinceEpoch();
    entry.direction = direction;
    // A chunk of 1500 bytes keeps its first 1024 and counts 476 as omitted.
    if (bytes.size() > MaxEntryBytes) {
        entry.bytes = bytes.left(MaxEntryBytes);
        entry.omitted = bytes.size() - MaxEntryBytes;
    } else {
        entry.bytes = bytes;
    }
    m_entries.push_back(entry);
    while (int(m_entries.size()) > m_capacity)
        m_entries.pop_front();
    if (m_file.isOpen())
        writeToFile(m_entries.back());
}

void TrafficLog::setCapacity(int capacity)
{
    m_capacity = qMax(1, capacity);
    while (int(m_entries.size()) > m_capacity)
        m_entries.pop_front();
}

QList<TrafficLog::Entry> TrafficLog::entries() const
{
    return entriesAfter(0);
}

QList<TrafficLog::Entry> TrafficLog::entriesAfter(qint64 sequence) const
{
    QList<Entry> result;
    // Sequence numbers rise through the deque: skip from the back.
    auto it = m_entries.end();
    // With entries 8, 9 and 10 kept and sequence 8 given, this stops in front of 9 and the result
    // is 9 and 10.
    while (it != m_entries.begin() && std::prev(it)->sequence > sequence)
        --it;
    result.reserve(qsizetype(std::distance(it, m_entries.end())));
    for (; it != m_entries.end(); ++it)
        result.append(*it);
    return result;
}

void TrafficLog::clear()
{
    // m_sequence is left alone, so a reader's remembered number still works afterwards.
    m_entries.clear();
}

bool TrafficLog::startFile(const QString& path, QString* error)
{
    // The previous file is closed first, so a failed start leaves no file open.
    stopFile();
    m_fileError.clear();
    m_file.setFileName(path);
    if (path.isEmpty() || !m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        m_fileError = fileFailure(path, m_file.errorString());
        if (error)
            *error = m_fileError;
        return false;
    }
    return true;
}

void TrafficLog::stopFile()
{
    if (m_file.isOpen())
        m_file.close();
}

void TrafficLog::writeToFile(const Entry& entry)
{
    const QByteArray line = formatEntry(entry).toUtf8() + '\n';
    if (m_file.write(line) == line.size() && m_file.flush())
        return;
    // The error text is taken before close(), which resets it. Closing before the signal lets a
    // handler call startFile() again.
    m_fileError = fileFailure(m_file.fileName(), m_file.errorString());
    m_file.close();
    emit fileFailed(m_fileError);
}

QString TrafficLog::visibleBytes(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Where char is signed, 0xE4 would be negative and fail the range checks; as unsigned it
        // gives "<xE4>".
        const auto b = static_cast<unsigned char>(c);
        switch (b) {
        case '\r': text += QLatin1String("<CR>"); break;
        case '\n': text += QLatin1String("<LF>"); break;
        case 0x02: text += QLatin1String("<STX>"); break;
        case 0x03: text += QLatin1String("<ETX>"); break;
        default:
            if (b < 0x20 || b >= 0x7F || b == '<')
                text += QLatin1String("<x") + QString::number(uint(b), 16).rightJustified(2, u'0').toUpper()
                    + u'>';
            else
                text += QLatin1Char(c);
        }
    }
    return text;
}

QString TrafficLog::formatEntry(const Entry& entry)
{
    return formatWith(entry, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString TrafficLog::formatEntryShort(const Entry& entry)
{
    return formatWith(entry, QStringLiteral("HH:mm:ss.zzz"));
}

} // namespace pondra
