/*
 * Collects the server's messages in memory for the window and writes them, line by line, to files
 * in the program folder. WriteMSG reaches the dated file only after NewLogFile has set its name,
 * while TraceLog depends on its own switch. Both open the file anew for each line, so nothing
 * stays open between calls.
 */
#include "ServerLog.h"

#include "Platform.h"

#include <QDir>
#include <QFile>

namespace pondra {

QString ServerLog::dateTimeText(const QDateTime& when)
{
    // The workstation's date form: a four-digit year, never the process locale's.
    return displayDate(when.date()) + u' ' + displayTime(when.time());
}

void ServerLog::appendLine(const QString& fileName, const QString& line, bool replace)
{
    QFile file(QDir(m_folder).filePath(fileName));
    const QIODevice::OpenMode mode = replace ? QIODevice::WriteOnly | QIODevice::Truncate
                                             : QIODevice::WriteOnly | QIODevice::Append;
    if (!file.open(mode))
        return;
    // The file is opened without QIODevice::Text, so this CR LF is written unchanged on every
    // platform.
    file.write(line.toUtf8() + "\r\n");
}

void ServerLog::NewLogFile(const QDateTime& now)
{
    m_logFileName = now.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".txt");
    appendLine(m_logFileName, dateTimeText(now) + QStringLiteral("-Start Server"), true);
}

void ServerLog::TraceLog(const QString& text, bool replace)
{
    if (!m_traceOn)
        return;
    const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    appendLine(QStringLiteral("Serverlog.txt"), time + u'-' + text, replace);
}

void ServerLog::WriteMSG(const QString& text)
{
    m_window += text + QStringLiteral("\r\n");
    if (m_window.size() > WindowLimit) {
        // The CR LF just appended guarantees a match. With 10,030 characters and a first line of
        // 40 including its CR LF, 9,990 remain.
        const qsizetype lf = m_window.indexOf(u'\n');
        m_window.remove(0, lf + 1);
    }
    if (!m_logFileName.isEmpty())
        appendLine(m_logFileName, dateTimeText(QDateTime::currentDateTime()) + u'-' + text, false);
}

} // namespace pondra
