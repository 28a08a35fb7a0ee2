/*
 * Shows compiled-in HTML help pages in a single window shared by the program. showTopic creates or
 * reuses that window and passes the key to openTopic, which has topicUrl turn it into a resource
 * address in the current language. Keys that are malformed or have no page lead to the contents
 * page. installHelpWindow connects all this to the help callback and to the main window's help
 * entry.
 */
#include "HelpWindow.h"

#include "HelpTopics.h"
#include "MainWindow.h"
#include "Texts.h"
#include "ToolIcons.h"

#include <QAction>
#include <QFile>
#include <QPointer>
#include <QStyle>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>

// Q_INIT_RESOURCE must be used outside any namespace, hence this function at file level.
static void initHelpPages()
{
    Q_INIT_RESOURCE(helppages);
}

namespace pondra {

namespace {

constexpr int TextHelp = 1069;
constexpr int TextContents = 5581;
constexpr int TextBack = 5582;
constexpr int TextForward = 5583;

// The window deletes itself on close, which resets this pointer to null, so the next showTopic
// builds a new one.
QPointer<HelpWindow>& theWindow()
{
    static QPointer<HelpWindow> w;
    return w;
}

// The key is trimmed and lowered: " Wiegungen " with language 2 gives ":/help/nl/wiegungen.html",
// and with any other language the "de" folder.
QString pagePath(const QString& topic, int language)
{
    const QString folder = language == 2 ? QStringLiteral("nl") : QStringLiteral("de");
    return QStringLiteral(":/help/%1/%2.html").arg(folder, topic.trimmed().toLower());
}

// A key names a page, never a path.
bool plainKey(const QString& topic)
{
    const QString key = topic.trimmed();
    if (key.isEmpty())
        return false;
    // Dots and slashes are refused, so "../x" cannot leave the language folder.
    for (QChar c : key)
        if (!c.isLetterOrNumber() && c != u'_' && c != u'-')
            return false;
    return true;
}

} // namespace

bool HelpWindow::hasPage(const QString& topic, int language)
{
    initHelpPages();
    return plainKey(topic) && QFile::exists(pagePath(topic, language));
}

QUrl HelpWindow::topicUrl(const QString& topic, int language)
{
    const QString key = hasPage(topic, language) ? topic : QString::fromLatin1(ContentsTopic);
    // QFile takes ":/help/..." but a URL needs the scheme, so the prefix makes it "qrc:/help/...".
    return QUrl(QStringLiteral("qrc") + pagePath(key, language));
}

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("helpWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tx(TextHelp));
    resize(760, 620);

    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("helpBrowser"));
    m_browser->setOpenExternalLinks(false);
    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QAction* back = bar->addAction(themedIcon("go-previous", QStyle::SP_ArrowBack), tx(TextBack));
    back->setObjectName(QStringLiteral("helpBack"));
    QAction* forward = bar->addAction(themedIcon("go-next", QStyle::SP_ArrowForward), tx(TextForward));
    forward->setObjectName(QStringLiteral("helpForward"));
    QAction* contents = bar->addAction(themedIcon("go-home", QStyle::SP_DirHomeIcon), tx(TextContents));
    contents->setObjectName(QStringLiteral("helpContents"));
    // Both start disabled because there is no history yet; the browser's availability signals
    // switch them from then on.
    back->setEnabled(false);
    forward->setEnabled(false);
    connect(back, &QAction::triggered, m_browser, &QTextBrowser::backward);
    connect(forward, &QAction::triggered, m_browser, &QTextBrowser::forward);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    connect(contents, &QAction::triggered, this, [this] { openTopic(QString::fromLatin1(ContentsTopic)); });
    connect(m_browser, &QTextBrowser::sourceChanged, this, [this] {
        const QString page = m_browser->documentTitle();
        setWindowTitle(page.isEmpty() ? tx(TextHelp) : tx(TextHelp) + QStringLiteral(" - ") + page);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_browser, 1);
}

HelpWindow* HelpWindow::current()
{
    return theWindow();
}

HelpWindow* HelpWindow::showTopic(QWidget* parent, const QString& topic)
{
    if (!theWindow()) {
        // One window for the program, owned by the top-level window that asked first.
        theWindow() = new HelpWindow(parent ? parent->window() : nullptr);
    }
    HelpWindow* w = theWindow();
    w->openTopic(topic);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

void HelpWindow::openTopic(const QString& topic)
{
    // The language is read at each opening, so a page already shown keeps its language until the
    // next topic is opened.
    m_browser->setSource(topicUrl(topic, TextLookup::instance().language()));
}

// Has to run before a MainWindow is constructed, since its menus look up their handlers while they
// are being built.
void installHelpWindow()
{
    setHelpHandler([](QWidget* parent, const QString& topic) { HelpWindow::showTopic(parent, topic); });
    MainWindow::setMenuHandler(1018, [](MainWindow& main) {
        HelpWindow::showTopic(&main, QString::fromLatin1(HelpWindow::ContentsTopic));
    });
}

} // namespace pondra
