/*
 * Builds the server's status window and wires it to the TerminalServer. The constructor creates
 * the widgets first and connects the server's signals last, so no slot can meet a widget that does
 * not exist yet. From then on signals drive the display: a new message redraws the log text, a
 * status number repaints the icons. Control goes the other way through toolbar and settings frame,
 * which call the server directly. Both ways out, stop button and close event, hide the tray icon,
 * close the server unless it is closed already, and end the event loop.
 */
#include "ServerWindow.h"

#include "TerminalServer.h"
#include "Texts.h"
#include "TrafficWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QVBoxLayout>

namespace pondra {

namespace {

// With a tray icon the window stays out of the task bar and hidden until the
// icon is double-clicked. Without one nothing could bring a hidden window
// back: it then lives in the task bar like any other window.
Qt::WindowFlags frameFlags(bool tray)
{
    // CustomizeWindowHint drops the default title bar buttons, so just those named here are asked
    // for: none with a tray, minimise without one.
    const Qt::WindowFlags fixed = Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    return tray ? fixed | Qt::Tool : fixed | Qt::Window | Qt::WindowMinimizeButtonHint;
}

} // namespace

// m_server must be set before the body runs, as buildSettingsFrame() reads the settings through
// it. Messages logged before the connect calls appear with the next messageAdded, which redraws
// the whole text.
ServerWindow::ServerWindow(TerminalServer* server, QWidget* parent)
    : QMainWindow(parent, frameFlags(QSystemTrayIcon::isSystemTrayAvailable()))
    , m_server(server)
{
    setWindowTitle(QStringLiteral("PondraServer"));
    setWindowIcon(statusIcon(0));
    buildToolbar();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    m_tiles = new QWidget(central);
    m_tiles->setMinimumHeight(28);
    m_messages = new QPlainTextEdit(central);
    m_messages->setReadOnly(true);
    m_messages->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_messages->setFont(QFont(QStringLiteral("Lucida Console"), 8));
    m_messages->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_tiles);
    layout->addWidget(m_messages);
    setCentralWidget(central);

    m_heartbeat = new QLabel(this);
    statusBar()->addWidget(new QLabel(this), 1);
    statusBar()->addWidget(m_heartbeat);
    buildSettingsFrame();
    resize(520, 360);
    // Centre minus half the size gives the top left corner: with 1920 x 1040 available, (959, 519)
    // - (259, 179) puts the window at (700, 340).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(statusIcon(0), this);
        m_tray->setToolTip(windowTitle().left(63));
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick) {
                show();
                raise();
            }
        });
        m_tray->show();
    }

    connect(server, &TerminalServer::messageAdded, this, &ServerWindow::appendMessage);
    connect(server, &TerminalServer::statusChanged, this, &ServerWindow::showStatus);
    connect(server, &TerminalServer::heartbeat, this,
            [this](bool shown) { m_heartbeat->setText(shown ? QStringLiteral("T1") : QString()); });
    connect(server, &TerminalServer::stopButtonEnabled, this, [this] { m_stopAction->setEnabled(true); });
    connect(server, &TerminalServer::finished, this, &ServerWindow::removeTray);
    if (!m_tray)
        show(); // the only sign that the server runs, and its stop button
}

ServerWindow::~ServerWindow() = default;

// Bit 0 of number colours the left half, bit 1 the right: 2 gives grey on the left and green on
// the right.
QIcon ServerWindow::statusIcon(int number)
{
    // Left half: reader; right half: terminal. Green when up, grey when not.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor up(40, 170, 60);
    const QColor down(150, 150, 150);
    p.setPen(Qt::black);
    p.setBrush((number & 1) ? up : down);
    // drawPie() counts in sixteenths of a degree, counter-clockwise from three o'clock: starting
    // at 90 and sweeping 180 degrees fills the left half, starting at 270 the right.
    p.drawPie(QRect(2, 2, 28, 28), 90 * 16, 180 * 16);
    p.setBrush((number & 2) ? up : down);
    p.drawPie(QRect(2, 2, 28, 28), 270 * 16, 180 * 16);
    return QIcon(pixmap);
}

void ServerWindow::buildToolbar()
{
    auto* bar = addToolBar(QString());
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_stopAction = bar->addAction(style()->standardIcon(QStyle::SP_DialogCloseButton), tx(4900));
    m_stopAction->setObjectName(QStringLiteral("exit"));
    m_stopAction->setEnabled(false); // the first Timer4 pass enables it
    QAction* hide = bar->addAction(style()->standardIcon(QStyle::SP_TitleBarMinButton), tx(4901));
    hide->setObjectName(QStringLiteral("close"));
    QAction* settings = bar->addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView), tx(1506));
    settings->setObjectName(QStringLiteral("settings"));
    connect(m_stopAction, &QAction::triggered, this, &ServerWindow::stopServer);
    connect(hide, &QAction::triggered, this, &ServerWindow::hideWindow);
    connect(settings, &QAction::triggered, this, &ServerWindow::showSettings);
    // What goes to the terminal and comes from it, live.
    QAction* traffic = bar->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), tx(5856));
    traffic->setObjectName(QStringLiteral("traffic"));
    traffic->setToolTip(tx(5849));
    connect(traffic, &QAction::triggered, this, [this] { TrafficWindow::showForRole(QStringLiteral("scale"), this); });
}

// The frame is a child of the window but in no layout, so it floats over the tiles and messages
// until hidden. Its filled background keeps them from showing through.
void ServerWindow::buildSettingsFrame()
{
    m_settingsFrame = new QFrame(this);
    m_settingsFrame->setFrameShape(QFrame::StyledPanel);
    m_settingsFrame->setAutoFillBackground(true);
    auto* grid = new QGridLayout(m_settingsFrame);
    grid->addWidget(new QLabel(tx(1506), m_settingsFrame), 0, 0, 1, 2);
    m_ipEdit = new QLineEdit(m_settingsFrame);
    m_portEdit = new QLineEdit(m_settingsFrame);
    m_loggingBox = new QCheckBox(m_settingsFrame);
    grid->addWidget(new QLabel(tx(4902), m_settingsFrame), 1, 0);
    grid->addWidget(m_ipEdit, 1, 1);
    grid->addWidget(new QLabel(tx(4903), m_settingsFrame), 2, 0);
    grid->addWidget(m_portEdit, 2, 1);
    grid->addWidget(new QLabel(tx(4904), m_settingsFrame), 3, 0);
    grid->addWidget(m_loggingBox, 3, 1);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(tx(1113), m_settingsFrame);
    auto* save = new QPushButton(tx(1039), m_settingsFrame);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    grid->addLayout(buttons, 4, 0, 1, 2);
    connect(cancel, &QPushButton::clicked, m_settingsFrame, &QWidget::hide);
    connect(save, &QPushButton::clicked, this, &ServerWindow::saveSettings);
    // No layout sizes the frame, so it takes its grid's size here; showSettings() needs that width
    // to centre it.
    m_settingsFrame->adjustSize();
    m_settingsFrame->hide();

    const ServerSettings& s = m_server->settings();
    m_ipEdit->setText(s.ip);
    m_portEdit->setText(QString::number(s.port));
    m_loggingBox->setChecked(s.logging == 1);
}

void ServerWindow::showSettings()
{
    const int top = findChild<QToolBar*>() ? findChild<QToolBar*>()->height() : 0;
    // With a window 520 wide and a frame 200 wide, x is 160. y is the toolbar's height, so the
    // frame opens below the buttons.
    m_settingsFrame->move((width() - m_settingsFrame->width()) / 2, top);
    m_settingsFrame->show();
    m_settingsFrame->raise();
    m_ipEdit->setFocus();
}

void ServerWindow::saveSettings()
{
    m_server->saveSettings(m_ipEdit->text(), m_portEdit->text(), m_loggingBox->isChecked());
    m_settingsFrame->hide();
}

QString ServerWindow::messageText() const
{
    return m_messages->toPlainText();
}

// The argument is ignored: the whole text is set anew each time, so lines the log has dropped
// vanish here too.
void ServerWindow::appendMessage(const QString&)
{
    // The core keeps the 10,000-character window; show exactly that.
    QString text = m_server->log().windowText();
    // "one\r\ntwo\r\n" becomes "one\ntwo"; the last line end would otherwise show as an empty line
    // at the bottom.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(u'\n'))
        text.chop(1);
    m_messages->setPlainText(text);
    // setPlainText() puts the cursor back at the start; moving it to the end scrolls to the newest
    // message.
    m_messages->moveCursor(QTextCursor::End);
}

void ServerWindow::showStatus(int icon)
{
    setWindowIcon(statusIcon(icon));
    if (m_tray) {
        m_tray->setIcon(statusIcon(icon));
        m_tray->setToolTip(windowTitle().left(63));
    }
}

void ServerWindow::hideWindow()
{
    if (m_tray)
        hide();
    else
        showMinimized(); // hidden for good otherwise
}

// Hides the icon but keeps the object, so m_tray stays valid and a second call changes nothing.
void ServerWindow::removeTray()
{
    if (m_tray)
        m_tray->hide();
}

void ServerWindow::stopServer()
{
    removeTray();
    if (!m_server->isClosed())
        m_server->CloseApp();
    QCoreApplication::quit();
}

void ServerWindow::closeEvent(QCloseEvent* event)
{
    // Log-off or shutdown: close in order; the close is never refused.
    removeTray();
    if (!m_server->isClosed()) {
        m_server->CloseApp();
        QApplication::beep();
    }
    event->accept();
    // An explicit quit is needed: by default Qt does not count a Qt::Tool window when it decides
    // whether the last window has closed.
    QCoreApplication::quit();
}

} // namespace pondra
