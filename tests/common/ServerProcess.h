#pragma once
// The real programs for the end-to-end tests: simulators driven through their
// command line, pondra-server --headless, haltor and the office program, all
// in one temporary installation with shortened timers.
#include "IniFile.h"
#include "WorkstationConfig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace pondra::test {

inline QString buildPath(const QString& relative)
{
    return qEnvironmentVariable("PONDRA_BUILD_DIR") + u'/' + relative;
}

// A simulator process with its command line on stdin and "ok ..." replies.
struct Simulator
{
    std::unique_ptr<QProcess> process;
    QString firstLine;

    bool start(const QString& program, const QStringList& arguments)
    {
        process = std::make_unique<QProcess>();
        process->start(buildPath(program), arguments);
        if (!process->waitForStarted() || !process->waitForReadyRead(5000))
            return false;
        firstLine = QString::fromLocal8Bit(process->readLine()).trimmed();
        return !firstLine.isEmpty();
    }
    // scale-sim behind a link in dir, showing weight.
    bool startScale(const QString& dir, int weight, int dialect = 1)
    {
        return start(QStringLiteral("tools/scale-sim/scale-sim"),
                     {QStringLiteral("--dialect"), QString::number(dialect), QStringLiteral("--weight"),
                      QString::number(weight), QStringLiteral("--state"),
                      dir + QStringLiteral("/scale.state"), QStringLiteral("--link"),
                      dir + QStringLiteral("/scale")});
    }
    // Sends a command and returns the reply line ("" without one).
    QByteArray command(const QByteArray& line)
    {
        process->readAll();
        process->write(line + '\n');
        if (!process->waitForReadyRead(3000))
            return {};
        return process->readLine().trimmed();
    }
    // scale-sim: the alibi number it gave last (it counts the storage
    // requests), -1 without an answer.
    int lastAlibi()
    {
        static const QRegularExpression alibi(QStringLiteral(" alibi=(\\d+) "));
        const QRegularExpressionMatch m = alibi.match(QString::fromLatin1(command("status")));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    // Ends it as its user would, so that it takes its link away.
    void quit()
    {
        if (!process)
            return;
        process->write("quit\n");
        if (!process->waitForFinished(3000))
            process->kill();
        process.reset();
    }
    // Ends it as a device that dies.
    void kill()
    {
        if (!process)
            return;
        process->kill();
        process->waitForFinished(3000);
        process.reset();
    }
    ~Simulator() { quit(); }
};

// reader-sim in TCP mode: a server is connected, for the connections-th time (20 s at the most).
inline bool waitForReader(Simulator& reader, int connections)
{
    const QByteArray expected = "ok connected 1 connections " + QByteArray::number(connections);
    return QTest::qWaitFor([&] { return reader.command("status").startsWith(expected); }, 20000);
}

inline QProcessEnvironment serverEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PONDRA_HOME"), home);
    env.insert(QStringLiteral("PONDRA_TIMER_SCALE"), QStringLiteral("0.1"));
    env.insert(QStringLiteral("TMPDIR"), home); // the command socket lives here
    return env;
}

// The office program's: the installation, offscreen, the C locale; the waits
// of its start window and of a pondra-server it starts are shortened, the
// weighing window's own timers stay real.
inline QProcessEnvironment officeEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PONDRA_HOME"), home);
    env.insert(QStringLiteral("TMPDIR"), home); // the server's command socket lives here
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No fixture forces a date format: the C locale's own is what the program meets.
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("PONDRA_TIMER_SCALE"), QStringLiteral("0.2"));
    return env;
}

// The workstation file (PONDRA_HOME set to folder) for the databases in
// folder and the scale on COM1 behind the simulator's link; more keys in extra.
inline bool writeScaleWorkstation(const QString& folder, const QList<IniFile::Entry>& extra = {})
{
    const QDir dir(folder);
    WorkstationConfig config;
    QDir().mkpath(config.workstationFolder());
    QList<IniFile::Entry> entries = {
        {QStringLiteral("Database"), QStringLiteral("Data"), dir.filePath(QStringLiteral("PondraSta.db"))},
        {QStringLiteral("Database"), QStringLiteral("System"), dir.filePath(QStringLiteral("PondraSys.db"))},
        {QStringLiteral("Database"), QStringLiteral("Belege"), dir.filePath(QStringLiteral("PondraBel.db"))},
        {QStringLiteral("General"), QStringLiteral("COMPort"), QStringLiteral("1")},
        {QStringLiteral("General"), QStringLiteral("ComPortSetting"), QStringLiteral("1")},
        {QStringLiteral("General"), QStringLiteral("TerminalType"), QStringLiteral("1")},
        {QStringLiteral("SerialPorts"), QStringLiteral("COM1"), dir.filePath(QStringLiteral("scale"))},
    };
    entries.append(extra);
    return IniFile(config.filePath()).setValues(entries);
}

// Starts pondra-server --headless with its output and errors in one channel.
inline bool startServer(QProcess& server, const QString& home)
{
    server.setProcessEnvironment(serverEnvironment(home));
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(buildPath(QStringLiteral("src/apps/pondra-server")), {QStringLiteral("--headless")});
    return server.waitForStarted();
}

struct HaltorRun
{
    bool finished = false;
    int exitCode = -1;
    qint64 elapsedMs = 0;
};

// Runs haltor to its end (10 s at the most).
inline HaltorRun runHaltor(const QString& home)
{
    QProcess haltor;
    haltor.setProcessEnvironment(serverEnvironment(home));
    QElapsedTimer clock;
    clock.start();
    haltor.start(buildPath(QStringLiteral("src/apps/haltor")), {});
    HaltorRun run;
    run.finished = haltor.waitForFinished(10000);
    run.elapsedMs = clock.elapsed();
    run.exitCode = haltor.exitCode();
    return run;
}

} // namespace pondra::test
