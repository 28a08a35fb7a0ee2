// The list model: rows read page by page, sorting by a column, row marks.
#include "ListModel.h"
#include "ListPrint.h"
#include "ListViewSetup.h"
#include "MasterDataFixture.h"

#include <QAbstractItemModelTester>
#include <QPdfWriter>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>

using namespace pondra;

// Exercises ListModel on a real master-data connection. initTestCase fills ART once with 1050 rows
// numbered 1001 to 2050, and materials() builds the query that selects them, so page counts and
// row values can be written down as fixed numbers. After that setup the tests only read, which
// lets them run in any order. Most get a model from newModel(), bind it with setQuery() and then
// page, sort or scroll. The mark and print tests read customers from KUN through a ListLayout
// instead, and the print test reads its PDF back with pdftotext.
class TstListModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fetchesPageByPage();
    void viewFetchesWhileScrolling();
    void sortingReplacesTheOrder();
    void emptyAndFailedStatements_data();
    void emptyAndFailedStatements();
    void readErrorWhileScrollingIsReported();
    void rowMarks();
    void printedCheckMarks();

private:
    ListModel* newModel();
    ListQuery materials() const;

    DatabaseFiles m_files;
    test::MasterDataFixture m_fixture;
    // Borrowed from m_files and set in initTestCase; the tests pass it on and do not delete it.
    db::Database* m_sta = nullptr;
    // With pages of 100 this makes ten full pages and a last one of 50, so the end of the list
    // falls inside a page.
    static constexpr int Materials = 1050;
};

void TstListModel::initTestCase()
{
    QString error;
    QVERIFY2(m_fixture.setUp(m_files, &error), qPrintable(error));
    m_sta = m_files.connection(DbRole::MasterData);
    QVERIFY(m_sta);
    // The inserts share one transaction. A failing insert leaves the function through QVERIFY2
    // before commit() is reached.
    QVERIFY(m_sta->beginTransaction().ok());
    // i = 9 gives number 1009, "Sorte 0009" and Gesperrt 1, as 9 is divisible by 3. The padding to
    // four digits makes text order equal number order; without it "Sorte 999" would sort after
    // "Sorte 1050".
    for (int i = 1; i <= Materials; ++i) {
        const QString e = test::MasterDataFixture::insert(
            *m_sta, "ART", {"Nr", "Bezeichnung", "Gesperrt"},
            {1000 + i, QStringLiteral("Sorte %1").arg(i, 4, 10, QChar(u'0')), i % 3 == 0 ? 1 : 0});
        QVERIFY2(e.isEmpty(), qPrintable(e));
    }
    QVERIFY(m_sta->commit().ok());
    const QString added = test::MasterDataFixture::addMasterData(*m_sta);
    QVERIFY2(added.isEmpty(), qPrintable(added));
}

// The tester is a child of the model and goes with it on delete; it turns a broken model rule into
// a test failure. The model is a child of the test object, so it is still freed when a failed
// check returns before the delete.
ListModel* TstListModel::newModel()
{
    auto* model = new ListModel(this);
    new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest, model);
    return model;
}

ListQuery TstListModel::materials() const
{
    // The column list, the source with its bound value and the order are separate parts, so a test
    // can swap one and keep the rest.
    ListQuery q;
    q.columns = QStringLiteral("Nr, Bezeichnung, Gesperrt");
    q.source = QStringLiteral(" from ART where nr > ?");
    q.params = {1000};
    q.orderBy = QStringLiteral("nr ASC");
    return q;
}

void TstListModel::fetchesPageByPage()
{
    ListModel* model = newModel();
    model->setPageSize(100);
    QVERIFY(!model->canFetchMore());
    QVERIFY(model->setQuery(m_sta, materials()).ok());
    QCOMPARE(model->columnCount(), 3);
    // setQuery() reads the first page itself; fetchMore() is needed only from the second page on.
    QCOMPARE(model->rowCount(), 100);
    QVERIFY(model->canFetchMore());
    model->fetchMore();
    QCOMPARE(model->rowCount(), 200);
    // Row 199 is the 200th row, so its number is 1000 + 200.
    QCOMPARE(model->value(199, 0).toInt(), 1200);
    model->fetchAll();
    QCOMPARE(model->rowCount(), Materials);
    QVERIFY(!model->canFetchMore());
    QCOMPARE(model->data(model->index(Materials - 1, 1)).toString(), QStringLiteral("Sorte 1050"));
    QCOMPARE(model->rowValues(Materials - 1).size(), 3);
    // The row index one past the end yields an empty list.
    QVERIFY(model->rowValues(Materials).isEmpty());
    model->clear();
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(model->columnCount(), 0);
    QVERIFY(!model->isBound());
    delete model;
}

void TstListModel::viewFetchesWhileScrolling()
{
    ListModel* model = newModel();
    model->setPageSize(50);
    QTableView view;
    view.resize(400, 300);
    view.setModel(model);
    setUpListView(&view);
    view.show();
    QVERIFY(model->setQuery(m_sta, materials()).ok());
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Showing the window must not pull a second page by itself; otherwise the scrolling below
    // would prove nothing.
    QCOMPARE(model->rowCount(), 50);
    // Each pass scrolls to the end of the rows loaded so far, and processEvents() lets the view
    // react before the next pass. At one page a pass, 50 rows grow to 300, well short of 1050.
    for (int i = 0; i < 5; ++i) {
        view.scrollToBottom();
        QCoreApplication::processEvents();
    }
    QVERIFY(model->rowCount() > 50);
    QVERIFY(model->rowCount() < Materials);
    // The view lives until the end of the function, so it lets go of the model before the model is
    // deleted.
    view.setModel(nullptr);
    delete model;
}

void TstListModel::sortingReplacesTheOrder()
{
    ListModel* model = newModel();
    model->setPageSize(100);
    QVERIFY(model->setQuery(m_sta, materials()).ok());
    QCOMPARE(model->nextSortOrder(1), Qt::AscendingOrder);
    model->sort(1, Qt::DescendingOrder);
    QCOMPARE(model->value(0, 1).toString(), QStringLiteral("Sorte 1050"));
    // Sorting starts again at the first page, although 100 rows were already loaded.
    QCOMPARE(model->rowCount(), 100);
    QVERIFY(model->canFetchMore());
    QCOMPARE(model->nextSortOrder(1), Qt::AscendingOrder);
    model->sort(1, model->nextSortOrder(1));
    QCOMPARE(model->value(0, 1).toString(), QStringLiteral("Sorte 0001"));
    QCOMPARE(model->nextSortOrder(1), Qt::DescendingOrder);
    // Only the column sorted last flips its direction; another column starts ascending.
    QCOMPARE(model->nextSortOrder(0), Qt::AscendingOrder);
    // Sorting keeps the filter and its bound values.
    model->fetchAll();
    QCOMPARE(model->rowCount(), Materials);
    delete model;
}

void TstListModel::emptyAndFailedStatements_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("ok");
    QTest::newRow("no rows") << " from ART where nr < 0" << true;
    QTest::newRow("unknown table") << " from NOSUCHTABLE" << false;
    QTest::newRow("syntax error") << " from ART where" << false;
}

void TstListModel::emptyAndFailedStatements()
{
    QFETCH(QString, source);
    QFETCH(bool, ok);
    ListModel* model = newModel();
    ListQuery q;
    q.source = source;
    const db::Error e = model->setQuery(m_sta, q);
    QCOMPARE(e.ok(), ok);
    QCOMPARE(model->rowCount(), 0);
    QVERIFY(!model->canFetchMore());
    // A statement that finds no rows still binds the model; one that fails leaves it unbound.
    QCOMPARE(model->isBound(), ok);
    if (ok)
        QCOMPARE(model->columnCount(), 8); // select * keeps every column of ART
    delete model;
}

// A row the engine cannot compute (integer overflow in the 150th) ends the
// list with a message instead of a silently shorter list.
void TstListModel::readErrorWhileScrollingIsReported()
{
    ListModel* model = newModel();
    model->setPageSize(100);
    QSignalSpy failed(model, &ListModel::readFailed);
    ListQuery q = materials();
    // The smallest 64-bit integer has no positive counterpart, so abs() overflows for number 1150.
    // It is written as a subtraction because its digits alone exceed the largest positive value.
    // For other rows abs(nr) is nr.
    q.columns = QStringLiteral("Nr, abs(iif(nr = 1150, -9223372036854775807 - 1, nr)) as Betrag");
    QVERIFY(model->setQuery(m_sta, q).ok());
    QCOMPARE(model->rowCount(), 100);
    QCOMPARE(failed.size(), 0);
    model->fetchMore();
    QCOMPARE(failed.size(), 1);
    QVERIFY(!failed.first().first().value<db::Error>().ok());
    QVERIFY(!model->lastError().ok());
    // The second page starts at number 1101 and breaks at 1150, so 49 rows join the first 100 and
    // stay readable.
    QCOMPARE(model->rowCount(), 149);
    QCOMPARE(model->value(148, 1).toInt(), 1149);
    QVERIFY(!model->canFetchMore());
    delete model;
}

void TstListModel::rowMarks()
{
    ListModel* model = newModel();
    ListLayout layout;
    QVERIFY(ListLayout::load(m_files, QStringLiteral("KUN"), ListLayout::Use::SelectionDialog, &layout).ok());
    model->setListLayout(layout);
    model->setMarkColumns(layout.markColumn(QStringLiteral("GESPERRT")),
                          layout.markColumn(QStringLiteral("WARNUNGEN")));
    ListQuery q;
    q.columns = layout.columnExpression();
    q.source = QStringLiteral(" from KUN where nr in (100123, 100127, 100100)");
    q.orderBy = QStringLiteral("nr ASC");
    QVERIFY(model->setQuery(m_sta, q).ok());
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Name 1"));
    // The order by puts the rows as 100100, 100123, 100127, not as the in list names them: row 1
    // is the blocked customer and row 2 the one with a note.
    QCOMPARE(model->rowMark(0), ListModel::RowMark::None);
    QCOMPARE(model->rowMark(1), ListModel::RowMark::Blocked);
    QCOMPARE(model->rowMark(2), ListModel::RowMark::Note);
    QCOMPARE(model->data(model->index(1, 7), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(model->data(model->index(0, 7), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(model->data(model->index(1, 0), Qt::ForegroundRole).isValid());
    QVERIFY(!model->data(model->index(0, 0), Qt::ForegroundRole).isValid());
    QVERIFY(model->data(model->index(2, 3), Qt::BackgroundRole).isValid());
    delete model;
}

// The printed customer list: the blocked customer's "Gesperrt" box prints its
// mark, the others print none.
void TstListModel::printedCheckMarks()
{
    ListModel model;
    ListLayout layout;
    QVERIFY(ListLayout::load(m_files, QStringLiteral("KUN"), ListLayout::Use::SelectionDialog, &layout).ok());
    model.setListLayout(layout);
    ListQuery q;
    q.columns = layout.columnExpression();
    q.source = QStringLiteral(" from KUN where nr in (100123, 100127)");
    q.orderBy = QStringLiteral("nr ASC");
    QVERIFY(model.setQuery(m_sta, q).ok());
    QCOMPARE(model.data(model.index(0, 7), Qt::CheckStateRole).toInt(), int(Qt::Checked));

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("list.pdf"));
    {
        // The block ends the writer's life before pdftotext starts, because the PDF is completed
        // only when the writer is destroyed.
        QPdfWriter writer(pdf);
        ListPrintJob job;
        job.title = QStringLiteral("KUN");
        QCOMPARE(printListModel(writer, model, job), 1);
    }
    QProcess p;
    // "-layout" keeps the cells of a printed row on one text line, so number and mark can be
    // looked for together; "-" sends the text to standard output.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
    const auto line = [&](const QString& number) {
        for (const QString& l : lines)
            if (l.trimmed().startsWith(number))
                return l;
        return QString();
    };
    const QString mark = tx(5790);
    // contains() is true for an empty string, so an empty mark would make the next check pass
    // without a printed mark.
    QVERIFY(!mark.isEmpty());
    QVERIFY2(line(QStringLiteral("100123")).contains(mark), qPrintable(line(QStringLiteral("100123"))));
    // A missing line comes back empty and would pass the "no mark" check below, so the line has to
    // be found first.
    QVERIFY2(!line(QStringLiteral("100127")).isEmpty(), qPrintable(lines.join(u'|')));
    QVERIFY2(!line(QStringLiteral("100127")).contains(mark), qPrintable(line(QStringLiteral("100127"))));
}

QTEST_MAIN(TstListModel)
#include "tst_listmodel.moc"
