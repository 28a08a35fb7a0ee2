// A Dutch workstation shows Dutch texts only. The windows the office program
// opens (main window menus, weighing window, navigator, record editor,
// settings, evaluation) are built offscreen on a demo installation made by
// pondra-admin, every text they show is taken apart, and none may be a German
// text of the table whose Dutch text differs: such a text came from a literal
// in the code or from a seed row instead of the table.
#include "DatabaseFiles.h"
#include "EditorField.h"
#include "EvaluationWindow.h"
#include "MainWindow.h"
#include "NavigatorListModel.h"
#include "NavigatorWindow.h"
#include "RecordEditorWindow.h"
#include "Session.h"
#include "SettingsDialog.h"
#include "Texts.h"
#include "WeighingStation.h"
#include "WeighingWindow.h"
#include "WorkstationConfig.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace pondra;

namespace {

// Mnemonics, outer blanks and a closing colon or ellipsis do not make a text another.
QString normalised(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    text = text.simplified();
    while (text.endsWith(u':') || text.endsWith(u'.'))
        text.chop(1);
    return text.trimmed();
}

QHash<int, QString> readTable(const QString& file)
{
    QHash<int, QString> table;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return table;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const int tab = int(line.indexOf('\t'));
        bool ok = false;
        const int number = line.left(tab).toInt(&ok);
        if (tab > 0 && ok && number >= TextLookup::FirstTextNumber)
            table.insert(number, QString::fromUtf8(line.mid(tab + 1)).remove(u'\r'));
    }
    return table;
}

// The parts of a shown text that may each be a text of the table: "1 - Standard",
// "1  Kunde", "Kunde: Meyer" and "Datei;Bearbeiten" are taken apart.
QStringList partsOf(const QString& shown)
{
    static const QRegularExpression separators(QStringLiteral("\\s+-\\s+|:|;|\\t|\\n|\\s{2,}|\\[|\\]"));
    static const QRegularExpression leadingCode(QStringLiteral("^-?\\d+\\s+"));
    QStringList parts{normalised(shown)};
    for (QString part : shown.split(separators, Qt::SkipEmptyParts)) {
        part = normalised(part.remove(leadingCode));
        if (!part.isEmpty() && !parts.contains(part))
            parts.append(part);
    }
    return parts;
}

// The widget's class and name, with the nearest named ancestor when it has none.
QString widgetName(const QWidget* w)
{
    QString name =
        QStringLiteral("%1 \"%2\"").arg(QLatin1String(w->metaObject()->className()), w->objectName());
    for (const QWidget* p = w->parentWidget(); w->objectName().isEmpty() && p; p = p->parentWidget()) {
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_")))
            return name + QStringLiteral(" in ") + QLatin1String(p->metaObject()->className()) +
                   QStringLiteral(" \"") + p->objectName() + u'"';
    }
    return name;
}

// Hits whose fix is pending in the seed data or in another window's code:
// each stays an expected failure until fixed, and then fails the test
// (XPASS), so that its entry is taken out.
// German texts whose fix lives elsewhere: (screen, part of the hit). Empty now;
// an entry runs as an expected failure until its fix lands.
const QList<std::pair<QString, QString>> pendingHits = {};

} // namespace

class TestDutchScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyScreenSpeaksDutch_data();
    void everyScreenSpeaksDutch();
    void fixedPairsTakeTextNumbers();

private:
    void check(const QString& where, const QString& shown, QStringList* hits) const;
    mutable int m_dutchShown = 0;
    QSet<QString> m_dutch;
    void walkMenu(const QString& where, const QList<QAction*>& actions, QStringList* hits) const;
    void walk(QWidget* top, QStringList* hits) const;
    QWidget* open(const QString& screen, MainWindow& main);

    QTemporaryDir m_home;
    QHash<QString, int> m_germanOnly; // normalised German text -> its number
};

void TestDutchScreens::initTestCase()
{
    QVERIFY(m_home.isValid());
    QProcess admin;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PONDRA_HOME"), m_home.path());
    admin.setProcessEnvironment(env);
    admin.setProcessChannelMode(QProcess::MergedChannels);
    admin.start(qEnvironmentVariable("PONDRA_BUILD_DIR") + QStringLiteral("/src/apps/pondra-admin"),
                {QStringLiteral("init"), m_home.path(), QStringLiteral("--demo"),
                 QStringLiteral("--workstation"), QStringLiteral("--home"), m_home.path()});
    QVERIFY(admin.waitForFinished(60000));
    QVERIFY2(admin.exitCode() == 0, admin.readAll().constData());
    // The workstation speaks Dutch, as the settings dialog writes it.
    int files = 0;
    for (QDirIterator it(m_home.filePath(QStringLiteral("WS")), {QStringLiteral("Pondra.ini")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext(); ++files) {
        QFile ini(it.next());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QString text = QString::fromLatin1(ini.readAll());
        ini.close();
        text.replace(QRegularExpression(QStringLiteral("(?m)^Language=\\d+")), QStringLiteral("Language=2"));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(text.toLatin1());
    }
    QVERIFY(files > 0);

    qputenv("PONDRA_HOME", m_home.path().toLocal8Bit());
    Session& session = Session::instance();
    session.readConfiguration(WorkstationConfig());
    QVERIFY(session.configurationComplete());
    QCOMPARE(TextLookup::instance().language(), 2);
    const db::Error e = session.openDatabases();
    QVERIFY2(!e, qPrintable(e.description));
    session.identifyUser();

    // German texts a Dutch screen must not show: those whose Dutch text
    // differs and that are no Dutch text of another number either.
    const QString strings = qEnvironmentVariable("PONDRA_SOURCE_DIR") + QStringLiteral("/data/strings/");
    const QHash<int, QString> de = readTable(strings + QStringLiteral("de.tsv"));
    const QHash<int, QString> nl = readTable(strings + QStringLiteral("nl.tsv"));
    QVERIFY(de.size() > 500 && nl.size() > 500);
    QSet<QString>& dutch = m_dutch;
    for (const QString& t : nl)
        dutch.insert(normalised(t));
    static const QRegularExpression word(QStringLiteral("[A-Za-zÄÖÜäöüß]{3}"));
    for (auto it = de.cbegin(); it != de.cend(); ++it) {
        const QString t = normalised(it.value());
        if (word.match(t).hasMatch() && !dutch.contains(t) && !t.contains(u'%'))
            m_germanOnly.insert(t, it.key());
    }
    QVERIFY(m_germanOnly.size() > 300);
}

void TestDutchScreens::cleanupTestCase()
{
    DatabaseFiles::instance().closeAll();
    TextLookup::instance().setUp(1, 0);
}

void TestDutchScreens::check(const QString& where, const QString& shown, QStringList* hits) const
{
    for (const QString& part : partsOf(shown)) {
        m_dutchShown += m_dutch.contains(part) ? 1 : 0;
        const auto it = m_germanOnly.constFind(part);
        if (it != m_germanOnly.cend())
            hits->append(QStringLiteral("%1: \"%2\" (German text %3)").arg(where, shown).arg(it.value()));
    }
}

void TestDutchScreens::walkMenu(const QString& where, const QList<QAction*>& actions, QStringList* hits) const
{
    for (QAction* a : actions) {
        check(where + QStringLiteral(" action"), a->text(), hits);
        check(where + QStringLiteral(" tool tip"), a->toolTip(), hits);
        if (a->menu())
            walkMenu(where + u'/' + normalised(a->text()), a->menu()->actions(), hits);
    }
}

void TestDutchScreens::walk(QWidget* top, QStringList* hits) const
{
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    widgets.prepend(top);
    for (QWidget* w : std::as_const(widgets)) {
        const QString name = widgetName(w);
        if (w->isWindow() || w == top)
            check(name + QStringLiteral(" title"), w->windowTitle(), hits);
        // An editor control's tool tip is its field's link name, a code.
        const bool linkName = w->objectName() == QStringLiteral("field_") + w->toolTip();
        if (!w->toolTip().isEmpty() && !linkName)
            check(name + QStringLiteral(" tool tip"), w->toolTip(), hits);
        walkMenu(name, w->actions(), hits);
        if (auto* label = qobject_cast<QLabel*>(w))
            check(name, label->text(), hits);
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            check(name, button->text(), hits);
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            check(name, group->title(), hits);
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            check(name + QStringLiteral(" placeholder"), edit->placeholderText(), hits);
        else if (auto* tabs = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < tabs->count(); ++i)
                check(name + QStringLiteral(" tab %1").arg(i), tabs->tabText(i), hits);
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i)
                check(name + QStringLiteral(" item %1").arg(i), combo->itemText(i), hits);
        else if (auto* tree = qobject_cast<QTreeWidget*>(w))
            for (QTreeWidgetItemIterator it(tree); *it; ++it)
                for (int c = 0; c < (*it)->columnCount(); ++c)
                    check(name + QStringLiteral(" item"), (*it)->text(c), hits);
        else if (auto* list = qobject_cast<QListWidget*>(w))
            for (int i = 0; i < list->count(); ++i)
                check(name + QStringLiteral(" item %1").arg(i), list->item(i)->text(), hits);
        else if (auto* header = qobject_cast<QHeaderView*>(w);
                 header && header->model() && header->orientation() == Qt::Horizontal)
            for (int i = 0; i < header->count(); ++i)
                check(name + QStringLiteral(" section %1").arg(i),
                      header->model()->headerData(i, Qt::Horizontal).toString(), hits);
    }
}

void TestDutchScreens::everyScreenSpeaksDutch_data()
{
    QTest::addColumn<QString>("screen");
    for (const char* screen : {"main window", "weighing window", "navigator", "record editor",
                               "settings dialog", "evaluation window"})
        QTest::newRow(screen) << QString::fromLatin1(screen);
}

QWidget* TestDutchScreens::open(const QString& screen, MainWindow& main)
{
    DatabaseFiles& files = DatabaseFiles::instance();
    if (screen == QLatin1String("main window"))
        return &main;
    if (screen == QLatin1String("weighing window")) {
        auto* window = new WeighingWindow(WeighingWindow::sessionContext(files), files);
        main.addChild(window);
        window->show();
        window->clearForm(true);
        return window;
    }
    if (screen == QLatin1String("settings dialog")) {
        main.menuEntry(1203)->trigger();
        return main.settingsDialog();
    }
    if (screen == QLatin1String("evaluation window")) {
        NavigatorWindow* navigator = openNavigator(main, QStringLiteral("BERICHTE"));
        if (!navigator || !QTest::qWaitFor([&] { return navigator->mainModel()->rowCount() > 0; }))
            return nullptr;
        // The journal as the Dutch report list asks for it.
        return openEvaluationWindow(main, QStringLiteral("WIEBUCH;") + tx(3280) + u';');
    }
    NavigatorWindow* navigator = openNavigator(main, QStringLiteral("KUN"));
    if (!navigator || !QTest::qWaitFor([&] { return navigator->mainModel()->rowCount() > 0; }))
        return nullptr;
    if (screen == QLatin1String("navigator"))
        return navigator;
    navigator->mainList()->selectRow(0);
    navigator->openMainRow(0);
    return navigator->lastEditor() ? qobject_cast<QWidget*>(navigator->lastEditor()->parent()) : nullptr;
}

void TestDutchScreens::everyScreenSpeaksDutch()
{
    QFETCH(QString, screen);
    MainWindow main;
    main.resize(1280, 960);
    main.show();
    connectWorkingWindows(main);
    QWidget* top = open(screen, main);
    QVERIFY2(top, qPrintable(screen + QStringLiteral(" did not open")));
    QTest::qWait(50); // lists fill once the window stands
    QStringList hits;
    m_dutchShown = 0;
    walk(top, &hits);
    if (top == &main)
        walkMenu(QStringLiteral("menu bar"), main.menuBar()->actions(), &hits);
    hits.removeDuplicates();
    // The walk reached the screen's texts: many of them are Dutch texts of the table.
    QVERIFY2(m_dutchShown >= 5, qPrintable(QString::number(m_dutchShown)));
    QStringList pending;
    for (const auto& [where, pattern] : pendingHits) {
        if (where == screen)
            pending += hits.filter(pattern);
    }
    for (const QString& hit : std::as_const(pending))
        hits.removeAll(hit);
    QVERIFY2(hits.isEmpty(), qPrintable(QStringLiteral("\n") + hits.join(u'\n')));
    const bool expectPending =
        std::any_of(pendingHits.begin(), pendingHits.end(), [&](const auto& p) { return p.first == screen; });
    if (expectPending)
        QEXPECT_FAIL("", "a German text whose fix is pending, see pendingHits", Continue);
    QVERIFY2(pending.isEmpty(), qPrintable(QStringLiteral("\n") + pending.join(u'\n')));
}

void TestDutchScreens::fixedPairsTakeTextNumbers()
{
    // The way a seed row's combo of fixed pairs speaks every language.
    FieldRow row;
    row.type = 3;
    row.flag = QStringLiteral("1;3260;2;1779;3;5740;8;Sonder");
    QStringList shown;
    for (const ComboEntry& e : fixedPairEntries(row))
        shown.append(e.text + u'=' + e.key);
    QCOMPARE(shown,
             (QStringList{"1  Klant=1", "2  Transporteur=2", "3  Klant en transporteur=3", "8  Sonder=8"}));
}

QTEST_MAIN(TestDutchScreens)
#include "tst_dutchscreens.moc"
