#pragma once

#include <QDateTime>
#include <QString>

namespace pondra {

// The server's message window text and its two files in the program folder:
// the dated log file (with Logging set) and the trace file Serverlog.txt
// (with the trace switched on from the command line). Errors while writing the
// files are ignored: logging never stops the server.
class ServerLog
{
public:
    static constexpr int WindowLimit = 10000; // characters kept in the window

    void setProgramFolder(const QString& folder) { m_folder = folder; }
    QString programFolder() const { return m_folder; }

    void setTraceOn(bool on) { m_traceOn = on; }
    bool traceOn() const { return m_traceOn; }

    // Starts this run's log file "yyyyMMdd-HHmmss.txt" with a "-Start Server" line.
    void NewLogFile(const QDateTime& now = QDateTime::currentDateTime());
    QString logFileName() const { return m_logFileName; } // empty without logging
    // No log file until the next NewLogFile (logging switched off).
    void closeLogFile() { m_logFileName.clear(); }

    // One trace line "time-text" in Serverlog.txt (only with the trace on);
    // replace starts the file anew.
    void TraceLog(const QString& text, bool replace = false);

    // Appends text and CR LF to the window text, dropping its first line once
    // it reaches 10,001 characters, and writes "date time-text" to the log file.
    void WriteMSG(const QString& text);

    QString windowText() const { return m_window; }
    void clearWindow() { m_window.clear(); }

    // Date and time as the log lines show them.
    static QString dateTimeText(const QDateTime& when);

private:
    void appendLine(const QString& fileName, const QString& line, bool replace);

    QString m_folder;
    QString m_logFileName;
    QString m_window;
    bool m_traceOn = false;
};

} // namespace pondra
