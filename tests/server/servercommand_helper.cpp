// The other end of the command tests, in a process of its own:
//   servercommand_helper listen NAME [--timeout MS] [--as-uid UID]
//       receives commands; prints "READY <socket>", then "CMD <hex of Latin-1>"
//       per command and "REJECT <reason>" per dropped record or connection.
//   servercommand_helper send NAME COMMAND [--as-uid UID]
//       sends one command and prints "RESULT <value>".
// --as-uid (root only) switches to that user first.
#include "ServerCommand.h"
#include "ServerCommandReceiver.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

static void printLine(const QString& line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

static QString option(const QStringList& args, const QString& name)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : QString();
}

static bool switchUser(const QString& uid)
{
    if (uid.isEmpty())
        return true;
#if defined(Q_OS_UNIX)
    const auto id = uid.toUInt();
    return ::setgid(id) == 0 && ::setuid(id) == 0;
#else
    return false;
#endif
}

static int listen(const QStringList& args)
{
    pondra::ServerCommandReceiver receiver;
    const QString timeout = option(args, QStringLiteral("--timeout"));
    if (!timeout.isEmpty())
        receiver.setClientTimeout(timeout.toInt());
    QObject::connect(&receiver, &pondra::ServerCommandReceiver::commandReceived, [](const QString& command) {
        printLine(QStringLiteral("CMD ") + QString::fromLatin1(command.toLatin1().toHex()));
    });
    QObject::connect(&receiver, &pondra::ServerCommandReceiver::recordRejected,
                     [](const QString& reason) { printLine(QStringLiteral("REJECT ") + reason); });
    if (!receiver.listen(args.at(2))) {
        printLine(QStringLiteral("FAIL ") + receiver.errorString());
        return 2;
    }
    printLine(QStringLiteral("READY ") + receiver.socketPath());
    return QCoreApplication::exec();
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || !switchUser(option(args, QStringLiteral("--as-uid")))) {
        printLine(QStringLiteral("FAIL usage or user switch"));
        return 2;
    }
    if (args.at(1) == QLatin1String("listen"))
        return listen(args);
    if (args.at(1) == QLatin1String("send") && args.size() >= 4) {
        printLine(QStringLiteral("RESULT %1").arg(pondra::SendServerCommand(args.at(3), args.at(2))));
        return 0;
    }
    printLine(QStringLiteral("FAIL usage"));
    return 2;
}
