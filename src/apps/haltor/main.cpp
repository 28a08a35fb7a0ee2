// haltor: tells the running terminal server to stop ("X") and ends about
// 2.2 s after its start, whether a server was found or not. Exit code 0 when
// a server took the command, 1 when none was found.
#include "Platform.h"
#include "ServerCommand.h"
#include "Texts.h"
#include "WorkstationConfig.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLabel>
#include <QTimer>
#include <cstdio>
#include <memory>

using namespace pondra;

namespace {

// A display to show the small window on; without one haltor works on the console.
bool hasDisplay()
{
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
        || qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

// --help prints the usage; returns true when the program ends there.
bool helpAsked(const QCoreApplication& app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(tx(5445));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, tx(5446));
    parser.addOption(help);
    parser.parse(app.arguments()); // haltor takes no arguments; others are ignored
    if (!parser.isSet(help))
        return false;
    std::fputs(qUtf8Printable(parser.helpText()), stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    {
        // Before any window: --help works without a display.
        QCoreApplication commandLine(argc, argv);
        TextLookup::instance().setUp(languageFromSystem(), 0);
        if (helpAsked(commandLine))
            return 0;
    }
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<QLabel> window;
    if (hasDisplay()) {
        app = std::make_unique<QApplication>(argc, argv);
        window = std::make_unique<QLabel>(tx(4908));
        window->setWindowTitle(QStringLiteral("Haltor"));
        window->setMargin(16);
        window->show();
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }

    TextLookup::instance().setUp(languageFromSystem(), 0);
    int exitCode = 1;
    QTimer second;
    second.setSingleShot(true);
    QObject::connect(&second, &QTimer::timeout, app.get(), [&] { QCoreApplication::exit(exitCode); });
    QTimer::singleShot(200, app.get(), [&] {
        const QString server = serverCommandName(WorkstationConfig::defaultProgramFolder());
        const bool sent = SendServerCommand(QStringLiteral("X"), server) != 0;
        exitCode = sent ? 0 : 1;
        const QString text = sent ? tx(4908) : tx(4909);
        std::fprintf(sent ? stdout : stderr, "%s\n", qUtf8Printable(text));
        if (window)
            window->setText(text);
        second.start(2000);
    });
    return app->exec();
}
