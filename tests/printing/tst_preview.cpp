// Paging and scrolling of the document preview.
#include "Database.h"
#include "DocumentPrint.h"
#include "Installation.h"
#include "PreviewPaging.h"
#include "PreviewWindow.h"

#include <QAction>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

using namespace pondra;

// The paging test drives PreviewPaging alone, without a window. The key and wheel tests build a
// real two-page document from a temporary installation and show it in a PreviewWindow, and the
// last test opens a document with no pages.
class TestPreview : public QObject
{
    Q_OBJECT

private slots:
    void paging_data();
    void paging();
    void windowKeys();
    void wheel_data();
    void wheel();
    void emptyDocument();

private:
    // Returns null when any step fails, because QVERIFY can only be used in functions that return
    // void; callers check the pointer. The databases and the engine are local and gone on return,
    // while the document is still shown afterwards.
    std::unique_ptr<PreviewDocument> twoPageDocument(QTemporaryDir& dir);
};

void TestPreview::paging_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("actions"); // f first, p previous, n next, l last
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("previousEnabled");
    QTest::addColumn<bool>("nextEnabled");
    // One digit for each letter in the actions column, in the same order, so "110" means the third
    // action showed nothing.
    QTest::addColumn<QString>("shown"); // 1 where the action showed a page

    QTest::newRow("one page at start") << 1 << "" << 1 << false << false << "";
    QTest::newRow("one page: previous and next do nothing") << 1 << "pn" << 1 << false << false << "00";
    // Going to the last page counts as showing a page even when it is already the current one,
    // unlike previous and next, which report nothing at the ends.
    QTest::newRow("one page: last shows page 1") << 1 << "l" << 1 << false << false << "1";
    QTest::newRow("three pages at start") << 3 << "" << 1 << false << true << "";
    // The next action stays enabled on the last page; the row below shows that using it there has
    // no effect. The previous action, by contrast, is disabled on page 1.
    QTest::newRow("next, next") << 3 << "nn" << 3 << true << true << "11";
    QTest::newRow("next on the last page does nothing") << 3 << "nnn" << 3 << true << true << "110";
    QTest::newRow("last, previous") << 3 << "lp" << 2 << true << true << "11";
    QTest::newRow("previous back to page 1") << 3 << "np" << 1 << false << true << "11";
    QTest::newRow("first page") << 3 << "lf" << 1 << false << true << "11";
    // With no pages the current page is 0, not 1, and first and last report nothing either.
    QTest::newRow("no pages") << 0 << "fpnl" << 0 << false << false << "0000";
}

void TestPreview::paging()
{
    QFETCH(int, pages);
    QFETCH(QString, actions);
    QFETCH(int, current);
    QFETCH(bool, previousEnabled);
    QFETCH(bool, nextEnabled);
    QFETCH(QString, shown);

    PreviewPaging paging(pages);
    QString got;
    for (QChar a : actions) {
        // Reset for each letter, so an action reports only its own result.
        bool changed = false;
        switch (a.toLatin1()) {
        case 'f': changed = paging.firstPage(); break;
        case 'p': changed = paging.previous(); break;
        case 'n': changed = paging.next(); break;
        case 'l': changed = paging.lastPage(); break;
        }
        got += changed ? u'1' : u'0';
    }
    QCOMPARE(got, shown);
    QCOMPARE(paging.current(), current);
    QCOMPARE(paging.previousEnabled(), previousEnabled);
    QCOMPARE(paging.nextEnabled(), nextEnabled);
}

// A form whose totals block does not fit above the foot line: two pages.
std::unique_ptr<PreviewDocument> TestPreview::twoPageDocument(QTemporaryDir& dir)
{
    Installation::Result result;
    // The returned error tests true on failure, so this leaves the function when the installation
    // could not be created. The execute calls below work the same way.
    if (Installation::createDatabases(dir.path(), &result))
        return {};
    db::Error err;
    auto master = db::Database::open(dir.filePath(QStringLiteral("PondraSta.db")), QString(), &err);
    auto documents = db::Database::open(dir.filePath(QStringLiteral("PondraBel.db")), QString(), &err);
    auto forms = db::Database::open(dir.filePath(QStringLiteral("PondraForm.db")), QString(), &err);
    if (!master || !documents || !forms)
        return {};
    // Section 1 starts at 15000 and the foot line is at 15100. Only 100 twips remain between them,
    // so the totals of section 5 go to a second page.
    const QStringList statements{
        "insert into formulare (Typ, Nr, Name, s1print, s1top, s4print, s4printc, s4top, s5print) "
        "values ('WS', 2, 'Zwei Seiten', -1, 15000, -1, -1, 15100, -1)",
        "insert into formularfelder (type, nr, sektion, Sort, X, Y, FontName, FontSize, FName, ftyp, Text) "
        "values ('WS', 2, 1, 1, 1000, 0, 'Arial', 10, 'TEXTS;', 1, 'Kopf')",
        "insert into formularfelder (type, nr, sektion, Sort, X, Y, FontName, FontSize, FName, ftyp, Text) "
        "values ('WS', 2, 5, 1, 1000, 400, 'Arial', 10, 'TEXTS;', 1, 'Summe')",
        "insert into WIE (Nr, Name1, KENNZEICHEN, w1wert) values (8000001, 'Kunde', 'MS-X 1', 12000)",
    };
    for (const QString& sql : statements) {
        // Only the weighing insert contains "WIE" in capitals and goes to the documents database;
        // the form statements go to the forms database. A new statement has to respect this test
        // on its text.
        db::Database* target = sql.contains(QStringLiteral("WIE")) ? documents.get() : forms.get();
        if (target->execute(sql)) {
            qWarning() << "failed:" << sql;
            return {};
        }
    }
    PrintSources sources;
    sources.master = master.get();
    sources.documents = documents.get();
    sources.forms = forms.get();
    // This setting selects the form by number and must equal the Nr inserted above.
    sources.company.vk2preis = 2;
    sources.programFolder = dir.path();
    DocumentPrintEngine engine(sources);
    return engine.preview(PrintRequest::parse(QStringLiteral("WS;8000001;1")), QSizeF(11904, 16834));
}

void TestPreview::windowKeys()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto document = twoPageDocument(dir);
    QVERIFY(document);
    QCOMPARE(document->pageCount(), 2);

    PreviewWindow window;
    // The window is kept much smaller than a page so that both scroll bars have a range to move
    // in.
    window.resize(400, 300);
    window.setDocument(std::move(document));
    window.show();
    // The scroll ranges and key events are checked only once the window is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QScrollBar* v = window.verticalBar();
    QScrollBar* h = window.horizontalBar();
    QVERIFY(v->maximum() > 0 && h->maximum() > 0);
    // The bars count in twips: a page step is the height of the whole page, 16834. The small steps
    // of 350 and 200 belong to the bars, while the arrow keys below move by 200 in both
    // directions.
    QCOMPARE(v->pageStep(), 16834);
    QCOMPARE(v->singleStep(), 350);
    QCOMPARE(h->singleStep(), 200);
    QVERIFY(!window.action(QStringLiteral("previous"))->isEnabled());
    QVERIFY(window.action(QStringLiteral("next"))->isEnabled());

    // Arrows move by 200 twips and stop at the ends of the range.
    QTest::keyClick(&window, Qt::Key_Down);
    QTest::keyClick(&window, Qt::Key_Right);
    QCOMPARE(v->value(), 200);
    QCOMPARE(h->value(), 200);
    QTest::keyClick(&window, Qt::Key_Up);
    // The first press goes from 200 to 0 and the second must stay there.
    QTest::keyClick(&window, Qt::Key_Up);
    QCOMPARE(v->value(), 0);
    // With 50 twips left, a step of 200 has to stop at the maximum.
    h->setValue(h->maximum() - 50);
    QTest::keyClick(&window, Qt::Key_Right);
    QCOMPARE(h->value(), h->maximum());

    // With a modifier the keys do nothing.
    QTest::keyClick(&window, Qt::Key_PageDown, Qt::ShiftModifier);
    QCOMPARE(window.paging().current(), 1);

    // A page change shows the page from its top-left corner.
    v->setValue(1000);
    QTest::keyClick(&window, Qt::Key_PageDown);
    QCOMPARE(window.paging().current(), 2);
    QCOMPARE(v->value(), 0);
    QCOMPARE(h->value(), 0);
    QVERIFY(window.action(QStringLiteral("previous"))->isEnabled());
    QVERIFY(window.action(QStringLiteral("next"))->isEnabled());
    // Next is still enabled on page 2 of 2, but a further key press changes nothing.
    QTest::keyClick(&window, Qt::Key_PageDown);
    QCOMPARE(window.paging().current(), 2);
    QTest::keyClick(&window, Qt::Key_PageUp);
    QCOMPARE(window.paging().current(), 1);
    QVERIFY(!window.action(QStringLiteral("previous"))->isEnabled());
    window.action(QStringLiteral("lastpage"))->trigger();
    QCOMPARE(window.paging().current(), 2);

    // The spy must be connected before the key press, or the signal would be missed.
    QSignalSpy exited(&window, &PreviewWindow::exited);
    QTest::keyClick(&window, Qt::Key_Escape);
    QCOMPARE(exited.size(), 1);
    QVERIFY(!window.isVisible());
}

void TestPreview::wheel_data()
{
    QTest::addColumn<QPoint>("angle"); // 120 a notch; negative y is towards the user
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("vertical"); // in wheel lines times the bar's small step
    QTest::addColumn<int>("horizontal");

    QTest::newRow("one notch down") << QPoint(0, -120) << 0 << 1 << 0;
    QTest::newRow("two notches down") << QPoint(0, -240) << 0 << 2 << 0;
    // The bar starts at 0, so scrolling up leaves it there.
    QTest::newRow("up at the top stays") << QPoint(0, 120) << 0 << 0 << 0;
    QTest::newRow("tilt right") << QPoint(-120, 0) << 0 << 0 << 1;
    QTest::newRow("shift turns it sideways") << QPoint(0, -120) << int(Qt::ShiftModifier) << 0 << 1;
}

// The wheel over the page goes through the window's event path like a real
// one: it reaches the widget under the pointer and moves the bars.
void TestPreview::wheel()
{
    QFETCH(QPoint, angle);
    QFETCH(int, modifiers);
    QFETCH(int, vertical);
    QFETCH(int, horizontal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto document = twoPageDocument(dir);
    QVERIFY(document);
    PreviewWindow window;
    window.resize(400, 300);
    window.setDocument(std::move(document));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QScrollBar* v = window.verticalBar();
    QScrollBar* h = window.horizontalBar();
    // Guards the row with two notches: at 3 lines a notch it moves 2 * 3 * 350 = 2100 twips, and a
    // shorter range would cut the move off and falsify the comparison.
    QVERIFY(v->maximum() > 2 * 3 * v->singleStep());

    const QPoint local(100, 150);
    // The point must lie over the page and not over a bar, since a scroll bar would handle the
    // wheel by itself.
    QVERIFY(window.childAt(local) != v && window.childAt(local) != h);
    // The pixel delta is left empty, as with an ordinary mouse wheel, so only the angle can move
    // the bars.
    QWheelEvent event(local, window.mapToGlobal(local), QPoint(), angle, Qt::NoButton,
                      Qt::KeyboardModifiers(modifiers), Qt::NoScrollPhase, false);
    // The event goes to the native window handle, not to a widget, so that Qt itself finds the
    // widget under the pointer.
    QCoreApplication::sendEvent(window.windowHandle(), &event);
    const int lines = QApplication::wheelScrollLines();
    // The expected value uses the system's wheel lines, so the test does not assume 3 here; with 3
    // lines, one notch down gives 1 * 3 * 350 = 1050.
    QCOMPARE(v->value(), vertical * lines * v->singleStep());
    QCOMPARE(h->value(), horizontal * lines * h->singleStep());
}

// A weighing without a form: the preview opens with no page.
void TestPreview::emptyDocument()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Installation::Result result;
    QVERIFY(!Installation::createDatabases(dir.path(), &result));
    db::Error err;
    auto master = db::Database::open(dir.filePath(QStringLiteral("PondraSta.db")), QString(), &err);
    auto documents = db::Database::open(dir.filePath(QStringLiteral("PondraBel.db")), QString(), &err);
    auto forms = db::Database::open(dir.filePath(QStringLiteral("PondraForm.db")), QString(), &err);
    QVERIFY(master && documents && forms);
    QVERIFY(!documents->execute(QStringLiteral("insert into WIE (Nr, w1wert) values (8000001, 1000)")));
    PrintSources sources;
    sources.master = master.get();
    sources.documents = documents.get();
    sources.forms = forms.get();
    sources.company.vk2preis = 7; // no such form
    DocumentPrintEngine engine(sources);
    PreviewWindow window;
    // The engine still returns a document when the form does not exist, and the window has to
    // accept it with zero pages.
    window.setDocument(engine.preview(PrintRequest::parse(QStringLiteral("WS;8000001;1")), QSizeF(11904, 16834)));
    QCOMPARE(window.paging().current(), 0);
    QVERIFY(!window.action(QStringLiteral("next"))->isEnabled());
    QTest::keyClick(&window, Qt::Key_PageDown);
    QCOMPARE(window.paging().current(), 0);
}

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
