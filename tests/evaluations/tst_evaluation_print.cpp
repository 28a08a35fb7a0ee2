// The printed weighing journal on the report form of a new installation:
// the form's fields are read once per report, not again for every page and row.
#include "Database.h"
#include "Installation.h"
#include "ReportPrint.h"
#include "Texts.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace pondra;

namespace {

// Statements run on the report field table, counted by SQLite's trace.
int onStatement(unsigned type, void* count, void* statement, void*)
{
    // The traced object is the prepared statement, so its text comes from sqlite3_sql, which can
    // be null. Lower casing the text lets the table name match however a query spells it.
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (type == SQLITE_TRACE_STMT && sql && QByteArray(sql).toLower().contains("reportfelder"))
        ++*static_cast<int*>(count);
    return 0;
}

} // namespace

class TestEvaluationPrint : public QObject
{
    Q_OBJECT

private slots:
    void formFieldsAreReadOncePerReport();
};

void TestEvaluationPrint::formFieldsAreReadOncePerReport()
{
    TextLookup::instance().setUp(1, 0);
    QTemporaryDir dir;
    Installation::Result created;
    QCOMPARE(Installation::createDatabases(dir.path(), &created).description, QString());
    db::Error e;
    auto system = db::Database::open(dir.filePath(QStringLiteral("PondraSys.db")), {}, &e);
    auto master = db::Database::open(dir.filePath(QStringLiteral("PondraSta.db")), {}, &e);
    auto temporary = db::Database::open(dir.filePath(QStringLiteral("PondraTemp.db")), {}, &e);
    QVERIFY2(system && master && temporary, qPrintable(e.description));
    constexpr int Rows = 300;
    // Database calls return an error that tests true on failure, hence the negation. One
    // transaction spares 300 separate commits.
    QVERIFY(!temporary->beginTransaction());
    for (int i = 0; i < Rows; ++i) {
        // The remainder keeps the day between 1 and 28: row 27 falls on 28 March, row 28 on 1
        // March again, and the last row, 299, on 20 March. So each row lies in the period named in
        // the print request.
        const QVariantList row{QDate(2026, 3, 1 + i % 28),
                               8000001 + i,
                               QStringLiteral("OS-AB %1").arg(i),
                               QStringLiteral("Eingang"),
                               100001,
                               QStringLiteral("Auftraggeber %1").arg(i),
                               12000 + i,
                               1,
                               QStringLiteral("Sand"),
                               100002,
                               QStringLiteral("Meyer Bau GmbH")};
        QVERIFY(
            !temporary->execute(QStringLiteral("insert into WIEBUCH (Datum, Wiegung, KENNZEICHEN, wart, anr, "
                                               "auftraggeber, Gewicht, sorteid, Sorte, KunNr, kunde) "
                                               "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                                row));
    }
    QVERIFY(!temporary->commit());

    ReportSources sources;
    // The sources hold plain pointers; ownership stays with the three locals, which must outlive
    // the print.
    sources.system = system.get();
    sources.temporary = temporary.get();
    sources.master = master.get();
    sources.programFolder = dir.path();
    // The test also demands at least one query, because a count of 0 would mean the trace missed
    // the reads and would slip under the upper limit.
    int fieldQueries = 0;
    // Only statements on the system connection are counted, from here until the trace is removed.
    sqlite3_trace_v2(system->sqliteHandle(), SQLITE_TRACE_STMT, &onStatement, &fieldQueries);
    const PrintResult pdf =
        printReportToPdf(sources, QStringLiteral("WIEBUCH;vom 01.03.2026 bis 31.03.2026;0"),
                         dir.filePath(QStringLiteral("journal.pdf")));
    // The trace must go before fieldQueries does: locals die in reverse order, so the connection
    // outlives the counter its callback writes to.
    sqlite3_trace_v2(system->sqliteHandle(), 0, nullptr, nullptr);
    QVERIFY2(pdf.ok(), qPrintable(pdf.errorText));
    // On a single page, fields read once per page would look the same as fields read once per
    // report.
    QVERIFY2(pdf.pages > 5, qPrintable(QString::number(pdf.pages)));
    // At most one query for each of the nine sections of the report form.
    QVERIFY2(fieldQueries >= 1 && fieldQueries <= 9, qPrintable(QString::number(fieldQueries)));
}

QTEST_MAIN(TestEvaluationPrint)
#include "tst_evaluation_print.moc"
