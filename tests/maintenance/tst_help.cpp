// Help: every topic the programs open has a page in both languages, every
// link inside the pages leads somewhere, and the menu entry and the help
// buttons open the window on the right page.
#include "HelpTopics.h"
#include "HelpWindow.h"
#include "MainWindow.h"
#include "Texts.h"

#include <QAction>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

using namespace pondra;

namespace {

// The topics the programs name besides those the code opens by literal key.
const QStringList NamedTopics{QStringLiteral("inhalt"),        QStringLiteral("uebersicht"),
                              QStringLiteral("layout"),        QStringLiteral("wiegungen"),
                              QStringLiteral("einstellungen"), QStringLiteral("server"),
                              QStringLiteral("berichte"),      QStringLiteral("datensicherung")};

QString readAll(const QString& path)
{
    // A file that cannot be opened reads as empty text. In everyLinkResolves() such a page then
    // shows up as one without a title.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QStringList pages(const QString& folder)
{
    QStringList out;
    // Looks only in the folder itself, not below it. The order of QDirIterator is not defined, so
    // the sort is what lets the German and Dutch lists be compared entry by entry.
    QDirIterator it(folder, {QStringLiteral("*.html")}, QDir::Files);
    while (it.hasNext())
        out.append(it.next());
    out.sort();
    return out;
}

QStringList links(const QString& html)
{
    // Takes the value of each href or src in double quotes, in upper or lower case; one in single
    // quotes is not found and so not checked. The link layout.html#druck comes back whole, with
    // its anchor.
    static const QRegularExpression attr(QStringLiteral("(?:href|src)\\s*=\\s*\"([^\"]*)\""),
                                         QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    for (auto it = attr.globalMatch(html); it.hasNext();)
        out.append(it.next().captured(1));
    return out;
}

QString pageTitle(const QString& html)
{
    // Gives the raw text between the tags, or an empty string without a match. Character entities
    // are not decoded, so a title using them would differ from the documentTitle() it is compared
    // with in topicOpensItsPage().
    static const QRegularExpression title(QStringLiteral("<title>([^<]*)</title>"));
    return title.match(html).captured(1);
}

} // namespace

// initTestCase() collects the topic keys from the source tree into m_codeTopics, and
// topicsOfTheCodeHavePages() checks them. The other tests work on the compiled-in pages, on the
// window and on the built program.
class TstHelp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void topicsOfTheCodeHavePages();
    void everyLinkResolves();
    void topicOpensItsPage_data();
    void topicOpensItsPage();
    void menuAndButtonsOpenTheWindow();
    void shippedProgramOpensHelp();

private:
    QStringList m_codeTopics;
};

// The keys the source tree hands to the help window, by literal.
void TstHelp::initTestCase()
{
    const QString source = qEnvironmentVariable("PONDRA_SOURCE_DIR");
    // With an empty value the scan would run over /src at the root of the file system. When
    // initTestCase() fails, Qt Test runs none of the tests.
    QVERIFY2(!source.isEmpty(), "PONDRA_SOURCE_DIR not set");
    // Captures the arguments of a call up to a closing bracket followed by a semicolon, over
    // several lines if need be. A declaration of one of these functions matches too, but has no
    // quoted key, which is why the files that declare them are skipped below.
    static const QRegularExpression call(
        QStringLiteral("\\b(?:openHelpTopic|connectHelpAction|showTopic)\\s*\\(([^;]*)\\)\\s*;"));
    // The first quoted text among the arguments counts as the key: from (&action, this,
    // QStringLiteral("layout")) it takes layout. A call with another literal in front of its key
    // would yield that one instead.
    static const QRegularExpression literal(
        QStringLiteral("(?:QStringLiteral|QLatin1String|QString)?\\(?\"([^\"]*)\""));
    // Collects the calls without a literal key, so that one run names all of them.
    QStringList withoutKey;
    QDirIterator it(source + QStringLiteral("/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QFileInfo(path).fileName();
        // The help plumbing passes keys on; it names none of its own.
        if (name.startsWith(QLatin1String("HelpTopics.")) || name.startsWith(QLatin1String("HelpWindow.")))
            continue;
        const QString code = readAll(path);
        for (auto m = call.globalMatch(code); m.hasNext();) {
            const QString args = m.next().captured(1);
            const auto key = literal.match(args);
            if (key.hasMatch())
                m_codeTopics.append(key.captured(1));
            else
                withoutKey.append(name + QStringLiteral(": ") + args);
        }
    }
    // A key in a variable could not be checked for a page.
    QVERIFY2(withoutKey.isEmpty(), qPrintable(withoutKey.join(u'\n')));
    m_codeTopics.removeDuplicates();
    // Two keys known to be in the code prove that the scan found something. If the expression
    // stopped matching, the list would be empty and topicsOfTheCodeHavePages() would check only
    // NamedTopics.
    QVERIFY2(m_codeTopics.contains(QStringLiteral("wiegungen")), qPrintable(m_codeTopics.join(u',')));
    QVERIFY2(m_codeTopics.contains(QStringLiteral("uebersicht")), qPrintable(m_codeTopics.join(u',')));
}

void TstHelp::topicsOfTheCodeHavePages()
{
    QStringList missing;
    for (const QString& topic : m_codeTopics + NamedTopics)
        for (int language : {1, 2})
            if (!HelpWindow::hasPage(topic, language))
                missing.append(QStringLiteral("%1 (language %2)").arg(topic).arg(language));
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u'\n')));
}

// Links and pictures resolve inside the compiled-in pages; every page of one
// language exists in the other and can be reached from the contents page.
void TstHelp::everyLinkResolves()
{
    const QStringList german = pages(QStringLiteral(":/help/de"));
    const QStringList dutch = pages(QStringLiteral(":/help/nl"));
    // Two empty folders would pass the comparison of names below; this lower bound rules that out.
    QVERIFY(german.size() >= NamedTopics.size());
    QStringList germanNames, dutchNames;
    for (const QString& p : german)
        germanNames.append(QFileInfo(p).fileName());
    for (const QString& p : dutch)
        dutchNames.append(QFileInfo(p).fileName());
    // Both lists are sorted by full path, and within one folder that is the order of the names, so
    // equal sets of pages give equal lists.
    QCOMPARE(dutchNames, germanNames);

    QStringList broken;
    for (const QString& page : german + dutch) {
        const QString html = readAll(page);
        if (pageTitle(html).isEmpty())
            broken.append(page + QStringLiteral(": no title"));
        const QUrl base(QStringLiteral("qrc") + page);
        for (const QString& link : links(html)) {
            const QUrl target = base.resolved(QUrl(link));
            if (target.scheme() != QLatin1String("qrc")) {
                broken.append(page + QStringLiteral(": leaves the help: ") + link);
                continue;
            }
            const QString file = u':' + target.path();
            if (!QFile::exists(file)) {
                broken.append(page + QStringLiteral(": ") + link);
                continue;
            }
            // The target page must hold the anchor as an id attribute in double quotes; a name
            // attribute does not count.
            const QString anchor = target.fragment();
            if (!anchor.isEmpty() && !readAll(file).contains(QStringLiteral("id=\"%1\"").arg(anchor)))
                broken.append(page + QStringLiteral(": anchor ") + link);
        }
    }
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(u'\n')));

    for (const QString& folder : {QStringLiteral(":/help/de/"), QStringLiteral(":/help/nl/")}) {
        // Follows the links from the contents page outwards. A name enters the set when it enters
        // the queue, so pages that link to each other are read once and the loop ends.
        QSet<QString> reached{QStringLiteral("inhalt.html")};
        QStringList queue{QStringLiteral("inhalt.html")};
        while (!queue.isEmpty()) {
            for (const QString& link : links(readAll(folder + queue.takeFirst()))) {
                // path() drops the anchor, so layout.html#a and layout.html are one page, and a
                // bare anchor gives an empty name. Names with a slash are passed over, which keeps
                // the walk inside one language.
                const QString name = QUrl(link).path();
                if (name.endsWith(QLatin1String(".html")) && !name.contains(u'/') &&
                    !reached.contains(name)) {
                    reached.insert(name);
                    queue.append(name);
                }
            }
        }
        // The German names serve for both folders, since the comparison above proved the lists
        // equal.
        for (const QString& name : germanNames)
            QVERIFY2(reached.contains(name), qPrintable(folder + name));
    }
}

void TstHelp::topicOpensItsPage_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("page");
    QTest::newRow("weighing, German") << 1 << "wiegungen"
                                      << ":/help/de/wiegungen.html";
    QTest::newRow("weighing, Dutch") << 2 << "wiegungen"
                                     << ":/help/nl/wiegungen.html";
    // The navigator has always asked for "Uebersicht".
    QTest::newRow("case does not matter") << 2 << "Uebersicht"
                                          << ":/help/nl/uebersicht.html";
    QTest::newRow("a language without pages reads German") << 3 << "layout"
                                                           << ":/help/de/layout.html";
    QTest::newRow("unknown topic") << 1 << "gibtesnicht"
                                   << ":/help/de/inhalt.html";
    QTest::newRow("empty topic") << 2 << ""
                                 << ":/help/nl/inhalt.html";
    // If the topic were simply put into the path, this one would reach the German page from the
    // Dutch folder. It counts as unknown and opens the Dutch contents page.
    QTest::newRow("a path is no topic") << 2 << "../de/wiegungen"
                                        << ":/help/nl/inhalt.html";
}

void TstHelp::topicOpensItsPage()
{
    QFETCH(int, language);
    QFETCH(QString, topic);
    QFETCH(QString, page);
    // The language is global to the program. It decides both the folder of the page and the tx()
    // text in the expected window title.
    TextLookup::instance().setUp(language, 0);
    HelpWindow* w = HelpWindow::showTopic(nullptr, topic);
    QVERIFY(w && w->isVisible());
    QCOMPARE(w->browser()->source(), QUrl(QStringLiteral("qrc") + page));
    const QString title = pageTitle(readAll(page));
    QVERIFY(!title.isEmpty());
    QCOMPARE(w->browser()->documentTitle(), title);
    QCOMPARE(w->windowTitle(), tx(1069) + QStringLiteral(" - ") + title);
    QVERIFY(w->browser()->toPlainText().contains(title));
    QCOMPARE(HelpWindow::showTopic(nullptr, QStringLiteral("inhalt")), w); // one window for the program
    w->close();
    // The window need not be gone when close() returns, so the event loop runs until current() is
    // empty. Otherwise the next row could get this row's window.
    QTRY_VERIFY(!HelpWindow::current());
    // Back to German, which the paths expected in menuAndButtonsOpenTheWindow() rely on.
    TextLookup::instance().setUp(1, 0);
}

void TstHelp::menuAndButtonsOpenTheWindow()
{
    // Needs a process in which installHelpWindow() has not run yet. The tests before this one call
    // HelpWindow directly and leave the registration alone.
    QAction before(nullptr);
    QWidget owner;
    connectHelpAction(&before, &owner, QStringLiteral("wiegungen"));
    QVERIFY(!before.isEnabled()); // no help window registered yet

    installHelpWindow();
    QVERIFY(helpAvailable());
    // A new action, because connectHelpAction() is expected to enable only actions connected after
    // the registration.
    QAction button(nullptr);
    connectHelpAction(&button, &owner, QStringLiteral("wiegungen"));
    QVERIFY(button.isEnabled());
    button.trigger();
    QVERIFY(HelpWindow::current());
    QCOMPARE(HelpWindow::current()->browser()->source().path(), QStringLiteral("/help/de/wiegungen.html"));

    // The contents button, then back to where the user was.
    HelpWindow* w = HelpWindow::current();
    w->findChild<QAction*>(QStringLiteral("helpContents"))->trigger();
    QCOMPARE(w->browser()->source().path(), QStringLiteral("/help/de/inhalt.html"));
    QAction* back = w->findChild<QAction*>(QStringLiteral("helpBack"));
    QVERIFY(back->isEnabled());
    back->trigger();
    QCOMPARE(w->browser()->source().path(), QStringLiteral("/help/de/wiegungen.html"));
    w->close();
    QTRY_VERIFY(!HelpWindow::current());

    // Built after installHelpWindow(), so that its help entry is enabled.
    MainWindow main;
    QAction* entry = main.menuEntry(1018);
    QVERIFY(entry && entry->isEnabled());
    entry->trigger();
    QVERIFY(HelpWindow::current());
    QCOMPARE(HelpWindow::current()->browser()->source().path(), QStringLiteral("/help/de/inhalt.html"));
    // As a child of the main window the help window is destroyed with it at the end of this test.
    QCOMPARE(HelpWindow::current()->parentWidget(), &main);
}

// The real pondra on a new installation: the navigator's help button opens the window.
void TstHelp::shippedProgramOpensHelp()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PONDRA_HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString bin = qEnvironmentVariable("PONDRA_BUILD_DIR") + QStringLiteral("/src/apps/");
    QProcess admin;
    admin.setProcessEnvironment(env);
    admin.start(bin + QStringLiteral("pondra-admin"),
                {QStringLiteral("init"), home.path(), QStringLiteral("--workstation"),
                 QStringLiteral("--home"), home.path()});
    QVERIFY(admin.waitForFinished(60000));
    QCOMPARE(admin.exitCode(), 0);

    const QString shot = home.filePath(QStringLiteral("help.png"));
    QFile script(home.filePath(QStringLiteral("help.script")));
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Text));
    // The names help, helpBrowser and helpWindow address widgets of the running program, so
    // renaming one there means changing this script. The path of the picture is filled in for %1.
    script.write(QStringLiteral("timeout 30000\nenabled help\nclick help\nvisible helpBrowser\n"
                                "screenshot %1 helpWindow\nquit\n")
                     .arg(shot)
                     .toUtf8());
    script.close();
    QProcess office;
    office.setProcessEnvironment(env);
    office.start(bin + QStringLiteral("pondra"), {QStringLiteral("--script"), script.fileName()});
    // False also when the program could not be started, so a wrong PONDRA_BUILD_DIR fails here or
    // already at pondra-admin.
    QVERIFY(office.waitForFinished(90000));
    QVERIFY2(office.exitCode() == 0, office.readAllStandardError().constData());
    // The size of a file that does not exist is 0, so this catches a missing picture as well as an
    // empty one.
    QVERIFY(QFileInfo(shot).size() > 0);
}

QTEST_MAIN(TstHelp)
#include "tst_help.moc"
