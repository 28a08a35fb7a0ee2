// The printed list on a PDF page, read back with pdftotext: every column
// heading and every number, date and time prints whole in its column, on a
// page turned to landscape when portrait cannot hold them, and a name prints
// as one word.
#include "ListPrint.h"

#include <QPdfWriter>
#include <QProcess>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

using namespace pondra;

class TstListPrint : public QObject
{
    Q_OBJECT

private slots:
    void headingsAndNamesPrintWhole_data();
    void headingsAndNamesPrintWhole();
};

void TstListPrint::headingsAndNamesPrintWhole_data()
{
    QTest::addColumn<QList<int>>("widths");
    // The weighing list's own widths: narrow number columns beside wide names.
    QTest::newRow("weighing list") << QList<int>{900, 1000, 3000, 2400, 900, 900,
                                                 900, 1200, 1200, 1500, 900, 800};
    QTest::newRow("even shares") << QList<int>{};
    QTest::newRow("a wide name column")
        << QList<int>{300, 300, 9000, 3000, 300, 300, 300, 300, 300, 300, 300, 300};
}

void TstListPrint::headingsAndNamesPrintWhole()
{
    QFETCH(QList<int>, widths);
    const QStringList headings = {"Wiegenummer", "Datum",        "Kunde",        "Sorte",
                                  "Erstgewicht", "Zweitgewicht", "Nettogewicht", "Kennzeichen",
                                  "Fahrzeug",    "Baustelle",    "Lieferschein", "Zeit"};
    QStandardItemModel model(0, int(headings.size()));
    model.setHorizontalHeaderLabels(headings);
    const QStringList values = {"8000206", "04.01.2027", "Krause",    "Bauschutt", "38040",  "12380",
                                "25660",   "WES-AB 123", "Sattelzug", "Hauptstr",  "999999", "01:53:00"};
    QList<QStandardItem*> row;
    for (const QString& v : values)
        row << new QStandardItem(v);
    model.appendRow(row);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("list.pdf"));
    {
        QPdfWriter writer(pdf);
        ListPrintJob job;
        job.title = QStringLiteral("Wiegebuch");
        job.widthsTwips = widths;
        // As the navigator does: landscape when portrait is too narrow.
        const double portrait = writer.pageLayout().fullRect(QPageLayout::Inch).width() * 1440.0;
        if (listNeedsLandscape(job, model, portrait))
            writer.setPageOrientation(QPageLayout::Landscape);
        QCOMPARE(printListModel(writer, model, job), 1);
    }
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    // Headings, numbers, dates and times whole; free text may give way, but
    // the name in its wide column prints as one word.
    QStringList whole = headings;
    whole << "8000206"
          << "04.01.2027"
          << "38040"
          << "12380"
          << "25660"
          << "999999"
          << "01:53:00"
          << "Krause";
    for (const QString& word : whole)
        QVERIFY2(text.contains(word), qPrintable(QStringLiteral("\"%1\" not in:\n%2").arg(word, text)));
}

QTEST_MAIN(TstListPrint)
#include "tst_listprint.moc"
