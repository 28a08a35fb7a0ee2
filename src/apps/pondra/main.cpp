// pondra: the program of the weighbridge office.
#include "FormTranslator.h"
#include "MainWindow.h"
#include "Messages.h"
#include "Platform.h"
#include "Session.h"
#include "Texts.h"
#include "WidgetMessages.h"

#include <QApplication>
#include <cstdio>
#include <QScreen>
#include <QTimer>

using namespace pondra;

namespace {

void placeWindow(MainWindow& window, const WorkstationConfig& config)
{
    const QRect area = window.screen()->availableGeometry();
    QRectF twips;
    if (const auto stored = parsePosition(config.position))
        twips = *stored;
    else
        twips = defaultWindowRect(QRectF(area.x() * 15.0, area.y() * 15.0, area.width() * 15.0,
                                         area.height() * 15.0));
    window.setGeometry(QRectF(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15).toRect());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    installWidgetMessageHandler();
    // For scripted checks: end as soon as the main window stands, with exit
    // code 1 when an error was shown on the way.
    const bool exitWhenShown = app.arguments().contains(QStringLiteral("--exit-when-shown"));
    bool errorShown = false;
    if (exitWhenShown) {
        setMessageHandler([&errorShown](const Message& m) {
            std::fprintf(stderr, "%s: %s\n", qUtf8Printable(m.title), qUtf8Printable(m.text));
            errorShown = errorShown || m.icon == MsgIcon::Critical;
            return MsgAnswer::Ok;
        });
    }

    Session& session = Session::instance();
    session.readConfiguration(WorkstationConfig());

    MainWindow window;
    translateForm(&window);
    placeWindow(window, session.config);
    window.setComputerPanel(session.computerName);
    window.show();
    writeRegistryValues(versionText(), session.config.programFolder);

    if (session.configurationComplete()) {
        if (TextLookup::instance().checkResourceDatabase())
            translateForm(&window);
        const db::Error err = session.openDatabases();
        if (err)
            showMessage({tx(1001), QString::number(err.number) + QStringLiteral(": ") + err.description,
                         MsgIcon::Critical, MsgButtons::Ok});
        session.userName = currentUserName();
        DatabaseFiles::instance().setCurrentUser(session.userName);
        window.setUserPanel(session.userName);
        window.setVariantPanel(session.weighingVariant());
    } else {
        window.showStatusMessage(tx(1502));
    }

    if (exitWhenShown)
        QTimer::singleShot(0, &app, [&] { app.exit(errorShown ? 1 : 0); });
    const int rc = app.exec();
    if (!window.isMinimized())
        session.config.writePosition(formatPosition(QRectF(window.x() * 15.0, window.y() * 15.0,
                                                           window.width() * 15.0, window.height() * 15.0)));
    DatabaseFiles::instance().closeAll();
    return rc;
}
